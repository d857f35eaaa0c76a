// Backups and restores without windows: what a backup holds, how it is checked,
// which backups the retention keeps, and what a restore puts back.

#include "support/BackupTestSupport.h"
#include "support/TestSupport.h"

#include "database/DbCreate.h"
#include "storage/BackupHelper.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/EncryptHelper.h"
#include "storage/IniHelper.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// The length is given because the header's sixteenth byte is a zero; without it the text would end
// after 15 bytes. An unencrypted SQLite file begins with these bytes, which is how the tests tell
// a plain copy from an encrypted one.
const QByteArray kPlainHeader("SQLite format 3\0", 16);

// Returns the permission bits with setuid, setgid and sticky, to be compared with octal values
// such as 0600. A path that cannot be read gives -1, which equals no mode.
int modeOf(const QString& path)
{
    struct stat st
    {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Everything below a folder as relative path -> bytes.
QMap<QString, QByteArray> treeOf(const QString& root)
{
    // Sorted by path, so two trees compare equal whatever order the folders were read in.
    QMap<QString, QByteArray> files;
    // Hidden files count, empty folders do not. A missing root gives an empty map as well, so two
    // missing folders would compare equal; where that matters, the caller checks that the map is
    // not empty.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), fileBytes(path));
    }
    return files;
}

// Leaves hidden names out and sorts by character code rather than in QDir's own order. Expected
// lists that are put together in another order need the same sort() before they are compared.
QStringList visibleEntries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Keeps the order of ListBackups, which the expected lists write with the newest backup first.
QStringList backupNames()
{
    QStringList names;
    for (const BackupEntry& backup : ListBackups(BackupFolderPath()))
        names << backup.name;
    return names;
}

// Counts the receipts of a database file on a connection of its own.
qint64 receiptsIn(const QString& path, const QString& key)
{
    QString error;
    // Starts at a number no count can have, so a value the check never filled in cannot pass for
    // an empty database.
    qint64 count = -1;
    // The third argument is the number of receipts expected; -1 asks for none in particular, and
    // the number found comes back in count.
    if (!VerifyBackupDatabase(path, key, -1, &error, &count))
        qWarning("%s", qPrintable(error));
    return count;
}

// Damages one byte in place and keeps the file's length. XOR with a value other than zero changes
// any byte: 0x00 becomes 0x5a and 0x5a becomes 0x00. The second seek is needed because getChar()
// has moved the position on by one.
void flipByte(const QString& path, qint64 offset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        qFatal("cannot open %s", qPrintable(path));
    file.seek(offset);
    char c = 0;
    file.getChar(&c);
    file.seek(offset);
    file.putChar(char(c ^ 0x5a));
}

} // namespace

// Every test sets up a TestHome of its own, but the clock and the copy hook belong to the whole
// process and have to be put back between tests.
class TestBackupHelper : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test and each data row, also after a failure. One of the hooks
    // refers to local variables of its test, so it must be gone before the next backup is made.
    void cleanup()
    {
        SetAppClock(nullptr);
        SetBackupCopyHook({});
    }

    // The copy has to keep the form of its source: same key or none, and same page size. The row
    // with 1 KB pages shows that a database in the older size is not rewritten on the way.
    void backupHoldsTheDataFolder_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::addColumn<int>("pageSize");
        QTest::newRow("encrypted") << false << kCipherPageSize;
        QTest::newRow("encrypted in 1 KB pages") << false << kLegacyCipherPageSize;
        QTest::newRow("plain") << true << kCipherPageSize;
    }
    void backupHoldsTheDataFolder()
    {
        QFETCH(bool, plain);
        QFETCH(int, pageSize);
        const bool legacy = pageSize == kLegacyCipherPageSize;
        TestHome home(plain    ? TestHome::Database::Plain
                      : legacy ? TestHome::Database::None
                               : TestHome::Database::Encrypted);
        // TestHome was told to make no database for this row, so the one with small pages takes
        // its place.
        if (legacy)
            CreateDatabaseWithPageSize(home.dbPath(), kDefaultDbKey, pageSize);
        InstallTemplates(home);
        writeFile(home.dataDir() + "/Grid/tvList.ini", "[Layout]\nColumns=3\n");
        QVERIFY(WriteString("Main", "TemplateIndex", "1"));
        addReceipts("R", 3);
        // The receipts went in through the program's own connection. It is closed so that nothing
        // in this process holds the file while it is copied and then compared byte for byte.
        CloseSharedConnection();
        setClock(at("2026-12-14 08:30:15"));

        const BackupResult result = MakeBackup(CurrentBackupJob(BackupReason::Manual));
        QVERIFY2(result.ok, qPrintable(result.error));
        // By default the backups lie below the home directory, outside the data folder they are
        // taken from.
        const QString folder = home.homeDir() + "/Tabiro（备份目录）";
        QCOMPARE(BackupFolderPath(), folder);
        // The name stops at the minute, while "created" below keeps the 15 seconds as well.
        QCOMPARE(result.backup.name, QStringLiteral("Data-2026-12-14-0830"));
        QCOMPARE(result.backup.database, folder + "/Data-2026-12-14-0830/Data-2026-12-14-0830.dll");
        QCOMPARE(result.backup.created, at("2026-12-14 08:30:15"));
        QCOMPARE(result.backup.receipts, 3);
        QCOMPARE(result.backup.reason, QStringLiteral("立即备份"));

        // The database exactly as it is on disk: encrypted with the same key (or plain).
        QCOMPARE(fileBytes(result.backup.database), fileBytes(home.dbPath()));
        // Holds in both directions: a plain database must show the header, an encrypted one must
        // not.
        QCOMPARE(fileBytes(result.backup.database).startsWith(kPlainHeader), plain);
        QCOMPARE(receiptsIn(result.backup.database, plain ? QString() : kDefaultDbKey), 3);
        // Opening with the key alone would not show whether the page size was kept, so it is
        // checked separately.
        QVERIFY(OpensWithPageSize(result.backup.database, plain ? QString() : kDefaultDbKey,
                                  pageSize));
        QString problem;
        QVERIFY2(VerifyBackupDatabase(result.backup.database, plain ? QString() : kDefaultDbKey,
                                      3, &problem),
                 qPrintable(problem));
        QCOMPARE(fileBytes(result.backup.folder + "/Config.ini"), fileBytes(home.configPath()));
        QCOMPARE(treeOf(result.backup.folder + "/Template"), treeOf(home.dataDir() + "/Template"));
        // Without this the comparison above would also pass if neither side had any templates.
        QVERIFY(!treeOf(result.backup.folder + "/Template").isEmpty());
        QCOMPARE(treeOf(result.backup.folder + "/Grid"), treeOf(home.dataDir() + "/Grid"));
        // The size reported covers every file of the backup, hidden ones included. It has to
        // exceed the database alone, since the configuration, templates and grid files are added
        // to it.
        qint64 size = 0;
        for (const QByteArray& bytes : treeOf(result.backup.folder))
            size += bytes.size();
        QVERIFY(size > QFileInfo(home.dbPath()).size());
        QCOMPARE(result.backup.size, size);

        // The key and the database are the owner's alone.
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(result.backup.folder), 0700);
        QCOMPARE(modeOf(result.backup.database), 0600);
        QCOMPARE(modeOf(result.backup.folder + "/Config.ini"), 0600);
        // One folder and nothing beside it: no working copy may stay behind under a visible name.
        QCOMPARE(visibleEntries(folder), QStringList{"Data-2026-12-14-0830"});
        QCOMPARE(backupNames(), QStringList{"Data-2026-12-14-0830"});
    }

    void backupsOfTheSameMinuteKeepTheirOwnNames()
    {
        TestHome home;
        setClock(at("2026-12-14 08:30:05"));
        QVERIFY(MakeBackup(CurrentBackupJob(BackupReason::Daily)).ok);
        addReceipts("R", 2);
        CloseSharedConnection();
        // 35 seconds after the first backup but in the same minute, so both would be called
        // Data-2026-12-14-0830. The later one gets "-2", on its folder and on the database file in
        // it.
        setClock(at("2026-12-14 08:30:40"));
        const BackupResult second = MakeBackup(CurrentBackupJob(BackupReason::Manual));
        QVERIFY2(second.ok, qPrintable(second.error));
        QCOMPARE(second.backup.name, QStringLiteral("Data-2026-12-14-0830-2"));
        QVERIFY(QFile::exists(second.backup.folder + "/Data-2026-12-14-0830-2.dll"));
        const QList<BackupEntry> backups = ListBackups(BackupFolderPath());
        QCOMPARE(backups.size(), 2);
        // The newest comes first: index 0 is the backup made after two receipts were added, index
        // 1 the one of the empty database.
        QCOMPARE(backups.at(0).receipts, 2);
        QCOMPARE(backups.at(1).receipts, 0);
        QCOMPARE(backups.at(1).reason, QStringLiteral("每日自动备份"));
    }

    // Another connection in the middle of a write transaction: the backup holds
    // what was committed, and the writer commits after it.
    void backupWhileAWriteIsOpen()
    {
        TestHome home;
        addReceipts("before", 4);
        CloseSharedConnection();
        QString error;
        // A separate connection, because the backup must cope with a writer it does not control.
        sqlite3* writer = OpenDatabaseFile(home.dbPath(), kDefaultDbKey, &error);
        QVERIFY2(writer, qPrintable(error));
        // "begin immediate" takes the write lock at once, so the two new rows are pending and the
        // database is locked for other writers when the backup starts.
        QCOMPARE(sqlite3_exec(writer,
                              "begin immediate; insert into tb_ReceiptMain (ReceiptNO) "
                              "values ('open-1'), ('open-2');",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);

        const BackupResult result = MakeBackup(CurrentBackupJob(BackupReason::Manual));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.backup.receipts, 4);
        // SQLite could answer busy here if the backup still held a lock on the file, so success
        // also shows that it let go of the database.
        QCOMPARE(sqlite3_exec(writer, "commit", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close_v2(writer);
        // Four receipts committed before and two by the writer make 6 in the live database, while
        // the backup keeps the 4 it saw.
        QCOMPARE(receiptCount(), 6);
        QCOMPARE(receiptsIn(result.backup.database, kDefaultDbKey), 4);
    }

    // A copy that is not sound is deleted again, under no backup's name, and the
    // retention does not run, so no older backup goes for it.
    void failedVerificationDeletesTheCopy_data()
    {
        // The reason is used as a regular expression and may match anywhere in the error, so
        // "malformed|integrity_check" accepts either of the two.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        // A damaged page is found when the schema is read or by integrity_check.
        QTest::newRow("a page changed") << "flip"
                                        << "malformed|integrity_check";
        QTest::newRow("cut short") << "truncate"
                                   << "malformed|integrity_check";
        // This replacement is an intact database with the right key. Only the number of receipts,
        // 0 where the source had 5, gives it away.
        QTest::newRow("another database") << "replace"
                                          << "holds 0 receipts instead of 5";
        QTest::newRow("another key") << "rekey"
                                     << "does not open with the key";
    }
    void failedVerificationDeletesTheCopy()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        TestHome home;
        // Keep one backup of a day long past: the retention would remove it.
        QVERIFY(WriteInteger("Main", "BackupKeepDaily", 1));
        // With one day and no months to keep, the backup of 2025 would go as soon as a newer one
        // counted. That it survives proves the retention did not run.
        QVERIFY(WriteInteger("Main", "BackupKeepMonthly", 0));
        setClock(at("2025-01-02 09:00:00"));
        QVERIFY(MakeBackup(CurrentBackupJob(BackupReason::Daily)).ok);
        addReceipts("R", 5);
        CloseSharedConnection();
        const QByteArray database = fileBytes(home.dbPath());

        const QString other = home.path() + "/other.dll";
        QString error;
        // Serves two rows: with the usual key it is a valid but empty database, with the other key
        // one that cannot be opened.
        QVERIFY(CreateDatabase(other, damage == "rekey" ? "another key" : kDefaultDbKey, &error));
        // Called with the path of the copy before it is checked. Only the copy is damaged, so the
        // live database has to come out unchanged, as the last line of the test confirms.
        SetBackupCopyHook([&](const QString& copy) {
            if (damage == "flip") {
                flipByte(copy, QFileInfo(copy).size() / 2);
            } else if (damage == "truncate") {
                QFile::resize(copy, QFileInfo(copy).size() / 2);
            } else {
                // QFile::copy() does not overwrite, so the copy has to be removed before another
                // file can take its name.
                QFile::remove(copy);
                QFile::copy(other, copy);
            }
        });
        setClock(at("2026-12-14 08:30:00"));
        const BackupResult result = MakeBackup(CurrentBackupJob(BackupReason::Manual));
        QVERIFY(!result.ok);
        // Sets an unsound copy apart from a backup that failed for some other reason.
        QVERIFY(result.verificationFailed);
        QVERIFY2(result.error.contains(QRegularExpression(reason)), qPrintable(result.error));
        QCOMPARE(backupNames(), QStringList{"Data-2025-01-02-0900"});
        QCOMPARE(visibleEntries(BackupFolderPath()), QStringList{"Data-2025-01-02-0900"});
        // The list above passes over hidden entries; this one would also find a working folder
        // whose name begins with a dot.
        QCOMPARE(
            QDir(BackupFolderPath()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"Data-2025-01-02-0900"});
        QCOMPARE(fileBytes(home.dbPath()), database);
    }

    // A backup checked after it is named: until the check it is marked so, and
    // the retention waits, so an unsound copy never pushes a sound one out.
    void checkedLaterReplacesOldOnlyWhenSound_data()
    {
        // The columns give the outcome of the later check: which names it found sound, which it
        // rejected, and which backups remain, newest first. A stopped check puts nothing in either
        // list and keeps both backups.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QStringList>("verified");
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("sound") << "" << QStringList{"Data-2026-12-14-0830"} << QStringList{}
                               << QStringList{"Data-2026-12-14-0830"};
        QTest::newRow("a page changed")
            << "flip" << QStringList{} << QStringList{"Data-2026-12-14-0830"}
            << QStringList{"Data-2025-01-02-0900"};
        QTest::newRow("stopped") << "stop" << QStringList{} << QStringList{}
                                 << QStringList{"Data-2026-12-14-0830", "Data-2025-01-02-0900"};
    }
    void checkedLaterReplacesOldOnlyWhenSound()
    {
        QFETCH(QString, damage);
        QFETCH(QStringList, verified);
        QFETCH(QStringList, failed);
        QFETCH(QStringList, kept);
        TestHome home;
        QVERIFY(WriteInteger("Main", "BackupKeepDaily", 1));
        QVERIFY(WriteInteger("Main", "BackupKeepMonthly", 0));
        setClock(at("2025-01-02 09:00:00"));
        QVERIFY(MakeBackup(CurrentBackupJob(BackupReason::Daily)).ok);
        addReceipts("R", 5);
        CloseSharedConnection();
        // The hook goes in after the backup of 2025 is made, so only the newer copy is damaged.
        if (damage == "flip")
            SetBackupCopyHook(
                [](const QString& copy) { flipByte(copy, QFileInfo(copy).size() / 2); });

        setClock(at("2026-12-14 08:30:00"));
        BackupJob job = CurrentBackupJob(BackupReason::Manual);
        job.verifyLater = true;
        const BackupResult made = MakeBackup(job);
        // Succeeds for the damaged copy as well: with verifyLater the result says only that the
        // copy was made, and "pending" that nobody has looked at it yet.
        QVERIFY2(made.ok, qPrintable(made.error));
        QVERIFY(made.verificationPending);
        QVERIFY(!made.backup.verified);
        // The old backup is over the limit of one day already, but it may not be removed while the
        // newer one is unchecked.
        QCOMPARE(made.removed, QStringList());
        QCOMPARE(backupNames(), (QStringList{"Data-2026-12-14-0830", "Data-2025-01-02-0900"}));

        // Set before the call, so in the row "stopped" the check finds the request at once and
        // verifies nothing.
        std::atomic_bool stop{damage == "stop"};
        const PendingVerification checked =
            VerifyPendingBackups(BackupFolderPath(), BackupRetentionSetting(), &stop);
        QCOMPARE(checked.cancelled, damage == "stop");
        QCOMPARE(checked.verified, verified);
        QCOMPARE(checked.failed, failed);
        // value(0) gives an empty text if there is no problem listed, so the test fails with a
        // message instead of reading past the end of the list.
        if (!failed.isEmpty())
            QVERIFY2(checked.problems.value(0).contains(QRegularExpression("malformed|integrity")),
                     qPrintable(checked.problems.value(0)));
        QCOMPARE(backupNames(), kept);
        // The expected names are written newest first, whereas the folder is listed by name, which
        // puts Data-2025 before Data-2026.
        QStringList folders = kept;
        folders.sort();
        QCOMPARE(
            QDir(BackupFolderPath()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
            folders);
        // After a stop only the backup of 2026 is still marked as unchecked; the one of 2025 was
        // verified when it was made.
        for (const BackupEntry& backup : ListBackups(BackupFolderPath()))
            QCOMPARE(backup.verified, !(damage == "stop" && backup.name.startsWith("Data-2026")));

        // What a stopped check left is taken up by the next one.
        if (damage == "stop") {
            // Runs without a stop flag. The copy proves sound, and only now does the retention
            // remove the backup of 2025.
            const PendingVerification next =
                VerifyPendingBackups(BackupFolderPath(), BackupRetentionSetting());
            QCOMPARE(next.verified, QStringList{"Data-2026-12-14-0830"});
            QCOMPARE(next.removed, QStringList{"Data-2025-01-02-0900"});
            QCOMPARE(backupNames(), QStringList{"Data-2026-12-14-0830"});
        }
    }

    // Days and months are the ones that have backups, so a closed season does
    // not wipe out the backups made before it.
    void retentionKeepsDaysAndMonths_data()
    {
        // A kept day keeps all its backups, a kept month only its last one, and a backup stays if
        // either rule wants it. In the first row the two days are March 1 and February 27, the
        // latter with both its backups; the two months add nothing new, so January 31 goes.
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<int>("daily");
        QTest::addColumn<int>("monthly");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("two days, two months")
            << QStringList{"2026-01-10 08:00:00", "2026-01-31 08:00:00", "2026-02-03 08:00:00",
                           "2026-02-27 09:00:00", "2026-02-27 17:00:00", "2026-03-01 08:00:00"}
            << 2 << 2
            << QStringList{"Data-2026-03-01-0800", "Data-2026-02-27-1700", "Data-2026-02-27-0900"};
        // The one day kept is January 16. The three months give January 16, December 1 and
        // November 20, so January 15 goes although it is newer than two of those that stay.
        QTest::newRow("months reach back further than days")
            << QStringList{"2025-11-05 08:00:00", "2025-11-20 08:00:00", "2025-12-01 08:00:00",
                           "2026-01-15 08:00:00", "2026-01-16 08:00:00"}
            << 1 << 3
            << QStringList{"Data-2026-01-16-0800", "Data-2025-12-01-0800", "Data-2025-11-20-0800"};
        // Zero for both limits does not empty the folder: the newest backup stays in any case.
        QTest::newRow("nothing but the newest")
            << QStringList{"2026-01-10 08:00:00", "2026-01-11 08:00:00"} << 0 << 0
            << QStringList{"Data-2026-01-11-0800"};
        // The three days with backups are March 20, January 3 and January 2. Counted by the
        // calendar, three days back from March 20 would have kept only one.
        QTest::newRow("a season closed")
            << QStringList{"2026-01-01 08:00:00", "2026-01-02 08:00:00", "2026-01-03 08:00:00",
                           "2026-03-20 08:00:00"}
            << 3 << 0
            << QStringList{"Data-2026-03-20-0800", "Data-2026-01-03-0800", "Data-2026-01-02-0800"};
    }
    void retentionKeepsDaysAndMonths()
    {
        QFETCH(QStringList, times);
        QFETCH(int, daily);
        QFETCH(int, monthly);
        QFETCH(QStringList, kept);
        TestHome home(TestHome::Database::Plain);
        QVERIFY(WriteInteger("Main", "BackupKeepDaily", daily));
        QVERIFY(WriteInteger("Main", "BackupKeepMonthly", monthly));
        // What is not a backup of this program stays, whatever its name.
        QDir().mkpath(BackupFolderPath() + "/Data-2000-01-01-0000");
        QDir().mkpath(BackupFolderPath() + "/手工备份");
        writeFile(BackupFolderPath() + "/Data-2000-01-02-0000.dll", "x");
        // The retention runs after each backup, so the expected set must come out of many small
        // removals, not of one pass at the end.
        for (const QString& time : times) {
            setClock(QDateTime::fromString(time, "yyyy-MM-dd HH:mm:ss"));
            const BackupResult result = MakeBackup(CurrentBackupJob(BackupReason::Daily));
            QVERIFY2(result.ok, qPrintable(result.error));
        }
        QCOMPARE(backupNames(), kept);
        QStringList expected =
            kept + QStringList{"Data-2000-01-01-0000", "Data-2000-01-02-0000.dll", "手工备份"};
        // Names in Latin letters and Chinese ones are mixed here, so the list is brought into the
        // order visibleEntries() uses.
        expected.sort();
        QCOMPARE(visibleEntries(BackupFolderPath()), expected);
    }

    // A year of daily backups with the defaults: the last 14 days and the last
    // backup of each of the 12 most recent months.
    void retentionOverAYear()
    {
        TestHome home(TestHome::Database::Plain);
        const QDate first(2025, 3, 1);
        const QDate last(2026, 4, 20);
        QStringList removed;
        // One backup a day from 2025-03-01 to 2026-04-20 makes 416, and the names of those removed
        // are collected along the way.
        for (QDate day = first; day <= last; day = day.addDays(1)) {
            setClock(QDateTime(day, QTime(8, 30)));
            const BackupResult result = MakeBackup(CurrentBackupJob(BackupReason::Daily));
            QVERIFY2(result.ok, qPrintable(result.error));
            removed += result.removed;
        }
        QSet<QDate> expected;
        // April 7 to April 20, 2026.
        for (int i = 0; i < 14; ++i)
            expected.insert(last.addDays(-i));
        // Starts at 1 because April, the newest of the 12 months, is already covered by its latest
        // day. The other 11 run from March 2026 back to May 2025.
        for (int i = 1; i < 12; ++i) {
            const QDate month = QDate(last.year(), last.month(), 1).addMonths(-i);
            // With a backup every day, the last one of a finished month is that of its last day.
            expected.insert(month.addDays(month.daysInMonth() - 1));
        }
        QSet<QDate> actual;
        for (const BackupEntry& backup : ListBackups(BackupFolderPath()))
            actual.insert(backup.created.date());
        QCOMPARE(actual, expected);
        // 14 days and 11 month ends make 25 kept, so 391 of the 416 must have been reported as
        // removed.
        QCOMPARE(removed.size(), first.daysTo(last) + 1 - expected.size());
        // Removed folders leave nothing behind, not even hidden.
        QCOMPARE(QDir(BackupFolderPath())
                     .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
                     .size(),
                 expected.size());
    }

    void retentionSettings()
    {
        TestHome home;
        // A fresh configuration has neither entry, so these are the defaults.
        QCOMPARE(BackupRetentionSetting().daily, 14);
        QCOMPARE(BackupRetentionSetting().monthly, 12);
        QVERIFY(WriteInteger("Main", "BackupKeepDaily", 30));
        QVERIFY(WriteInteger("Main", "BackupKeepMonthly", 24));
        QCOMPARE(BackupRetentionSetting().daily, 30);
        QCOMPARE(BackupRetentionSetting().monthly, 24);
        // A negative number counts as zero instead of being passed on to the retention.
        QVERIFY(WriteString("Main", "BackupKeepDaily", "-3"));
        QCOMPARE(BackupRetentionSetting().daily, 0);

        // An absolute folder is used as it stands; a relative one is taken from the home
        // directory, like the default folder, and not from the data home.
        QVERIFY(WriteString("Main", "BackupFolder", "/srv/备份"));
        QCOMPARE(BackupFolderPath(), QStringLiteral("/srv/备份"));
        QVERIFY(WriteString("Main", "BackupFolder", "备份/Tabiro"));
        QCOMPARE(BackupFolderPath(), home.homeDir() + "/备份/Tabiro");
    }

    void dailyBackupIsDueOncePerDay()
    {
        TestHome home(TestHome::Database::Plain);
        const QString folder = BackupFolderPath();
        // With no backup at all, one is due.
        QVERIFY(DailyBackupDue(folder, QDate(2026, 12, 14)));
        // One minute before midnight and made by hand: it still counts as the backup of the 14th.
        // On the 15th the next is due at once, because calendar dates are compared and not hours
        // passed.
        setClock(at("2026-12-14 23:59:00"));
        QVERIFY(MakeBackup(CurrentBackupJob(BackupReason::Manual)).ok);
        QVERIFY(!DailyBackupDue(folder, QDate(2026, 12, 14)));
        QVERIFY(DailyBackupDue(folder, QDate(2026, 12, 15)));
    }

    // Everything comes back as it was at the backup, except where the backups
    // are kept; the state replaced is itself a backup.
    void restorePutsEverythingBack()
    {
        TestHome home;
        writeFile(home.dataDir() + "/Template/收据.fr3", "template A");
        writeFile(home.dataDir() + "/Grid/tvList.ini", "grid A");
        QVERIFY(WriteString("Main", "TemplateIndex", "1"));
        addReceipts("A", 3);
        CloseSharedConnection();
        setClock(at("2026-12-14 08:30:00"));
        const BackupResult a = MakeBackup(CurrentBackupJob(BackupReason::Daily));
        QVERIFY2(a.ok, qPrintable(a.error));
        const QByteArray databaseA = fileBytes(a.backup.database);

        addReceipts("B", 2);
        // Three receipts, two more and one deleted leave 4, the number the backup made by the
        // restore has to report.
        QVERIFY(ExecDelete("delete from tb_ReceiptMain where ReceiptNO = 'A-0'"));
        writeFile(home.dataDir() + "/Template/收据.fr3", "template B");
        // Not part of the first backup, so it must be gone afterwards: the template folder is
        // replaced as a whole, not merged.
        writeFile(home.dataDir() + "/Template/新模板.fr3", "new in B");
        writeFile(home.dataDir() + "/Grid/tvList.ini", "grid B");
        QVERIFY(WriteString("Main", "TemplateIndex", "2"));
        // Changed after the backup like TemplateIndex, but it has to survive the restore, since
        // settings about the backups themselves stay as they are now.
        QVERIFY(WriteInteger("Main", "BackupKeepDaily", 20));
        const QMap<QString, QByteArray> templatesB = treeOf(home.dataDir() + "/Template");

        setClock(at("2026-12-14 10:00:00"));
        BackupProgress progress;
        // The restore puts another file in the database's place; a connection left open would go
        // on with the old one.
        CloseSharedConnection();
        const RestoreResult result = RestoreBackup(CurrentRestoreJob(a.backup), &progress);
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(result.databaseReplaced);
        // The stage is not reset when the work is done, so the last one reached can be read here.
        QCOMPARE(progress.stage(), BackupProgress::Restoring);

        QCOMPARE(fileBytes(home.dbPath()), databaseA);
        QCOMPARE(modeOf(home.dbPath()), 0600);
        // Read through the program's own connection, which was closed before the restore and so
        // opens the file that was put back.
        QCOMPARE(GetList("select ReceiptNO from tb_ReceiptMain order by ReceiptNO"),
                 QStringList({"A-0", "A-1", "A-2"}));
        QCOMPARE(treeOf(home.dataDir() + "/Template"),
                 (QMap<QString, QByteArray>{{"收据.fr3", "template A"}}));
        QCOMPARE(fileBytes(home.dataDir() + "/Grid/tvList.ini"), QByteArray("grid A"));
        QCOMPARE(ReadString("Main", "TemplateIndex", ""), QStringLiteral("1"));
        QCOMPARE(ReadInteger("Main", "BackupKeepDaily", 0), 20);
        QCOMPARE(modeOf(home.configPath()), 0600);
        QCOMPARE(visibleEntries(home.dataDir()),
                 QStringList({"Config.ini", "Data.dll", "Grid", "Template"}));
        // Counts hidden entries too: the four names above are all there is, with no staging folder
        // left.
        QCOMPARE(QDir(home.dataDir())
                     .entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
                     .size(),
                 4);

        // The state before the restore: the backup made first.
        const BackupEntry& safety = result.safety.backup;
        QCOMPARE(safety.reason, QStringLiteral("恢复备份前"));
        QCOMPARE(safety.receipts, 4);
        QCOMPARE(treeOf(safety.folder + "/Template"), templatesB);
        // The backup made by the restore is the newer of the two and is listed first.
        QCOMPARE(backupNames(), QStringList({safety.name, a.backup.name}));
    }

    void restoreRefusesABackupThatIsNotSound()
    {
        TestHome home;
        setClock(at("2026-12-14 08:30:00"));
        const BackupResult a = MakeBackup(CurrentBackupJob(BackupReason::Daily));
        QVERIFY(a.ok);
        addReceipts("B", 2);
        CloseSharedConnection();
        // Damages the backup and not the live database, whose bytes are read next as the state
        // that must remain.
        flipByte(a.backup.database, 2048);
        const QByteArray database = fileBytes(home.dbPath());
        const QByteArray config = fileBytes(home.configPath());

        const RestoreResult result = RestoreBackup(CurrentRestoreJob(a.backup));
        QVERIFY(!result.ok);
        QVERIFY(!result.databaseReplaced);
        QVERIFY2(result.error.contains("Data-2026-12-14-0830"), qPrintable(result.error));
        QCOMPARE(fileBytes(home.dbPath()), database);
        QCOMPARE(fileBytes(home.configPath()), config);
        // Only the damaged backup is listed: a refused restore leaves no new backup of the present
        // state behind.
        QCOMPARE(backupNames(), QStringList{"Data-2026-12-14-0830"});
    }

    // The backup made before a restore applies the retention; the backup being
    // restored is not among what it removes.
    void restoreKeepsTheChosenBackup()
    {
        TestHome home(TestHome::Database::Plain);
        // With these limits the backup made on December 2 would normally push out the one of
        // December 1, the very one being restored.
        QVERIFY(WriteInteger("Main", "BackupKeepDaily", 1));
        QVERIFY(WriteInteger("Main", "BackupKeepMonthly", 0));
        setClock(at("2026-12-01 08:00:00"));
        const BackupResult a = MakeBackup(CurrentBackupJob(BackupReason::Daily));
        QVERIFY(a.ok);
        addReceipts("B", 1);
        CloseSharedConnection();
        setClock(at("2026-12-02 08:00:00"));
        const RestoreResult result = RestoreBackup(CurrentRestoreJob(a.backup));
        QVERIFY2(result.ok, qPrintable(result.error));
        // The chosen backup was made before the receipt was added, so its state has none.
        QCOMPARE(receiptCount(), 0);
        QCOMPARE(backupNames(), QStringList({"Data-2026-12-02-0800", "Data-2026-12-01-0800"}));
    }

    // What a restore killed before its commit point or while staging left behind
    // is cleared at the next start, and the files stay the old ones.
    void leftoversOfAnUnfinishedRestore()
    {
        TestHome home;
        QVERIFY(WriteString("Main", "LastLogin", "张三"));
        const QByteArray database = fileBytes(home.dbPath());
        const QByteArray config = fileBytes(home.configPath());
        QDir data(home.dataDir());
        // Two kinds of leftover: a staging folder under a temporary name, and one that already has
        // the name "pending" but was never committed. Neither may reach the live files.
        data.mkpath(".Restore.0b7d6f5e-3c1a-4e8b-9d2f-1a2b3c4d5e6f.tmp/new");
        writeFile(home.dataDir() +
                      "/.Restore.0b7d6f5e-3c1a-4e8b-9d2f-1a2b3c4d5e6f.tmp/new/Data.dll",
                  "x");
        data.mkpath(".Restore.pending/new/Template");
        writeFile(home.dataDir() + "/.Restore.pending/new/Data.dll", "staged");
        // The key differs from the one in use. Had this file been put in place, the database could
        // no longer be opened, which the call of TestConnection() at the end would show.
        writeFile(home.dataDir() + "/.Restore.pending/new/Config.ini", "[Main]\nDBKey=other\n");
        FinishInterruptedRestore();
        // Hidden entries are included because both leftovers begin with a dot and would not be
        // listed otherwise.
        QCOMPARE(data.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"Config.ini", "Data.dll"}));
        QCOMPARE(fileBytes(home.dbPath()), database);
        QCOMPARE(fileBytes(home.configPath()), config);
        QVERIFY(TestConnection());
    }
};

QTEST_MAIN(TestBackupHelper)
#include "tst_backuphelper.moc"
