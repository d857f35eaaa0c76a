/*
 * Reads the server settings from the Main section of the configuration, trimming each value so
 * that one of only blanks counts as empty.
 */
#include "storage/ServerEdition.h"

#include "storage/AppPaths.h"
#include "storage/IniHelper.h"

#include <QDir>

PgSettings ConfiguredServer()
{
    const QString main = QStringLiteral("Main");
    PgSettings s;
    s.host = ReadString(main, QStringLiteral("ServerHost"), QString()).trimmed();
    s.port = ReadString(main, QStringLiteral("ServerPort"), QString()).trimmed();
    s.dbname = ReadString(main, QStringLiteral("ServerDatabase"), QString()).trimmed();
    s.user = ReadString(main, QStringLiteral("ServerUser"), QString()).trimmed();
    const QString sslmode = ReadString(main, QStringLiteral("ServerSSLMode"), QString()).trimmed();
    // An empty mode leaves sslmode as PgSettings initialises it.
    if (!sslmode.isEmpty())
        s.sslmode = sslmode;
    const QString file = ReadString(main, QStringLiteral("ServerPasswordFile"), QString()).trimmed();
    // An absolute path passes through unchanged; a relative one is resolved against the data home.
    if (!file.isEmpty())
        s.passwordFile = QDir(DataHome()).absoluteFilePath(file);
    return s;
}
