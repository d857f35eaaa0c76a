/*
 * Keeps the program's clock as one atomic pointer, where null stands for the system clock that
 * AppClock() then falls back to.
 */
#include "storage/Clock.h"

#include <atomic>

namespace {

class SystemClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

const SystemClock systemClock;
// Read by the backup thread as well as the interface thread.
std::atomic<const Clock*> currentClock{nullptr};

} // namespace

const Clock& AppClock()
{
    const Clock* clock = currentClock.load();
    return clock ? *clock : systemClock;
}

void SetAppClock(const Clock* clock)
{
    currentClock.store(clock);
}

QDateTime FixedClock::now() const
{
    QMutexLocker locker(&m_mutex);
    return m_at;
}

void FixedClock::set(const QDateTime& at)
{
    QMutexLocker locker(&m_mutex);
    m_at = at;
}

void FixedClock::advance(qint64 seconds)
{
    QMutexLocker locker(&m_mutex);
    m_at = m_at.addSecs(seconds);
}

// The time is set before the pointer is published to other threads. Nested scopes must end in
// reverse order, since each destructor puts back the pointer it saved.
ScopedClock::ScopedClock(const QDateTime& at) : FixedClock(at), m_previous(currentClock.load())
{
    SetAppClock(this);
}

ScopedClock::~ScopedClock()
{
    SetAppClock(m_previous);
}
