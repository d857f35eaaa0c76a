#include "app/AppGlobals.h"
#include "app/SessionHelper.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(ProductName);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/tabiro.png")));
    InitFormats();

    return RunSession();
}
