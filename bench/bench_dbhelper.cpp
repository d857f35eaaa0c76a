// Time of Exists and single-row ExecInsert on an encrypted and on a plain
// database, through the program's own data access helpers; the plain database is
// the floor of the encrypted one, with the same SQLite in the same run.
//
//   bench_dbhelper [statements] [runs]     (default 200 of each kind, 5 runs;
//                                           or TABIRO_BENCH_RUNS)
//
// Every insert commits on its own and waits for the disk, as a save does.
//
// Each figure is one batch of `statements`: first run, then the median of `runs`
// more, wall and CPU time.

#include "database/DbCreate.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"

#include "BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using bench::Series;

struct Figures
{
    Series insert;
    Series exists;
};

Figures measure(bool encrypted, int statements, int runs)
{
    QTemporaryDir home;
    qputenv("TABIRO_HOME", QFile::encodeName(home.path()));
    QDir(home.path()).mkdir("Data");
    CloseSharedConnection();
    QString error;
    if (!CreateDatabase(home.path() + "/Data/Data.dll", encrypted ? kDefaultDbKey : QString(),
                        &error))
        qFatal("%s", qPrintable(error));
    DBPwdEmpty = !encrypted;

    const QString kind = encrypted ? QStringLiteral("encrypted") : QStringLiteral("plain");
    Figures f{{QStringLiteral("ExecInsert x%1, %2").arg(statements).arg(kind), {}, {}},
              {QStringLiteral("Exists x%1, %2").arg(statements).arg(kind), {}, {}}};
    for (int run = 0; run <= runs; ++run) {
        f.insert.add(run, bench::timed([&] {
            for (int i = 0; i < statements; ++i)
                ExecInsert("insert into tb_Guest (Years, Name, Phone, IDCard, Remark) values (?, "
                           "?, ?, ?, ?)",
                           {"成人", QStringLiteral("游客%1").arg(i), "13800000000",
                            QStringLiteral("1101011990%1").arg(i, 8, 10, QLatin1Char('0')), ""});
        }));
        int found = 0;
        f.exists.add(run, bench::timed([&] {
            for (int i = 0; i < statements; ++i)
                found +=
                    Exists("tb_Guest", "Name", QStringLiteral("游客%1").arg(i * 7 % statements));
        }));
        if (found != statements)
            qFatal("Exists found %d of %d", found, statements);
    }
    CloseSharedConnection();
    qunsetenv("TABIRO_HOME");
    return f;
}

} // namespace

int main(int argc, char* argv[])
{
    const int runs = bench::arguments(argc, argv, 0).runs;
    const int statements = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    QCoreApplication app(argc, argv);

    Figures plain = measure(false, statements, runs);
    const Figures encrypted = measure(true, statements, runs);
    plain.insert.name.prepend(QStringLiteral("floor: "));
    plain.exists.name.prepend(QStringLiteral("floor: "));
    std::printf("data access helpers, %d statements of each kind; first run, then median of %d\n",
                statements, runs);
    bench::Table table("dbhelper", QStringLiteral("-"));
    table.add(encrypted.insert, &plain.insert);
    table.addFloor(plain.insert);
    table.add(encrypted.exists, &plain.exists);
    table.addFloor(plain.exists);
    table.print();
    std::printf("per statement, median: ExecInsert %.1f us encrypted, %.1f us plain; Exists "
                "%.1f us encrypted, %.1f us plain (target: encrypted at most 1.50x plain)\n",
                encrypted.insert.medianWall() * 1e3 / statements,
                plain.insert.medianWall() * 1e3 / statements,
                encrypted.exists.medianWall() * 1e3 / statements,
                plain.exists.medianWall() * 1e3 / statements);
    return 0;
}
