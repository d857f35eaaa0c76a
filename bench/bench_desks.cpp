// Receipt numbers when several front desks save at once: N desk processes, each
// saving its receipts through InsertNewReceipt as fast as it can, all starting
// at the same moment. Every save is timed; afterwards every number is read back:
// no number may be given twice and none may be skipped.
//
//   bench_desks [--desks 2,5,10] [--receipts 1000] [--runs 3]
//               (or TABIRO_BENCH_RECEIPTS, TABIRO_BENCH_RUNS)
//
// The engine is the encrypted SQLite file of a temporary data home, or the
// PostgreSQL server named by TABIRO_PG_HOST etc. when they are set:
//
//   scripts/pg-cluster run -- build/bench/bench_desks
//
// where each run gets a database of its own, made as tabiro-mkdb --server makes
// one, and dropped afterwards. Every desk count runs once (first), then `runs`
// more times (median), beside a floor measured in the same run: one desk saving
// as many receipts alone. Exits non-zero when any number was given twice, any
// is missing from the sequence, or a save failed.
//
// A desk is this program started with --desk: it connects, says "ready", waits
// for a line on standard input, saves, then prints one line per save and its
// CPU time.

#include "database/DbCreate.h"
#include "database/PgCreate.h"
#include "receipts/ReceiptStore.h"
#include "storage/DbBackend.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/PgConnection.h"
#include "storage/ServerEdition.h"

#include "BenchTiming.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The numbering every run starts from: a prefix, the day, a five-digit sequence.
const QString kPrefix = QStringLiteral("BJ");
constexpr int kFirstNumber = 1;
// Saves refused because another program held the file past the busy timeout are
// tried again, as a clerk would click once more.
constexpr int kMaxAttempts = 20;

[[noreturn]] void die(const QString& why)
{
    std::fprintf(stderr, "bench_desks: %s\n", qPrintable(why));
    std::exit(2);
}

// CPU seconds a process of this machine has used, from /proc (-1 when unknown):
// a server backend's, when the server runs here.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // utime and stime are the 14th and 15th fields, 12th and 13th after the name.
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// A receipt as the editor hands one over: a lead guest and three companions,
// two adults and a child.
ReceiptDraft draftFor(int desk, int n)
{
    ReceiptDraft d;
    const QDateTime now = QDateTime::currentDateTime();
    d.receiptDate = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    d.destination = QStringLiteral("黄山二日游");
    d.startDate = now.addDays(3).toString(QStringLiteral("yyyy-MM-dd 07:30:00"));
    d.bus = QStringLiteral("火车站北广场");
    d.grouptype = n % 3 ? GrouptypeJoined : GrouptypeOwn;
    d.mainName = QStringLiteral("游客%1-%2").arg(desk).arg(n);
    d.mainPhone = QStringLiteral("138%1").arg(desk * 100000 + n, 8, 10, QLatin1Char('0'));
    d.mainIDCard = QStringLiteral("1101011990%1").arg(desk * 100000 + n, 8, 10, QLatin1Char('0'));
    d.adultCount = 3;
    d.childCount = 1;
    d.adultPriceFen = 58000;
    d.childPriceFen = 29000;
    d.totalFen = 3 * 58000 + 29000;
    d.realTotalFen = d.totalFen - (n % 4 ? 0 : 3000);
    d.paytype = n % 2 ? QStringLiteral("现金") : QStringLiteral("微信");
    d.remark = n % 5 ? QString() : QStringLiteral("靠窗座位，含午餐");
    d.creator = QStringLiteral("前台%1").arg(desk);
    const char* years[] = {"成人", "成人", "儿童"};
    for (int i = 0; i < 3; ++i) {
        ReceiptLine line;
        line.index = i + 1;
        line.years = QString::fromUtf8(years[i]);
        line.name = QStringLiteral("同行%1-%2-%3").arg(desk).arg(n).arg(i + 1);
        line.phone = QStringLiteral("139%1").arg(desk * 100000 + n, 8, 10, QLatin1Char('0'));
        line.idCard = QStringLiteral("3101012015%1%2")
                          .arg(desk * 100000 + n, 7, 10, QLatin1Char('0'))
                          .arg(i + 1);
        d.lines << line;
    }
    return d;
}

// One desk: `receipts` saves after the go line, each line of the answer
// "save <ms> <number> <attempts>", then "cpu <seconds> <server seconds>".
int runDesk(int desk, int receipts, const QString& serverDatabase)
{
    DBPwdEmpty = false;
    // A busy database is tried again and counted; anything else is told at once.
    SetDbReporter({[desk](const DbError& e) {
                       if (e.kind != DbErrorKind::Busy)
                           std::fprintf(stderr, "desk %d: %s: %s\n", desk, qPrintable(e.method),
                                        qPrintable(e.message));
                   },
                   {},
                   {}});
    qint64 backendPid = 0;
    if (!serverDatabase.isEmpty()) {
        PgSettings settings = PgSettings::fromEnvironment();
        settings.dbname = serverDatabase;
        auto pg = std::make_unique<PgConnection>();
        QString error;
        if (!pg->open(settings, &error))
            die(QStringLiteral("desk %1 cannot connect: %2").arg(desk).arg(error));
        DbRowsPtr rows;
        if (pg->query(&rows, QStringLiteral("select pg_backend_pid()")))
            backendPid = rows->value(0, 0).toLongLong();
        UseServerBackend(std::move(pg));
    }
    // Connected (and the key derived) before the start, as a desk is in the morning.
    if (GetList(QStringLiteral("select BeginNum from tb_ReceiptNO")).isEmpty())
        die(QStringLiteral("desk %1 cannot read the numbering").arg(desk));
    std::vector<ReceiptDraft> drafts;
    for (int n = 0; n < receipts; ++n)
        drafts.push_back(draftFor(desk, n));

    std::printf("ready\n");
    std::fflush(stdout);
    char go[16];
    if (!std::fgets(go, sizeof go, stdin))
        die(QStringLiteral("desk %1 got no start").arg(desk));

    struct Save
    {
        double ms;
        QString number;
        int attempts;
    };
    std::vector<Save> saves;
    saves.reserve(size_t(receipts));
    const double cpuBefore = bench::cpuSeconds();
    const double serverBefore = backendPid ? processCpuSeconds(backendPid) : -1;
    QString failure;
    for (int n = 0; n < receipts && failure.isEmpty(); ++n) {
        QElapsedTimer timer;
        timer.start();
        StoreResult result;
        int attempts = 0;
        do {
            ++attempts;
            result = InsertNewReceipt(drafts[size_t(n)]);
        } while (!result.ok && result.refusal.isEmpty() &&
                 LastDbError().kind == DbErrorKind::Busy && attempts < kMaxAttempts);
        if (!result.ok) {
            failure = result.refusal.isEmpty() ? LastDbError().message : result.refusal;
            break;
        }
        saves.push_back({timer.nsecsElapsed() / 1e6, result.receiptNo, attempts});
    }
    const double cpu = bench::cpuSeconds() - cpuBefore;
    const double server = backendPid ? processCpuSeconds(backendPid) - serverBefore : -1;
    for (const Save& s : saves)
        std::printf("save\t%.3f\t%s\t%d\n", s.ms, qPrintable(s.number), s.attempts);
    std::printf("cpu\t%.3f\t%.3f\n", cpu, serverBefore < 0 ? -1.0 : server);
    if (!failure.isEmpty())
        std::printf("failed\t%s\n", qPrintable(failure.simplified()));
    std::fflush(stdout);
    return failure.isEmpty() ? 0 : 1;
}

// ---- the parent ----

QString randomWord(int length)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString word;
    for (int i = 0; i < length; ++i)
        word += QLatin1Char(letters[QRandomGenerator::global()->bounded(36)]);
    return word;
}

// A fresh database for one run, on the engine the bench measures.
class Store
{
public:
    virtual ~Store() = default;
    // Environment and arguments the desks need to reach it.
    virtual void prepare(QProcessEnvironment* env, QStringList* args) const = 0;
    // The engine's own connection, for setting up and reading back.
    virtual DbBackend& db() = 0;
};

class SqliteStore final : public Store
{
public:
    SqliteStore()
    {
        if (!m_home.isValid())
            die(QStringLiteral("no temporary folder"));
        QDir(m_home.path()).mkdir(QStringLiteral("Data"));
        QString error;
        if (!CreateDatabase(m_home.path() + QStringLiteral("/Data/Data.dll"), kDefaultDbKey,
                            &error))
            die(error);
        CloseSharedConnection();
        qputenv("TABIRO_HOME", QFile::encodeName(m_home.path()));
        DBPwdEmpty = false;
        m_db = MakeSqliteBackend();
    }
    ~SqliteStore() override
    {
        m_db.reset();
        CloseSharedConnection();
        qunsetenv("TABIRO_HOME");
    }
    void prepare(QProcessEnvironment* env, QStringList*) const override
    {
        env->insert(QStringLiteral("TABIRO_HOME"), m_home.path());
    }
    DbBackend& db() override { return *m_db; }

private:
    QTemporaryDir m_home;
    std::unique_ptr<DbBackend> m_db;
};

class ServerStore final : public Store
{
public:
    explicit ServerStore(const PgSettings& admin)
    {
        QString error;
        if (!m_adminConnection.open(admin, &error))
            die(QStringLiteral("cannot connect to %1: %2").arg(admin.describe(), error));
        m_name = QStringLiteral("tabiro_bench_") + randomWord(10);
        // The name is made here: CREATE DATABASE takes no bound values.
        if (m_adminConnection.exec(
                QStringLiteral("create database %1 encoding 'UTF8'").arg(m_name)) < 0)
            die(m_adminConnection.lastError().message);
        PgSettings settings = admin;
        settings.dbname = m_name;
        if (!m_db.open(settings, &error) || !CreateServerDatabase(m_db, &error))
            die(error);
    }
    ~ServerStore() override
    {
        m_db.close();
        m_adminConnection.exec(QStringLiteral("drop database if exists %1").arg(m_name));
    }
    void prepare(QProcessEnvironment*, QStringList* args) const override
    {
        *args << QStringLiteral("--server") << m_name;
    }
    DbBackend& db() override { return m_db; }

private:
    PgConnection m_adminConnection;
    QString m_name;
    PgConnection m_db;
};

QStringList column(DbBackend& db, const QString& sql)
{
    DbRowsPtr rows;
    if (!db.query(&rows, sql))
        die(QStringLiteral("%1: %2").arg(sql, db.lastError().message));
    QStringList values;
    for (int r = 0; r < rows->rowCount(); ++r)
        values << rows->value(r, 0).toString();
    return values;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t rank = size_t(std::ceil(p * double(v.size())));
    return v[std::min(v.size() - 1, rank > 0 ? rank - 1 : 0)];
}

struct RunResult
{
    int desks = 0;
    int receipts = 0;       // saved, as the desks reported
    double wall = 0;        // s, from the start to the last desk's end
    double cpu = 0;         // s, the desks' saving
    double serverCpu = -1;  // s, their server backends' (-1: not known)
    double p50 = 0;         // ms
    double p99 = 0;         // ms
    int retries = 0;        // saves tried again after a busy database
    int duplicates = 0;     // numbers given to more than one receipt
    int missing = 0;        // numbers of the sequence no receipt has
    int failedDesks = 0;
};

// N desks, each saving `receipts`, on a fresh database.
RunResult runDesks(const QString& self, bool server, int desks, int receipts)
{
    std::unique_ptr<Store> store;
    if (server)
        store = std::make_unique<ServerStore>(PgSettings::fromEnvironment());
    else
        store = std::make_unique<SqliteStore>();
    DbBackend& db = store->db();
    if (db.exec(QStringLiteral("update tb_ReceiptNO set PreCustom = ?, PreDate = 1, BeginNum = ?"),
                {kPrefix, QStringLiteral("%1").arg(kFirstNumber, 5, 10, QLatin1Char('0'))}) != 1)
        die(QStringLiteral("cannot set the numbering: %1").arg(db.lastError().message));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList extra;
    store->prepare(&env, &extra);
    std::vector<std::unique_ptr<QProcess>> processes;
    QEventLoop loop;
    int ready = 0;
    int finished = 0;
    for (int i = 0; i < desks; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcess* p = process.get();
        QObject::connect(p, &QProcess::readyReadStandardOutput, &loop, [&, p] {
            if (p->property("ready").toBool() || !p->canReadLine())
                return;
            if (p->readLine().trimmed() != "ready")
                die(QStringLiteral("a desk did not start"));
            p->setProperty("ready", true);
            if (++ready == desks)
                loop.quit();
        });
        QObject::connect(p, &QProcess::finished, &loop, [&] {
            if (++finished == desks || ready < desks)
                loop.quit();
        });
        p->start(self, QStringList{QStringLiteral("--desk"), QString::number(i + 1),
                                   QStringLiteral("--receipts"), QString::number(receipts)} +
                           extra);
        processes.push_back(std::move(process));
    }
    loop.exec();
    if (ready < desks)
        die(QStringLiteral("a desk ended before it was ready"));

    QElapsedTimer wall;
    wall.start();
    for (auto& p : processes)
        p->write("go\n");
    for (auto& p : processes)
        p->waitForBytesWritten(-1);
    if (finished < desks)
        loop.exec();
    RunResult r;
    r.desks = desks;
    r.wall = wall.nsecsElapsed() / 1e9;

    std::vector<double> latencies;
    QStringList reported;
    for (auto& p : processes) {
        p->waitForFinished(-1);
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
            ++r.failedDesks;
        for (const QByteArray& line : p->readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.split('\t');
            if (f.value(0) == "save" && f.size() == 4) {
                latencies.push_back(f[1].toDouble());
                reported << QString::fromUtf8(f[2]);
                r.retries += f[3].toInt() - 1;
            } else if (f.value(0) == "cpu" && f.size() == 3) {
                r.cpu += f[1].toDouble();
                if (f[2].toDouble() >= 0)
                    r.serverCpu = std::max(0.0, r.serverCpu) + f[2].toDouble();
            } else if (f.value(0) == "failed") {
                std::fprintf(stderr, "a desk failed: %s\n", f.value(1).constData());
            }
        }
    }
    r.receipts = int(reported.size());
    r.p50 = percentile(latencies, 0.50);
    r.p99 = percentile(latencies, 0.99);

    // What the desks were told against what the database holds.
    const QStringList stored = column(db, QStringLiteral("select ReceiptNO from tb_ReceiptMain"));
    const QSet<QString> reportedSet(reported.begin(), reported.end());
    const QSet<QString> storedSet(stored.begin(), stored.end());
    r.duplicates = int(reported.size() - reportedSet.size()) + int(stored.size() - storedSet.size());
    if (reportedSet != storedSet)
        std::fprintf(stderr, "the desks were told %lld numbers, the database holds %lld\n",
                     qint64(reportedSet.size()), qint64(storedSet.size()));
    // Every number is the prefix, the day and the sequence, which runs on across
    // days: from the first number to the last, and at least as far as the desks
    // saved receipts, each must be there.
    static const QRegularExpression form(QStringLiteral("^%1(\\d{8})(\\d+)$").arg(kPrefix));
    QSet<int> sequence;
    int last = kFirstNumber + r.receipts - 1;
    for (const QString& number : storedSet) {
        const QRegularExpressionMatch m = form.match(number);
        if (!m.hasMatch()) {
            std::fprintf(stderr, "a number of another form: %s\n", qPrintable(number));
            ++r.missing;
            continue;
        }
        sequence.insert(m.captured(2).toInt());
        last = std::max(last, m.captured(2).toInt());
    }
    for (int n = kFirstNumber; n <= last; ++n)
        r.missing += !sequence.contains(n);
    return r;
}

struct Figures
{
    RunResult first;
    std::vector<RunResult> runs;

    double median(double RunResult::*part) const
    {
        std::vector<double> v;
        for (const RunResult& r : runs)
            v.push_back(r.*part);
        return bench::median(v);
    }
    int total(int RunResult::*part) const
    {
        int sum = first.*part;
        for (const RunResult& r : runs)
            sum += r.*part;
        return sum;
    }
};

void printRow(const char* label, const RunResult& r, double floorPerReceipt, double floorP50,
              bool server)
{
    const double perReceipt = r.receipts ? r.wall / r.receipts : 0;
    std::printf("  %-6s %5d %9d %8.2f %10.0f %8.2f %8.2f %7.2f", label, r.desks, r.receipts,
                r.wall, r.receipts / std::max(r.wall, 1e-9), r.p50, r.p99, r.cpu);
    if (server)
        std::printf(" %9.2f", r.serverCpu);
    std::printf(" %8.2fx %8.2fx %5d %7d %7d\n", perReceipt / floorPerReceipt, r.p50 / floorP50,
                r.duplicates, r.missing, r.retries);
}

int runParent(const QString& self, const QList<int>& deskCounts, int receipts, int runs)
{
    const bool server = PgSettings::fromEnvironment().isSet();
    QList<int> counts{1};
    for (int n : deskCounts)
        if (n != 1)
            counts << n;
    QHash<int, Figures> figures;
    for (int run = 0; run <= runs; ++run) {
        for (int desks : counts) {
            std::fprintf(stderr, "run %d: %d desk(s) x %d receipts ...\n", run, desks, receipts);
            const RunResult r = runDesks(self, server, desks, receipts);
            if (run == 0)
                figures[desks].first = r;
            else
                figures[desks].runs.push_back(r);
        }
    }

    std::printf("%s, %d receipts per desk (3 guest lines each), %d cores; first run, then "
                "median of %d\n",
                server ? "PostgreSQL server (scripts/pg-cluster: fsync off)"
                       : "SQLite, encrypted file in a temporary data home",
                receipts, QThread::idealThreadCount(), runs);
    std::printf("floor: 1 desk saving alone; \"t/rcpt\": wall time per receipt over the "
                "floor's; \"p50\": median save over the floor's\n");
    std::printf("  %-6s %5s %9s %8s %10s %8s %8s %7s", "run", "desks", "receipts", "wall s",
                "receipts/s", "p50 ms", "p99 ms", "CPU s");
    if (server)
        std::printf(" %9s", "server s");
    std::printf(" %9s %9s %5s %7s %7s\n", "t/rcpt", "p50", "dup", "missing", "retries");
    const Figures& alone = figures[1];
    const auto floorOf = [&](const RunResult& r) { return r.wall / std::max(1, r.receipts); };
    for (int desks : counts)
        printRow("first", figures[desks].first, floorOf(alone.first), alone.first.p50, server);
    if (runs > 0) {
        for (int desks : counts) {
            const Figures& f = figures[desks];
            RunResult m;
            m.desks = desks;
            m.receipts = f.first.receipts;
            m.wall = f.median(&RunResult::wall);
            m.cpu = f.median(&RunResult::cpu);
            m.serverCpu = f.median(&RunResult::serverCpu);
            m.p50 = f.median(&RunResult::p50);
            m.p99 = f.median(&RunResult::p99);
            m.duplicates = f.total(&RunResult::duplicates) - f.first.duplicates;
            m.missing = f.total(&RunResult::missing) - f.first.missing;
            m.retries = f.total(&RunResult::retries) - f.first.retries;
            printRow("median", m, alone.median(&RunResult::wall) / receipts,
                     alone.median(&RunResult::p50), server);
        }
    }
    // One line per figure for bench/run: times in ms, the ratio of time per receipt.
    const char* engine = server ? "postgresql" : "sqlite";
    for (int desks : counts) {
        const Figures& f = figures[desks];
        const double total = double(desks) * receipts;
        const double floorWall = (runs > 0 ? alone.median(&RunResult::wall) : alone.first.wall);
        const double wall = runs > 0 ? f.median(&RunResult::wall) : f.first.wall;
        const double cpu = runs > 0 ? f.median(&RunResult::cpu) : f.first.cpu;
        std::printf("@result\tdesks\t%s %d desks\t%.0f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\n",
                    engine, desks, total, f.first.wall * 1e3, f.first.cpu * 1e3, wall * 1e3,
                    cpu * 1e3, floorWall * 1e3, (wall / total) / (floorWall / receipts));
    }
    std::fflush(stdout);

    int bad = 0;
    for (int desks : counts) {
        const Figures& f = figures[desks];
        bad += f.total(&RunResult::duplicates) + f.total(&RunResult::missing) +
               f.total(&RunResult::failedDesks);
    }
    if (bad) {
        std::fprintf(stderr, "bench_desks: numbers given twice or missing, or saves failed\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const char* name, const QString& fallback) {
        const int at = int(args.indexOf(QString::fromLatin1(name)));
        return at > 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
    };
    const auto number = [&](const char* name, const char* variable, int fallback) {
        const QString text = option(name, qEnvironmentVariable(variable));
        bool ok = false;
        const int value = text.toInt(&ok);
        return ok && value >= 0 ? value : fallback;
    };
    const int receipts = std::max(1, number("--receipts", "TABIRO_BENCH_RECEIPTS", 1000));
    if (args.contains(QStringLiteral("--desk")))
        return runDesk(option("--desk", QString()).toInt(), receipts,
                       option("--server", QString()));

    QList<int> desks;
    for (const QString& word : option("--desks", QStringLiteral("2,5,10")).split(u',')) {
        bool ok = false;
        const int n = word.toInt(&ok);
        if (!ok || n < 1)
            die(QStringLiteral("--desks takes counts such as 2,5,10"));
        desks << n;
    }
    return runParent(app.applicationFilePath(), desks, receipts,
                     number("--runs", "TABIRO_BENCH_RUNS", 3));
}
