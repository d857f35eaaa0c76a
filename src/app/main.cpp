#include "app/AppGlobals.h"
#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "app/QtLanguage.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(ProductName);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/tabiro.png")));
    InitFormats();
    LoadQtTranslations();

    if (!ShowLogin())
        return 0;

    TfrmMain main;
    main.show();
    return app.exec();
}
