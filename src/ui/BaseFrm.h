#pragma once

#include <QDialog>

// Base of the dialog windows: Escape closes the window from whichever control
// has the focus, and the window is centred on its owner. Windows opened from the
// main menu are hidden, not destroyed, when closed; FormShow() runs each time a
// window becomes visible.
class TfrmBase : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmBase(QWidget* parent = nullptr);

    // The fonts the windows are designed for: one sans-serif CJK family
    // everywhere, 15 px in dialogs, menus and message boxes, 17 px in the main
    // window.
    static QFont DialogFont();
    static QFont MainFont();

protected:
    virtual void FormShow() {}

    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
