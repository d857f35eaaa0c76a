// Receipt numbers when several front desks save at the same moment: every
// receipt gets a number of its own and the sequence has no gap, on the SQLite
// file and on a PostgreSQL server (skipped, saying why, when TABIRO_PG_* name
// none). A desk is this program started again with --desk.

#include "support/TestSupport.h"
#include "support/PgTestSupport.h"

#include "database/PgCreate.h"
#include "receipts/ReceiptStore.h"
#include "storage/DbBackend.h"
#include "storage/DbHelper.h"
#include "storage/PgConnection.h"
#include "storage/ServerEdition.h"

#include <QDateTime>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

constexpr int kDesks = 3;
constexpr int kReceipts = 30;
const QString kPrefix = QStringLiteral("NO");

// Saves tried again when another desk held the file past the busy timeout, as a
// clerk clicks once more; any other failure ends the desk.
constexpr int kMaxAttempts = 20;

// A desk: connects, says "ready", waits for a line on standard input, saves
// `receipts` receipts, printing the number of each, and exits 1 at the first
// save that fails.
int runDesk(const QString& desk, int receipts, const QString& serverDatabase)
{
    if (!serverDatabase.isEmpty()) {
        PgSettings settings = PgSettings::fromEnvironment();
        settings.dbname = serverDatabase;
        auto pg = std::make_unique<PgConnection>();
        QString error;
        if (!pg->open(settings, &error)) {
            std::printf("failed\t%s\n", qPrintable(error));
            return 1;
        }
        UseServerBackend(std::move(pg));
    }
    if (GetList(QStringLiteral("select BeginNum from tb_ReceiptNO")).isEmpty())
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    char go[16];
    if (!std::fgets(go, sizeof go, stdin))
        return 1;
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    for (int n = 0; n < receipts; ++n) {
        ReceiptDraft d;
        d.receiptDate = QStringLiteral("2026-03-01 09:00:00");
        d.destination = QStringLiteral("西湖一日游");
        d.grouptype = GrouptypeJoined;
        d.mainName = QStringLiteral("%1-%2").arg(desk).arg(n);
        d.mainIDCard = QStringLiteral("ID-%1-%2").arg(desk).arg(n);
        d.adultCount = 1;
        d.adultPriceFen = d.totalFen = d.realTotalFen = 12000;
        d.paytype = QStringLiteral("现金");
        d.creator = desk;
        d.lines << ReceiptLine{1, QStringLiteral("成人"), QStringLiteral("G-%1-%2").arg(desk).arg(n),
                               QString(), QString(), QString()};
        StoreResult result;
        int attempts = 0;
        do {
            result = InsertNewReceipt(d);
        } while (!result.ok && result.refusal.isEmpty() &&
                 LastDbError().kind == DbErrorKind::Busy && ++attempts < kMaxAttempts);
        if (!result.ok) {
            std::printf("failed\t%s\n",
                        qPrintable((result.refusal + LastDbError().message).simplified()));
            return 1;
        }
        std::printf("saved\t%s\n", qPrintable(result.receiptNo));
    }
    std::printf("window\t%lld\t%lld\n", start, QDateTime::currentMSecsSinceEpoch());
    std::fflush(stdout);
    return 0;
}


QStringList column(DbBackend& db, const QString& sql)
{
    DbRowsPtr rows;
    if (!db.query(&rows, sql))
        return {QStringLiteral("<failed: %1>").arg(db.lastError().message)};
    QStringList values;
    for (int r = 0; r < rows->rowCount(); ++r)
        values << rows->value(r, 0).toString();
    return values;
}

} // namespace

class TestConcurrentNumbers : public QObject
{
    Q_OBJECT

    PgSettings m_admin;
    std::unique_ptr<PgConnection> m_adminConnection;
    QStringList m_databases;

    // Starts the desks together on `db` (prepared by the caller), lets them save,
    // and checks every number the desks were given against what is stored.
    void saveAtOnce(DbBackend& db, const QProcessEnvironment& env, const QStringList& extra)
    {
        // A prefix and a five-digit sequence from 1, with the day between them.
        QCOMPARE(db.exec(QStringLiteral(
                             "update tb_ReceiptNO set PreCustom = ?, PreDate = 1, BeginNum = ?"),
                         {kPrefix, QStringLiteral("00001")}),
                 1);

        std::vector<std::unique_ptr<QProcess>> desks;
        for (int i = 0; i < kDesks; ++i) {
            auto desk = std::make_unique<QProcess>();
            desk->setProcessEnvironment(env);
            desk->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            desk->start(QCoreApplication::applicationFilePath(),
                        QStringList{"--desk", QStringLiteral("D%1").arg(i), "--receipts",
                                    QString::number(kReceipts)} +
                            extra);
            desks.push_back(std::move(desk));
        }
        for (auto& desk : desks) {
            QVERIFY(desk->waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(desk->canReadLine() ||
                                         desk->state() == QProcess::NotRunning,
                                     60000);
            QCOMPARE(desk->readLine().trimmed(), QByteArray("ready"));
        }
        // Written out to every desk before waiting for any.
        for (auto& desk : desks)
            desk->write("go\n");
        for (auto& desk : desks)
            QVERIFY(desk->waitForBytesWritten(10000));

        QStringList given;
        qint64 lastStart = 0;
        qint64 firstEnd = std::numeric_limits<qint64>::max();
        for (auto& desk : desks) {
            QVERIFY(desk->waitForFinished(300000));
            const QByteArray out = desk->readAllStandardOutput();
            QVERIFY2(desk->exitStatus() == QProcess::NormalExit && desk->exitCode() == 0,
                     out.constData());
            for (const QByteArray& line : out.split('\n')) {
                const QList<QByteArray> f = line.split('\t');
                if (f.size() == 2 && f[0] == "saved")
                    given << QString::fromUtf8(f[1]);
                if (f.size() == 3 && f[0] == "window") {
                    lastStart = std::max(lastStart, f[1].toLongLong());
                    firstEnd = std::min(firstEnd, f[2].toLongLong());
                }
            }
        }
        QCOMPARE(given.size(), kDesks * kReceipts);
        const QSet<QString> distinct(given.begin(), given.end());
        QCOMPARE(distinct.size(), given.size());

        // Stored as given, each registered as used, and the sequence moved past them.
        const QStringList stored =
            column(db, QStringLiteral("select ReceiptNO from tb_ReceiptMain"));
        QCOMPARE(QSet<QString>(stored.begin(), stored.end()), distinct);
        QCOMPARE(stored.size(), given.size());
        const QStringList used =
            column(db, QStringLiteral("select ReceiptNO from tb_UsedReceiptNO"));
        QCOMPARE(QSet<QString>(used.begin(), used.end()), distinct);
        QCOMPARE(column(db, QStringLiteral("select BeginNum from tb_ReceiptNO")),
                 QStringList{QStringLiteral("%1").arg(kDesks * kReceipts + 1, 5, 10,
                                                      QLatin1Char('0'))});
        // The sequence parts are exactly 1 .. all receipts.
        static const QRegularExpression form(QStringLiteral("^NO\\d{8}(\\d{5})$"));
        QSet<int> sequence;
        for (const QString& number : given) {
            const QRegularExpressionMatch m = form.match(number);
            QVERIFY2(m.hasMatch(), qPrintable(number));
            sequence << m.captured(1).toInt();
        }
        QSet<int> expected;
        for (int n = 1; n <= kDesks * kReceipts; ++n)
            expected << n;
        QCOMPARE(sequence, expected);

        // The desks did save at the same time: every one had begun before any had
        // ended.
        QVERIFY2(lastStart < firstEnd, "the desks saved one after another");
        const QStringList creators =
            column(db, QStringLiteral("select Creator from tb_ReceiptMain order by ReceiptNO"));
        int turns = 0;
        for (int i = 1; i < creators.size(); ++i)
            turns += creators.at(i) != creators.at(i - 1);
        qInfo("the desks took turns %d times", turns);
    }

private slots:
    void initTestCase()
    {
        m_admin = PgSettings::fromEnvironment();
        if (!m_admin.isSet())
            return;
        m_adminConnection = std::make_unique<PgConnection>();
        QString error;
        QVERIFY2(m_adminConnection->open(m_admin, &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        for (const QString& name : std::as_const(m_databases))
            m_adminConnection->exec(QStringLiteral("drop database if exists %1").arg(name));
    }

    void desksShareTheFile()
    {
        TestHome home;
        auto db = MakeSqliteBackend();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TABIRO_HOME", home.path());
        saveAtOnce(*db, env, {});
    }

    void desksShareTheServer()
    {
        if (!m_admin.isSet())
            QSKIP("no PostgreSQL server: TABIRO_PG_HOST etc. are not set "
                  "(scripts/pg-cluster run -- ctest ...)");
        const QString name = QStringLiteral("tabiro_t_") + RandomWord(10);
        // The name is made here: CREATE DATABASE takes no bound values.
        QVERIFY2(m_adminConnection->exec(QStringLiteral("create database %1").arg(name)) >= 0,
                 qPrintable(m_adminConnection->lastError().message));
        m_databases << name;
        PgSettings settings = m_admin;
        settings.dbname = name;
        PgConnection db;
        QString error;
        QVERIFY2(db.open(settings, &error), qPrintable(error));
        QVERIFY2(CreateServerDatabase(db, &error), qPrintable(error));
        saveAtOnce(db, QProcessEnvironment::systemEnvironment(), {"--server", name});
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--desk")) {
        const auto option = [&](const char* name) {
            const qsizetype at = args.indexOf(QString::fromLatin1(name));
            return at > 0 ? args.value(at + 1) : QString();
        };
        return runDesk(option("--desk"), option("--receipts").toInt(), option("--server"));
    }
    TestConcurrentNumbers test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_concurrentnumbers.moc"
