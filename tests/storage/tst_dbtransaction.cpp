// Transactions against a database that other programs use at the same time: a
// failure always ends the transaction, a busy database is waited for and then
// reported, and nothing is reported saved that did not reach the file.

#include "support/TestSupport.h"

#include "storage/DbConnection.h"
#include "storage/DbHelper.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

// A second program's connection to the test's database.
class Other
{
public:
    explicit Other(const TestHome& home)
    {
        QString error;
        m_db = OpenDatabaseFile(home.dbPath(), DBPwdEmpty ? QString() : kDefaultDbKey, &error);
        if (!m_db)
            qFatal("cannot open a second connection: %s", qPrintable(error));
    }
    ~Other() { sqlite3_close_v2(m_db); }
    Other(const Other&) = delete;
    Other& operator=(const Other&) = delete;

    int exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    // The first column of every row.
    QStringList column(const char* sql)
    {
        QStringList values;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return {QStringLiteral("error: ") + LastError(m_db)};
        while (sqlite3_step(stmt) == SQLITE_ROW)
            values << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return values;
    }
    // Whether this connection could write right now, without waiting: false
    // while any other connection (ours included) holds the write lock.
    bool canWriteNow()
    {
        sqlite3_busy_timeout(m_db, 0);
        const bool free = exec("begin immediate") == SQLITE_OK;
        exec("rollback");
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        return free;
    }
    // Holds a read transaction, as a database browser left open does.
    void holdRead()
    {
        exec("begin");
        column("select count(*) from tb_ReceiptMain");
    }
    void end() { exec("commit"); }

private:
    sqlite3* m_db = nullptr;
};

bool sharedInAutocommit()
{
    QString error;
    sqlite3* db = SharedConnection(&error);
    return db && sqlite3_get_autocommit(db);
}

// What a dialog saw of the database when it appeared.
struct Seen
{
    DialogRequest request;
    bool autocommit = false;
    bool othersCanWrite = false;
};

// Records every message together with the state of the locks at that moment.
class LockWitness
{
public:
    explicit LockWitness(Other& other) : m_previous(CurrentDialogHandler())
    {
        SetDialogHandler([this, &other](const DialogRequest& request) {
            shown << Seen{request, sharedInAutocommit(), other.canWriteNow()};
            return false;
        });
    }
    ~LockWitness() { SetDialogHandler(m_previous); }
    QList<Seen> shown;

private:
    DialogHandler m_previous;
};

bool insertReceipt(const QString& number)
{
    return ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO, MainName) values (?, ?, ?)",
                      {QStringLiteral("有效"), number, QStringLiteral("张三")}) &&
           ExecInsert("insert into tb_ReceiptDetail ([index], ReceiptNO, Years, Name) "
                      "values (1, ?, '成人', '甲')",
                      {number});
}

const QString kLocked = QStringLiteral("【详情】\r\ndatabase is locked");

} // namespace

class TestDbTransaction : public QObject
{
    Q_OBJECT

private slots:
    // The failure that lost receipts: a program holds a read transaction across
    // our commit. The commit waits, fails, is rolled back and reported after the
    // rollback; the next save, once the reader is gone, reaches the file.
    void readerAcrossCommitLosesNothing()
    {
        TestHome home;
        Other reader(home);
        Other witness(home);
        LockWitness dialogs(witness);
        reader.holdRead();

        QElapsedTimer clock;
        clock.start();
        {
            DbTransaction tx;
            QVERIFY(tx.isActive());
            QVERIFY(insertReceipt("R1"));
            QVERIFY(!witness.canWriteNow()); // the write lock is ours
            QVERIFY(!tx.commit());
            QVERIFY(tx.failed());
            QVERIFY(tx.isBusy());
            QVERIFY(!tx.isActive());
        }
        QVERIFY(clock.elapsed() >= kBusyTimeoutMs - 500); // it waited first
        QCOMPARE(LastDbError().kind, DbErrorKind::Busy);
        QCOMPARE(dialogs.shown.size(), 1);
        const Seen& report = dialogs.shown.first();
        QCOMPARE(report.request.kind, DialogKind::Error);
        QVERIFY(report.request.text.startsWith(kDbBusyText + "\r\n\r\n【方法】"));
        QVERIFY2(report.request.text.endsWith(kLocked), qPrintable(report.request.text));
        QVERIFY(report.autocommit);
        QVERIFY(report.othersCanWrite);

        // The reader still there: the next save fails too, and says so.
        {
            DbTransaction tx;
            QVERIFY(insertReceipt("R2"));
            QVERIFY(!tx.commit());
        }
        QCOMPARE(dialogs.shown.size(), 2);

        reader.end();
        {
            DbTransaction tx;
            QVERIFY(insertReceipt("R3"));
            QVERIFY(tx.commit());
            QVERIFY(!tx.failed());
        }
        QCOMPARE(dialogs.shown.size(), 2);
        QCOMPARE(LastDbError().kind, DbErrorKind::None);

        // What another program finds in the file.
        Other later(home);
        QCOMPARE(later.column("select ReceiptNO from tb_ReceiptMain"), QStringList{"R3"});
        QCOMPARE(later.column("select ReceiptNO from tb_ReceiptDetail"), QStringList{"R3"});
        CloseSharedConnection();
        QVERIFY(!QFile::exists(home.dbPath() + "-journal"));
    }

    // Busy means wait: a lock released within the busy timeout costs a pause,
    // not a failure.
    void shortLockIsWaitedFor_data()
    {
        QTest::addColumn<bool>("writer");
        QTest::newRow("a reader across our commit") << false;
        QTest::newRow("a writer across our begin") << true;
    }
    void shortLockIsWaitedFor()
    {
        QFETCH(bool, writer);
        TestHome home;
        DialogRecorder dialogs;
        std::atomic<bool> holding{false};
        std::thread other([&] {
            Other program(home);
            if (writer)
                program.exec("begin immediate");
            else
                program.holdRead();
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            program.end();
        });
        while (!holding)
            std::this_thread::yield();
        QElapsedTimer clock;
        clock.start();
        bool committed = false;
        {
            DbTransaction tx;
            committed = tx.isActive() && insertReceipt("R1") && tx.commit();
        }
        other.join();
        QVERIFY(committed);
        QVERIFY(clock.elapsed() >= 500);
        QCOMPARE(dialogs.shown.size(), 0);
        QCOMPARE(Other(home).column("select ReceiptNO from tb_ReceiptMain"), QStringList{"R1"});
    }

    // Another program holds the write lock longer than the busy timeout: the
    // transaction does not begin, and a single write outside one fails; each says
    // so in Chinese, and nothing is written.
    void writeLockHeldTooLong()
    {
        TestHome home;
        Other writer(home);
        DialogRecorder dialogs;
        QCOMPARE(writer.exec("begin immediate"), SQLITE_OK);
        {
            DbTransaction tx;
            QVERIFY(!tx.isActive());
            QVERIFY(tx.failed());
            QVERIFY(tx.isBusy());
            QVERIFY(!tx.commit());
        }
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(dialogs.lastText().startsWith(kDbBusyText));
        QVERIFY(dialogs.lastText().contains("【方法】DbTransaction"));
        QVERIFY(sharedInAutocommit());

        QVERIFY(!ExecInsert("insert into tb_Paytype (Name) values ('现金')"));
        QCOMPARE(LastDbError().kind, DbErrorKind::Busy);
        QCOMPARE(dialogs.errors(), 2);
        QVERIFY(dialogs.lastText().startsWith(kDbBusyText));
        QVERIFY(dialogs.lastText().contains("【方法】ExecSQL"));
        QVERIFY(sharedInAutocommit());
        writer.end();
        QCOMPARE(Other(home).column("select count(*) from tb_Paytype"), QStringList{"0"});
    }

    // Any failure inside a transaction rolls all of it back at once and lets go
    // of the lock; what the flow then still runs writes nothing, and the one
    // report appears when the transaction is over.
    void failureEndsTheWholeTransaction_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("nested");
        QTest::addColumn<QString>("detail");
        QTest::newRow("statement that does not compile")
            << "insert into tb_Nothing values (1)" << false << "no such table: tb_Nothing";
        QTest::newRow("statement refused while running")
            << "insert into tb_Guest (Name) values ('boom')" << false << "disk on fire";
        QTest::newRow("select") << "select * from tb_Nothing" << false
                                << "【方法】GetQuery\r\n\r\n【详情】\r\nno such table";
        QTest::newRow("inside a nested transaction")
            << "insert into tb_Guest (Name) values ('boom')" << true << "disk on fire";
    }
    void failureEndsTheWholeTransaction()
    {
        QFETCH(QString, failing);
        QFETCH(bool, nested);
        QFETCH(QString, detail);
        TestHome home;
        QCOMPARE(ExecAffected("create trigger boom before insert on tb_Guest when new.Name = "
                              "'boom' begin select raise(abort, 'disk on fire'); end"),
                 0);
        Other other(home);
        LockWitness dialogs(other);
        {
            DbTransaction tx;
            QVERIFY(ExecInsert("insert into tb_Paytype (Name) values ('before')"));
            QVERIFY(!other.canWriteNow());
            {
                std::optional<DbTransaction> inner;
                if (nested) {
                    inner.emplace();
                    QVERIFY(inner->isActive());
                }
                if (failing.startsWith("select")) {
                    DbQuery q;
                    QVERIFY(!GetQuery(q, failing));
                } else {
                    QVERIFY(!ExecSQL(failing));
                }
                if (inner) {
                    QVERIFY(inner->failed());
                    QVERIFY(!inner->commit());
                }
            }
            // Rolled back already, the lock released, nothing said yet.
            QVERIFY(tx.failed());
            QVERIFY(!tx.isActive());
            QCOMPARE(tx.errorKind(), DbErrorKind::Failed);
            QVERIFY(sharedInAutocommit());
            QVERIFY(other.canWriteNow());
            QVERIFY(dialogs.shown.isEmpty());

            // The flow goes on regardless: none of it may land in the file.
            QVERIFY(!ExecInsert("insert into tb_Paytype (Name) values ('after')"));
            QVERIFY(!DbTransaction().isActive());
            QVERIFY(!tx.commit());
        }
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().request.kind, DialogKind::Error);
        QVERIFY2(dialogs.shown.first().request.text.contains(detail),
                 qPrintable(dialogs.shown.first().request.text));
        QVERIFY(dialogs.shown.first().othersCanWrite);
        QCOMPARE(other.column("select count(*) from tb_Paytype"), QStringList{"0"});
        QCOMPARE(other.column("select count(*) from tb_Guest"), QStringList{"0"});
    }

    // Messages asked for while the lock is held wait for the end; a question,
    // which needs its answer, does not.
    void messagesWaitUntilTheLockIsGone()
    {
        TestHome home;
        Other other(home);
        LockWitness dialogs(other);
        {
            DbTransaction tx;
            QVERIFY(insertReceipt("R1"));
            ShowNoticeMessage("notice");
            QVERIFY(!AskConfirmation("question"));
            ShowDoneMessage("done");
            QCOMPARE(dialogs.shown.size(), 1);
            QCOMPARE(dialogs.shown.first().request.text, QStringLiteral("question"));
            QVERIFY(tx.commit());
        }
        QCOMPARE(dialogs.shown.size(), 3);
        QCOMPARE(dialogs.shown.at(1).request.text, QStringLiteral("notice"));
        QCOMPARE(dialogs.shown.at(2).request.text, QStringLiteral("done"));
        QVERIFY(dialogs.shown.at(1).othersCanWrite);
        QVERIFY(dialogs.shown.at(2).othersCanWrite);
    }

    // A transaction left open on the connection (a stray BEGIN) must not
    // swallow the writes that follow it.
    void strayOpenTransactionIsEnded()
    {
        TestHome home;
        DialogRecorder dialogs;
        Other other(home);
        QVERIFY(!ExecSQL("begin immediate"));
        QVERIFY(!other.canWriteNow());
        QVERIFY(ExecInsert("insert into tb_Paytype (Name) values ('现金')"));
        QVERIFY(other.canWriteNow());
        QCOMPARE(other.column("select Name from tb_Paytype"), QStringList{"现金"});
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // The connection closed under an open transaction (the file re-opened):
    // the transaction cannot commit what the old connection rolled back.
    void connectionClosedUnderTheTransaction()
    {
        TestHome home;
        DialogRecorder dialogs;
        {
            DbTransaction tx;
            QVERIFY(insertReceipt("R1"));
            QVERIFY(TestConnection());
            QVERIFY(!insertReceipt("R2"));
            QVERIFY(!tx.commit());
            QVERIFY(tx.failed());
        }
        QCOMPARE(dialogs.errors(), 1);
        QCOMPARE(Other(home).column("select count(*) from tb_ReceiptMain"), QStringList{"0"});
        QVERIFY(insertReceipt("R3"));
        QCOMPARE(Other(home).column("select ReceiptNO from tb_ReceiptMain"), QStringList{"R3"});
    }

    // A batch outside a transaction is one transaction of its own.
    void batchOutsideATransactionIsAllOrNothing()
    {
        TestHome home;
        Other reader(home);
        DialogRecorder dialogs;
        reader.holdRead();
        QVERIFY(!ExecSQL("insert into tb_Paytype (Name) values ('a');"
                         "insert into tb_Paytype (Name) values ('b');"));
        QCOMPARE(LastDbError().kind, DbErrorKind::Busy);
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(dialogs.lastText().startsWith(kDbBusyText));
        QVERIFY(sharedInAutocommit());
        reader.end();
        QCOMPARE(Other(home).column("select count(*) from tb_Paytype"), QStringList{"0"});
        QVERIFY(ExecSQL("insert into tb_Paytype (Name) values ('a');"
                        "insert into tb_Paytype (Name) values ('b');"));
        QCOMPARE(Other(home).column("select count(*) from tb_Paytype"), QStringList{"2"});
    }
};

QTEST_MAIN(TestDbTransaction)
#include "tst_dbtransaction.moc"
