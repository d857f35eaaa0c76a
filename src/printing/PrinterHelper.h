#pragma once

#include <QPageLayout>

#include <functional>
#include <memory>

class QPrinter;
class QWidget;

// The printers the program prints on, behind hooks so that tests print to PDF
// files and never face a modal dialog.

// The system's default printer (through CUPS), or the first printer when none is
// the default; nullptr when the machine has no printer.
std::unique_ptr<QPrinter> DefaultPrinter();

// Tests: what DefaultPrinter answers instead (a PDF printer, or nullptr for a
// machine without printers). An empty provider restores the system's printers.
using PrinterProvider = std::function<std::unique_ptr<QPrinter>()>;
void SetPrinterProvider(PrinterProvider provider);

// The print dialog on `printer`, which is set up for a report's paper; true when
// the user chose to print. Qt's dialog offers the printer's default paper (or US
// Letter for a file) whatever the printer holds, and applies it when accepted. So
// its paper settings are opened on the printer's paper, and that page layout is put
// back on the printer after the dialog unless the user chose another paper or
// orientation in it.
bool ExecPrintDialog(QPrinter& printer, QWidget* parent);

// Tests: answers the print dialog (and may change the printer, e.g. set an output
// file) in place of the real one. An empty handler restores the real dialog.
using PrintDialogHandler = std::function<bool(QPrinter& printer)>;
void SetPrintDialogHandler(PrintDialogHandler handler);

// The page setup dialog on `printer`, opened on the printer's paper, orientation and
// margins; true when accepted (the printer then holds what the user chose).
bool ExecPageSetupDialog(QPrinter& printer, QWidget* parent);

// Puts `layout`'s paper and orientation into the paper settings of a Qt print or
// page setup dialog (the page settings widget among `dialog`'s children), which
// otherwise open on the printer's default paper. False when the dialog has no such
// settings.
bool ShowPaperInDialog(QWidget* dialog, const QPageLayout& layout);

// Two layouts of the same paper, orientation and margins (to a hundredth of a
// millimetre): what page setup compares to tell a change from an unchanged OK.
bool SamePaper(const QPageLayout& a, const QPageLayout& b);
bool SameMargins(const QPageLayout& a, const QPageLayout& b);
