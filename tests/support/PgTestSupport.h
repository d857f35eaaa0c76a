#pragma once

#include "storage/PgConnection.h"

#include <QRandomGenerator>
#include <QString>

#include <memory>

// Shared by the tests that run against the throwaway cluster (scripts/pg-cluster).

// Lower-case letters and digits: good for names the tests make up (databases,
// roles, passwords), which CREATE DATABASE and CREATE ROLE take unquoted.
inline QString RandomWord(int length)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString word;
    for (int i = 0; i < length; ++i)
        word += QLatin1Char(letters[QRandomGenerator::global()->bounded(36)]);
    return word;
}

// A connection with `settings`, or null (and a warning saying why).
inline std::unique_ptr<PgConnection> ConnectTo(const PgSettings& settings)
{
    auto pg = std::make_unique<PgConnection>();
    QString error;
    if (!pg->open(settings, &error)) {
        qWarning("cannot connect to %s: %s", qPrintable(settings.describe()), qPrintable(error));
        return nullptr;
    }
    return pg;
}
