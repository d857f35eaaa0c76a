#include "ui/AppGlobals.h"
#include "ui/BaseFrm.h"
#include "app/QtLanguage.h"
#include "app/ShortcutHelper.h"
#include "app/StartupHelper.h"
#include "app/SystemHelper.h"
#include "app/SessionHelper.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    // The command line: --help and --version need no display; Qt takes its own
    // options when the application is created, and anything left is refused.
    if (const int code = AnswerInformationOptions(argc, argv); code != kContinueStart)
        return code;
    QApplication app(argc, argv);
    if (!AcceptArguments(QApplication::arguments().mid(1)))
        return 2;
    // Docks match the window to the menu entry and the desktop launcher by it.
    QApplication::setDesktopFileName(DesktopFileId);

    QApplication::setApplicationName(ProductName);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/tabiro.png")));
    InitFormats();
    LoadQtTranslations();
    // Dialogs, menus and message boxes in the program's face and size.
    QApplication::setFont(TfrmBase::DialogFont());

    if (!PrepareDataFolder())
        return 1;
    return RunSession();
}
