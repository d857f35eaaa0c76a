#pragma once

// Timing shared by the benchmarks: every figure is run once ("first"), then a
// number of times more (five unless TABIRO_BENCH_RUNS or the command line says
// otherwise), and shown as the first run and the median of the others, wall and
// CPU time, beside the ratio of its median wall time to a floor measured in the
// same run. Besides the table for a reader, every figure gets one line for
// bench/run:
//
//   @result <tab> bench <tab> figure <tab> size <tab> first wall <tab> first CPU
//           <tab> median wall <tab> median CPU <tab> floor median wall <tab> ratio
//
// times in milliseconds, "-" where a figure has no floor.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <vector>

namespace bench {

// CPU time of this process (every thread), and of the children it waited for
// when `children` is set.
inline double cpuSeconds(bool children = false)
{
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    double total = seconds(self.ru_utime) + seconds(self.ru_stime);
    if (children) {
        rusage waited{};
        getrusage(RUSAGE_CHILDREN, &waited);
        total += seconds(waited.ru_utime) + seconds(waited.ru_stime);
    }
    return total;
}

struct Sample
{
    double wall = 0; // ms
    double cpu = 0;  // ms
};

inline Sample operator-(const Sample& a, const Sample& b)
{
    return {a.wall - b.wall, a.cpu - b.cpu};
}

// A stopwatch for wall and CPU time; `children` counts the processes the work
// started and waited for.
class Clock
{
public:
    explicit Clock(bool children = false)
        : m_children(children)
    {
        restart();
    }
    void restart()
    {
        m_cpu = cpuSeconds(m_children);
        m_wall.start();
    }
    Sample elapsed() const
    {
        return {m_wall.nsecsElapsed() / 1e6, (cpuSeconds(m_children) - m_cpu) * 1e3};
    }

private:
    bool m_children;
    double m_cpu = 0;
    QElapsedTimer m_wall;
};

// A line of /proc/self/status in kB ("VmRSS:", "VmHWM:"), -1 when unknown.
inline long statusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Lets VmHWM start again from the current RSS.
inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

inline Sample timed(const std::function<void()>& work, bool children = false)
{
    const Clock clock(children);
    work();
    return clock.elapsed();
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// One figure: its first run and the runs after it.
struct Series
{
    QString name;
    Sample first;
    std::vector<Sample> runs;

    // Run 0 is the first; the others are the runs after it.
    void add(int run, const Sample& s)
    {
        if (run == 0)
            first = s;
        else
            runs.push_back(s);
    }
    double medianWall() const { return of(&Sample::wall); }
    double medianCpu() const { return of(&Sample::cpu); }

private:
    double of(double Sample::*part) const
    {
        std::vector<double> v;
        for (const Sample& s : runs)
            v.push_back(s.*part);
        return median(v);
    }
};

// The command line, `[receipts] [runs]`: the receipts to measure with (else
// TABIRO_BENCH_RECEIPTS, else `receipts`) and how many runs follow the first
// (else TABIRO_BENCH_RUNS, else five). Windows open offscreen unless
// QT_QPA_PLATFORM says otherwise.
struct Arguments
{
    int receipts;
    int runs;
};

inline Arguments arguments(int argc, char* argv[], int receipts)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const auto number = [&](int index, const char* variable, int fallback) {
        const char* text = argc > index ? argv[index] : std::getenv(variable);
        return text ? std::max(1, std::atoi(text)) : fallback;
    };
    return {number(1, "TABIRO_BENCH_RECEIPTS", receipts), number(2, "TABIRO_BENCH_RUNS", 5)};
}

// `work` measures one run and answers its sample; run once, then `runs` more.
inline Series repeat(const QString& name, int runs, const std::function<Sample(int)>& work)
{
    Series s{name, {}, {}};
    for (int i = 0; i <= runs; ++i)
        s.add(i, work(i));
    return s;
}

// Figures of one benchmark at one size, printed as a table and as result lines.
class Table
{
public:
    Table(const char* bench, const QString& size)
        : m_bench(bench)
        , m_size(size)
    {
    }

    // A figure and the floor it is compared with (none when null).
    void add(const Series& s, const Series* floor)
    {
        m_rows.push_back({s, floor ? floor->medianWall() : -1});
    }
    void add(std::initializer_list<const Series*> figures, const Series* floor)
    {
        for (const Series* s : figures)
            add(*s, floor);
    }
    void addFloor(const Series& floor) { add(floor, &floor); }

    void print() const
    {
        int width = 20;
        for (const Row& r : m_rows)
            width = std::max(width, int(r.series.name.toUtf8().size()));
        std::printf("  %-*s %10s %10s %11s %11s %9s   (ms)\n", width, "", "first wall", "first CPU",
                    "median wall", "median CPU", "/ floor");
        for (const Row& r : m_rows) {
            const Series& s = r.series;
            QByteArray ratio = r.floor > 0 ? QByteArray::number(s.medianWall() / r.floor, 'f', 2) + 'x'
                                           : QByteArray("-");
            // The name's width counted in UTF-8 bytes keeps the columns of ASCII names aligned.
            std::printf("  %-*s %10.1f %10.1f %11.1f %11.1f %9s\n", width,
                        s.name.toUtf8().constData(), s.first.wall, s.first.cpu, s.medianWall(),
                        s.medianCpu(), ratio.constData());
        }
        for (const Row& r : m_rows) {
            const Series& s = r.series;
            const QByteArray floor =
                r.floor > 0 ? QByteArray::number(r.floor, 'f', 3) : QByteArray("-");
            const QByteArray ratio = r.floor > 0
                                         ? QByteArray::number(s.medianWall() / r.floor, 'f', 3)
                                         : QByteArray("-");
            std::printf("@result\t%s\t%s\t%s\t%.3f\t%.3f\t%.3f\t%.3f\t%s\t%s\n", m_bench,
                        s.name.toUtf8().constData(), m_size.toUtf8().constData(), s.first.wall,
                        s.first.cpu, s.medianWall(), s.medianCpu(), floor.constData(),
                        ratio.constData());
        }
        std::fflush(stdout);
    }

private:
    struct Row
    {
        Series series;
        double floor;
    };
    const char* m_bench;
    QString m_size;
    std::vector<Row> m_rows;
};

} // namespace bench
