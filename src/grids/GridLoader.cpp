#include "grids/GridLoader.h"

#include "storage/ServerEdition.h"

#include "grids/DataGridView.h"
#include "grids/GridHelper.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "ui/DialogHelper.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <atomic>

#include <sqlite3.h>

#include <algorithm>

namespace {

// Rows read at a time while the interface thread tries to read the list itself,
// so that the budget is checked often.
constexpr int kSyncStepRows = 2000;

// Room kept for receipts saved after the list was read: a day's work at a
// desk, or more on a long list, before a column has to move.
int spareRows(int rows)
{
    return std::max(256, rows / 256);
}

} // namespace

struct GridLoader::Load
{
    DbReaderConnection connection; // made on the interface thread: file and key now
    QString sql;
    QString aggregate;
    QVariantList params;
    quint64 serial = 0; // what the posted results are matched by
    std::atomic<bool> cancelled{false};
    std::unique_ptr<QThread> thread;

    void stop()
    {
        cancelled = true;
        connection.interrupt();
    }
};

GridLoader::GridLoader(DataGridView* view, QObject* parent) : QObject(parent), m_view(view)
{
    // Bound otherwise (BindcxGrid, emptied by a delete): the rows still to come
    // belong to nothing any more.
    connect(view, &DataGridView::loadAbandoned, this, [this] {
        if (m_current) {
            m_current->stop();
            finish();
        }
    });
}

GridLoader::~GridLoader()
{
    for (const std::shared_ptr<Load>& load : m_loads)
        load->stop();
    for (const std::shared_ptr<Load>& load : m_loads)
        load->thread->wait();
}

int GridLoader::syncBudgetMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TABIRO_LIST_SYNC_MS", &ok);
    return ok ? std::max(ms, 0) : 200;
}

int GridLoader::loadedRows() const
{
    return m_rows ? m_rows->rowCount() : 0;
}

void GridLoader::bind(const QString& select, const QString& order, const QVariantList& params)
{
    if (m_current) {
        m_current->stop();
        m_current.reset();
        m_rows.reset();
    }
    reapFinished();
    if (!m_view)
        return;
    const QString sql = order.isEmpty() ? select : select + QStringLiteral("\r\n") + order;
    const auto bindAsBefore = [&] {
        const bool wasLoading = m_view->isLoading();
        DbQuery query;
        BindcxGrid(m_view, query, sql, params);
        if (wasLoading)
            emit loadingChanged(false);
    };
    // Inside a transaction only its own connection sees what it changed. The
    // server edition reads through the helpers' connection; the reader thread
    // works on the SQLite file.
    if (InTransaction() || OnServer()) {
        bindAsBefore();
        return;
    }
    const int budget = syncBudgetMs();
    if (budget > 0) {
        QString error;
        int code = 0;
        sqlite3* db = SharedConnection(&error, &code);
        DbPagedQuery query;
        if (!db || !sqlite3_get_autocommit(db) || !query.open(db, sql, params, &error)) {
            bindAsBefore(); // reports what failed
            return;
        }
        // The budget is for the rows; the first step is always taken, so a short
        // list never waits for a reader however busy the machine is.
        QElapsedTimer timer;
        timer.start();
        auto rows = std::make_shared<DbRows>();
        do {
            const std::shared_ptr<DbRows> page = query.next(kSyncStepRows, &error, &code);
            if (!page) {
                query.close();
                bindAsBefore();
                return;
            }
            rows->append(std::move(*page));
        } while (!query.atEnd() && timer.elapsed() < budget);
        if (query.atEnd()) {
            rows->reserveSpare(spareRows(rows->rowCount()));
            const bool wasLoading = m_view->isLoading();
            m_view->beginUpdate();
            m_view->setRows(nullptr);
            m_view->setRows(std::move(rows));
            m_view->endUpdate();
            if (wasLoading)
                emit loadingChanged(false);
            return;
        }
        // Too long for the interface thread: what was read is dropped, and the
        // statement ends here, before the reader begins.
    }
    startReader(select, order, params);
}

void GridLoader::startReader(const QString& select, const QString& order,
                             const QVariantList& params)
{
    static quint64 serials = 0;
    auto load = std::make_shared<Load>();
    load->serial = ++serials;
    load->sql = order.isEmpty() ? select : select + QStringLiteral("\r\n") + order;
    load->params = params;

    // The footer's sums and counts, as the view works them out: numbers only,
    // nulls not counted. Column names come from the window's design.
    QStringList figures;
    m_summaryColumns.clear();
    for (int c = 0; c < m_view->columnCount(); ++c) {
        const DataGridColumn& column = m_view->column(c);
        if (!IsPlainIdentifier(column.field))
            continue;
        if (column.summary == SummaryKind::Sum)
            figures << QStringLiteral("total(case when typeof(%1) in ('integer', 'real') "
                                      "then %1 end)")
                           .arg(column.field);
        else if (column.summary == SummaryKind::Count)
            figures << QStringLiteral("count(%1)").arg(column.field);
        else
            continue;
        m_summaryColumns.push_back(c);
    }
    figures.prepend(QStringLiteral("count(*)"));
    load->aggregate =
        QStringLiteral("select %1\r\nfrom (%2)").arg(figures.join(QStringLiteral(", ")), select);

    m_current = load;
    m_rows.reset();
    m_expected = -1;
    m_loads.push_back(load);
    m_view->beginLoad();
    emit loadingChanged(true);
    emit progress(0, -1);

    // The thread only posts to this loader, which waits for it before it goes;
    // the load lives in m_loads until then.
    GridLoader* self = this;
    Load* const reader = load.get();
    const quint64 serial = load->serial;
    load->thread.reset(QThread::create([reader, serial, self] {
        Load* const job = reader;
        const auto failed = [&](const QString& message, int code) {
            if (job->cancelled)
                return;
            QMetaObject::invokeMethod(
                self, [self, serial, message, code] { self->takeFailure(serial, message, code); },
                Qt::QueuedConnection);
        };
        // Closed on every way out, after the statements below are finalized.
        struct Closer
        {
            Load* job;
            ~Closer() { job->connection.close(); }
        } closer{job};
        QString error;
        int code = 0;
        if (!job->connection.open(&error, &code))
            return failed(error, code);
        sqlite3* db = job->connection.handle();
        {
            DbPagedQuery totals;
            std::shared_ptr<DbRows> row;
            if (!totals.open(db, job->aggregate, job->params, &error) ||
                !(row = totals.next(1, &error, &code)))
                return failed(error, code);
            const int rows = row->rowCount() ? int(row->value(0, 0).toLongLong()) : 0;
            std::vector<QVariant> values;
            for (int c = 1; c < row->columnCount(); ++c)
                values.push_back(row->rowCount() ? row->value(0, c) : QVariant());
            QMetaObject::invokeMethod(
                self, [self, serial, rows, values] { self->takeSummaries(serial, rows, values); },
                Qt::QueuedConnection);
        }
        DbPagedQuery query;
        if (!query.open(db, job->sql, job->params, &error))
            return failed(error, code);
        while (!job->cancelled) {
            std::shared_ptr<DbRows> page = query.next(kPageRows, &error, &code);
            if (!page)
                return failed(error, code);
            const bool last = query.atEnd();
            QMetaObject::invokeMethod(
                self, [self, serial, page, last] { self->takePage(serial, page, last); },
                Qt::QueuedConnection);
            if (last)
                break;
        }
    }));
    // Named, so that a reader can be told apart among the process's threads.
    load->thread->setObjectName(QStringLiteral("tabiro-reader"));
    load->thread->start();
}

bool GridLoader::isCurrent(quint64 serial) const
{
    return m_current && m_current->serial == serial && m_view;
}

void GridLoader::takeSummaries(quint64 serial, int rows, const std::vector<QVariant>& values)
{
    if (!isCurrent(serial))
        return;
    m_expected = rows;
    std::vector<QVariant> summaries(size_t(m_view->columnCount()));
    for (size_t i = 0; i < m_summaryColumns.size() && i < values.size(); ++i) {
        if (m_summaryColumns[i] < int(summaries.size()))
            summaries[size_t(m_summaryColumns[i])] = values[i];
    }
    m_view->setLoadSummaries(summaries);
    emit progress(loadedRows(), m_expected);
}

void GridLoader::takePage(quint64 serial, const std::shared_ptr<DbRows>& page, bool last)
{
    if (!isCurrent(serial))
        return;
    if (!m_rows) {
        m_rows = page;
        if (m_expected > m_rows->rowCount())
            m_rows->reserveRows(m_expected + spareRows(m_expected));
    } else {
        m_rows->append(std::move(*page));
    }
    m_view->rowsLoaded(m_rows);
    emit progress(loadedRows(), m_expected);
    if (last) {
        m_rows->reserveSpare(spareRows(m_rows->rowCount()));
        m_view->endLoad();
        finish();
    }
}

void GridLoader::takeFailure(quint64 serial, const QString& message, int code)
{
    if (!isCurrent(serial))
        return;
    finish();
    m_view->setRows(nullptr);
    ShowErrorReport(DbError{IsBusyCode(code) ? DbErrorKind::Busy : DbErrorKind::Failed,
                            QStringLiteral("GetQuery"), message});
}

void GridLoader::cancel()
{
    if (!m_current)
        return;
    m_current->stop();
    if (m_view)
        m_view->endLoad();
    finish();
}

void GridLoader::finish()
{
    m_current.reset();
    m_rows.reset();
    reapFinished();
    emit loadingChanged(false);
}

void GridLoader::reapFinished()
{
    std::erase_if(m_loads, [](const std::shared_ptr<Load>& load) {
        if (!load->thread->isFinished())
            return false;
        load->thread->wait();
        return true;
    });
}

void GridLoader::waitForLoaded()
{
    if (!m_current)
        return;
    QEventLoop loop;
    const QMetaObject::Connection done =
        connect(this, &GridLoader::loadingChanged, &loop, [&loop](bool loading) {
            if (!loading)
                loop.quit();
        });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    disconnect(done);
}
