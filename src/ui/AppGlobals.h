#pragma once

#include "storage/UserRecord.h"
#include "ui/Version.h"

#include <QDateTime>
#include <QString>

inline const QString ProductName = QStringLiteral("Tabiro");
inline const QString VersionText = QStringLiteral("V" TABIRO_VERSION);

// The program's date and time forms: how dates are stored as text in the
// database and shown in edits.
inline const QString DateFormat = QStringLiteral("yyyy-MM-dd");
inline const QString TimeFormat = QStringLiteral("HH:mm:ss");
inline const QString DateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Fixes the process-wide formats and locale; called first thing at start-up.
void InitFormats();

QString DateTimeToText(const QDateTime& value);
QString DateToText(const QDate& value);
// Invalid QDateTime when the text is not in the stored form.
QDateTime TextToDateTime(const QString& text);

// The logged-in user. Filled by the login and read by every power check.
extern TUser CurrentUser;
