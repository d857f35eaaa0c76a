#include "printing/PrinterHelper.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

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

bool ExecPrintDialog(QPrinter& printer, QWidget* parent)
{
    if (dialogHandler())
        return dialogHandler()(printer);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印"));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    return dialog.exec() == QDialog::Accepted;
}
