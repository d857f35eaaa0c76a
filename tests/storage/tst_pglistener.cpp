// The desks of the network edition hear of each other's receipts through the
// server: a listener on its own connection receives what another connection
// sends, passes over its own desk's news, and comes back after the server
// dropped it. Skips without a cluster named by TABIRO_PG_* (scripts/pg-cluster).

#include "support/TestSupport.h"
#include "support/PgTestSupport.h"

#include "storage/DbError.h"
#include "storage/DbRunner.h"
#include "storage/PgConnection.h"
#include "storage/PgListener.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const char* const kNoServer =
    "no PostgreSQL server: TABIRO_PG_HOST etc. are not set (scripts/pg-cluster run -- ctest ...)";


// Every number the spy's signals carried, in order.
QStringList received(const QSignalSpy& spy)
{
    QStringList numbers;
    for (const QList<QVariant>& signal : spy)
        numbers << signal.at(0).toStringList();
    return numbers;
}

} // namespace

class TestPgListener : public QObject
{
    Q_OBJECT

    PgSettings m_admin;
    QString m_role; // a login role of this run, reached by TCP with a password
    QTemporaryDir m_secrets;
    std::unique_ptr<PgConnection> m_adminConnection;
    QStringList m_databases;
    QList<DbError> m_reports;

    bool haveServer() const { return m_admin.isSet(); }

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

    QString newDatabase()
    {
        const QString name = QStringLiteral("tabiro_l_") + RandomWord(10);
        // Names made here; CREATE DATABASE takes no bound values.
        if (m_adminConnection->exec(
                QStringLiteral("create database %1 owner %2").arg(name, m_role)) < 0)
            return {};
        m_databases << name;
        return name;
    }


    // Sends as the program does, on `db`, in the name of `token`.
    static bool send(PgConnection& db, const QString& token, const QStringList& numbers,
                     bool all = false)
    {
        for (const QString& payload : ReceiptPayloads(token, numbers, all)) {
            DbRowsPtr rows;
            if (!db.query(&rows, QStringLiteral("select pg_notify(?, ?)"),
                          {ReceiptsChannel(), payload}))
                return false;
        }
        return true;
    }

    // A database, a listener on it and another desk's connection to it.
    struct Setup
    {
        QString database;
        std::unique_ptr<PgListener> listener;
        std::unique_ptr<PgConnection> other;
    };
    bool setUp(Setup* s)
    {
        s->database = newDatabase();
        if (s->database.isEmpty())
            return false;
        s->listener = std::make_unique<PgListener>(desk(s->database));
        s->listener->setRetryInterval(200);
        s->other = ConnectTo(desk(s->database));
        s->listener->start();
        return s->other && QTest::qWaitFor([&] { return s->listener->isListening(); }, 10000);
    }

private slots:
    void initTestCase()
    {
        SetDbReporter({[this](const DbError& e) { m_reports << e; }, {}, {}});
        m_admin = PgSettings::fromEnvironment();
        if (!haveServer())
            return;
        m_adminConnection = ConnectTo(m_admin);
        QVERIFY2(m_adminConnection, "the cluster named by TABIRO_PG_* does not answer");
        // A role of its own, so that tests running beside this one keep theirs.
        m_role = QStringLiteral("tabiro_desk_") + RandomWord(8);
        const QString password = RandomWord(24);
        QVERIFY(m_adminConnection->exec(
                    QStringLiteral("create role %1 login password '%2'").arg(m_role, password)) >=
                0);
        QFile file(m_secrets.filePath(QStringLiteral("desk.pw")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        file.write(password.toUtf8() + "\n");
    }

    void cleanupTestCase()
    {
        if (!m_adminConnection)
            return;
        for (const QString& name : std::as_const(m_databases))
            m_adminConnection->exec(
                QStringLiteral("drop database if exists %1 with (force)").arg(name));
        if (!m_role.isEmpty())
            m_adminConnection->exec(QStringLiteral("drop role if exists %1").arg(m_role));
    }

    void init() { m_reports.clear(); }

    // Numbers that would break a payload made by hand, many numbers that need
    // several payloads, and numbers sent in a transaction: heard at its commit
    // and not at all when it is rolled back.
    void anotherDesksNewsArrives()
    {
        if (!haveServer())
            QSKIP(kNoServer);
        Setup s;
        QVERIFY(setUp(&s));
        QSignalSpy spy(s.listener.get(), &PgListener::receiptsChanged);
        QSignalSpy everything(s.listener.get(), &PgListener::allReceiptsChanged);

        const QStringList odd = {"R001", "O'Brien\",]}", "张三-0002", "back\\slash", "R001"};
        QElapsedTimer clock;
        clock.start();
        QVERIFY(send(*s.other, "desk-b", odd));
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 2000);
        QVERIFY(clock.elapsed() < 2000);
        // Each number once.
        QCOMPARE(received(spy), odd.mid(0, 4));

        spy.clear();
        QStringList many;
        for (int i = 0; i < 3000; ++i)
            many << QStringLiteral("%1-%2").arg(QString(12, u'号')).arg(i);
        const QStringList payloads = ReceiptPayloads("desk-b", many);
        QVERIFY(payloads.size() > 1);
        for (const QString& payload : payloads)
            QVERIFY(payload.toUtf8().size() < 8000);
        QVERIFY(s.other->begin());
        QVERIFY(send(*s.other, "desk-b", many));
        QTest::qWait(300);
        QVERIFY(spy.isEmpty()); // not before the commit
        QVERIFY(s.other->commit());
        QTRY_COMPARE_WITH_TIMEOUT(received(spy).size(), many.size(), 2000);
        QCOMPARE(received(spy), many);

        spy.clear();
        QVERIFY(s.other->begin());
        QVERIFY(send(*s.other, "desk-b", {"R-ROLLED-BACK"}));
        s.other->rollback();
        QVERIFY(send(*s.other, "desk-b", {"R-AFTER"}));
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 2000);
        QCOMPARE(received(spy), QStringList{"R-AFTER"});

        // A number no payload can carry: everything is read again instead.
        QCOMPARE(everything.size(), 0);
        QVERIFY(send(*s.other, "desk-b", {QString(9000, u'x')}));
        QTRY_COMPARE_WITH_TIMEOUT(everything.size(), 1, 2000);
        QVERIFY(send(*s.other, "desk-b", {}, true));
        QTRY_COMPARE_WITH_TIMEOUT(everything.size(), 2, 2000);
        QCOMPARE(m_reports.size(), 0);
    }

    // This desk's own news, and payloads no desk sent, are passed over.
    void ownNewsIsPassedOver()
    {
        if (!haveServer())
            QSKIP(kNoServer);
        Setup s;
        QVERIFY(setUp(&s));
        QSignalSpy spy(s.listener.get(), &PgListener::receiptsChanged);
        QSignalSpy everything(s.listener.get(), &PgListener::allReceiptsChanged);
        QVERIFY(send(*s.other, DeskToken(), {"MINE-1"}));
        QVERIFY(send(*s.other, DeskToken(), {}, true));
        for (const char* junk : {"not json", "[\"R1\"]", "{\"receipts\":[\"R2\"]}",
                                 "{\"desk\":7,\"receipts\":[\"R3\"]}"}) {
            DbRowsPtr rows;
            QVERIFY(s.other->query(&rows, QStringLiteral("select pg_notify(?, ?)"),
                                   {ReceiptsChannel(), QString::fromLatin1(junk)}));
        }
        QVERIFY(send(*s.other, "desk-b", {"THEIRS-1"}));
        // Delivered in order: once theirs is here, the others were read.
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 2000);
        QCOMPARE(received(spy), QStringList{"THEIRS-1"});
        QCOMPARE(everything.size(), 0);
        QVERIFY(!DeskToken().isEmpty());
    }

    // The server drops the listener's connection: it comes back by itself, says
    // that news may have been missed, and hears the news sent afterwards.
    void listenerComesBackAfterTheServerDroppedIt()
    {
        if (!haveServer())
            QSKIP(kNoServer);
        Setup s;
        QVERIFY(setUp(&s));
        QSignalSpy spy(s.listener.get(), &PgListener::receiptsChanged);
        QSignalSpy everything(s.listener.get(), &PgListener::allReceiptsChanged);
        QSignalSpy listening(s.listener.get(), &PgListener::listeningChanged);

        DbRowsPtr killed;
        QVERIFY(m_adminConnection->query(
            &killed,
            QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                           "where datname = ? and query like 'listen %'"),
            {s.database}));
        QCOMPARE(killed->rowCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!listening.isEmpty(), 5000);
        QCOMPARE(listening.first().at(0).toBool(), false);
        QVERIFY(!s.listener->isListening());
        QVERIFY(!s.listener->lastError().isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(s.listener->isListening(), 10000);
        QCOMPARE(listening.size(), 2);
        QCOMPARE(everything.size(), 1);
        QVERIFY(send(*s.other, "desk-b", {"R-LATER"}));
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 2000);
        QCOMPARE(received(spy), QStringList{"R-LATER"});
    }

    // A server that is not there: tried again and again, quietly, without
    // holding up the event loop; heard once it is reachable.
    void listenerWaitsForAnAbsentServer()
    {
        if (!haveServer())
            QSKIP(kNoServer);
        PgSettings missing = desk(QStringLiteral("tabiro_l_") + RandomWord(10));
        PgListener listener(missing);
        listener.setRetryInterval(100);
        QSignalSpy listening(&listener, &PgListener::listeningChanged);
        listener.start();
        QTRY_VERIFY_WITH_TIMEOUT(!listener.lastError().isEmpty(), 5000);
        QVERIFY(!listener.isListening());
        // Created now, under the name it keeps trying.
        QVERIFY(m_adminConnection->exec(
                    QStringLiteral("create database %1 owner %2").arg(missing.dbname, m_role)) >=
                0);
        m_databases << missing.dbname;
        QTRY_VERIFY_WITH_TIMEOUT(listener.isListening(), 10000);
        QCOMPARE(listening.size(), 1);
        auto other = ConnectTo(missing);
        QVERIFY(other);
        QSignalSpy spy(&listener, &PgListener::receiptsChanged);
        QVERIFY(send(*other, "desk-b", {"R-FIRST"}));
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 2000);
        QCOMPARE(received(spy), QStringList{"R-FIRST"});
    }
};

QTEST_GUILESS_MAIN(TestPgListener)
#include "tst_pglistener.moc"
