#include "support/TestSupport.h"

#include "app/AppGlobals.h"
#include "app/MainFrm.h"
#include "grids/CheckComboBox.h"
#include "grids/DataGridView.h"
#include "printing/PreviewFrm.h"
#include "printing/PrinterHelper.h"
#include "receipts/AmountToCapitals.h"
#include "receipts/EditFrm.h"
#include "receipts/ListFrm.h"
#include "receipts/ReceiptNumber.h"
#include "receipts/ReceiptTypes.h"
#include "storage/DbHelper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QtTest>

#include <memory>

namespace {

struct Desk
{
    TestHome home;
    std::unique_ptr<TfrmMain> main;
    TfrmEdit* e = nullptr;
    TfrmList* list = nullptr;

    explicit Desk(const QString& power = PowerSuper)
    {
        CurrentUser = TUser{"1", "王会计", {}, power, "有效"};
        CurrentReceipt = TReceiptMain{};
        ExecInsert(
            "insert into tb_Tours (Destination, StartDate, Bus, AdultPrice, ChildPrice, "
            "Remark) values ('黄山二日游', '2024-05-01 07:30:00', '火车站', 580, 290, '含门票')");
        ExecInsert("insert into tb_Paytype (Name) values ('现金'), ('微信')");
        ExecUpdate("update tb_ReceiptNO set PreCustom = 'T', PreDate = 0, BeginNum = '0001'");
        main = std::make_unique<TfrmMain>();
        e = main->frmEdit;
        list = main->frmList;
        main->show();
        main->PageControl1->setCurrentIndex(1);
        QCoreApplication::processEvents();
    }
    ~Desk()
    {
        CurrentUser = TUser{};
        CurrentReceipt = TReceiptMain{};
    }

    void fill(const QString& name, int adults, int children)
    {
        e->edtMainName->setText(name);
        e->edtMainPhone->setText("13800138000");
        e->edtMainIDCard->setText("ID-" + name);
        e->edtAdultCount->setText(QString::number(adults));
        e->edtChildCount->setText(QString::number(children));
        e->cbbPaytype->setChecked(1, true);
        e->cbbRemark->setEditText("备注'; --");
    }
    void line(int row, const QString& years, const QString& name, const QString& card = {})
    {
        e->sgGuest->item(row, 1)->setText(years);
        e->sgGuest->item(row, 2)->setText(name);
        e->sgGuest->item(row, 4)->setText(card);
    }
    void openForEdit(const QString& number)
    {
        CurrentReceipt.ReceiptNO = number;
        e->BeginEdit();
        e->ShowReceipt();
    }
};

int count(const QString& sql)
{
    return GetList(sql).value(0).toInt();
}

} // namespace

class TestReceiptSave : public QObject
{
    Q_OBJECT

private slots:
    void saveOnlyStoresTheReceipt()
    {
        Desk desk;
        DialogRecorder dialogs;
        desk.fill("张三", 2, 1);
        desk.e->edtRealTotal->setText("1400.5");
        desk.e->chkGrouptype2->setChecked(true);
        desk.e->btnSave->click();
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.lastText(), QStringLiteral("保存成功，可在【历史记录】界面继续打印"));

        DbQuery q;
        QVERIFY(GetQuery(q, "select *, typeof(HeadCount) as th, typeof(Total) as tt, "
                            "typeof(AdultPrice) as tp from tb_ReceiptMain"));
        QCOMPARE(q.rowCount(), 1);
        auto v = [&q](const char* f) {
            return q.text(0, QString::fromLatin1(f));
        };
        QCOMPARE(v("ReceiptNO"), QStringLiteral("T0001"));
        QCOMPARE(v("Status"), QStringLiteral("有效"));
        QCOMPARE(v("Destination"), QStringLiteral("黄山二日游"));
        QCOMPARE(v("StartDate"), QStringLiteral("2024-05-01 07:30:00"));
        QCOMPARE(v("Bus"), QStringLiteral("火车站"));
        QCOMPARE(v("Grouptype"), QStringLiteral("独立成团"));
        QCOMPARE(v("MainName"), QStringLiteral("张三"));
        QCOMPARE(v("HeadCount"), QStringLiteral("3"));
        QCOMPARE(v("th"), QStringLiteral("integer"));
        QCOMPARE(v("Total"), QStringLiteral("1450"));
        QCOMPARE(v("tt"), QStringLiteral("integer"));
        QCOMPARE(v("tp"), QStringLiteral("integer"));
        QCOMPARE(v("RealTotal"), QStringLiteral("1400.5"));
        QCOMPARE(v("RealTotalBig"), AmountToCapitals(1400.5));
        QCOMPARE(v("Paytype"), QStringLiteral("现金")); // items are in name order
        QCOMPARE(v("Remark"), QStringLiteral("备注'; --"));
        QCOMPARE(v("Creator"), QStringLiteral("王会计"));
        QCOMPARE(v("PrintTimes"), QStringLiteral("0"));
        QVERIFY(q.value(0, "LastEditor").isNull());
        QVERIFY(q.value(0, "LastPrint").isNull());
        QCOMPARE(TextToDateTime(v("ReceiptDate")).date(), QDate::currentDate());

        // The sequence moved on, the form is ready for the next guest, the list
        // shows the receipt, and the lead guest is registered as an adult.
        QCOMPARE(ReadBeginNum(), QStringLiteral("0002"));
        QCOMPARE(desk.e->edtReceiptNo->text(), QStringLiteral("T0002"));
        QCOMPARE(desk.e->edtMainName->text(), QString());
        QCOMPARE(desk.e->cbbDestination->currentText(), QStringLiteral("黄山二日游"));
        QCOMPARE(desk.list->view()->recordText(0, "ReceiptNO"), QStringLiteral("T0001"));
        QCOMPARE(GetList("select Years || '|' || Name || '|' || Remark from tb_Guest"),
                 QStringList{"成人|张三|"});
    }

    void guestLinesKeepTheirRows()
    {
        Desk desk;
        DialogRecorder dialogs;
        desk.fill("李四", 0, 0);
        desk.line(0, "成人", "甲", "A1");
        desk.line(2, "儿童", "乙", "B1");
        desk.line(4, "", "只有名字", "C1"); // takes the preselected adult
        desk.line(6, "儿童", "", "");       // an age group alone is a line too
        desk.e->btnSave->click();
        QCOMPARE(GetList("select [index] || ':' || Years || ':' || Name from tb_ReceiptDetail "
                         "order by [index]"),
                 QStringList({"1:成人:甲", "3:儿童:乙", "5:成人:只有名字", "7:儿童:"}));
        QCOMPARE(count("select count(*) from tb_Guest"), 5);
        QCOMPARE(count("select count(*) from tb_Guest where Name = '' and IDCard = ''"), 1);

        // The same guests again: nobody is registered twice.
        desk.fill("李四", 0, 0);
        desk.line(0, "成人", "甲", "A1");
        desk.e->sgGuest->item(0, 3)->setText("another phone");
        desk.line(6, "儿童", "", "");
        desk.e->btnSave->click();
        QCOMPARE(count("select count(*) from tb_Guest"), 5);
        QCOMPARE(count("select count(*) from tb_ReceiptMain"), 2);

        // Loading puts the lines in rows one after another and recomputes the total.
        QVERIFY(ExecUpdate("update tb_ReceiptMain set RealTotal = 1 where ReceiptNO = 'T0001'"));
        desk.openForEdit("T0001");
        QCOMPARE(desk.e->sgGuest->item(1, 2)->text(), QStringLiteral("乙"));
        QCOMPARE(desk.e->sgGuest->item(2, 2)->text(), QStringLiteral("只有名字"));
        QCOMPARE(desk.e->sgGuest->item(3, 1)->text(), QStringLiteral("儿童"));
        QCOMPARE(desk.e->edtRealTotal->text(), desk.e->edtTotal->text());
        QCOMPARE(desk.e->edtAdultCount->text(), QStringLiteral("2"));
        QCOMPARE(dialogs.errors(), 0);
    }

    void cancelledEditThenSaveTakesAFreshNumber()
    {
        Desk desk;
        DialogRecorder dialogs;
        desk.fill("张三", 1, 0);
        desk.e->btnSave->click();
        desk.openForEdit("T0001");
        QCOMPARE(desk.e->edtReceiptNo->text(), QStringLiteral("T0001"));
        desk.e->btnCancel->click();
        QCOMPARE(desk.e->edtReceiptNo->text(), QStringLiteral("T0001"));
        desk.fill("新客", 3, 0);
        desk.e->btnSave->click();
        QCOMPARE(GetList("select ReceiptNO || ':' || MainName from tb_ReceiptMain order by id"),
                 QStringList({"T0001:张三", "T0002:新客"}));
    }

    void sequenceSetBackSkipsUsedNumbers()
    {
        Desk desk;
        DialogRecorder dialogs;
        for (int i = 0; i < 3; ++i) {
            desk.fill(QString("客%1").arg(i), 1, 0);
            desk.e->btnSave->click();
        }
        QVERIFY(ExecUpdate("update tb_ReceiptNO set BeginNum = '0001'"));
        desk.e->edtReceiptNo->setText(NewReceiptNO());
        desk.fill("第四位", 1, 0);
        desk.e->btnSave->click();
        QCOMPARE(GetList("select ReceiptNO from tb_ReceiptMain where MainName = '第四位'"),
                 QStringList{"T0004"});
        QCOMPARE(ReadBeginNum(), QStringLiteral("0005"));
        QCOMPARE(count("select count(distinct ReceiptNO) from tb_ReceiptMain"), 4);
    }

    void unadvanceableSequenceRefusesTheSave()
    {
        Desk desk;
        QVERIFY(ExecUpdate("update tb_ReceiptNO set BeginNum = 'x1'"));
        DialogRecorder dialogs;
        desk.fill("张三", 1, 0);
        desk.e->btnSave->click();
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY(dialogs.lastText().contains("x1"));
        QCOMPARE(count("select count(*) from tb_ReceiptMain"), 0);
        QCOMPARE(count("select count(*) from tb_Guest"), 0);
        QCOMPARE(desk.e->edtMainName->text(), QStringLiteral("张三"));
    }

    void valuesThatCannotBeStored_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::newRow("empty adult count") << "edtAdultCount"
                                           << ""
                                           << "成人人数";
        QTest::newRow("empty child price") << "edtChildPrice"
                                           << ""
                                           << "小孩单价";
        QTest::newRow("amount received") << "edtRealTotal"
                                         << "十元"
                                         << "实收金额";
    }
    void valuesThatCannotBeStored()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        Desk desk;
        DialogRecorder dialogs;
        desk.fill("张三", 1, 0);
        desk.line(0, "成人", "甲");
        desk.e->btnSave->click();
        const QByteArray before = fileBytes(desk.home.dbPath());

        desk.fill("李四", 2, 0);
        auto* edit = desk.e->findChild<QLineEdit*>(field);
        edit->setText(text);
        dialogs.shown.clear();
        desk.e->btnSave->click();
        QVERIFY(!dialogs.shown.isEmpty());
        QVERIFY2(dialogs.lastText().contains(caption), qPrintable(dialogs.lastText()));
        QCOMPARE(count("select count(*) from tb_ReceiptMain"), 1);
        QCOMPARE(desk.e->edtMainName->text(), QStringLiteral("李四"));

        // In edit mode the stored receipt and its lines stay as they were.
        desk.openForEdit("T0001");
        desk.e->findChild<QLineEdit*>(field)->setText(text);
        desk.e->edtMainName->setText("改名");
        desk.e->btnEdit->click();
        QVERIFY(desk.e->isEditing());
        QCOMPARE(GetList("select MainName from tb_ReceiptMain"), QStringList{"张三"});
        QCOMPARE(count("select count(*) from tb_ReceiptDetail"), 1);
        Q_UNUSED(before);
    }

    void failingStatementLeavesNoTrace()
    {
        Desk desk;
        QCOMPARE(ExecAffected("create trigger boom before insert on tb_ReceiptDetail "
                              "begin select raise(abort, 'disk on fire'); end"),
                 0);
        DialogRecorder dialogs;
        desk.fill("张三", 1, 0);
        desk.line(0, "成人", "甲", "A1");
        desk.e->btnSave->click();
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(dialogs.lastText().contains("disk on fire"));
        QCOMPARE(count("select count(*) from tb_ReceiptMain"), 0);
        QCOMPARE(count("select count(*) from tb_Guest"), 0);
        QCOMPARE(ReadBeginNum(), QStringLiteral("0001"));
        // Nothing typed is lost.
        QCOMPARE(desk.e->edtMainName->text(), QStringLiteral("张三"));
        QCOMPARE(desk.e->sgGuest->item(0, 2)->text(), QStringLiteral("甲"));
        QCOMPARE(desk.e->edtReceiptNo->text(), QStringLiteral("T0001"));
    }

    void editKeepsWhatItDoesNotOwn()
    {
        Desk desk(PowerAdmin);
        DialogRecorder dialogs;
        desk.fill("张三", 1, 0);
        desk.line(0, "成人", "甲", "A1");
        desk.line(1, "儿童", "乙", "B1");
        desk.e->btnSave->click();
        QVERIFY(ExecUpdate("update tb_ReceiptMain set Status = '作废', VoidDate = '2024-01-01 "
                           "08:00:00', PrintTimes = 3, LastPrint = '2024-01-01 07:00:00'"));
        const int guests = count("select count(*) from tb_Guest");
        CurrentUser.Realname = "李经理";

        desk.openForEdit("T0001");
        QCOMPARE(desk.main->PageControl1->tabText(1), QStringLiteral("修改单据"));
        desk.e->edtMainName->setText("张三丰");
        desk.e->edtMainIDCard->setText("new-card");
        desk.e->sgGuest->item(1, 2)->setText("乙乙");
        desk.e->sgGuest->item(1, 4)->setText("B2");
        desk.e->btnEdit->click();
        QVERIFY(!desk.e->isEditing());
        QCOMPARE(desk.main->PageControl1->currentIndex(), 0);

        DbQuery q;
        QVERIFY(GetQuery(q, "select * from tb_ReceiptMain"));
        QCOMPARE(q.rowCount(), 1);
        QCOMPARE(q.text(0, "MainName"), QStringLiteral("张三丰"));
        QCOMPARE(q.text(0, "Status"), QStringLiteral("作废"));
        QCOMPARE(q.text(0, "VoidDate"), QStringLiteral("2024-01-01 08:00:00"));
        QCOMPARE(q.text(0, "PrintTimes"), QStringLiteral("3"));
        QCOMPARE(q.text(0, "LastPrint"), QStringLiteral("2024-01-01 07:00:00"));
        QCOMPARE(q.text(0, "Creator"), QStringLiteral("王会计"));
        QCOMPARE(q.text(0, "LastEditor"), QStringLiteral("李经理"));
        QVERIFY(TextToDateTime(q.text(0, "LastEditTime")).secsTo(QDateTime::currentDateTime()) < 5);
        QCOMPARE(GetList("select Name from tb_ReceiptDetail order by [index]"),
                 QStringList({"甲", "乙乙"}));
        QCOMPARE(ReadBeginNum(), QStringLiteral("0002"));
        // The new line's guest is registered; the changed lead guest is not.
        QCOMPARE(count("select count(*) from tb_Guest"), guests + 1);
        QCOMPARE(count("select count(*) from tb_Guest where Name = '张三丰'"), 0);
        QCOMPARE(dialogs.shown.size(), 1); // only the first save's message
    }

    void editOfADeletedReceiptSavesNothing()
    {
        Desk desk(PowerAdmin);
        DialogRecorder dialogs;
        desk.fill("张三", 1, 0);
        desk.e->btnSave->click();
        desk.openForEdit("T0001");
        QVERIFY(ExecDelete("delete from tb_ReceiptMain"));
        desk.e->btnEdit->click();
        QVERIFY(desk.e->isEditing());
        QVERIFY(dialogs.lastText().contains("T0001"));
        QCOMPARE(count("select count(*) from tb_ReceiptMain"), 0);
    }

    void saveAndPrintPrintsTheNewReceipt()
    {
        Desk desk;
        InstallTemplates(desk.home);
        desk.main->mniMainClick(7); // refresh the template list
        const QString pdf = desk.home.path() + "/printed.pdf";
        SetPrinterProvider([pdf] {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            return printer;
        });
        int previews = 0;
        SetPreviewHandler([&previews](TfrmPreview& preview) {
            ++previews;
            QVERIFY(preview.pageCount() >= 1);
        });
        DialogRecorder dialogs;
        desk.fill("张三", 2, 0);
        desk.e->btnSave_Print->click();
        desk.fill("李四", 1, 0);
        desk.e->btnSave_Preview->click();
        SetPrinterProvider({});
        SetPreviewHandler({});
        QCOMPARE(dialogs.shown.size(), 0);
        QVERIFY(QFileInfo(pdf).size() > 1000);
        QCOMPARE(previews, 1);
        QCOMPARE(GetList("select ReceiptNO || ':' || PrintTimes from tb_ReceiptMain order by id"),
                 QStringList({"T0001:1", "T0002:0"}));
    }
};

QTEST_MAIN(TestReceiptSave)
#include "tst_receiptsave.moc"
