#pragma once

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

// The print dialog on `printer`; true when the user chose to print.
bool ExecPrintDialog(QPrinter& printer, QWidget* parent);

// Tests: answers the print dialog (and may change the printer, e.g. set an output
// file). An empty handler restores the real dialog.
using PrintDialogHandler = std::function<bool(QPrinter& printer)>;
void SetPrintDialogHandler(PrintDialogHandler handler);
