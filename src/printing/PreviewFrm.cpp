/*
 * Shows a prepared report on screen and lets the user zoom, print, change the page setup and
 * export to PDF. TfrmPreview and its PreviewPages widget share one Report by reference; it is
 * prepared before the widgets are built, and both read its pages from there. PreviewPages converts
 * millimetres to pixels at the current zoom and draws the pages in one column, while the dialog
 * scrolls over it and picks the zoom. When the page setup changes, the order is setPage, prepare,
 * refresh, so that outline, status and page sizes match the new pages.
 */
#include "printing/PreviewFrm.h"

#include "ui/FileDialogHelper.h"
#include "printing/PrinterHelper.h"
#include "printing/Report.h"
#include "printing/ReportRender.h"
#include "printing/ReportText.h"
#include "ui/DialogHelper.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPaintEvent>
#include <QTimer>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A static inside the function exists from its first use, so a handler can be set at any point of
// start-up. It is empty until then.
PreviewHandler& previewHandler()
{
    static PreviewHandler handler;
    return handler;
}

constexpr int kGap = 16;   // pixels around and between pages
constexpr int kShadow = 4; // pixels of page shadow
// The two fits share the zoom list with real factors such as 1.25; being negative, they are told
// apart by their sign.
constexpr double kFitWidth = -1;
constexpr double kFitPage = -2;

} // namespace

// The pages one below the other, drawn straight from the prepared model.
class PreviewPages : public QWidget
{
public:
    // The report is only referenced and has to outlive the widget.
    explicit PreviewPages(Report& report, QWidget* parent) : QWidget(parent), m_report(report)
    {
        setObjectName(QStringLiteral("PreviewPages"));
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
        setPalette(p);
    }

    double zoom() const { return m_zoom; }
    void setZoom(double zoom)
    {
        // Keeps the pages between a tenth and eight times their size. A fit worked out for a very
        // small view, even a negative one, ends at 0.1.
        m_zoom = qBound(0.1, zoom, 8.0);
        relayout();
    }

    // Zooming is done by raising the resolution: 96 dpi at zoom 1.5 is drawn as 144 dpi, so text
    // and lines are rendered at their final size instead of being scaled as a picture.
    double dpiX() const { return logicalDpiX() * m_zoom; }
    double dpiY() const { return logicalDpiY() * m_zoom; }

    QSize pageSize() const
    {
        // Rounded up so that no fraction of the paper is cut off: 210 mm at 96 dpi are 793.7
        // pixels and take 794.
        const ReportPage& page = m_report.prepared().page;
        return QSize(qCeil(MmToDots(page.layoutWidth(), dpiX())),
                     qCeil(MmToDots(page.layoutHeight(), dpiY())));
    }

    // Centres the page, but never closer than kGap to the left edge. With pages 1000 pixels high,
    // index 2 starts at 16 + 2 * 1016 = 2048.
    QRect pageRect(int index) const
    {
        const QSize size = pageSize();
        const int left = qMax(kGap, (width() - size.width()) / 2);
        return QRect(QPoint(left, kGap + index * (size.height() + kGap)), size);
    }

    // Has to run whenever the zoom, the paper or the number of pages changes. The minimum size is
    // what makes the scroll area show its bars: three pages 1000 pixels high need 16 + 3 * 1016 =
    // 3064.
    void relayout()
    {
        const QSize size = pageSize();
        const int count = int(m_report.prepared().pages.size());
        setMinimumSize(size.width() + 2 * kGap, kGap + count * (size.height() + kGap));
        updateGeometry();
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        const auto& pages = m_report.prepared().pages;
        for (int i = 0; i < int(pages.size()); ++i) {
            const QRect paper = pageRect(i);
            // Pages outside the exposed area are skipped, which keeps scrolling through long
            // reports quick. The shadow is included, or a strip showing only the shadow would stay
            // unpainted.
            if (!paper.adjusted(0, 0, kShadow, kShadow).intersects(event->rect()))
                continue;
            painter.fillRect(paper.translated(kShadow, kShadow), QColor(0x50, 0x50, 0x50));
            painter.fillRect(paper, Qt::white);
            RenderTarget target;
            target.paperOrigin = paper.topLeft();
            target.dpiX = dpiX();
            target.dpiY = dpiY();
            // The clip keeps objects that reach over the paper's edge off the background;
            // restoring drops it, along with painter settings made while rendering, before the
            // outline is drawn.
            painter.save();
            painter.setClipRect(paper);
            RenderPage(painter, pages[size_t(i)], target);
            painter.restore();
            // The printable area as the template sets it, as a faint outline.
            const ReportPage& page = m_report.prepared().page;
            const QRectF margins(
                paper.left() + MmToDots(page.marginLeft, dpiX()),
                paper.top() + MmToDots(page.marginTop, dpiY()),
                MmToDots(page.layoutWidth() - page.marginLeft - page.marginRight, dpiX()),
                MmToDots(page.layoutHeight() - page.marginTop - page.marginBottom, dpiY()));
            // A pen of width 0 is one pixel wide at every zoom.
            painter.setPen(QPen(QColor(0xD0, 0xD0, 0xD0), 0, Qt::DotLine));
            painter.drawRect(margins);
        }
    }

private:
    Report& m_report;
    double m_zoom = 1.0;
};

// Setting an empty handler brings back the normal modal dialog.
void SetPreviewHandler(PreviewHandler handler)
{
    previewHandler() = std::move(handler);
}

void TfrmPreview::ShowModal(Report& report, QWidget* parent)
{
    TfrmPreview preview(report, parent);
    // The handler replaces exec() and gets a fully built dialog that has not been shown. The
    // dialog is destroyed on return, so the handler must not keep a reference to it.
    if (previewHandler()) {
        previewHandler()(preview);
        return;
    }
    preview.exec();
}

TfrmPreview::TfrmPreview(Report& report, QWidget* parent) : QDialog(parent), m_report(report)
{
    setObjectName(QStringLiteral("frmPreview"));
    setWindowTitle(QStringLiteral("打印预览"));
    setModal(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Everything below reads the prepared pages. A report that is already prepared is shown as it
    // is.
    if (!m_report.isPrepared())
        m_report.prepare();

    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a dialog are auto-default otherwise, and Enter could start printing.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btnPrint = button("btnPrint", QStringLiteral("打印"));
    btnPageSetup = button("btnPageSetup", QStringLiteral("页面设置"));
    btnExportPdf = button("btnExportPdf", QStringLiteral("导出PDF"));
    buttons->addSpacing(16);
    auto* zoomLabel = new QLabel(QStringLiteral("缩放"), this);
    buttons->addWidget(zoomLabel);
    cbbZoom = new QComboBox(this);
    cbbZoom->setObjectName(QStringLiteral("cbbZoom"));
    for (int percent : {50, 75, 100, 125, 150, 200, 300})
        cbbZoom->addItem(QStringLiteral("%1%").arg(percent), percent / 100.0);
    cbbZoom->addItem(QStringLiteral("页宽"), kFitWidth);
    cbbZoom->addItem(QStringLiteral("整页"), kFitPage);
    // Opens at the page's width; the fit is worked out once the view has its size.
    cbbZoom->setCurrentIndex(cbbZoom->findData(kFitWidth));
    buttons->addWidget(cbbZoom);
    buttons->addStretch(1);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    buttons->addWidget(lblStatus);
    layout->addLayout(buttons);

    lblWarning = new QLabel(this);
    lblWarning->setObjectName(QStringLiteral("lblWarning"));
    lblWarning->setWordWrap(true);
    // Warnings quote the template (element names in angle brackets, names from
    // the file): never to be read as markup.
    lblWarning->setTextFormat(Qt::PlainText);
    lblWarning->setStyleSheet(QStringLiteral("color: #B00000;"));
    lblWarning->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblWarning);

    auto* splitter = new QSplitter(this);
    tvOutline = new QTreeWidget(splitter);
    tvOutline->setObjectName(QStringLiteral("tvOutline"));
    tvOutline->setHeaderHidden(true);
    tvOutline->setMinimumWidth(120);
    sbPages = new QScrollArea(splitter);
    sbPages->setObjectName(QStringLiteral("sbPages"));
    // The page widget grows with the view, which lets pageRect centre the pages, but does not
    // shrink below the minimum set by relayout.
    sbPages->setWidgetResizable(true);
    sbPages->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pages = new PreviewPages(m_report, sbPages);
    sbPages->setWidget(m_pages);
    splitter->addWidget(tvOutline);
    splitter->addWidget(sbPages);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({150, 850});
    layout->addWidget(splitter, 1);

    connect(btnPrint, &QPushButton::clicked, this, &TfrmPreview::btnPrintClick);
    connect(btnPageSetup, &QPushButton::clicked, this, &TfrmPreview::btnPageSetupClick);
    connect(btnExportPdf, &QPushButton::clicked, this, &TfrmPreview::btnExportPdfClick);
    // Connected after the initial choice was made, so building the dialog triggers no fit; the
    // first one comes from resizeEvent.
    connect(cbbZoom, &QComboBox::currentIndexChanged, this, &TfrmPreview::cbbZoomChange);
    connect(tvOutline, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // The items carry page numbers counted from 1 and showPage takes an index from 0. The root
        // carries 0, so clicking it does not scroll.
        const int page = item->data(0, Qt::UserRole).toInt();
        if (page > 0)
            showPage(page - 1);
    });

    resize(1000, 760);
    refresh();
}

TfrmPreview::~TfrmPreview() = default;

int TfrmPreview::pageCount() const
{
    return int(m_report.prepared().pages.size());
}

double TfrmPreview::zoom() const
{
    return m_pages->zoom();
}

void TfrmPreview::setZoom(double factor)
{
    m_pages->setZoom(factor);
}

void TfrmPreview::showPage(int index)
{
    if (index < 0 || index >= pageCount())
        return;
    // Stops kGap above the page so that its upper edge is visible. The scroll bar limits the
    // value, so a short last page may not reach the top of the view.
    sbPages->verticalScrollBar()->setValue(m_pages->pageRect(index).top() - kGap);
}

// Brings everything shown in line with the prepared report and must follow each new prepare(). The
// title falls back from the report's name to the file name and then to a fixed word.
void TfrmPreview::refresh()
{
    const PreparedReport& prepared = m_report.prepared();
    tvOutline->clear();
    QString title = prepared.name;
    if (title.isEmpty())
        title = QFileInfo(m_report.fileName()).completeBaseName();
    if (title.isEmpty())
        title = QStringLiteral("报表");
    auto* root = new QTreeWidgetItem(tvOutline, {title});
    root->setData(0, Qt::UserRole, 0);
    for (const PreparedPage& page : prepared.pages) {
        auto* item = new QTreeWidgetItem(root, {QStringLiteral("第 %1 页").arg(page.number)});
        item->setData(0, Qt::UserRole, page.number);
    }
    tvOutline->expandAll();

    const QStringList warnings = m_report.warnings();
    lblWarning->setText(QStringLiteral("模板提示：") + warnings.join(QStringLiteral("；")));
    lblWarning->setVisible(!warnings.isEmpty());
    lblStatus->setText(QStringLiteral("共 %1 页  %2 × %3 mm")
                           .arg(pageCount())
                           .arg(prepared.page.layoutWidth())
                           .arg(prepared.page.layoutHeight()));
    m_pages->relayout();
}

void TfrmPreview::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // "页宽" and "整页" follow the window; once the layout has settled.
    if (cbbZoom->currentData().toDouble() < 0)
        QTimer::singleShot(0, this, &TfrmPreview::cbbZoomChange);
}

void TfrmPreview::cbbZoomChange()
{
    // Positive data is the factor itself; the rest is a fit computed from the view.
    const double choice = cbbZoom->currentData().toDouble();
    if (choice > 0) {
        setZoom(choice);
        return;
    }
    const ReportPage& page = m_report.prepared().page;
    const QSize view = sbPages->viewport()->size() - QSize(2 * kGap, 2 * kGap);
    // Divides by the page's size at zoom 1, so the result does not depend on the current zoom. A
    // view 1000 pixels wide leaves 968 after the gaps, and a 210 mm page at 96 dpi then gets about
    // 1.22.
    const double fitWidth = view.width() / MmToDots(page.layoutWidth(), logicalDpiX());
    const double fitHeight = view.height() / MmToDots(page.layoutHeight(), logicalDpiY());
    // The whole page fits only at the smaller of the two factors.
    setZoom(choice == kFitWidth ? fitWidth : qMin(fitWidth, fitHeight));
}

void TfrmPreview::btnPrintClick()
{
    std::unique_ptr<QPrinter> printer = DefaultPrinter();
    if (!printer) {
        // The dialog still offers printing to a file.
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    m_report.setUpPrinter(*printer);
    // Fills in the range the dialog can offer, while AllPages keeps the whole report as the
    // initial choice.
    printer->setFromTo(1, pageCount());
    printer->setPrintRange(QPrinter::AllPages);
    if (!ExecPrintDialog(*printer, this))
        return;
    QString error;
    if (!m_report.print(*printer, &error))
        ShowErrorMessage(QStringLiteral("打印失败：") + error);
}

void TfrmPreview::btnPageSetupClick()
{
    std::unique_ptr<QPrinter> printer = DefaultPrinter();
    if (!printer)
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // A copy, because the comparison further down needs the page as it was before the dialog.
    const ReportPage page = m_report.reportTemplate().page;
    m_report.setUpPrinter(*printer);
    printer->setFullPage(false);
    printer->setPageMargins(
        QMarginsF(page.marginLeft, page.marginTop, page.marginRight, page.marginBottom),
        QPageLayout::Millimeter);
    // What the dialog is opened on (the printer may have adjusted the margins): an
    // OK without changes leaves the report's page exactly as it was.
    const QPageLayout shown = printer->pageLayout();
    if (!ExecPageSetupDialog(*printer, this))
        return;
    const QPageLayout chosen = printer->pageLayout();
    ReportPage changed = page;
    // Paper and margins are taken over separately and only where the user changed them. If the
    // printer raised a left margin from 0 to 4 mm, both layouts say 4 and the report keeps its 0.
    if (!SamePaper(shown, chosen)) {
        const QSizeF paper = chosen.pageSize().size(QPageSize::Millimeter);
        // The page size is given upright whatever the orientation: A4 landscape yields 210 by 297
        // with the landscape flag set.
        changed.width = paper.width();
        changed.height = paper.height();
        changed.landscape = chosen.orientation() == QPageLayout::Landscape;
    }
    if (!SameMargins(shown, chosen)) {
        const QMarginsF margins = chosen.margins(QPageLayout::Millimeter);
        changed.marginLeft = margins.left();
        changed.marginTop = margins.top();
        changed.marginRight = margins.right();
        changed.marginBottom = margins.bottom();
    }
    if (changed == page)
        return;
    // Margins that add up to exactly the paper size are refused too, since they leave no room to
    // print: 100 + 110 mm on a width of 210.
    if (changed.marginLeft + changed.marginRight >= changed.layoutWidth() ||
        changed.marginTop + changed.marginBottom >= changed.layoutHeight()) {
        ShowNoticeMessage(QStringLiteral("页边距大于纸张，页面设置未改变。"));
        return;
    }
    m_report.setPage(changed);
    m_report.prepare();
    refresh();
}

void TfrmPreview::btnExportPdfClick()
{
    // Proposes the document name, then the report's name, then the template's file name, and last
    // a fixed word, so the proposal is never just ".pdf".
    QString name = m_report.documentName;
    if (name.isEmpty())
        name = m_report.prepared().name;
    if (name.isEmpty())
        name = QFileInfo(m_report.fileName()).completeBaseName();
    if (name.isEmpty())
        name = QStringLiteral("报表");
    // Only a name: the dialog proposes the folder used last.
    const QString path = GetSaveFileName(this, QStringLiteral("导出PDF"), name + ".pdf",
                                         QStringLiteral("PDF 文件 (*.pdf)"), QStringLiteral("pdf"));
    // An empty path means no file was chosen, so nothing is written.
    if (path.isEmpty())
        return;
    QString error;
    if (!m_report.exportPdf(path, &error)) {
        ShowErrorMessage(QStringLiteral("导出失败：") + error);
        return;
    }
    // Replaces the page count in the status label until the next refresh().
    lblStatus->setText(QStringLiteral("已导出：") + QDir::toNativeSeparators(path));
}
