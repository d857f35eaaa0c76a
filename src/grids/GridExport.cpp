// ExportcxGrid lives apart from the other grid operations so that programs which
// never export do not need the spreadsheet writers.

#include "ui/FileDialogHelper.h"
#include "ui/ShellHelper.h"
#include "grids/DataGrid.h"
#include "grids/DataGridView.h"
#include "grids/GridHelper.h"
#include "grids/GridSheet.h"
#include "storage/Clock.h"
#include "ui/DialogHelper.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>


namespace {

void showExportError(const QString& path, const QString& reason)
{
    ShowErrorMessage(QStringLiteral("导出失败，文件没有保存：\r\n%1\r\n\r\n%2")
                         .arg(QDir::toNativeSeparators(path), reason));
}

// Hands the rows of a source that lives on the interface thread to a writer on
// another thread, a chunk at a time: the interface thread reads the next chunk
// between its other events while the writer writes the current one.
class ChunkedRows : public SheetRowSource
{
public:
    static constexpr qsizetype kChunk = 2048;

    // The source is read only on the thread of `owner`.
    ChunkedRows(SheetRowSource& source, QObject* owner)
        : m_source(source), m_owner(owner), m_captions(source.captions()),
          m_rowCount(source.rowCount()), m_columnCount(source.columnCount())
    {}

    QStringList captions() const override { return m_captions; }
    qsizetype rowCount() const override { return m_rowCount; }
    qsizetype columnCount() const override { return m_columnCount; }

    // Writer's side.
    void row(qsizetype index, QVector<QVariant>& cells) override
    {
        if (index < m_start || index >= m_start + qsizetype(m_chunk.size())) {
            if (!take(index - index % kChunk)) {
                cells.clear();
                return;
            }
        }
        cells = m_chunk[size_t(index - m_start)];
    }

    // Interface side: no more rows will be read; a waiting writer gets empty
    // rows and learns from its progress report that it is to stop.
    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
            m_filled.clear();
        }
        m_ready.notify_all();
    }

private:
    bool take(qsizetype start)
    {
        std::unique_lock lock(m_mutex);
        request(start);
        m_ready.wait(lock, [&] { return m_stopped || m_filled.count(start) > 0; });
        if (m_stopped)
            return false;
        m_chunk = std::move(m_filled[start]);
        m_filled.erase(start);
        m_requested.erase(start);
        m_start = start;
        // The next chunk is read while this one is written.
        if (start + kChunk < m_rowCount)
            request(start + kChunk);
        return true;
    }

    // Called with the mutex held.
    void request(qsizetype start)
    {
        if (!m_requested.insert(start).second)
            return;
        QMetaObject::invokeMethod(
            m_owner, [this, start] { fill(start); }, Qt::QueuedConnection);
    }

    void fill(qsizetype start)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopped)
                return;
        }
        const qsizetype end = std::min(m_rowCount, start + kChunk);
        std::vector<QVector<QVariant>> chunk(size_t(end - start));
        for (qsizetype r = start; r < end; ++r)
            m_source.row(r, chunk[size_t(r - start)]);
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopped)
                return;
            m_filled[start] = std::move(chunk);
        }
        m_ready.notify_all();
    }

    SheetRowSource& m_source;
    QObject* m_owner;
    const QStringList m_captions;
    const qsizetype m_rowCount;
    const qsizetype m_columnCount;

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::map<qsizetype, std::vector<QVector<QVariant>>> m_filled;
    std::set<qsizetype> m_requested;
    bool m_stopped = false;

    // The writer's own.
    std::vector<QVector<QVariant>> m_chunk;
    qsizetype m_start = 0;
};

enum class ExportOutcome
{
    Written,
    Failed,
    Cancelled,
    // The grid changed under the export; nothing of it is kept.
    Changed
};

// Writes the grid's rows on a worker thread. Meanwhile the windows repaint, and
// after a moment a modal progress window shows how far it is and offers to
// cancel; no other input reaches the program, so the view stays as it is.
ExportOutcome writeWithProgress(DataGrid& grid, const QString& path, bool xlsx,
                                const QList<SheetFigures>& figures, QString* error)
{
    DataGridView& view = *grid.view();
    QObject owner;
    GridSheetSource source(view);
    ChunkedRows rows(source, &owner);

    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    std::atomic<bool> cancelled{false};
    bool changed = false;
    const auto stop = [&] {
        cancelled = true;
        rows.stop();
    };
    const auto viewChanged = [&] {
        changed = true;
        stop();
    };
    QList<QMetaObject::Connection> watches;
    for (DataGridView* v : {&view, view.detailView()}) {
        if (!v)
            continue;
        watches << QObject::connect(v, &DataGridView::aboutToRearrange, &owner, viewChanged)
                << QObject::connect(v, &DataGridView::recordReplaced, &owner, viewChanged)
                << QObject::connect(v, &DataGridView::columnsChanged, &owner, viewChanged)
                << QObject::connect(v, &QObject::destroyed, &owner, viewChanged);
    }

    bool finished = false;
    bool written = false;
    const SheetProgress progress = [&](qint64 d, qint64 t) {
        done = d;
        total = t;
        return !cancelled.load();
    };
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        written = xlsx ? WriteXlsx(path, rows, error, progress, figures)
                       : WriteXls(path, rows, error, progress);
    }));
    QObject::connect(worker.get(), &QThread::finished, &owner, [&] { finished = true; });

    QPointer<QProgressDialog> dialog;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &owner, [&] {
        const qint64 t = total;
        if (dialog && t > 0)
            dialog->setValue(int(done * 1000 / t));
    });
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, &owner, [&] {
        dialog = new QProgressDialog(QStringLiteral("正在导出…"), QStringLiteral("取消"), 0, 1000,
                                     grid.window());
        dialog->setObjectName(QStringLiteral("dlgExportProgress"));
        dialog->setWindowTitle(QStringLiteral("导出"));
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(0);
        dialog->setMinimumWidth(360);
        QObject::connect(dialog, &QProgressDialog::canceled, &owner, stop);
        dialog->show();
        poll.start();
    });

    worker->start();
    delay.start(kExportProgressDelayMs);
    QEventLoop loop;
    while (!finished) {
        // Until the modal progress window is up, input waits, so nothing starts
        // on the grid meanwhile; afterwards only that window takes it.
        loop.processEvents(dialog ? QEventLoop::WaitForMoreEvents
                                  : QEventLoop::WaitForMoreEvents |
                                        QEventLoop::ExcludeUserInputEvents);
    }
    worker->wait();
    rows.stop();
    for (const auto& watch : std::as_const(watches))
        QObject::disconnect(watch);
    if (dialog) {
        // Input that waited meets the modal progress window and goes nowhere.
        QCoreApplication::processEvents();
        delete dialog;
    }
    if (changed)
        return ExportOutcome::Changed;
    if (cancelled)
        return ExportOutcome::Cancelled;
    return written ? ExportOutcome::Written : ExportOutcome::Failed;
}

} // namespace

void ExportcxGrid(const QString& baseName, DataGrid* grid, bool openAfterExport)
{
    ExportcxGrid(baseName, grid, openAfterExport, {});
}

void ExportcxGrid(const QString& baseName, DataGrid* grid, bool openAfterExport,
                  const QList<SheetFigures>& figures)
{
    const QString proposed = baseName + QStringLiteral("（导出日期") +
                             AppClock().today().toString(QStringLiteral("yyyy-MM-dd")) +
                             QStringLiteral("）.xls");
    QString path = GetSaveFileName(grid, QStringLiteral("导出"), proposed,
                                   QStringLiteral("Excel (*.xls);;Excel 2007 (*.xlsx)"),
                                   QStringLiteral("xls"));
    if (path.trimmed().isEmpty())
        return;
    if (!grid || !grid->view()) {
        showExportError(path, QStringLiteral("没有可导出的表格。"));
        return;
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool xlsx = suffix == QLatin1String("xlsx");
    if (!xlsx && suffix != QLatin1String("xls"))
        path += QStringLiteral(".xls");

    const QFileInfo target(path);
    if (!target.dir().exists()) {
        showExportError(path, QStringLiteral("文件夹不存在。"));
        return;
    }
    if (target.exists() && !target.isFile()) {
        showExportError(path, QStringLiteral("已有同名的文件夹。"));
        return;
    }

    // Written under a temporary name beside the target and renamed over it only
    // when complete, so a failure leaves neither a partial file nor a damaged
    // older one under the chosen name.
    QTemporaryFile temporary(target.dir().filePath(QStringLiteral(".export-XXXXXX.part")));
    if (!temporary.open()) {
        showExportError(path, temporary.errorString());
        return;
    }
    const QString temporaryPath = temporary.fileName();
    temporary.close();

    QString error;
    switch (writeWithProgress(*grid, temporaryPath, xlsx, figures, &error)) {
    case ExportOutcome::Written:
        break;
    case ExportOutcome::Cancelled:
        // The user's own choice: the temporary file goes, an older file stays.
        return;
    case ExportOutcome::Changed:
        showExportError(path, QStringLiteral("表格在导出时发生了变化，请重新导出。"));
        return;
    case ExportOutcome::Failed:
        showExportError(path, error.isEmpty() ? QStringLiteral("写入文件时出错。") : error);
        return;
    }
    if (std::rename(QFile::encodeName(temporaryPath).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        showExportError(path, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    temporary.setAutoRemove(false);
    // The export keeps the owner-only mode QTemporaryFile gave it: it holds the
    // agency's customers, like the database it comes from.

    // The export ends with where the file is, and the choice to open it or its
    // folder; the window that asks to open after exporting proposes the file.
    const QString exported = target.absoluteFilePath();
    const int choice = AskChoice(
        QStringLiteral("导出完成：\r\n%1").arg(QDir::toNativeSeparators(exported)),
        {QStringLiteral("打开文件"), QStringLiteral("打开所在文件夹")}, openAfterExport ? 0 : 1);
    if (choice == 0 && QFileInfo::exists(exported))
        ShellOpen(exported);
    else if (choice == 1)
        ShellOpen(target.absolutePath());
}
