/*
 * Asks for the name, paper and orientation of a new report template, writes it as a blank file and
 * opens that file in the designer. The paper list is built once, in the constructor, and the combo
 * box is filled in the same order, so its index also selects the entry in m_papers. accept()
 * closes the window only after the file has been written and its path stored. NewTemplate() then
 * reads that path and starts the designer with it.
 */
#include "printing/designer/NewTemplateDlg.h"

#include "printing/SearchFileHelper.h"
#include "printing/designer/DesignerDocument.h"
#include "printing/designer/DesignerFrm.h"
#include "ui/DialogHelper.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPageSize>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>

#include <cmath>

namespace {

// Empty by default, in which case NewTemplate() runs the window's own modal loop.
std::function<void(TfrmNewTemplate&)>& newTemplateHandler()
{
    static std::function<void(TfrmNewTemplate&)> handler;
    return handler;
}

} // namespace

QList<PaperChoice> PaperChoicesWith(const QList<QPageSize>& printerSizes, const QString& printer)
{
    QList<PaperChoice> papers = {
        {QStringLiteral("A4 (210 × 297)"), 210, 297}, {QStringLiteral("A5 (148 × 210)"), 148, 210},
        {QStringLiteral("241 × 280"), 241, 280},      {QStringLiteral("241 × 140"), 241, 140},
        {QStringLiteral("241 × 93"), 241, 93},
    };
    for (const QPageSize& size : printerSizes) {
        // As the printer defines it: the sheet as it goes in.
        const QSizeF mm = size.size(QPageSize::Millimeter);
        // Rounded to a tenth of a millimetre: 209.97 becomes 2099.7, then 2100, then 210.
        const double width = std::round(mm.width() * 10) / 10;
        const double height = std::round(mm.height() * 10) / 10;
        // Sizes under 10 mm on either side are left out, which also covers an empty page size.
        if (width < 10 || height < 10)
            continue;
        // Compares short side with short side and long with long, so 297 × 210 equals A4. A sheet
        // of 215.9 × 279.4 differs from A4 by 5.9 on the short side, beyond the tolerance of 0.6,
        // and gets its own entry.
        auto same = [](double w1, double h1, double w2, double h2) {
            return std::abs(std::min(w1, h1) - std::min(w2, h2)) < 0.6 &&
                   std::abs(std::max(w1, h1) - std::max(w2, h2)) < 0.6;
        };
        bool listed = false;
        // Searches the list as grown so far, so two nearly equal sizes of the same printer also
        // give a single entry. The const view keeps the loop from detaching the list.
        for (const PaperChoice& paper : std::as_const(papers))
            listed = listed || same(paper.width, paper.height, width, height);
        if (!listed)
            papers.append({QStringLiteral("%1（%2）").arg(size.name(), printer), width, height});
    }
    return papers;
}

// Falls back from the default printer to the first available one, and without any printer to the
// fixed forms alone.
QList<PaperChoice> PaperChoices()
{
    QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (printer.isNull() && !QPrinterInfo::availablePrinters().isEmpty())
        printer = QPrinterInfo::availablePrinters().first();
    if (printer.isNull())
        return PaperChoicesWith({}, QString());
    return PaperChoicesWith(printer.supportedPageSizes(), printer.printerName());
}

TfrmNewTemplate::TfrmNewTemplate(QWidget* parent) : QDialog(parent), m_papers(PaperChoices())
{
    setObjectName(QStringLiteral("frmNewTemplate"));
    setWindowTitle(QStringLiteral("新建模板"));
    auto* form = new QFormLayout(this);
    edtName = new QLineEdit;
    edtName->setObjectName(QStringLiteral("edtName"));
    edtName->setMaxLength(60);
    cbbPaper = new QComboBox;
    cbbPaper->setObjectName(QStringLiteral("cbbPaper"));
    for (const PaperChoice& paper : std::as_const(m_papers))
        cbbPaper->addItem(paper.name);
    cbbOrientation = new QComboBox;
    cbbOrientation->setObjectName(QStringLiteral("cbbOrientation"));
    // The order matters: accept() reads index 1 as landscape.
    cbbOrientation->addItems({QStringLiteral("纵向"), QStringLiteral("横向")});
    form->addRow(QStringLiteral("模板名称"), edtName);
    form->addRow(QStringLiteral("纸张"), cbbPaper);
    form->addRow(QStringLiteral("方向"), cbbOrientation);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    form->addRow(buttons);
    // Connected to the override and not to QDialog::accept, so that OK can be refused while the
    // input is unusable.
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmNewTemplate::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TfrmNewTemplate::accept()
{
    const QString name = edtName->text().trimmed();
    // The name becomes a file name in the template folder, nothing else.
    static const QRegularExpression forbidden(QStringLiteral(R"([\\/:*?"<>|\x00-\x1f])"));
    // Spaces around the name are already gone, so a name of blanks counts as empty. Refusing a
    // leading dot also rules out names such as "..".
    if (name.isEmpty() || name.contains(forbidden) || name.startsWith(QLatin1Char('.'))) {
        ShowNoticeMessage(QStringLiteral("请输入模板名称（不能含有 \\ / : * ? \" < > |）。"));
        edtName->setFocus();
        return;
    }
    const QString folder = TemplateFolder();
    const QString path = folder + name + kTemplateExtension;
    // An existing template is not overwritten; the window stays open for another name.
    if (QFileInfo::exists(path)) {
        ShowNoticeMessage(QStringLiteral("模板“%1”已经存在，请换一个名称。").arg(name));
        edtName->setFocus();
        return;
    }
    const int index = cbbPaper->currentIndex();
    if (index < 0 || index >= m_papers.size())
        return;
    // Width and height are taken as listed, even for landscape. The orientation travels in the
    // flag alone, so the sides must not be swapped here as well.
    ReportPage page;
    page.width = m_papers.at(index).width;
    page.height = m_papers.at(index).height;
    page.landscape = cbbOrientation->currentIndex() == 1;
    // The folder may not exist yet; for an existing one mkpath() changes nothing.
    QDir().mkpath(folder);
    QString error;
    // When saving fails the window stays open with its entries, and m_path stays empty.
    if (!SaveTemplateFile(path, DesignerDocument::NewTemplate(name, page), &error)) {
        ShowErrorMessage(QStringLiteral("模板保存失败：\n%1\n%2").arg(QDir::toNativeSeparators(path), error));
        return;
    }
    m_path = path;
    QDialog::accept();
}

void SetNewTemplateHandler(std::function<void(TfrmNewTemplate&)> handler)
{
    newTemplateHandler() = std::move(handler);
}

QString NewTemplate(QWidget* parent, const std::function<void()>& afterPrint,
                    const QString& previewReceipt)
{
    TfrmNewTemplate dialog(parent);
    if (newTemplateHandler())
        newTemplateHandler()(dialog);
    else
        dialog.exec();
    // The path is checked too, because a handler can end the window with done(), which bypasses
    // accept() and writes no file. That counts as cancelled.
    if (dialog.result() != QDialog::Accepted || dialog.createdPath().isEmpty())
        return {};
    TfrmDesigner::ShowModal(dialog.createdPath(), parent, afterPrint, previewReceipt);
    return dialog.createdPath();
}
