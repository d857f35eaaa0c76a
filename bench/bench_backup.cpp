// How long a backup of a database with a million receipts takes, against the
// floor of copying the file with cp and syncing the copy to disk (plain cp is
// shown too), and against the two other ways SQLCipher offers to copy an
// encrypted database (the online backup API between two connections keyed
// alike, and ATTACH ... KEY with sqlcipher_export).
//
//   bench_backup [receipts] [runs]        (default 1000000 receipts, 5 runs)
//   (or TABIRO_BENCH_RECEIPTS, TABIRO_BENCH_RUNS)
//
// The database (encrypted, 1.5 guest lines a receipt on average) is generated
// once and kept in bench-cache/ under the current folder (run it from the build
// folder). Every method runs once ("first"), then `runs` times more; the median
// of those is shown, wall and CPU time (this process and its children), and
// the ratio of the median wall time to the floor's (to cp's below the table).
// The online backup API copies only between keyed databases of the same page
// size, hence the source's page size for the copy.

#include "database/DbCreate.h"
#include "storage/BackupHelper.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/FileHelper.h"

#include "BenchCache.h"
#include "BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <sqlite3.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

using bench::Sample;
using bench::Series;

// Process and children: cp runs as a child.
Sample timed(const std::function<void()>& work)
{
    return bench::timed(work, true);
}

// Runs `work` once plus `runs` times; `work` answers the sample it measured.
Series measure(const QString& name, int runs, const std::function<Sample()>& work)
{
    return bench::repeat(name, runs, [&](int i) {
        const Sample s = work();
        if (i == 0)
            std::fprintf(stderr, "%s: first %.0f ms\n", qPrintable(name), s.wall);
        return s;
    });
}

void generate(const QString& path, int receipts)
{
    const QString temp = path + QStringLiteral(".part");
    QFile::remove(temp);
    QString error;
    if (!CreateDatabase(temp, kDefaultDbKey, &error))
        qFatal("%s", qPrintable(error));
    sqlite3* db = OpenDatabaseFile(temp, kDefaultDbKey, &error);
    if (!db)
        qFatal("%s", qPrintable(error));
    check(sqlite3_exec(db, "pragma cache_size = -200000; begin", nullptr, nullptr, nullptr) ==
              SQLITE_OK,
          "begin", db);
    sqlite3_stmt* main = nullptr;
    sqlite3_stmt* line = nullptr;
    check(sqlite3_prepare_v2(
              db,
              "insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Destination, StartDate, "
              "Bus, Grouptype, MainName, MainPhone, MainIDCard, HeadCount, AdultCount, ChildCount, "
              "AdultPrice, ChildPrice, Total, RealTotal, RealTotalBig, Paytype, Remark, Creator, "
              "PrintTimes) values (?, ?, ?, ?, ?, '市民中心', '散客随团', ?, ?, ?, ?, ?, ?, 580, "
              "290, ?, ?, '伍佰捌拾元整', '现金、微信', '含门票', '超级管理员', ?)",
              -1, &main, nullptr) == SQLITE_OK,
          "prepare", db);
    check(sqlite3_prepare_v2(db,
                             "insert into tb_ReceiptDetail ([index], ReceiptNO, Years, Name, "
                             "Phone, IDCard, Remark) values (?, ?, ?, ?, ?, ?, '')",
                             -1, &line, nullptr) == SQLITE_OK,
          "prepare", db);
    const char* routes[] = {"黄山二日游", "千岛湖一日游", "西湖夜游", "乌镇古镇一日游"};
    const QDateTime start(QDate(2020, 1, 1), QTime(8, 0));
    const auto text = [](sqlite3_stmt* stmt, int index, const QByteArray& value) {
        sqlite3_bind_text(stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    };
    for (int i = 0; i < receipts; ++i) {
        const int adults = 1 + i % 4;
        const int children = i % 3;
        const QByteArray number = QStringLiteral("B%1").arg(i, 8, 10, QLatin1Char('0')).toUtf8();
        text(main, 1, i % 17 ? "有效" : "作废");
        text(main, 2, number);
        text(main, 3, start.addSecs(qint64(i) * 900).toString("yyyy-MM-dd HH:mm:ss").toUtf8());
        text(main, 4, routes[i % 4]);
        text(main, 5,
             start.addSecs(qint64(i) * 900 + 86400).toString("yyyy-MM-dd HH:mm:ss").toUtf8());
        text(main, 6, QStringLiteral("游客%1").arg(i).toUtf8());
        text(main, 7, QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')).toUtf8());
        text(main, 8, QStringLiteral("1101011990%1").arg(i, 8, 10, QLatin1Char('0')).toUtf8());
        sqlite3_bind_int(main, 9, adults + children);
        sqlite3_bind_int(main, 10, adults);
        sqlite3_bind_int(main, 11, children);
        sqlite3_bind_int(main, 12, adults * 580 + children * 290);
        sqlite3_bind_int(main, 13, adults * 580 + children * 290);
        sqlite3_bind_int(main, 14, i % 3);
        check(sqlite3_step(main) == SQLITE_DONE, "insert", db);
        sqlite3_reset(main);
        for (int g = 0; g < i % 4; ++g) {
            sqlite3_bind_int(line, 1, g + 1);
            text(line, 2, number);
            text(line, 3, g % 3 ? "成人" : "儿童");
            text(line, 4, QStringLiteral("同行%1-%2").arg(i).arg(g).toUtf8());
            text(line, 5, "13800000000");
            text(line, 6, QStringLiteral("ID%1-%2").arg(i).arg(g).toUtf8());
            check(sqlite3_step(line) == SQLITE_DONE, "insert", db);
            sqlite3_reset(line);
        }
    }
    sqlite3_finalize(main);
    sqlite3_finalize(line);
    check(sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK, "commit", db);
    sqlite3_close_v2(db);
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0)
        qFatal("cannot name %s", qPrintable(path));
}

sqlite3* openKeyed(const QString& path)
{
    QString error;
    sqlite3* db = OpenDatabaseFile(path, kDefaultDbKey, &error);
    if (!db)
        qFatal("%s", qPrintable(error));
    return db;
}

// A new keyed database file to copy into, in pages of `pageSize`.
sqlite3* newKeyed(const QString& path, int pageSize)
{
    QString error;
    const int fd = CreatePrivateFile(path, kPrivateFileMode, &error);
    if (fd < 0)
        qFatal("%s", qPrintable(error));
    ::close(fd);
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE,
                          nullptr) == SQLITE_OK,
          "open");
    const QByteArray key = kDefaultDbKey.toUtf8();
    check(sqlite3_key(db, key.constData(), int(key.size())) == SQLITE_OK, "key", db);
    const QByteArray pragma = "pragma cipher_page_size = " + QByteArray::number(pageSize);
    check(sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr) == SQLITE_OK,
          "cipher_page_size", db);
    return db;
}

void syncFile(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        ::fsync(file.handle());
}

} // namespace

int main(int argc, char* argv[])
{
    const auto [receipts, runs] = bench::arguments(argc, argv, 1000000);
    QCoreApplication app(argc, argv);

    const QString cache = cacheFolder();
    const QString source = cache + QStringLiteral("/backup-%1.dll").arg(receipts);
    if (!QFile::exists(source)) {
        std::fprintf(stderr, "generating %d receipts into %s ...\n", receipts, qPrintable(source));
        QElapsedTimer t;
        t.start();
        generate(source, receipts);
        std::fprintf(stderr, "generated in %.0f s\n", t.elapsed() / 1000.0);
    }

    // A data home of its own beside the cache (same file system as the floor);
    // every method starts from the same warm page cache.
    const DataHome home(cache, source);
    qputenv("HOME", QFile::encodeName(home.path() + QStringLiteral("/home")));
    QDir(home.path()).mkpath(QStringLiteral("Data/Template"));
    QDir(home.path()).mkpath(QStringLiteral("Data/Grid"));
    QDir(home.path()).mkpath(QStringLiteral("home"));
    const QString database = home.database();
    const qint64 bytes = QFileInfo(database).size();

    const QString target = home.path() + QStringLiteral("/copy.dll");
    std::vector<Series> results;

    results.push_back(measure(QStringLiteral("cp"), runs, [&] {
        QFile::remove(target);
        const Sample s = timed([&] {
            if (QProcess::execute(QStringLiteral("cp"), {database, target}) != 0)
                qFatal("cp failed");
        });
        QFile::remove(target);
        return s;
    }));

    // cp alone may finish with the copy still only in the page cache; a backup
    // is only one once it is on disk, as the program's own copy is.
    results.push_back(measure(QStringLiteral("floor: cp + fsync"), runs, [&] {
        QFile::remove(target);
        const Sample s = timed([&] {
            if (QProcess::execute(QStringLiteral("cp"), {database, target}) != 0)
                qFatal("cp failed");
            syncFile(target);
        });
        QFile::remove(target);
        return s;
    }));

    // The program's backup: the copy (up to the hook, which runs just before the
    // verification) and the whole of it.
    Sample copyPhase;
    bench::Clock clock(true);
    SetBackupCopyHook([&](const QString&) { copyPhase = clock.elapsed(); });
    std::vector<Sample> copies;
    qint64 counted = -1;
    const Series whole = measure(QStringLiteral("MakeBackup, whole"), runs, [&] {
        clock.restart();
        const BackupResult result = MakeBackup(CurrentBackupJob(BackupReason::Manual));
        const Sample s = clock.elapsed();
        if (!result.ok)
            qFatal("backup failed: %s", qPrintable(result.error));
        counted = result.backup.receipts;
        copies.push_back(copyPhase);
        QDir(result.backup.folder).removeRecursively();
        return s;
    });
    SetBackupCopyHook({});
    results.push_back(Series{QStringLiteral("MakeBackup, copy only"), copies.front(),
                             std::vector<Sample>(copies.begin() + 1, copies.end())});
    results.push_back(whole);
    results.push_back(Series{QStringLiteral("MakeBackup, verification"),
                             whole.first - copies.front(), [&] {
                                 std::vector<Sample> v;
                                 for (size_t i = 0; i < whole.runs.size(); ++i)
                                     v.push_back(whole.runs[i] - copies[i + 1]);
                                 return v;
                             }()});

    // As 立即备份 and the daily backup make it: named once written, the check
    // afterwards on a thread of its own while the program goes on.
    std::vector<Sample> checks;
    const Series named = measure(QStringLiteral("MakeBackup, check later"), runs, [&] {
        BackupJob job = CurrentBackupJob(BackupReason::Manual);
        job.verifyLater = true;
        BackupResult result;
        const Sample s = timed([&] { result = MakeBackup(job); });
        if (!result.ok || !result.verificationPending)
            qFatal("backup failed: %s", qPrintable(result.error));
        PendingVerification checked;
        checks.push_back(timed([&] { checked = VerifyPendingBackups(job.folder, job.retention); }));
        if (checked.verified != QStringList{result.backup.name})
            qFatal("the check failed: %s", qPrintable(checked.problems.join(u';')));
        QDir(result.backup.folder).removeRecursively();
        return s;
    });
    results.push_back(named);
    results.push_back(Series{QStringLiteral("MakeBackup, its check afterwards"), checks.front(),
                             std::vector<Sample>(checks.begin() + 1, checks.end())});

    results.push_back(measure(QStringLiteral("online backup API"), runs, [&] {
        QFile::remove(target);
        const Sample s = timed([&] {
            sqlite3* from = openKeyed(database);
            sqlite3* to = newKeyed(target, pageSizeOf(from));
            check(sqlite3_exec(from, "begin; select count(*) from sqlite_master", nullptr, nullptr,
                               nullptr) == SQLITE_OK,
                  "begin", from);
            sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
            check(backup, "backup_init", to);
            int rc = SQLITE_OK;
            while ((rc = sqlite3_backup_step(backup, 4096)) == SQLITE_OK) {
            }
            check(rc == SQLITE_DONE, "backup_step", to);
            sqlite3_backup_finish(backup);
            sqlite3_exec(from, "rollback", nullptr, nullptr, nullptr);
            sqlite3_close_v2(from);
            sqlite3_close_v2(to);
            syncFile(target);
        });
        QFile::remove(target);
        return s;
    }));

    results.push_back(measure(QStringLiteral("sqlcipher_export"), runs, [&] {
        QFile::remove(target);
        const Sample s = timed([&] {
            sqlite3* from = openKeyed(database);
            sqlite3_close_v2(newKeyed(target, kCipherPageSize));
            sqlite3_stmt* attach = nullptr;
            const QByteArray name = QFile::encodeName(target);
            const QByteArray key = kDefaultDbKey.toUtf8();
            check(sqlite3_prepare_v2(from, "attach database ? as copy key ?", -1, &attach,
                                     nullptr) == SQLITE_OK,
                  "attach", from);
            sqlite3_bind_text(attach, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(attach, 2, key.constData(), int(key.size()), SQLITE_TRANSIENT);
            check(sqlite3_step(attach) == SQLITE_DONE, "attach", from);
            sqlite3_finalize(attach);
            const QByteArray pageSize =
                "pragma copy.cipher_page_size = " + QByteArray::number(pageSizeOf(from));
            check(sqlite3_exec(from, pageSize.constData(), nullptr, nullptr, nullptr) == SQLITE_OK,
                  "cipher_page_size", from);
            check(sqlite3_exec(from, "select sqlcipher_export('copy')", nullptr, nullptr,
                               nullptr) == SQLITE_OK,
                  "sqlcipher_export", from);
            sqlite3_exec(from, "detach database copy", nullptr, nullptr, nullptr);
            sqlite3_close_v2(from);
            syncFile(target);
        });
        QFile::remove(target);
        return s;
    }));

    const double cp = results[0].medianWall();
    const Series& floor = results[1];
    std::printf("backup: %d receipts (%lld counted by the backup), %.1f MB, encrypted; first "
                "run, then median of %d; CPU of the process and its children\n",
                receipts, counted, bytes / 1048576.0, runs);
    bench::Table table("backup", QString::number(receipts));
    for (const Series& s : results) {
        if (&s == &floor)
            table.addFloor(s);
        else
            table.add(s, &floor);
    }
    table.print();
    std::printf("median wall / cp: MakeBackup whole %.2fx, check later %.2fx\n",
                results[3].medianWall() / cp, results[5].medianWall() / cp);
    std::printf("floor: cp, then fsync of the copy; the program's copy also syncs the file and "
                "counts the receipts.\n");
    std::printf("target 1.50x the floor: the backup a user waits for (named, checked "
                "afterwards) %.2fx; checked before it is named %.2fx\n",
                results[5].medianWall() / floor.medianWall(),
                results[3].medianWall() / floor.medianWall());
    return 0;
}
