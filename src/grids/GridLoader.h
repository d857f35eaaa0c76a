#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <vector>

class DataGridView;
class DbRows;

// Binds a select to a view as BindcxGrid does, without holding the window up
// for a long list. The rows are first read here, on the interface thread, for
// at most syncBudgetMs(); a list that is read by then is bound at once, exactly
// as BindcxGrid binds it. A longer one is read again by a reader thread on a
// connection of its own and reaches the view in pages of kPageRows as they
// come (DataGridView::beginLoad); before the first page the database works out
// the footer's sums and counts over the same rows, so the footer is right from
// the first row on. A new bind, or binding the view otherwise, cancels the read
// in progress; so does destroying the loader, which waits for its threads.
class GridLoader : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPageRows = 10000;

    explicit GridLoader(DataGridView* view, QObject* parent = nullptr);
    ~GridLoader() override;

    // `select` is the query without its order clause ("select * from t where
    // ..."), `order` that clause ("order by id desc"); the footer's figures are
    // worked out over `select`.
    void bind(const QString& select, const QString& order, const QVariantList& params = {});
    // Stops the read in progress; the view keeps the rows it has.
    void cancel();

    bool isLoading() const { return bool(m_current); }
    // Rows shown so far, and how many the read will bring (-1 until known).
    int loadedRows() const;
    int expectedRows() const { return m_expected; }
    // Handles events until the read in progress has brought its last row (or
    // failed or was cancelled); user input waits meanwhile.
    void waitForLoaded();

    // How long the interface thread may spend reading before the reader thread
    // takes over: 200 ms, or the milliseconds in the environment variable
    // TABIRO_LIST_SYNC_MS (tests set 0 to read every list in the background).
    static int syncBudgetMs();

signals:
    void loadingChanged(bool loading);
    void progress(int loaded, int expected);

private:
    struct Load;
    void startReader(const QString& select, const QString& order, const QVariantList& params);
    bool isCurrent(quint64 serial) const;
    void takeSummaries(quint64 serial, int rows, const std::vector<QVariant>& values);
    void takePage(quint64 serial, const std::shared_ptr<DbRows>& page, bool last);
    void takeFailure(quint64 serial, const QString& message, int code);
    void finish();
    void reapFinished();

    QPointer<DataGridView> m_view;
    std::shared_ptr<Load> m_current;
    std::vector<std::shared_ptr<Load>> m_loads; // every thread not yet joined
    std::shared_ptr<DbRows> m_rows;             // what the view shows, growing
    std::vector<int> m_summaryColumns;          // view column of each figure after the count
    int m_expected = -1;
};
