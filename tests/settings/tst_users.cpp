/*
 * Drives the user list, password and login windows through their widgets and checks the outcome in
 * the message label, in tb_User and by logging in. A test sets up TestHome first, then any extra
 * rows, then the window, because the list shows what the table held when it was loaded. Widgets
 * are found by object name, so renaming one in a form breaks the tests that use it. Some tests set
 * values directly, others send real key and mouse events, which also exercise focus, selection and
 * enabled state. CurrentUser is the global state that outlives a test and is reset after it.
 */
#include "support/TestSupport.h"
#include "support/UserRows.h"
#include "support/TypeText.h"
#include "support/UserInput.h"

#include "ui/AppGlobals.h"
#include "app/LoginFrm.h"
#include "settings/EditPasswordFrm.h"
#include "settings/UserFrm.h"
#include "storage/DbHelper.h"
#include "storage/PasswordHelper.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

QString message(QWidget* window)
{
    return child<QLabel>(window, "lblMsg")->text();
}

// click() runs the connected slots before it returns, so the result can be checked on the next
// line. On a disabled button it does nothing.
void press(QWidget* window, const char* button)
{
    child<QPushButton>(window, button)->click();
}

// Replaces the whole text in one step. Unlike typeKeys(), setText() emits textChanged but not
// textEdited.
void type(QWidget* window, const char* edit, const QString& text)
{
    child<QLineEdit>(window, edit)->setText(text);
}

// A click on the user's name in the list, as the administrator does it.
void selectUser(TfrmUser& window, const QString& name)
{
    // Column 2 holds the user name, and the first match wins. Every row up to the match must have
    // an item there, since it is read without a null check.
    auto* grid = child<QTableWidget>(&window, "sg");
    for (int r = 0; r < grid->rowCount(); ++r) {
        QTableWidgetItem* item = grid->item(r, 2);
        if (item->text() == name) {
            // visualItemRect() is in viewport coordinates, so the row has to be scrolled into view
            // before its centre can be clicked. The click goes to the viewport because that
            // widget, not the table around it, receives the mouse events for cells.
            grid->scrollToItem(item);
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualItemRect(item).center());
            return;
        }
    }
    // Ends the whole test program: going on without a selection would leave the window adding
    // instead of editing.
    qFatal("no such user in the list");
}

// Typed into the edit after clearing it, key by key.
void typeKeys(QWidget* window, const char* edit, const QString& text)
{
    // Selecting everything first lets a single Backspace empty the edit, so an empty text leaves
    // it blank, also when it was blank before.
    auto* line = child<QLineEdit>(window, edit);
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    typeText(line, text);
}

// Unlike press(), this sends a mouse press and release to the middle of the button, so the window
// has to be laid out first.
void clickButton(QWidget* window, const char* button)
{
    QTest::mouseClick(child<QPushButton>(window, button), Qt::LeftButton);
}

// Writes the row straight to the table, so call it before the window is built if the list is to
// show the user. An empty password is passed on unhashed. A failing QVERIFY here marks the test as
// failed but returns to the caller, which carries on.
void addUser(const QString& name, const QString& password, const QString& power,
             const QString& status = StatusActive)
{
    QVERIFY(
        ExecInsert("insert into tb_User (RealName, Password, Power, Status) values (?, ?, ?, ?)",
                   {name, password.isEmpty() ? QString() : HashPassword(password), power, status}));
}

// Goes through the login window itself, so the hash, the name and the status all count. The window
// is never shown: its result stays Rejected unless the button's handler accepts it. A refused
// login raises a notice, so tests that expect no dialogs must check that before a login meant to
// fail.
bool logsIn(const QString& name, const QString& password)
{
    TfrmLogin login;
    child<QComboBox>(&login, "cbbRealname")->setEditText(name);
    type(&login, "edtPassword", password);
    press(&login, "btnLogin");
    return login.result() == QDialog::Accepted;
}

} // namespace

// Qt Test runs the private slots in the order of declaration, and those with a _data partner once
// for each row. The tests rely on TestHome providing a table with one account, the active super
// administrator with ID 1, whose name is the same text as its power.
class TestUsers : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test and each data row, also after a failed one, so the user set by
    // changeOwnPassword() does not reach the next run.
    void cleanup() { CurrentUser = TUser{}; }

    // The apostrophes and the "--" would break or cut short any SQL put together from the typed
    // text, so they have to come back unchanged from the table and at login.
    void addUsersWithHashedPasswords()
    {
        TestHome home;
        DialogRecorder dialogs;
        TfrmUser window;
        window.show();
        QCOMPARE(child<QGroupBox>(&window, "grpList")->title(), QStringLiteral("用户: 1"));
        type(&window, "edtRealname", " O'Brien ");
        type(&window, "edtPassword", "s3cret'--");
        // One dash short of the password, so the two boxes differ in their last character.
        type(&window, "edtConfPassword", "s3cret'-");
        press(&window, "btnAdd");
        QCOMPARE(message(&window), QStringLiteral("提示: 两次输入的密码不相同"));

        // The blanks around it are trimmed before comparing, so this now matches. Index 1 in the
        // power box is 管理员, as the query below confirms; the status is left at its default, 有效.
        type(&window, "edtConfPassword", " s3cret'-- ");
        child<QComboBox>(&window, "cbbPower")->setCurrentIndex(1);
        press(&window, "btnAdd");
        QCOMPARE(message(&window), QStringLiteral("提示: 增加成功"));
        QCOMPARE(child<QGroupBox>(&window, "grpList")->title(), QStringLiteral("用户: 2"));
        QCOMPARE(GetList("select Power || '|' || Status from tb_User where RealName = 'O''Brien'"),
                 QStringList{"管理员|有效"});
        QVERIFY(IsPasswordHash(storedPassword("O'Brien")));
        QVERIFY(!storedPassword("O'Brien").contains("s3cret"));
        QCOMPARE(child<QLineEdit>(&window, "edtRealname")->text(), QString()); // reset

        // The same name again is refused, apostrophe and all.
        type(&window, "edtRealname", "O'Brien");
        press(&window, "btnAdd");
        QCOMPARE(message(&window), QStringLiteral("提示: 用户名已存在:O'Brien"));
        QCOMPARE(GetList("select count(*) from tb_User"), QStringList{"2"});
        QCOMPARE(dialogs.shown.size(), 0);

        // Checked after the dialog count, because the second login is refused and raises a notice.
        // It uses the part before the apostrophe, which would open the account if the password had
        // been cut there.
        QVERIFY(logsIn("O'Brien", "s3cret'--"));
        QVERIFY(!logsIn("O'Brien", "s3cret"));
    }

    void superAdministratorIsProtected()
    {
        TestHome home;
        DialogRecorder dialogs;
        TfrmUser window;
        window.show();
        selectUser(window, "超级管理员");
        QVERIFY(!child<QComboBox>(&window, "cbbPower")->isEnabled());
        QVERIFY(!child<QComboBox>(&window, "cbbStatus")->isEnabled());
        QVERIFY(!child<QPushButton>(&window, "btnDelete")->isEnabled());
        // A selected row puts the window into editing, so adding is off until the selection is
        // gone.
        QVERIFY(!child<QPushButton>(&window, "btnAdd")->isEnabled());
        QVERIFY(child<QPushButton>(&window, "btnEdit")->isEnabled());

        // Renaming with empty password edits keeps power, status and password.
        const QString hash = HashPassword("x");
        // Stored after the window loaded its list. The edit must therefore leave the column alone:
        // writing back a password read earlier would lose this hash.
        QVERIFY(ExecUpdate("update tb_User set Password = ? where ID = 1", {hash}));
        typeKeys(&window, "edtRealname", "老板");
        clickButton(&window, "btnEdit");
        QCOMPARE(message(&window), QStringLiteral("提示: 修改成功"));
        // Looked up by ID, since the name has just changed.
        QCOMPARE(GetList("select RealName || '|' || Password || '|' || Power || '|' || Status "
                         "from tb_User where ID = 1"),
                 QStringList{"老板|" + hash + "|超级管理员|有效"});
        QVERIFY(logsIn("老板", "x"));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // Nobody can see a stored hash to type it again, so empty boxes keep it; the
    // boxes say so, and hide what is typed into them.
    void passwordBoxesAreMaskedAndExplained()
    {
        TestHome home;
        TfrmUser window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const char* name : {"edtPassword", "edtConfPassword"})
            QCOMPARE(child<QLineEdit>(&window, name)->echoMode(), QLineEdit::Password);
        auto* hint = child<QLabel>(&window, "lblPasswordHint");
        // isVisible() is true only when the parents are shown too, so this needs the show() above.
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->text(), QStringLiteral("修改用户时两个密码框都留空，则保留原密码"));
    }

    void editKeepsOrReplacesPassword_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("typed");    // into both boxes
        QTest::addColumn<QString>("password"); // that opens the account afterwards
        QTest::newRow("ordinary user, boxes empty") << "张三"
                                                    << ""
                                                    << "old pw";
        QTest::newRow("super administrator, boxes empty") << "超级管理员"
                                                          << ""
                                                          << "old pw";
        // Blanks are trimmed away, so they count as empty boxes and must not become a password of
        // three spaces.
        QTest::newRow("boxes with blanks only") << "张三"
                                                << "   "
                                                << "old pw";
        QTest::newRow("new password") << "张三"
                                      << "new pw"
                                      << "new pw";
    }
    void editKeepsOrReplacesPassword()
    {
        QFETCH(QString, user);
        QFETCH(QString, typed);
        QFETCH(QString, password);
        TestHome home;
        // Has no where clause, but at this point the super administrator is the only row. The user
        // added next gets the same password, so both accounts start from "old pw".
        QVERIFY(ExecUpdate("update tb_User set Password = ?", {HashPassword("old pw")}));
        addUser("张三", "old pw", PowerNormal);
        DialogRecorder dialogs;
        TfrmUser window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        selectUser(window, user);
        // Renaming makes sure the edit really saved something: 张三 becomes 张三2, and the checks
        // below look for the new name.
        typeKeys(&window, "edtRealname", user + "2");
        typeKeys(&window, "edtPassword", typed);
        typeKeys(&window, "edtConfPassword", typed);
        clickButton(&window, "btnEdit");
        QCOMPARE(message(&window), QStringLiteral("提示: 修改成功"));
        QVERIFY(IsPasswordHash(storedPassword(user + "2")));
        QVERIFY(logsIn(user + "2", password));
        // With a new password the old one must stop working; in the other rows this repeats the
        // login above and must succeed again.
        QCOMPARE(logsIn(user + "2", "old pw"), password == u"old pw");
        // Counts errors only, because the refused login in the "new password" row raises a notice.
        QCOMPARE(dialogs.errors(), 0);
    }

    void emptyNameIsRefused_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");
        QTest::newRow("add, empty") << "btnAdd"
                                    << "";
        QTest::newRow("add, blanks") << "btnAdd"
                                     << "   ";
        QTest::newRow("edit, empty") << "btnEdit"
                                     << "";
        QTest::newRow("edit, blanks") << "btnEdit"
                                      << "  ";
    }
    void emptyNameIsRefused()
    {
        QFETCH(QString, button);
        QFETCH(QString, name);
        TestHome home;
        addUser("张三", "pw", PowerAdmin);
        DialogRecorder dialogs;
        TfrmUser window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Without a selection the window is in adding mode, which the btnAdd rows need; btnEdit
        // needs a selected user.
        if (button == u"btnEdit")
            selectUser(window, "张三");
        typeKeys(&window, "edtRealname", name);
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid during the call.
        clickButton(&window, button.toLatin1().constData());
        QCOMPARE(message(&window), QStringLiteral("提示: 用户名不能为空"));
        // Neither a blank user was added nor the existing one renamed. The parentheses around the
        // braces keep the macro from splitting the list at its comma.
        QCOMPARE(GetList("select RealName from tb_User order by ID"),
                 QStringList({"超级管理员", "张三"}));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void renameToAnotherUsersNameIsRefused_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused");
        QTest::newRow("another user's name") << "张三"
                                             << "李四" << true;
        QTest::newRow("with blanks around") << "张三"
                                            << " 李四 " << true;
        QTest::newRow("super administrator's name") << "张三"
                                                    << "超级管理员" << true;
        QTest::newRow("super administrator to a user's name") << "超级管理员"
                                                              << "张三" << true;
        // The duplicate check must leave out the row being edited, or no user could be saved under
        // an unchanged name.
        QTest::newRow("own name, other status") << "张三"
                                                << "张三" << false;
        QTest::newRow("a new name") << "张三"
                                    << "王五" << false;
    }
    void renameToAnotherUsersNameIsRefused()
    {
        QFETCH(QString, user);
        QFETCH(QString, name);
        QFETCH(bool, refused);
        TestHome home;
        addUser("张三", "pw", PowerNormal);
        addUser("李四", "pw", PowerAdmin);
        DialogRecorder dialogs;
        TfrmUser window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The row as name|power|status, taken before the edit to compare with afterwards.
        const QString before = userRow(user);
        selectUser(window, user);
        typeKeys(&window, "edtRealname", name);
        // PowerSuper serves as a user name here, as the first account is named after its power.
        // Its status box is disabled, so the key press is left out. For the others Down moves from
        // 有效 to 失效, so a refused edit also has to leave the status unsaved.
        if (user != PowerSuper)
            QTest::keyClick(child<QComboBox>(&window, "cbbStatus"), Qt::Key_Down);
        clickButton(&window, "btnEdit");
        if (refused) {
            QCOMPARE(message(&window), "提示: 用户名已存在:" + name.trimmed());
            QCOMPARE(userRow(user), before);
            QVERIFY(child<QPushButton>(&window, "btnEdit")->isEnabled()); // still editing
        } else {
            QCOMPARE(message(&window), QStringLiteral("提示: 修改成功"));
            QCOMPARE(userRow(name), name + "|普通用户|失效");
        }
        // Holds in both cases: after a refusal the one match is the user who already had the name,
        // after a rename it is the edited user.
        QCOMPARE(GetList("select count(*) from tb_User where RealName = ?", {name.trimmed()}),
                 QStringList{"1"});
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // The list may be older than the table: another front desk has made 李经理
    // the super administrator and disabled the old one. The list still shows
    // 李经理 as an administrator whom the window lets delete or disable; the
    // stored rows decide, and the last active super administrator stays.
    void lastActiveSuperAdministratorStays_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("anotherActive"); // a second active super administrator
        QTest::newRow("delete") << "delete" << false;
        QTest::newRow("disable") << "disable" << false;
        QTest::newRow("make ordinary user") << "demote" << false;
        QTest::newRow("delete, another remains") << "delete" << true;
        QTest::newRow("disable, another remains") << "disable" << true;
    }
    void lastActiveSuperAdministratorStays()
    {
        QFETCH(QString, action);
        QFETCH(bool, anotherActive);
        TestHome home;
        addUser("李经理", "pw", PowerAdmin);
        DialogRecorder dialogs;
        TfrmUser window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Changes the table behind the open window, which still lists this user as 管理员. Doing it
        // before show() would disable the very controls the test needs.
        QVERIFY(
            ExecUpdate("update tb_User set Power = ? where RealName = ?", {PowerSuper, "李经理"}));
        // Leaves the selected user as the only active super administrator. Otherwise there are
        // two, and removing one is allowed.
        if (!anotherActive)
            QVERIFY(ExecUpdate("update tb_User set Status = ? where RealName = ?",
                               {StatusDisabled, "超级管理员"}));
        // Taken after the updates above, so it holds the stored power and not the one in the list.
        const QString before = userRow("李经理");

        selectUser(window, "李经理");
        QVERIFY(child<QPushButton>(&window, "btnDelete")->isEnabled());
        if (action == u"delete") {
            clickButton(&window, "btnDelete");
        } else {
            // The list still says 管理员, index 1 in the power box, so Up reaches 普通用户 at index 0. In
            // the status box Down goes from 有效 to 失效. The comparison makes sure the box really
            // moved before the edit is sent.
            auto* box = child<QComboBox>(&window, action == u"disable" ? "cbbStatus" : "cbbPower");
            QTest::keyClick(box, action == u"disable" ? Qt::Key_Down : Qt::Key_Up);
            QCOMPARE(box->currentText(), action == u"disable" ? StatusDisabled : PowerNormal);
            clickButton(&window, "btnEdit");
        }
        if (anotherActive) {
            // Matches the success text of deleting as well as that of editing.
            QVERIFY(message(&window).endsWith("成功"));
            QVERIFY(userRow("李经理") != before);
        } else {
            QCOMPARE(message(&window), QStringLiteral("提示: 至少要保留一个有效的【超级管理员】"));
            QCOMPARE(userRow("李经理"), before);
        }
        // One active super administrator is left in every row: the selected user when the action
        // was refused, the original account when it went through.
        QCOMPARE(GetList("select count(*) from tb_User where Power = ? and Status = ?",
                         {PowerSuper, StatusActive}),
                 QStringList{"1"});
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void secondSuperAdministratorRefused()
    {
        TestHome home;
        QVERIFY(ExecInsert("insert into tb_User (RealName, Password, Power, Status) values "
                           "('李经理', '', '管理员', '有效')"));
        DialogRecorder dialogs;
        TfrmUser window;
        window.show();
        // Entry 2 is 超级管理员. The window takes the choice back at once, without waiting for a save.
        auto* power = child<QComboBox>(&window, "cbbPower");
        // Nothing selected yet: back to the ordinary user.
        pickFromPopup(power, 2);
        QCOMPARE(dialogs.lastText(), QStringLiteral("只能存在一个【超级管理员】"));
        QCOMPARE(power->currentText(), QStringLiteral("普通用户"));

        selectUser(window, "李经理");
        pickFromPopup(power, 2);
        // The count includes the notice from the first attempt. This time the box returns to the
        // selected user's own power, 管理员, rather than to the default.
        QCOMPARE(dialogs.count(DialogKind::Notice), 2);
        QCOMPARE(power->currentText(), QStringLiteral("管理员"));
    }

    void disableAndDelete()
    {
        TestHome home;
        QVERIFY(ExecInsert("insert into tb_User (RealName, Password, Power, Status) values "
                           "('张三', ?, '普通用户', '有效')",
                           {HashPassword("pw")}));
        DialogRecorder dialogs;
        TfrmUser window;
        window.show();
        selectUser(window, "张三");
        // The password stays "pw", so the refused login below can only come from the status.
        type(&window, "edtPassword", "pw");
        type(&window, "edtConfPassword", "pw");
        child<QComboBox>(&window, "cbbStatus")->setCurrentIndex(1);
        press(&window, "btnEdit");
        QCOMPARE(GetList("select Status from tb_User where RealName = '张三'"),
                 QStringList{"失效"});
        QVERIFY(!logsIn("张三", "pw"));

        // Selected again by name, so that deleting does not depend on what the edit left selected.
        selectUser(window, "张三");
        press(&window, "btnDelete");
        QCOMPARE(message(&window), QStringLiteral("提示: 删除成功"));
        QCOMPARE(GetList("select count(*) from tb_User"), QStringList{"1"});
        // With the user gone the window is back in adding mode, the reverse of what selecting a
        // row does.
        QVERIFY(!child<QPushButton>(&window, "btnDelete")->isEnabled());
        QVERIFY(child<QPushButton>(&window, "btnAdd")->isEnabled());
    }

    void changeOwnPassword_data()
    {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("expected");
        // Both checks would fail here; the message shows that the old password is tested first.
        QTest::newRow("wrong old, new differ") << "nope"
                                               << "a"
                                               << "b"
                                               << "提示: 旧密码不正确";
        QTest::newRow("new differ") << "old'pw"
                                    << "a"
                                    << "b"
                                    << "提示: 两次输入的新密码不相同";
        // The blanks around the old password are trimmed, so it matches the stored "old'pw".
        QTest::newRow("changed") << " old'pw "
                                 << "new;pw"
                                 << "new;pw"
                                 << "提示: 修改成功，下次登录生效";
    }
    void changeOwnPassword()
    {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirmation);
        QFETCH(QString, expected);
        TestHome home;
        QVERIFY(ExecInsert("insert into tb_User (RealName, Password, Power, Status) values "
                           "('张三', ?, '普通用户', '有效')",
                           {HashPassword("old'pw")}));
        // Must be set before the window is built, which gets no argument saying whose password to
        // change. The ID is read back from the new row, and the password member stays empty, so
        // the old password has to be checked against the table.
        CurrentUser = TUser{GetList("select ID from tb_User where RealName = '张三'").value(0),
                            "张三",
                            {},
                            PowerNormal,
                            StatusActive};
        DialogRecorder dialogs;
        TfrmEditPassword window;
        window.show();
        type(&window, "edtOldPassword", oldPassword);
        type(&window, "edtNewPassword", newPassword);
        type(&window, "edtConfPassword", confirmation);
        press(&window, "btnEdit");
        QCOMPARE(message(&window), expected);
        // Only the "changed" row expects a text with 成功. From this follows which password opens
        // the account: exactly one of the two logins below succeeds, and a refused change leaves
        // the old one working.
        const bool changed = expected.contains("成功");
        QCOMPARE(logsIn("张三", "new;pw"), changed);
        QCOMPARE(logsIn("张三", "old'pw"), !changed);
        QVERIFY(IsPasswordHash(storedPassword("张三")));
        QCOMPARE(child<QLineEdit>(&window, "edtOldPassword")->echoMode(), QLineEdit::Password);
        QCOMPARE(dialogs.errors(), 0); // only the refused login's notice
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include has to follow because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestUsers)
#include "tst_users.moc"
