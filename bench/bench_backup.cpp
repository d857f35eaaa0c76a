// How long a backup of a database with a million receipts takes, against the
// floor of copying the file with cp and syncing the copy to disk (plain cp is
// shown too), and against the two other ways SQLCipher offers to copy an
// encrypted database (the online backup API between two connections keyed
// alike, and ATTACH ... KEY with sqlcipher_export).
//
//   bench_backup [receipts] [runs]        (default 1000000 receipts, 5 runs)
//
// The database (encrypted, 1.5 guest lines a receipt on average) is generated
// once and kept in bench-cache/ under the current folder (run it from the build
// folder). Every method runs once ("first"), then `runs` times more; the median
// of those is shown, wall and CPU time (this process and its children), and
// the ratios of the median wall time to the medians of cp and of the floor.

#include "database/DbCreate.h"
#include "storage/BackupHelper.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/FileHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
           seconds(children.ru_stime);
}

struct Sample
{
    double wall = 0;
    double cpu = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures
{
    QString name;
    Sample first;
    std::vector<Sample> runs;
    double medianWall() const
    {
        std::vector<double> v;
        for (const Sample& s : runs)
            v.push_back(s.wall);
        return median(v);
    }
    double medianCpu() const
    {
        std::vector<double> v;
        for (const Sample& s : runs)
            v.push_back(s.cpu);
        return median(v);
    }
};

// Runs `work` once plus `runs` times; `work` answers the sample it measured.
Figures measure(const QString& name, int runs, const std::function<Sample()>& work)
{
    Figures f{name, work(), {}};
    std::fprintf(stderr, "%s: first %.2f s\n", qPrintable(name), f.first.wall);
    for (int i = 0; i < runs; ++i)
        f.runs.push_back(work());
    return f;
}

Sample timed(const std::function<void()>& work)
{
    QElapsedTimer wall;
    const double cpu = cpuSeconds();
    wall.start();
    work();
    return {wall.nsecsElapsed() / 1e9, cpuSeconds() - cpu};
}

void check(bool ok, const char* what, sqlite3* db = nullptr)
{
    if (!ok)
        qFatal("%s failed%s%s", what, db ? ": " : "", db ? sqlite3_errmsg(db) : "");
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

void readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.read(1 << 20).isEmpty()) {
    }
}

sqlite3* openKeyed(const QString& path)
{
    QString error;
    sqlite3* db = OpenDatabaseFile(path, kDefaultDbKey, &error);
    if (!db)
        qFatal("%s", qPrintable(error));
    return db;
}

// The page size of an open database; the online backup API copies only between
// keyed databases of the same page size.
int pageSizeOf(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    int size = 0;
    if (sqlite3_prepare_v2(db, "pragma page_size", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        size = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    check(size > 0, "pragma page_size", db);
    return size;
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
    QCoreApplication app(argc, argv);
    const int receipts = argc > 1 ? std::max(1, atoi(argv[1])) : 1000000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    const QString cache = QDir::current().absoluteFilePath(QStringLiteral("bench-cache"));
    QDir().mkpath(cache);
    const QString source = cache + QStringLiteral("/backup-%1.dll").arg(receipts);
    if (!QFile::exists(source)) {
        std::fprintf(stderr, "generating %d receipts into %s ...\n", receipts, qPrintable(source));
        QElapsedTimer t;
        t.start();
        generate(source, receipts);
        std::fprintf(stderr, "generated in %.0f s\n", t.elapsed() / 1000.0);
    }

    // A data home of its own beside the cache (same file system as the floor).
    QTemporaryDir home(cache + QStringLiteral("/home-XXXXXX"));
    qputenv("TABIRO_HOME", QFile::encodeName(home.path()));
    qputenv("HOME", QFile::encodeName(home.path() + QStringLiteral("/home")));
    QDir(home.path()).mkpath(QStringLiteral("Data/Template"));
    QDir(home.path()).mkpath(QStringLiteral("Data/Grid"));
    QDir(home.path()).mkpath(QStringLiteral("home"));
    const QString database = home.path() + QStringLiteral("/Data/Data.dll");
    if (!QFile::copy(source, database))
        qFatal("cannot copy the database");
    DBPwdEmpty = false;
    const qint64 bytes = QFileInfo(database).size();
    readWhole(database); // every method starts from the same warm page cache

    const QString target = home.path() + QStringLiteral("/copy.dll");
    std::vector<Figures> results;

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
    results.push_back(measure(QStringLiteral("cp + fsync (floor)"), runs, [&] {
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
    QElapsedTimer wall;
    double cpuStart = 0;
    SetBackupCopyHook([&](const QString&) {
        copyPhase = {wall.nsecsElapsed() / 1e9, cpuSeconds() - cpuStart};
    });
    std::vector<Sample> copies;
    qint64 counted = -1;
    const Figures whole = measure(QStringLiteral("MakeBackup, whole"), runs, [&] {
        cpuStart = cpuSeconds();
        wall.start();
        const BackupResult result = MakeBackup(CurrentBackupJob(BackupReason::Manual));
        const Sample s{wall.nsecsElapsed() / 1e9, cpuSeconds() - cpuStart};
        if (!result.ok)
            qFatal("backup failed: %s", qPrintable(result.error));
        counted = result.backup.receipts;
        copies.push_back(copyPhase);
        QDir(result.backup.folder).removeRecursively();
        return s;
    });
    SetBackupCopyHook({});
    results.push_back(Figures{QStringLiteral("MakeBackup, copy only"), copies.front(),
                              std::vector<Sample>(copies.begin() + 1, copies.end())});
    results.push_back(whole);
    results.push_back(
        Figures{QStringLiteral("MakeBackup, verification"),
                {whole.first.wall - copies.front().wall, whole.first.cpu - copies.front().cpu},
                [&] {
                    std::vector<Sample> v;
                    for (size_t i = 0; i < whole.runs.size(); ++i)
                        v.push_back({whole.runs[i].wall - copies[i + 1].wall,
                                     whole.runs[i].cpu - copies[i + 1].cpu});
                    return v;
                }()});

    // As 立即备份 and the daily backup make it: named once written, the check
    // afterwards on a thread of its own while the program goes on.
    std::vector<Sample> checks;
    const Figures named = measure(QStringLiteral("MakeBackup, check later"), runs, [&] {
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
    results.push_back(Figures{QStringLiteral("  its check afterwards"), checks.front(),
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
    const double floor = results[1].medianWall();
    std::printf("database: %d receipts (%lld counted by the backup), %.1f MB, encrypted\n",
                receipts, counted, bytes / 1048576.0);
    std::printf("runs: first, then median of %d\n\n", runs);
    std::printf("%-26s %10s %10s %11s %11s %10s %13s\n", "", "first wall", "first CPU",
                "median wall", "median CPU", "wall / cp", "wall / floor");
    for (const Figures& f : results)
        std::printf("%-26s %9.2fs %9.2fs %10.2fs %10.2fs %9.2fx %12.2fx\n", qPrintable(f.name),
                    f.first.wall, f.first.cpu, f.medianWall(), f.medianCpu(),
                    f.medianWall() / cp, f.medianWall() / floor);
    std::printf("\nfloor (cp, then fsync of the copy): %.2f s wall, %.2f s CPU; the program's "
                "copy also syncs the file and counts the receipts.\n",
                floor, results[1].medianCpu());
    std::printf("target 1.50x the floor: the backup a user waits for (named, checked "
                "afterwards) %.2fx; checked before it is named %.2fx\n",
                results[5].medianWall() / floor, results[3].medianWall() / floor);
    return 0;
}
