#pragma once

#include <QDate>
#include <QDateTime>
#include <QMutex>

// The time of day as the program's business sees it: receipt numbers, issue and
// void times, print times, default date ranges, the dates in export file names.
// Everything reads it through AppClock(), so that a test can set the time to a
// minute before midnight instead of waiting for it.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    QDate today() const { return now().date(); }
};

// The clock the program reads: the system's local time unless another was set.
const Clock& AppClock();

// Makes `clock` the program's clock (null: the system's again). The caller keeps
// it alive while it is set.
void SetAppClock(const Clock* clock);

// A clock that shows the time it was set to until it is set again.
class FixedClock : public Clock
{
public:
    explicit FixedClock(const QDateTime& at) : m_at(at) {}
    QDateTime now() const override;
    void set(const QDateTime& at);
    void advance(qint64 seconds);

private:
    mutable QMutex m_mutex;
    QDateTime m_at;
};

// A fixed clock that is the program's clock while it lives; the clock set
// before comes back afterwards.
class ScopedClock : public FixedClock
{
public:
    explicit ScopedClock(const QDateTime& at);
    ~ScopedClock() override;
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    const Clock* m_previous;
};
