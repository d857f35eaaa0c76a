#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    DBPwdEmpty = ReadBool(QStringLiteral("Main"), QStringLiteral("DBPwdEmpty"), false);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tabiro V2018.05.20"));
    auto* label = new QLabel(&window);
    label->setAlignment(Qt::AlignCenter);
    label->setText(TestConnection() ? QStringLiteral("数据库: %1").arg(DatabasePath())
                                    : QStringLiteral("连接数据库失败: %1").arg(DatabasePath()));
    window.setCentralWidget(label);
    window.resize(640, 240);
    window.show();
    return app.exec();
}
