// tabiro-migrate: moves a single-machine database file to the network edition.
//
//   tabiro-migrate --server host=H [port=P] dbname=D [user=U] [sslmode=M]
//                  [--password-file F] [--from PATH]
//
// Every row of the file (the data home's Data/Data.dll unless --from names
// another) is copied into a server database that tabiro-mkdb --server
// prepared and that holds no receipts yet, in one transaction, and checked
// table by table before it is committed. The file is opened with the key
// setting of Config.ini as the program opens it, and is not changed. The
// password comes from a file only its owner may read, or from libpq's own
// password file, as for tabiro-mkdb.

#include "database/PgMigrate.h"
#include "storage/DbConnection.h"
#include "storage/DbRunner.h"
#include "storage/PgConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace {

// Takes "--name VALUE" out of args; false when the value is missing.
bool takeOption(QStringList& args, const QString& name, QString* value)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0)
        return true;
    if (at + 1 >= args.size() || args.at(at + 1).startsWith(QLatin1String("--"))) {
        std::fprintf(stderr, "tabiro-migrate: %s needs a value\n", qPrintable(name));
        return false;
    }
    *value = args.takeAt(at + 1);
    args.removeAt(at);
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: tabiro-migrate --server host=H [port=P] dbname=D [user=U] "
                         "[sslmode=M] [--password-file F] [--from PATH]\n");
    return 2;
}

QString seconds(qint64 milliseconds)
{
    return QString::number(double(milliseconds) / 1000.0, 'f', 1);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString passwordFile;
    QString from;
    if (args.removeAll(QStringLiteral("--server")) != 1 ||
        !takeOption(args, QStringLiteral("--password-file"), &passwordFile) ||
        !takeOption(args, QStringLiteral("--from"), &from))
        return usage();
    PgSettings settings;
    QString error;
    if (!PgSettings::parse(args, &settings, &error)) {
        std::fprintf(stderr, "tabiro-migrate: %s\n", qPrintable(error));
        return usage();
    }
    settings.passwordFile = passwordFile;
    if (from.isEmpty())
        from = DatabasePath();

    QElapsedTimer timer;
    timer.start();
    // Failures come back as the error printed below; once is enough.
    SetDbReporter({[](const DbError&) {}, {}, {}});
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> source(OpenMigrationSource(from, &error),
                                                       sqlite3_close);
    if (!source) {
        std::fprintf(stderr, "tabiro-migrate: cannot open %s: %s\n", qPrintable(from),
                     qPrintable(error));
        return 1;
    }
    PgConnection pg;
    if (!pg.open(settings, &error)) {
        std::fprintf(stderr, "tabiro-migrate: cannot connect to %s: %s\n",
                     qPrintable(settings.describe()), qPrintable(error));
        return 1;
    }
    MigrationReport report;
    const bool ok = MigrateToServer(source.get(), pg, &report, &error);
    for (const QString& note : std::as_const(report.notes))
        std::printf("note: %s\n", qPrintable(note));
    if (!ok) {
        std::fprintf(stderr, "tabiro-migrate: %s\nnothing was changed on %s\n", qPrintable(error),
                     qPrintable(settings.describe()));
        return 1;
    }

    std::printf("%-20s %10s %9s\n", "table", "rows", "seconds");
    qint64 rows = 0;
    for (const MigratedTable& table : std::as_const(report.tables)) {
        std::printf("%-20s %10lld %9s\n", qPrintable(table.name), table.rows,
                    qPrintable(seconds(table.milliseconds)));
        rows += table.rows;
    }
    std::printf("%-20s %10lld %9s\n", "total", rows, qPrintable(seconds(timer.elapsed())));
    std::printf("moved %s to %s (%s); every table checked\n", qPrintable(from),
                qPrintable(settings.describe()), pg.usesTls() ? "TLS" : "without TLS");
    return 0;
}
