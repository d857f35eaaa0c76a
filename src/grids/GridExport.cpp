// ExportcxGrid lives apart from the other grid operations so that programs which
// never export do not need the spreadsheet writers.

#include "app/FileDialogHelper.h"
#include "app/ShellHelper.h"
#include "grids/DataGrid.h"
#include "grids/GridHelper.h"
#include "grids/GridSheet.h"
#include "grids/WidgetHelper.h"
#include "storage/DialogHelper.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {

void showExportError(const QString& path, const QString& reason)
{
    ShowErrorMessage(QStringLiteral("导出失败，文件没有保存：\r\n%1\r\n\r\n%2")
                         .arg(QDir::toNativeSeparators(path), reason));
}

} // namespace

void ExportcxGrid(const QString& baseName, DataGrid* grid, bool openAfterExport)
{
    const QString proposed = baseName + QStringLiteral("（导出日期") +
                             QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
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

    bool written = false;
    QString error;
    {
        BusyCursor busy;
        const SheetTable table = GridSheetTable(*grid->view());
        written =
            xlsx ? WriteXlsx(temporaryPath, table, &error) : WriteXls(temporaryPath, table, &error);
    }
    if (!written) {
        showExportError(path, error.isEmpty() ? QStringLiteral("写入文件时出错。") : error);
        return;
    }
    if (std::rename(QFile::encodeName(temporaryPath).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        showExportError(path, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    temporary.setAutoRemove(false);
    // QTemporaryFile creates its file for the owner only; an export is an
    // ordinary document.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(target.absoluteFilePath()).constData(), 0666 & ~mask);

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
