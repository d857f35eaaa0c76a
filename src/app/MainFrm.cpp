/*
 * Builds the main window: menu, the docked receipt list and editor, and the status bar. It also
 * routes the program's signals and commands. Menu entries carry a tag that the three click
 * handlers switch on, and the object names given in buildMenu() are used later to find entries
 * again. Data changes arrive through DataChanges() and are passed to the list or the editor; on a
 * PostgreSQL server PgListener feeds changes from other desks into the same notifier. The
 * constructor's order counts, since later steps use the objects made by earlier ones.
 */
#include "app/MainFrm.h"

#include "app/ServerLogin.h"
#include "storage/ServerEdition.h"

#include "ui/AppGlobals.h"
#include "app/BackupRunner.h"
#include "ui/BaseFrm.h"
#include "app/RestoreFrm.h"
#include "ui/ShellHelper.h"
#include "app/SessionHelper.h"
#include "app/SystemHelper.h"
#include "database/SchemaUpgrade.h"
#include "grids/WindowPlacement.h"
#include "masterdata/GuestFrm.h"
#include "masterdata/PaytypeFrm.h"
#include "masterdata/RemarkFrm.h"
#include "masterdata/ToursFrm.h"
#include "printing/SearchFileHelper.h"
#include "printing/designer/NewTemplateDlg.h"
#include "receipts/EditFrm.h"
#include "receipts/ListFrm.h"
#include "receipts/ReceiptNoFrm.h"
#include "settings/EditPasswordFrm.h"
#include "settings/LogoFrm.h"
#include "settings/QRCodeFrm.h"
#include "settings/SettingFrm.h"
#include "settings/TranslateFrm.h"
#include "ui/TranslateHelper.h"
#include "settings/UserFrm.h"
#include "stats/StatFrm.h"
#include "storage/AppPaths.h"
#include "storage/PgListener.h"
#include "ui/DataNotifier.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkInterface>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

// Set by the constructor and cleared by the destructor of the window it points to; null while
// there is no main window.
TfrmMain* frmMain = nullptr;

// Returns the first IPv4 address of an interface that is up and not loopback, in the order the
// system lists them. With several network cards that is one of several addresses; without any
// network it is an empty string.
QString LocalIPAddress()
{
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        const auto flags = nic.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : nic.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                return ip.toString();
        }
    }
    return QString();
}

// The two parts are joined without a separator, so this relies on DeliveredFolder() ending in a
// slash.
QString HelpPagePath()
{
    return DeliveredFolder() + QStringLiteral("Help/index.html");
}

namespace {

// Turns a window made to stand alone into the content of a tab page. It returns the same pointer,
// which lets the caller cast it back to the type it has just created.
QWidget* dockInto(QWidget* page, QWidget* window)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    window->setParent(page);
    // The Widget flag takes away frame and title bar. Changing flags hides a widget, so show() has
    // to come after this.
    window->setWindowFlags(Qt::Widget);
    layout->addWidget(window);
    window->show();
    return window;
}

} // namespace

// The menu is built first because the steps after it look up its entries. connectDockedWindows()
// needs frmList and frmEdit, and the translation runs when the widgets it is to cover exist.
TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent)
{
    frmMain = this;
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(ProductName + QLatin1Char(' ') + VersionText);
    setFont(TfrmBase::MainFont());

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 8);
    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setIconSize(QSize(32, 32));
    TabSheetList = new QWidget;
    TabSheetList->setObjectName(QStringLiteral("TabSheetList"));
    TabSheetEdit = new QWidget;
    TabSheetEdit->setObjectName(QStringLiteral("TabSheetEdit"));
    // The order of the two tabs is fixed: index 0 is the list and index 1 the editor, and those
    // numbers are used directly throughout this class.
    PageControl1->addTab(TabSheetList, style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                         QStringLiteral("历史记录"));
    PageControl1->addTab(TabSheetEdit, style()->standardIcon(QStyle::SP_FileDialogNewFolder),
                         QStringLiteral("新增单据"));
    layout->addWidget(PageControl1);
    setCentralWidget(central);

    buildMenu();

    // Creation, in order: the user item, the two docked windows, the first tab,
    // the template menu, the status bar, the interface texts.
    findChild<QAction*>(QStringLiteral("mniUserManager"))
        ->setVisible(CurrentUser.Power == PowerSuper);
    // The server's database is made whole by tabiro-mkdb; its copies are the
    // server administrator's, so the file backup commands have nothing to do.
    if (OnServer()) {
        // The names must match those given in buildMenu(), as the result of findChild() is used
        // without a test.
        for (const char* name : {"mniOpenBackupFolder", "mniBackupNow", "mniRestoreBackup"})
            findChild<QAction*>(QString::fromLatin1(name))->setVisible(false);
    } else {
        // Runs before TfrmList and TfrmEdit are created, so both meet the upgraded tables.
        UpgradeSchema();
    }
    frmList = static_cast<TfrmList*>(dockInto(TabSheetList, new TfrmList));
    frmEdit = static_cast<TfrmEdit*>(dockInto(TabSheetEdit, new TfrmEdit));
    connectDockedWindows();
    listenToOtherDesks();
    PageControl1->setCurrentIndex(0);
    LoadTemplateMenu(mniTemplate);
    buildStatusBar();
    ApplyTranslate(this);

    const int menuHeight = menuBar()->sizeHint().height();
    // The menu bar lies inside the window, so its height is added to the 703 pixels kept for the
    // rest: a menu of 27 pixels gives a height of 730.
    resize(1182, 703 + menuHeight);
    // Inside the screen, where it was left last time; so is every window
    // opened from here.
    InstallWindowPlacement();
    PlaceWindow(this);
}

// Called once, after both docked windows exist. The receiving window or this one is the context of
// each connection, so a connection ends when its receiver is destroyed.
void TfrmMain::connectDockedWindows()
{
    DataNotifier& changes = DataChanges();
    connect(&changes, &DataNotifier::receiptsWriting, frmList, &TfrmList::StopLoadingForWrite);
    connect(&changes, &DataNotifier::receiptsWriteFailed, frmList, &TfrmList::WriteFailed);
    // The signal carries a list of receipt numbers and the list refreshes them one by one; a
    // change without known numbers comes as allReceiptsChanged and reloads the whole list.
    connect(&changes, &DataNotifier::receiptsChanged, frmList, [this](const QStringList& numbers) {
        for (const QString& number : numbers)
            frmList->RefreshReceipt(number);
    });
    connect(&changes, &DataNotifier::allReceiptsChanged, frmList, &TfrmList::BindReceiptMain);
    connect(&changes, &DataNotifier::toursChanged, frmEdit, &TfrmEdit::ToursChanged);
    connect(&changes, &DataNotifier::paytypesChanged, frmEdit, &TfrmEdit::PaytypesChanged);
    connect(&changes, &DataNotifier::remarksChanged, frmEdit, &TfrmEdit::RemarksChanged);
    connect(&changes, &DataNotifier::numberingChanged, frmEdit, &TfrmEdit::NumberingChanged);

    // The list only asks for the edit. The editor enters edit mode first and is then given the
    // receipt.
    connect(frmList, &TfrmList::editRequested, frmEdit, [this](const QString& number) {
        frmEdit->BeginEdit();
        frmEdit->ShowReceipt(number);
    });
    connect(frmEdit, &TfrmEdit::showEditorRequested, this,
            [this] { PageControl1->setCurrentIndex(1); });
    connect(frmEdit, &TfrmEdit::showListRequested, this,
            [this] { PageControl1->setCurrentIndex(0); });
    // Keeps two things in step with the editor: the caption of its tab, and the numbering command,
    // which comes back once the editing ends.
    connect(frmEdit, &TfrmEdit::modeChanged, this, [this](bool editing) {
        PageControl1->setTabText(1, editing ? QStringLiteral("修改单据")
                                            : QStringLiteral("新增单据"));
        // The numbering is not changed under a receipt being edited.
        if (auto* numbering = findChild<QAction*>(QStringLiteral("mniReceiptNO")))
            numbering->setEnabled(!editing);
    });
    connect(frmEdit, &TfrmEdit::guestPickerRequested, this, [this] { ShowWindow<TfrmGuest>(); });
    connect(frmEdit, &TfrmEdit::numberingRequested, this,
            [this] { ShowWindow<TfrmReceiptNo>(); });
}

// Does nothing unless the backend is a PgConnection: dynamic_cast gives null for another type and
// for a null pointer alike, so the file edition leaves here too.
void TfrmMain::listenToOtherDesks()
{
    const auto* server = dynamic_cast<const PgConnection*>(ServerBackend());
    if (!server)
        return;
    // Owned by this window, so the listening ends with it.
    auto* listener = new PgListener(server->settings(), this);
    listener->setObjectName(QStringLiteral("otherDesks"));
    // Their news goes where this desk's own goes; it is not sent on again,
    // since only the writers send.
    DataNotifier& changes = DataChanges();
    // A signal connected to a signal: the notifier emits its own receiptsChanged, and the
    // connections made in connectDockedWindows() do the rest.
    connect(listener, &PgListener::receiptsChanged, &changes, &DataNotifier::receiptsChanged);
    connect(listener, &PgListener::allReceiptsChanged, &changes,
            &DataNotifier::allReceiptsChanged);
    // Started after the connections are in place, so no early notice is missed.
    listener->start();
}

// Wires up a window according to its type; a window other than TfrmGuest is left as it is. It
// should be called once per window, since a second call would deliver the chosen guest twice.
void TfrmMain::connectWindow(QWidget* window)
{
    if (auto* guests = qobject_cast<TfrmGuest*>(window)) {
        connect(guests, &TfrmGuest::leadGuestChosen, frmEdit,
                [this](const QString& name, const QString& phone, const QString& idCard) {
                    frmEdit->SetLeadGuest(name, phone, idCard);
                    PageControl1->setCurrentIndex(1);
                });
    }
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // Done before the base class handles the close, while the window still has its place and size
    // on the screen.
    RememberWindow(this);
    QMainWindow::closeEvent(event);
}

TfrmMain::~TfrmMain()
{
    // A newer main window may have registered itself already; its pointer must survive the end of
    // the older one.
    if (frmMain == this)
        frmMain = nullptr;
}

// Creates the entries with their object names, tags and handlers. Renaming an entry breaks the
// lookups by findChild() elsewhere in this class, and changing a tag requires the same change in
// its handler.
void TfrmMain::buildMenu()
{
    QMenuBar* mm1 = menuBar();
    mm1->setObjectName(QStringLiteral("mm1"));
    // Keeps the bar inside the window on every platform; the style below and the height added in
    // the constructor depend on that.
    mm1->setNativeMenuBar(false);
    // All entries must fit a 1024-pixel screen without the overflow chevron:
    // the items are spaced a little closer than the style would.
    QFont menuFont = font();
    menuFont.setPixelSize(15);
    mm1->setFont(menuFont);
    mm1->setStyleSheet(
        QStringLiteral("QMenuBar { spacing: 0px; } QMenuBar::item { padding: 4px 4px; }"));

    // Makes one entry in a menu or in the bar itself. A tag has a meaning just within its handler:
    // 2 is the password window in mniSystemClick() but the logo window in mniMainClick(). A null
    // handler gives an entry that does nothing.
    auto item = [this](auto* owner, const char* name, const QString& text, int tag,
                       void (TfrmMain::*handler)(int)) {
        QAction* action = owner->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setData(tag);
        if (handler)
            connect(action, &QAction::triggered, this,
                    [this, handler, tag] { (this->*handler)(tag); });
        return action;
    };
    // Menu and menu action get different names, for example "mniSystem" and "mniSystemAction", so
    // that either can be found by itself.
    auto submenu = [this](auto* owner, const char* name, const QString& text) {
        auto* menu = new QMenu(text, this);
        menu->setObjectName(QString::fromLatin1(name));
        menu->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Action"));
        owner->addMenu(menu);
        return menu;
    };
    auto divider = [this, mm1](const char* name) {
        // A disabled entry serves as the dividing line, so it cannot be clicked.
        QAction* bar = mm1->addAction(QStringLiteral("|"));
        bar->setObjectName(QString::fromLatin1(name));
        bar->setEnabled(false);
    };

    QMenu* mniSystem = submenu(mm1, "mniSystem", QStringLiteral("系统功能"));
    item(mniSystem, "mniUserManager", QStringLiteral("用户管理"), 1, &TfrmMain::mniSystemClick);
    item(mniSystem, "N1", QStringLiteral("修改密码"), 2, &TfrmMain::mniSystemClick);
    item(mniSystem, "mniOpenBackupFolder", QStringLiteral("打开备份目录"), 3,
         &TfrmMain::mniSystemClick);
    item(mniSystem, "mniBackupNow", QStringLiteral("立即备份"), 5, &TfrmMain::mniSystemClick);
    item(mniSystem, "mniRestoreBackup", QStringLiteral("恢复备份"), 6, &TfrmMain::mniSystemClick);
    item(mniSystem, "N6", QStringLiteral("一键初始化系统"), 4, &TfrmMain::mniSystemClick);

    item(mm1, "mniTranslate", QStringLiteral("更改界面文字"), 1, &TfrmMain::mniMainClick);
    item(mm1, "Logo1", QStringLiteral("设置Logo"), 2, &TfrmMain::mniMainClick);
    item(mm1, "N2", QStringLiteral("设置二维码"), 3, &TfrmMain::mniMainClick);
    item(mm1, "mniSetting", QStringLiteral("抬头设置"), 4, &TfrmMain::mniMainClick);
    item(mm1, "mniReceiptNO", QStringLiteral("收据编号"), 5, &TfrmMain::mniMainClick);

    QMenu* N9 = submenu(mm1, "N9", QStringLiteral("模板管理"));
    // Left empty here; LoadTemplateMenu() fills it later in the constructor, and
    // RefreshTemplateList() does so again when templates change.
    mniTemplate = submenu(N9, "mniTemplate", QStringLiteral("切换当前模板"));
    item(N9, "mniNewTemplate", QStringLiteral("新建模板"), 15, &TfrmMain::mniMainClick);
    item(N9, "N3", QStringLiteral("修改当前模板"), 6, &TfrmMain::mniMainClick);
    item(N9, "N4", QStringLiteral("刷新模板列表"), 7, &TfrmMain::mniMainClick);
    item(N9, "N5", QStringLiteral("打开模板目录"), 8, &TfrmMain::mniMainClick);

    item(mm1, "N11", QStringLiteral("收款方式"), 9, &TfrmMain::mniMainClick);
    item(mm1, "N12", QStringLiteral("备注"), 10, &TfrmMain::mniMainClick);
    divider("N7");
    item(mm1, "mniTours", QStringLiteral("旅游路线"), 11, &TfrmMain::mniMainClick);
    item(mm1, "mniGuest", QStringLiteral("游客信息"), 12, &TfrmMain::mniMainClick);
    item(mm1, "mniStatReceipt", QStringLiteral("单据统计"), 13, &TfrmMain::mniMainClick);
    divider("N8");

    QMenu* mniHelper = submenu(mm1, "mniHelper", QStringLiteral("帮助"));
    // item() returns the action, which lets the help key be attached on the spot.
    item(mniHelper, "mniHelp", QStringLiteral("使用帮助"), 2, &TfrmMain::mniHelperClick)
        ->setShortcut(QKeySequence::HelpContents);
    mniHelper->addSeparator()->setObjectName(QStringLiteral("mniN38"));
    item(mniHelper, "mniHomePage", QStringLiteral("Quvona软件官网"), 3, &TfrmMain::mniHelperClick);
    item(mniHelper, "mniContactQQ", QStringLiteral("联系QQ客服"), 4, &TfrmMain::mniHelperClick);
    item(mniHelper, "mniContactWangWang", QStringLiteral("联系旺旺客服"), 5,
         &TfrmMain::mniHelperClick);
    item(mm1, "N13", QStringLiteral("QQ群"), 9, &TfrmMain::mniHelperClick);
    item(mm1, "N10", QStringLiteral("计算器"), 10, &TfrmMain::mniHelperClick);

    // Keys for the work of the day, anywhere in the window.
    auto* actNewReceipt = new QAction(QStringLiteral("新增单据"), this);
    actNewReceipt->setObjectName(QStringLiteral("actNewReceipt"));
    actNewReceipt->setShortcut(QKeySequence::New);
    connect(actNewReceipt, &QAction::triggered, this, &TfrmMain::NewReceipt);
    // The action stands in no menu; adding it to the window is what makes its shortcut work.
    addAction(actNewReceipt);
    auto* actRefresh = new QAction(QStringLiteral("刷新历史记录"), this);
    actRefresh->setObjectName(QStringLiteral("actRefresh"));
    actRefresh->setShortcut(QKeySequence::Refresh);
    connect(actRefresh, &QAction::triggered, this, [this] {
        // The menu is built before the list window is created, hence the test.
        if (frmList)
            frmList->BindReceiptMain();
    });
    addAction(actRefresh);
}

// Switches to the editor tab in any case, but starts an empty receipt only when none is being
// edited.
void TfrmMain::NewReceipt()
{
    PageControl1->setCurrentIndex(1);
    // A receipt being edited is not thrown away by a key: it stays on the tab.
    if (frmEdit && !frmEdit->isEditing())
        frmEdit->StartNewReceipt();
}

// Builds four panels from two parallel arrays, so a new text needs a width at the same index.
// Panels 0 to 2 get 300, 200 and 200 pixels, and the last one takes the remaining space through
// its stretch factor of 1. The texts are read once, when the window is built.
void TfrmMain::buildStatusBar()
{
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    const QStringList texts = {
        QStringLiteral("当前用户: ") + CurrentUser.Realname + QStringLiteral(" [ ") +
            CurrentUser.Power + QStringLiteral(" ]"),
        QStringLiteral("本机 IP: ") + LocalIPAddress(),
        DatabaseEditionText(),
        QStringLiteral("程序目录: ") + DataHome(),
    };
    const int widths[] = {300, 200, 200, 1000};
    for (int i = 0; i < texts.size(); ++i) {
        auto* panel = new QLabel(texts.at(i), StatusBar1);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // The server's name may be longer than the panel was made for: that
        // panel grows with its text.
        if (i == 2 && OnServer())
            panel->setMinimumWidth(widths[i]);
        else if (i < 3)
            panel->setFixedWidth(widths[i]);
        // A fixed panel may cut its text short; the tooltip shows it in full.
        panel->setToolTip(texts.at(i));
        // A double click on a panel reaches the label and not the bar, so the labels are watched
        // as well as the bar below.
        panel->installEventFilter(this);
        StatusBar1->addWidget(panel, i == 3 ? 1 : 0);
    }
    StatusBar1->installEventFilter(this);
}

// The test of the parent covers the panels, which are children of the bar. Returning true ends the
// handling of the event; other events go on as usual.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == StatusBar1 || watched->parent() == StatusBar1)) {
        StatusBar1DblClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::StatusBar1DblClick()
{
    ShellOpen(DataHome());
}

// The tags are those given to the entries of the system menu in buildMenu(); an unknown tag does
// nothing.
void TfrmMain::mniSystemClick(int tag)
{
    switch (tag) {
    case 1:
        ShowWindow<TfrmUser>();
        break;
    case 2:
        ShowWindow<TfrmEditPassword>();
        break;
    case 3:
        OpenBackupFolder();
        break;
    case 4:
        // The users were reset, so the login must be repeated.
        if (InitializeSystem())
            ReturnToLogin();
        break;
    case 5:
        // The return value can be ignored, because BackupNow() tells the user about success and
        // failure itself.
        BackupNow();
        break;
    case 6:
        ShowWindow<TfrmRestore>();
        break;
    default:
        break;
    }
}

// Serves the entries of the bar and of the template menu. The tags follow no order on screen: 15
// sits in the template menu between the submenu and 6.
void TfrmMain::mniMainClick(int tag)
{
    switch (tag) {
    case 1:
        ShowWindow<TfrmTranslate>();
        break;
    case 2:
        ShowWindow<TfrmLogo>();
        break;
    case 3:
        ShowWindow<TfrmQRCode>();
        break;
    case 4:
        ShowWindow<TfrmSetting>();
        break;
    case 5:
        ShowWindow<TfrmReceiptNo>();
        break;
    case 6:
        // A receipt printed from the designer's preview is counted: the list shows
        // it. "另存为" may have added a template: the menu lists it, the current
        // template stays current (it is kept by name).
        EditCurrentTemplate(
            this, [this] { frmList->BindReceiptMain(); }, frmList->SelectedReceiptNO());
        // Refreshed without asking whether anything was saved, so the menu matches the template
        // folder after the designer closes.
        RefreshTemplateList(mniTemplate);
        break;
    case 7:
        RefreshTemplateList(mniTemplate);
        break;
    // An empty result means that no template was made, for example after a cancel, and the menu is
    // then left alone. The callback reloads the receipt list, as for tag 6.
    case 15:
        // The new template shows up in the list at once; the current one stays.
        if (!NewTemplate(
                 this, [this] { frmList->BindReceiptMain(); }, frmList->SelectedReceiptNO())
                 .isEmpty())
            RefreshTemplateList(mniTemplate);
        break;
    case 8:
        ShellOpen(DataPath(QStringLiteral("Data/Template/")));
        break;
    case 9:
        ShowWindow<TfrmPaytype>();
        break;
    case 10:
        ShowWindow<TfrmRemark>();
        break;
    case 11:
        ShowWindow<TfrmTours>();
        break;
    case 12:
        ShowWindow<TfrmGuest>();
        break;
    case 13:
        ShowWindow<TfrmStat>();
        break;
    default:
        break;
    }
}

// Opens pages and programs outside this window. The same number may stand for something else in
// the other handlers, so 9 here is not the payment types of mniMainClick().
void TfrmMain::mniHelperClick(int tag)
{
    switch (tag) {
    case 2:
        ShellOpen(HelpPagePath());
        break;
    case 3:
        ShellOpen(kHomePageUrl);
        break;
    case 4:
        ShellOpen(kContactQQUrl);
        break;
    case 5:
        ShellOpen(kContactWangWangUrl);
        break;
    case 9:
        ShellOpen(kQQGroupUrl);
        break;
    case 10:
        StartCalculator();
        break;
    default:
        break;
    }
}
