#include "support/TestSupport.h"

#include "app/AppGlobals.h"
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

void press(QWidget* window, const char* button)
{
    child<QPushButton>(window, button)->click();
}

void type(QWidget* window, const char* edit, const QString& text)
{
    child<QLineEdit>(window, edit)->setText(text);
}

void selectUser(TfrmUser& window, const QString& name)
{
    auto* grid = child<QTableWidget>(&window, "sg");
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (grid->item(r, 2)->text() == name) {
            grid->setCurrentCell(r, 2);
            emit grid->cellClicked(r, 2);
            return;
        }
    }
    qFatal("no such user in the list");
}

QString storedPassword(const QString& name)
{
    return GetList("select Password from tb_User where RealName = ?", {name}).value(0);
}

bool logsIn(const QString& name, const QString& password)
{
    TfrmLogin login;
    child<QComboBox>(&login, "cbbRealname")->setEditText(name);
    type(&login, "edtPassword", password);
    press(&login, "btnLogin");
    return login.result() == QDialog::Accepted;
}

} // namespace

class TestUsers : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { CurrentUser = TUser{}; }

    void addUsersWithHashedPasswords()
    {
        TestHome home;
        DialogRecorder dialogs;
        TfrmUser window;
        window.show();
        QCOMPARE(child<QGroupBox>(&window, "grpList")->title(), QStringLiteral("用户: 1"));
        type(&window, "edtRealname", " O'Brien ");
        type(&window, "edtPassword", "s3cret'--");
        type(&window, "edtConfPassword", "s3cret'-");
        press(&window, "btnAdd");
        QCOMPARE(message(&window), QStringLiteral("提示: 两次输入的密码不相同"));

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
        QVERIFY(!child<QPushButton>(&window, "btnAdd")->isEnabled());
        QVERIFY(child<QPushButton>(&window, "btnEdit")->isEnabled());

        // Renaming with empty password edits keeps power and status and empties the password.
        QVERIFY(ExecUpdate("update tb_User set Password = ? where ID = 1", {HashPassword("x")}));
        type(&window, "edtRealname", "老板");
        press(&window, "btnEdit");
        QCOMPARE(message(&window), QStringLiteral("提示: 修改成功"));
        QCOMPARE(GetList("select RealName || '|' || Password || '|' || Power || '|' || Status "
                         "from tb_User where ID = 1"),
                 QStringList{"老板||超级管理员|有效"});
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
        auto* power = child<QComboBox>(&window, "cbbPower");
        // Nothing selected yet: back to the ordinary user.
        power->setCurrentIndex(2);
        emit power->activated(2);
        QCOMPARE(dialogs.lastText(), QStringLiteral("只能存在一个【超级管理员】"));
        QCOMPARE(power->currentText(), QStringLiteral("普通用户"));

        selectUser(window, "李经理");
        power->setCurrentIndex(2);
        emit power->activated(2);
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
        type(&window, "edtPassword", "pw");
        type(&window, "edtConfPassword", "pw");
        child<QComboBox>(&window, "cbbStatus")->setCurrentIndex(1);
        press(&window, "btnEdit");
        QCOMPARE(GetList("select Status from tb_User where RealName = '张三'"),
                 QStringList{"失效"});
        QVERIFY(!logsIn("张三", "pw"));

        selectUser(window, "张三");
        press(&window, "btnDelete");
        QCOMPARE(message(&window), QStringLiteral("提示: 删除成功"));
        QCOMPARE(GetList("select count(*) from tb_User"), QStringList{"1"});
        QVERIFY(!child<QPushButton>(&window, "btnDelete")->isEnabled());
        QVERIFY(child<QPushButton>(&window, "btnAdd")->isEnabled());
    }

    void changeOwnPassword_data()
    {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrong old, new differ") << "nope"
                                               << "a"
                                               << "b"
                                               << "提示: 旧密码不正确";
        QTest::newRow("new differ") << "old'pw"
                                    << "a"
                                    << "b"
                                    << "提示: 两次输入的新密码不相同";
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
        const bool changed = expected.contains("成功");
        QCOMPARE(logsIn("张三", "new;pw"), changed);
        QCOMPARE(logsIn("张三", "old'pw"), !changed);
        QVERIFY(IsPasswordHash(storedPassword("张三")));
        QCOMPARE(child<QLineEdit>(&window, "edtOldPassword")->echoMode(), QLineEdit::Password);
        QCOMPARE(dialogs.errors(), 0); // only the refused login's notice
    }
};

QTEST_MAIN(TestUsers)
#include "tst_users.moc"
