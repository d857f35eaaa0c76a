// Time per statement of Exists and single-row ExecInsert on an encrypted and on a
// plain database, through the program's own data access helpers.
//
//   bench_dbhelper [statements]     (default 2000 of each kind)

#include "database/DbCreate.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

struct Figures
{
    double existsUs = 0;
    double insertUs = 0;
};

Figures measure(bool encrypted, int statements)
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

    Figures f;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < statements; ++i)
        ExecInsert(
            "insert into tb_Guest (Years, Name, Phone, IDCard, Remark) values (?, ?, ?, ?, ?)",
            {"成人", QStringLiteral("游客%1").arg(i), "13800000000",
             QStringLiteral("1101011990%1").arg(i, 8, 10, QLatin1Char('0')), ""});
    f.insertUs = timer.nsecsElapsed() / 1000.0 / statements;

    timer.restart();
    int found = 0;
    for (int i = 0; i < statements; ++i)
        found += Exists("tb_Guest", "Name", QStringLiteral("游客%1").arg(i * 7 % statements));
    f.existsUs = timer.nsecsElapsed() / 1000.0 / statements;
    if (found != statements)
        qFatal("Exists found %d of %d", found, statements);
    CloseSharedConnection();
    return f;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int statements = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;

    const Figures plain = measure(false, statements);
    const Figures encrypted = measure(true, statements);
    std::printf("statements of each kind: %d\n", statements);
    std::printf("%-10s %14s %14s\n", "", "Exists (us)", "ExecInsert (us)");
    std::printf("%-10s %14.1f %14.1f\n", "plain", plain.existsUs, plain.insertUs);
    std::printf("%-10s %14.1f %14.1f\n", "encrypted", encrypted.existsUs, encrypted.insertUs);
    std::printf("ratio encrypted/plain: Exists %.2f, ExecInsert %.2f (target at most 1.50)\n",
                encrypted.existsUs / plain.existsUs, encrypted.insertUs / plain.insertUs);
    return 0;
}
