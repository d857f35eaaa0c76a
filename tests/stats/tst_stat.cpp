/*
 * Exercises the receipt statistics window, TfrmStat, through its own widgets: the helpers insert
 * receipts, set criteria with keys and clicks, press the count button and read back what the grid,
 * the guest lines, the chart and the exported files then hold. A test makes a TestHome first,
 * fills the tables, and only then builds the window, so that the window opens on that data and
 * those settings. Dates come from AppClock, which the test class holds at a fixed moment, so
 * expected days and file names don't depend on when the tests run. Expected figures are worked out
 * from the two data sets, five hand-written receipts or 2500 generated ones. Chart, grid and guest
 * lines are checked against each other because a count, a narrowing or a search changes them
 * together.
 */
#include "support/TestSupport.h"
#include "support/TypeText.h"

#include "ui/AppGlobals.h"
#include "ui/FileDialogHelper.h"
#include "ui/ShellHelper.h"
#include "grids/CheckComboBox.h"
#include "grids/DataGrid.h"
#include "grids/DataGridView.h"
#include "receipts/ReceiptTypes.h"
#include "grids/GridPanels.h"
#include "stats/StatChartPanel.h"
#include "stats/StatFrm.h"
#include "storage/Clock.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// Receipts that differ in one criterion each from the first one.
void insertReceipts()
{
    // With the clock at 15 June 2026 these are the 15th, the 1st and the 16th. The rows put times
    // of 00:00:00 and 23:59:59 on them, so a date criterion that compares whole timestamps wrongly
    // at either end of a day changes which receipts are selected.
    const QString today = DateToText(AppClock().today());
    const QString first =
        DateToText(QDate(AppClock().today().year(), AppClock().today().month(), 1));
    const QString tomorrow = DateToText(AppClock().today().addDays(1));
    // S1 is the plain case. S2 sits on the first second of the month and is void, S3 is issued on
    // the first second of tomorrow, S5 departs on the first second of tomorrow. S4 has another
    // route, group type, payment, creator and remark, so any of those criteria can single it out.
    // The totals are all different, which makes a wrong sum point to the receipt that was missed
    // or added.
    const struct
    {
        const char* number;
        QString issued;
        const char* route;
        QString start;
        const char* group;
        const char* pay;
        const char* creator;
        const char* remark;
        const char* status;
        // Bound to both Total and RealTotal, so the grid's footer and the chart's takings can be
        // worked out from the same figure.
        double total;
    } rows[] = {
        {"S1", today + " 23:59:59", "黄山", today + " 07:00:00", "散客随团", "现金", "甲", "r",
         "有效", 100},
        {"S2", first + " 00:00:00", "黄山", today + " 23:59:59", "散客随团", "现金", "甲", "r",
         "作废", 200.5},
        {"S3", tomorrow + " 00:00:00", "黄山", today + " 08:00:00", "散客随团", "现金", "甲", "r",
         "有效", 300},
        {"S4", today + " 10:00:00", "西湖", today + " 08:00:00", "独立成团", "微信、现金", "乙",
         "o'k", "有效", 400},
        {"S5", today + " 11:00:00", "黄山", tomorrow + " 00:00:00", "散客随团", "现金", "甲", "r",
         "有效", 500},
    };
    for (const auto& r : rows) {
        // A failed insert ends the whole run. QVERIFY would only return from this helper and let
        // the calling test go on with missing rows.
        if (!ExecInsert(
                "insert into tb_ReceiptMain (ReceiptNO, ReceiptDate, Destination, StartDate, "
                "Grouptype, Paytype, Creator, Remark, Status, Total, RealTotal) values "
                "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {r.number, r.issued, r.route, r.start, r.group, r.pay, r.creator, r.remark,
                 r.status, r.total, r.total}))
            qFatal("cannot insert");
    }
    // S1's second line is written before its first, so seeing a before b in the grid shows that
    // lines are ordered by their index and not by insertion. S2, S3 and S5 have no lines, which
    // the export test needs for receipts without a caption row.
    ExecInsert("insert into tb_ReceiptDetail ([index], ReceiptNO, Years, Name) values "
               "(2, 'S1', '儿童', 'b'), (1, 'S1', '成人', 'a'), (1, 'S4', '成人', 'c')");
    ExecInsert("insert into tb_Tours (Destination) values ('黄山'), ('西湖')");
    // Inserted in the opposite order to the one stored in S4's payment text. The payment box has
    // to put them in its own order for its text to match that receipt.
    ExecInsert("insert into tb_Paytype (Name) values ('现金'), ('微信')");
    ExecInsert("insert into tb_User (RealName, Power, Status) values ('甲', '管理员', '有效'), "
               "('乙', '管理员', '有效')");
}

// Receipts of this month, more than the window reads the lines of at once
// here (kLinesAtOnce): every fifth void, receipt i with i % 3 + 1 lines, the
// lines written last first. Last month's receipts, with lines too, are never
// selected.
constexpr int kLinesAtOnce = 400;
// The void fifth must stay above kLinesAtOnce as well, because the test that selects only void
// receipts expects their lines to be still loading: 2500 / 5 = 500, which is more than 400. With
// 2000 receipts it would be exactly 400. Numbers are padded to five digits here and in
// manyLines(), so both have to change together.
constexpr int kMany = 2500;
void insertMany()
{
    const QDate today = AppClock().today();
    // The prefix keeps the two months' numbers apart: M00001 to M02500 for this month, L00001 to
    // L00300 for the last one.
    const struct
    {
        const char* prefix;
        int count;
        QString month;
    } batches[] = {{"M", kMany, today.toString("yyyy-MM")},
                   {"L", 300, today.addMonths(-1).toString("yyyy-MM")}};
    for (const auto& b : batches) {
        // A counter from 1 to the batch size, which the statements below turn into rows. Only this
        // part goes through arg(), so the percent signs of SQLite's printf added afterwards are
        // never taken for place markers.
        const QString numbers = QStringLiteral("with recursive n(i) as (select 1 union all select "
                                               "i + 1 from n where i < %1)\n")
                                    .arg(b.count);
        // The day is 1 + i % 10, so it runs from 01 to 10 and stays within the default range while
        // the clock stands at the 15th. Receipt 5 becomes M00005 on the 6th, void, with a total of
        // 5. As the total equals i, the expected footer is a plain sum of the numbers.
        if (!ExecInsert(numbers +
                            "insert into tb_ReceiptMain (ReceiptNO, ReceiptDate, Status, Total, "
                            "RealTotal) select ? || printf('%05d', i), ? || printf('-%02d "
                            "10:00:00', 1 + i % 10), case when i % 5 = 0 then '作废' else '有效' "
                            "end, i, i from n",
                        {b.prefix, b.month}) ||
            !ExecInsert(numbers +
                            ", k(j) as (select 1 union all select j + 1 from k where j < 3)\n"
                            "insert into tb_ReceiptDetail ([index], ReceiptNO, Name) select j, ? "
                            "|| printf('%05d', i), printf('g%d-%d', i, j) from n, k where j <= "
                            "i % 3 + 1 order by i desc, j desc",
                        {b.prefix}))
            qFatal("cannot insert");
    }
}

// The guest names under each receipt of the grid, as "number: names".
QStringList linesByReceipt(TfrmStat& w)
{
    // Follows the grid's own links, from a receipt to its detail records, so it also shows that
    // each line hangs under the right receipt. The receipts are sorted at the end because their
    // order doesn't matter here; the names within one receipt stay in grid order, which the
    // comparison does test.
    QStringList result;
    DataGridView* main = w.mainView();
    for (int r = 0; r < main->recordCount(); ++r) {
        QStringList names;
        for (int d = 0; d < main->detailCount(r); ++d)
            names << w.detailView()->recordText(main->detailRecord(r, d), "Name");
        result << main->recordText(r, "ReceiptNO") + ": " + names.join(' ');
    }
    result.sort();
    return result;
}

// The same, worked out from how insertMany() numbers them.
QStringList manyLines(const QList<int>& receipts)
{
    // Receipt 5 gives "M00005: g5-1 g5-2 g5-3". The text must have the same form as in
    // linesByReceipt(), and the same final sort, for the two lists to compare equal.
    QStringList result;
    for (const int i : receipts) {
        QStringList names;
        for (int j = 1; j <= i % 3 + 1; ++j)
            names << QStringLiteral("g%1-%2").arg(i).arg(j);
        result << QStringLiteral("M%1: ").arg(i, 5, 10, QChar('0')) + names.join(' ');
    }
    result.sort();
    return result;
}

// The receipt numbers in the grid, sorted, so that a test compares which receipts were selected
// whatever order the grid shows them in.
QStringList selected(TfrmStat& w)
{
    QStringList numbers;
    for (int r = 0; r < w.mainView()->recordCount(); ++r)
        numbers << w.mainView()->recordText(r, "ReceiptNO");
    numbers.sort();
    return numbers;
}

// Switches every criterion off but the named ones.
void only(TfrmStat& w, const QStringList& on)
{
    // Goes over all check boxes of the window, so a box is switched off unless it is named. A name
    // that fits no box is passed over without notice, so a misspelt one shows up only as a wrong
    // selection.
    for (QCheckBox* box : w.findChildren<QCheckBox*>()) {
        const QString name = box->objectName();
        // These two are the values of the group type criterion, not switches of their own.
        // Clearing them would leave that criterion without the word it looks for.
        if (name == "chkGrouptype1" || name == "chkGrouptype2")
            continue;
        box->setChecked(on.contains(name));
    }
}

// The labels in the order the bars are drawn, unsorted, because the tests also check that the
// largest bar comes first.
QStringList barLabels(const StatChartPanel* panel)
{
    QStringList labels;
    for (const ChartBar& bar : panel->figures().bars)
        labels << bar.label;
    return labels;
}

// The click goes to the viewport, the widget inside the chart view that receives the mouse, at the
// position the panel gives for that bar. The window must be shown and laid out by then.
void clickBar(StatChartPanel* panel, int bar)
{
    QTest::mouseClick(panel->chartView()->viewport(), Qt::LeftButton, {},
                      panel->barPosition(bar));
}

// Picks an item of a combo box the way the keyboard does.
void chooseItem(QComboBox* box, int index)
{
    // Moves one item per key press until the index fits. The index has to be one the arrow keys
    // can reach, otherwise the loop doesn't end. If it is already current, no key is sent and the
    // box reports no change.
    box->setFocus();
    while (box->currentIndex() < index)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index)
        QTest::keyClick(box, Qt::Key_Up);
}

// 统计 pressed as the clerk does.
void clickStat(TfrmStat& w)
{
    QTest::mouseClick(child<QPushButton>(&w, "btnStat"), Qt::LeftButton);
}

// Every receipt, no criterion on, charted as the kind at `kind` in the chart's
// box: picked with the keys, then 统计 clicked.
void chartEverything(TfrmStat& w, int kind)
{
    // The criteria are cleared before the kind is picked, and the count comes last, so the figures
    // belong to the full selection. The chart still leaves void receipts out: of the five receipts
    // from insertReceipts() it counts four.
    only(w, {});
    chooseItem(child<QComboBox>(w.chartPanel(), "cbbChartKind"), kind);
    clickStat(w);
}

// Sheet names and pictures of an .xlsx file, read by Python's own zip reader.
QStringList xlsxParts(const QString& path)
{
    // The script prints the sheet names first and the picture paths after them, one per line, and
    // both end up in one list. If Python can't be started, fails or takes longer than a minute,
    // the list is empty and the caller's contains() checks fail.
    QProcess python;
    // The system's python3, which has the Debian reader packages.
    python.start(QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3")
                                                   : QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile, openpyxl\n"
                                 "print('\\n'.join(openpyxl.load_workbook(sys.argv[1]).sheetnames))\n"
                                 "print('\\n'.join(n for n in zipfile.ZipFile(sys.argv[1]).namelist() "
                                 "if n.startswith('xl/media/')))"),
                  path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return {};
    return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// Qt Test calls the private slots in the order they are declared, a slot ending in _data supplying
// the rows for the one it is named after. init() and cleanup() run around each of those rows, so a
// row can move the clock or set a global without affecting the next.
class TestStat : public QObject
{
    Q_OBJECT

    // Every test sees the same day unless it sets another.
    const QDateTime m_start{QDate(2026, 6, 15), QTime(10, 0)};
    // Initialised from m_start, so it has to stay declared after it: members are set up in the
    // order of declaration.
    ScopedClock m_clock{m_start};

private slots:
    void initTestCase()
    {
        // Has to happen before the first window is built. It sets the limit to 400, so that a few
        // thousand short receipts are enough to reach the path where lines are read in the
        // background.
        qputenv("TABIRO_STAT_LINES_AT_ONCE", QByteArray::number(kLinesAtOnce));
    }
    void init() { m_clock.set(m_start); }

    // Globals a test sets are reset here, so that a failing check cannot leave them
    // to the next test.
    void cleanup()
    {
        CurrentReceipt = TReceiptMain{};
        SetShellHandler({});
    }

    // The default range is this month up to today, on the days months and
    // years turn as well.
    void firstRunHasEverythingOnAndSelectsNothing_data()
    {
        // The first of January has the range begin and end on the same day, the last second of
        // December must not spill into the next year, and 29 February exists only because 2028 is
        // a leap year.
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("monthBegin");
        QTest::newRow("mid-month") << m_start << QDate(2026, 6, 1);
        QTest::newRow("31 December")
            << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)) << QDate(2026, 12, 1);
        QTest::newRow("1 January") << QDateTime(QDate(2027, 1, 1), QTime(0, 0)) << QDate(2027, 1, 1);
        QTest::newRow("29 February")
            << QDateTime(QDate(2028, 2, 29), QTime(12, 0)) << QDate(2028, 2, 1);
    }
    void firstRunHasEverythingOnAndSelectsNothing()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDate, monthBegin);
        m_clock.set(now);
        TestHome home;
        // With receipts in the table, the empty result below comes from the criteria and not from
        // an empty database.
        insertReceipts();
        DialogRecorder dialogs;
        TfrmStat w;
        w.show();
        // chkGrouptype2 is left out because it is the alternative to chkGrouptype1; only one of
        // the two is ticked at a time.
        for (QCheckBox* box : w.findChildren<QCheckBox*>())
            if (box->objectName() != "chkGrouptype2")
                QVERIFY2(box->isChecked(), qPrintable(box->objectName()));
        QCOMPARE(child<QDateEdit>(&w, "dtpBeginDate")->date(), monthBegin);
        QCOMPARE(child<QDateEdit>(&w, "dtpEndDate")->date(), now.date());
        QCOMPARE(child<QDateEdit>(&w, "dtpStartDate")->date(), now.date());
        clickStat(w);
        QCOMPARE(selected(w), QStringList());
        QCOMPARE(dialogs.shown.size(), 0);
        QVERIFY(!QFile::exists(home.configPath())); // nothing written just by opening
    }

    void eachCriterionSelects_data()
    {
        QTest::addColumn<QStringList>("on");
        QTest::addColumn<QStringList>("expected");
        // S1 at 23:59:59 today and S2 at 00:00:00 on the first are both in, S3 at 00:00:00
        // tomorrow is out: the range takes in its first and last day completely. The departure row
        // tests the same with a single day, where S2 at 23:59:59 stays and S5 a second later goes.
        QTest::newRow("receipt date")
            << QStringList{"chkReceiptDate"} << QStringList({"S1", "S2", "S4", "S5"});
        QTest::newRow("departure date")
            << QStringList{"chkStartDate"} << QStringList({"S1", "S2", "S3", "S4"});
        QTest::newRow("route") << QStringList{"chkDestination"}
                               << QStringList({"S1", "S2", "S3", "S5"}); // 黄山
        QTest::newRow("group type")
            << QStringList{"chkGrouptype"} << QStringList({"S1", "S2", "S3", "S5"});
        // The creator is typed with spaces around it, and "all" as status lets the void S2
        // through.
        QTest::newRow("creator and status all")
            << QStringList({"chkCreator", "chkStatus"}) << QStringList({"S1", "S2", "S3", "S5"});
        QTest::newRow("none") << QStringList() << QStringList({"S1", "S2", "S3", "S4", "S5"});
    }
    void eachCriterionSelects()
    {
        QFETCH(QStringList, on);
        QFETCH(QStringList, expected);
        TestHome home;
        insertReceipts();
        DialogRecorder dialogs;
        TfrmStat w;
        w.show();
        only(w, on);
        // Both values are filled in for every row, whether or not their criterion is on. The
        // receipt date row still expects S4, which has another route and creator, so a value whose
        // switch is off must not filter. The spaces around the creator have to be trimmed for its
        // own row to find anything.
        child<QComboBox>(&w, "cbbDestination")->setEditText("黄山");
        child<QComboBox>(&w, "cbbCreator")->setEditText(" 甲 ");
        clickStat(w);
        QCOMPARE(selected(w), expected);
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // The group type is matched by its stored word, whatever the boxes are called.
    void groupTypeUnderRenamedCaptions()
    {
        TestHome home;
        insertReceipts();
        // Changed before the window is built, so that it opens with the new captions. The receipts
        // keep the old words, 散客随团 and 独立成团, and a search by caption would therefore find none of
        // them.
        QVERIFY(ExecUpdate(
            "update tb_Translate set Grouptype1 = '跟团', Grouptype2 = '包团' where Id = 2"));
        DialogRecorder dialogs;
        TfrmStat w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(child<QCheckBox>(&w, "chkGrouptype2")->text(), QStringLiteral("包团"));
        only(w, {"chkGrouptype"});
        auto tick = [&w](const char* name) {
            auto* box = child<QCheckBox>(&w, name);
            // Aims at the tick mark near the left edge. The middle of a wide check box can lie
            // beyond its text, where a click has no effect.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        };
        tick("chkGrouptype2");
        QTest::mouseClick(child<QPushButton>(&w, "btnStat"), Qt::LeftButton);
        QCOMPARE(selected(w), QStringList{"S4"});
        // Ticking the first box must also clear the second; the result moves from S4 alone to
        // exactly the other four.
        tick("chkGrouptype1");
        QTest::mouseClick(child<QPushButton>(&w, "btnStat"), Qt::LeftButton);
        QCOMPARE(selected(w), QStringList({"S1", "S2", "S3", "S5"}));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void otherCriteriaValues()
    {
        TestHome home;
        insertReceipts();
        DialogRecorder dialogs;
        TfrmStat w;
        w.show();
        // A mark in the global receipt. Counting three times with different criteria must leave it
        // as it is, which the last check of this test confirms.
        CurrentReceipt.ReceiptNO = "kept";

        only(w, {"chkReceiptNO"});
        // The spaces must be trimmed, since the stored number is S3 without them.
        QTest::keyClicks(child<QLineEdit>(&w, "edtReceiptNo"), " S3 ");
        clickStat(w);
        QCOMPARE(selected(w), QStringList{"S3"});

        only(w, {"chkPaytype", "chkRemark"});
        // With all payments ticked the box's text is compared with S4's stored 微信、现金 as one
        // string, so the order of the parts matters. The remark o'k also has to get through the
        // query with its apostrophe intact.
        auto* pay = child<CheckComboBox>(&w, "cbbPaytype");
        for (int i = 0; i < pay->count(); ++i)
            pay->setChecked(i, true);
        QCOMPARE(pay->text(), QStringLiteral("微信、现金")); // item (name) order
        child<QComboBox>(&w, "cbbRemark")->setEditText("o'k");
        clickStat(w);
        QCOMPARE(selected(w), QStringList{"S4"});

        only(w, {"chkStatus"});
        // Item 0 stands for all, 1 for valid and 2 for void receipts.
        chooseItem(child<QComboBox>(&w, "cbbStatus"), 2);
        clickStat(w);
        QCOMPARE(selected(w), QStringList{"S2"});
        QCOMPARE(CurrentReceipt.ReceiptNO, QStringLiteral("kept"));
    }

    void footerAndGuestLines()
    {
        TestHome home;
        insertReceipts();
        DialogRecorder dialogs;
        TfrmStat w;
        w.show();
        only(w, {"chkReceiptDate"});
        clickStat(w);
        DataGridView* main = w.mainView();
        // 100 + 200.50 + 400 + 500 for S1, S2, S4 and S5. The grid's footer includes the void S2,
        // unlike the chart, which leaves it out unless void receipts are asked for.
        QCOMPARE(main->footerText(main->columnIndex("Total")), QStringLiteral("1,200.50"));
        DataGridView* detail = w.detailView();
        // The row is looked up by number because the test makes no assumption about the order of
        // the receipts. The -1 makes a missing S1 fail the check instead of passing a wrong row
        // on.
        int s1 = -1;
        for (int r = 0; r < main->recordCount(); ++r)
            if (main->recordText(r, "ReceiptNO") == "S1")
                s1 = r;
        QVERIFY(s1 >= 0);
        QCOMPARE(main->detailCount(s1), 2);
        QCOMPARE(detail->recordText(main->detailRecord(s1, 0), "Name"), QStringLiteral("a"));
        QCOMPARE(detail->recordText(main->detailRecord(s1, 1), "Name"), QStringLiteral("b"));

        // Only the selected receipts' guest lines are read.
        only(w, {"chkReceiptNO"});
        auto* number = child<QLineEdit>(&w, "edtReceiptNo");
        number->clear();
        QTest::keyClicks(number, "S1");
        QTest::mouseClick(child<QPushButton>(&w, "btnStat"), Qt::LeftButton);
        QCOMPARE(main->recordCount(), 1);
        // Two records in the whole detail view, not just under S1: the line of S4 from the count
        // before must be gone.
        QCOMPARE(detail->recordCount(), 2);
        QCOMPARE(main->detailCount(0), 2);
    }

    void switchesAreRemembered()
    {
        TestHome home;
        DialogRecorder dialogs;
        {
            TfrmStat w;
            auto* start = child<QCheckBox>(&w, "chkStartDate");
            start->click();
            QVERIFY(!child<QDateEdit>(&w, "dtpStartDate")->isEnabled());
            // The setting is written on the click, while the window still exists. The default of
            // true given here is the opposite of the expected value, so a setting that was never
            // written fails the check.
            QCOMPARE(ReadBool("Main", "StatStartDate", true), false);
            // The two group type boxes act as a pair. Ticking the second clears the first, and
            // clicking the second again ticks the first, so one of them is always chosen.
            child<QCheckBox>(&w, "chkGrouptype2")->click();
            QVERIFY(!child<QCheckBox>(&w, "chkGrouptype1")->isChecked());
            child<QCheckBox>(&w, "chkGrouptype2")->click();
            QVERIFY(child<QCheckBox>(&w, "chkGrouptype1")->isChecked());
        }
        // Built after the first window is destroyed at the end of the block, so it can only know
        // the state from the stored settings.
        TfrmStat again;
        QVERIFY(!child<QCheckBox>(&again, "chkStartDate")->isChecked());
        QVERIFY(!child<QDateEdit>(&again, "dtpStartDate")->isEnabled());
        QVERIFY(child<QCheckBox>(&again, "chkReceiptDate")->isChecked());
    }

    // What the window shows goes out as it is: grouped rows with their group
    // rows first, each receipt followed by its guest lines under their captions.
    void exportWritesGroupsAndGuestLines_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xls") << QStringLiteral("xls");
        QTest::newRow("xlsx") << QStringLiteral("xlsx");
    }
    void exportWritesGroupsAndGuestLines()
    {
        REQUIRE_WORKBOOK_READERS();
        QFETCH(QString, suffix);
        TestHome home;
        insertReceipts();
        DialogRecorder dialogs;
        dialogs.choices = {-1};
        // Takes the place of the shell, so the export can't open a real program during the test.
        // It is removed again before the checks, because a failing check returns from the function
        // at once.
        SetShellHandler([](const QString&) {});
        TfrmStat w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        only(w, {});
        QTest::mouseClick(child<QPushButton>(&w, "btnStat"), Qt::LeftButton);
        QCOMPARE(selected(w).size(), 5);
        auto* grid = child<DataGrid>(&w, "cxGridStat");
        const int paytype = w.mainView()->columnIndex("Paytype");
        // The caller owns the menu the grid creates, hence the unique_ptr. Grouping goes through
        // the header menu as a user would do it, and the export must then follow the grouped
        // layout.
        std::unique_ptr<QMenu> menu(grid->createHeaderMenu(paytype));
        menu->findChild<QAction*>("actGroupByColumn")->trigger();

        const QString path = home.path() + "/stat." + suffix;
        SetNextFileName(path);
        QTest::mouseClick(child<QPushButton>(&w, "btnExport"), Qt::LeftButton);
        SetShellHandler({});
        QCOMPARE(dialogs.count(DialogKind::Error), 0);
        const QJsonArray sheets = readWorkbook(path);
        // An .xlsx file has the chart's sheet after the rows.
        QCOMPARE(sheets.size(), suffix == "xlsx" ? 2 : 1);
        const QJsonArray rows = sheets.first().toArray();
        // One header, two group rows, five receipts, and below S4 a caption row with one line and
        // below S1 a caption row with two lines: 1 + 2 + 5 + 2 + 3 = 13. Receipts without guests
        // get no caption row.
        QCOMPARE(rows.size(), 13);
        const QJsonArray header = rows.at(0).toArray();
        QCOMPARE(header.size(), 25);
        QCOMPARE(header.at(1).toString(), QStringLiteral("单据编号"));
        QCOMPARE(header.at(17).toString(), QStringLiteral("收款方式"));
        // Compares the status, number and total in columns 0, 1 and 3. The size test comes first
        // so that a short row, such as a group or guest row, counts as no match.
        const auto receipt = [&](int row, const char* number, const char* status, double total) {
            const QJsonArray cells = rows.at(row).toArray();
            return cells.size() > 17 && cells.at(0).toString() == QString::fromUtf8(status) &&
                   cells.at(1).toString() == QLatin1String(number) &&
                   cells.at(3).toDouble() == total;
        };
        // The empty first cell sets the guest rows in by one column below their receipt.
        const QJsonArray guestCaptions =
            jsonRow({QVariant(), "序号", "年龄段", "游客姓名", "联系电话", "身份证号", "备注"});
        QCOMPARE(rows.at(1).toArray(), jsonRow({"收款方式: 微信、现金 (1)"}));
        QVERIFY(receipt(2, "S4", "有效", 400));
        QCOMPARE(rows.at(3).toArray(), guestCaptions);
        QCOMPARE(rows.at(4).toArray(), jsonRow({QVariant(), 1, "成人", "c"}));
        QCOMPARE(rows.at(5).toArray(), jsonRow({"收款方式: 现金 (4)"}));
        QVERIFY(receipt(6, "S1", "有效", 100));
        QCOMPARE(rows.at(7).toArray(), guestCaptions);
        QCOMPARE(rows.at(8).toArray(), jsonRow({QVariant(), 1, "成人", "a"}));
        QCOMPARE(rows.at(9).toArray(), jsonRow({QVariant(), 2, "儿童", "b"}));
        QVERIFY(receipt(10, "S2", "作废", 200.5));
        QVERIFY(receipt(11, "S3", "有效", 300));
        QVERIFY(receipt(12, "S5", "有效", 500));
    }

    // A large selection shows its receipts at once and gets its guest lines from
    // a reader: those of exactly the receipts selected, in line order, whatever
    // the status asked for; expanding every receipt waits for them.
    void largeSelectionReadsItsLinesMeanwhile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<int>>("receipts");
        // Gives 2500, 2000 and 500 receipts, each more than the limit of 400, so in all three rows
        // the lines come from the reader. The status numbers are positions in the status box.
        QList<int> all, valid, voided;
        for (int i = 1; i <= kMany; ++i) {
            all << i;
            (i % 5 == 0 ? voided : valid) << i;
        }
        QTest::newRow("全部") << 0 << all;
        QTest::newRow("有效") << 1 << valid;
        QTest::newRow("作废") << 2 << voided;
    }
    void largeSelectionReadsItsLinesMeanwhile()
    {
        QFETCH(int, status);
        QFETCH(QList<int>, receipts);
        TestHome home;
        insertMany();
        DialogRecorder dialogs;
        TfrmStat w;
        w.show();
        only(w, {"chkReceiptDate", "chkStatus"});
        chooseItem(child<QComboBox>(&w, "cbbStatus"), status);
        QTest::mouseClick(child<QPushButton>(&w, "btnStat"), Qt::LeftButton);
        // The receipts and their footer must be complete as soon as the click returns, while the
        // lines are still on their way. For all receipts the sum is 2500 * 2501 / 2, shown as
        // 3,126,250.00; the void ones come to 626,250.00.
        QCOMPARE(w.mainView()->recordCount(), receipts.size());
        qlonglong total = 0;
        for (const int i : receipts)
            total += i;
        QCOMPARE(w.mainView()->footerText(w.mainView()->columnIndex("Total")),
                 QLocale(QLocale::English).toString(total) + ".00");
        QVERIFY(w.linesLoading());

        // 展开节点 right away.
        QMenu* menu = child<QMenu>(&w, "pmStat");
        // The action is found by its caption. trigger() returns only when the slot is done, so the
        // lines have to be complete directly afterwards, without the test letting any time pass.
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("展开节点"))
                action->trigger();
        QVERIFY(!w.linesLoading());
        // The record in the first row as displayed, which needn't be the first one loaded.
        const int first = w.mainView()->arrangement().record(0);
        QVERIFY(w.grid()->isRecordExpanded(first));
        QCOMPARE(linesByReceipt(w), manyLines(receipts));
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // A new count while the lines of the last one are still read: only the
    // new selection's lines ever show; so for a month without receipts.
    void newCountDropsTheLinesStillRead()
    {
        TestHome home;
        insertMany();
        DialogRecorder dialogs;
        TfrmStat w;
        w.show();
        only(w, {"chkReceiptDate"});
        auto* stat = child<QPushButton>(&w, "btnStat");
        QTest::mouseClick(stat, Qt::LeftButton);
        QVERIFY(w.linesLoading());
        only(w, {"chkReceiptNO"});
        auto* number = child<QLineEdit>(&w, "edtReceiptNo");
        // A single receipt is below the limit, so its lines are there when the click returns.
        // Receipt 5 has 5 % 3 + 1 = 3 lines, and the counts below must stay at three after the
        // wait.
        QTest::keyClicks(number, "M00005");
        QTest::mouseClick(stat, Qt::LeftButton);
        QVERIFY(!w.linesLoading());
        QCOMPARE(linesByReceipt(w), manyLines({5}));
        QTest::qWait(300); // time for a reader to post what it had
        QCOMPARE(w.detailView()->recordCount(), 3);
        QCOMPARE(linesByReceipt(w), manyLines({5}));

        // The same days a year on: no receipts, no lines.
        only(w, {"chkReceiptDate"});
        QTest::mouseClick(stat, Qt::LeftButton);
        // The large selection is loading once more, so the empty count that follows has a reader
        // to cancel too.
        QVERIFY(w.linesLoading());
        // The keys change only the year, and the range becomes 1 to 15 June 2027. The first field
        // is moved while the other is still a year behind; its value is checked straight away, so
        // a field that was held back by the other would show here.
        for (const char* name : {"dtpBeginDate", "dtpEndDate"}) {
            auto* date = child<QDateEdit>(&w, name);
            date->setFocus();
            QTest::keyClick(date, Qt::Key_Home); // the year
            QTest::keyClick(date, Qt::Key_Up);
            QCOMPARE(date->date().year(), AppClock().today().year() + 1);
        }
        QTest::mouseClick(stat, Qt::LeftButton);
        QVERIFY(!w.linesLoading());
        QTest::qWait(300);
        QCOMPARE(w.mainView()->recordCount(), 0);
        QCOMPARE(w.detailView()->recordCount(), 0);
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // Exporting right after the count waits for the lines still being read.
    void exportWaitsForTheLines()
    {
        REQUIRE_WORKBOOK_READERS();
        TestHome home;
        insertMany();
        DialogRecorder dialogs;
        dialogs.choices = {-1};
        SetShellHandler([](const QString&) {});
        TfrmStat w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        only(w, {"chkReceiptDate"});
        QTest::mouseClick(child<QPushButton>(&w, "btnStat"), Qt::LeftButton);
        QVERIFY(w.linesLoading());
        const QString path = home.path() + "/many.xlsx";
        SetNextFileName(path);
        QTest::mouseClick(child<QPushButton>(&w, "btnExport"), Qt::LeftButton);
        SetShellHandler({});
        QCOMPARE(dialogs.count(DialogKind::Error), 0);
        const QJsonArray rows = readWorkbook(path).first().toArray();
        // The header, then each receipt, the captions of its lines and the lines.
        int lines = 0;
        for (int i = 1; i <= kMany; ++i)
            lines += i % 3 + 1;
        // Each generated receipt has at least one guest, so each adds its own row and a caption
        // row. The lines add up to 5000, which makes 1 + 5000 + 5000 = 10001 rows.
        QCOMPARE(rows.size(), 1 + 2 * kMany + lines);
        int names = 0;
        // A guest row has the name in cell 3, such as g5-1. Receipts hold a number there, which
        // toString() turns into an empty text, and caption rows hold 游客姓名, so neither is counted.
        for (const QJsonValue& row : rows)
            names += row.toArray().size() > 3 && row.toArray().at(3).toString().startsWith('g');
        QCOMPARE(names, lines);
    }

    // The chart counts what the grid selected, void receipts only when asked for.
    void chartFollowsTheSelection()
    {
        TestHome home;
        insertReceipts();
        DialogRecorder dialogs;
        TfrmStat w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        StatChartPanel* panel = w.chartPanel();
        QVERIFY(panel->isVisible());
        only(w, {"chkReceiptDate"});
        QTest::mouseClick(child<QPushButton>(&w, "btnStat"), Qt::LeftButton);
        // This month, a day at a time; S2 is void, S3 is tomorrow's.
        QCOMPARE(int(panel->figures().bucket), int(ChartBucket::Day));
        // S1, S4 and S5: 100 + 400 + 500 is 1000, or 100000 in fen. All three were issued today,
        // so they share the last bar. There are 15 bars, one for each day from the 1st to the
        // 15th, days without receipts included.
        QCOMPARE(panel->figures().receipts, 3);
        QCOMPARE(panel->figures().takingsFen, 100000);
        QCOMPARE(panel->figures().bars.size(), AppClock().today().day());
        QCOMPARE(panel->figures().bars.last().receipts, 3);
        QVERIFY(child<QLabel>(panel, "lblChartNote")->text().contains("¥1,000.00"));
        QVERIFY(child<QLabel>(panel, "lblChartNote")->text().contains("不含作废单据"));

        // Weeks instead, chosen by hand.
        chooseItem(child<QComboBox>(panel, "cbbChartBucket"), 1);
        // Changing the box redraws the chart from the receipts already selected; no new count is
        // needed.
        QCOMPARE(int(panel->figures().bucket), int(ChartBucket::Week));
        QCOMPARE(panel->figures().bars.last().receipts, 3);

        // Asking for void receipts charts them.
        only(w, {"chkStatus"});
        chooseItem(child<QComboBox>(&w, "cbbStatus"), 2);
        QTest::mouseClick(child<QPushButton>(&w, "btnStat"), Qt::LeftButton);
        QCOMPARE(panel->figures().receipts, 1);
        QCOMPARE(panel->figures().takingsFen, 20050);
        QVERIFY(child<QLabel>(panel, "lblChartNote")->text().contains("含作废单据"));

        // By route, largest first, with the value and share of each.
        chartEverything(w, 1);
        QCOMPARE(barLabels(panel), QStringList({"黄山", "西湖"}));
        // S1, S3 and S5 make 900. S2 has the same route but is void, and with the status criterion
        // off the chart leaves it out.
        QCOMPARE(panel->figures().bars.at(0).takingsFen, 90000);
        QCOMPARE(ReadInteger("Windows", "frmStat.ChartKind", 0), int(ChartKind::Route));
        chooseItem(child<QComboBox>(panel, "cbbChartKind"), 2);
        // S4 was paid in two ways and is counted under both. Cash has S1, S3, S4 and S5, WeChat
        // only S4, which is also its one mixed receipt.
        QCOMPARE(barLabels(panel), QStringList({"现金", "微信"}));
        QCOMPARE(panel->figures().bars.at(0).receipts, 4);
        QCOMPARE(panel->figures().bars.at(1).mixedReceipts, 1);
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void hoverShowsTheValueAndClickNarrows()
    {
        TestHome home;
        insertReceipts();
        DialogRecorder dialogs;
        TfrmStat w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        StatChartPanel* panel = w.chartPanel();
        chartEverything(w, 1);
        QCOMPARE(barLabels(panel), QStringList({"黄山", "西湖"}));
        QCOMPARE(selected(w).size(), 5);

        QWidget* viewport = panel->chartView()->viewport();
        // The bar of 西湖 holds 400 of 1300, which is 30.77 percent and shown as 30.8. The hover
        // text may follow the mouse with a delay, so the check is repeated until it holds; the
        // corner at 2, 2 lies outside the bars and has to clear it.
        QTest::mouseMove(viewport, panel->barPosition(1));
        QTRY_VERIFY(!panel->hoverText().isEmpty());
        QVERIFY2(panel->hoverText().contains("西湖") && panel->hoverText().contains("¥400.00") &&
                     panel->hoverText().contains("30.8%"),
                 qPrintable(panel->hoverText()));
        QTest::mouseMove(viewport, QPoint(2, 2));
        QTRY_VERIFY(panel->hoverText().isEmpty());

        // The grid keeps the route's receipts, the void one left out as in the chart.
        clickBar(panel, 0);
        QTRY_COMPARE(selected(w), QStringList({"S1", "S3", "S5"}));
        QCOMPARE(barLabels(panel), QStringList({"黄山"}));
        QVERIFY(child<QLabel>(panel, "lblChartNarrowing")->isVisible());
        QVERIFY(child<QLabel>(panel, "lblChartNarrowing")->text().contains("黄山"));
        // Narrowing must keep the guest lines attached to the receipts that remain.
        QCOMPARE(w.mainView()->detailCount(w.mainView()->recordByKey("S1")), 2);

        // Further down by day: the receipts of one day.
        chooseItem(child<QComboBox>(panel, "cbbChartKind"), 0);
        const QList<ChartBar> days = panel->figures().bars;
        // S3 was issued tomorrow, so today's bar needn't be the last one and is looked up by its
        // start date. When none fits, the index equals the size, which the next check catches
        // before the click.
        const int today = int(std::find_if(days.begin(), days.end(),
                                           [](const ChartBar& b) {
                                               return b.from == AppClock().today();
                                           }) -
                              days.begin());
        QVERIFY(today < days.size());
        clickBar(panel, today);
        // The second narrowing works within the first. S4 was issued today as well, but has
        // another route and stays out.
        QTRY_COMPARE(selected(w), QStringList({"S1", "S5"}));

        QTest::mouseClick(child<QPushButton>(panel, "btnChartShowAll"), Qt::LeftButton);
        // One click lifts both narrowings, and the void S2 is back in the grid too.
        QCOMPARE(selected(w).size(), 5);
        QVERIFY(!child<QLabel>(panel, "lblChartNarrowing")->isVisible());
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void chartFollowsTheFindPanel()
    {
        TestHome home;
        insertReceipts();
        DialogRecorder dialogs;
        TfrmStat w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        StatChartPanel* panel = w.chartPanel();
        chartEverything(w, 3);
        QCOMPARE(barLabels(panel), QStringList({"甲", "乙"}));
        QLineEdit* find = child<DataGrid>(&w, "cxGridStat")->findPanel()->edit();
        typeText(find, "西湖");
        // Only S4 has this route, so one creator with 400 is left. The search may take effect a
        // little after the last key, so the check is repeated. Clearing the text must bring back
        // all four receipts the chart counts.
        QTRY_COMPARE(barLabels(panel), QStringList{"乙"});
        QCOMPARE(panel->figures().takingsFen, 40000);
        find->clear();
        QTRY_COMPARE(barLabels(panel), QStringList({"甲", "乙"}));
        QCOMPARE(panel->figures().receipts, 4);
    }

    void chartStateIsRemembered()
    {
        TestHome home;
        DialogRecorder dialogs;
        {
            TfrmStat w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QVERIFY(w.chartPanel()->isVisible());
            // Hiding the chart is stored at once, before the window closes. The two reads of this
            // setting pass the opposite of the expected value as default, so a missing entry can't
            // pass for a stored one.
            QTest::mouseClick(child<QPushButton>(&w, "btnChart"), Qt::LeftButton);
            QVERIFY(!w.chartPanel()->isVisible());
            QCOMPARE(ReadBool("Windows", "frmStat.Chart", true), false);
            // The grid takes the room.
            QTRY_VERIFY(w.grid()->width() > w.width() - 60);
        }
        TfrmStat again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QVERIFY(!again.chartPanel()->isVisible());
        QVERIFY(!child<QPushButton>(&again, "btnChart")->isChecked());
        QTest::mouseClick(child<QPushButton>(&again, "btnChart"), Qt::LeftButton);
        QVERIFY(again.chartPanel()->isVisible());
        QCOMPARE(ReadBool("Windows", "frmStat.Chart", false), true);
    }

    // The kind chosen comes back with the window, and names the chart before
    // anything is counted.
    void chartKindIsRememberedBeforeCounting()
    {
        TestHome home;
        DialogRecorder dialogs;
        {
            TfrmStat w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QVERIFY(w.chartPanel()->chart()->title().startsWith("实收金额与单数"));
            chooseItem(child<QComboBox>(w.chartPanel(), "cbbChartKind"), 3);
        }
        TfrmStat again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(child<QComboBox>(again.chartPanel(), "cbbChartKind")->currentText(),
                 QStringLiteral("按开单人"));
        QCOMPARE(again.chartPanel()->chart()->title(),
                 QStringLiteral("按开单人<br>没有可统计的单据"));
        // Days and weeks apply only to a chart over time; by creator there is nothing to divide,
        // so that box must be disabled even before the first count.
        QVERIFY(!child<QComboBox>(again.chartPanel(), "cbbChartBucket")->isEnabled());
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void chartExportsAsPicture()
    {
        TestHome home;
        insertReceipts();
        DialogRecorder dialogs;
        TfrmStat w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        only(w, {});
        QTest::mouseClick(child<QPushButton>(&w, "btnStat"), Qt::LeftButton);
        // Given without an ending on purpose: the file must appear as chart.png.
        const QString path = home.path() + "/chart";
        SetNextFileName(path);
        QTest::mouseClick(child<QPushButton>(w.chartPanel(), "btnChartPicture"), Qt::LeftButton);
        QVERIFY(LastFileDialogRequest().proposedPath.startsWith(
            "单据统计图表（导出日期" + AppClock().today().toString("yyyy-MM-dd") + "）.png"));
        QImage picture(path + ".png");
        QVERIFY(!picture.isNull());
        const QSize viewport = w.chartPanel()->chartView()->viewport()->size();
        // The picture is drawn at twice the viewport's width and height, so it depends on the
        // window's size in this run and not on fixed numbers.
        QCOMPARE(picture.size(), viewport * 2);
        // Not a blank page: the bars are drawn in their colour.
        int coloured = 0;
        // Looks at every third pixel in both directions, a ninth of the picture, and counts exact
        // matches with the bar colour. Blended pixels at the edges don't count, but filled bars
        // give far more than the 50 asked for.
        for (int y = 0; y < picture.height(); y += 3)
            for (int x = 0; x < picture.width(); x += 3)
                coloured += picture.pixelColor(x, y) == QColor(0x3b, 0x75, 0xaf);
        QVERIFY(coloured > 50);
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // An .xlsx export carries the chart's figures and picture on a sheet of its own.
    void xlsxExportCarriesTheChart()
    {
        REQUIRE_WORKBOOK_READERS();
        TestHome home;
        insertReceipts();
        DialogRecorder dialogs;
        dialogs.choices = {-1};
        SetShellHandler([](const QString&) {});
        TfrmStat w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        chartEverything(w, 2);
        const QString path = home.path() + "/stat.xlsx";
        SetNextFileName(path);
        QTest::mouseClick(child<QPushButton>(&w, "btnExport"), Qt::LeftButton);
        SetShellHandler({});
        QCOMPARE(dialogs.count(DialogKind::Error), 0);
        const QJsonArray sheets = readWorkbook(path);
        QCOMPARE(sheets.size(), 2);
        QCOMPARE(sheets.at(0).toArray().size(), 1 + 5 + 5); // receipts, guest captions and lines
        const QJsonArray figures = sheets.at(1).toArray();
        QCOMPARE(figures.at(0).toArray(), jsonRow({"收款方式", "实收金额", "单数", "占比",
                                                   "其中混合收款", "混合收款单数"}));
        // S4's 400 is part of both payment rows, 1300 for cash and 400 for WeChat. The total row
        // counts each receipt once and stays at 1300, so the shares of 1.0 and 0.3077 add up to
        // more than the whole: 400 / 1300 is 0.3077.
        QCOMPARE(figures.at(1).toArray(), jsonRow({"现金", 1300.0, 4, 1.0, 400.0, 1}));
        QCOMPARE(figures.at(2).toArray(), jsonRow({"微信", 400.0, 1, 0.3077, 400.0, 1}));
        QCOMPARE(figures.at(3).toArray(), jsonRow({"合计", 1300.0, 4, 1.0}));
        const QStringList parts = xlsxParts(path);
        QVERIFY2(parts.contains("图表") && parts.contains("xl/media/image1.png"),
                 qPrintable(parts.join(',')));

        // The older format keeps its one sheet.
        const QString xls = home.path() + "/stat.xls";
        SetNextFileName(xls);
        SetShellHandler([](const QString&) {});
        QTest::mouseClick(child<QPushButton>(&w, "btnExport"), Qt::LeftButton);
        QCOMPARE(readWorkbook(xls).size(), 1);
    }

    void exportProposesItsCaption()
    {
        TestHome home;
        insertReceipts();
        DialogRecorder dialogs;
        TfrmStat w;
        w.show();
        only(w, {});
        clickStat(w);
        QStringList opened;
        // The handler keeps a reference to this local list, so it has to be removed before the
        // function ends. That happens before the checks, since a failing one returns early.
        SetShellHandler([&opened](const QString& target) { opened << target; });
        const QString path = home.path() + "/stat.xls";
        SetNextFileName(path);
        // Choice 0 in the question after the export has the file opened, which the handler sees as
        // a call with the path just written.
        dialogs.choices = {0};
        QTest::mouseClick(child<QPushButton>(&w, "btnExport"), Qt::LeftButton);
        SetShellHandler({});
        QVERIFY(LastFileDialogRequest().proposedPath.startsWith(
            "导出（导出日期" + AppClock().today().toString("yyyy-MM-dd") + "）.xls"));
        QVERIFY(QFileInfo(path).size() > 0);
        QCOMPARE(opened, QStringList{path});
    }
};

// Supplies main() with the application object that widgets need. The generated moc file is
// included below it because the Q_OBJECT class is defined in a .cpp file and not in a header.
QTEST_MAIN(TestStat)
#include "tst_stat.moc"
