#include "printing/PrinterHelper.h"

#include <QChildEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHash>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>

#include <cmath>

namespace {

PrinterProvider& provider()
{
    static PrinterProvider p;
    return p;
}

PrintDialogHandler& dialogHandler()
{
    static PrintDialogHandler h;
    return h;
}

// Qt's print and page setup dialogs share one page settings widget; its controls
// carry these names. Should a Qt version name them otherwise, the dialogs open as
// Qt makes them and the report's layout is simply put back after printing.
const char* const kPageSizeCombo = "pageSizeCombo";
const char* const kPageWidth = "pageWidth";
const char* const kPageHeight = "pageHeight";
const char* const kUnitCombo = "unitCombo";

QPageLayout::Unit shownUnit(QWidget* dialog)
{
    const auto* units = dialog->findChild<QComboBox*>(QString::fromLatin1(kUnitCombo));
    if (units && units->currentData().canConvert<QPageLayout::Unit>())
        return units->currentData().value<QPageLayout::Unit>();
    return QPageLayout::Millimeter;
}

// What the page settings show as the paper: size, its dimensions and orientation.
// Empty when the dialog has no page settings.
QString shownPaper(QWidget* dialog)
{
    const auto* sizes = dialog->findChild<QComboBox*>(QString::fromLatin1(kPageSizeCombo));
    if (!sizes)
        return {};
    QString state = sizes->currentText();
    for (const char* name : {kPageWidth, kPageHeight}) {
        if (const auto* spin = dialog->findChild<QDoubleSpinBox*>(QString::fromLatin1(name)))
            state += QLatin1Char('|') + QString::number(spin->value(), 'f', 2);
    }
    for (const char* name : {"portrait", "landscape", "reversePortrait", "reverseLandscape"}) {
        const auto* radio = dialog->findChild<QRadioButton*>(QString::fromLatin1(name));
        if (radio && radio->isChecked())
            state += QLatin1Char('|') + QString::fromLatin1(name);
    }
    return state;
}

// Watches the paper settings ("Properties") of a print dialog: opens them on the
// report's paper, and notes whether the user accepted them with another paper.
class PaperChoiceWatch : public QObject
{
public:
    PaperChoiceWatch(QDialog* dialog, const QPageLayout& wanted)
        : QObject(dialog), m_dialog(dialog), m_wanted(wanted)
    {
        dialog->installEventFilter(this);
        const auto children = dialog->children();
        for (QObject* child : children)
            child->installEventFilter(this);
    }

    // True when the settings the dialog applies are a paper the user chose.
    bool userChosePaper() const
    {
        // Qt makes new settings when another printer is chosen; a choice made in
        // settings that are gone no longer applies.
        return m_accepted && m_acceptedPaper != m_shownPaper.value(m_accepted.data());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_dialog && event->type() == QEvent::ChildAdded) {
            // Not yet a dialog while it is being made: look again when it shows.
            static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
        } else if (event->type() == QEvent::Show && watched != m_dialog) {
            auto* settings = qobject_cast<QDialog*>(watched);
            if (settings && !m_shownPaper.contains(settings)) {
                ShowPaperInDialog(settings, m_wanted);
                m_shownPaper.insert(settings, shownPaper(settings));
                connect(settings, &QDialog::accepted, this, [this, settings] {
                    m_accepted = settings;
                    m_acceptedPaper = shownPaper(settings);
                });
            }
        }
        return false;
    }

private:
    QDialog* m_dialog;
    QPageLayout m_wanted;
    QHash<QDialog*, QString> m_shownPaper;
    QPointer<QDialog> m_accepted;
    QString m_acceptedPaper;
};

bool near(double a, double b)
{
    return std::abs(a - b) < 0.01;
}

} // namespace

void SetPrinterProvider(PrinterProvider p)
{
    provider() = std::move(p);
}

void SetPrintDialogHandler(PrintDialogHandler handler)
{
    dialogHandler() = std::move(handler);
}

std::unique_ptr<QPrinter> DefaultPrinter()
{
    if (provider())
        return provider()();
    QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
        if (printers.isEmpty())
            return nullptr;
        info = printers.first();
    }
    auto printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    if (!printer->isValid())
        return nullptr;
    return printer;
}

bool ShowPaperInDialog(QWidget* dialog, const QPageLayout& layout)
{
    auto* sizes = dialog->findChild<QComboBox*>(QString::fromLatin1(kPageSizeCombo));
    if (!sizes || !layout.isValid())
        return false;
    // Orientation first: the size fields show the paper as turned.
    const char* orientation =
        layout.orientation() == QPageLayout::Landscape ? "landscape" : "portrait";
    if (auto* radio = dialog->findChild<QRadioButton*>(QString::fromLatin1(orientation)))
        radio->setChecked(true);
    const QSizeF wanted = layout.pageSize().size(QPageSize::Millimeter);
    int custom = -1;
    for (int i = 0; i < sizes->count(); ++i) {
        const QVariant data = sizes->itemData(i);
        if (!data.canConvert<QPageSize>() || !data.value<QPageSize>().isValid()) {
            custom = i; // "Custom": the one entry without a size
            continue;
        }
        const QSizeF offered = data.value<QPageSize>().size(QPageSize::Millimeter);
        if (near(offered.width(), wanted.width()) && near(offered.height(), wanted.height())) {
            sizes->setCurrentIndex(i);
            return true;
        }
    }
    if (custom < 0)
        return false;
    sizes->setCurrentIndex(custom);
    const QSizeF turned = layout.fullRect(shownUnit(dialog)).size();
    auto* width = dialog->findChild<QDoubleSpinBox*>(QString::fromLatin1(kPageWidth));
    auto* height = dialog->findChild<QDoubleSpinBox*>(QString::fromLatin1(kPageHeight));
    if (!width || !height)
        return false;
    width->setValue(turned.width());
    height->setValue(turned.height());
    return true;
}

bool ExecPrintDialog(QPrinter& printer, QWidget* parent)
{
    if (dialogHandler())
        return dialogHandler()(printer);
    const QPageLayout wanted = printer.pageLayout();
    const bool fullPage = printer.fullPage();
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印"));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    auto* watch = new PaperChoiceWatch(&dialog, wanted);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (!watch->userChosePaper()) {
        printer.setPageLayout(wanted);
        printer.setFullPage(fullPage);
    }
    return true;
}

bool ExecPageSetupDialog(QPrinter& printer, QWidget* parent)
{
    QPageSetupDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("页面设置"));
    ShowPaperInDialog(&dialog, printer.pageLayout());
    return dialog.exec() == QDialog::Accepted;
}

bool SamePaper(const QPageLayout& a, const QPageLayout& b)
{
    const QSizeF sa = a.pageSize().size(QPageSize::Millimeter);
    const QSizeF sb = b.pageSize().size(QPageSize::Millimeter);
    return a.orientation() == b.orientation() && near(sa.width(), sb.width()) &&
           near(sa.height(), sb.height());
}

bool SameMargins(const QPageLayout& a, const QPageLayout& b)
{
    const QMarginsF ma = a.margins(QPageLayout::Millimeter);
    const QMarginsF mb = b.margins(QPageLayout::Millimeter);
    return near(ma.left(), mb.left()) && near(ma.top(), mb.top()) &&
           near(ma.right(), mb.right()) && near(ma.bottom(), mb.bottom());
}
