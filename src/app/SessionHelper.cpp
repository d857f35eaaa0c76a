#include "app/SessionHelper.h"

#include "app/LoginFrm.h"
#include "app/MainFrm.h"

#include <QApplication>

#include <memory>

namespace {

bool pending = false;
bool inSession = false;

} // namespace

int RunSession()
{
    // Closing the main window ends the program, closing it to log in again does
    // not: the session decides, not Qt's automatic quit.
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const QMetaObject::Connection lastWindow =
        QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, [] {
            if (!pending)
                QCoreApplication::quit();
        });
    int code = 0;
    for (;;) {
        pending = false;
        if (!ShowLogin())
            break;
        auto main = std::make_unique<TfrmMain>();
        main->show();
        inSession = true;
        code = QApplication::exec();
        inSession = false;
        if (!pending)
            break;
        // The windows of the old session go before the next login shows.
    }
    QObject::disconnect(lastWindow);
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
    return code;
}

void ReturnToLogin()
{
    pending = true;
    if (frmMain)
        frmMain->close();
    // Only the session's own loop is ended; outside it (in tests) there is none
    // to end, and ending one early would make every later loop return at once.
    if (inSession)
        QCoreApplication::exit(0);
}

bool ReturnToLoginPending()
{
    return pending;
}
