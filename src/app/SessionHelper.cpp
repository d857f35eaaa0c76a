#include "app/SessionHelper.h"

#include "app/LoginFrm.h"
#include "ui/AppGlobals.h"
#include "app/MainFrm.h"
#include "app/SystemHelper.h"
#include "grids/WidgetHelper.h"

#include <QApplication>
#include <QTimer>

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
            // A message shown while the main window is being built (a damaged
            // layout, say) is the only window when it closes; that ends nothing.
            if (!pending && inSession)
                QCoreApplication::quit();
        });
    int code = 0;
    for (;;) {
        pending = false;
        if (!ShowLogin())
            break;
        auto main = [] {
            BusyCursor busy; // the list of receipts is read
            auto window = std::make_unique<TfrmMain>();
            window->show();
            return window;
        }();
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
    CurrentUser = TUser{};
    if (inSession) {
        // The session's loop ends; RunSession destroys the main window with every
        // window it owns and shows the login window again.
        if (frmMain)
            frmMain->close();
        QCoreApplication::exit(0);
        return;
    }
    // Without a session loop (windows driven from outside it): once the current
    // event has been handled, since the main window may be what asked for this
    // and must not be destroyed while its own handler still runs.
    QTimer::singleShot(0, qApp, [] {
        delete frmMain;
        pending = false;
        if (!LoginAndOpenMainWindow())
            QCoreApplication::quit(); // as at start: no login, no program
    });
}

bool ReturnToLoginPending()
{
    return pending;
}
