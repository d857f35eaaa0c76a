#include "app/AppGlobals.h"
#include "app/QtLanguage.h"
#include "app/SystemHelper.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(ProductName);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/tabiro.png")));
    InitFormats();
    LoadQtTranslations();

    if (!LoginAndOpenMainWindow())
        return 0;
    return app.exec();
}
