/*
 * Tests for the functions that fill combo boxes from the database or select entries in them, and
 * for the check list box whose text joins the ticked items. The selection tests need no storage:
 * they build a box, call the helper and compare the current index or the ticked indexes. The
 * binding tests set up a TestHome first, insert names, bind plain and check boxes, and compare the
 * items with what the table holds. A DialogRecorder that is alive during the call collects the
 * reports, so a test can check how many there were and which method they name. The popup tests
 * send mouse and key events to a shown window, because the list has to be open to receive them.
 */
#include "support/TestSupport.h"

#include "grids/CheckComboBox.h"
#include "grids/GridHelper.h"
#include "storage/DbHelper.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QtTest>

namespace {

QStringList itemsOf(const QComboBox& box)
{
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    return items;
}

// The indexes come back ascending, whatever order the items were ticked in, so a test can compare
// them with a fixed list.
QList<int> checkedOf(const CheckComboBox& box)
{
    QList<int> checked;
    for (int i = 0; i < box.itemCount(); ++i)
        if (box.isChecked(i))
            checked << i;
    return checked;
}

// The names are inserted in list order, which the queries with "order by ID" rely on. A failed
// insert ends the whole run through qFatal, since the comparisons after it would have nothing to
// work on.
void insertNames(const QString& table, const QStringList& names)
{
    for (const QString& name : names) {
        // The table name becomes part of the statement text, while the name itself is bound to the
        // placeholder, so a name with a quote in it needs no escaping.
        if (!ExecInsert(QStringLiteral("insert into %1 (Name) values (?)").arg(table), {name}))
            qFatal("insert into %s failed", qPrintable(table));
    }
}

} // namespace

class TestCombo : public QObject
{
    Q_OBJECT

private slots:
    // The expected index follows three rules: the first equal item wins, a text that matches
    // nothing falls back to index 0, and an empty text that matches nothing gives -1.
    void setComboBox_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected");
        const QStringList pay = {"现金", "微信", "支付宝", "Card"};
        QTest::newRow("third item") << pay << "支付宝" << 2;
        QTest::newRow("first equal wins") << QStringList{"a", "b", "b"} << "b" << 1;
        QTest::newRow("unmatched text selects the first") << pay << "银行转账" << 0;
        QTest::newRow("comparison is exact") << pay << "现金 " << 0;
        // "Card" is item 3. A comparison that ignored case would give 3, so the expected 0 shows
        // that "card" found no match and fell back to the first item.
        QTest::newRow("comparison keeps case") << pay << "card" << 0;
        QTest::newRow("empty unmatched selects nothing") << pay << "" << -1;
        // An empty value is still looked up: item 1 is empty and equal, so it is selected instead
        // of -1.
        QTest::newRow("empty item equals empty value") << QStringList{"x", "", "y"} << "" << 1;
        QTest::newRow("no items") << QStringList{} << "现金" << -1;
    }
    void setComboBox()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, value);
        QFETCH(int, expected);
        DialogRecorder dialogs;
        QComboBox box;
        box.addItems(items);
        // The box starts on its last item, which no row with items expects. The result must
        // therefore come from the call and not from the starting state.
        box.setCurrentIndex(items.isEmpty() ? -1 : int(items.size()) - 1);
        SetComboBox(&box, value);
        QCOMPARE(box.currentIndex(), expected);
        // Falling back to the first item, or to none, is a normal outcome and must not open a
        // dialog.
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void setComboBoxWithoutBoxIsReported()
    {
        DialogRecorder dialogs;
        SetComboBox(nullptr, QStringLiteral("x"));
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(
            dialogs.lastText().startsWith(QStringLiteral("【方法】SetComboBox\r\n\r\n【详情】")));
    }

    void setCheckComboBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("expected");
        // Items: 0 现金, 1 微信, 2 微信支付, 3 支付宝, 4 现金券, 5 (empty)
        QTest::newRow("two joined by the delimiter") << "现金、支付宝" << QList<int>{0, 3};
        // Looking for item names inside the text would also tick 0 and 1, because both longer
        // names contain a shorter one. Splitting at the delimiter and comparing whole parts gives
        // just 2 and 4.
        QTest::newRow("a longer name does not check the shorter one")
            << "现金券、微信支付" << QList<int>{2, 4};
        QTest::newRow("only the shorter one") << "微信" << QList<int>{1};
        QTest::newRow("a name inside other text is no name") << "刷卡支付宝付款" << QList<int>{};
        // The text splits into one name and three empty parts. Item 5 has an empty name, so an
        // empty part that was not skipped would tick it.
        QTest::newRow("empty parts are skipped") << "、现金、、" << QList<int>{0};
        QTest::newRow("empty text unchecks all") << "" << QList<int>{};
        // This is what a box with nothing ticked shows. Put back into the box it must again leave
        // nothing ticked.
        QTest::newRow("empty text of the box") << "请选择" << QList<int>{};
        QTest::newRow("no match") << "银行转账" << QList<int>{};
    }
    void setCheckComboBox()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, expected);
        CheckComboBox box;
        for (const char* d : {"现金", "微信", "微信支付", "支付宝", "现金券", ""})
            box.addCheckItem(QString::fromUtf8(d));
        // Whatever was checked before is replaced.
        box.setChecked(5, true);
        // Item 3 starts in the opposite state of the one expected, and item 5, which no row
        // expects, starts ticked. The call has to set and to clear to pass.
        box.setChecked(3, !expected.contains(3));
        SetCheckComboBox(&box, text);
        QCOMPARE(checkedOf(box), expected);
    }

    // An item has a description for the list and a short one for the box text. Added with one
    // argument, it uses that text for both, as item 2 shows.
    void checkComboBoxText()
    {
        CheckComboBox box;
        QCOMPARE(box.delimiter(), QStringLiteral("、"));
        QCOMPARE(box.emptyText(), QStringLiteral("请选择"));
        QCOMPARE(box.text(), QStringLiteral("请选择"));
        box.addCheckItem(QStringLiteral("现金支付"), QStringLiteral("现金"));
        box.addCheckItem(QStringLiteral("微信支付"), QStringLiteral("微信"));
        box.addCheckItem(QStringLiteral("支付宝"));
        QCOMPARE(box.itemCount(), 3);
        QCOMPARE(box.description(0), QStringLiteral("现金支付"));
        QCOMPARE(box.shortDescription(0), QStringLiteral("现金"));
        QCOMPARE(box.shortDescription(2), QStringLiteral("支付宝"));
        QCOMPARE(box.itemText(1), QStringLiteral("微信支付")); // the list shows descriptions
        QSignalSpy changed(&box, &CheckComboBox::checkedChanged);
        box.setChecked(2, true);
        box.setChecked(0, true);
        // One signal for each item that changed; adding the items before the spy existed is not
        // counted.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(box.text(), QStringLiteral("现金、支付宝")); // item order, not check order
        QCOMPARE(box.checkedDescriptions(), QStringList({"现金支付", "支付宝"}));
        box.setDelimiter(QStringLiteral(","));
        // The text follows the new delimiter at once, without another change to the ticks.
        QCOMPARE(box.text(), QStringLiteral("现金,支付宝"));
        box.setChecked(0, false);
        box.setChecked(2, false);
        box.setEmptyText(QStringLiteral("（无）"));
        QCOMPARE(box.text(), QStringLiteral("（无）"));
        box.clearItems();
        QCOMPARE(box.itemCount(), 0);
        QCOMPARE(box.text(), QStringLiteral("（无）"));
    }

    // Opening the list, however it is done, is no choice: nothing is ticked.
    void checkComboBoxOpeningTicksNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a normal click") << "click";
        QTest::newRow("press, drag onto an item, release") << "drag";
        QTest::newRow("F4") << "F4";
        QTest::newRow("Alt+Down") << "AltDown";
        QTest::newRow("Space on the closed box") << "Space";
    }
    void checkComboBoxOpeningTicksNothing()
    {
        QFETCH(QString, how);
        CheckComboBox box;
        box.addCheckItem(QStringLiteral("现金"));
        box.addCheckItem(QStringLiteral("微信"));
        box.resize(200, 30);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QAbstractItemView* list = box.view();
        if (how == "click" || how == "drag") {
            // The press alone opens the list. The release has to be sent separately to the list's
            // viewport, because that is where it arrives once the popup is up.
            QTest::mousePress(&box, Qt::LeftButton, {}, box.rect().center());
            QTRY_VERIFY(list->isVisible());
            // The release lands on the list, on the item the list put under the
            // pointer (or, after a drag, on the one the pointer was taken to).
            const QPoint global = box.mapToGlobal(box.rect().center());
            QPoint at = list->viewport()->mapFromGlobal(global);
            const int item = how == "drag" ? 1 : 0;
            if (how == "drag" || !list->viewport()->rect().contains(at))
                at = list->visualRect(list->model()->index(item, 0)).center();
            // The last argument is the wait in milliseconds before the release, so both a quick
            // click and a long held drag are covered.
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at,
                                how == "click" ? 150 : 600);
        } else {
            box.setFocus();
            if (how == "F4")
                QTest::keyClick(&box, Qt::Key_F4);
            else if (how == "AltDown")
                QTest::keyClick(&box, Qt::Key_Down, Qt::AltModifier);
            else
                QTest::keyClick(&box, Qt::Key_Space);
            QTRY_VERIFY(list->isVisible());
            QTest::keyClick(list, Qt::Key_Return); // closes without choosing
        }
        QCOMPARE(checkedOf(box), QList<int>{});
        QCOMPARE(box.text(), QStringLiteral("请选择"));
        box.hidePopup();
    }

    // In the open list a click on an item (its check box or its text) toggles it
    // and leaves the list open; Space toggles the current item.
    void checkComboBoxChoosesByClickAndSpace()
    {
        CheckComboBox box;
        box.addCheckItem(QStringLiteral("现金"));
        box.addCheckItem(QStringLiteral("微信"));
        box.addCheckItem(QStringLiteral("支付宝"));
        box.resize(200, 30);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.showPopup();
        QAbstractItemView* list = box.view();
        QTRY_VERIFY(list->isVisible());
        const QRect second = list->visualRect(list->model()->index(1, 0));
        // Ten pixels in from the left edge of the row, a point on the check box and not on the
        // text.
        const QPoint checkBox(second.left() + 10, second.center().y());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(checkedOf(box), QList<int>{1});
        QVERIFY(list->isVisible());
        // One click on the check box must toggle once. Toggled by two handlers, the item would end
        // up as it was before the click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, checkBox);
        QCOMPARE(checkedOf(box), QList<int>{});
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, checkBox);
        QCOMPARE(checkedOf(box), QList<int>{1});
        // A press on one item released on another is no click on either.
        const QRect third = list->visualRect(list->model()->index(2, 0));
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, third.center());
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(checkedOf(box), QList<int>{1});

        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        // The current item was set to 0 and moved down twice, so Space works on item 2 and the
        // tick on item 1 stays.
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(checkedOf(box), QList<int>({1, 2}));
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(checkedOf(box), QList<int>{1});
        QVERIFY(list->isVisible());
        box.hidePopup();
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(box.text(), QStringLiteral("微信"));
        QVERIFY(!box.grab().isNull());
    }

    void bindComboBox()
    {
        TestHome home;
        DialogRecorder dialogs;
        insertNames(QStringLiteral("tb_Paytype"), {"现金", "微信", "O'Brien卡"});
        QComboBox box;
        box.addItems({"old"});
        // "name" finds the column Name, so the lookup ignores case. The return value is the number
        // of items, and "old" is gone because binding replaces the content.
        QCOMPARE(BindComboBox(&box, "select * from tb_Paytype order by ID", "name"), 3);
        QCOMPARE(itemsOf(box), QStringList({"现金", "微信", "O'Brien卡"}));
        QCOMPARE(box.currentIndex(), 0);
        QCOMPARE(BindComboBox(&box, "select * from tb_Paytype where Name <> ? order by ID", "Name",
                              {QStringLiteral("微信")}),
                 2);
        QCOMPARE(itemsOf(box), QStringList({"现金", "O'Brien卡"}));
        QCOMPARE(dialogs.shown.size(), 0);

        CheckComboBox check;
        check.addCheckItem(QStringLiteral("old"));
        check.setChecked(0, true);
        QCOMPARE(BindComboBox(&check, "select * from tb_Paytype order by Name desc", "Name"), 3);
        QCOMPARE(check.itemCount(), 3);
        // Descending by code point the names start with U+73B0, U+5FAE and U+004F, which puts the
        // cash entry first and the Latin one last.
        QCOMPARE(check.description(0), QStringLiteral("现金"));
        QCOMPARE(check.shortDescription(2), QStringLiteral("O'Brien卡"));
        QCOMPARE(checkedOf(check), QList<int>{});
        // Binding makes the first item current but ticks nothing; the two states are separate, and
        // the text depends on the ticks.
        QCOMPARE(check.itemIndex(), 0);
        QCOMPARE(check.text(), QStringLiteral("请选择"));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void bindComboBoxEdgeCases_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("method"); // of the one error report, or empty
        QTest::newRow("empty table") << "select * from tb_Remark"
                                     << "Name"
                                     << "";
        QTest::newRow("failing query") << "select * from tb_Nothing"
                                       << "Name"
                                       << "GetQuery";
        // The statement itself succeeds and the field is absent from its result, so the report
        // names BindComboBox and not GetQuery.
        QTest::newRow("missing field") << "select ID from tb_Paytype"
                                       << "Name"
                                       << "BindComboBox";
    }
    void bindComboBoxEdgeCases()
    {
        QFETCH(QString, sql);
        QFETCH(QString, field);
        QFETCH(QString, method);
        TestHome home;
        insertNames(QStringLiteral("tb_Paytype"), {"现金"});
        DialogRecorder dialogs;
        QComboBox box;
        box.addItems({"old", "older"});
        QCOMPARE(BindComboBox(&box, sql, field), 0);
        // Old items must not survive a failure, or the box would offer entries that do not belong
        // to the query.
        QCOMPARE(box.count(), 0);
        QCOMPARE(box.currentIndex(), -1);
        CheckComboBox check;
        check.addCheckItem(QStringLiteral("old"));
        QCOMPARE(BindComboBox(&check, sql, field), 0);
        QCOMPARE(check.itemCount(), 0);
        QCOMPARE(check.text(), QStringLiteral("请选择"));
        if (method.isEmpty()) {
            QCOMPARE(dialogs.shown.size(), 0);
        } else {
            QCOMPARE(dialogs.errors(), 2); // once per box
            for (const DialogRequest& r : dialogs.shown)
                QVERIFY(r.text.startsWith(QStringLiteral("【方法】") + method + "\r\n"));
        }
    }

    void bindTableComboBox()
    {
        TestHome home;
        DialogRecorder dialogs;
        insertNames(QStringLiteral("tb_Paytype"), {"微信", "现金"});
        ExecInsert("insert into tb_User (RealName, Power, Status) values (?, ?, ?)",
                   {"阿明", "管理员", "有效"});
        QComboBox users;
        BindTableComboBox(QStringLiteral("tb_User"), QStringLiteral("Realname"), &users);
        QCOMPARE(itemsOf(users), GetList("select RealName from tb_User order by RealName"));
        // One user was inserted and two are listed, since a new TestHome already holds one.
        QVERIFY(users.count() == 2);
        QComboBox pay;
        BindTableComboBox(QStringLiteral("tb_Paytype"), &pay); // by Name
        QCOMPARE(itemsOf(pay), GetList("select Name from tb_Paytype order by Name"));
        CheckComboBox check;
        BindTableComboBox(QStringLiteral("tb_Paytype"), &check);
        QCOMPARE(check.itemCount(), 2);
        QCOMPARE(check.description(0), pay.itemText(0));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // Table and field names cannot be bound as values, so a name that is not a plain identifier
    // has to be refused before a statement is built from it.
    void tableAndFieldNamesAreChecked_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::newRow("statement in the table") << "tb_User; delete from tb_User"
                                                << "Name";
        QTest::newRow("expression as field") << "tb_Paytype"
                                             << "Name desc, (delete)";
        QTest::newRow("quote") << "tb_Paytype'"
                               << "Name";
        QTest::newRow("comment") << "tb_Paytype--"
                                 << "Name";
        QTest::newRow("empty table") << ""
                                     << "Name";
        QTest::newRow("leading digit") << "1tb"
                                       << "Name";
    }
    void tableAndFieldNamesAreChecked()
    {
        QFETCH(QString, table);
        QFETCH(QString, field);
        TestHome home;
        insertNames(QStringLiteral("tb_Paytype"), {"现金"});
        DialogRecorder dialogs;
        QComboBox box;
        box.addItems({"kept"});
        BindTableComboBox(table, field, &box);
        // Refused names leave the box as it was, unlike a failing query, which empties it.
        QCOMPARE(itemsOf(box), QStringList{"kept"});
        CheckComboBox check;
        BindTableComboBox(table, field, &check);
        QCOMPARE(check.itemCount(), 0);
        QCOMPARE(dialogs.errors(), 2);
        QVERIFY(dialogs.shown.at(0).text.startsWith(QStringLiteral("【方法】BindTableComboBox")));
        QVERIFY(dialogs.shown.at(1).text.startsWith(QStringLiteral("【方法】BindTableComboBox")));
        // In the row with the bad field the table name is plain, and GetNameList takes no field,
        // so it has nothing to refuse there.
        if (!IsPlainIdentifier(table)) {
            QCOMPARE(GetNameList(table), QStringList{});
            QCOMPARE(dialogs.errors(), 3);
            QVERIFY(dialogs.lastText().startsWith(QStringLiteral("【方法】GetNameList")));
        }
        // The user and the pay type are still there, so no part of the refused names ran as a
        // statement.
        QCOMPARE(GetList("select count(*) from tb_User"), QStringList{"1"});
        QCOMPARE(GetList("select count(*) from tb_Paytype"), QStringList{"1"});
    }

    void getNameList()
    {
        TestHome home;
        DialogRecorder dialogs;
        QCOMPARE(GetNameList(QStringLiteral("tb_Remark")), QStringList{});
        insertNames(QStringLiteral("tb_Remark"), {"不含门票", "含午餐", "不含门票"});
        QCOMPARE(GetNameList(QStringLiteral("tb_Remark")),
                 GetList("select Name from tb_Remark order by ID"));
        // The same remark was inserted twice and is returned twice: the list keeps duplicates.
        QCOMPARE(GetNameList(QStringLiteral("tb_Remark")).size(), 3);
        QCOMPARE(dialogs.shown.size(), 0);
        QCOMPARE(GetNameList(QStringLiteral("tb_Nothing")), QStringList{});
        QCOMPARE(dialogs.errors(), 1);
        // The name is a plain identifier, so it passes the check and the failure is reported by
        // the query instead.
        QVERIFY(dialogs.lastText().startsWith(QStringLiteral("【方法】GetQuery")));
    }
};

// The moc include below has to follow the class, because a class with Q_OBJECT in a source file
// gets its generated code from there.
QTEST_MAIN(TestCombo)
#include "tst_combo.moc"
