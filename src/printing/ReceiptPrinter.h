#pragma once

#include "printing/ReportData.h"
#include "printing/ReportEngine.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;

// Printing one saved receipt through the current template: what the history
// list's PrintReport(isPreview) does, with the receipt number and the list's
// re-read handed in, so that the editor, the list and tests all reach it alike.

inline const QString kNoReceiptSelectedMessage = QStringLiteral("请先选择要打印的单据");
inline const QString kVoidReceiptMessage = QStringLiteral("你选择的是作废单据，不允许打印");
inline const QString kNoPrinterMessage = QStringLiteral("没有可用的打印机");
inline const QString kNoTemplateMessage =
    QStringLiteral("没有可用的打印模板。请把模板文件（.fr3）放入模板目录，再点“刷新模板列表”。");
QString TemplateErrorMessage(const QString& path, const QString& reason);
// The current template's file is gone (removed since the list was read).
QString MissingTemplateMessage(const QString& path);
// Direct printing refused: the template, and each object with what it names.
QString TemplateFaultMessage(const QString& templateName, const std::vector<TemplateFault>& faults);

// The receipt query of dataset "d": the header joined with its guest lines, one
// row per line in line order, one row with empty line columns when it has none.
// Binds the status "有效" and the receipt number.
inline const QString kReceiptDataSql = QStringLiteral(
    "select m.*, d.*, m.ReceiptNo as mReceiptNo, m.Remark as mRemark, d.Remark as dRemark\n"
    "from tb_ReceiptMain m left join tb_ReceiptDetail d on m.ReceiptNo = d.ReceiptNo\n"
    "where m.Status = ? and m.ReceiptNO = ?\n"
    "order by d.[index] asc");

// Opens the datasets "s" (header settings), "t" (interface texts) and "d" (the
// receipt). False when a query failed; the data layer has reported it.
bool OpenReceiptDatasets(const QString& receiptNo, std::vector<ReportDataset>& datasets);

// PrintReport: previews (isPreview) or prints the receipt `receiptNo`.
// - An empty number: the notice kNoReceiptSelectedMessage.
// - No current template: the notice kNoTemplateMessage; its file missing: the
//   notice MissingTemplateMessage; a template that cannot be read: an error naming
//   the file and the reason.
// - A void or missing receipt: the error kVoidReceiptMessage.
// - Preview: modal; lists the template's faults; its print button prints through
//   the print dialog on the template's paper.
// - Print: straight to the default printer; kNoPrinterMessage when there is none.
//   A template with faults (unknown datasets or fields, missing pictures) prints
//   nothing: the error TemplateFaultMessage.
// After every completed print job (from here or from the preview) PrintTimes rises
// by one and LastPrint is set, in one statement; then `afterPrint` runs (the list
// re-reads its query). A preview that is only looked at changes nothing.
// Answers true when the preview was shown or the print job completed.
bool PrintReceipt(const QString& receiptNo, bool isPreview,
                  const std::function<void()>& afterPrint = {}, QWidget* parent = nullptr);

// The after-print step alone: one update of PrintTimes and LastPrint.
bool RecordPrint(const QString& receiptNo);
