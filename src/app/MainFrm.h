#pragma once

#include <QHash>
#include <QMainWindow>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class TfrmEdit;
class TfrmList;

// The main window: the history list and the receipt editor on two tabs, every
// other window opened from the menu bar, who is logged in on the status bar.
class TfrmMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Menu handlers; each serves several items and tells them apart by tag.
    void mniSystemClick(int tag);
    void mniMainClick(int tag);
    void mniHelperClick(int tag);
    void StatusBar1DblClick();
    // Ctrl+N: the editor's tab with an empty new receipt.
    void NewReceipt();

    // The one instance of a menu window: created on first use, owned by this
    // window, shown without blocking. Closing it only hides it, so it keeps its
    // state until the program ends.
    template <class T> T* ShowWindow()
    {
        QWidget*& window = m_windows[&T::staticMetaObject];
        if (!window) {
            window = new T(this);
            connectWindow(window);
        }
        window->show();
        window->raise();
        window->activateWindow();
        return static_cast<T*>(window);
    }
    // The instance if it was opened before, else nullptr.
    template <class T> T* FindWindow() const
    {
        return static_cast<T*>(m_windows.value(&T::staticMetaObject));
    }

    QTabWidget* PageControl1;
    QWidget* TabSheetList;
    QWidget* TabSheetEdit;
    TfrmList* frmList;
    TfrmEdit* frmEdit;
    QMenu* mniTemplate;
    QStatusBar* StatusBar1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenu();
    void buildStatusBar();
    // The windows talk through signals, connected here once: the docked two when
    // they are created, a menu window when it is first opened.
    void connectDockedWindows();
    void connectWindow(QWidget* window);
    // The network edition: what other desks change reaches the windows as this
    // desk's own changes do.
    void listenToOtherDesks();

    QHash<const QMetaObject*, QWidget*> m_windows;
};

// The main window, set before its creation finishes so that code it runs while
// being built can reach it; nullptr before login and after it is destroyed.
extern TfrmMain* frmMain;

// The first non-loopback IPv4 address of the machine, or empty text.
QString LocalIPAddress();

// Help and contact addresses.
QString HelpPagePath();
inline const QString kHomePageUrl = QStringLiteral("https://www.quvona.com/");
inline const QString kContactQQUrl =
    QStringLiteral("tencent://message/?uin=800018899&Site=quvona&Menu=yes");
inline const QString kContactWangWangUrl =
    QStringLiteral("aliim:sendmsg?touid=quvona&siteid=cntaobao&status=1&charset=utf-8");
inline const QString kQQGroupUrl = QStringLiteral("https://qm.qq.com/q/quvona-tabiro");
