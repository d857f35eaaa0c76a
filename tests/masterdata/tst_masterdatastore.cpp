// The guest, tour, name-list and user stores on a fresh database, without any
// window: what the windows' handlers hand them is what gets stored.
#include "support/TestSupport.h"
#include "support/UserRows.h"

#include "masterdata/MasterDataStore.h"
#include "receipts/ReceiptStore.h"
#include "settings/UserStore.h"
#include "storage/DbHelper.h"
#include "storage/PasswordHelper.h"

#include <QtTest>

namespace {

// The name is bound, so apostrophes need no escaping. An unknown user gives an empty text.
QString userId(const QString& name)
{
    return GetList("select ID from tb_User where RealName = ?", {name}).value(0);
}

// The table name goes straight into the SQL, so it must be a plain name chosen by the test. An
// empty result reads as 0.
int count(const QString& table)
{
    return GetList(QStringLiteral("select count(*) from %1").arg(table)).value(0).toInt();
}

// Builds a complete draft from the guest lines alone. The first line is also the lead guest, and
// every line counts as an adult at 10000 fen, even one marked 儿童. Four lines give a count of 4 and
// a total of 40000 fen.
ReceiptDraft draftWith(const QList<ReceiptLine>& lines)
{
    ReceiptDraft d;
    d.receiptDate = "2024-04-20 10:00:00";
    d.destination = "黄山二日游";
    d.startDate = "2024-05-01 07:30:00";
    d.bus = "火车站";
    d.grouptype = GrouptypeJoined;
    d.mainName = lines.value(0).name; // the lead guest is registered as well
    d.mainIDCard = lines.value(0).idCard;
    d.adultCount = lines.size();
    d.adultPriceFen = 10000;
    d.totalFen = d.realTotalFen = 10000 * lines.size();
    d.paytype = "现金";
    d.creator = "超级管理员";
    d.lines = lines;
    return d;
}

} // namespace

// Each test, and each row of a data-driven one, runs on its own TestHome. A slot ending in _data
// supplies the rows for the slot of the same name.
class TestMasterDataStore : public QObject
{
    Q_OBJECT

private slots:
    void guestStoredVerbatimAndFoundByNameAndCard_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("idCard");
        QTest::newRow("plain") << "张三" << "110101199001011234";
        QTest::newRow("quote") << "O'Neil" << "";
        // Texts that would change the statement if they were pasted into the SQL; as bound values
        // they are just a name and a card.
        QTest::newRow("statement") << "x'); delete from tb_Guest; --" << "1' or '1'='1";
        // As a LIKE pattern the name would match any guest whose name is not empty, so the check
        // before the insert would wrongly find 其他.
        QTest::newRow("wildcards") << "%_" << "*";
    }
    void guestStoredVerbatimAndFoundByNameAndCard()
    {
        QFETCH(QString, name);
        QFETCH(QString, idCard);
        TestHome home;
        // A second guest who must neither be matched nor lost, whichever name and card the row
        // supplies.
        QVERIFY(InsertGuest("成人", "其他", "1", "A", ""));
        QVERIFY(!GuestExists(name, idCard));
        // The first member is the id, left empty for a guest not stored yet. The next ones are age
        // group, name, phone, card and remark.
        QVERIFY(InsertGuest(TGuest{{}, "儿童", name, "139'", idCard, "备注\"x"}));
        QVERIFY(GuestExists(name, idCard));
        // One more character on the card makes it another guest, so the card is compared as a
        // whole.
        QVERIFY(!GuestExists(name, idCard + "0"));
        QCOMPARE(GetList("select Years || '|' || Name || '|' || Phone || '|' || IDCard || '|' || "
                         "Remark from tb_Guest where Name <> '其他'"),
                 QStringList{"儿童|" + name + "|139'|" + idCard + "|备注\"x"});
        QCOMPARE(count("tb_Guest"), 2);
    }

    void receiptRegistersEachGuestOnce()
    {
        TestHome home;
        // The phone and remark are set here and missing from the receipt lines, which shows
        // whether registering overwrites a known guest.
        QVERIFY(InsertGuest(TGuest{{}, "成人", "李四", "13900000000", "220", "老客户"}));
        // The known guest twice, a new one, and the known name with another card.
        const QList<ReceiptLine> lines{{1, "成人", "李四", "", "220", ""},
                                       {2, "儿童", "小明", "", "330", ""},
                                       {3, "成人", "李四", "", "220", ""},
                                       {4, "成人", "李四", "", "221", ""}};
        QVERIFY(InsertNewReceipt(draftWith(lines)).ok);
        // Four lines and the lead guest add only two rows. 李四 with card 220 keeps the remark 老客户,
        // while the same name with card 221 is a new guest.
        QCOMPARE(GetList("select Name || '|' || IDCard || '|' || Remark from tb_Guest order by ID"),
                 (QStringList{"李四|220|老客户", "小明|330|", "李四|221|"}));
        // Both guests are known by now, so the second receipt adds nobody and the count stays at
        // 3.
        QVERIFY(InsertNewReceipt(draftWith(lines.mid(0, 2))).ok);
        QCOMPARE(count("tb_Guest"), 3);
    }

    // Two guests are stored so that an update or delete that ignores the id would show in the
    // other row.
    void guestChangedAndDeletedByItsId()
    {
        TestHome home;
        QVERIFY(InsertGuest("成人", "甲", "1", "A", ""));
        QVERIFY(InsertGuest("儿童", "乙", "2", "B", ""));
        const QString id = GetList("select ID from tb_Guest where Name = '乙'").value(0);
        // Every field changes, including name and card, so the id alone can tell which row is
        // meant.
        QVERIFY(UpdateGuest(TGuest{id, "成人", "乙'", "3", "C", "改"}));
        QCOMPARE(GetList("select Years || '|' || Name || '|' || Phone || '|' || IDCard || '|' || "
                         "Remark from tb_Guest order by ID"),
                 (QStringList{"成人|甲|1|A|", "成人|乙'|3|C|改"}));
        QVERIFY(DeleteGuest(id));
        // The id taken before the rename still finds the guest afterwards.
        QCOMPARE(GetList("select Name from tb_Guest"), QStringList{"甲"});
        QVERIFY(DeleteAllGuests());
        QCOMPARE(count("tb_Guest"), 0);
    }

    void tourWrittenChangedAndDeleted()
    {
        TestHome home;
        const TTours first{{}, "黄山'二日游", "2024-05-01 07:30:00", "火车站", "120", "60", "含门票"};
        QVERIFY(!TourExists(first.Destination));
        QVERIFY(InsertTour(first));
        QVERIFY(InsertTour(TTours{{}, "西湖一日游", "2024-05-02 08:00:00", "北站", "80", "40", ""}));
        QVERIFY(TourExists(first.Destination));
        // The beginning of a stored name is not a match; the whole destination is compared.
        QVERIFY(!TourExists("黄山"));
        const QString id = GetList("select ID from tb_Tours where Destination = ?",
                                   {first.Destination})
                               .value(0);
        // Starts as a copy, so the fields not assigned below must come back as they were, such as
        // the child price of 60.
        TTours changed = first;
        changed.id = id;
        changed.Bus = "汽车站";
        changed.AdultPrice = "150";
        QVERIFY(UpdateTour(changed));
        QCOMPARE(GetList("select Destination || '|' || StartDate || '|' || Bus || '|' || "
                         "AdultPrice || '|' || ChildPrice || '|' || Remark from tb_Tours "
                         "where ID = ?",
                         {id.toLongLong()}),
                 QStringList{"黄山'二日游|2024-05-01 07:30:00|汽车站|150|60|含门票"});
        QVERIFY(DeleteTour(id));
        QCOMPARE(GetList("select Destination from tb_Tours"), QStringList{"西湖一日游"});
        QVERIFY(DeleteAllTours());
        QCOMPARE(count("tb_Tours"), 0);
    }

    // Both lists go through the same functions with only the table name differing, so one test
    // serves the two tables.
    void nameListsWrittenChangedAndDeleted_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("pay types") << "tb_Paytype";
        QTest::newRow("remarks") << "tb_Remark";
    }
    void nameListsWrittenChangedAndDeleted()
    {
        QFETCH(QString, table);
        TestHome home;
        // Counts are compared with this starting value, so the test holds whether or not a new
        // database already contains names.
        const int before = count(table);
        QVERIFY(!NameExists(table, "it's"));
        QVERIFY(InsertName(table, "it's"));
        QVERIFY(InsertName(table, "x'); delete from tb_User; --"));
        QVERIFY(NameExists(table, "it's"));
        QVERIFY(!NameExists(table, "its"));
        QVERIFY(NameExists(table, "x'); delete from tb_User; --"));
        // A new database has one user. It is still there, so the text stored above was kept as a
        // name and not run.
        QCOMPARE(count("tb_User"), 1);
        // Two apostrophes inside an SQL literal stand for one, so this finds it's.
        const QString id =
            GetList(QStringLiteral("select ID from %1 where Name = 'it''s'").arg(table)).value(0);
        QVERIFY(UpdateName(table, TBaseData{id, "挂账"}));
        QVERIFY(NameExists(table, "挂账"));
        QVERIFY(!NameExists(table, "it's"));
        QVERIFY(DeleteName(table, id));
        QVERIFY(!NameExists(table, "挂账"));
        // Two names were added and one deleted, and the rename changed no count: before + 2 - 1.
        QCOMPARE(count(table), before + 1);
        QVERIFY(DeleteAllNames(table));
        QCOMPARE(count(table), 0);
    }

    // SQL can bind values but not table names, so the functions have to check the table name
    // themselves before they use it.
    void nameListRefusesATableThatIsNoPlainName()
    {
        TestHome home;
        QVERIFY(InsertName("tb_Remark", "留"));
        // Run as it stands, the second statement would remove the name stored above, and the last
        // check would notice.
        const QString bad = "tb_Remark; delete from tb_Remark";
        QVERIFY(!InsertName(bad, "x"));
        QVERIFY(!UpdateName(bad, TBaseData{"1", "x"}));
        QVERIFY(!DeleteName(bad, "1"));
        QVERIFY(!DeleteAllNames(bad));
        QCOMPARE(GetList("select Name from tb_Remark"), QStringList{"留"});
    }

    // The password goes in as plain text and must come out of the table only as a hash.
    void userAddedWithAHashThatVerifies()
    {
        TestHome home;
        const UserResult result = AddUser(TUser{{}, "O'Brien", "s3cret'--", PowerAdmin, StatusActive});
        QVERIFY(result.ok);
        QCOMPARE(result.message, QString("提示: 增加成功"));
        QCOMPARE(userRow("O'Brien"), QString("O'Brien|管理员|有效"));
        const QString stored = storedPassword("O'Brien");
        QVERIFY(IsPasswordHash(stored));
        QVERIFY(!stored.contains("s3cret"));
        QVERIFY(VerifyPassword(stored, "s3cret'--"));
        // One character short is refused, so the whole password counts.
        QVERIFY(!VerifyPassword(stored, "s3cret'-"));
        // No password stays no password, not the hash of an empty text.
        QVERIFY(AddUser(TUser{{}, "前台", {}, PowerNormal, StatusActive}).ok);
        QCOMPARE(storedPassword("前台"), QString());
    }

    // Each row gives a name and the message it must produce, both when adding and when renaming.
    void userNameRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "提示: 用户名不能为空";
        QTest::newRow("taken") << "超级管理员" << "提示: 用户名已存在:超级管理员";
        QTest::newRow("taken, quoted") << "O'Brien" << "提示: 用户名已存在:O'Brien";
    }
    void userNameRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        TestHome home;
        // Stored first so that the row with the apostrophe has a user to collide with; 超级管理员 is
        // already there in a new database.
        QVERIFY(AddUser(TUser{{}, "O'Brien", "a", PowerNormal, StatusActive}).ok);
        const UserResult added = AddUser(TUser{{}, name, "b", PowerAdmin, StatusActive});
        QVERIFY(!added.ok);
        QCOMPARE(added.message, message);
        // The built-in user and O'Brien; the refused one was not written.
        QCOMPARE(count("tb_User"), 2);
        // Renaming another user to the name is refused alike; keeping the own is not.
        QVERIFY(AddUser(TUser{{}, "前台", "c", PowerNormal, StatusActive}).ok);
        const QString id = userId("前台");
        const UserResult renamed = ChangeUser(TUser{id, name, {}, PowerNormal, StatusActive}, true);
        QVERIFY(!renamed.ok);
        QCOMPARE(renamed.message, message);
        QCOMPARE(userRow("前台"), QString("前台|普通用户|有效"));
        // The name belongs to this very user, so it is no duplicate, and the change of status goes
        // through.
        QVERIFY(ChangeUser(TUser{id, "前台", {}, PowerNormal, StatusDisabled}, true).ok);
        QCOMPARE(userRow("前台"), QString("前台|普通用户|失效"));
    }

    // Covers the two values of ChangeUser's last argument: true with an empty password keeps the
    // stored one, false takes the password given.
    void userPowerAndPasswordChanged()
    {
        TestHome home;
        QVERIFY(AddUser(TUser{{}, "前台", "old", PowerNormal, StatusActive}).ok);
        const QString id = userId("前台");
        const QString oldHash = storedPassword("前台");
        const UserResult kept = ChangeUser(TUser{id, "前台", {}, PowerAdmin, StatusActive}, true);
        QVERIFY(kept.ok);
        QCOMPARE(kept.message, QString("提示: 修改成功"));
        QCOMPARE(userRow("前台"), QString("前台|管理员|有效"));
        // The hash is the same text as before, so the password was left alone and not hashed anew.
        QCOMPARE(storedPassword("前台"), oldHash);
        // Name, power and password change in one call, with the id still pointing at the same
        // user.
        QVERIFY(ChangeUser(TUser{id, "前台2", "new", PowerNormal, StatusActive}, false).ok);
        QCOMPARE(userRow("前台2"), QString("前台2|普通用户|有效"));
        QVERIFY(IsPasswordHash(storedPassword("前台2")));
        QVERIFY(VerifyPassword(storedPassword("前台2"), "new"));
        QVERIFY(!VerifyPassword(storedPassword("前台2"), "old"));
    }

    void lastActiveSuperAdministratorStays()
    {
        TestHome home;
        const QString super = userId("超级管理员");
        // An active ordinary user, whose presence must not count as a remaining super
        // administrator.
        QVERIFY(AddUser(TUser{{}, "前台", "a", PowerNormal, StatusActive}).ok);
        const QString last = "提示: 至少要保留一个有效的【超级管理员】";
        // Two ways to lose the last one without deleting: lowering the power and disabling the
        // account.
        for (const TUser& change : {TUser{super, "超级管理员", {}, PowerAdmin, StatusActive},
                                    TUser{super, "超级管理员", {}, PowerSuper, StatusDisabled}}) {
            const UserResult result = ChangeUser(change, true);
            QVERIFY(!result.ok);
            QCOMPARE(result.message, last);
        }
        // Deleting is the third way and is refused with the same message.
        const UserResult deleted = DeleteUser(super);
        QVERIFY(!deleted.ok);
        QCOMPARE(deleted.message, last);
        QCOMPARE(userRow("超级管理员"), QString("超级管理员|超级管理员|有效"));

        const UserResult other = DeleteUser(userId("前台"));
        QVERIFY(other.ok);
        QCOMPARE(other.message, QString("提示: 删除成功"));
        QCOMPARE(count("tb_User"), 1);

        // With a second active super administrator the first may go.
        QVERIFY(AddUser(TUser{{}, "老板", "b", PowerSuper, StatusActive}).ok);
        // The same change that was refused above now succeeds, because 老板 is left as an active
        // super administrator.
        QVERIFY(ChangeUser(TUser{super, "超级管理员", {}, PowerAdmin, StatusActive}, true).ok);
        QCOMPARE(userRow("超级管理员"), QString("超级管理员|管理员|有效"));
        // After that change 老板 is the last one, and the rule protects that account instead.
        QVERIFY(!DeleteUser(userId("老板")).ok);
    }

    void ownPasswordChanged_data()
    {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("message");
        // The password that must work afterwards: the new one after a change, the old one after a
        // refusal.
        QTest::addColumn<QString>("verifies");
        QTest::newRow("changed") << "old'" << "new'" << "new'" << "提示: 修改成功，下次登录生效"
                                 << "new'";
        // Differs from the stored password only by the missing apostrophe.
        QTest::newRow("wrong old") << "old" << "new" << "new" << "提示: 旧密码不正确" << "old'";
        QTest::newRow("confirmation differs")
            << "old'" << "new" << "neu" << "提示: 两次输入的新密码不相同" << "old'";
    }
    void ownPasswordChanged()
    {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirmation);
        QFETCH(QString, message);
        QFETCH(QString, verifies);
        TestHome home;
        QVERIFY(AddUser(TUser{{}, "前台", "old'", PowerNormal, StatusActive}).ok);
        const UserResult result =
            ChangePassword(userId("前台"), TModify{oldPassword, newPassword, confirmation});
        QCOMPARE(result.message, message);
        // Success is derived from the row: only in the first one is the password that verifies
        // also the new one.
        QCOMPARE(result.ok, verifies == newPassword);
        QVERIFY(IsPasswordHash(storedPassword("前台")));
        QVERIFY(VerifyPassword(storedPassword("前台"), verifies));
    }
};

// Provides a main() without a GUI application, which is enough because the stores need no window.
QTEST_GUILESS_MAIN(TestMasterDataStore)
#include "tst_masterdatastore.moc"
