// Speed and memory of exporting the history list: N receipts bound to the list's
// own view, exported through ExportcxGrid (save dialog and closing message
// answered by hooks) to .xlsx and to .xls, against a floor measured in the same
// run: libxlsxwriter in constant memory mode writing the same rows and columns
// straight from the rows the view is bound to (no grid, no QVariant).
//
//   QT_QPA_PLATFORM=offscreen bench_export [receipts] [runs]   (default 100000, 5)
//   (or TABIRO_BENCH_RECEIPTS, TABIRO_BENCH_RUNS; TABIRO_BENCH_FORMATS=xls
//   measures one format beside the floor, where a run at a million takes minutes)
//
// The database is generated once into bench-cache/ under the current folder
// (run it from the build folder), shared with bench_listscan. Each figure: first run, then the median of
// `runs` more; wall time and the process's CPU time (the export writes on a
// worker thread); the peak RSS the run added over the RSS before it.

#include "BenchCache.h"
#include "BenchTiming.h"

#include "ui/FileDialogHelper.h"
#include "database/DbCreate.h"
#include "grids/DataGrid.h"
#include "grids/DataGridView.h"
#include "grids/GridHelper.h"
#include "receipts/ListFrm.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "ui/DialogHelper.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString kListSql =
    QStringLiteral("select *\r\nfrom tb_ReceiptMain\r\nwhere 1 = 1\r\norder by id desc");

// The time of `work`, and the peak RSS it added (MB) appended to `peaks`.
bench::Sample timed(const std::function<void()>& work, std::vector<double>& peaks)
{
    QApplication::processEvents();
    const long before = bench::statusKb("VmRSS:");
    bench::resetPeak();
    const bench::Sample s = bench::timed(work);
    peaks.push_back((bench::statusKb("VmHWM:") - before) / 1024.0);
    return s;
}

// The floor: the rows the view is bound to, its visible columns in display
// order, written cell by cell with libxlsxwriter in constant memory mode.
void writeFloor(const DataGridView& view, const QString& path)
{
    const DbRows& rows = *view.rows();
    const QList<int> columns = view.visibleColumns();
    std::vector<int> fields;
    for (const int c : columns)
        fields.push_back(rows.fieldIndex(view.column(c).field));

    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook* workbook = workbook_new_opt(name.constData(), &options);
    lxw_worksheet* sheet = nullptr;
    lxw_row_t row = 0;
    int sheets = 0;
    QByteArray utf8;
    for (int r = 0; r < rows.rowCount(); ++r) {
        if (!sheet || row > LXW_ROW_MAX - 1) {
            const QByteArray title = QByteArray("Sheet") + QByteArray::number(++sheets);
            sheet = workbook_add_worksheet(workbook, title.constData());
            for (qsizetype c = 0; c < columns.size(); ++c)
                worksheet_write_string(sheet, 0, lxw_col_t(c),
                                       view.caption(columns[c]).toUtf8().constData(), nullptr);
            row = 1;
        }
        for (size_t c = 0; c < fields.size(); ++c) {
            const int f = fields[c];
            if (f < 0)
                continue;
            const quint32 id = rows.cellId(r, f);
            switch (rows.kind(f, id)) {
            case DbRows::Kind::Integer:
                worksheet_write_number(sheet, row, lxw_col_t(c), double(rows.integer(f, id)),
                                       nullptr);
                break;
            case DbRows::Kind::Float:
                worksheet_write_number(sheet, row, lxw_col_t(c), rows.real(f, id), nullptr);
                break;
            case DbRows::Kind::Text: {
                const QStringView text = rows.text(f, id);
                if (text.isEmpty())
                    break;
                utf8 = text.toUtf8();
                worksheet_write_string(sheet, row, lxw_col_t(c), utf8.constData(), nullptr);
                break;
            }
            default:
                break;
            }
        }
        ++row;
    }
    if (workbook_close(workbook) != LXW_NO_ERROR)
        qFatal("the floor workbook could not be written");
}

} // namespace

int main(int argc, char* argv[])
{
    const auto [receipts, runs] = bench::arguments(argc, argv, 100000);
    QApplication app(argc, argv);

    const DataHome home(receipts);
    check(TestConnection(), "opening the database");

    DataGrid grid;
    DataGridView* view = grid.createView(QStringLiteral("tvList"));
    DesignListView(view); // the history list's own design
    grid.resize(1024, 700);
    grid.show();
    DbQuery qry;
    BindcxGrid(view, qry, kListSql);
    QApplication::processEvents();
    check(view->visibleRecordCount() == receipts, "binding");

    // The closing "导出完成" question is closed without opening anything.
    SetDialogHandler([](const DialogRequest& request) {
        if (request.kind == DialogKind::Error)
            qFatal("export failed: %s", qPrintable(request.text));
        request.choice = -1;
        return false;
    });
    const QString out = home.path() + QStringLiteral("/out");
    QDir().mkpath(out);
    const auto exportTo = [&](const QString& suffix) {
        const QString path = out + QStringLiteral("/list.") + suffix;
        return [&grid, path] {
            SetNextFileName(path);
            ExportcxGrid(QStringLiteral("历史记录"), &grid, false);
            check(QFileInfo(path).size() > 0, "export");
        };
    };
    const QString floorPath = out + QStringLiteral("/floor.xlsx");
    const auto floorRun = [&] {
        writeFloor(*view, floorPath);
    };

    const QByteArray formats = qEnvironmentVariable("TABIRO_BENCH_FORMATS", "xlsx,xls").toUtf8();
    std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"floor: libxlsxwriter from the rows", floorRun}};
    if (formats.split(',').contains("xlsx"))
        cases.push_back({"ExportcxGrid to .xlsx", exportTo(QStringLiteral("xlsx"))});
    if (formats.split(',').contains("xls"))
        cases.push_back({"ExportcxGrid to .xls", exportTo(QStringLiteral("xls"))});
    std::vector<bench::Series> results(cases.size());
    std::vector<std::vector<double>> peaks(cases.size());
    // Rounds rather than one case after the other, so that all see the same load.
    for (int i = 0; i <= runs; ++i) {
        for (size_t c = 0; c < cases.size(); ++c)
            results[c].add(i, timed(cases[c].second, peaks[c]));
    }
    for (size_t c = 0; c < cases.size(); ++c)
        results[c].name = QString::fromUtf8(cases[c].first);

    std::printf("export of the history list: %d receipts, %lld columns shown; first run, then "
                "median of %d; CPU of the whole process (the export writes on a worker thread)\n",
                receipts, qlonglong(view->visibleColumns().size()), runs);
    std::printf("files: floor .xlsx %.1f MB, .xlsx %.1f MB, .xls %.1f MB\n",
                QFileInfo(floorPath).size() / 1048576.0,
                QFileInfo(out + "/list.xlsx").size() / 1048576.0,
                QFileInfo(out + "/list.xls").size() / 1048576.0);
    bench::Table table("export", QString::number(receipts));
    table.addFloor(results[0]);
    for (size_t c = 1; c < results.size(); ++c)
        table.add(results[c], &results[0]);
    table.print();
    for (size_t c = 0; c < results.size(); ++c)
        std::printf("peak RSS added, %-34s first %7.1f MB, median %7.1f MB; CPU / floor %.2fx\n",
                    cases[c].first, peaks[c].front(),
                    bench::median(std::vector<double>(peaks[c].begin() + 1, peaks[c].end())),
                    results[c].medianCpu() / results[0].medianCpu());
    std::printf("targets: export time <= 1.3x the floor, peak RSS added < 50 MB\n");
    SetDialogHandler({});
    CloseSharedConnection();
    return 0;
}
