#include "printing/ReceiptPrinter.h"

#include "ui/AppGlobals.h"
#include "printing/PreviewFrm.h"
#include "printing/PrinterHelper.h"
#include "printing/Report.h"
#include "printing/SearchFileHelper.h"
#include "storage/Clock.h"
#include "storage/DbHelper.h"
#include "storage/PgListener.h"
#include "ui/DialogHelper.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>

QString TemplateErrorMessage(const QString& path, const QString& reason)
{
    return QStringLiteral("模板文件无法使用：\n%1\n%2").arg(QDir::toNativeSeparators(path), reason);
}

QString MissingTemplateMessage(const QString& path)
{
    return QStringLiteral("当前模板的文件不存在：\n%1\n请在“模板管理”中刷新模板列表，或另选一个模板。")
        .arg(QDir::toNativeSeparators(path));
}

QString TemplateFaultMessage(const QString& templateName, const std::vector<TemplateFault>& faults)
{
    // The first line is fixed text, so that the message box never reads names from
    // the template as markup.
    QString text = QStringLiteral("模板有错误，没有打印。\n模板：%1\n").arg(templateName);
    constexpr size_t kShown = 12;
    for (size_t i = 0; i < faults.size() && i < kShown; ++i)
        text += QStringLiteral("对象 %1：%2\n").arg(faults[i].object, faults[i].problem());
    if (faults.size() > kShown)
        text += QStringLiteral("……另有 %1 处\n").arg(faults.size() - kShown);
    text += QStringLiteral("单据已保存；修正模板后，可在【历史记录】中重新打印。");
    return text;
}

bool OpenReceiptDatasets(const QString& receiptNo, std::vector<ReportDataset>& datasets)
{
    datasets.clear();
    DbQuery settings;
    if (!GetQuery(settings, QStringLiteral("select * from tb_Setting where id = ?"), {1}))
        return false;
    DbQuery texts;
    if (!GetQuery(texts, QStringLiteral("select * from tb_Translate where Id = ?"), {2}))
        return false;
    DbQuery receipt;
    if (!GetQuery(receipt, kReceiptDataSql, {StatusActive, receiptNo}))
        return false;
    datasets.push_back(ReportDataset::fromQuery(QStringLiteral("s"), settings));
    datasets.push_back(ReportDataset::fromQuery(QStringLiteral("t"), texts));
    datasets.push_back(ReportDataset::fromQuery(QStringLiteral("d"), receipt));
    return true;
}

bool RecordPrint(const QString& receiptNo)
{
    // The version stays: the count of prints is nothing an editor writes, so a
    // receipt open in an editor elsewhere is not stale for being printed.
    if (!ExecUpdate(QStringLiteral("update tb_ReceiptMain set PrintTimes = PrintTimes + 1, "
                                   "LastPrint = ? where ReceiptNo = ?"),
                    {DateTimeToText(AppClock().now()), receiptNo}))
        return false;
    // The other desks' lists show the count too; they hear of it, but the
    // print stands either way.
    NotifyReceiptsChanged({receiptNo});
    return true;
}

bool PrintReceipt(const QString& receiptNo, bool isPreview, const std::function<void()>& afterPrint,
                  QWidget* parent)
{
    if (receiptNo.trimmed().isEmpty()) {
        ShowNoticeMessage(kNoReceiptSelectedMessage);
        return false;
    }
    // The template is read afresh every time, so an edited template or a switch
    // of templates applies to the very next print.
    const QString path = CurrentTemplateFile();
    if (path.isEmpty()) {
        ShowNoticeMessage(kNoTemplateMessage);
        return false;
    }
    if (!QFileInfo(path).isFile()) {
        ShowNoticeMessage(MissingTemplateMessage(path));
        return false;
    }
    Report report;
    QString error;
    if (!report.loadFromFile(path, &error)) {
        ShowErrorMessage(TemplateErrorMessage(path, error));
        return false;
    }

    std::vector<ReportDataset> datasets;
    if (!OpenReceiptDatasets(receiptNo, datasets))
        return false;
    if (datasets.back().rowCount() == 0) {
        ShowErrorMessage(kVoidReceiptMessage);
        return false;
    }
    for (const ReportDataset& dataset : datasets)
        report.addDataset(dataset);
    report.documentName = receiptNo;
    report.afterPrint = [receiptNo, afterPrint] {
        RecordPrint(receiptNo);
        // The list re-reads even when the update failed, to show what is stored.
        if (afterPrint)
            afterPrint();
    };
    report.prepare();

    if (isPreview) {
        TfrmPreview::ShowModal(report, parent);
        return true;
    }
    // Blank fields on a printed receipt go unnoticed until the customer has it.
    if (!report.faults().empty()) {
        ShowErrorMessage(TemplateFaultMessage(CurrentTemplateName(), report.faults()));
        return false;
    }
    std::unique_ptr<QPrinter> printer = DefaultPrinter();
    if (!printer) {
        ShowErrorMessage(kNoPrinterMessage);
        return false;
    }
    report.setUpPrinter(*printer);
    if (!report.print(*printer, &error)) {
        ShowErrorMessage(QStringLiteral("打印失败：") + error);
        return false;
    }
    return true;
}
