/*
 * Shows the login window, checks the typed name and password against tb_User and fills CurrentUser
 * for the rest of the program. The constructor first settles an interrupted restore and the
 * encryption state, then loads the users. ActionLoginExecute() does the login itself, including
 * the daily backup on the file edition, and closes the window with accept(). In developer mode a
 * context menu leads to miDeveloperClick(), which encrypts or decrypts the database; the global
 * DBPwdEmpty decides which of the two commands is enabled.
 */
#include "app/LoginFrm.h"

#include "app/ServerLogin.h"
#include "storage/ServerEdition.h"

#include "ui/AppGlobals.h"
#include "grids/WidgetHelper.h"
#include "app/BackupRunner.h"
#include "app/ShortcutHelper.h"
#include "grids/WindowPlacement.h"
#include "storage/DbHelper.h"
#include "ui/DialogHelper.h"
#include "storage/EncryptHelper.h"
#include "storage/IniHelper.h"
#include "storage/PasswordHelper.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kMain = QStringLiteral("Main");
// The setting is turned to upper case before it is compared, so this constant must stay in upper
// case.
const QString kDeveloperValue = QStringLiteral("QXTR");

QFont bigFont()
{
    QFont font = TfrmBase::DialogFont();
    font.setPixelSize(20);
    return font;
}

} // namespace

// `size` is in logical pixels and so are the coordinates below. At a ratio of 1.5 a 400 x 179
// banner becomes a pixmap of 600 x 269 real pixels.
QPixmap LoginBanner(const QSize& size, qreal devicePixelRatio)
{
    // Drawn in the screen's own pixels, so that it stays sharp when scaled.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor(0x1f, 0x6f, 0xb2));
    sky.setColorAt(1, QColor(0x2a, 0xb0, 0x9c));
    p.fillRect(QRect(QPoint(), size), sky);

    // Hills and a sun: a travel agency's banner.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 214, 102, 220));
    // On the 400 x 179 login banner the centre lies at x = 328, y = 53.7. The radius of 22 is
    // fixed and does not grow with the banner.
    p.drawEllipse(QPointF(size.width() * 0.82, size.height() * 0.30), 22, 22);
    QPainterPath hills;
    // The outline starts at the bottom left, runs over two curves that meet at 70 % of the width
    // and ends at the bottom right; closing it draws the lower edge.
    hills.moveTo(0, size.height());
    hills.cubicTo(size.width() * 0.25, size.height() * 0.55, size.width() * 0.45,
                  size.height() * 0.95, size.width() * 0.70, size.height() * 0.70);
    hills.cubicTo(size.width() * 0.85, size.height() * 0.58, size.width(), size.height() * 0.80,
                  size.width(), size.height());
    hills.closeSubpath();
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawPath(hills);

    p.setPen(Qt::white);
    QFont title(QStringLiteral("Noto Sans CJK SC"));
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(24, 30, size.width() - 48, 56), Qt::AlignLeft | Qt::AlignVCenter, ProductName);
    QFont subtitle(QStringLiteral("Noto Sans CJK SC"));
    subtitle.setPixelSize(20);
    p.setFont(subtitle);
    p.drawText(QRect(24, 88, size.width() - 48, 32), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("旅游收据管理系统"));
    subtitle.setPixelSize(13);
    // The painter holds its own copy of the font, so a new size has no effect until the font is
    // set again.
    p.setFont(subtitle);
    p.drawText(QRect(24, 122, size.width() - 48, 22), Qt::AlignLeft | Qt::AlignVCenter,
               VersionText);
    return pixmap;
}

// The order of the second half matters: an interrupted restore is finished before settings are
// read, and the encryption state is settled before the menu items are set and LoadUsers() queries
// the database.
TfrmLogin::TfrmLogin(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(400, 347);
    InstallWindowPlacement();

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(400, 179);
    Image1->setPixmap(LoginBanner(QSize(400, 179), devicePixelRatioF()));

    cbbRealname = new QComboBox(this);
    cbbRealname->setObjectName(QStringLiteral("cbbRealname"));
    cbbRealname->setEditable(true);
    cbbRealname->setInsertPolicy(QComboBox::NoInsert);
    cbbRealname->setFont(bigFont());

    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setFont(bigFont());

    lblTips = new QLabel(QStringLiteral("默认无需密码，直接点击登录按钮"), this);
    lblTips->setObjectName(QStringLiteral("lblTips"));
    lblTips->setStyleSheet(QStringLiteral("color: red;"));

    btnLogin = new QPushButton(QStringLiteral("登录"), this);
    btnLogin->setObjectName(QStringLiteral("btnLogin"));
    // As the default button it is pressed by Enter from the password field. btnClose is not
    // auto-default, so Enter logs in even while that button has the focus.
    btnLogin->setDefault(true);
    btnLogin->setAutoDefault(true);
    btnLogin->setToolTip(QStringLiteral("快捷键：Enter"));
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setToolTip(QStringLiteral("快捷键：Esc"));
    btnClose->setAutoDefault(false);

    auto* form = new QFormLayout;
    form->setContentsMargins(40, 14, 40, 0);
    form->setVerticalSpacing(8);
    for (auto [caption, field] :
         {std::pair<QString, QWidget*>{QStringLiteral("用户名:"), cbbRealname},
          {QStringLiteral("密码:"), edtPassword}}) {
        auto* label = new QLabel(caption, this);
        label->setFont(bigFont());
        form->addRow(label, field);
    }
    form->addRow(QString(), lblTips);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(40, 0, 40, 14);
    buttons->addStretch();
    buttons->addWidget(btnLogin);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image1);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);

    pmDeveloper = new QMenu(this);
    pmDeveloper->setObjectName(QStringLiteral("pmDeveloper"));
    miEncryptSQLite = pmDeveloper->addAction(QStringLiteral("加密数据库"));
    miEncryptSQLite->setObjectName(QStringLiteral("miEncryptSQLite"));
    // The tag travels in the action's data and comes back as the argument of miDeveloperClick(): 1
    // encrypts, 2 decrypts.
    miEncryptSQLite->setData(1);
    miDecryptSQLite = pmDeveloper->addAction(QStringLiteral("解密数据库"));
    miDecryptSQLite->setObjectName(QStringLiteral("miDecryptSQLite"));
    miDecryptSQLite->setData(2);
    connect(pmDeveloper, &QMenu::triggered, this,
            [this](QAction* action) { miDeveloperClick(action->data().toInt()); });

    FinishInterruptedRestore(); // before anything reads Config.ini or the database
    // Only a developer gets the context menu, and the banner gives way to it.
    if (ReadString(kMain, QStringLiteral("Developer"), QString()).toUpper() == kDeveloperValue) {
        setContextMenuPolicy(Qt::CustomContextMenu);
        connect(this, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& pos) { pmDeveloper->popup(mapToGlobal(pos)); });
        Image1->hide();
    } else {
        setContextMenuPolicy(Qt::NoContextMenu);
    }
    ConnectServerEdition(this);
    DBPwdEmpty = ReadBool(kMain, QStringLiteral("DBPwdEmpty"), false);
    // A re-keying stopped between the swap of the file and the setting leaves the
    // two out of step; the file's header tells which one is right.
    if (!OnServer())
        CheckDatabaseState();
    // Has to follow the reading of DBPwdEmpty and the check of the file, since the items are set
    // from the value that holds after both.
    updateDeveloperItems();
    setWindowTitle(ProductName + QLatin1Char(' ') + VersionText);

    ActionLogin = new QAction(btnLogin->text(), this);
    ActionLogin->setObjectName(QStringLiteral("ActionLogin"));
    // A click on the button goes through the action, so both ways of logging in end in the same
    // slot.
    connect(ActionLogin, &QAction::triggered, this, &TfrmLogin::ActionLoginExecute);
    connect(btnLogin, &QPushButton::clicked, ActionLogin, &QAction::trigger);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    LoadUsers();
    CreateDesktopShortcut();
}

// Called by TfrmBase::showEvent() when the program shows the window, not when the window system
// restores it. The name is already filled in, so typing starts at the password.
void TfrmLogin::FormShow()
{
    edtPassword->setFocus();
}

// To be called after a change of DBPwdEmpty. On the file edition exactly one of the two items is
// enabled, on the server neither.
void TfrmLogin::updateDeveloperItems()
{
    // The server edition has no database file to encrypt.
    miEncryptSQLite->setEnabled(DBPwdEmpty && !OnServer());
    miDecryptSQLite->setEnabled(!DBPwdEmpty && !OnServer());
}

// A failed query leaves the list empty, but the name can still be typed and the last one is still
// filled in.
void TfrmLogin::LoadUsers()
{
    cbbRealname->clear();
    DbQuery query;
    if (GetQuery(query, QStringLiteral("select *\r\nfrom tb_User\r\nwhere Status = ?"),
                 {StatusActive})) {
        for (int row = 0; row < query.rowCount(); ++row)
            cbbRealname->addItem(query.text(row, QStringLiteral("RealName")));
    }
    // Filling the box selects its first entry. Index -1 removes that selection and clears the
    // text, so it has to come before setEditText().
    cbbRealname->setCurrentIndex(-1);
    cbbRealname->setEditText(ReadString(kMain, QStringLiteral("LastLogin"), PowerSuper));
}

// Several active users may share a name: the password is tried against each row in turn and the
// first match logs in. Without a match the window stays open.
void TfrmLogin::ActionLoginExecute()
{
    if (!TestConnection()) {
        ShowErrorMessage(QStringLiteral("连接数据库失败"));
        return;
    }
    const QString typedName = cbbRealname->currentText();
    // Blanks around the name and the password are dropped before comparing; the last login is
    // remembered as it was typed.
    const QString name = typedName.trimmed();
    const QString password = edtPassword->text().trimmed();
    CurrentUser.Realname = name;
    CurrentUser.Status = StatusActive;

    // The password is checked here, not by the database: the table holds hashes.
    DbQuery query;
    GetQuery(query,
             QStringLiteral("select *\r\nfrom tb_User\r\nwhere RealName = ?\r\nand Status = ?"),
             {name, StatusActive});
    for (int row = 0; row < query.rowCount(); ++row) {
        bool rehash = false;
        // Besides the match itself, this reports through `rehash` whether the stored value should
        // be replaced.
        if (!VerifyPassword(query.text(row, QStringLiteral("Password")), password, &rehash))
            continue;
        CurrentUser.Id = query.text(row, QStringLiteral("ID"));
        CurrentUser.Realname = query.text(row, QStringLiteral("RealName"));
        CurrentUser.Power = query.text(row, QStringLiteral("Power"));
        if (rehash) {
            // A password stored in plain text is replaced by its hash once it matched.
            const QString hash = HashPassword(password);
            // An empty hash is not written, as it would overwrite the stored password. The login
            // goes on all the same and the stored value stays as it is.
            if (!hash.isEmpty())
                ExecUpdate(QStringLiteral("update tb_User set Password = ? where ID = ?"),
                           {hash, CurrentUser.Id});
        }
        WriteString(kMain, QStringLiteral("LastLogin"), typedName);
        // Runs before accept(), so the first login of a day returns once the backup is made. A
        // failed backup shows a message but does not stop the login.
        if (!OnServer())
            BackupAtFirstLogin();
        accept();
        return;
    }
    ShowNoticeMessage(
        QStringLiteral("登录失败，可能存在以下原因：\r\r1、用户名或密码错误；\r2、帐号失效。"));
    edtPassword->clear();
    edtPassword->setFocus();
}

// BackupBeforeChange() stands first in both conditions, so without a backup the file is not
// touched. Each of the two calls that fails ends the command early.
void TfrmLogin::miDeveloperClick(int tag)
{
    // The file changes first; only when that worked do the flag and the setting
    // follow, so a failure leaves all three as they were.
    BusyCursor busy;
    if (tag == 1) {
        if (!BackupBeforeChange(BackupReason::BeforeEncrypt) || !EncryptSQLite())
            return;
        // A missing key is read as false by the constructor, so deleting it says the same as
        // writing false.
        DeleteKey(kMain, QStringLiteral("DBPwdEmpty"));
        DBPwdEmpty = false;
    } else if (tag == 2) {
        if (!BackupBeforeChange(BackupReason::BeforeDecrypt) || !DecryptSQLite())
            return;
        WriteBool(kMain, QStringLiteral("DBPwdEmpty"), true);
        DBPwdEmpty = true;
    } else {
        return;
    }
    updateDeveloperItems();
}

// True means that CurrentUser was filled from a matching row. The window is destroyed before
// returning, whatever the answer.
bool ShowLogin()
{
    auto* login = new TfrmLogin;
    const bool ok = login->exec() == QDialog::Accepted;
    delete login;
    return ok;
}
