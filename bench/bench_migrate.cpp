// How long moving a database file to the server takes (tabiro-migrate's copy,
// with its check), against what the server needs to write the same rows itself.
//
//   scripts/pg-cluster run -- bench/bench_migrate [receipts] [runs]
//   (default 100000 receipts, 5 runs; or TABIRO_BENCH_RECEIPTS, TABIRO_BENCH_RUNS)
//
// Needs a server named by TABIRO_PG_* (scripts/pg-cluster), as its superuser
// over the socket; without one it says so and measures nothing. The receipts
// are the shared generated ones (bench-cache/, run it from the build folder),
// encrypted in 4 KB pages. Every run moves them into a new database made by
// tabiro-mkdb --server's own code (not timed), then drops it. CPU time is this
// process's alone; the server's share is not counted. Figures:
//   migrate       the whole move: read, convert, insert, rebuild the indexes,
//                 check, commit
//   read the file every row of every table stepped over with bare sqlite3
//                 calls, each column as text: the part no copy can skip
//   floor         the server copying the moved tables into new ones itself
//                 (create table ... as select), in a transaction rolled back

#include "BenchCache.h"
#include "BenchTiming.h"
#include "database/PgCreate.h"
#include "database/PgMigrate.h"
#include "storage/DbConnection.h"
#include "storage/DbRunner.h"
#include "storage/PgConnection.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace {

using bench::Sample;
using bench::Series;

const char* const kTables[] = {"tb_ReceiptMain", "tb_ReceiptDetail", "tb_UsedReceiptNO",
                               "tb_ReceiptNO",   "tb_Guest",         "tb_Tours",
                               "tb_Paytype",     "tb_Remark",        "tb_User",
                               "tb_Setting",     "tb_Translate"};

std::unique_ptr<PgConnection> connect(const QString& database)
{
    PgSettings settings = PgSettings::fromEnvironment();
    if (!database.isEmpty())
        settings.dbname = database;
    auto pg = std::make_unique<PgConnection>();
    QString error;
    check(pg->open(settings, &error), qPrintable(error));
    return pg;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const bench::Arguments args = bench::arguments(argc, argv, 100000);
    if (!PgSettings::fromEnvironment().isSet()) {
        std::printf("bench_migrate: no server; run it under scripts/pg-cluster run --\n");
        return 0;
    }
    SetDbReporter({[](const DbError& e) { qWarning("%s", qPrintable(e.message)); }, {}, {}});
    const DataHome home(args.receipts);
    auto admin = connect({});

    QString last; // the database of the last run, kept for the floor
    const auto migrate = [&](int run) {
        const QString name = QStringLiteral("bench_migrate_%1").arg(run);
        // Names made here: CREATE DATABASE takes no bound values.
        admin->exec(QStringLiteral("drop database if exists %1").arg(name));
        check(admin->exec(QStringLiteral("create database %1 encoding 'UTF8'").arg(name)) >= 0,
              "create database");
        QString error;
        {
            auto pg = connect(name);
            check(CreateServerDatabase(*pg, &error), qPrintable(error));
        }
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> source(
            OpenMigrationSource(home.database(), &error), sqlite3_close);
        check(source != nullptr, qPrintable(error));
        const bench::Clock clock;
        MigrationReport report;
        {
            auto pg = connect(name);
            check(MigrateToServer(source.get(), *pg, &report, &error), qPrintable(error));
        }
        const Sample s = clock.elapsed();
        check(report.tables.value(0).rows == args.receipts, "receipts moved");
        if (!last.isEmpty())
            admin->exec(QStringLiteral("drop database if exists %1").arg(last));
        last = name;
        return s;
    };
    const Series moved = bench::repeat(QStringLiteral("migrate"), args.runs, migrate);

    QString error;
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> file(OpenMigrationSource(home.database(), &error),
                                                     sqlite3_close);
    check(file != nullptr, qPrintable(error));
    const Series read = bench::repeat(QStringLiteral("read the file"), args.runs, [&](int) {
        return bench::timed([&] {
            for (const char* table : kTables)
                stepOver(file.get(), QByteArray("select * from ").append(table).constData());
        });
    });

    auto pg = connect(last);
    const Series floor =
        bench::repeat(QStringLiteral("floor: server copies the rows"), args.runs, [&](int) {
            check(pg->begin(), "begin");
            const bench::Clock clock;
            for (const char* table : kTables)
                check(pg->exec(QStringLiteral("create table copy_%1 as select * from %1")
                                   .arg(QLatin1String(table))) >= 0,
                      "server copy");
            const Sample s = clock.elapsed();
            pg->rollback();
            return s;
        });
    pg.reset();
    admin->exec(QStringLiteral("drop database if exists %1").arg(last));

    bench::Table table("migrate", QString::number(args.receipts));
    table.addFloor(floor);
    table.add({&moved, &read}, &floor);
    table.print();
    return 0;
}
