#pragma once

// Answering real modal dialogs (Qt's print and page setup dialogs, question boxes)
// from a test: the answer is queued before the code under test opens the dialog,
// and given as soon as the dialog is the active modal window.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class ModalAnswer
{
public:
    ModalAnswer(const std::function<bool(QWidget*)>& match,
                const std::function<void(QWidget*)>& action, int timeoutMs)
        : m_done(std::make_shared<bool>(false)), m_timer(new QTimer)
    {
        auto done = m_done;
        QTimer* timer = m_timer;
        QPointer<QWidget> before = QApplication::activeModalWidget();
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        QObject::connect(timer, &QTimer::timeout, [=] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != before && match(modal)) {
                timer->stop();
                *done = true;
                action(modal);
                return;
            }
            if (clock->elapsed() > timeoutMs) {
                timer->stop();
                // Nobody else would answer a window that came instead: close it, so
                // that the test goes on and fails.
                if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && modal != before) {
                    qWarning("closing an unexpected modal window %s",
                             modal->metaObject()->className());
                    dialog->reject();
                }
            }
        });
        timer->start(20);
    }
    ~ModalAnswer() { delete m_timer; }
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    // True once the answer was given.
    bool given() const { return *m_done; }

private:
    std::shared_ptr<bool> m_done;
    QTimer* m_timer;
};

// Answers the next modal window that `match` accepts with `action`. The answer is
// withdrawn when the returned object goes out of scope.
inline std::unique_ptr<ModalAnswer> WhenModal(const std::function<bool(QWidget*)>& match,
                                              const std::function<void(QWidget*)>& action,
                                              int timeoutMs = 15000)
{
    return std::make_unique<ModalAnswer>(match, action, timeoutMs);
}

template <class T> bool IsA(QWidget* widget)
{
    return qobject_cast<T*>(widget) != nullptr;
}
