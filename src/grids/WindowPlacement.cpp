/*
 * Opens windows where the user last left them and keeps them inside a screen. An event filter on
 * the application places a named window before its first show, from the settings or centred on its
 * owner, and corrects it after each show once the event loop runs again. Hiding writes the
 * geometry back under the window's object name, so windows sharing a name share one place. A
 * dynamic property marks windows already placed, and the filter saves only those.
 */
#include "grids/WindowPlacement.h"

#include "storage/IniHelper.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("Windows");
const char* const kPlaced = "tabiroPlaced";

// Message boxes and progress windows centre themselves on their owner and are
// not remembered; popups and tooltips are no windows of the program.
bool managed(const QWidget* w)
{
    if (!w->isWindow() || w->objectName().isEmpty() || qobject_cast<const QMessageBox*>(w) ||
        qobject_cast<const QProgressDialog*>(w))
        return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}

class Placer : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sits on the application and sees events of every object; the widget test also
        // makes the static cast below valid.
        if (!watched->isWidgetType() ||
            (event->type() != QEvent::Show && event->type() != QEvent::Hide))
            return false;
        auto* window = static_cast<QWidget*>(watched);
        // Spontaneous events come from the window system, as when a window is minimised or
        // restored, and must neither place nor save.
        if (!managed(window) || event->spontaneous())
            return false;
        if (event->type() == QEvent::Show) {
            if (!window->property(kPlaced).toBool())
                PlaceWindow(window);
            // The frame is known only once the window system has drawn it.
            QTimer::singleShot(0, window, [window] { KeepFrameOnScreen(window); });
        }
        else if (event->type() == QEvent::Hide && window->property(kPlaced).toBool())
            RememberWindow(window);
        return false;
    }
};

QScreen* screenFor(const QWidget* window, const QPoint& at)
{
    // Null when the point lies on no screen, for instance on a monitor since unplugged.
    if (QScreen* screen = QApplication::screenAt(at))
        return screen;
    if (const QWidget* owner = window->parentWidget(); owner && owner->screen())
        return owner->screen();
    return QApplication::primaryScreen();
}

// "x,y,width,height", or an invalid rectangle.
QRect readRect(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return {};
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts.at(i).trimmed().toInt(&ok);
        if (!ok)
            return {};
    }
    const QRect rect(v[0], v[1], v[2], v[3]);
    // PlaceWindow takes an invalid result as no remembered place and centres the window.
    return rect.width() > 0 && rect.height() > 0 ? rect : QRect();
}

} // namespace

QRect FitIntoArea(const QRect& wanted, const QRect& available)
{
    QRect r = wanted;
    r.setWidth(std::min(r.width(), available.width()));
    r.setHeight(std::min(r.height(), available.height()));
    // Shrinking comes first so that the upper bound cannot fall below the lower, which std::clamp
    // requires. QRect::right() is left + width - 1, hence the + 1: in an area from 0 to 1919, a
    // rectangle 400 wide wanted at 1800 moves to 1919 - 400 + 1 = 1520.
    r.moveLeft(std::clamp(r.left(), available.left(), available.right() - r.width() + 1));
    r.moveTop(std::clamp(r.top(), available.top(), available.bottom() - r.height() + 1));
    return r;
}

void PlaceWindow(QWidget* window)
{
    if (!window || !window->isWindow() || window->objectName().isEmpty())
        return;
    window->setProperty(kPlaced, true);
    // The frame around the client area, as far as the window system tells.
    const QMargins frame(window->geometry().left() - window->frameGeometry().left(),
                         window->geometry().top() - window->frameGeometry().top(),
                         window->frameGeometry().right() - window->geometry().right(),
                         window->frameGeometry().bottom() - window->geometry().bottom());
    QRect wanted = readRect(ReadString(kSection, window->objectName(), QString()));
    const bool remembered = wanted.isValid();
    if (!remembered) {
        wanted = QRect(QPoint(), window->size());
        const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
        QScreen* screen = owner ? owner->screen() : QApplication::primaryScreen();
        const QRect around =
            owner && owner->isVisible() ? owner->geometry() : screen->availableGeometry();
        wanted.moveCenter(around.center());
    }
    QScreen* screen = screenFor(window, wanted.center());
    // The rectangle being fitted is the client area, so room for the frame comes off the screen
    // first.
    const QRect area = screen->availableGeometry().marginsRemoved(frame);
    // A window that cannot be resized keeps its size; it is only moved.
    const bool fixed = window->minimumSize() == window->maximumSize();
    QRect placed = FitIntoArea(fixed ? QRect(wanted.topLeft(), window->size()) : wanted, area);
    if (!fixed) {
        placed.setWidth(std::max(placed.width(), std::min(window->minimumWidth(), area.width())));
        placed.setHeight(
            std::max(placed.height(), std::min(window->minimumHeight(), area.height())));
        window->resize(placed.size());
    }
    // move() positions the frame's corner, while `placed` holds the client area's.
    window->move(placed.topLeft() - QPoint(frame.left(), frame.top()));
}

void KeepFrameOnScreen(QWidget* window)
{
    if (!window || !window->isVisible() || window->isMaximized() || window->isFullScreen())
        return;
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    QScreen* screen = screenFor(window, outer.center());
    const QRect area = screen->availableGeometry();
    if (area.contains(outer))
        return;
    const QRect fitted = FitIntoArea(outer, area);
    const bool fixed = window->minimumSize() == window->maximumSize();
    // resize() takes the client size, so only the frame's excess is subtracted: an outer height of
    // 1100 fitted to 1040 turns an inner height of 1060 into 1000.
    if (!fixed && fitted.size() != outer.size())
        window->resize(inner.size() - (outer.size() - fitted.size()));
    window->move(fitted.topLeft());
}

void RememberWindow(const QWidget* window)
{
    if (!window || !window->isWindow() || window->objectName().isEmpty() ||
        window->isMinimized())
        return;
    // A maximised window saves the geometry it would return to. Both forms leave out the frame, as
    // PlaceWindow expects.
    const QRect r = window->isMaximized() ? window->normalGeometry() : window->geometry();
    WriteString(kSection, window->objectName(),
                QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
}

void InstallWindowPlacement()
{
    // Repeated calls add no second filter. A call before the application object exists does
    // nothing, and a later one can still install it.
    static Placer* placer = nullptr;
    if (placer || !QCoreApplication::instance())
        return;
    placer = new Placer(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(placer);
}
