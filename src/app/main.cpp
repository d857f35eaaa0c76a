#include "app/AppGlobals.h"
#include "app/BaseFrm.h"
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
    // Dialogs, menus and message boxes in the program's face and size.
    QApplication::setFont(TfrmBase::DialogFont());

    if (!LoginAndOpenMainWindow())
        return 0;
    return app.exec();
}
