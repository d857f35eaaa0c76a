/*
 * Checks the tables, seed rows and indexes of a new database, the upgrade of older files, and the
 * tool that creates databases. Each test makes its own TestHome, so no rows carry over from one to
 * the next. The upgrade tests take a current file, remove or replace a part of it, run
 * UpgradeSchema() and run it again to see that nothing more changes. Most statements go through
 * the program's shared connection; files in 1 KB pages are prepared with SQLite handles of their
 * own. The shared connection has to be closed before a file is replaced or examined from outside.
 */
#include "support/TestSupport.h"

#include "database/DbCreate.h"
#include "database/SchemaUpgrade.h"
#include "stats/StatCriteria.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"

#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QtTest>
#include <sqlite3.h>

#include <cstdio>

namespace {

// Returns the names in table order without reading a row: limit 0 still yields the columns.
QStringList columnsOf(const QString& table)
{
    DbQuery q;
    GetQuery(q, QStringLiteral("select * from %1 limit 0").arg(table));
    return q.fieldNames();
}

// The list's query with both of its filters, as the list builds it.
const QString kListByStatusAndDate =
    QStringLiteral("select * from tb_ReceiptMain where 1 = 1\r\nand ReceiptDate between ? and "
                   "?\r\nand Status = ?\r\norder by id desc");

// Kept in the order of indexes(), which sorts by name. A new index on either table has to be added
// here in its sorted place.
const QStringList kIndexes = {"ix_ReceiptDetail_ReceiptNO_Index", "ix_ReceiptMain_ChartCreator",
                              "ix_ReceiptMain_ChartDay",    "ix_ReceiptMain_ChartPaytype",
                              "ix_ReceiptMain_ChartRoute",  "ix_ReceiptMain_ReceiptDate",
                              "ix_ReceiptMain_Status_ReceiptDate"};

// An underscore in a like pattern matches any character, so it is escaped to stand for itself. The
// prefix also leaves out the indexes SQLite makes by itself for unique columns, whose names start
// with sqlite_autoindex.
QStringList indexes()
{
    return GetList("select name from sqlite_master where type = 'index' and name like 'ix!_%' "
                   "escape '!' and tbl_name in ('tb_ReceiptMain', 'tb_ReceiptDetail') "
                   "order by name");
}

// Adds a few rows to a keyed file, read in pages of `pageSize`, and more until
// its size is (or is not) a whole number of 4 KB.
void growUntil(const QString& path, int pageSize, bool multipleOf4k)
{
    // Works on a handle of its own, because the page size has to be stated before the first read.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const QByteArray key = kDefaultDbKey.toUtf8();
    QCOMPARE(sqlite3_key(db, key.constData(), int(key.size())), SQLITE_OK);
    // The order matters: first the key, then the page size, then the first statement that reads.
    // With the wrong size the first page cannot be decrypted and SQLite reports that the file is
    // not a database.
    const QByteArray pragma = "pragma cipher_page_size = " + QByteArray::number(pageSize);
    QCOMPARE(sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    // At least four rows, at most a hundred. Each holds 400 characters, so every few rows add a
    // page of 1 KB: 37 pages are 37888 bytes, which leaves 1024 over a multiple of 4096, while 40
    // pages are 40960 and leave nothing. Each insert commits by itself, so the size read from the
    // disk is up to date.
    for (int i = 0; i < 100 && (i < 4 || (QFileInfo(path).size() % 4096 == 0) != multipleOf4k);
         ++i)
        QCOMPARE(sqlite3_exec(db, "insert into tb_Remark (Name) values (hex(randomblob(200)))",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
    sqlite3_close(db);
    // The loop may also end because a hundred rows were not enough, and this tells the two endings
    // apart.
    QCOMPARE(QFileInfo(path).size() % 4096 == 0, multipleOf4k);
}

// Runs tabiro-mkdb and returns its exit code, or -1 if it did not start, took over a minute or
// crashed. The key travels in the environment and not among the arguments; without one the
// environment is passed on as it is.
int runTool(const QStringList& args, const QByteArray& key = {})
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!key.isNull())
        env.insert("TABIRO_DB_KEY", QString::fromUtf8(key));
    tool.setProcessEnvironment(env);
    tool.start(qEnvironmentVariable("TABIRO_TOOLS") + "/tabiro-mkdb", args);
    if (!tool.waitForFinished(60000))
        return -1;
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

} // namespace

class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    // Spelling and order both count: the comparison is exact, so id in one table and ID in another
    // are deliberate entries and have to match the table's own definition.
    void tablesAndColumns_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("tb_ReceiptMain")
            << "tb_ReceiptMain"
            << QStringList{"id",           "Status",    "ReceiptNO",  "ReceiptDate",  "Destination",
                           "StartDate",    "Bus",       "Grouptype",  "MainName",     "MainPhone",
                           "MainIDCard",   "HeadCount", "AdultCount", "ChildCount",   "AdultPrice",
                           "ChildPrice",   "Total",     "RealTotal",  "RealTotalBig", "Paytype",
                           "Remark",       "Creator",   "PrintTimes", "LastPrint",    "LastEditor",
                           "LastEditTime", "VoidDate",  "RowVersion"};
        QTest::newRow("tb_ReceiptDetail")
            << "tb_ReceiptDetail" << QStringList{"ID",   "index", "ReceiptNO", "Years",
                                                 "Name", "Phone", "IDCard",    "Remark"};
        QTest::newRow("tb_ReceiptNO")
            << "tb_ReceiptNO" << QStringList{"PreCustom", "PreDate", "BeginNum"};
        QTest::newRow("tb_Guest") << "tb_Guest" << QStringList{"ID",    "Years",  "Name",
                                                               "Phone", "IDCard", "Remark"};
        QTest::newRow("tb_Tours") << "tb_Tours"
                                  << QStringList{"ID",         "Destination", "StartDate", "Bus",
                                                 "AdultPrice", "ChildPrice",  "Remark"};
        QTest::newRow("tb_Paytype") << "tb_Paytype" << QStringList{"ID", "Name"};
        QTest::newRow("tb_Remark") << "tb_Remark" << QStringList{"ID", "Name"};
        QTest::newRow("tb_User") << "tb_User"
                                 << QStringList{"ID", "RealName", "Password", "Power", "Status"};
        QTest::newRow("tb_Setting")
            << "tb_Setting" << QStringList{"id", "Title", "Label", "Remark", "Logo", "QRCode"};
    }
    void tablesAndColumns()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        TestHome home;
        DialogRecorder dialogs;
        QCOMPARE(columnsOf(table), columns);
        // A query that fails is reported in a dialog, so none may have been recorded.
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // The ten tables of the business data and the register of used numbers.
    void tablesOfANewDatabase()
    {
        TestHome home;
        QStringList tables = GetList("select name from sqlite_master where type = 'table' "
                                     "and name like 'tb!_%' escape '!' order by name");
        // SQLite sorts by bytes here, so tb_UsedReceiptNO comes before tb_User: d is less than r.
        QCOMPARE(tables, QStringList({"tb_Guest", "tb_Paytype", "tb_ReceiptDetail",
                                      "tb_ReceiptMain", "tb_ReceiptNO", "tb_Remark", "tb_Setting",
                                      "tb_Tours", "tb_Translate", "tb_UsedReceiptNO",
                                      "tb_User"}));
    }

    // A file from an older copy gets the register of used numbers, holding the
    // numbers its receipts already carry; running it again changes nothing.
    void upgradeAddsTheNumberRegister()
    {
        TestHome home;
        // Dropping a table changes no rows, so 0 is the result of success here and in the tests
        // below.
        QCOMPARE(ExecAffected("drop table tb_UsedReceiptNO"), 0);
        // The receipt without a number must not reach the register: three receipts, two entries.
        QVERIFY(ExecInsert("insert into tb_ReceiptMain (ReceiptNO) values ('A1'), ('A2'), (null)"));
        QVERIFY(UpgradeSchema());
        QCOMPARE(GetList("select ReceiptNO from tb_UsedReceiptNO order by 1"),
                 QStringList({"A1", "A2"}));
        // The second upgrade finds one receipt but has to leave both entries. Rebuilding the
        // register from the receipts would bring the count down to 1 and free a number that was
        // already used.
        QVERIFY(ExecDelete("delete from tb_ReceiptMain where ReceiptNO = 'A2'"));
        QVERIFY(UpgradeSchema());
        QCOMPARE(GetList("select count(*) from tb_UsedReceiptNO"), QStringList{"2"});
    }

    // Receipts of a file from an older copy get a version to save against,
    // starting at 0; once it is there the upgrade changes nothing.
    void upgradeAddsTheRowVersion()
    {
        TestHome home;
        // The receipt table as older copies made it, without the version.
        QCOMPARE(ExecAffected("drop table tb_ReceiptMain;\n"
                              "create table tb_ReceiptMain (id integer primary key autoincrement, "
                              "Status text, ReceiptNO text unique, ReceiptDate text, "
                              "Destination text, RealTotal numeric, Paytype text, Creator text)"),
                 0);
        QVERIFY(ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO) values "
                           "('有效', 'A1'), ('作废', 'A2')"));
        DialogRecorder dialogs;
        QVERIFY(UpgradeSchema());
        // Joining text with a null gives null in SQL, so a version left null would spoil the whole
        // entry instead of passing as 0.
        QCOMPARE(GetList("select ReceiptNO || ':' || RowVersion from tb_ReceiptMain order by id"),
                 QStringList({"A1:0", "A2:0"}));
        // An insert that does not mention the version has to work after the upgrade and start at 0
        // as well.
        QVERIFY(ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO) values ('有效', 'A3')"));
        QCOMPARE(GetList("select RowVersion from tb_ReceiptMain where ReceiptNO = 'A3'"),
                 QStringList{"0"});
        // The stored text of every table and index. If a second run created, dropped or rewrote
        // one of them, the lists would differ.
        const QStringList schema = GetList("select sql from sqlite_master order by name");
        QVERIFY(UpgradeSchema());
        QCOMPARE(GetList("select sql from sqlite_master order by name"), schema);
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // Files of older copies lack the indexes the list and the guest lines are
    // read by; the upgrade adds them, and once they are there it changes nothing.
    void upgradeAddsTheIndexes()
    {
        TestHome home;
        QCOMPARE(indexes(), kIndexes);
        // These rows are there before the indexes are rebuilt, so the upgrade has to index
        // existing data and not just empty tables.
        QVERIFY(ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate) values "
                           "('有效', 'A1', '2024-03-01 10:00:00'), "
                           "('作废', 'A2', '2024-03-02 10:00:00')"));
        for (const QString& index : kIndexes)
            QCOMPARE(ExecAffected("drop index " + index), 0);
        QVERIFY(indexes().isEmpty());
        // The chart's one index of earlier copies gives way to those of each kind,
        // the guest lines' by receipt alone to the one by receipt and line.
        QCOMPARE(ExecAffected("create index ix_ReceiptMain_Chart on tb_ReceiptMain (ReceiptDate, "
                              "Status, RealTotal, Destination, Paytype, Creator);\n"
                              "create index ix_ReceiptDetail_ReceiptNO on tb_ReceiptDetail "
                              "(ReceiptNO)"),
                 0);

        DialogRecorder dialogs;
        QVERIFY(UpgradeSchema());
        // The two older indexes also start with ix_ and would be listed, so equality shows both
        // that the new ones came and that the old ones went.
        QCOMPARE(indexes(), kIndexes);
        const QStringList schema = GetList("select sql from sqlite_master order by name");
        QVERIFY(UpgradeSchema());
        QCOMPARE(GetList("select sql from sqlite_master order by name"), schema);
        QCOMPARE(dialogs.shown.size(), 0);
        // This check also compares each index with the rows of its table.
        QCOMPARE(GetList("pragma integrity_check"), QStringList{"ok"});
        DbQuery list;
        // Both receipts fall within March, and only the status tells them apart, so A2 alone is
        // expected.
        QVERIFY(GetQuery(list, kListByStatusAndDate,
                         {"2024-03-01 00:00:00", "2024-03-31 23:59:59", "作废"}));
        QCOMPARE(list.rowCount(), 1);
        QCOMPARE(list.text(0, "ReceiptNO"), QStringLiteral("A2"));
    }

    // The list filtered by status and dates reads through the index on both,
    // not through every receipt.
    void listByStatusAndDateUsesTheIndex()
    {
        TestHome home;
        DbQuery plan;
        // The statement is only planned and not run, so the table may be empty. The values are
        // bound all the same, as for the list itself.
        QVERIFY(GetQuery(plan, "explain query plan " + kListByStatusAndDate,
                         {"2024-03-01 00:00:00", "2024-03-31 23:59:59", "有效"}));
        QStringList steps;
        for (int row = 0; row < plan.rowCount(); ++row)
            steps << plan.text(row, "detail");
        const QString detail = steps.join('\n');
        // Status has to be compared for equality and the date as a range, both within the index.
        // That works because Status is its first column: the dates of one status lie next to each
        // other.
        QVERIFY2(detail.contains(QRegularExpression(
                     "SEARCH TABLE tb_ReceiptMain USING INDEX ix_ReceiptMain_Status_ReceiptDate "
                     "\\(Status=\\? AND ReceiptDate>\\? AND ReceiptDate<\\?\\)")),
                 qPrintable(detail));
    }

    // The statistics read the guest lines of the receipts selected through the
    // index by receipt number, already in line order: no sort of their own.
    void statisticsLinesUseTheIndexWithoutSorting()
    {
        TestHome home;
        StatCriteria c;
        c.receiptDateOn = true;
        c.receiptBegin = QDate(2024, 3, 1);
        c.receiptEnd = QDate(2024, 3, 31);
        // linesSql() fills in the values while it builds the text, so it has to run before they
        // are passed on.
        QVariantList params;
        const QString sql = c.linesSql(params);
        DbQuery plan;
        QVERIFY(GetQuery(plan, "explain query plan " + sql, params));
        QStringList steps;
        for (int row = 0; row < plan.rowCount(); ++row)
            steps << plan.text(row, "detail");
        const QString detail = steps.join('\n');
        // TABLE is optional in the pattern because SQLite releases word their plans differently.
        QVERIFY2(detail.contains(QRegularExpression(
                     "SEARCH (TABLE )?tb_ReceiptDetail USING INDEX "
                     "ix_ReceiptDetail_ReceiptNO_Index \\(ReceiptNO=\\?\\)")),
                 qPrintable(detail));
        // A temporary B-tree in the plan is how SQLite announces a sort. There is none when the
        // index holds the line number after the receipt number, since the lines then come out in
        // order.
        QVERIFY2(!detail.contains("TEMP B-TREE"), qPrintable(detail));
    }

    // New files are written in 4 KB pages, encrypted or plain.
    void newDatabasePageSize_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("encrypted") << kDefaultDbKey;
        // An empty key asks for a file without encryption.
        QTest::newRow("plain") << QString();
    }
    void newDatabasePageSize()
    {
        QFETCH(QString, key);
        TestHome home(TestHome::Database::None);
        QString error;
        QVERIFY2(CreateDatabase(home.dbPath(), key, &error), qPrintable(error));
        QVERIFY(OpensWithPageSize(home.dbPath(), key, kCipherPageSize));
        // The counter-check: if the file opened with either size, the line above would prove
        // nothing.
        QVERIFY(!OpensWithPageSize(home.dbPath(), key, kLegacyCipherPageSize));
        QCOMPARE(QFileInfo(home.dbPath()).size() % kCipherPageSize, 0);
    }

    // A file written by an earlier version, in 1 KB pages, is read and written
    // as before and keeps its pages, whatever its size and whatever the same
    // path held before (a restored old backup replaces a 4 KB file).
    void legacyPageSizeOpens_data()
    {
        // Passed to growUntil(). A size that is a whole number of 4 KB fits both page sizes, so
        // the length of the file alone cannot tell which one was used.
        QTest::addColumn<bool>("multipleOf4k");
        QTest::addColumn<bool>("after4kFile");
        QTest::addColumn<bool>("hotJournal");
        QTest::newRow("odd size") << false << false << false;
        QTest::newRow("size of whole 4 KB") << true << false << false;
        QTest::newRow("in place of a 4 KB file") << true << true << false;
        // Killed in the middle of a save: the journal is replayed in its pages.
        QTest::newRow("journal to replay") << true << false << true;
    }
    void legacyPageSizeOpens()
    {
        QFETCH(bool, multipleOf4k);
        QFETCH(bool, after4kFile);
        QFETCH(bool, hotJournal);
        TestHome home(TestHome::Database::None);
        QString error;
        // The program first opens a file with 4 KB pages at this very path. Whatever it may
        // remember about the path must not be applied to the file that replaces it.
        if (after4kFile) {
            QVERIFY(CreateDatabase(home.dbPath(), kDefaultDbKey, &error));
            QVERIFY(TestConnection());
            CloseSharedConnection();
        }
        // Built under another name, so that the finished file appears at the program's path in one
        // step.
        const QString old = home.path() + "/old.dll";
        CreateDatabaseWithPageSize(old, kDefaultDbKey, kLegacyCipherPageSize);
        growUntil(old, kLegacyCipherPageSize, multipleOf4k);
        // Reads the expected texts with the page size stated outright, so they do not depend on
        // how the program finds it out.
        const QStringList remarks = [&] {
            sqlite3* db = nullptr;
            sqlite3_open(QFile::encodeName(old).constData(), &db);
            sqlite3_key(db, kDefaultDbKey.toUtf8().constData(), int(kDefaultDbKey.toUtf8().size()));
            sqlite3_exec(db, "pragma cipher_page_size = 1024", nullptr, nullptr, nullptr);
            sqlite3_stmt* stmt = nullptr;
            QStringList names;
            sqlite3_prepare_v2(db, "select Name from tb_Remark order by ID", -1, &stmt, nullptr);
            while (sqlite3_step(stmt) == SQLITE_ROW)
                names << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            sqlite3_finalize(stmt);
            sqlite3_close(db);
            return names;
        }();
        QVERIFY(!remarks.isEmpty());
        if (hotJournal) {
            // A copy taken while a save has already written into the file: what a
            // kill at that moment leaves behind.
            const QByteArray before = fileBytes(old);
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(old).constData(), &db), SQLITE_OK);
            const QByteArray key = kDefaultDbKey.toUtf8();
            QCOMPARE(sqlite3_key(db, key.constData(), int(key.size())), SQLITE_OK);
            // With a cache of only two pages SQLite has to write changed pages to the file before
            // the commit, after saving their old content in the journal. With a large cache the
            // changes could stay in memory and the file would look untouched.
            QCOMPARE(sqlite3_exec(db,
                                  "pragma cipher_page_size = 1024; pragma cache_size = 2; begin; "
                                  "update tb_Remark set Name = 'changed'; "
                                  "update tb_Translate set TabList = 'changed'",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            QVERIFY(fileBytes(old) != before);
            QVERIFY(QFile::copy(old, home.dbPath()));
            // SQLite looks for a journal under the name of the database with -journal added, so
            // the copy has to be renamed along with its file.
            QVERIFY(QFile::copy(old + "-journal", home.dbPath() + "-journal"));
            // This restores the first file only. The copy keeps its half-written pages and its
            // journal.
            sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            // The program therefore starts from a file that still contains unfinished changes.
            QVERIFY(fileBytes(home.dbPath()) != before);
        } else {
            // std::rename replaces an existing target on POSIX systems, whereas QFile::rename
            // refuses to. In the row with a 4 KB file the target does exist.
            QVERIFY(std::rename(QFile::encodeName(old).constData(),
                                QFile::encodeName(home.dbPath()).constData()) == 0);
        }

        DialogRecorder dialogs;
        // The first query opens the file. It has to find the page size and, if there is a journal,
        // replay it before a row is returned.
        QCOMPARE(GetList("select RealName from tb_User"), QStringList{"超级管理员"});
        QCOMPARE(GetList("select Name from tb_Remark order by ID"), remarks);
        // The interrupted save had set this to changed. The seeded caption shows that the old
        // pages came back.
        QCOMPARE(GetList("select distinct TabList from tb_Translate"), QStringList{"历史记录"});
        // SQLite removes the journal once it has been replayed, so one left behind would mean that
        // it was ignored.
        QVERIFY(!QFile::exists(home.dbPath() + "-journal"));
        QVERIFY(UpgradeSchema());
        QCOMPARE(indexes(), kIndexes);
        QVERIFY(ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO) values ('有效', 'B1')"));
        // Closing makes the next query open the file again, so B1 is read from the disk and not
        // from a cache.
        CloseSharedConnection();
        QCOMPARE(GetList("select ReceiptNO from tb_ReceiptMain"), QStringList{"B1"});
        QCOMPARE(GetList("pragma integrity_check"), QStringList{"ok"});
        QCOMPARE(dialogs.shown.size(), 0);
        CloseSharedConnection();
        // Neither the upgrade nor the insert may have turned the file into one of 4 KB pages.
        QVERIFY(OpensWithPageSize(home.dbPath(), kDefaultDbKey, kLegacyCipherPageSize));
        QVERIFY(!OpensWithPageSize(home.dbPath(), kDefaultDbKey, kCipherPageSize));

        // A wrong key is still told as before.
        int code = SQLITE_OK;
        QVERIFY(!OpenDatabaseFile(home.dbPath(), "not the key", &error, &code));
        // SQLite may return an extended code; the basic one is in its lowest eight bits.
        QCOMPARE(code & 0xff, SQLITE_NOTADB);
        QCOMPARE(error, QStringLiteral("file is encrypted or is not a database"));
    }

    void seedRows()
    {
        TestHome home;
        DbQuery q;
        QVERIFY(GetQuery(q, "select * from tb_ReceiptNO"));
        QCOMPARE(q.rowCount(), 1);
        QCOMPARE(q.text(0, "PreCustom"), QString());
        // Compared as text, a null could pass for an empty value, so this second check rules it
        // out.
        QVERIFY(!q.value(0, "PreCustom").isNull());
        QCOMPARE(q.value(0, "PreDate").toInt(), 1);
        QCOMPARE(q.text(0, "BeginNum"), QStringLiteral("0001"));

        QVERIFY(GetQuery(q, "select * from tb_User"));
        QCOMPARE(q.rowCount(), 1);
        QCOMPARE(q.text(0, "RealName"), QStringLiteral("超级管理员"));
        QCOMPARE(q.text(0, "Password"), QString());
        QCOMPARE(q.text(0, "Power"), QStringLiteral("超级管理员"));
        QCOMPARE(q.text(0, "Status"), QStringLiteral("有效"));

        QVERIFY(GetQuery(q, "select * from tb_Setting"));
        QCOMPARE(q.rowCount(), 1);
        QCOMPARE(q.value(0, "id").toInt(), 1);
        QCOMPARE(q.text(0, "Title"), QStringLiteral("Quvona软件收据"));
        QCOMPARE(q.text(0, "Label"), QStringLiteral("①存根(白)  ②客户(红)  ③财务(黄)"));
        QCOMPARE(q.text(0, "Remark"), QStringLiteral("此处文字内容可在菜单的[抬头设置]修改"));
        // No pictures are seeded, and their columns hold null rather than empty data.
        QVERIFY(q.value(0, "Logo").isNull());
        QVERIFY(q.value(0, "QRCode").isNull());

        for (const char* table : {"tb_ReceiptMain", "tb_ReceiptDetail", "tb_Guest", "tb_Tours",
                                  "tb_Paytype", "tb_Remark"})
            QCOMPARE(GetList(QStringLiteral("select count(*) from %1").arg(table)),
                     QStringList{"0"});
    }

    // Captions: row 1 and 2 equal, each text a distinct non-empty caption, the
    // picture columns present, the captions the windows and receipts use there.
    void translateRows()
    {
        TestHome home;
        DbQuery q;
        QVERIFY(GetQuery(q, "select * from tb_Translate order by Id"));
        QCOMPARE(q.rowCount(), 2);
        QCOMPARE(q.value(0, 0).toInt(), 1);
        QCOMPARE(q.value(1, 0).toInt(), 2);
        // The column has to exist and come after Id, which is at position 0.
        QVERIFY(q.fieldIndex("BottomRemark") > 0);
        QVERIFY(q.fieldIndex("LOGO") > 0);
        QVERIFY(q.fieldIndex("QRCODE") > 0);

        QSet<QString> texts;
        // Starts after Id. The picture columns hold no captions and are passed over, whatever the
        // case of their names.
        for (int c = 1; c < q.columnCount(); ++c) {
            const QString name = q.fieldNames().at(c).toUpper();
            if (name == "LOGO" || name == "QRCODE")
                continue;
            const QString text = q.text(0, c);
            QVERIFY2(!text.isEmpty(), qPrintable(name));
            QCOMPARE(q.text(1, c), text);
            // Each caption may occur once within a row. Two columns with the same text could not
            // be told apart by someone changing the captions.
            QVERIFY2(!texts.contains(text), qPrintable(text));
            texts << text;
        }
        for (const char* caption : {"旅游路线", "出发时间", "乘车地点", "游客姓名", "单据编号",
                                    "开单日期", "收款方式", "收据备注", "实收金额", "应收金额",
                                    "作废时间", "系统功能", "更改界面文字", "单据统计"})
            QVERIFY2(texts.contains(QString::fromUtf8(caption)), caption);
    }

    void identitiesRiseAndAreNotReused()
    {
        TestHome home;
        // The rows get keys 1, 2 and 3, and c is deleted with key 3. A plain integer key would
        // give 3 to the next row, being one above the highest left; with autoincrement it becomes
        // 4.
        QVERIFY(ExecInsert("insert into tb_Paytype (Name) values ('a'), ('b'), ('c')"));
        QVERIFY(ExecDelete("delete from tb_Paytype where Name = 'c'"));
        QVERIFY(ExecInsert("insert into tb_Paytype (Name) values ('d')"));
        QCOMPARE(GetList("select ID from tb_Paytype order by ID"), QStringList({"1", "2", "4"}));
    }

    void receiptNumbersAreUnique()
    {
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO) values ('有效', ?)",
                           {"201801010001"}));
        QVERIFY(!ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO) values ('有效', ?)",
                            {"201801010001"}));
        // The refused insert is reported exactly once, and the text shown has to carry SQLite's
        // own reason.
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(dialogs.lastText().contains("UNIQUE"));
    }

    void dayBoundsCompareAsText()
    {
        TestHome home;
        // Date and time are text of constant width from year down to second, so comparing text
        // compares time. Both bounds are included: C lies on the first second of the day and A on
        // the last, while B, one second after A, is out.
        QVERIFY(ExecInsert("insert into tb_ReceiptMain (ReceiptNO, ReceiptDate) values "
                           "('A', '2024-03-01 23:59:59'), ('B', '2024-03-02 00:00:00'), "
                           "('C', '2024-03-01 00:00:00')"));
        QCOMPARE(GetList("select ReceiptNO from tb_ReceiptMain where ReceiptDate >= ? and "
                         "ReceiptDate <= ? order by ReceiptNO",
                         {"2024-03-01 00:00:00", "2024-03-01 23:59:59"}),
                 QStringList({"A", "C"}));
    }

    // The printing query: one row per guest line in line order, or one row of
    // receipt data when the receipt has no lines.
    void receiptJoinedWithLines()
    {
        TestHome home;
        QVERIFY(ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO, Remark) values "
                           "('有效', 'R1', 'main'), ('有效', 'R2', 'alone')"));
        // The lines go in as 3, 1, 2, so their order of entry cannot be mistaken for the order by
        // line number.
        QVERIFY(ExecInsert("insert into tb_ReceiptDetail ([index], ReceiptNO, Name, Remark) values "
                           "(3, 'R1', 'c', 'x'), (1, 'R1', 'a', 'y'), (2, 'R1', 'b', 'z')"));
        // Both tables have a ReceiptNO and a Remark, so the aliases are needed to reach each one
        // by name. SQLite ignores case in column names, which is why ReceiptNo works too.
        const QString sql =
            "select m.*, d.*, m.ReceiptNo as mReceiptNo, m.Remark as mRemark, "
            "d.Remark as dRemark from tb_ReceiptMain m left join tb_ReceiptDetail d "
            "on m.ReceiptNo = d.ReceiptNo where m.Status = '有效' and m.ReceiptNO = ? "
            "order by d.[index] asc";
        DbQuery q;
        QVERIFY(GetQuery(q, sql, {"R1"}));
        QCOMPARE(q.rowCount(), 3);
        QCOMPARE(q.text(2, "Name"), QStringLiteral("c"));
        QCOMPARE(q.text(0, "dRemark"), QStringLiteral("y"));
        QCOMPARE(q.text(0, "mRemark"), QStringLiteral("main"));
        QVERIFY(GetQuery(q, sql, {"R2"}));
        QCOMPARE(q.rowCount(), 1);
        // The number comes from the receipt's side of the join. The columns of the line are null
        // here, and an inner join would return no row at all.
        QCOMPARE(q.text(0, "mReceiptNo"), QStringLiteral("R2"));
        QVERIFY(q.text(0, "Name").isEmpty());
    }

    void createNeverOverwrites()
    {
        TestHome home(TestHome::Database::Encrypted);
        const QByteArray before = fileBytes(home.dbPath());
        QString error;
        QVERIFY(!CreateDatabase(home.dbPath(), kDefaultDbKey, &error));
        QVERIFY(error.contains("exists"));
        // The bytes are compared because a refusal alone would not show that the file was left as
        // it was.
        QCOMPARE(fileBytes(home.dbPath()), before);
        QVERIFY(!CreateDatabase(home.path() + "/NoFolder/Data.dll", QString(), &error));
        // A folder that does not exist makes the call fail; it is not created on the way.
        QVERIFY(!QFile::exists(home.path() + "/NoFolder"));
    }

    void tool()
    {
        TestHome home(TestHome::Database::None);
        const QString path = home.dbPath();

        QCOMPARE(runTool({path}), 0);
        // An unencrypted SQLite file starts with this text, so its absence shows that the tool
        // encrypts unless told otherwise.
        QVERIFY(!fileBytes(path).startsWith("SQLite format 3"));
        QVERIFY(OpensWithPageSize(path, kDefaultDbKey, kCipherPageSize));
        // Set before the shared connection opens, so that the program uses its key for the new
        // file.
        DBPwdEmpty = false;
        QVERIFY(TestConnection());
        QCOMPARE(GetList("select RealName from tb_User"), QStringList{"超级管理员"});
        CloseSharedConnection();

        const QByteArray before = fileBytes(path);
        // An existing file counts as success with this option and as failure without it. In both
        // cases its bytes stay the same.
        QCOMPARE(runTool({"--if-missing", path}), 0);
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(runTool({path}), 1);
        QCOMPARE(fileBytes(path), before);

        const QString plain = home.dataDir() + "/plain.dll";
        QCOMPARE(runTool({"--plain", plain}), 0);
        QVERIFY(OpensWithPageSize(plain, QString(), kCipherPageSize));

        const QString other = home.dataDir() + "/other.dll";
        // The key is not ASCII, so this also checks that the tool and the program turn it into the
        // same bytes.
        QCOMPARE(runTool({other}, "其他"), 0);
        QString error;
        // Shows that the key from the environment was used in place of the default one.
        QVERIFY(!OpenDatabaseFile(other, kDefaultDbKey, &error));
        QVERIFY(OpensWithPageSize(other, "其他", kCipherPageSize));
        sqlite3* db = OpenDatabaseFile(other, "其他", &error);
        QVERIFY(db);
        CloseSharedConnection();
        // The handle returned by OpenDatabaseFile() is closed by the caller.
        sqlite3_close(db);

        QCOMPARE(runTool({home.path() + "/missing/Data.dll"}), 1);
        // Three exit codes are told apart: 0 for done, 1 for a database that could not be made, 2
        // for a call without a path.
        QCOMPARE(runTool({}), 2);
    }
};

QTEST_MAIN(TestSchema)
#include "tst_schema.moc"
