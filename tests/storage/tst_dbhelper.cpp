/*
 * Runs the storage helpers end to end on throwaway SQLite databases and checks return values,
 * stored data and the messages a user would get. A test that touches the database first creates a
 * TestHome, which supplies the database path the helpers then use, and often a DialogRecorder,
 * whose list of requested dialogs is compared after the calls. Many tests follow the running error
 * count, because false or an empty list can mean either a failure or simply no matching row. The
 * helpers share one connection, the DBPwdEmpty flag and the installed reporter across the process,
 * so a test that changes the reporter has to put it back.
 */
#include "support/TestSupport.h"

#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/DbRows.h"
#include "storage/DbRunner.h"
#include "storage/IniHelper.h"

#include <QBuffer>
#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>

#include <sqlite3.h>

// Qt Test runs the private slots as tests and calls a slot whose name ends in _data first, to
// supply the rows for its partner. QVERIFY and QCOMPARE return from the current function on
// failure, so any cleanup must sit in a destructor or scope guard.
class TestDbHelper : public QObject
{
    Q_OBJECT

private:
    static int guestCount()
    {
        DbQuery q;
        return GetQuery(q, QStringLiteral("select count(*) from tb_Guest")) ? q.value(0, 0).toInt()
                                                                            : -1;
    }

private slots:
    void connectionStringPieces()
    {
        TestHome home;
        DBPwdEmpty = true;
        const QString plain = GetConnectionString();
        QCOMPARE(plain.count(QStringLiteral("\r\n")), 5);
        QVERIFY(plain.startsWith(QStringLiteral("Provider Name=SQLite\r\n;Direct=True\r\n")));
        QVERIFY(plain.contains(QStringLiteral(";Database=") + home.dbPath() + "\r\n"));
        QVERIFY(!plain.contains(QStringLiteral("Encryption Key")));

        // Turning the flag off must only append to the plain string: five line ends become six,
        // and the earlier pieces keep their order and text.
        DBPwdEmpty = false;
        const QString keyed = GetConnectionString();
        QCOMPARE(keyed.count(QStringLiteral("\r\n")), 6);
        QVERIFY(keyed.startsWith(plain));
        // Empty parts are skipped because a closing line end would otherwise make the last piece
        // an empty string.
        const QStringList pieces = keyed.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QVERIFY(pieces.last().startsWith(QStringLiteral(";Encryption Key=")));
        QVERIFY(!keyed.contains(kDefaultDbKey));
    }

    // Only the two rows where the flag agrees with the file expect success. A key given for a
    // plain file must fail just as a missing key does for an encrypted one. The enum travels as an
    // int and is cast back in the test.
    void testConnection_data()
    {
        QTest::addColumn<int>("database");
        QTest::addColumn<bool>("plainFlag");
        QTest::addColumn<bool>("expected");
        QTest::newRow("encrypted, keyed") << int(TestHome::Database::Encrypted) << false << true;
        QTest::newRow("encrypted, no key") << int(TestHome::Database::Encrypted) << true << false;
        QTest::newRow("plain, no key") << int(TestHome::Database::Plain) << true << true;
        QTest::newRow("plain, keyed") << int(TestHome::Database::Plain) << false << false;
    }
    void testConnection()
    {
        QFETCH(int, database);
        QFETCH(bool, plainFlag);
        QFETCH(bool, expected);
        TestHome home{TestHome::Database(database)};
        DialogRecorder dialogs;
        // Taken before the attempt, so that a mismatched key is shown to leave the file byte for
        // byte as it was.
        const QByteArray before = fileBytes(home.dbPath());
        DBPwdEmpty = plainFlag;
        QCOMPARE(TestConnection(), expected);
        QCOMPARE(dialogs.shown.size(), 0);
        QCOMPARE(fileBytes(home.dbPath()), before);
    }

    void keyComesFromTheSetting()
    {
        TestHome home;
        QVERIFY(WriteString("Main", "DBKey", "not the key"));
        // The wrong key must fail without leaving a lasting effect: after the setting is
        // corrected, the very next call has to succeed, so neither the old key nor the failed
        // result may be kept.
        QVERIFY(!TestConnection());
        QVERIFY(WriteString("Main", "DBKey", kDefaultDbKey));
        QVERIFY(TestConnection());
    }

    // A broken database file is reported by every helper, never created or
    // overwritten, and no message carries the key.
    void brokenDatabase_data()
    {
        QTest::addColumn<QByteArray>("content"); // "-" means no file at all
        QTest::addColumn<bool>("dataFolder");
        QTest::newRow("missing file") << QByteArray("-") << true;
        QTest::newRow("missing Data folder") << QByteArray("-") << false;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("garbage") << QByteArray(8192, '\x5a') << true;
        // These are 15 bytes, while a SQLite database header takes 100, so the file starts like a
        // database but cannot be one.
        QTest::newRow("truncated header") << QByteArray("SQLite format 3") << true;
    }
    void brokenDatabase()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, dataFolder);
        TestHome home(TestHome::Database::None, dataFolder);
        // An empty QByteArray still creates a file, of zero bytes, which keeps "empty file" apart
        // from the "-" rows. The QFile closes at the end of this block, so the content is on disk
        // before a helper opens the path.
        if (content != "-") {
            QFile file(home.dbPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        DialogRecorder dialogs;
        // TestConnection answers with its result alone. The helpers below each add a dialog, which
        // is why the count is still zero here.
        QVERIFY(!TestConnection());
        QCOMPARE(dialogs.shown.size(), 0);

        DbQuery query;
        QVERIFY(!GetQuery(query, "select * from tb_User"));
        QVERIFY(!query.isOpen());
        QCOMPARE(query.rowCount(), 0);
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(
            dialogs.lastText().startsWith(QStringLiteral("【方法】GetQuery\r\n\r\n【详情】\r\n")));

        // The running total is one report per call: GetQuery 1, Exists 2, GetList 3, ExecInsert 4.
        // ExecInsert reports under the name ExecSQL, so the method in a message is not necessarily
        // the one the caller used.
        QVERIFY(!Exists("select 1 from tb_User"));
        QVERIFY(GetList("select RealName from tb_User").isEmpty());
        QVERIFY(!ExecInsert("insert into tb_Paytype (Name) values (?)", {"现金"}));
        QVERIFY(
            dialogs.lastText().startsWith(QStringLiteral("【方法】ExecSQL\r\n\r\n【详情】\r\n")));
        QCOMPARE(dialogs.errors(), 4);
        for (const DialogRequest& r : dialogs.shown) {
            QCOMPARE(r.title, QStringLiteral("错误"));
            QVERIFY(!r.text.contains(kDefaultDbKey));
        }

        if (content == "-")
            QVERIFY(!QFile::exists(home.dbPath()));
        else
            QCOMPARE(fileBytes(home.dbPath()), content);
    }

    void failingSelectReportsOnceAndIsEmpty()
    {
        TestHome home;
        DialogRecorder dialogs;
        DbQuery query;
        QVERIFY(!GetQuery(query, "select * from tb_Nothing"));
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(dialogs.lastText().contains("no such table: tb_Nothing"));
        // On failure Exists gives false and GetList an empty list, the same answers as for no
        // match. Only the reports, now three in all, tell the cases apart.
        QVERIFY(!Exists("select * from tb_Nothing"));
        QVERIFY(GetList("select * from tb_Nothing").isEmpty());
        QCOMPARE(dialogs.errors(), 3);

        // A select runs alone; a second statement is refused, not silently run.
        QVERIFY(!GetQuery(query, "select 1; delete from tb_User"));
        QCOMPARE(dialogs.errors(), 4);
        // The user row is still there, so the delete behind the semicolon did not run.
        QVERIFY(Exists("select 1 from tb_User"));
    }

    // A select read in pages and joined reads as the whole select does: every
    // page size, across the point where a column of distinct values stops being
    // looked up (texts and numbers), with nulls and repeated values between.
    void pagedReadJoinsToTheWholeResult_data()
    {
        // The 12000 rows are a multiple of 1000 but not of 4096 or 5000, and fewer than 1000000,
        // so the sizes cover even division, a remainder and a result smaller than one page.
        QTest::addColumn<int>("pageRows");
        QTest::newRow("1000") << 1000;
        QTest::newRow("4096") << 4096;
        QTest::newRow("5000") << 5000;
        QTest::newRow("all at once") << 1000000;
    }
    void pagedReadJoinsToTheWholeResult()
    {
        QFETCH(int, pageRows);
        TestHome home;
        // Each column stresses a different pattern: name is distinct in each row, grp repeats
        // three texts with nulls between, half is a real number, and late is null up to row 3000
        // and distinct from then on. Row 7 gives 名00007, null, 3.5, null; row 8 gives 名00008, 组2,
        // 4.0, null.
        const QString sql = QStringLiteral(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 12000) "
            "select i, printf('名%05d', i) as name, case when i % 7 = 0 then null else "
            "'组' || (i % 3) end as grp, i * 0.5 as half, case when i > 3000 then i end as late "
            "from n");
        DbQuery whole;
        QVERIFY(GetQuery(whole, sql));
        QCOMPARE(whole.rowCount(), 12000);
        QString error;
        sqlite3* db = SharedConnection(&error);
        QVERIFY2(db, qPrintable(error));
        DbPagedQuery paged;
        QVERIFY2(paged.open(db, sql, {}, &error), qPrintable(error));
        DbRows joined;
        while (!paged.atEnd()) {
            const std::shared_ptr<DbRows> page = paged.next(pageRows, &error);
            QVERIFY2(page, qPrintable(error));
            // The page's content is moved into the joined result, so the page must not be read
            // after this line.
            joined.append(std::move(*page));
        }
        paged.close();
        QCOMPARE(joined.rowCount(), whole.rowCount());
        QCOMPARE(joined.fieldNames(), whole.fieldNames());
        // Comparing by hand keeps the 60000 cells cheap: a message is built only for the first
        // cell that differs, and it names the row and column.
        for (int r = 0; r < whole.rowCount(); ++r)
            for (int c = 0; c < whole.columnCount(); ++c)
                if (joined.value(r, c) != whole.value(r, c))
                    QFAIL(qPrintable(QStringLiteral("row %1, column %2: %3 instead of %4")
                                         .arg(r)
                                         .arg(c)
                                         .arg(joined.value(r, c).toString(),
                                              whole.value(r, c).toString())));
    }

    void queryReadsRowsByFieldName()
    {
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(ExecInsert("insert into tb_Paytype (Name) values (?), (?)", {"现金", "微信"}));
        DbQuery q;
        QVERIFY(GetQuery(q, "select id, name, null as nothing from tb_Paytype order by ID"));
        QVERIFY(q.isOpen());
        QCOMPARE(q.rowCount(), 2);
        // Field names match whatever their case: the select says id and name, the lookups say NAME
        // and Id. An unknown name gives index -1.
        QCOMPARE(q.text(1, "NAME"), QStringLiteral("微信"));
        QCOMPARE(q.value(0, "Id").toLongLong(), 1);
        QVERIFY(q.value(0, "nothing").isNull());
        QCOMPARE(q.text(0, "nothing"), QString());
        QCOMPARE(q.fieldIndex("missing"), -1);
        // Descending order puts 现金 first because 现 (U+73B0) has a higher code point than 微
        // (U+5FAE).
        QCOMPARE(GetList("select Name from tb_Paytype order by Name desc"),
                 QStringList({"现金", "微信"}));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void valuesRoundTripUnchanged_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("apostrophe") << QStringLiteral("O'Brien");
        // Spliced into the statement, this text would delete the users. The count of one user at
        // the end of the test shows it stayed a value.
        QTest::newRow("quotes and semicolon") << QStringLiteral("a'; delete from tb_User; --");
        QTest::newRow("comment") << QStringLiteral("-- not a comment /* nor this */");
        QTest::newRow("chinese") << QStringLiteral("张三（成人）、李四");
        QTest::newRow("emoji") << QStringLiteral("旅游 \U0001F68C");
        QTest::newRow("question mark") << QStringLiteral("? :name @x $y");
        QTest::newRow("empty") << QString("");
        // One hundred thousand characters of three UTF-8 bytes each, so a length counted in
        // characters instead of bytes would cut the text.
        QTest::newRow("long") << QString(100000, QChar(0x6E38));
    }
    void valuesRoundTripUnchanged()
    {
        QFETCH(QString, value);
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(ExecInsert("insert into tb_Guest (Years, Name, IDCard, Remark) values (?, ?, ?, ?)",
                           {"成人", value, value, value}));
        DbQuery q;
        // The value is bound in the where clause as well. For the empty row this finds the record
        // only if it was stored as empty text, since a comparison with null is not true in SQL.
        QVERIFY(GetQuery(q, "select Name, IDCard, Remark from tb_Guest where Name = ?", {value}));
        QCOMPARE(q.rowCount(), 1);
        QCOMPARE(q.text(0, "Name"), value);
        QCOMPARE(q.text(0, "Remark"), value);
        QVERIFY(Exists("tb_Guest", "Name", value));
        QVERIFY(Exists("tb_User", "RealName", QStringLiteral("超级管理员")));
        QCOMPARE(dialogs.shown.size(), 0);
        QCOMPARE(GetList("select count(*) from tb_User"), QStringList{"1"});
    }

    // A null QString still counts as a string and is stored as empty text; only an invalid
    // QVariant becomes SQL null. Code that wants a null column must therefore pass QVariant().
    void nullStringsBindAsEmptyText()
    {
        TestHome home;
        QVERIFY(ExecInsert("insert into tb_Guest (Name, Phone, IDCard) values (?, ?, ?)",
                           {QString(), QVariant(), QStringLiteral("")}));
        QCOMPARE(GetList("select typeof(Name) || ',' || typeof(Phone) || ',' || typeof(IDCard) "
                         "from tb_Guest"),
                 QStringList{"text,null,text"});
    }

    void existsByFieldBindsTheValue()
    {
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(ExecInsert("insert into tb_User (RealName, Power, Status) values (?, ?, ?)",
                           {"O'Neil", "管理员", "有效"}));
        QVERIFY(Exists("tb_User", "RealName", "O'Neil"));
        // The escaped SQL form of the name must not match, which shows that the value is compared
        // as it stands and not read as a literal.
        QVERIFY(!Exists("tb_User", "RealName", "'O''Neil'"));
        QVERIFY(!Exists("tb_User", "RealName", "O'Neill"));
        QCOMPARE(dialogs.shown.size(), 0);

        // Names are never taken from input: anything but an identifier is refused.
        QVERIFY(!Exists("tb_User; delete from tb_User", "RealName", "x"));
        QVERIFY(!Exists("tb_User", "RealName = RealName or 1", "x"));
        QCOMPARE(dialogs.errors(), 2);
        // Two users are the one the database starts with and O'Neil, so neither refused call
        // deleted anything.
        QCOMPARE(GetList("select count(*) from tb_User"), QStringList{"2"});
    }

    // False with no dialog means the statement ran but matched no row, as with ID 999 or the
    // second delete of ID 1. Callers cannot take false alone as an error.
    void execReportsWhetherRowsChanged()
    {
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(!ExecUpdate("update tb_User set Status = ? where ID = ?", {"失效", 999}));
        QCOMPARE(dialogs.shown.size(), 0);
        QVERIFY(ExecUpdate("update tb_User set Status = ? where ID = ?", {"失效", 1}));
        QVERIFY(ExecDelete("delete from tb_User where ID = ?", {1}));
        QVERIFY(!ExecDelete("delete from tb_User where ID = ?", {1}));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void batches()
    {
        TestHome home;
        DialogRecorder dialogs;
        // Parameters are taken statement by statement; one change makes it true.
        QVERIFY(ExecSQL("update tb_User set Status = 'x' where ID = ?;\r\n"
                        "insert into tb_Paytype (Name) values (?);\r\n"
                        "update tb_Remark set Name = ? where ID = 1;",
                        {999, "现金", "无"}));
        QCOMPARE(GetList("select Name from tb_Paytype"), QStringList{"现金"});
        QCOMPARE(dialogs.shown.size(), 0);

        // A failure part-way undoes the statements before it.
        QVERIFY(!ExecSQL("insert into tb_Paytype (Name) values ('微信');"
                         "insert into tb_Nothing values (1);"));
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(dialogs.lastText().startsWith("【方法】ExecSQL"));
        QCOMPARE(GetList("select Name from tb_Paytype"), QStringList{"现金"});

        // Too few or too many values: refused before anything runs.
        QVERIFY(!ExecSQL("insert into tb_Paytype (Name) values (?); delete from tb_Paytype;", {}));
        QVERIFY(!ExecSQL("delete from tb_Paytype", {"extra"}));
        QCOMPARE(dialogs.errors(), 3);
        QCOMPARE(GetList("select Name from tb_Paytype"), QStringList{"现金"});

        // Trailing semicolons and blank lines are not statements.
        QVERIFY(ExecDelete("delete from tb_Paytype;;\r\n  \r\n"));
        QCOMPARE(dialogs.errors(), 3);
    }

    void blobParameter()
    {
        TestHome home;
        DialogRecorder dialogs;
        const QString sql = QStringLiteral("update tb_Setting set Logo = :Logo");
        // The length is given because the data contains zero bytes, at which a constructor without
        // a length would stop. The 16 bytes are the 15 written here plus the literal's closing
        // zero.
        const QByteArray picture("\xff\xd8\xff\xe0\x00\x10JFIF\x00'--;", 16);
        QBuffer buffer;
        buffer.setData(picture);

        // A blank parameter name or a null device is refused quietly: the result is false, no
        // dialog appears and Logo stays null.
        QVERIFY(!ExecUpdateBlob(sql, "  ", &buffer));
        QVERIFY(!ExecUpdateBlob(sql, "Logo", nullptr));
        QCOMPARE(GetList("select typeof(Logo) from tb_Setting"), QStringList{"null"});
        QCOMPARE(dialogs.shown.size(), 0);

        // The name is given without its colon, and the spaces around it are ignored when it is
        // matched to :Logo.
        QVERIFY(ExecUpdateBlob(sql, " Logo ", &buffer));
        DbQuery q;
        QVERIFY(GetQuery(q, "select Logo from tb_Setting where id = 1"));
        QCOMPARE(q.value(0, 0).toByteArray(), picture);

        // An empty device stores a blob of length zero, not null. With a null, the concatenation
        // in the check would itself be null instead of "blob0".
        QBuffer empty;
        QVERIFY(ExecUpdateBlob(sql, "Logo", &empty));
        QCOMPARE(GetList("select typeof(Logo) || length(Logo) from tb_Setting"),
                 QStringList{"blob0"});

        // Unlike a blank name, a name the statement does not contain is reported as an error.
        QVERIFY(!ExecUpdateBlob(sql, "QRCode", &buffer));
        QCOMPARE(dialogs.errors(), 1);
    }

    // Numbers arrive here as text, both quoted in the SQL and as string parameters, and must end
    // up as numbers in the columns. The sum confirms it: 300 from A1 and 1200 from A2 give 1500.
    void numbersStoredAsNumbers()
    {
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(ExecInsert(
            "insert into tb_ReceiptMain (Status, ReceiptNO, Total) values ('有效', 'A1', 300)"));
        QVERIFY(ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO, Total) values (?, ?, ?)",
                           {"有效", "A2", "0"}));
        QVERIFY(
            ExecUpdate("update tb_ReceiptMain set Total = '1200', HeadCount = ?, AdultPrice = ? "
                       "where ReceiptNO = ?",
                       {"3", "12.50", "A2"}));
        DbQuery q;
        QVERIFY(GetQuery(q, "select typeof(Total), typeof(HeadCount), AdultPrice, "
                            "(select sum(Total) from tb_ReceiptMain) from tb_ReceiptMain "
                            "where ReceiptNO = 'A2'"));
        QCOMPARE(q.text(0, 0), QStringLiteral("integer"));
        QCOMPARE(q.text(0, 1), QStringLiteral("integer"));
        QCOMPARE(q.value(0, 2).toDouble(), 12.5);
        QCOMPARE(q.value(0, 3).toLongLong(), 1500);
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void transactions()
    {
        TestHome home;
        DialogRecorder dialogs;
        {
            // Leaving the scope without commit rolls back. Inside it the helpers already see the
            // uncommitted row, hence a count of 1 before the closing brace and 0 after.
            DbTransaction tx;
            QVERIFY(tx.isActive());
            QVERIFY(ExecInsert("insert into tb_Paytype (Name) values ('rolled back')"));
            QCOMPARE(GetList("select count(*) from tb_Paytype"), QStringList{"1"});
        }
        QCOMPARE(GetList("select count(*) from tb_Paytype"), QStringList{"0"});
        {
            DbTransaction outer;
            QVERIFY(ExecInsert("insert into tb_Paytype (Name) values ('kept')"));
            {
                // An explicit rollback of a nested transaction undoes just its own row, and the
                // outer one can still commit 'kept'. A second commit on the outer one returns
                // false without a report.
                DbTransaction inner;
                QVERIFY(ExecInsert("insert into tb_Paytype (Name) values ('inner')"));
                inner.rollback();
            }
            QVERIFY(outer.commit());
            QVERIFY(!outer.commit());
        }
        QCOMPARE(GetList("select Name from tb_Paytype"), QStringList{"kept"});
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void transactionWithoutDatabaseIsReported()
    {
        TestHome home(TestHome::Database::None);
        DialogRecorder dialogs;
        // The failed start is reported while the object still exists, and the commit that follows
        // adds no second report.
        DbTransaction tx;
        QVERIFY(!tx.isActive());
        QVERIFY(!tx.commit());
        QCOMPARE(dialogs.errors(), 1);
    }

    // One connection serves the process, but a file that went away or was
    // replaced is noticed on the next statement.
    void fileReplacedOrRemovedIsNoticed()
    {
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(ExecInsert("insert into tb_Paytype (Name) values ('before')"));
        QVERIFY(QFile::remove(home.dbPath()));
        QVERIFY(!TestConnection());
        QVERIFY(GetList("select Name from tb_Paytype").isEmpty());
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(!QFile::exists(home.dbPath()));

        TestHome other(TestHome::Database::Plain);
        QVERIFY(QFile::copy(other.dbPath(), home.dbPath()));
        // Creating the second home is followed by pointing TABIRO_HOME back at the first, whose
        // path now holds the plain copy. The flag has to change with it, because the new file has
        // no key.
        qputenv("TABIRO_HOME", QFile::encodeName(home.path()));
        DBPwdEmpty = true;
        // Empty here is a successful read: the error count stays at 1 and the new file never had
        // the 'before' row. A connection still on the removed file would have returned it.
        QVERIFY(GetList("select Name from tb_Paytype").isEmpty());
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(TestConnection());
    }

    // A write that waits for the lock while a restore puts another file in
    // place lands in the file now at the path, not in the one replaced.
    void writeWaitingWhileTheFileIsReplaced_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("params");
        QTest::newRow("one statement")
            << "update tb_Paytype set Name = ? where Name = 'shared'" << QVariantList{"changed"};
        QTest::newRow("a batch") << "update tb_Paytype set Name = ? where Name = 'shared';\r\n"
                                    "insert into tb_Remark (Name) values ('added')"
                                 << QVariantList{"changed"};
    }
    void writeWaitingWhileTheFileIsReplaced()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, params);
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(ExecInsert("insert into tb_Paytype (Name) values ('shared')"));
        // The copy is made after the insert, so 'shared' exists in both files and the update would
        // match in either one. Only the final read tells which file received it.
        const QString replacement = home.path() + "/replacement.dll";
        QVERIFY(QFile::copy(home.dbPath(), replacement));

        QString error;
        sqlite3* restore = OpenDatabaseFile(home.dbPath(), DatabaseKey(), &error);
        QVERIFY2(restore, qPrintable(error));
        // Takes the write lock on the old file through a separate connection, so that the writer
        // thread has to wait.
        QCOMPARE(sqlite3_exec(restore, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
        std::atomic_bool written{false};
        std::unique_ptr<QThread> writer(QThread::create([&] { written = ExecSQL(sql, params); }));
        writer->start();
        QTest::qWait(300); // the writer is waiting for the lock
        QVERIFY(!writer->isFinished());
        QVERIFY(QFile::rename(replacement + "", home.dbPath() + ".new"));
        // QFile::rename does not overwrite an existing file, so the last step uses the C function,
        // which replaces the database in one move while the old file is still open and locked.
        QCOMPARE(::rename(QFile::encodeName(home.dbPath() + ".new").constData(),
                          QFile::encodeName(home.dbPath()).constData()),
                 0);
        // The lock is released only after the swap. In the other order the writer could finish in
        // the old file before it was replaced.
        sqlite3_exec(restore, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close_v2(restore);
        QVERIFY(writer->wait(10000));

        QVERIFY(written);
        QCOMPARE(dialogs.shown.size(), 0);
        // Closing the shared connection makes the read below open whatever file is now at the
        // path.
        CloseSharedConnection();
        QCOMPARE(GetList("select Name from tb_Paytype"), QStringList{"changed"});
    }

    void errorReportText()
    {
        DialogRecorder dialogs;
        ShowErrorReport("Method", "details");
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().title, QStringLiteral("错误"));
        QCOMPARE(dialogs.lastText(), QStringLiteral("【方法】Method\r\n\r\n【详情】\r\ndetails"));
    }

    // Storage shows nothing itself: its failures and its transactions' lock go
    // to the installed reporter, and no dialog opens unless the reporter opens it.
    void storageReportsOnlyThroughItsReporter()
    {
        TestHome home;
        DialogRecorder dialogs;
        QStringList events;
        const DbReporter installed = CurrentDbReporter();
        // The reporter's lambdas refer to the local event list, so it must be removed on an early
        // return too. The guard is declared after the list and therefore runs before the list is
        // destroyed.
        const auto restore = qScopeGuard([installed] { SetDbReporter(installed); });
        const auto report = [&](const DbError& e) {
            events << e.method + (e.kind == DbErrorKind::Failed ? " failed" : " ?");
        };
        const auto taken = [&] {
            events << "lock taken";
        };
        const auto released = [&] {
            events << "lock released";
        };
        SetDbReporter({report, taken, released});

        DbQuery query;
        QVERIFY(!GetQuery(query, "select * from tb_Nothing"));
        QCOMPARE(LastDbError().method, QStringLiteral("GetQuery"));
        QVERIFY(LastDbError().message.contains("no such table: tb_Nothing"));
        {
            // Expected order: the lock is taken, ExecSQL fails, the lock is released. The refused
            // commit adds no event, and the GetQuery before this block causes no lock events
            // because it runs outside a transaction.
            DbTransaction tx;
            QVERIFY(!ExecSQL("insert into tb_Nothing values (1)"));
            QVERIFY(!tx.commit());
        }
        // The refused table name is reported under GetQuery, which accounts for the last expected
        // event.
        QVERIFY(!Exists("tb_Paytype; --", "Name", "x"));
        SetDbReporter(installed);

        const QStringList expected = {"GetQuery failed", "lock taken", "ExecSQL failed",
                                      "lock released", "GetQuery failed"};
        QCOMPARE(events, expected);
        QCOMPARE(dialogs.shown.size(), 0);

        // With the boxes' reporter back, the same failure is shown again.
        QVERIFY(!GetQuery(query, "select * from tb_Nothing"));
        QCOMPARE(dialogs.errors(), 1);
    }

    void dialogsGoThroughTheHook()
    {
        DialogRecorder dialogs;
        // Only questions use up answers: the messages a and b take none, c gets true, d gets
        // false, and e finds the list empty.
        dialogs.answers = {true, false};
        ShowDoneMessage("a");
        ShowNoticeMessage("b");
        QVERIFY(AskConfirmation("c"));
        QVERIFY(!AskConfirmation("d"));
        QVERIFY(!AskConfirmation("e")); // no answer left: No
        const QStringList titles = {"完成", "提示", "确认", "确认", "确认"};
        QCOMPARE(dialogs.shown.size(), titles.size());
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(dialogs.shown.at(i).title, titles.at(i));
        QCOMPARE(dialogs.count(DialogKind::Confirmation), 3);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it for the
// Q_OBJECT code to link.
QTEST_MAIN(TestDbHelper)
#include "tst_dbhelper.moc"
