// The network edition's history list follows the other desks: a receipt another
// desk saves, voids or deletes shows here within two seconds, in place, with
// nothing clicked; and what this desk changes is announced to the others.
// Skips without a cluster named by TABIRO_PG_* (scripts/pg-cluster).

#include "support/TestSupport.h"
#include "support/PgTestSupport.h"
#include "support/TypeText.h"
#include "support/UserInput.h"

#include "app/MainFrm.h"
#include "grids/DataGrid.h"
#include "grids/DataGridModel.h"
#include "grids/DataGridTree.h"
#include "grids/DataGridView.h"
#include "grids/GridLoader.h"
#include "receipts/EditFrm.h"
#include "receipts/ListFrm.h"
#include "receipts/ReceiptTypes.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"
#include "storage/PgConnection.h"
#include "storage/PgListener.h"
#include "storage/ServerEdition.h"
#include "ui/AppGlobals.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <libpq-fe.h>

#include <memory>

namespace {

// Both tests hand this to QSKIP, so a machine without a cluster reports them as skipped and not as
// failed.
const char* const kNoServer =
    "no PostgreSQL server: TABIRO_PG_HOST etc. are not set (scripts/pg-cluster run -- ctest ...)";


// Receipt numbers in the order the view shows them. visibleRecords() gives record indexes, not row
// positions, so the text is looked up by record; first() of the result is the top row.
QStringList listed(DataGridView* tv)
{
    QStringList numbers;
    for (const int record : tv->visibleRecords())
        numbers << tv->recordText(record, "ReceiptNO");
    return numbers;
}

// A snapshot of the list as a user reads it: one line per visible record with its cells joined by
// '|', then the footer under Total as the last line. With the footer included, a sum that was not
// kept in step with the rows shows as a difference even when the rows agree. An empty list still
// gives that one line.
QStringList shown(DataGridView* tv)
{
    QStringList lines;
    for (const int record : tv->visibleRecords()) {
        QStringList cells;
        for (int c = 0; c < tv->columnCount(); ++c)
            cells << tv->displayText(record, c);
        lines << cells.join('|');
    }
    lines << tv->footerText(tv->columnIndex("Total"));
    return lines;
}

// Another desk: its own connection, writing rows and announcing them as the
// program does, under its own token.
struct OtherDesk
{
    std::unique_ptr<PgConnection> db;
    // Sent in each payload. It must differ from DeskToken(), because a desk passes over news that
    // carries its own token.
    QString token = QStringLiteral("other-") + RandomWord(8);

    // Writes the row without announcing it; the callers decide when others hear of it. One adult
    // at a price equal to the total keeps the amounts consistent: insert("R003", 30) stores
    // AdultCount 1 with AdultPrice, Total and RealTotal 30. True only when exactly one row went
    // in.
    bool insert(const QString& number, int total, const QString& status = "有效")
    {
        // The same time of day for each row, so receipts written on one day cannot be put in order
        // by ReceiptDate.
        const QDateTime when(QDate::currentDate(), QTime(9, 0));
        return db->exec("insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Total, "
                        "RealTotal, Destination, MainName, HeadCount, AdultCount, ChildCount, "
                        "AdultPrice, ChildPrice, PrintTimes) "
                        "values (?, ?, ?, ?, ?, '西湖夜游', ?, 1, 1, 0, ?, 0, 0)",
                        {status, number, DateTimeToText(when), total, total,
                         QStringLiteral("客") + number, total}) == 1;
    }
    bool notify(const QStringList& numbers, bool all = false)
    {
        // ReceiptPayloads turns the numbers into one or more payloads, and each goes out by its
        // own pg_notify, stopping at the first that fails. The function is used because the NOTIFY
        // statement takes no bound values. Empty numbers with `all` set announce that everything
        // was deleted.
        for (const QString& payload : ReceiptPayloads(token, numbers, all)) {
            DbRowsPtr rows;
            if (!db->query(&rows, QStringLiteral("select pg_notify(?, ?)"),
                           {ReceiptsChannel(), payload}))
                return false;
        }
        return true;
    }
    // Saved with its announcement in one transaction, as the program saves.
    bool save(const QString& number, int total)
    {
        // PostgreSQL delivers a notification only when its transaction commits, so a listener that
        // hears the number can already read the row. The && chain stops at the first failing step,
        // before the commit.
        return db->begin() && insert(number, total) && notify({number}) && db->commit();
    }
    bool setVoid(const QString& number)
    {
        // There is no begin() here: the update commits by itself and the notification follows, so
        // the new state is readable when the news arrives. A number that matches no row gives
        // false and announces nothing.
        return db->exec("update tb_ReceiptMain set Status = '作废', VoidDate = ? "
                        "where ReceiptNO = ?",
                        {DateTimeToText(QDateTime::currentDateTime()), number}) == 1 &&
               notify({number});
    }
    bool remove(const QString& number)
    {
        // By the time the number is announced its row is gone, so the news names a receipt that a
        // lookup no longer finds.
        return db->exec("delete from tb_ReceiptMain where ReceiptNO = ?", {number}) == 1 &&
               notify({number});
    }
};

// What a desk of the program announces, heard on a plain libpq connection.
class Ear
{
public:
    explicit Ear(const PgSettings& settings)
    {
        // A failure ends the program through qFatal, since a constructor has no result by which a
        // test could see it. With a null m_conn the reason is in `error`; otherwise the connection
        // itself holds it.
        QString error;
        m_conn = StartPgConnection(settings, PgConnect::Wait, &error);
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK)
            qFatal("cannot connect: %s", m_conn ? PQerrorMessage(m_conn) : qPrintable(error));
        // LISTEN hears only what is committed after it, so an Ear has to exist before the desk
        // under test does anything. The channel is spelled out here, not taken from
        // ReceiptsChannel(): should the program's channel get another name, this test hears
        // nothing and fails.
        PQclear(PQexec(m_conn, "listen tabiro_receipts"));
    }
    ~Ear() { PQfinish(m_conn); }
    // The object owns the connection; a copy would call PQfinish on it a second time.
    Ear(const Ear&) = delete;
    Ear& operator=(const Ear&) = delete;

    // The payloads heard so far.
    QList<QJsonObject> heard()
    {
        // Reads what has arrived without waiting for more, then takes the notifications off
        // libpq's queue one by one. They are collected in m_heard, so a caller may poll repeatedly
        // and still gets what earlier calls took.
        PQconsumeInput(m_conn);
        while (PGnotify* n = PQnotifies(m_conn)) {
            m_heard << QJsonDocument::fromJson(QByteArray(n->extra)).object();
            // libpq allocated the notification, and the caller has to free it.
            PQfreemem(n);
        }
        return m_heard;
    }
    // The receipts `desk` announced.
    QStringList receiptsFrom(const QString& desk)
    {
        // Order and repeats are kept: R005 voided and then restored gives R005 twice. The tests
        // rely on this and compare against a list that grows with each operation.
        QStringList numbers;
        for (const QJsonObject& payload : heard()) {
            if (payload.value("desk").toString() == desk)
                for (const QJsonValue& v : payload.value("receipts").toArray())
                    numbers << v.toString();
        }
        return numbers;
    }

private:
    PGconn* m_conn = nullptr;
    QList<QJsonObject> m_heard;
};

} // namespace

class TestLiveList : public QObject
{
    Q_OBJECT

    PgSettings m_admin;
    // Stays empty until initTestCase has a cluster; cleanupTestCase drops the role only when a
    // name was made. The role owns the databases created here.
    QString m_role;
    QTemporaryDir m_secrets;
    // Null without a cluster, which is how cleanupTestCase knows that there is nothing to remove.
    std::unique_ptr<PgConnection> m_adminConnection;
    QStringList m_databases;

    bool haveServer() const { return m_admin.isSet(); }

    // The password travels as a file path, not as text. The same settings serve tabiro-mkdb, the
    // other desk, the Ear and the desk under test, so they all log in as m_role.
    PgSettings desk(const QString& database) const
    {
        PgSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = m_admin.port;
        s.dbname = database;
        s.user = m_role;
        s.passwordFile = m_secrets.filePath(QStringLiteral("desk.pw"));
        return s;
    }


    // A database with the program's tables and seed rows, by tabiro-mkdb.
    QString serverDatabase()
    {
        const QString name = QStringLiteral("tabiro_v_") + RandomWord(10);
        // Names made here; CREATE DATABASE takes no bound values.
        if (m_adminConnection->exec(
                QStringLiteral("create database %1 owner %2").arg(name, m_role)) < 0)
            return {};
        // Noted right after its creation, so cleanupTestCase drops the database even if filling it
        // fails below.
        m_databases << name;
        QProcess tool;
        // With both channels merged, the warning below can print the tool's error output along
        // with its normal output.
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(qEnvironmentVariable("TABIRO_TOOLS") + "/tabiro-mkdb",
                   {"--server", "host=127.0.0.1", "port=" + m_admin.port, "dbname=" + name,
                    "user=" + m_role, "--password-file", desk(name).passwordFile});
        // Three ways to fail: no end within two minutes, a crash, or an exit code other than 0. An
        // empty name tells the caller.
        if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit ||
            tool.exitCode() != 0) {
            qWarning("tabiro-mkdb --server failed: %s", tool.readAll().constData());
            return {};
        }
        return name;
    }

    // This desk: the program's main window on the server, its list showing the
    // receipts of `status` (0 all, 1 valid), listening to the others.
    struct Desk
    {
        TestHome home;
        std::unique_ptr<TfrmMain> main;
        TfrmList* list = nullptr;
        DataGridView* tv = nullptr;
        // Found by object name and null if the window has no such child, so the tests check it
        // before use.
        PgListener* listener = nullptr;

        Desk(std::unique_ptr<PgConnection> server, int status)
        {
            // The backend, the user and the list settings are put in place before TfrmMain is
            // built, because `status` reaches the window only through the stored ListStatus value.
            UseServerBackend(std::move(server));
            CurrentUser = TUser{"1", "测试员", {}, PowerSuper, "有效"};
            CurrentReceipt = TReceiptMain{};
            WriteInteger("Main", "QuickSelect", 0);
            WriteInteger("Main", "ListStatus", status);
            main = std::make_unique<TfrmMain>();
            list = main->frmList;
            tv = list->view();
            listener = main->findChild<PgListener*>(QStringLiteral("otherDesks"));
            main->resize(1024, 700);
            main->show();
            if (!QTest::qWaitForWindowExposed(main.get()))
                qFatal("the main window is not shown");
            QCoreApplication::processEvents();
        }
        ~Desk()
        {
            // The window goes first, while the server backend it works on is still there. Clearing
            // the globals afterwards keeps this user and receipt out of the next test.
            main.reset();
            UseServerBackend(nullptr);
            CurrentUser = TUser{};
            CurrentReceipt = TReceiptMain{};
        }

        QWidget* viewport() const { return list->grid()->tree()->viewport(); }
        // The middle of the receipt's ReceiptNO cell in viewport coordinates. The row is scrolled
        // into view first, as visualRect() depends on the scroll position. A missing receipt is
        // fatal, since a click at an empty position would hit something else.
        QPoint rowAt(const QString& number) const
        {
            const QModelIndex index = list->grid()->model()->indexOfRecord(tv->recordByKey(number));
            if (!index.isValid())
                qFatal("the receipt is not shown");
            list->grid()->tree()->scrollTo(index);
            return list->grid()
                ->tree()
                ->visualRect(index.siblingAtColumn(tv->columnIndex("ReceiptNO")))
                .center();
        }
        // A receipt that is not listed gives a null string, so a polling comparison simply goes on
        // until its time is up.
        QString statusOf(const QString& number) const
        {
            const int record = tv->recordByKey(number);
            return record < 0 ? QString() : tv->recordText(record, "Status");
        }
        // The list as patched in place must equal one read afresh. The snapshot is taken first,
        // since BindReceiptMain() replaces what is shown and may return before the rows are there;
        // cells, order and footer are then compared.
        void compareWithReread()
        {
            const QStringList now = shown(tv);
            list->BindReceiptMain();
            QVERIFY(QTest::qWaitFor([this] { return !list->loader()->isLoading(); }, 10000));
            QCOMPARE(shown(tv), now);
        }
    };

private slots:
    void initTestCase()
    {
        m_admin = PgSettings::fromEnvironment();
        if (!haveServer())
            return;
        m_adminConnection = ConnectTo(m_admin);
        QVERIFY2(m_adminConnection, "the cluster named by TABIRO_PG_* does not answer");
        m_role = QStringLiteral("tabiro_desk_") + RandomWord(8);
        const QString password = RandomWord(24);
        // CREATE ROLE takes no bound values, so the name and the password are put into the text;
        // both come from RandomWord.
        QVERIFY(m_adminConnection->exec(
                    QStringLiteral("create role %1 login password '%2'").arg(m_role, password)) >=
                0);
        QFile file(m_secrets.filePath(QStringLiteral("desk.pw")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Access is narrowed to the owner before the password is written, so the file never holds
        // it under wider permissions.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        file.write(password.toUtf8() + "\n");
    }

    void cleanupTestCase()
    {
        if (!m_adminConnection)
            return;
        // Databases before the role: PostgreSQL refuses to drop a role that still owns one. FORCE
        // ends sessions that are still connected.
        for (const QString& name : std::as_const(m_databases))
            m_adminConnection->exec(
                QStringLiteral("drop database if exists %1 with (force)").arg(name));
        if (!m_role.isEmpty())
            m_adminConnection->exec(QStringLiteral("drop role if exists %1").arg(m_role));
    }

    void othersChangesShowInPlace_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("voidStays");
        QTest::newRow("all states") << 0 << true;
        QTest::newRow("valid only") << 1 << false;
    }
    void othersChangesShowInPlace()
    {
        if (!haveServer())
            QSKIP(kNoServer);
        QFETCH(int, status);
        QFETCH(bool, voidStays);
        const QString database = serverDatabase();
        QVERIFY(!database.isEmpty());
        OtherDesk other{ConnectTo(desk(database))};
        QVERIFY(other.db);
        // R001 to R030 with totals 10 to 300. Numbers divisible by 7 are void (R007, R014, R021,
        // R028), which leaves 26 of 30 for the list of valid ones. R010 and R020, used below, are
        // valid and so appear in both lists.
        for (int i = 1; i <= 30; ++i)
            QVERIFY(other.insert(QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')), i * 10,
                                 i % 7 ? "有效" : "作废"));

        Desk here(ConnectTo(desk(database)), status);
        DialogRecorder dialogs;
        QVERIFY(here.listener);
        // News sent before the desk listens would be lost, so nothing is changed elsewhere until
        // it does.
        QTRY_VERIFY_WITH_TIMEOUT(here.listener->isListening(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!here.list->loader()->isLoading(), 10000);
        QCOMPARE(here.tv->visibleRecordCount(), status == 0 ? 30 : 26);
        QTest::mouseClick(here.viewport(), Qt::LeftButton, {}, here.rowAt("R010"));
        QCOMPARE(here.tv->focusedKey(), QStringLiteral("R010"));
        // A weak pointer does not keep the rows alive. Had the list been bound to a new set,
        // lock() would give null or another set than tv->rows(), and the check below would notice.
        const std::weak_ptr<const DbRows> bound = here.tv->rows();
        QSignalSpy reads(here.list->loader(), &GridLoader::loadingChanged);
        const int count = here.tv->visibleRecordCount();
        const double footer = here.tv->summaryValue(here.tv->columnIndex("Total")).toDouble();

        // A new receipt: on top, summed, the current one still current.
        QElapsedTimer clock;
        // Started before the save, so writing and announcing count towards the two seconds. The
        // QTRY macros run the event loop while they wait, which lets the listener receive.
        clock.start();
        QVERIFY(other.save("R900", 900));
        QTRY_VERIFY_WITH_TIMEOUT(here.tv->recordByKey("R900") >= 0, 2000);
        QVERIFY(clock.elapsed() < 2000);
        QCOMPARE(listed(here.tv).first(), QStringLiteral("R900"));
        QCOMPARE(here.tv->visibleRecordCount(), count + 1);
        QCOMPARE(here.tv->summaryValue(here.tv->columnIndex("Total")).toDouble(), footer + 900);
        QCOMPARE(here.tv->focusedKey(), QStringLiteral("R010"));

        // Voided there: shown void here, or gone from a list of valid ones.
        clock.restart();
        QVERIFY(other.setVoid("R900"));
        if (voidStays) {
            QTRY_COMPARE_WITH_TIMEOUT(here.statusOf("R900"), QStringLiteral("作废"), 2000);
            QCOMPARE(here.tv->visibleRecordCount(), count + 1);
        } else {
            // Under the filter for valid receipts a void one no longer belongs in the list, so the
            // count falls back to what it was before R900.
            QTRY_VERIFY_WITH_TIMEOUT(here.tv->recordByKey("R900") < 0, 2000);
            QCOMPARE(here.tv->visibleRecordCount(), count);
        }
        QVERIFY(clock.elapsed() < 2000);

        // Deleted there: gone here.
        QVERIFY(other.remove("R020"));
        QTRY_VERIFY_WITH_TIMEOUT(!listed(here.tv).contains("R020"), 2000);
        QCOMPARE(here.tv->focusedKey(), QStringLiteral("R010"));

        // Nothing was read again as a whole.
        QVERIFY(reads.isEmpty());
        QVERIFY(bound.lock() == here.tv->rows());
        here.compareWithReread();

        // All deleted there: the list is read again, and is empty.
        QVERIFY(other.db->exec("delete from tb_ReceiptMain") > 0);
        QVERIFY(other.notify({}, true));
        QTRY_COMPARE_WITH_TIMEOUT(here.tv->visibleRecordCount(), 0, 2000);
        QCOMPARE(dialogs.errors(), 0);
    }

    // What the user does at this desk reaches the others, once committed, under
    // this desk's token, and this desk does not read its own news again.
    void thisDesksChangesAreAnnounced()
    {
        if (!haveServer())
            QSKIP(kNoServer);
        const QString database = serverDatabase();
        QVERIFY(!database.isEmpty());
        OtherDesk other{ConnectTo(desk(database))};
        QVERIFY(other.db);
        for (int i = 1; i <= 12; ++i)
            QVERIFY(other.insert(QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')), i * 10));
        // Made before the desk does anything, so no announcement is missed.
        Ear ear(desk(database));

        Desk here(ConnectTo(desk(database)), 0);
        DialogRecorder dialogs;
        QTRY_VERIFY_WITH_TIMEOUT(here.listener && here.listener->isListening(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!here.list->loader()->isLoading(), 10000);
        QSignalSpy reads(here.list->loader(), &GridLoader::loadingChanged);

        // The answer is queued before the click, because the question comes up while the menu item
        // is being handled.
        dialogs.answers = {true};
        rightClickAt(here.viewport(), here.rowAt("R005"), "miSetVoid");
        // Compared without waiting: the desk shows its own change at once, while the announcement
        // has to travel and is polled for.
        QCOMPARE(here.statusOf("R005"), QStringLiteral("作废"));
        QTRY_COMPARE_WITH_TIMEOUT(ear.receiptsFrom(DeskToken()), QStringList{"R005"}, 2000);

        dialogs.answers = {true};
        rightClickAt(here.viewport(), here.rowAt("R005"), "miSetValid");
        QTRY_COMPARE_WITH_TIMEOUT(ear.receiptsFrom(DeskToken()), (QStringList{"R005", "R005"}),
                                  2000);

        dialogs.answers = {true};
        rightClickAt(here.viewport(), here.rowAt("R007"), "miDeleteSelected");
        QVERIFY(here.tv->recordByKey("R007") < 0);
        QTRY_COMPARE_WITH_TIMEOUT(ear.receiptsFrom(DeskToken()),
                                  (QStringList{"R005", "R005", "R007"}), 2000);

        // A new receipt typed in and saved.
        TfrmEdit* editor = here.main->frmEdit;
        here.main->PageControl1->setCurrentIndex(1);
        typeText(editor->edtMainName, "新客人");
        // Price and count are emptied first, so the digits typed next do not mix with what the
        // boxes already hold.
        for (QLineEdit* edit : {editor->edtAdultPrice, editor->edtAdultCount}) {
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
        }
        QTest::keyClicks(editor->edtAdultPrice, "120");
        QTest::keyClicks(editor->edtAdultCount, "2");
        QTest::mouseClick(editor->btnSave, Qt::LeftButton);
        here.main->PageControl1->setCurrentIndex(0);
        // The number is read from the newest row in the database, not from the editor. It must not
        // begin with R, which would make it one of the rows inserted above.
        const QString number =
            GetList("select ReceiptNO from tb_ReceiptMain order by id desc limit 1").value(0);
        QVERIFY(!number.isEmpty() && !number.startsWith('R'));
        QCOMPARE(listed(here.tv).first(), number);
        QTRY_COMPARE_WITH_TIMEOUT(ear.receiptsFrom(DeskToken()).size(), 4, 2000);
        QCOMPARE(ear.receiptsFrom(DeskToken()).last(), number);

        // Its own news came back to this desk too; it was passed over.
        QTest::qWait(300);
        QVERIFY(reads.isEmpty());
        QCOMPARE(dialogs.errors(), 0);
    }
};

QTEST_MAIN(TestLiveList)
#include "tst_livelist.moc"
