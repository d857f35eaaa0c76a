/*
 * Checks how receipt numbers are built, advanced, looked up and edited, and how amounts are
 * written out in Chinese capitals. Most tests open a TestHome, store a prefix, date flag and
 * sequence in tb_ReceiptNO, then call the numbering functions directly or drive the TfrmReceiptNo
 * window and read the row back. The window tests also follow a save through to the receipt number
 * shown in the editor of TfrmMain. CurrentUser and CurrentReceipt are globals shared with the code
 * under test, so a test sets them before the call that reads them.
 */
#include "support/TestSupport.h"

#include "ui/AppGlobals.h"
#include "app/MainFrm.h"
#include "receipts/AmountToCapitals.h"
#include "receipts/EditFrm.h"
#include "receipts/ReceiptNoFrm.h"
#include "receipts/ReceiptNumber.h"
#include "receipts/ReceiptTypes.h"
#include "storage/Clock.h"
#include "storage/DbHelper.h"

#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// The update has no where clause, so it changes whatever row is there and inserts none. A failure
// ends the run through qFatal, because a QVERIFY in a helper would only return from the helper and
// let the test go on with the wrong numbering.
void setNumbering(const QString& prefix, int withDate, const QString& begin)
{
    if (!ExecUpdate("update tb_ReceiptNO set PreCustom = ?, PreDate = ?, BeginNum = ?",
                    {prefix, withDate, begin}))
        qFatal("cannot set the numbering");
}

// The day every test runs on (see TestNumbering::m_clock).
QString today()
{
    // Must stay the same day as m_clock, written as yyyyMMdd, or every expected number that
    // carries a date is wrong.
    return QStringLiteral("20260615");
}

} // namespace

// The clock is a member, so it is set before the first test function runs and lasts until the test
// object is destroyed. Expected numbers can therefore contain a fixed date.
class TestNumbering : public QObject
{
    Q_OBJECT

    ScopedClock m_clock{QDateTime(QDate(2026, 6, 15), QTime(23, 59, 59))};

private slots:
    // Qt Test calls this after each test function and each data row, also after a failed one, so
    // administrator rights set by one test do not leak into the next.
    void cleanup() { CurrentUser = TUser{}; }

    void capitals_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("expected");
        // Rounding to two decimals works on the exact binary value. 0.125 and 0.375 are true ties
        // and go to the even digit, 0.12 and 0.38. 0.025 is stored slightly above the half and
        // gives 0.03; multiplying by 100 first would make it exactly 2.5 and lose that difference.
        const struct
        {
            // The upper limit applies after rounding: 9999999999999.999 is below 1e13 but rounds
            // up to it, so it is out of range, while 9999999999999.99 is the largest amount
            // written out. NaN needs care because every ordered comparison with it is false.
            double amount;
            const char* text;
        } cases[] = {
            {0, ""},
            {-0.0, ""},
            {0.05, "伍分"},
            {0.5, "伍角"},
            {1, "壹元整"},
            {10, "壹拾元整"},
            {20.05, "贰拾元零伍分"},
            {1005.5, "壹仟零伍元伍角"},
            {100000000, "壹亿元整"},
            {0.01, "壹分"},
            {0.1, "壹角"},
            {1.01, "壹元零壹分"},
            {10.5, "壹拾元伍角"},
            {101, "壹佰零壹元整"},
            {1010, "壹仟零壹拾元整"},
            {100010, "壹拾万零壹拾元整"},
            {10100000, "壹仟零壹拾万元整"},
            {100000001, "壹亿零壹元整"},
            {200000000.1, "贰亿元壹角"},
            {1000100000000, "壹万零壹亿元整"},
            {12345678.91, "壹仟贰佰叁拾肆万伍仟陆佰柒拾捌元玖角壹分"},
            {0.125, "壹角贰分"},
            {0.375, "叁角捌分"},
            {0.005, "壹分"}, // just above a half in binary
            {0.015, "壹分"}, // just below a half in binary
            {0.025, "叁分"}, // just above a half
            {0.045, "肆分"}, // just below a half: rounds down
            {9999999999999.99, "玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"},
            {-0.01, "不能为负数"},
            {-1000, "不能为负数"},
            {1e13, "金额超出范围"},
            {9999999999999.999, "金额超出范围"},
            {1e300, "金额超出范围"},
            {std::numeric_limits<double>::infinity(), "金额超出范围"},
            {std::nan(""), "金额超出范围"},
        };
        // Seventeen significant digits tell any two different doubles apart, so each row gets its
        // own name, even 9999999999999.99 beside 9999999999999.999.
        for (const auto& c : cases)
            QTest::newRow(qPrintable(QString::number(c.amount, 'g', 17)))
                << c.amount << QString::fromUtf8(c.text);
    }
    void capitals()
    {
        QFETCH(double, amount);
        QFETCH(QString, expected);
        QCOMPARE(AmountToCapitals(amount), expected);
    }

    void newNumbers_data()
    {
        QTest::addColumn<QString>("prefix");
        // Any nonzero value here, 1 or -1, puts the date between prefix and sequence; 0 leaves it
        // out.
        QTest::addColumn<int>("withDate");
        QTest::addColumn<QString>("begin");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("next");
        QTest::newRow("seed") << "" << 1 << "0001" << today() + "0001"
                              << "0002";
        QTest::newRow("no date") << "" << 0 << "0001"
                                 << "0001"
                                 << "0002";
        // The parts join to A202606150099. Advancing keeps the width of the stored text, so 0099
        // becomes 0100 and not 100.
        QTest::newRow("prefix and date") << "A" << -1 << "0099"
                                         << "A" + today() + "0099"
                                         << "0100";
        // The width is a minimum: 9999 has no room left and becomes the five digits 10000.
        QTest::newRow("width grows") << "" << 0 << "9999"
                                     << "9999"
                                     << "10000";
        QTest::newRow("no padding") << "" << 0 << "7"
                                    << "7"
                                    << "8";
        // The apostrophe would break any statement that pasted the prefix into its SQL text.
        QTest::newRow("apostrophe") << "O'K-" << 0 << "01"
                                    << "O'K-01"
                                    << "02";
        // The last value that can advance: its successor, 2147483647, is the largest signed 32-bit
        // integer and is itself refused in sequenceThatCannotAdvance.
        QTest::newRow("largest") << "" << 0 << "2147483646"
                                 << "2147483646"
                                 << "2147483647";
    }
    void newNumbers()
    {
        QFETCH(QString, prefix);
        QFETCH(int, withDate);
        QFETCH(QString, begin);
        QFETCH(QString, expected);
        QFETCH(QString, next);
        TestHome home;
        DialogRecorder dialogs;
        setNumbering(prefix, withDate, begin);
        QCOMPARE(NewReceiptNO(), expected);
        QCOMPARE(NewReceiptNO(), expected); // generating consumes nothing
        QCOMPARE(ReadBeginNum(), begin);
        // Advancing is a separate step from generating, and the stored sequence moves only here.
        QVERIFY(IncreaseBeginNum());
        QCOMPARE(ReadBeginNum(), next);
        QCOMPARE(dialogs.shown.size(), 0);
    }

    void sequenceThatCannotAdvance_data()
    {
        QTest::addColumn<QString>("begin");
        QTest::newRow("empty") << "";
        QTest::newRow("letters") << "12a";
        // QString::toInt skips surrounding blanks, so conversion alone would accept this text; it
        // still has to be refused.
        QTest::newRow("blank") << " 12";
        // The value itself fits in a signed 32-bit integer, but adding one does not.
        QTest::newRow("past 32 bits") << "2147483647";
        QTest::newRow("far past") << "99999999999999999999999";
    }
    void sequenceThatCannotAdvance()
    {
        QFETCH(QString, begin);
        TestHome home;
        setNumbering("", 0, begin);
        QVERIFY(!IncreaseBeginNum());
        // A refused advance must leave the stored text exactly as it was, even when it is not a
        // number.
        QCOMPARE(ReadBeginNum(), begin);
    }

    void numberExists()
    {
        TestHome home;
        QVERIFY(ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO) values ('有效', ?)",
                           {"X'1"}));
        // ReceiptNOExists takes no argument and looks up the number held in the global
        // CurrentReceipt. The apostrophe checks that the lookup copes with quotes in the data.
        CurrentReceipt.ReceiptNO = "X'1";
        QVERIFY(ReceiptNOExists());
        CurrentReceipt.ReceiptNO = "X'2";
        QVERIFY(!ReceiptNOExists());
    }

    void windowLoadsAndPreviews()
    {
        TestHome home;
        setNumbering("QX", -1, "0042");
        TfrmReceiptNo window;
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("单据编号"));
        auto* preview = child<QLabel>(&window, "lblPreview");
        auto* custom = child<QCheckBox>(&window, "chkPreCustom");
        auto* date = child<QCheckBox>(&window, "chkPreDate");
        auto* prefix = child<QLineEdit>(&window, "edtPreCustom");
        auto* begin = child<QLineEdit>(&window, "edtBeginNum");
        QVERIFY(custom->isChecked());
        QVERIFY(date->isChecked());
        QCOMPARE(child<QLineEdit>(&window, "edtPreDate")->text(), today());
        QVERIFY(child<QLineEdit>(&window, "edtPreDate")->isReadOnly());
        QCOMPARE(preview->text(), "QX" + today() + "0042");
        QVERIFY(child<QCheckBox>(&window, "CheckBox1")->isChecked());
        QVERIFY(!child<QCheckBox>(&window, "CheckBox1")->isEnabled());

        date->click();
        QCOMPARE(preview->text(), QStringLiteral("QX0042"));
        // Clearing the box both disables the prefix field and drops the prefix from the preview,
        // though the field's text is not touched.
        custom->click();
        QVERIFY(!prefix->isEnabled());
        QCOMPARE(preview->text(), QStringLiteral("0042"));
        // The field has to be enabled again first, since a disabled line edit takes no typed keys.
        custom->click();
        prefix->clear();
        // Blanks around the prefix are trimmed, so the preview shows B0042.
        QTest::keyClicks(prefix, " B ");
        QCOMPARE(preview->text(), QStringLiteral("B0042"));

        // Only digits reach the sequence number, typed or pasted.
        begin->clear();
        // Each key is judged alone, so the digits 1, 2 and 3 stay and the rest are dropped.
        QTest::keyClicks(begin, "12a.-3");
        QCOMPARE(begin->text(), QStringLiteral("123"));
        begin->selectAll();
        // Inserted text is judged as a whole: one letter rejects all of 4x5, and the selected 123
        // survives.
        begin->insert("4x5");
        QCOMPARE(begin->text(), QStringLiteral("123"));
        // Drops any selection, so that Backspace removes only the 3 and leaves 12 instead of
        // emptying the field.
        begin->end(false);
        QTest::keyClick(begin, Qt::Key_Backspace);
        QCOMPARE(preview->text(), QStringLiteral("B12"));
    }

    void savingUpdatesRowAndEditor()
    {
        TestHome home;
        CurrentUser.Power = PowerAdmin;
        DialogRecorder dialogs;
        TfrmMain main;
        QLineEdit* number = main.frmEdit->edtReceiptNo;
        // A marker no numbering would give, so the later comparison proves that saving refreshed
        // the editor.
        number->setText("old");

        auto* window = main.ShowWindow<TfrmReceiptNo>();
        child<QCheckBox>(window, "chkPreDate")->setChecked(false);
        child<QCheckBox>(window, "chkPreCustom")->setChecked(true);
        child<QLineEdit>(window, "edtPreCustom")->setText(" L'A ");
        child<QLineEdit>(window, "edtBeginNum")->setText("0500");
        child<QPushButton>(window, "btnSave")->click();
        QCOMPARE(child<QLabel>(window, "lblMsg")->text(), QStringLiteral("提示: 保存成功"));
        // Joining the columns checks the whole row in one string: the prefix is stored trimmed and
        // a cleared date box is stored as 0.
        QCOMPARE(GetList("select PreCustom || '|' || PreDate || '|' || BeginNum from tb_ReceiptNO"),
                 QStringList{"L'A|0|0500"});
        QCOMPARE(number->text(), QStringLiteral("L'A0500"));

        child<QCheckBox>(window, "chkPreDate")->setChecked(true);
        child<QCheckBox>(window, "chkPreCustom")->setChecked(false);
        child<QPushButton>(window, "btnSave")->click();
        // A cleared prefix box stores an empty prefix, and a checked date box stores -1.
        QCOMPARE(GetList("select PreCustom || '|' || PreDate from tb_ReceiptNO"),
                 QStringList{"|-1"});
        QCOMPARE(number->text(), today() + "0500");
        QCOMPARE(dialogs.shown.size(), 0);

        // The same instance serves every opener and reloads on each showing.
        window->close();
        // Changes the row behind the closed window, so only a fresh read can produce Z0001 below.
        setNumbering("Z", 0, "0001");
        QCOMPARE(main.ShowWindow<TfrmReceiptNo>(), window);
        QCOMPARE(child<QLabel>(window, "lblPreview")->text(), QStringLiteral("Z0001"));
    }

    // Nothing stored is never reported as saved, and the editor keeps the number
    // the stored numbering gives.
    void savingReportsFailure_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("numbering row missing") << "no row";
        QTest::newRow("statement fails") << "fails";
    }
    void savingReportsFailure()
    {
        QFETCH(QString, fault);
        TestHome home;
        CurrentUser.Power = PowerAdmin;
        setNumbering("QX", 0, "0042");
        DialogRecorder dialogs;
        TfrmMain main;
        auto* number = child<QLineEdit>(main.frmEdit, "edtReceiptNo");
        // The editor's number before the attempt, which a failed save must leave in place.
        const QString shown = number->text();
        child<QAction>(&main, "mniReceiptNO")->trigger();
        auto* window = main.FindWindow<TfrmReceiptNo>();
        QVERIFY(window && window->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The fault is set up after the window has loaded, so loading succeeds and only the save
        // meets it.
        if (fault == u"no row") {
            QVERIFY(ExecDelete("delete from tb_ReceiptNO"));
        } else if (TestsOnServer()) {
            // PostgreSQL triggers run a function, so that is created first; the doubled quotes are
            // single quotes inside the quoted body.
            QVERIFY(ExecAffected("create function refuse() returns trigger language plpgsql as "
                                 "'begin raise exception ''refused''; end'") >= 0);
            QVERIFY(ExecAffected("create trigger refuse before update on tb_ReceiptNO "
                                 "for each row execute function refuse()") >= 0);
        } else {
            // In SQLite, raise(abort) makes the update fail and undoes its changes.
            QCOMPARE(ExecAffected("create trigger refuse before update on tb_ReceiptNO "
                                  "begin select raise(abort, 'refused'); end"),
                     0);
        }
        auto* begin = child<QLineEdit>(window, "edtBeginNum");
        begin->selectAll();
        QTest::keyClicks(begin, "0500");
        QTest::mouseClick(child<QPushButton>(window, "btnSave"), Qt::LeftButton);
        QCOMPARE(child<QLabel>(window, "lblMsg")->text(), QStringLiteral("提示: 保存失败"));
        QCOMPARE(number->text(), shown);
        // Updating a missing row is no SQL error, it just matches nothing, so only the message
        // label reports it. The trigger causes a real statement error, which also shows one
        // dialog.
        QCOMPARE(dialogs.errors(), fault == u"no row" ? 0 : 1);
        if (fault != u"no row")
            QCOMPARE(ReadBeginNum(), QStringLiteral("0042"));
    }

    // The row cannot be read when the window is shown: its fields stay empty, and
    // saving them would wipe the numbering. Saving waits for a showing that reads it.
    void failedLoadBlocksSaving()
    {
        TestHome home;
        CurrentUser.Power = PowerAdmin;
        setNumbering("QX", -1, "0042");
        DialogRecorder dialogs;
        TfrmReceiptNo window;
        // Renaming the table makes the read fail while keeping the row intact for later.
        QCOMPARE(ExecAffected("alter table tb_ReceiptNO rename to tb_ReceiptNO_away"), 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(dialogs.errors(), 1);
        auto* message = child<QLabel>(&window, "lblMsg");
        QCOMPARE(message->text(), QStringLiteral("提示: 读取失败，请关闭窗口后重新打开"));
        // The table is back before the click, so the database would accept a save; only the
        // window's memory of the failed load protects QX and 0042.
        QCOMPARE(ExecAffected("alter table tb_ReceiptNO_away rename to tb_ReceiptNO"), 0);
        QCOMPARE(ReadBeginNum(), QStringLiteral("0042"));

        QTest::mouseClick(child<QPushButton>(&window, "btnSave"), Qt::LeftButton);
        QCOMPARE(message->text(), QStringLiteral("提示: 读取失败，不能保存，请关闭窗口后重新打开"));
        QCOMPARE(GetList("select PreCustom || '|' || PreDate || '|' || BeginNum from tb_ReceiptNO"),
                 QStringList{"QX|-1|0042"});

        // Escape must hide the window, because the next show() only counts as a new showing, with
        // a new read, if it was hidden.
        QTest::keyClick(&window, Qt::Key_Escape);
        window.show();
        QCOMPARE(message->text(), QStringLiteral("提示"));
        QCOMPARE(child<QLabel>(&window, "lblPreview")->text(), "QX" + today() + "0042");
        QTest::mouseClick(child<QPushButton>(&window, "btnSave"), Qt::LeftButton);
        QCOMPARE(message->text(), QStringLiteral("提示: 保存成功"));
        // Still the single error from the first load: the refused save reports through the label
        // alone.
        QCOMPARE(dialogs.errors(), 1);
    }

    void ordinaryUserIsRefused()
    {
        TestHome home;
        CurrentUser.Power = PowerNormal;
        DialogRecorder dialogs;
        TfrmReceiptNo window;
        window.show();
        child<QLineEdit>(&window, "edtBeginNum")->setText("0900");
        child<QPushButton>(&window, "btnSave")->click();
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.lastText(), QStringLiteral("只有管理员才能修改单据编号"));
        // No numbering is set in this test, so 0001 is what a new TestHome starts with.
        QCOMPARE(ReadBeginNum(), QStringLiteral("0001"));
        QCOMPARE(child<QLabel>(&window, "lblMsg")->text(), QStringLiteral("提示"));
    }
};

// Supplies a main() with the QApplication that widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestNumbering)
#include "tst_numbering.moc"
