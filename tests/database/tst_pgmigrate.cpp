// tabiro-migrate against a throwaway cluster (scripts/pg-cluster): a file with
// receipts, guest lines, pictures, Chinese text, empty values and cents is
// moved to a database made by tabiro-mkdb --server and read back table by
// table. Every case skips, saying why, when no cluster is named by TABIRO_PG_*.

#include "support/TestSupport.h"
#include "support/PgTestSupport.h"

#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/EncryptHelper.h"
#include "storage/IniHelper.h"
#include "storage/PgConnection.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

namespace {

// Passed to QSKIP by both tests, so without a server their data rows are reported as skipped,
// neither passed nor failed.
const char* const kNoServer =
    "no PostgreSQL server: TABIRO_PG_HOST etc. are not set (scripts/pg-cluster run -- ctest ...)";

// The tables of a new database, as the file spells them.
const QStringList kTables = {"tb_ReceiptMain", "tb_ReceiptDetail", "tb_UsedReceiptNO",
                             "tb_ReceiptNO",   "tb_Guest",         "tb_Tours",
                             "tb_Paytype",     "tb_Remark",        "tb_User",
                             "tb_Setting",     "tb_Translate"};


// What a tool left behind. Code -1 means that it did not start, ran out of time or crashed, so it
// cannot be confused with the 0 of success or the 1 of a refusal.
struct ToolResult
{
    int code = -1;
    QString output;
};

// Runs a tool from the folder named by TABIRO_TOOLS and blocks until it ends.
ToolResult runTool(const QString& tool, const QStringList& args)
{
    QProcess process;
    // Standard error joins standard output, so the summary and the refusals can be searched for in
    // one string.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(qEnvironmentVariable("TABIRO_TOOLS") + u'/' + tool, args);
    ToolResult result;
    // After five minutes, or at once if the tool cannot be started, the result keeps its code of
    // -1 and its empty output.
    if (!process.waitForFinished(300000))
        return result;
    result.output = QString::fromLocal8Bit(process.readAll());
    // An exit code means nothing after a crash, so it is replaced by -1.
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

using Rows = QList<QVariantList>;

// Copies the cells out of a result. The copies can be compared with == across two connections, and
// they outlive the next query made into the same pointer.
Rows rowsOf(const DbRows& q)
{
    Rows rows;
    for (int r = 0; r < q.rowCount(); ++r) {
        QVariantList row;
        for (int c = 0; c < q.columnCount(); ++c)
            row << q.value(r, c);
        rows << row;
    }
    return rows;
}

// Every table of the server database, row by row in key order.
QHash<QString, Rows> serverTables(PgConnection& pg)
{
    // A table that cannot be read is left out of the hash. In a database that was never prepared
    // that applies to the whole list, and the two snapshots of the refusal test are then equal
    // because both are empty.
    QHash<QString, Rows> tables;
    for (const QString& table : kTables) {
        DbRowsPtr rows;
        // Names from the list above.
        if (pg.query(&rows, QStringLiteral("select * from %1 order by 1").arg(table)))
            tables.insert(table, rowsOf(*rows));
    }
    return tables;
}

// The same from the file through the program's own connection.
QHash<QString, Rows> fileTables()
{
    // Uses the shared connection, so the key settings of this process must fit the file by now.
    // The caller compares the number of tables with kTables, since a failed query only leaves its
    // table out.
    QHash<QString, Rows> tables;
    for (const QString& table : kTables) {
        DbQuery query;
        if (GetQuery(query, QStringLiteral("select * from %1 order by 1").arg(table)))
            tables.insert(table, rowsOf(*query.rows()));
    }
    return tables;
}

// The 256 values from 0x00 to 0xFF. Zero bytes, quotes, backslashes and sequences that are not
// UTF-8 would be damaged if a picture were treated as text anywhere on the way.
QByteArray everyByte()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    return bytes;
}

// A desk's file after some use: receipts with lines and their numbers, a
// deleted receipt, guests, tours, a clerk, the pictures and changed captions.
void fillFile()
{
    // Nineteen columns, bound in this order by each list below. Columns not named here stay at
    // their defaults. Every table in kTables must hold at least one row once this function is
    // done: an empty one would compare equal to a server table that could not be read.
    const QString receipt =
        QStringLiteral("insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Destination, "
                       "MainName, MainIDCard, HeadCount, AdultCount, ChildCount, AdultPrice, "
                       "ChildPrice, Total, RealTotal, RealTotalBig, Paytype, Remark, Creator, "
                       "PrintTimes, VoidDate) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?)");
    // The first receipt adds up: 2 x 1234.56 + 617.28 = 3086.40. The second has a null ID card, an
    // apostrophe, double quotes and a character outside the 16-bit range. The third sets empty
    // text beside nulls and has a total of fifteen digits next to a single cent. The fourth only
    // uses up key 4.
    const QVariantList receipts[] = {
        {"有效", "A0001", "2026-03-01 09:15:00", "黄山三日游", "张三", "110101199001011234", 3, 2,
         1, 1234.56, 617.28, 3086.4, 3086.4, "叁仟零捌拾陆元肆角", "现金", "", "管理员", 2,
         QVariant()},
        {"作废", "A0002", "2026-03-02 10:00:00", "West Lake 🚌", "O'Brien", QVariant(), 1, 1, 0, 0.1,
         0, 0.1, 0.1, "壹角", "微信", "it's \"quoted\"", "前台", 0, "2026-03-03 08:00:00"},
        {"有效", "A0003", "2026-03-04 18:30:00", "", QVariant(), "", 0, 0, 0, 99.99, 12.5,
         9999999999999.99, 0.01, "", QVariant(), QVariant(), "前台", QVariant(), QVariant()},
        {"有效", "A0004", "2026-03-05 08:00:00", "删除的", "李四", "", 1, 1, 0, 10, 0, 10, 10,
         "拾元", "现金", "", "前台", 0, QVariant()},
    };
    for (const QVariantList& values : receipts)
        QVERIFY(ExecSQL(receipt, values));
    // Key 4 was given out once: it is never given again.
    QVERIFY(ExecSQL(QStringLiteral("delete from tb_ReceiptMain where ReceiptNO = 'A0004'")));
    // The register keeps A0004 although its receipt is gone, so four used numbers travel with
    // three receipts.
    QVERIFY(ExecSQL(QStringLiteral("insert into tb_UsedReceiptNO (ReceiptNO) values ('A0001'), "
                                   "('A0002'), ('A0003'), ('A0004')")));

    // The brackets are needed because index is a keyword of SQL.
    const QString line =
        QStringLiteral("insert into tb_ReceiptDetail ([index], ReceiptNO, Years, "
                       "Name, Phone, IDCard, Remark) values (?, ?, ?, ?, ?, ?, ?)");
    // The line number starts again at 1 for each receipt. These four rows are the 4 that the
    // tool's summary is searched for, so adding a line here means changing that pattern too.
    const QVariantList lines[] = {
        {1, "A0001", "成人", "张三", "13800000000", "110101199001011234", ""},
        {2, "A0001", "成人", "王五", QVariant(), "", "素食"},
        {3, "A0001", "儿童", "小明", "", QVariant(), QVariant()},
        {1, "A0002", "成人", "Zoë", "+44 20 7946 0000", "", "line\r\nbreak"},
    };
    for (const QVariantList& values : lines)
        QVERIFY(ExecSQL(line, values));

    const QString guest = QStringLiteral(
        "insert into tb_Guest (Years, Name, Phone, IDCard, Remark) values (?, ?, ?, ?, ?)");
    // Three guests take keys 1 to 3. The name of 300 characters, 900 bytes in UTF-8, would show a
    // column that cuts or refuses long text.
    for (const QVariantList& values :
         {QVariantList{"成人", "张三", "13800000000", "110101199001011234", QVariant()},
          QVariantList{"儿童", "小明", QVariant(), "", "过敏"},
          QVariantList{"成人", QString(300, u'长'), "", "", ""}})
        QVERIFY(ExecSQL(guest, values));
    QVERIFY(ExecSQL(
        QStringLiteral("insert into tb_Tours (Destination, StartDate, Bus, "
                       "AdultPrice, ChildPrice, Remark) values (?, ?, ?, ?, ?, ?)"),
        {"黄山三日游", "2026-03-01 07:00:00", "火车站北广场", 1234.56, 617.28, QVariant()}));
    QVERIFY(ExecSQL(QStringLiteral("insert into tb_Paytype (Name) values ('现金'), ('微信'), "
                                   "('支付宝')")));
    QVERIFY(ExecSQL(QStringLiteral("insert into tb_Remark (Name) values ('团费已含保险')")));
    // The remark removed here had key 1, so the next one gets key 2. One row is moved, and the
    // next key on the server has to be 3.
    QVERIFY(ExecSQL(QStringLiteral("delete from tb_Remark")));
    QVERIFY(ExecSQL(QStringLiteral("insert into tb_Remark (Name) values ('不含门票')")));
    QVERIFY(ExecSQL(QStringLiteral("insert into tb_User (RealName, Password, Power, Status) "
                                   "values ('前台', 'salted$hash', '操作员', '有效')")));
    // All three values differ from the seeds of a new file (empty, 1 and 0001), so a server row
    // left at such seeds would show up in the comparison.
    QVERIFY(ExecSQL(QStringLiteral("update tb_ReceiptNO set PreCustom = 'A', PreDate = 0, "
                                   "BeginNum = '0005'")));

    // The test makes the same picture again to know its length on the server, so size, colour and
    // format must match in both places.
    const QByteArray logo = PictureBytes(64, 32, Qt::red, "PNG");
    QVERIFY(!logo.isEmpty());
    QVERIFY(ExecSQL(QStringLiteral("update tb_Setting set Title = ?, Logo = ?, QRCode = ? "
                                   "where id = 1"),
                    {"西湖旅行社", logo, everyByte()}));
    // Only row 2 is changed. A new file has the same captions in both rows, and this makes a
    // mix-up of the two visible.
    QVERIFY(ExecSQL(QStringLiteral("update tb_Translate set TabList = '单据列表', LOGO = ? "
                                   "where Id = 2"),
                    {QByteArray()}));
}

} // namespace

// The superuser's connection makes the login role and the databases; the tools and the checks then
// work as that role. Each data row that reaches the server gets a database of its own, so no row
// sees what another one left there.
class TestPgMigrate : public QObject
{
    Q_OBJECT

    PgSettings m_admin;      // the cluster's superuser, over its socket
    QString m_password;      // of the login role the tools connect as, by TCP
    QTemporaryDir m_secrets; // its password file
    // A name is added as soon as its database exists, before the tool prepares it, so a failed
    // preparation is cleaned up too.
    QStringList m_databases; // made by this run, dropped at the end
    std::unique_ptr<PgConnection> m_adminConnection;

    // While this is false m_adminConnection is null and no password file has been written, so a
    // test has to ask before it calls newDatabase().
    bool haveServer() const { return m_admin.isSet(); }
    QString passwordFile() const { return m_secrets.filePath(QStringLiteral("migrator.pw")); }

    // The test's own way in, as the role that owns the database. It must name the same server,
    // database and user as serverArgs(), or the checks would read something other than what the
    // tool wrote.
    PgSettings role(const QString& database) const
    {
        PgSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = m_admin.port;
        s.dbname = database;
        s.user = QStringLiteral("tabiro_migrator");
        s.passwordFile = passwordFile();
        return s;
    }

    // The settings of role() as command line arguments. The password is passed as the name of its
    // file, so it does not appear among the arguments of the process.
    QStringList serverArgs(const QString& database) const
    {
        return {"--server",           "host=127.0.0.1",       "port=" + m_admin.port,
                "dbname=" + database, "user=tabiro_migrator", "--password-file",
                passwordFile()};
    }


    // A new empty database; with `prepared`, made ready by tabiro-mkdb --server.
    QString newDatabase(bool prepared)
    {
        // The random part keeps the names of separate runs on one cluster apart.
        const QString name = QStringLiteral("tabiro_m_") + RandomWord(10);
        // Made here, never taken from elsewhere: CREATE DATABASE takes no bound values.
        if (m_adminConnection->exec(
                QStringLiteral("create database %1 owner tabiro_migrator").arg(name)) < 0)
            return {};
        m_databases << name;
        if (prepared) {
            const ToolResult made = runTool(QStringLiteral("tabiro-mkdb"), serverArgs(name));
            if (made.code != 0) {
                // The caller sees only an empty name, so the reason is logged here.
                qWarning("tabiro-mkdb --server failed: %s", qPrintable(made.output));
                return {};
            }
        }
        return name;
    }

private slots:
    void initTestCase()
    {
        // Expected failures are answered by the tools; nothing is shown here.
        SetDbReporter({[](const DbError&) {}, {}, {}});
        m_admin = PgSettings::fromEnvironment();
        if (!haveServer())
            return;
        m_adminConnection = ConnectTo(m_admin);
        QVERIFY2(m_adminConnection, "the cluster named by TABIRO_PG_* does not answer");
        m_password = RandomWord(24);
        DbRowsPtr present;
        // Roles belong to the cluster and not to a database, so one from an earlier run may still
        // be there. It is then altered to take this run's password instead of being created.
        QVERIFY(m_adminConnection->query(
            &present,
            QStringLiteral("select count(*) from pg_roles where rolname = 'tabiro_migrator'")));
        // Letters and digits only, made here: a role's password takes no bound value.
        QVERIFY(m_adminConnection->exec(
                    QStringLiteral("%1 role tabiro_migrator login password '%2'")
                        .arg(present->value(0, 0).toInt() ? QStringLiteral("alter")
                                                          : QStringLiteral("create"),
                             m_password)) >= 0);
        QFile file(passwordFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is narrowed to its owner while it is still empty, so the password is not
        // readable by others at any moment.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        // The write is buffered and reaches the disk when the file closes at the end of this
        // function, before a tool needs it.
        file.write(m_password.toUtf8() + "\n");
    }

    void cleanupTestCase()
    {
        // Without a server the list is empty, so the null connection is not touched. The force
        // option ends sessions still open on a database, which would otherwise stop the drop.
        for (const QString& name : std::as_const(m_databases))
            m_adminConnection->exec(
                QStringLiteral("drop database if exists %1 with (force)").arg(name));
    }

    // Every row and column arrives as the file holds it, whichever way the file
    // is keyed; the server's seed rows give way to the file's, and keys go on
    // after the highest the file ever gave out.
    void movesEveryTable_data()
    {
        QTest::addColumn<int>("database"); // TestHome::Database
        QTest::addColumn<QString>("key");  // written to Config.ini, then the file keyed with it
        QTest::addColumn<bool>("from");    // the file named by --from

        QTest::newRow("encrypted, default key")
            << int(TestHome::Database::Encrypted) << QString() << false;
        // Starts from a plain file, because the test itself writes the key and then encrypts.
        QTest::newRow("encrypted, key of Config.ini")
            << int(TestHome::Database::Plain) << QStringLiteral("Sekret-Schlüssel-42") << true;
        QTest::newRow("plain") << int(TestHome::Database::Plain) << QString() << true;
    }
    void movesEveryTable()
    {
        QFETCH(int, database);
        QFETCH(QString, key);
        QFETCH(bool, from);
        if (!haveServer())
            QSKIP(kNoServer);
        TestHome home{TestHome::Database(database)};
        // The flag lives in this process only. The tool is a process of its own, so the setting is
        // written to Config.ini as well.
        if (DBPwdEmpty)
            QVERIFY(WriteBool(QStringLiteral("Main"), QStringLiteral("DBPwdEmpty"), true));
        fillFile();
        // A failed QVERIFY in fillFile() returns from that function only, so the test has to stop
        // itself.
        if (QTest::currentTestFailed())
            return;
        if (!key.isEmpty()) {
            QVERIFY(WriteString(QStringLiteral("Main"), QStringLiteral("DBKey"), key));
            // The shared connection lets go of the file before it is encrypted.
            CloseSharedConnection();
            QVERIFY(EncryptSQLite());
            // From here on this process has to open the file with its key, as fileTables() does
            // next.
            DBPwdEmpty = false;
            QCOMPARE(DatabaseFileState(home.dbPath()), DbFileState::Encrypted);
        }
        const QHash<QString, Rows> expected = fileTables();
        QCOMPARE(expected.size(), kTables.size());
        // The expected rows are in memory by now, and the tool gets the file to itself.
        CloseSharedConnection();

        const QString name = newDatabase(true);
        QVERIFY(!name.isEmpty());
        auto pg = ConnectTo(role(name));
        QVERIFY(pg);
        // The copy rebuilds the indexes the tables had; the same ones are there after it.
        DbRowsPtr indexes;
        const QString indexSql = QStringLiteral(
            "select indexdef from pg_indexes where schemaname = current_schema() order by 1");
        QVERIFY(pg->query(&indexes, indexSql));
        const Rows indexesBefore = rowsOf(*indexes);
        // More indexes than tables means that there are some beyond one for each table, so the
        // later comparison has something to lose.
        QVERIFY(indexesBefore.size() > kTables.size());
        QStringList args = serverArgs(name);
        if (from)
            args << "--from" << home.dbPath();
        const ToolResult moved = runTool(QStringLiteral("tabiro-migrate"), args);
        QVERIFY2(moved.code == 0, qPrintable(moved.output));
        // Neither the role's password nor the key of the file may be echoed, not even by a
        // successful run.
        QVERIFY(!moved.output.contains(m_password));
        if (!key.isEmpty())
            QVERIFY(!moved.output.contains(key));
        // The table of what was copied.
        QVERIFY2(moved.output.contains(QRegularExpression("tb_ReceiptDetail +4 ")),
                 qPrintable(moved.output));
        // The plus sign belongs to the pattern and stands for one or more spaces of padding. The
        // space after the digit keeps 3 from matching 30.
        QVERIFY2(moved.output.contains(QRegularExpression("tb_ReceiptMain +3 ")),
                 qPrintable(moved.output));

        QVERIFY(pg->query(&indexes, indexSql));
        QCOMPARE(rowsOf(*indexes), indexesBefore);
        const QHash<QString, Rows> arrived = serverTables(*pg);
        for (const QString& table : kTables)
            QVERIFY2(arrived.value(table) == expected.value(table), qPrintable(table));
        // Spot checks that the comparison compares what matters.
        DbRowsPtr money;
        // The cast to text shows the digits the server holds, with no conversion to a floating
        // point number on the client in between.
        QVERIFY(pg->query(&money, QStringLiteral("select AdultPrice::text, Total::text, "
                                                 "MainIDCard from tb_ReceiptMain order by id")));
        QCOMPARE(rowsOf(*money), (Rows{{"1234.56", "3086.4", "110101199001011234"},
                                       {"0.1", "0.1", QVariant()},
                                       {"99.99", "9999999999999.99", ""}}));
        DbRowsPtr pictures;
        QVERIFY(pg->query(&pictures,
                          QStringLiteral("select QRCode, octet_length(Logo) from tb_Setting")));
        QCOMPARE(pictures->value(0, 0).toByteArray(), everyByte());
        QCOMPARE(pictures->value(0, 1).toLongLong(), PictureBytes(64, 32, Qt::red, "PNG").size());

        // New rows get fresh keys: past the deleted receipt, past every guest.
        const SqlDialect& d = pg->dialect();
        // The rows that arrive have keys 1 to 3, so counting on from the highest of them would
        // give out 4 again. Only the file's own record of its last key leads to 5.
        QCOMPARE(
            pg->exec(QStringLiteral("insert into tb_ReceiptMain (ReceiptNO) values ('A0005')") +
                     d.returningId(QStringLiteral("id"))),
            qint64(1));
        QCOMPARE(pg->lastInsertId(), qint64(5));
        QCOMPARE(pg->exec(QStringLiteral("insert into tb_Guest (Name) values ('新客')") +
                          d.returningId(QStringLiteral("ID"))),
                 qint64(1));
        QCOMPARE(pg->lastInsertId(), qint64(4));
        // Key 1 was deleted in the file and key 2 was moved, so 3 follows.
        QCOMPARE(pg->exec(QStringLiteral("insert into tb_Remark (Name) values ('x')") +
                          d.returningId(QStringLiteral("ID"))),
                 qint64(1));
        QCOMPARE(pg->lastInsertId(), qint64(3));
    }

    // What cannot be moved safely is refused with the reason, a failing exit
    // code, and the server database exactly as it was.
    void refusalsLeaveTheServerAlone_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");

        QTest::newRow("server holds receipts") << "receipts"
                                               << "already holds receipts";
        QTest::newRow("server not prepared") << "empty"
                                             << "tabiro-mkdb --server";
        QTest::newRow("text in a money column")
            << "bad number"
            << "tb_ReceiptMain.RealTotal, row id = 2: \"abc\" is not a number";
        // The check before the commit: a server that changes what it is given
        // (here by a trigger) does not get the copy.
        QTest::newRow("a text changed on arrival") << "name trigger"
                                                   << "differs in Name: bytes";
        QTest::newRow("a cent changed on arrival") << "money trigger"
                                                   << "differs in RealTotal: fractions";
    }
    void refusalsLeaveTheServerAlone()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        if (!haveServer())
            QSKIP(kNoServer);
        TestHome home;
        fillFile();
        if (QTest::currentTestFailed())
            return;
        // SQLite keeps text that is not a number even in a numeric column, so the file accepts
        // this. The row's key is the one the expected message names.
        if (situation == u"bad number")
            QVERIFY(ExecSQL(QStringLiteral("update tb_ReceiptMain set RealTotal = 'abc' where "
                                           "id = 2")));
        CloseSharedConnection();

        const QString name = newDatabase(situation != u"empty");
        QVERIFY(!name.isEmpty());
        // A first, successful run puts the receipts there. The same command is then refused
        // further down.
        if (situation == u"receipts")
            QCOMPARE(runTool(QStringLiteral("tabiro-migrate"), serverArgs(name)).code, 0);
        auto pg = ConnectTo(role(name));
        QVERIFY(pg);
        // The body is placed inside a quoted SQL string, hence the doubled quotes: ''x'' reaches
        // the function as 'x'.
        const struct
        {
            const char* situation;
            const char* table;
            const char* body;
        } triggers[] = {
            {"name trigger", "tb_Guest", "begin new.Name := new.Name || ''x''; return new; end"},
            {"money trigger", "tb_ReceiptMain",
             "begin new.RealTotal := new.RealTotal + 0.01; return new; end"},
        };
        for (const auto& trigger : triggers) {
            if (situation != QLatin1String(trigger.situation))
                continue;
            // The trigger alters each row before it is stored and raises no error: 3086.4 becomes
            // 3086.41, and a name grows by one byte. Only comparing what arrived can reveal it.
            QVERIFY(pg->exec(QStringLiteral("create function tamper() returns trigger language "
                                            "plpgsql as '%1'")
                                 .arg(trigger.body)) >= 0);
            QVERIFY(pg->exec(QStringLiteral("create trigger tamper before insert on %1 for "
                                            "each row execute function tamper()")
                                 .arg(trigger.table)) >= 0);
        }
        // Taken after all the preparation, so receipts from the first run and the triggers count
        // as the state to be kept.
        const QHash<QString, Rows> before = serverTables(*pg);
        DbRowsPtr sequences;
        // PostgreSQL does not take sequences back when a transaction is rolled back, so equal
        // tables alone would not show that keys had been used up.
        const QString sequenceSql =
            QStringLiteral("select sequencename, last_value from pg_sequences order by 1");
        QVERIFY(pg->query(&sequences, sequenceSql));
        const Rows sequencesBefore = rowsOf(*sequences);

        const ToolResult refused = runTool(QStringLiteral("tabiro-migrate"), serverArgs(name));
        // Exactly 1: a tool that crashed or did not start gives -1 and must not pass as a refusal.
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.output.contains(message), qPrintable(refused.output));
        QVERIFY2(refused.output.contains("nothing was changed"), qPrintable(refused.output));
        QCOMPARE(serverTables(*pg), before);
        QVERIFY(pg->query(&sequences, sequenceSql));
        QCOMPARE(rowsOf(*sequences), sequencesBefore);
    }
};

QTEST_GUILESS_MAIN(TestPgMigrate)
#include "tst_pgmigrate.moc"
