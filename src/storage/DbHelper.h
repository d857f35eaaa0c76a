#pragma once

#include "storage/DbRunner.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class QIODevice;

// Shorthands over the statement runner (DbRunner.h), which also holds GetQuery,
// ExecSQL and DbTransaction; including this header gives all of them.

QStringList GetList(const QString& SQL, const QVariantList& Params = {});
bool Exists(const QString& SQL, const QVariantList& Params = {});
// Table and Field must be plain identifiers; Value is bound.
bool Exists(const QString& Table, const QString& Field, const QString& Value);

bool ExecInsert(const QString& SQL, const QVariantList& Params = {});
bool ExecUpdate(const QString& SQL, const QVariantList& Params = {});
bool ExecDelete(const QString& SQL, const QVariantList& Params = {});
bool ExecUpdateBlob(const QString& SQL, const QString& ParamName, QIODevice* Stream);
