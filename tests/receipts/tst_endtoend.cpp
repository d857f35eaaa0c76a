// A clerk's day in one test: log in, issue three receipts with "保存并打印", find
// them in the history list, change one and check what is stored and printed.

#include "support/TestSupport.h"

#include "ui/AppGlobals.h"
#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "grids/CheckComboBox.h"
#include "grids/DataGrid.h"
#include "grids/DataGridModel.h"
#include "grids/DataGridTree.h"
#include "grids/DataGridView.h"
#include "printing/PrinterHelper.h"
#include "receipts/EditFrm.h"
#include "receipts/ListFrm.h"
#include "receipts/ReceiptTypes.h"
#include "storage/DbHelper.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// Passing "-" as the output name sends the text to standard output, so no second file is written.
// If the tool does not start or prints nothing, the result is empty and the caller's contains()
// check fails with that empty text.
QString pdfText(const QString& path)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    tool.waitForFinished(30000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QString pdfInfo(const QString& path)
{
    QProcess tool;
    tool.start(QStringLiteral("pdfinfo"), {path});
    tool.waitForFinished(30000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    // Globals a test sets are reset here, so that a failing check cannot leave them
    // to the next test.
    void cleanup()
    {
        SetPrinterProvider({});
        CurrentUser = TUser{};
    }

    // The steps share one database and one main window, and each builds on the rows left by the
    // step before, so their order matters. The prices inserted first decide the totals checked
    // later.
    void issuePrintFindEditReprint()
    {
        TestHome home;
        InstallTemplates(home);
        QVERIFY(ExecInsert("insert into tb_Tours (Destination, StartDate, Bus, AdultPrice, "
                           "ChildPrice, Remark) values ('黄山二日游', '2024-05-01 07:30:00', "
                           "'火车站', 580, 290, '含门票'), ('西湖夜游', '2024-05-02 19:00:00', "
                           "'断桥', 120, 60, '')"));
        QVERIFY(ExecInsert("insert into tb_Paytype (Name) values ('现金'), ('微信')"));

        int jobs = 0;
        QStringList pdfs;
        // Each call stands for one print job and gets its own file: job1.pdf, job2.pdf and so on.
        // The lambda captures locals by reference, so it must not be called after this function
        // returns; cleanup() takes it out.
        SetPrinterProvider([&] {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            pdfs << home.path() + QStringLiteral("/job%1.pdf").arg(++jobs);
            printer->setOutputFileName(pdfs.last());
            return printer;
        });
        DialogRecorder dialogs;

        // Log in as the seeded super administrator, without a password.
        {
            // The inner block destroys the login dialog before the main window is built. The
            // account logged in here is the one expected as LastEditor after the edit.
            TfrmLogin login;
            child<QPushButton>(&login, "btnLogin")->click();
            QCOMPARE(login.result(), int(QDialog::Accepted));
        }
        TfrmMain main;
        main.show();
        // Page 1 holds the editor and page 0 the history list.
        main.PageControl1->setCurrentIndex(1);
        QCoreApplication::processEvents();
        TfrmEdit* e = main.frmEdit;

        const struct
        {
            const char* name;
            const char* phone;
            const char* route;
            int adults;
            int children;
        } guests[] = {{"张三", "13800000001", "黄山二日游", 2, 1},
                      {"李四", "13800000002", "西湖夜游", 1, 0},
                      {"王五", "13800000003", "黄山二日游", 3, 2}};
        QStringList numbers;
        for (const auto& g : guests) {
            e->cbbDestination->setCurrentText(QString::fromUtf8(g.route));
            e->ShowTours();
            // The lead guest is also the first guest line; the counts typed after it
            // stand for the whole party.
            e->sgGuest->item(0, 1)->setText("成人");
            e->sgGuest->item(0, 2)->setText(QString::fromUtf8(g.name));
            e->edtMainName->setText(QString::fromUtf8(g.name));
            e->edtMainPhone->setText(QString::fromLatin1(g.phone));
            e->edtAdultCount->setText(QString::number(g.adults));
            e->edtChildCount->setText(QString::number(g.children));
            e->cbbPaytype->setChecked(0, true);
            // Read before the click, while the form still shows the receipt about to be saved. The
            // list checks below look receipts up by these numbers.
            numbers << e->edtReceiptNo->text();
            e->btnSave_Print->click();
        }
        QCOMPARE(dialogs.shown.size(), 0);
        QCOMPARE(jobs, 3);

        // Every receipt was printed once, on the form's paper, with its own data.
        REQUIRE_PROGRAM("pdfinfo");
        REQUIRE_PROGRAM("pdftotext");
        for (int i = 0; i < 3; ++i) {
            const QString info = pdfInfo(pdfs.at(i));
            // The newline after the 1 matters: without it a count such as 10 or 12 pages would
            // match too.
            QVERIFY2(info.contains(QRegularExpression("Pages: +1\\n")), qPrintable(info));
            const QString text = pdfText(pdfs.at(i));
            QVERIFY2(text.contains(QString::fromLatin1(guests[i].phone)), qPrintable(text));
        }
        QCOMPARE(GetList("select PrintTimes from tb_ReceiptMain order by id"),
                 QStringList({"1", "1", "1"}));
        // Adults times the adult price plus children times the child price: 2 * 580 + 1 * 290 =
        // 1450, 1 * 120 = 120, and 3 * 580 + 2 * 290 = 2320.
        QCOMPARE(GetList("select Total from tb_ReceiptMain order by id"),
                 QStringList({"1450", "120", "2320"}));

        // The history list shows them, newest first.
        main.PageControl1->setCurrentIndex(0);
        DataGridView* tv = main.frmList->view();
        QCOMPARE(tv->visibleRecordCount(), 3);
        QCOMPARE(tv->recordText(tv->visibleRecords().at(0), "ReceiptNO"), numbers.at(2));

        // Where the second receipt's row is on screen.
        DataGridTree* rows = main.frmList->grid()->tree();
        // The position is worked out again for each mouse event, because saving can re-read the
        // list and change the record's index or its place on screen.
        const auto rowOf = [&] {
            const QModelIndex index = main.frmList->grid()->model()->indexOfRecord(
                tv->recordByKey(numbers.at(1)));
            return rows->visualRect(index.siblingAtColumn(1)).center();
        };

        // Open the second receipt, change it, save, and reprint it from the list.
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rowOf());
        QCOMPARE(CurrentReceipt.ReceiptNO, numbers.at(1));
        // The single click above has made the row current; this second press with its double click
        // is what opens the editor.
        QTest::mousePress(rows->viewport(), Qt::LeftButton, {}, rowOf());
        QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, rowOf());
        QTest::mouseRelease(rows->viewport(), Qt::LeftButton, {}, rowOf());
        QVERIFY(e->isEditing());
        QCOMPARE(e->edtMainName->text(), QStringLiteral("李四"));
        // Only the phone and the adult count change. With 4 adults at 120 and no children the new
        // total must be 480.
        e->edtMainPhone->setText("13999999999");
        e->edtAdultCount->setText("4");
        e->btnEdit->click();
        QVERIFY(!e->isEditing());
        QCOMPARE(
            GetList("select MainPhone || '|' || Total || '|' || LastEditor from tb_ReceiptMain "
                    "where ReceiptNO = ?",
                    {numbers.at(1)}),
            QStringList{"13999999999|480|超级管理员"});

        // The row is clicked again so that the reprint starts from a selection made in the list,
        // not from what the editor left behind.
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rowOf());
        QCOMPARE(main.frmList->SelectedReceiptNO(), numbers.at(1));
        main.frmList->btnPrint->click();
        QCOMPARE(jobs, 4);
        QVERIFY(pdfText(pdfs.last()).contains("13999999999"));
        // One print from issuing the receipt and one from the list make 2.
        QCOMPARE(
            GetList("select PrintTimes from tb_ReceiptMain where ReceiptNO = ?", {numbers.at(1)}),
            QStringList{"2"});
        QCOMPARE(dialogs.shown.size(), 0);
    }
};

// QTEST_MAIN supplies main() with the application object that widgets need. The .moc include is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
