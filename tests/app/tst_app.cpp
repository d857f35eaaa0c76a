/*
 * Drives the login window, the main window and the storage beneath them through their real
 * widgets, then checks what the screen, the database, the settings file and the recorded dialogs
 * hold afterwards. A test usually sets up a TestHome, prepares rows or settings, and only then
 * builds a window, because the windows read users, settings and the current user while they are
 * constructed. CurrentUser, DBPwdEmpty, frmMain and the environment outlive a single test:
 * cleanup() blanks the user, and tests that change an environment variable set it back. Calls that
 * block in a modal window are answered by a zero timer queued beforehand. Functions ending in
 * _data supply the rows for the test of the same name.
 */
#include "support/TestSupport.h"
#include "support/TypeText.h"
#include "support/UserInput.h"

#include "ui/AppGlobals.h"
#include "ui/BaseFrm.h"
#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "app/QtLanguage.h"
#include "ui/ShellHelper.h"
#include "app/ShortcutHelper.h"
#include "app/SystemHelper.h"
#include "grids/DataGridView.h"
#include "grids/WidgetHelper.h"
#include "masterdata/ToursFrm.h"
#include "printing/ReportTemplate.h"
#include "receipts/EditFrm.h"
#include "receipts/ListFrm.h"
#include "storage/AppPaths.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"
#include "storage/PasswordHelper.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

// Stores the password exactly as given, so a caller who wants a hashed account passes
// HashPassword(...) and a plain string stands for an account with an unhashed password. A failed
// insert ends the run through qFatal, since a QVERIFY in a free function would leave just this
// helper and let the test go on without its user.
void addUser(const QString& name, const QString& password, const QString& power,
             const QString& status = QStringLiteral("有效"))
{
    // The values are bound, not pasted into the statement, so a name such as O'Brien needs no
    // escaping.
    if (!ExecInsert("insert into tb_User (RealName, Password, Power, Status) values (?, ?, ?, ?)",
                    {name, password, power, status}))
        qFatal("cannot add a user");
}

// What remains of a login after its window is destroyed: the values are copied out before
// tryLogin() returns.
struct LoginAttempt
{
    bool accepted;
    // Text in the password box after the click; a refused login is expected to leave it empty.
    QString passwordLeft;
};

// Runs one login on a window that is never shown. click() calls the button's slots directly, so
// the outcome is already there on the next line. setEditText() also takes names that are not in
// the list, which the unknown-user rows need.
LoginAttempt tryLogin(const QString& name, const QString& password)
{
    TfrmLogin login;
    child<QComboBox>(&login, "cbbRealname")->setEditText(name);
    child<QLineEdit>(&login, "edtPassword")->setText(password);
    child<QPushButton>(&login, "btnLogin")->click();
    // A new QDialog starts with result 0, which equals Rejected, so a click that led to nothing
    // counts as refused too.
    return {login.result() == QDialog::Accepted, child<QLineEdit>(&login, "edtPassword")->text()};
}

// One text for a wrong password, an unknown name and a disabled account alike, so the message does
// not tell which of them it was. The line breaks inside are bare \r characters and are compared as
// such.
const QString kLoginFailed =
    QStringLiteral("登录失败，可能存在以下原因：\r\r1、用户名或密码错误；\r2、帐号失效。");

// Records what the shell was asked to open.
struct ShellRecorder
{
    // Targets in the order of the calls, repeats included, so tests can compare the whole list.
    QStringList opened;
    ShellRecorder()
    {
        // The handler holds a pointer to this recorder, so the recorder has to outlive whatever
        // may still open a target.
        SetShellHandler([this](const QString& target) { opened << target; });
    }
    // Takes the handler away again; left in place, it would append to a list that no longer
    // exists.
    ~ShellRecorder() { SetShellHandler({}); }
};

// Signs a user in by filling the global directly. No login window runs, so neither tb_User nor the
// LastLogin setting is touched. It must come before TfrmMain is built, because the menu and the
// status bar depend on the user.
void loginAs(const QString& power)
{
    CurrentUser = TUser{QStringLiteral("1"), QStringLiteral("测试员"), QString(), power,
                        QStringLiteral("有效")};
}

} // namespace

// Qt Test calls the private slots in the order they are declared, once per row where a _data
// function exists, all on the same object. A failing QVERIFY or QCOMPARE returns from the function
// it stands in, so anything that must be restored is restored before the next check.
class TestApp : public QObject
{
    Q_OBJECT

private slots:
    // A template the XML reader cannot read is reported with the reason in
    // Chinese, as the rest of the message.
    void xmlReasonsInChinese_data()
    {
        QTest::addColumn<QByteArray>("xml");
        // The input ends inside a start tag, so the reader runs out of text before the element is
        // complete.
        QTest::newRow("cut short") << QByteArray("<Report><Page width=\"210\"");
        QTest::newRow("tags crossed") << QByteArray("<Report><Page></Report></Page>");
        QTest::newRow("stray text after the end") << QByteArray("<Report/>text");
        // The input gives the attribute a twice in one tag, which XML does not allow.
        QTest::newRow("bad character") << QByteArray("<Report a=\"1\" a=\"2\"/>");
    }
    // Feeds malformed XML to ReadTemplate() and judges the language of the message by its letters,
    // not by a fixed text.
    void xmlReasonsInChinese()
    {
        QFETCH(QByteArray, xml);
        // Qt's own reasons pass through the installed translators when the message is made, so
        // these must be loaded before the template is read.
        QVERIFY(LoadQtTranslations());
        ReportTemplate result;
        QString error;
        QVERIFY(!ReadTemplate(xml, result, &error));
        // Three Latin letters in a row count as English: "Expected" matches, while a single
        // attribute name such as a does not.
        static const QRegularExpression english(QStringLiteral("[A-Za-z]{3,}"));
        QVERIFY2(!error.contains(english), qPrintable(error));
        QVERIFY2(error.startsWith(QStringLiteral("第 ")), qPrintable(error));
    }

    // The real message boxes: Qt's own texts in Chinese, so that "选【是】/【否】"
    // matches the buttons; a question defaults to 否, so Enter never deletes by
    // accident; the text is shown as plain text, never as markup.
    void realMessageBoxesSpeakChineseAndDefaultToNo()
    {
        QVERIFY2(LoadQtTranslations(), qPrintable(QtTranslationsFolder()));
        // With the handler cleared, the calls below open real QMessageBox windows, which the timer
        // callbacks then look up as the active modal widget.
        SetDialogHandler({});
        QStringList buttons;
        QString defaultText;
        Qt::TextFormat format = Qt::AutoText;
        // AskConfirmation() blocks until the box closes, so the answer is queued first and runs
        // inside the box's own event loop. Capturing locals by reference works because the call
        // returns after the callback is done with them.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
            format = box->textFormat();
            // Enter closes the box and at the same time shows which button is the default: yes
            // comes back false below.
            QTest::keyClick(box, Qt::Key_Return);
        });
        // The text carries markup on purpose of the check on the format: with AutoText Qt would
        // treat the <b> as rich text, with PlainText the tags stay visible.
        const bool yes = AskConfirmation(QStringLiteral("<b>确定要删除单据【X1】吗？</b>"));
        QVERIFY(!yes);
        QCOMPARE(format, Qt::PlainText);
        // The & marks the shortcut letter and is part of QAbstractButton::text(), so it belongs in
        // the expected strings.
        QVERIFY2(buttons.contains(QStringLiteral("是(&Y)")) &&
                     buttons.contains(QStringLiteral("否(&N)")),
                 qPrintable(buttons.join(',')));
        QCOMPARE(defaultText, QStringLiteral("否(&N)"));

        // A choice: its own buttons, Enter presses the default one.
        QTimer::singleShot(0, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QTest::keyClick(box, Qt::Key_Return);
        });
        // The result is the index in the list of choices. With default 1, Enter gives 1, the
        // second button.
        QCOMPARE(AskChoice(QStringLiteral("导出完成"), {QStringLiteral("打开文件"),
                                                         QStringLiteral("打开所在文件夹")},
                           1),
                 1);
        QTimer::singleShot(0, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QTest::keyClick(box, Qt::Key_Escape);
        });
        // Escape gives -1 even though index 0 is the default, so a caller can tell backing out
        // from taking the first choice.
        QCOMPARE(AskChoice(QStringLiteral("导出完成"), {QStringLiteral("打开文件")}, 0), -1);

        // A message in the middle of long work is read with the ordinary cursor;
        // the wait cursor comes back until the work is over.
        {
            // Override cursors form a stack in Qt. With two guards alive, the message has to lift
            // the wait cursor completely, not just its top level.
            BusyCursor busy;
            BusyCursor nested;
            // Starts as true, so the check below fails if the callback never ran.
            bool cursorWhileShown = true;
            QTimer::singleShot(0, [&] {
                cursorWhileShown = QApplication::overrideCursor() != nullptr;
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    QTest::keyClick(box, Qt::Key_Return);
            });
            ShowErrorMessage(QStringLiteral("导出失败"));
            QVERIFY(!cursorWhileShown);
            // Once the message is closed the wait cursor must be back, since both guards are still
            // alive.
            QVERIFY(QApplication::overrideCursor());
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        // Both guards have left their scope, so no override cursor may remain on the stack.
        QVERIFY(!QApplication::overrideCursor());
    }

    // Qt Test runs this after each test function and each data row. Without it a signed-in user
    // would carry over, and failedLogins() could not take an empty Power as proof that nobody was
    // signed in.
    void cleanup() { CurrentUser = TUser{}; }

    // Checks the look and the initial state of the login window in a fresh home with no last login
    // and no developer setting.
    void loginWindowAsDesigned()
    {
        TestHome home;
        addUser("张三", "", "普通用户");
        // Disabled by its status; the list of names below must leave it out.
        addUser("停用的", "", "普通用户", "失效");
        addUser("李四", "", "管理员");
        DialogRecorder dialogs;
        TfrmLogin login;
        QCOMPARE(login.windowTitle(), QStringLiteral("Tabiro V2018.05.20"));
        QCOMPARE(login.size(), QSize(400, 347));
        QVERIFY(login.windowFlags() & Qt::WindowStaysOnTopHint);
        auto* names = child<QComboBox>(&login, "cbbRealname");
        QStringList items;
        for (int i = 0; i < names->count(); ++i)
            items << names->itemText(i);
        // The first name was not added above, so it comes with the database TestHome makes. The
        // disabled user is missing and the other two follow in the order they were inserted.
        QCOMPARE(items, QStringList({"超级管理员", "张三", "李四"}));
        QCOMPARE(names->currentText(), QStringLiteral("超级管理员"));
        QCOMPARE(child<QLabel>(&login, "lblTips")->text(),
                 QStringLiteral("默认无需密码，直接点击登录按钮"));
        QCOMPARE(child<QLabel>(&login, "Image1")->size(), QSize(400, 179));
        QVERIFY(!child<QLabel>(&login, "Image1")->isHidden());
        // The developer menu stays off without its setting; developerMode() covers the other case.
        QCOMPARE(login.contextMenuPolicy(), Qt::NoContextMenu);
        QVERIFY(child<QPushButton>(&login, "btnLogin")->isDefault());

        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        // The focus arrives through window system events some time after show(), so the check is
        // retried until it holds.
        QTRY_COMPARE(QApplication::focusWidget(), child<QLineEdit>(&login, "edtPassword"));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // The setting is written before the window is built, because the name is put into the box
    // during construction. A remembered name that has no account is still shown, yet logging in
    // with it is refused like any other unknown name.
    void lastLoginIsPreselectedEvenIfUnknown()
    {
        TestHome home;
        QVERIFY(WriteString("Main", "LastLogin", "无此人"));
        DialogRecorder dialogs;
        TfrmLogin login;
        QCOMPARE(child<QComboBox>(&login, "cbbRealname")->currentText(), QStringLiteral("无此人"));
        child<QPushButton>(&login, "btnLogin")->click();
        QCOMPARE(login.result(), int(QDialog::Rejected));
        QCOMPARE(dialogs.lastText(), kLoginFailed);
    }

    // Follows a successful login into three places: CurrentUser, the settings file and the
    // dialogs, of which there are none. The name is typed with blanks around it, and the account
    // is found all the same.
    void superAdministratorLogsInWithoutPassword()
    {
        TestHome home;
        DialogRecorder dialogs;
        const LoginAttempt attempt = tryLogin("  超级管理员 ", "");
        QVERIFY(attempt.accepted);
        QCOMPARE(CurrentUser.Id, QStringLiteral("1"));
        QCOMPARE(CurrentUser.Realname, QStringLiteral("超级管理员"));
        QCOMPARE(CurrentUser.Power, QStringLiteral("超级管理员"));
        QCOMPARE(CurrentUser.Status, QStringLiteral("有效"));
        QVERIFY(CurrentUser.Password.isEmpty());
        // Written as typed, blanks and all (a read trims them again).
        QVERIFY(fileBytes(home.configPath())
                    .contains(QStringLiteral("LastLogin=  超级管理员 \n").toUtf8()));
        QCOMPARE(ReadString("Main", "LastLogin", ""), QStringLiteral("超级管理员"));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // Each row must be refused in the same way. The accounts they refer to are made in
    // failedLogins().
    void failedLogins_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << "王五"
                                        << "wrong";
        QTest::newRow("no password typed") << "王五"
                                           << "";
        // The stored password is the same text in lower case, so this row fails on case alone.
        QTest::newRow("password differs in case") << "王五"
                                                  << "P'W;--";
        // The password matches here; the status of the account is what refuses the login.
        QTest::newRow("disabled user, right password") << "赵六"
                                                       << "secret";
        QTest::newRow("unknown name") << "nobody"
                                      << "";
        // An account without a password accepts an empty box, not just anything that is typed.
        QTest::newRow("password to an account without one") << "超级管理员"
                                                            << "x";
        // 2000 quote marks as a name would break a statement that had the name pasted into its
        // text; here it must simply be an unknown user.
        QTest::newRow("long name with quote") << QString(2000, QChar('\'')) << QString(2000, 'x');
    }
    // A refused login has to leave no trace: the password box is emptied, exactly one notice
    // appears, LastLogin is not written and CurrentUser stays blank.
    void failedLogins()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        TestHome home;
        addUser("王五", HashPassword("p'w;--"), "管理员");
        addUser("赵六", HashPassword("secret"), "管理员", "失效");
        DialogRecorder dialogs;
        const LoginAttempt attempt = tryLogin(name, password);
        QVERIFY(!attempt.accepted);
        QVERIFY(attempt.passwordLeft.isEmpty());
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().kind, DialogKind::Notice);
        QCOMPARE(dialogs.lastText(), kLoginFailed);
        // "unset" is the fallback passed to the read. Getting it back shows that the refused name
        // was not remembered.
        QCOMPARE(ReadString("Main", "LastLogin", "unset"), QStringLiteral("unset"));
        QVERIFY(CurrentUser.Power.isEmpty());
    }

    // Long values and SQL punctuation must pass through hashing, storing, lookup and comparison
    // unchanged and uncut.
    void hashedPasswordsAndOddNames()
    {
        TestHome home;
        // 11 characters of punctuation and letters plus 2000 Chinese ones give 2011, all of which
        // must come back in CurrentUser.Realname.
        const QString name = QStringLiteral("O'Brien; --") + QString(2000, QChar(0x738B));
        const QString password = QString(2000, QChar('\'')) + QStringLiteral("密");
        addUser(name, HashPassword(password), "普通用户");
        DialogRecorder dialogs;
        // The hash was made without the outer blanks, so this is accepted because the typed
        // password is trimmed before it is compared.
        QVERIFY(tryLogin(name, "  " + password + " ").accepted);
        QCOMPARE(CurrentUser.Realname, name);
        QCOMPARE(CurrentUser.Power, QStringLiteral("普通用户"));
        QCOMPARE(dialogs.shown.size(), 0);
        // Nothing stores the typed password in the clear.
        QVERIFY(!fileBytes(home.configPath()).contains(password.toUtf8()));
    }

    // An account whose password is stored as plain text can still log in, and the first successful
    // login replaces the text by a hash. The order matters: first a refused attempt that must
    // leave the row alone, then the accepted one that converts it, then two more against the
    // converted row.
    void plainTextPasswordIsUpgraded()
    {
        TestHome home;
        addUser("老用户", "secret", "管理员");
        DialogRecorder dialogs;
        // Differs from the stored text in one capital letter, so it is refused and, as the next
        // check shows, converts nothing.
        QVERIFY(!tryLogin("老用户", "Secret").accepted);
        QCOMPARE(GetList("select Password from tb_User where RealName = '老用户'"),
                 QStringList{"secret"});

        QVERIFY(tryLogin("老用户", "secret").accepted);
        const QString stored =
            GetList("select Password from tb_User where RealName = '老用户'").value(0);
        // The stored value must be recognised as a hash and must not contain the password in any
        // part of it.
        QVERIFY(IsPasswordHash(stored));
        QVERIFY(!stored.contains("secret"));
        // Logs in against the new hash, which shows that the conversion stored something the same
        // password still matches.
        QVERIFY(tryLogin("老用户", "secret").accepted);
        // Typing the stored hash itself must fail: once a value is a hash, it is no longer
        // compared as plain text.
        QVERIFY(!tryLogin("老用户", stored).accepted);
    }

    // With no rows in tb_User the list is empty, yet the box still shows the default name as its
    // edit text. The login is refused, so that account exists only as a row in the table and is
    // not built into the login.
    void noActiveUsers()
    {
        TestHome home;
        QVERIFY(ExecDelete("delete from tb_User"));
        DialogRecorder dialogs;
        TfrmLogin login;
        auto* names = child<QComboBox>(&login, "cbbRealname");
        QCOMPARE(names->count(), 0);
        QCOMPARE(names->currentText(), QStringLiteral("超级管理员"));
        child<QPushButton>(&login, "btnLogin")->click();
        QCOMPARE(login.result(), int(QDialog::Rejected));
        QCOMPARE(dialogs.lastText(), kLoginFailed);
    }

    // Without a database file the click must report a connection error instead of the usual notice
    // about name and password.
    void missingDatabase()
    {
        TestHome home(TestHome::Database::None);
        DialogRecorder dialogs;
        TfrmLogin login;
        // Emptied so that the count below covers the click alone.
        dialogs.shown.clear(); // the user list reports the failing query
        child<QPushButton>(&login, "btnLogin")->click();
        QCOMPARE(login.result(), int(QDialog::Rejected));
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().kind, DialogKind::Error);
        QCOMPARE(dialogs.lastText(), QStringLiteral("连接数据库失败"));
        // SQLite creates a missing file by default when it opens one. The login must not leave
        // such an empty database behind.
        QVERIFY(!QFile::exists(home.dbPath()));
    }

    // Enter in the password box presses the default button. In a fresh home the name is already
    // filled in and the account needs no password, so nothing else has to be typed.
    void enterLogsIn()
    {
        TestHome home;
        TfrmLogin login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QTest::keyClick(child<QLineEdit>(&login, "edtPassword"), Qt::Key_Return);
        QCOMPARE(login.result(), int(QDialog::Accepted));
    }

    // The program body: the login runs modally and only OK lets the program go on.
    void showLoginEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("expected");
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("close button") << "close" << false;
        QTest::newRow("close box") << "box" << false;
        QTest::newRow("login") << "login" << true;
    }
    // ShowLogin() blocks in its own event loop, so the way out is queued first and carried out on
    // the modal window from inside that loop.
    void showLoginEnds()
    {
        QFETCH(QString, how);
        QFETCH(bool, expected);
        TestHome home;
        QTimer::singleShot(0, [how] {
            auto* login = qobject_cast<TfrmLogin*>(QApplication::activeModalWidget());
            // If the window is not there, nothing would end the modal loop later, so the run is
            // stopped with a message instead of waiting.
            if (!login)
                qFatal("the login window is not modal");
            // The key goes to the name box, not to the window, so this also shows that the box
            // lets Escape through to the dialog.
            if (how == "escape")
                QTest::keyClick(child<QComboBox>(login, "cbbRealname"), Qt::Key_Escape);
            else if (how == "close")
                child<QPushButton>(login, "btnClose")->click();
            else if (how == "box")
                login->close();
            else
                child<QPushButton>(login, "btnLogin")->click();
        });
        QCOMPARE(ShowLogin(), expected);
        // Satisfied as soon as no modal window is active or at most one top-level widget is left;
        // retried in case the closing takes a few more events.
        QTRY_VERIFY(QApplication::topLevelWidgets().size() <= 1 ||
                    !QApplication::activeModalWidget());
    }

    void developerMode_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("developer");
        QTest::newRow("upper") << "QXTR" << true;
        QTest::newRow("lower") << "qxtr" << true;
        QTest::newRow("mixed") << "qXtR" << true;
        QTest::newRow("blanks around it") << " QXTR " << true; // values are read trimmed
        // Trimming takes off the outer blanks only; one inside the word makes it a different
        // value.
        QTest::newRow("blank inside") << "QX TR" << false;
        // A beginning of the word is not enough; the whole value is compared, without regard to
        // case.
        QTest::newRow("other") << "QXT" << false;
        QTest::newRow("empty") << "" << false;
    }
    // The setting is read while the window is built. Its two effects go together: the window asks
    // for its own context menu, and the picture is hidden.
    void developerMode()
    {
        QFETCH(QString, value);
        QFETCH(bool, developer);
        TestHome home;
        QVERIFY(WriteString("Main", "Developer", value));
        TfrmLogin login;
        QCOMPARE(login.contextMenuPolicy() == Qt::CustomContextMenu, developer);
        QCOMPARE(child<QLabel>(&login, "Image1")->isHidden(), developer);
    }

    // The state of the database is recorded in three places: the header of the file, the flag
    // DBPwdEmpty and the line in the settings file. Each command has to change all three, and
    // exactly one of the two commands may be enabled at a time. The test decrypts, encrypts again,
    // and then builds a second window that must arrive at the same state.
    void developerCommandsKeepFileFlagAndSettingInStep()
    {
        TestHome home;
        QVERIFY(WriteString("Main", "Developer", "QXTR"));
        DialogRecorder dialogs;
        TfrmLogin login;
        auto* encrypt = child<QAction>(&login, "miEncryptSQLite");
        auto* decrypt = child<QAction>(&login, "miDecryptSQLite");
        QCOMPARE(encrypt->text(), QStringLiteral("加密数据库"));
        QCOMPARE(decrypt->text(), QStringLiteral("解密数据库"));
        // TestHome makes an encrypted database unless told otherwise, so decrypting is the command
        // on offer.
        QVERIFY(!encrypt->isEnabled());
        QVERIFY(decrypt->isEnabled());

        decrypt->trigger();
        // An unencrypted SQLite file begins with this text; in an encrypted one the beginning is
        // not readable.
        QVERIFY(fileBytes(home.dbPath()).startsWith("SQLite format 3"));
        QVERIFY(DBPwdEmpty);
        QVERIFY(fileBytes(home.configPath()).contains("DBPwdEmpty=1"));
        QVERIFY(encrypt->isEnabled());
        QVERIFY(!decrypt->isEnabled());
        // The flag and the file must agree at once, or the next connection would use the wrong key
        // settings.
        QVERIFY(TestConnection());

        encrypt->trigger();
        QVERIFY(!fileBytes(home.dbPath()).startsWith("SQLite format 3"));
        // Opens the file independently with the default key and the current page size, so the
        // check does not depend on the flag.
        QVERIFY(OpensWithPageSize(home.dbPath(), kDefaultDbKey, kCipherPageSize));
        QVERIFY(!DBPwdEmpty);
        // The encrypted state is written as the absence of the line, not as DBPwdEmpty=0.
        QVERIFY(!fileBytes(home.configPath()).contains("DBPwdEmpty"));
        QVERIFY(!encrypt->isEnabled());
        QVERIFY(decrypt->isEnabled());
        QVERIFY(TestConnection());

        // The item that is off cannot be chosen in the opened menu either.
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        const QPoint at(20, 20);
        // The event is sent straight to the window, with the same point in window and in screen
        // coordinates, as a right click would deliver it.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, login.mapToGlobal(at));
        QApplication::sendEvent(&login, &event);
        auto* menu = child<QMenu>(&login, "pmDeveloper");
        // The menu opens without blocking, so the test goes on and waits here until it is on
        // screen.
        QTRY_VERIFY(menu->isVisible());
        // Clicks the middle of the disabled item. Nothing may be triggered, and Escape then closes
        // the menu that is still open.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(encrypt).center());
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
        QVERIFY(!DBPwdEmpty);
        QVERIFY(!fileBytes(home.dbPath()).startsWith("SQLite format 3"));
        QVERIFY(TestConnection());
        QCOMPARE(dialogs.shown.size(), 0);
        login.hide();

        // A new start reads the state back from the setting.
        TfrmLogin again;
        QVERIFY(!child<QAction>(&again, "miEncryptSQLite")->isEnabled());
        // Ends with a real login, which needs the encrypted file to open with the state the new
        // window has read back.
        QVERIFY(tryLogin("超级管理员", "").accepted);
    }

    void failingDeveloperCommandChangesNothing()
    {
        // The key setting does not open the file, so neither the backup made first
        // nor the command can read it.
        TestHome home;
        QVERIFY(WriteString("Main", "Developer", "qxtr"));
        QVERIFY(WriteString("Main", "DBKey", "not the key"));
        DialogRecorder dialogs;
        TfrmLogin login;
        // The file has no plain header, so the flag stays false even though the configured key
        // does not fit.
        QVERIFY(!DBPwdEmpty);
        dialogs.shown.clear(); // the user list could not be read either
        // Both copies are taken after the window is built, so whatever it writes at start is
        // already in them and a later difference comes from the command.
        const QByteArray file = fileBytes(home.dbPath());
        const QByteArray config = fileBytes(home.configPath());
        QVERIFY(triggerAction(&login, "miDecryptSQLite"));
        // One error and no more: the failed backup ends the command before it tries the database
        // itself and reports a second failure.
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(dialogs.lastText().startsWith("操作前的备份失败"));
        QVERIFY(!DBPwdEmpty);
        QCOMPARE(fileBytes(home.dbPath()), file);
        QCOMPARE(fileBytes(home.configPath()), config);
        // The two commands keep their state as well: still encrypted, so decrypting remains the
        // one on offer.
        QVERIFY(child<QAction>(&login, "miDecryptSQLite")->isEnabled());
        QVERIFY(!child<QAction>(&login, "miEncryptSQLite")->isEnabled());
    }

    // The setting can be out of step with the file (a re-keying stopped half
    // way, a file copied in by hand): the file's header decides, the setting is
    // put right, and the user can log in.
    void fileHeaderDecidesTheEncryptionState_data()
    {
        QTest::addColumn<bool>("plainFile");
        QTest::addColumn<QString>("setting"); // null: no DBPwdEmpty line
        QTest::newRow("plain file, setting says encrypted") << true << "0";
        QTest::newRow("plain file, no setting") << true << QString();
        QTest::newRow("plain file, setting agrees") << true << "1";
        QTest::newRow("encrypted file, setting says plain") << false << "1";
        QTest::newRow("encrypted file, no setting") << false << QString();
    }
    // Puts a file of one kind beside a setting that agrees, disagrees or is missing, and builds
    // the window. Flag, setting, menu and login must then all follow the file.
    void fileHeaderDecidesTheEncryptionState()
    {
        QFETCH(bool, plainFile);
        QFETCH(QString, setting);
        TestHome home(plainFile ? TestHome::Database::Plain : TestHome::Database::Encrypted);
        QVERIFY(WriteString("Main", "Developer", "QXTR"));
        // A null string leaves the setting out altogether, which is a different case from the
        // value 0.
        if (!setting.isNull())
            QVERIFY(WriteString("Main", "DBPwdEmpty", setting));
        // Starts as the opposite of the right answer, false for a plain file and true for an
        // encrypted one, so the comparison after the window is built passes only if the flag was
        // set there.
        DBPwdEmpty = !plainFile; // whatever the last run left
        DialogRecorder dialogs;
        TfrmLogin login;
        QCOMPARE(DBPwdEmpty, plainFile);
        QCOMPARE(ReadBool("Main", "DBPwdEmpty", false), plainFile);
        // The line exists for a plain file only. The row with an encrypted file and the setting 1
        // therefore has to end with the line removed, not with a 0.
        QCOMPARE(fileBytes(home.configPath()).contains("DBPwdEmpty"), plainFile);
        QCOMPARE(child<QAction>(&login, "miEncryptSQLite")->isEnabled(), plainFile);
        QCOMPARE(child<QAction>(&login, "miDecryptSQLite")->isEnabled(), !plainFile);
        child<QPushButton>(&login, "btnLogin")->click();
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // Building the login window writes the launcher to the desktop. The first window creates it,
    // the second must replace a file of the same name whose content is wrong.
    void desktopLauncher()
    {
        TestHome home;
        const QString path = DesktopShortcutPath();
        QCOMPARE(path, home.homeDir() + "/Desktop/Tabiro V2018.desktop");
        {
            // Built and destroyed at once: the constructor is all that is needed here.
            TfrmLogin first;
        }
        // QFile::copy() does not overwrite, so the launcher has to go before the stale file can
        // take its place.
        QFile::remove(path);
        QVERIFY(QFile::copy(QStringLiteral(TABIRO_SOURCE_DIR "/tests/app/tst_app.cpp"),
                            path)); // something stale
        {
            TfrmLogin second;
        }
        // Exactly one file: the replacement leaves no temporary file and no second launcher beside
        // the first.
        QCOMPARE(QDir(home.homeDir() + "/Desktop").entryList(QDir::Files),
                 QStringList{"Tabiro V2018.desktop"});
        const QString text = QString::fromUtf8(fileBytes(path));
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        // Started from the launcher, the program finds the data it runs on now.
        QVERIFY2(text.contains("Exec=env \"TABIRO_HOME=" + home.path() + "\" \"" +
                               QCoreApplication::applicationFilePath() + "\"\n"),
                 qPrintable(text));
        // Ends with a line break in the search text, so a longer folder that merely begins the
        // same way would not match.
        QVERIFY(text.contains("Path=" + QCoreApplication::applicationDirPath() + "\n"));
        QVERIFY(text.contains("Name=Tabiro\n"));
        QVERIFY(text.contains("StartupWMClass=Tabiro\n"));
        // The launcher must carry the executable bit for its owner, which
        // launcherRewrittenOnlyWhenItDiffers() uses as a reason to write it again.
        QVERIFY(QFileInfo(path).permissions() & QFile::ExeOwner);

        REQUIRE_PROGRAM("desktop-file-validate");
        QProcess validate;
        validate.start("desktop-file-validate", {path});
        QVERIFY(validate.waitForFinished(30000));
        QCOMPARE(validate.exitCode(), 0);
        // The validator can print warnings and still exit with 0, so its output must be empty too.
        QCOMPARE(validate.readAllStandardOutput() + validate.readAllStandardError(), QByteArray());
    }

    // Uses the inode number to tell whether the file was replaced: the same number means it was
    // left alone, a new one means a new file took its place. Content, permissions and the data
    // folder are changed in turn to see which of them leads to a rewrite.
    void launcherRewrittenOnlyWhenItDiffers()
    {
        TestHome home;
        const QString path = DesktopShortcutPath();
        // Looks the number up afresh on each call and gives 0 when there is no file, so the first
        // check also proves that the launcher exists.
        auto inode = [&path] {
            // The keyword struct is needed because stat is the name of a function as well.
            struct stat st
            {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        {
            TfrmLogin first;
        }
        const ino_t written = inode();
        QVERIFY(written != 0);
        {
            TfrmLogin again;
        }
        // A second start with nothing changed must keep the very same file.
        QCOMPARE(inode(), written);

        // Lost its executable bit: written again.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        CreateDesktopShortcut();
        QVERIFY(inode() != written);
        QVERIFY(QFileInfo(path).permissions() & QFile::ExeOwner);

        // Another data folder: the launcher follows it.
        const ino_t before = inode();
        const QString other = home.path() + "/other";
        // Changed just for the one call and set back before the checks, because a failing check
        // would leave the test with the wrong folder in the environment.
        qputenv("TABIRO_HOME", QFile::encodeName(other));
        CreateDesktopShortcut();
        qputenv("TABIRO_HOME", QFile::encodeName(home.path()));
        QVERIFY(inode() != before);
        QVERIFY(QString::fromUtf8(fileBytes(path)).contains("TABIRO_HOME=" + other + "\""));

        // Without TABIRO_HOME the launcher starts the executable alone.
        qunsetenv("TABIRO_HOME");
        // The text is taken while the variable is missing and looked at after it is back, again so
        // that no check can return in between.
        const QString plain = DesktopShortcutText();
        qputenv("TABIRO_HOME", QFile::encodeName(home.path()));
        QVERIFY(plain.contains("\nExec=\"" + QCoreApplication::applicationFilePath() + "\"\n"));
        QVERIFY(!plain.contains("TABIRO_HOME"));
    }

    // The home folder is removed, so there is no place to write to. The call must neither create
    // the launcher nor show a dialog, since the user did not ask for anything.
    void launcherFailureIsSilent()
    {
        TestHome home;
        QDir(home.homeDir()).removeRecursively();
        DialogRecorder dialogs;
        CreateDesktopShortcut();
        QVERIFY(!QFile::exists(DesktopShortcutPath()));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // Escape is sent to a line edit and to a table, two controls that handle keys themselves, and
    // the window around them must close in both cases.
    void escapeClosesBaseWindowsFromAnyControl()
    {
        TfrmBase window;
        auto* edit = new QLineEdit(&window);
        auto* table = new QTableWidget(2, 2, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (QWidget* focus : {static_cast<QWidget*>(edit), static_cast<QWidget*>(table)}) {
            // The previous round has hidden the window, so it is shown again before the next
            // control gets the key.
            window.show();
            focus->setFocus();
            QTest::keyClick(focus, Qt::Key_Escape);
            QVERIFY(window.isHidden());
        }
        QCOMPARE(window.font().pixelSize(), 15);
    }

    // ---- main window ----

    void mainWindowAsDesigned()
    {
        TestHome home;
        loginAs(PowerSuper);
        // Name and power are the same text here, which is why the status bar below shows it twice,
        // once inside the brackets.
        CurrentUser.Realname = PowerSuper;
        TfrmMain main;
        // The constructor registers the window in the global pointer, which other code uses to
        // reach the main window.
        QCOMPARE(frmMain, &main);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QCOMPARE(main.windowTitle(), QStringLiteral("Tabiro V2018.05.20"));
        auto* tabs = child<QTabWidget>(&main, "PageControl1");
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("历史记录"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("新增单据"));
        QCOMPARE(tabs->currentIndex(), 0);
        // The list and the editor are not windows of their own; they live inside the two tab
        // pages.
        QCOMPARE(main.frmList->parentWidget(), main.TabSheetList);
        QCOMPARE(main.frmEdit->parentWidget(), main.TabSheetEdit);
        // The design size covers the central area plus the status bar, without menu bar and frame.
        // With a status bar 23 pixels high, the central widget would be 1182 by 680.
        QCOMPARE(main.centralWidget()->size() + QSize(0, main.statusBar()->sizeHint().height()),
                 QSize(1182, 703));

        QStringList bar;
        for (QAction* action : main.menuBar()->actions())
            bar << action->text();
        // The "|" entries are actions as well and stand between groups of menus, so they take part
        // in the order that is compared.
        QCOMPARE(bar, QStringList({"系统功能", "更改界面文字", "设置Logo", "设置二维码", "抬头设置",
                                   "收据编号", "模板管理", "收款方式", "备注", "|", "旅游路线",
                                   "游客信息", "单据统计", "|", "帮助", "QQ群", "计算器"}));

        QCOMPARE(child<QLabel>(&main, "StatusPanel0")->text(),
                 QStringLiteral("当前用户: 超级管理员 [ 超级管理员 ]"));
        // Both sides come from LocalIPAddress(), so this checks the label only; the next line
        // makes sure that the address is not a loopback one.
        QCOMPARE(child<QLabel>(&main, "StatusPanel1")->text(), "本机 IP: " + LocalIPAddress());
        QVERIFY(!LocalIPAddress().startsWith("127."));
        QCOMPARE(child<QLabel>(&main, "StatusPanel2")->text(), QStringLiteral("数据库: 单机版"));
        // The folder that holds Data/, here the test's TABIRO_HOME.
        QCOMPARE(child<QLabel>(&main, "StatusPanel3")->text(), "程序目录: " + home.path() + "/");
        QCOMPARE(child<QLabel>(&main, "StatusPanel0")->width(), 300);
    }

    // A file from an older copy, in 1 KB pages and without the list's indexes,
    // opens in the main window, which adds the indexes and keeps the pages.
    void oldFileGetsItsIndexesAtStart()
    {
        TestHome home(TestHome::Database::None);
        // Uses the older page size with the usual key, so that opening the file depends on the
        // page size being recognised.
        CreateDatabaseWithPageSize(home.dbPath(), kDefaultDbKey, kLegacyCipherPageSize);
        DialogRecorder dialogs;
        // Three statements in one call. Dropping an index changes no rows, so the result counts
        // the single insert.
        QCOMPARE(ExecAffected("drop index ix_ReceiptMain_Status_ReceiptDate;\n"
                              "drop index ix_ReceiptDetail_ReceiptNO_Index;\n"
                              "insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate) "
                              "values ('有效', 'OLD1', '2020-05-01 09:00:00')"),
                 1);
        // The preparation above left a connection open. Closing it makes the main window open the
        // file anew, as at a real start.
        CloseSharedConnection();
        QVERIFY(WriteInteger("Main", "ListStatus", 1)); // 有效 only
        loginAs(PowerSuper);
        TfrmMain main;
        // Sorted by name, because the order in which the indexes are created is of no interest.
        QCOMPARE(GetList("select name from sqlite_master where type = 'index' and name in "
                         "('ix_ReceiptMain_Status_ReceiptDate', 'ix_ReceiptDetail_ReceiptNO_Index') "
                         "order by name"),
                 QStringList({"ix_ReceiptDetail_ReceiptNO_Index",
                              "ix_ReceiptMain_Status_ReceiptDate"}));
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // Retried, since the list may need some events after show() before its rows are in.
        QTRY_COMPARE(main.frmList->view()->recordCount(), 1);
        QCOMPARE(dialogs.shown.size(), 0);
        // The connection is closed before the file is opened a second time to check that the
        // legacy page size is still in use.
        CloseSharedConnection();
        QVERIFY(OpensWithPageSize(home.dbPath(), kDefaultDbKey, kLegacyCipherPageSize));
    }

    void userManagementOnlyForSuperAdministrator_data()
    {
        QTest::addColumn<QString>("power");
        QTest::addColumn<bool>("visible");
        QTest::newRow("super") << "超级管理员" << true;
        QTest::newRow("admin") << "管理员" << false;
        QTest::newRow("normal") << "普通用户" << false;
    }
    // The power is read while the main window is built, so loginAs() has to come first. The user
    // management item is hidden, not just disabled, for the lower two powers.
    void userManagementOnlyForSuperAdministrator()
    {
        QFETCH(QString, power);
        QFETCH(bool, visible);
        TestHome home;
        loginAs(power);
        TfrmMain main;
        QCOMPARE(child<QAction>(&main, "mniUserManager")->isVisible(), visible);
        QVERIFY(child<QAction>(&main, "N1")->isVisible());
    }

    // Pairs the object name of a menu item with the title of its window. The title need not be the
    // menu text: the numbering item reads 收据编号 in the menu bar, its window 单据编号.
    void menuOpensOneWindowPerClass_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("caption");
        QTest::newRow("users") << "mniUserManager"
                               << "用户管理";
        QTest::newRow("password") << "N1"
                                  << "修改密码";
        QTest::newRow("translate") << "mniTranslate"
                                   << "更改界面文字";
        QTest::newRow("logo") << "Logo1"
                              << "设置 Logo";
        QTest::newRow("qr code") << "N2"
                                 << "设置二维码";
        QTest::newRow("header") << "mniSetting"
                                << "抬头设置";
        QTest::newRow("numbering") << "mniReceiptNO"
                                   << "单据编号";
        QTest::newRow("pay types") << "N11"
                                   << "收款方式";
        QTest::newRow("remarks") << "N12"
                                 << "备注";
        QTest::newRow("tours") << "mniTours"
                               << "旅游路线";
        QTest::newRow("guests") << "mniGuest"
                                << "游客信息";
        QTest::newRow("statistics") << "mniStatReceipt"
                                    << "单据统计";
    }
    // Opens a window from the menu, closes it and opens it again, to show that closing merely
    // hides it and that the same object comes back with its state.
    void menuOpensOneWindowPerClass()
    {
        QFETCH(QString, item);
        QFETCH(QString, caption);
        TestHome home;
        loginAs(PowerSuper);
        TfrmMain main;
        main.show();
        QAction* action = main.findChild<QAction*>(item);
        QVERIFY(action);
        // Counts before and after and compares the difference, so windows the main window already
        // owns do not matter. Direct children only, since forms may also sit deeper, inside the
        // tab pages.
        const auto before = main.findChildren<TfrmBase*>(Qt::FindDirectChildrenOnly);
        action->trigger();
        const auto after = main.findChildren<TfrmBase*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(after.size(), before.size() + 1);
        // Qt appends a new child to the end of its parent's list, so the last one is the window
        // just opened.
        TfrmBase* window = after.last();
        QVERIFY(window->isVisible());
        QVERIFY(!window->isModal());
        QCOMPARE(window->windowTitle(), caption);

        // A mark on this very object. A window built anew would not have the property, and toInt()
        // would give 0 in place of 42.
        window->setProperty("state", 42);
        window->close();
        QVERIFY(window->isHidden());
        // The first trigger brings the hidden window back, the second meets it already visible;
        // neither may add another.
        action->trigger();
        action->trigger();
        QCOMPARE(main.findChildren<TfrmBase*>(Qt::FindDirectChildrenOnly).size(), after.size());
        QVERIFY(window->isVisible());
        QCOMPARE(window->property("state").toInt(), 42);
    }

    // The items that open a folder or a page hand their target to the shell handler, so the
    // recorder shows what would have been opened. The backup folder is tried twice: before it
    // exists, which gives a notice, and after it has been made.
    void menuActions()
    {
        TestHome home;
        loginAs(PowerSuper);
        DialogRecorder dialogs;
        ShellRecorder shell;
        TfrmMain main;

        QVERIFY(triggerAction(&main, "mniOpenBackupFolder"));
        QCOMPARE(dialogs.lastText(), QStringLiteral("尚未备份，目录不存在！"));
        QVERIFY(QDir().mkpath(BackupFolder()));
        QVERIFY(BackupFolder().endsWith("/Tabiro（备份目录）"));
        for (const char* item : {"mniOpenBackupFolder", "N5", "mniHelp", "mniHomePage",
                                 "mniContactQQ", "mniContactWangWang", "N13"})
            QVERIFY(triggerAction(&main, item));
        // Same order as the items triggered above, one target for each.
        QCOMPARE(shell.opened,
                 QStringList({BackupFolder(), home.dataDir() + "/Template/", HelpPagePath(),
                              kHomePageUrl, kContactQQUrl, kContactWangWangUrl, kQQGroupUrl}));
        // Still the one notice from the missing backup folder, so none of the later items showed a
        // dialog.
        QCOMPARE(dialogs.shown.size(), 1);
        // The help that came with this copy of the program.
        QCOMPARE(HelpPagePath(), DeliveredFolder() + "Help/index.html");

        // The menu titles and the dividers between the items are no commands:
        // choosing them does nothing.
        shell.opened.clear();
        // Counts forms at any depth this time, so a form opened inside another one would be
        // noticed too.
        const int windows = main.findChildren<TfrmBase*>().size();
        for (const char* item : {"mniSystemAction", "N9Action", "mniTemplateAction",
                                 "mniHelperAction", "N7", "N8"})
            child<QAction>(&main, item)->trigger();
        QCOMPARE(shell.opened, QStringList());
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(main.findChildren<TfrmBase*>().size(), windows);
    }

    void helpPageShipsWithTheProgram()
    {
        // QFINDTESTDATA resolves the path relative to this source file, so the page is found
        // whatever the working folder is.
        const QString page = QFINDTESTDATA("../../data/Help/index.html");
        QVERIFY(!page.isEmpty());
        const QString text = QString::fromUtf8(fileBytes(page));
        QVERIFY(text.contains("保存并打印"));
        QVERIFY(text.contains("<meta charset=\"utf-8\">"));
    }

    // Points PATH first at a folder that does not exist, so no calculator can be found, and then
    // at one holding a fake program. The first start gives a notice, the second passes the full
    // path of the fake to the shell handler.
    void calculator()
    {
        TestHome home;
        DialogRecorder dialogs;
        ShellRecorder shell;
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(home.path() + "/nothing"));
        StartCalculator();
        QCOMPARE(dialogs.count(DialogKind::Notice), 1);
        QVERIFY(shell.opened.isEmpty());

        QDir(home.path()).mkdir("bin");
        const QString fake = home.path() + "/bin/galculator";
        QFile script(fake);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n");
        script.close();
        // A search along PATH passes over files that are not executable, so the script needs the
        // bit.
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(home.path() + "/bin"));
        StartCalculator();
        // Set back ahead of the two checks below, which would return at once if they failed.
        qputenv("PATH", oldPath);
        QCOMPARE(shell.opened, QStringList{fake});
        // The count stays at the notice from the first attempt; the successful start adds none.
        QCOMPARE(dialogs.shown.size(), 1);
    }

    void statusBarDoubleClickOpensProgramFolder()
    {
        TestHome home;
        loginAs(PowerNormal);
        ShellRecorder shell;
        TfrmMain main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        for (const char* panel : {"StatusPanel0", "StatusPanel3"})
            QTest::mouseDClick(child<QLabel>(&main, panel), Qt::LeftButton);
        // The data folder in use, the one the status bar shows.
        QCOMPARE(shell.opened, QStringList({home.path() + "/", home.path() + "/"}));
    }

    // The last column counts the confirmations that are really asked: a no ends the series, and a
    // user without the right power is not asked at all, whatever answers are prepared.
    void initializeSystem_data()
    {
        QTest::addColumn<QString>("power");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<int>("questions");
        QTest::newRow("administrator") << "管理员" << QList<bool>{true, true, true} << false << 0;
        QTest::newRow("no at first") << "超级管理员" << QList<bool>{false} << false << 1;
        QTest::newRow("no at last") << "超级管理员" << QList<bool>{true, true, false} << false << 3;
        QTest::newRow("three times yes")
            << "超级管理员" << QList<bool>{true, true, true} << true << 3;
    }
    // Fills the tables, answers the confirmations and compares the database afterwards. Refusing
    // at any of the three questions must leave the data as it was; three times yes empties it but
    // keeps the heading and the interface texts.
    void initializeSystem()
    {
        QFETCH(QString, power);
        QFETCH(QList<bool>, answers);
        QFETCH(bool, reset);
        QFETCH(int, questions);
        TestHome home;
        loginAs(power);
        addUser("张三", HashPassword("x"), "管理员");
        // One row for each table that is to be emptied, a changed numbering that is to be reset,
        // and a heading and a translation that must survive.
        QVERIFY(ExecSQL("insert into tb_ReceiptMain (Status, ReceiptNO) values ('有效', 'R1');"
                        "insert into tb_ReceiptDetail (ReceiptNO) values ('R1');"
                        "insert into tb_Guest (Name) values ('g');"
                        "insert into tb_Tours (Destination) values ('t');"
                        "insert into tb_Paytype (Name) values ('p');"
                        "insert into tb_Remark (Name) values ('r');"
                        "update tb_ReceiptNO set PreCustom = 'QX', PreDate = 0, BeginNum = '0042';"
                        "update tb_Setting set Title = '我的抬头' where id = 1;"
                        "update tb_Translate set Destination = '线路' where id = 2;"));
        DialogRecorder dialogs;
        // Answers for the confirmations, in the order they are asked.
        dialogs.answers = answers;
        QCOMPARE(InitializeSystem(), reset);
        QCOMPARE(dialogs.count(DialogKind::Confirmation), questions);
        if (questions)
        for (const auto& shown : dialogs.shown) // each question names what goes
            if (shown.kind == DialogKind::Confirmation)
                QVERIFY2(shown.text.contains("该操作将清空所有数据（现有单据 1 张）"), qPrintable(shown.text));
        if (questions)
            QVERIFY(dialogs.shown.first().text.startsWith("第一次确认：\r\r确定要初始化系统吗？"));
        // With three questions asked, the first three recorded dialogs are the confirmations, so
        // index 2 is the last of them.
        if (questions == 3)
            QVERIFY(dialogs.shown.at(2).text.startsWith("第三次最后一次确认："));

        // Joins seven counts into one text, in the order receipts, receipt details, guests, tours,
        // payment types, remarks, users. The parts stay readable because each count here is a
        // single digit.
        const QString counts =
            GetList("select (select count(*) from tb_ReceiptMain) || (select count(*) from "
                    "tb_ReceiptDetail)"
                    " || (select count(*) from tb_Guest) || (select count(*) from tb_Tours)"
                    " || (select count(*) from tb_Paytype) || (select count(*) from tb_Remark)"
                    " || (select count(*) from tb_User)")
                .value(0);
        // Untouched, 1111112: one row in each of six tables and two users, the one that comes with
        // the database and the one added above. After the reset, 0000001: a single user is left.
        QCOMPARE(counts, reset ? QStringLiteral("0000001") : QStringLiteral("1111112"));
        // After a reset the custom prefix is empty, the date prefix is on and counting starts at
        // 0001, which reads ",1,0001". Otherwise the values set above are still there.
        QCOMPARE(GetList("select PreCustom || ',' || PreDate || ',' || BeginNum from tb_ReceiptNO"),
                 QStringList{reset ? ",1,0001" : "QX,0,0042"});
        // Heading and translation are compared in all rows, as they must survive the reset as well
        // as the refusal.
        QCOMPARE(GetList("select Title from tb_Setting"), QStringList{"我的抬头"});
        QCOMPARE(GetList("select Destination from tb_Translate where id = 2"), QStringList{"线路"});
        if (power != PowerSuper)
            QCOMPARE(dialogs.lastText(), QStringLiteral("只有超级管理员才能使用该功能"));
        if (reset) {
            QCOMPARE(dialogs.lastText(), QStringLiteral("初始化成功"));
            QCOMPARE(dialogs.shown.last().kind, DialogKind::Done);
            // Blanked so that the login starts with nobody signed in; the remaining account must
            // work without a password.
            CurrentUser = TUser{};
            QVERIFY(tryLogin("超级管理员", "").accepted);
        }
    }

    // The initialization is all or nothing; its failure is told as an error.
    void failedInitializationIsAnError()
    {
        // Makes one of the deletes fail by means of a trigger and checks that the tables around it
        // are unchanged, which requires the steps to share one transaction.
        TestHome home;
        loginAs(PowerSuper);
        addUser("张三", HashPassword("x"), "管理员");
        QVERIFY(ExecSQL("insert into tb_Guest (Name) values ('g');"
                        "insert into tb_Remark (Name) values ('r');"
                        "update tb_ReceiptNO set BeginNum = '0042';"));
        // RAISE(ABORT) makes any delete of a remark fail with this message. Creating the trigger
        // changes no rows, hence the 0.
        QCOMPARE(ExecAffected("create trigger keep_remarks before delete on tb_Remark "
                              "begin select raise(abort, 'database is locked'); end"),
                 0);
        DialogRecorder dialogs;
        dialogs.answers = {true, true, true};
        QVERIFY(!InitializeSystem());
        QCOMPARE(dialogs.errors(), 2); // the statement's report, then the outcome
        QCOMPARE(dialogs.shown.last().kind, DialogKind::Error);
        QCOMPARE(dialogs.shown.last().title, QStringLiteral("错误"));
        QCOMPARE(dialogs.lastText(), QStringLiteral("初始化失败"));
        QCOMPARE(dialogs.count(DialogKind::Done), 0);
        // Reads as 1 guest, 2 users and the number 0042. Guest and numbering would differ if part
        // of the work had been kept.
        QCOMPARE(GetList("select (select count(*) from tb_Guest) || (select count(*) from tb_User)"
                         " || (select BeginNum from tb_ReceiptNO)"),
                 QStringList{"120042"});
    }

    // After the data is reset the users are too: the main window with every list,
    // the editor and each window opened from the menu goes, and the login window
    // asks again. A login opens a fresh main window; closing the login window ends
    // the program. Run inside the application's event loop, as the program runs.
    void initializationReturnsToLogin_data()
    {
        QTest::addColumn<bool>("loginAgain");
        QTest::newRow("log in again") << true;
        QTest::newRow("close the login window") << false;
    }
    // Goes through a whole session: log in, open a window, initialize, and answer the login that
    // follows. Most of it happens in timer callbacks while exec() runs, so they record into seen
    // and the checks come after the loop has ended.
    void initializationReturnsToLogin()
    {
        QFETCH(bool, loginAgain);
        TestHome home;
        addUser("张三", HashPassword("x"), "管理员");
        QVERIFY(ExecSQL("insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate) values "
                        "('有效', 'R1', ?)",
                        {DateTimeToText(QDateTime::currentDateTime())}));
        QVERIFY(ExecSQL("update tb_ReceiptNO set BeginNum = '0042'"));
        DialogRecorder dialogs;
        dialogs.answers = {true, true, true};

        // Answers the next login window: logs in as the super administrator, or closes it.
        const auto answerLogin = [](bool login) {
            auto* window = qobject_cast<TfrmLogin*>(QApplication::activeModalWidget());
            // Tells the caller that no login window is up, instead of clicking on nothing.
            if (!window)
                return false;
            if (login) {
                QLineEdit* name = child<QComboBox>(window, "cbbRealname")->lineEdit();
                // The box already holds the remembered name, so it is selected first and the
                // typing replaces it.
                name->selectAll();
                typeText(name, QStringLiteral("超级管理员"));
                QTest::mouseClick(child<QPushButton>(window, "btnLogin"), Qt::LeftButton);
            } else {
                QTest::mouseClick(child<QPushButton>(window, "btnClose"), Qt::LeftButton);
            }
            return true;
        };

        // Queued before LoginAndOpenMainWindow(), which blocks in the modal login until it is
        // answered.
        QTimer::singleShot(0, [&] {
            if (!answerLogin(true))
                qFatal("the login window is not modal");
        });
        // Makes another user the remembered one, so the login really depends on the name typed in
        // the callback.
        WriteString("Main", "LastLogin", "张三");
        QVERIFY(LoginAndOpenMainWindow());
        // A QPointer becomes null when its object is deleted. These guarded pointers are how the
        // watcher sees later that the old windows are destroyed and not just hidden.
        QPointer<TfrmMain> first = frmMain;
        QVERIFY(first && first->isVisible());
        QCOMPARE(CurrentUser.Power, PowerSuper);
        QCOMPARE(first->frmList->view()->recordCount(), 1);
        child<QAction>(first.data(), "mniTours")->trigger();
        QPointer<QWidget> tours = first->FindWindow<TfrmTours>();
        QVERIFY(tours && tours->isVisible());
        QPointer<TfrmList> firstList = first->frmList;
        QPointer<TfrmEdit> firstEdit = first->frmEdit;

        // The starting values all stand for "not seen". records begins at -1 because 0 is the
        // expected count after the reset and must be told apart from never having looked.
        struct
        {
            bool loginShown = false;
            bool oldWindowsGone = false;
            bool userForgotten = false;
            int records = -1;
            QString number;
            QString user;
            bool secondVisible = false;
        } seen;
        // Looks every 20 ms and also fires inside the modal loop of the login window. It works in
        // two phases: first wait for the login and answer it, then wait for the new main window,
        // inspect it and close it.
        QTimer watcher;
        watcher.setInterval(20);
        watcher.callOnTimeout([&] {
            if (!seen.loginShown) {
                if (!qobject_cast<TfrmLogin*>(QApplication::activeModalWidget()))
                    return;
                // Set ahead of the answer, so a later tick goes on to the second phase and does
                // not answer a second time.
                seen.loginShown = true;
                // Main window, list, editor and the tours window must all be deleted by the time
                // the login is on screen.
                seen.oldWindowsGone = !first && !firstList && !firstEdit && !tours;
                seen.userForgotten = CurrentUser.Id.isEmpty() && CurrentUser.Power.isEmpty();
                answerLogin(loginAgain);
                return;
            }
            // When the login window is closed instead, no main window appears, so the watcher
            // keeps returning here until the loop ends and secondVisible stays false.
            if (!frmMain || !frmMain->isVisible())
                return;
            // The new main window, shown after the second login: close it as a
            // user would, which ends the program.
            watcher.stop();
            seen.secondVisible = true;
            seen.records = frmMain->frmList->view()->recordCount();
            QTabBar* tabs = frmMain->PageControl1->tabBar();
            // Switches to the editor tab as a user would, before the receipt number is read from
            // it.
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
            seen.number = child<QLineEdit>(frmMain->frmEdit, "edtReceiptNo")->text();
            seen.user = CurrentUser.Realname + '|' + CurrentUser.Power;
            frmMain->close();
        });
        watcher.start();
        QTimer giveUp;
        giveUp.setSingleShot(true);
        // If the expected end never comes, this leaves the loop after 60 seconds with code 1, and
        // the comparison with 0 below fails instead of the test hanging.
        giveUp.callOnTimeout([] { QCoreApplication::exit(1); });
        giveUp.start(60000);
        // Queued so that the command runs inside exec(): leaving the event loop has an effect only
        // while one is running. The main window is the context object, so the call is dropped if
        // the window goes first.
        QTimer::singleShot(0, first.data(), [&] { child<QAction>(first.data(), "N6")->trigger(); });

        QCOMPARE(QCoreApplication::exec(), 0);
        // Objects given to deleteLater() may still be waiting when the loop has ended. Delivering
        // those events now makes the last check on frmMain reliable.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(dialogs.count(DialogKind::Confirmation), 3);
        QCOMPARE(dialogs.count(DialogKind::Done), 1);
        QCOMPARE(dialogs.errors(), 0);
        QVERIFY(seen.loginShown);
        QVERIFY(seen.oldWindowsGone);
        QVERIFY(seen.userForgotten);
        QCOMPARE(seen.secondVisible, loginAgain);
        if (loginAgain) {
            QCOMPARE(seen.records, 0);
            // Date prefix on, no custom prefix, counter back at its start: eight digits of today's
            // date followed by 0001, where the old numbering stood at 0042.
            QCOMPARE(seen.number, QDate::currentDate().toString("yyyyMMdd") + "0001");
            QCOMPARE(seen.user, QStringLiteral("超级管理员|超级管理员"));
        }
        QVERIFY(!frmMain); // closed and deleted: nothing left open
    }

    // The two tab texts of the interface texts rename the main window's tabs.
    void tabTextsRenameTheMainWindowsTabs()
    {
        TestHome home;
        loginAs(PowerSuper);
        DialogRecorder dialogs;
        // Held by a pointer so that the window can be destroyed in the middle of the test and a
        // new one built from the saved texts.
        auto main = std::make_unique<TfrmMain>();
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        child<QAction>(main.get(), "mniTranslate")->trigger();
        auto* grid = main->findChild<QTableWidget*>("sg");
        QVERIFY(grid);
        for (const auto& [field, text] :
             {std::pair<QString, QString>{"TABLIST", "收据列表"}, {"TABEDIT", "开收据"}}) {
            QTableWidgetItem* item = nullptr;
            // Column 1 holds the field name and column 3 the text that can be changed.
            for (int r = 0; r < grid->rowCount(); ++r) {
                if (grid->item(r, 1)->text() == field)
                    item = grid->item(r, 3);
            }
            QVERIFY(item);
            // The row may lie outside the visible part of the table; a click at its rectangle
            // would then miss it.
            grid->scrollToItem(item);
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualItemRect(item).center());
            // A closed cell editor is removed by deferred deletion. Flushing that here keeps the
            // editor of the previous round out of the search below.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QLineEdit* editor = nullptr;
            for (QLineEdit* open : grid->viewport()->findChildren<QLineEdit*>()) {
                if (open->isVisible())
                    editor = open;
            }
            QVERIFY(editor);
            editor->selectAll();
            typeText(editor, text);
            // Enter commits the editor's text to the cell, which the next line checks.
            QTest::keyClick(editor, Qt::Key_Return);
            QCOMPARE(item->text(), text);
        }
        QTest::mouseClick(child<QPushButton>(grid->window(), "btnSave"), Qt::LeftButton);
        QCOMPARE(child<QLabel>(grid->window(), "lblMsgEdit")->text(),
                 QStringLiteral("提示: 保存成功，重新打开软件生效"));

        // The first main window has to be gone before the second is built, since frmMain points to
        // one window at a time. The saved texts take effect at this new start, as the message
        // above tells the user.
        main.reset();
        TfrmMain again;
        QCOMPARE(again.PageControl1->tabText(0), QStringLiteral("收据列表"));
        QCOMPARE(again.PageControl1->tabText(1), QStringLiteral("开收据"));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // Same path as the tab texts, but for a menu caption: the row is found by its existing caption
    // in column 2, and the new text is put into the cell without opening an editor.
    void translatedCaptionsReachTheMainMenu()
    {
        TestHome home;
        loginAs(PowerSuper);
        DialogRecorder dialogs;
        auto main = std::make_unique<TfrmMain>();
        QVERIFY(triggerAction(main.get(), "mniTranslate"));
        auto* grid = main->findChild<QTableWidget*>("sg");
        QVERIFY(grid);
        int row = -1;
        for (int r = 0; r < grid->rowCount(); ++r) {
            // A cell that was never filled has no item, so the pointer is tested before its text
            // is read.
            if (grid->item(r, 2) && grid->item(r, 2)->text() == QStringLiteral("旅游路线"))
                row = r;
        }
        QVERIFY(row >= 0);
        grid->item(row, 3)->setText(QStringLiteral("线路"));
        child<QPushButton>(grid->window(), "btnSave")->click();
        // The running window keeps its old caption; saving changes what the next start shows.
        QCOMPARE(child<QAction>(main.get(), "mniTours")->text(), QStringLiteral("旅游路线"));

        main.reset();
        QVERIFY(!frmMain);
        TfrmMain again;
        QCOMPARE(child<QAction>(&again, "mniTours")->text(), QStringLiteral("线路"));
        // A caption that was not changed must stay as it is.
        QCOMPARE(child<QAction>(&again, "mniGuest")->text(), QStringLiteral("游客信息"));
        QCOMPARE(dialogs.shown.size(), 0);
    }
};

// Supplies main() with a QApplication and runs the class. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestApp)
#include "tst_app.moc"
