/*
 * Runs the encrypt and decrypt commands against real database files in throwaway homes and checks
 * the outcome from two sides. Rows go in and are read back through the shared SQL connection,
 * while the file is also examined from outside by its header bytes, its mode, its folder and the
 * stock command-line tool. The global DBPwdEmpty tells the connection whether to open the file
 * without a key. The commands do not flip it, so a test sets it after each conversion before using
 * SQL again. DialogRecorder collects messages, which lets a test demand silence on success and one
 * report on failure.
 */
#include "support/TestSupport.h"

#include "database/DbCreate.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/EncryptHelper.h"
#include "storage/IniHelper.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The length is given because the sixteenth byte of the header is a NUL. Built from the literal
// alone, the array would stop after the 15 visible characters.
const QByteArray kPlainHeader("SQLite format 3\0", 16);

// Needs neither a key nor the database library, so it judges the file independently of the
// connection code under test.
bool isPlainFile(const QString& path)
{
    return fileBytes(path).startsWith(kPlainHeader);
}

// What the stock command-line tool sees when it opens the file without a key.
QString tablesSeenWithoutKey(const QString& path)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlcipher"), {path, QStringLiteral(".tables")});
    if (!tool.waitForFinished(30000))
        return QStringLiteral("(sqlcipher did not run)");
    // Error output is joined to normal output so that a refusal to read the file also ends up in
    // the text being searched.
    return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
}

// Hidden files are listed so that a leftover temporary file with a leading dot would show. QDir
// sorts by name by default, so two listings can be compared directly.
QStringList folderEntries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The mask drops the file type and keeps the permission bits: a regular file with st_mode 0100600
// gives 0600. A failed stat gives -1, which equals no real mode.
int modeOf(const QString& path)
{
    struct stat st
    {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Every row of every table, values with their types, in storage order.
QStringList everyRow()
{
    QStringList rows;
    // Sorting by name makes the result independent of the order in which a conversion recreates
    // the tables.
    const QStringList tables =
        GetList("select name from sqlite_master where type = 'table' order by name");
    for (const QString& table : tables) {
        DbQuery query;
        // A failed query empties the whole result. Two empty results would compare equal, which is
        // why the caller checks the size of the first one before relying on it.
        if (!GetQuery(query, QStringLiteral("select * from [%1] order by rowid").arg(table)))
            return {};
        for (int row = 0; row < query.rowCount(); ++row) {
            QString line = table;
            for (int column = 0; column < query.columnCount(); ++column) {
                // The type name is part of the text, so a number that came back as a string counts
                // as a difference. Blobs are written in hex because their bytes need not be valid
                // text.
                const QVariant value = query.value(row, column);
                line += QLatin1Char('|') + QString::fromLatin1(value.typeName()) +
                        QLatin1Char(':') +
                        (value.typeId() == QMetaType::QByteArray
                             ? QString::fromLatin1(value.toByteArray().toHex())
                             : value.toString());
            }
            rows << line;
        }
    }
    return rows;
}

// Runs `work` with no umask at all, as a carelessly started program might.
template <class Work> auto withoutUmask(Work work)
{
    // The umask belongs to the whole process, so it is put back before the result is returned.
    // With it at 0, any permission bit missing from a new file was withheld by the code that
    // created it.
    const mode_t old = ::umask(0);
    auto result = work();
    ::umask(old);
    return result;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for its namesake. Each test builds its own TestHome.
class TestEncryptHelper : public QObject
{
    Q_OBJECT

private slots:
    void encryptThenDecryptKeepsTheData()
    {
        TestHome home(TestHome::Database::Plain);
        DialogRecorder dialogs;
        QVERIFY(ExecInsert("insert into tb_Guest (Name, IDCard) values (?, ?)", {"王五", "O'1"}));
        // Shows that the tool runs and can list the tables of a plain file; without this, not
        // finding the table after encryption would prove little.
        QVERIFY(tablesSeenWithoutKey(home.dbPath()).contains("tb_ReceiptMain"));

        QVERIFY2(EncryptSQLite(), qPrintable(dialogs.lastText()));
        QVERIFY(!isPlainFile(home.dbPath()));
        QVERIFY(!tablesSeenWithoutKey(home.dbPath()).contains("tb_ReceiptMain"));
        // Opening without a key has to fail and opening with it has to work, so both settings of
        // the flag are tried on the same encrypted file.
        DBPwdEmpty = true;
        QVERIFY(!TestConnection());
        DBPwdEmpty = false;
        QVERIFY(TestConnection());
        QCOMPARE(GetList("select IDCard from tb_Guest where Name = '王五'"), QStringList{"O'1"});

        QVERIFY2(DecryptSQLite(), qPrintable(dialogs.lastText()));
        QVERIFY(isPlainFile(home.dbPath()));
        QVERIFY(tablesSeenWithoutKey(home.dbPath()).contains("tb_ReceiptMain"));
        QVERIFY(!TestConnection()); // still keyed
        DBPwdEmpty = true;
        QCOMPARE(GetList("select IDCard from tb_Guest where Name = '王五'"), QStringList{"O'1"});
        // These two rows were not inserted here; they came with the created database and must
        // survive both conversions.
        QCOMPARE(GetList("select count(*) from tb_Translate"), QStringList{"2"});

        QCOMPARE(dialogs.shown.size(), 0);
        // The database is the only file left, so neither command leaves a temporary or backup copy
        // behind.
        QCOMPARE(folderEntries(home.dataDir()), QStringList{"Data.dll"});
    }

    // Both commands carry every row over, whatever pages the file had; an
    // encrypted result has 4 KB pages, a plain one is a plain SQLite file.
    void roundTripKeepsEveryRow_data()
    {
        QTest::addColumn<int>("pageSize"); // of the file to start from; 0: plain
        QTest::newRow("plain") << 0;
        QTest::newRow("encrypted") << kCipherPageSize;
        QTest::newRow("encrypted in 1 KB pages") << kLegacyCipherPageSize;
    }
    void roundTripKeepsEveryRow()
    {
        QFETCH(int, pageSize);
        // TestHome can build the plain and the encrypted start itself. For the 1 KB case it builds
        // none, and the file is created below with the old page size.
        TestHome home(pageSize == 0                 ? TestHome::Database::Plain
                      : pageSize == kCipherPageSize ? TestHome::Database::Encrypted
                                                    : TestHome::Database::None);
        if (pageSize == kLegacyCipherPageSize)
            CreateDatabaseWithPageSize(home.dbPath(), kDefaultDbKey, pageSize);
        DialogRecorder dialogs;
        // The modulo terms mix the values. Row 35 gets status 作废 (35 % 7 is 0), date 2024-12-08,
        // head count 8, total 43.75 and a null remark (35 % 5 is 0), so text, reals and nulls all
        // have to survive.
        QVERIFY(ExecAffected(
                    "with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                    "insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, MainName, "
                    "HeadCount, RealTotal, Remark) "
                    "select case i % 7 when 0 then '作废' else '有效' end, 'R' || i, "
                    "printf('2024-%02d-%02d 10:00:00', i % 12 + 1, i % 28 + 1), '游客' || i, "
                    "i % 9, i * 1.25, case when i % 5 = 0 then null else hex(randomblob(20)) end "
                    "from n") == 3000);
        // Joining 3000 receipts with three numbers gives the 9000 detail rows.
        QVERIFY(ExecAffected(
                    "insert into tb_ReceiptDetail ([index], ReceiptNO, Years, Name, IDCard) "
                    "select k.i, m.ReceiptNO, '成人', m.MainName || '-' || k.i, "
                    "hex(randomblob(9)) from tb_ReceiptMain m, "
                    "(select 1 as i union all select 2 union all select 3) k") == 9000);
        // A blob of 70000 bytes cannot fit in one page of 1 KB or 4 KB, so the copy must also
        // follow overflow pages.
        QVERIFY(ExecSQL("update tb_Setting set Logo = randomblob(70000)"));
        // Leaves gaps in the ids, so a copy that renumbered rows would differ. With ids 1 to 3000
        // it removes 272 receipts, and 2728 plus 9000 details still exceed the 11000 checked
        // below.
        QVERIFY(ExecDelete("delete from tb_ReceiptMain where id % 11 = 0"));
        const QStringList before = everyRow();
        QVERIFY(before.size() > 11000);
        const QStringList settings = before.filter(QRegularExpression("^tb_Setting\\|"));
        QCOMPARE(settings.size(), 1);
        // Hex takes two characters per byte, so the 70000 byte logo alone fills 140000.
        QVERIFY(settings.first().contains("QByteArray:") && settings.first().size() > 140000);

        // A plain start is encrypted directly. An encrypted start is decrypted, compared and
        // encrypted again, so both branches reach the checks below with an encrypted file.
        if (pageSize == 0) {
            QVERIFY2(EncryptSQLite(), qPrintable(dialogs.lastText()));
            DBPwdEmpty = false;
        } else {
            QVERIFY2(DecryptSQLite(), qPrintable(dialogs.lastText()));
            DBPwdEmpty = true;
            QVERIFY(OpensWithPageSize(home.dbPath(), QString(), kCipherPageSize));
            QCOMPARE(everyRow(), before);
            QVERIFY2(EncryptSQLite(), qPrintable(dialogs.lastText()));
            DBPwdEmpty = false;
        }
        QVERIFY(!isPlainFile(home.dbPath()));
        QVERIFY(OpensWithPageSize(home.dbPath(), kDefaultDbKey, kCipherPageSize));
        // Opening with the old page size must fail. For the 1 KB start this shows that the pages
        // were really converted and not carried over.
        QVERIFY(!OpensWithPageSize(home.dbPath(), kDefaultDbKey, kLegacyCipherPageSize));
        QCOMPARE(everyRow(), before);

        QVERIFY2(DecryptSQLite(), qPrintable(dialogs.lastText()));
        DBPwdEmpty = true;
        QVERIFY(OpensWithPageSize(home.dbPath(), QString(), kCipherPageSize));
        QCOMPARE(everyRow(), before);
        // Covers what comparing rows cannot see, such as damaged indexes or page structure.
        QCOMPARE(GetList("pragma integrity_check"), QStringList{"ok"});
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void usesTheKeySetting()
    {
        TestHome home(TestHome::Database::Plain);
        DialogRecorder dialogs;
        QVERIFY(WriteString("Main", "DBKey", "另一把钥匙"));
        QVERIFY2(EncryptSQLite(), qPrintable(dialogs.lastText()));
        DBPwdEmpty = false;
        QVERIFY(TestConnection());
        // Changing the setting does not re-encrypt the file, so the connection now has to fail.
        // That shows the file was encrypted with the earlier setting.
        QVERIFY(WriteString("Main", "DBKey", "Kp4wZr8tNq2Yd"));
        QVERIFY(!TestConnection());
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // A command run against a file in the wrong state, or with the wrong key,
    // reports the error and leaves the file exactly as it was.
    void failureLeavesTheFileUntouched_data()
    {
        QTest::addColumn<int>("database");
        QTest::addColumn<bool>("encrypt");
        // A null key leaves the setting alone, while an empty one is written as an empty value;
        // isNull() in the test tells them apart.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("method");
        QTest::newRow("encrypt an encrypted file")
            << int(TestHome::Database::Encrypted) << true << QString() << "EncryptSQLite";
        QTest::newRow("decrypt a plain file")
            << int(TestHome::Database::Plain) << false << QString() << "DecryptSQLite";
        QTest::newRow("decrypt with a wrong key")
            << int(TestHome::Database::Encrypted) << false << "wrong"
            << "DecryptSQLite";
        QTest::newRow("encrypt with an empty key") << int(TestHome::Database::Plain) << true << ""
                                                   << "EncryptSQLite";
        QTest::newRow("encrypt a missing file")
            << int(TestHome::Database::None) << true << QString() << "EncryptSQLite";
        QTest::newRow("decrypt a missing file")
            << int(TestHome::Database::None) << false << QString() << "DecryptSQLite";
    }
    void failureLeavesTheFileUntouched()
    {
        QFETCH(int, database);
        QFETCH(bool, encrypt);
        QFETCH(QString, key);
        QFETCH(QString, method);
        TestHome home{TestHome::Database(database)};
        if (!key.isNull())
            QVERIFY(WriteString("Main", "DBKey", key));
        // Taken after the key setting is written, so that this write does not count as a change
        // made by the command.
        const QStringList entries = folderEntries(home.dataDir());
        const QByteArray before = fileBytes(home.dbPath());
        DialogRecorder dialogs;

        QVERIFY(!(encrypt ? EncryptSQLite() : DecryptSQLite()));
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(dialogs.lastText().startsWith("【方法】" + method + "\r\n\r\n【详情】\r\n"));
        // The report quotes error details, and the key must not be among them.
        QVERIFY(!dialogs.lastText().contains("Kp4wZr8tNq2Yd"));
        QCOMPARE(fileBytes(home.dbPath()), before);
        // For a missing database the byte comparison alone says little; the listing shows that no
        // file was created either.
        QCOMPARE(folderEntries(home.dataDir()), entries);
    }

    // The shared connection must not keep the replaced file alive.
    void openConnectionDoesNotSurviveTheSwap()
    {
        TestHome home;
        DialogRecorder dialogs;
        // This insert opens the shared connection on the file that the next command replaces.
        QVERIFY(ExecInsert("insert into tb_Remark (Name) values ('一')"));
        QVERIFY2(DecryptSQLite(), qPrintable(dialogs.lastText()));
        DBPwdEmpty = true;
        // A connection still holding the replaced file would put this row there, and it would be
        // missing from the final list.
        QVERIFY(ExecInsert("insert into tb_Remark (Name) values ('二')"));
        QVERIFY2(EncryptSQLite(), qPrintable(dialogs.lastText()));
        DBPwdEmpty = false;
        QCOMPARE(GetList("select Name from tb_Remark order by ID"), QStringList({"一", "二"}));
        QCOMPARE(dialogs.shown.size(), 0);
    }
    // The converted file replaces the database private to its owner, or keeps
    // the old mode where that was stricter; the umask plays no part.
    void convertedFileIsPrivate_data()
    {
        // Each expected mode is the old one limited to 0600: 0644 & 0600 is 0600, and 0400 & 0600
        // is 0400.
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("world-readable") << 0644 << 0600;
        QTest::newRow("group-writable") << 0660 << 0600;
        QTest::newRow("already private") << 0600 << 0600;
        QTest::newRow("read-only for the owner") << 0400 << 0400;
    }
    void convertedFileIsPrivate()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        if (before == 0400 && ::geteuid() != 0)
            QSKIP("only the superuser may write a read-only database");
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(::chmod(QFile::encodeName(home.dbPath()).constData(), mode_t(before)) == 0);
        QVERIFY2(withoutUmask(DecryptSQLite), qPrintable(dialogs.lastText()));
        QVERIFY(isPlainFile(home.dbPath()));
        QCOMPARE(modeOf(home.dbPath()), after);
        // The second conversion starts from the mode the first one left, so the result has to be
        // stable in both directions.
        QVERIFY2(withoutUmask(EncryptSQLite), qPrintable(dialogs.lastText()));
        QCOMPARE(modeOf(home.dbPath()), after);
        QCOMPARE(folderEntries(home.dataDir()), QStringList{"Data.dll"});
    }

    void newDatabaseIsPrivate()
    {
        TestHome home(TestHome::Database::None);
        QString error;
        QVERIFY2(withoutUmask([&] { return CreateDatabase(home.dbPath(), QString(), &error); }),
                 qPrintable(error));
        QCOMPARE(modeOf(home.dbPath()), 0600);
        QCOMPARE(folderEntries(home.dataDir()), QStringList{"Data.dll"});
    }

    // Another program in the middle of a save holds the write lock: the command
    // waits, then gives up with the busy report and leaves the file as it was.
    void busyDatabaseIsNotConverted()
    {
        TestHome home;
        DialogRecorder dialogs;
        QString error;
        sqlite3* other = OpenDatabaseFile(home.dbPath(), kDefaultDbKey, &error);
        QVERIFY2(other, qPrintable(error));
        // Takes the write lock at once without changing any data, so the bytes read next are those
        // of the untouched file.
        QCOMPARE(sqlite3_exec(other, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
        const QByteArray before = fileBytes(home.dbPath());
        QVERIFY(!DecryptSQLite());
        // The lock and the handle are released before the remaining checks, because a failing
        // check returns from the test at once.
        sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close_v2(other);
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(dialogs.lastText().startsWith(kDbBusyText));
        QVERIFY(dialogs.lastText().contains("【方法】DecryptSQLite"));
        QCOMPARE(fileBytes(home.dbPath()), before);
        QCOMPARE(folderEntries(home.dataDir()), QStringList{"Data.dll"});
    }
};

// The class with Q_OBJECT is defined in this source file, so its meta-object code has to be
// included from the .moc file below.
QTEST_MAIN(TestEncryptHelper)
#include "tst_encrypthelper.moc"
