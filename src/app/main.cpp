#include "app/AppGlobals.h"
#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "app/ShortcutHelper.h"
#include "app/StartupHelper.h"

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

    if (!PrepareDataFolder())
        return 1;
    if (!ShowLogin())
        return 0;

    TfrmMain main;
    main.show();
    return app.exec();
}
