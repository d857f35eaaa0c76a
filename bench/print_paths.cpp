// Prints receipts through the program's real paths, for looking at the delivered
// templates and for checking a real print queue (scripts/cups-print-check.sh).
//
//   print_paths pdf <folder> [lines...]
//       Both delivered templates, a receipt with each number of guest lines
//       (default 1 8 9 30), printed as the history list's "打印" does, to
//       <folder>/<template>-<lines>.pdf.
//
//   print_paths queue <printer> <spool folder> <folder>
//       One receipt printed to the CUPS queue <printer> through direct "打印",
//       "保存并打印", the preview's "打印" and the designer preview's "打印" (the print
//       dialogs accepted as they open), with the dot-matrix template and with an A5
//       template. Each PDF the queue writes into <spool folder> is moved to
//       <folder>/<n>-<path>.pdf; <folder>/expected.txt lists each file with the paper
//       it must have (mm) and the receipt's print count before and after the job.
//
// Runs in a temporary data home of its own; the offscreen platform unless another
// is set.

#include "ui/AppGlobals.h"
#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "database/DbCreate.h"
#include "grids/CheckComboBox.h"
#include "printing/PreviewFrm.h"
#include "printing/PrinterHelper.h"
#include "printing/ReceiptPrinter.h"
#include "printing/SearchFileHelper.h"
#include "printing/designer/DesignerFrm.h"
#include "receipts/EditFrm.h"
#include "receipts/ListFrm.h"
#include "receipts/ReceiptTypes.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "ui/DialogHelper.h"
#include "storage/IniHelper.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Base names of template files, without the extension. Each serves as the file name in the
// template folder and as the name the program reports for the chosen template; the first two also
// find the file in the source tree.
const QString kDotMatrix = QStringLiteral("三联针式241x93");
const QString kA4 = QStringLiteral("收据A4");
const QString kA5 = QStringLiteral("小票A5");

// Exit status 1 marks a failed step, apart from the 2 that main returns for wrong arguments.
[[noreturn]] void die(const QString& what)
{
    std::fprintf(stderr, "print_paths: %s\n", qPrintable(what));
    std::exit(1);
}

// An ordinary function rather than an assert, so its argument is evaluated in every build and
// calls that do the real work can stand inside it.
void check(bool ok, const char* what)
{
    if (!ok)
        die(QString::fromUtf8(what));
}

// An A5 template of a few fields, to show that any paper is kept.
const char* const kA5Template = R"(<?xml version="1.0" encoding="UTF-8"?>
<Report version="1" name="小票A5">
  <Page width="148" height="210" orientation="portrait" marginLeft="10" marginTop="10" marginRight="10" marginBottom="10"/>
  <Band type="ReportTitle" height="30">
    <Text name="txtTitle" x="0" y="0" width="128" height="10" size="16" bold="true" align="center">[s.Title]</Text>
    <Text name="txtReceiptNo" x="0" y="12" width="128" height="6">[t.ReceiptNO]：[d.mReceiptNo]</Text>
    <Text name="txtMainName" x="0" y="19" width="128" height="6">[t.MainName]：[d.MainName]</Text>
  </Band>
  <Band type="MasterData" height="6" dataset="d">
    <Text name="rowName" x="0" y="0" width="60" height="6" frame="all">[d.Name]</Text>
    <Text name="rowIDCard" x="60" y="0" width="68" height="6" frame="all">[d.IDCard]</Text>
  </Band>
</Report>
)";

// TABIRO_SOURCE_DIR is joined to the path at compile time, so it must be a string literal. The
// current folder does not matter, but the source tree has to be there at run time.
QString sourceTemplate(const QString& name)
{
    return QStringLiteral(TABIRO_SOURCE_DIR "/data/Template/") + name + kTemplateExtension;
}

// A fresh data home with the database and the templates.
void makeHome(const QString& home)
{
    // Set before the calls below that ask for TemplateFolder(), which is given no path of its own.
    qputenv("TABIRO_HOME", QFile::encodeName(home));
    // Creates Data as well as Data/Template. Both must exist first, because QFile does not create
    // missing folders when it copies or opens a file.
    QDir(home).mkpath(QStringLiteral("Data/Template"));
    QString error;
    check(CreateDatabase(home + "/Data/Data.dll", kDefaultDbKey, &error), "creating the database");
    DBPwdEmpty = false;
    for (const QString& name : {kDotMatrix, kA4})
        check(QFile::copy(sourceTemplate(name), TemplateFolder() + name + kTemplateExtension),
              "copying a template");
    // This template is written from the constant above instead of copied. The file is flushed and
    // closed when a5 goes out of scope, before a caller chooses a template.
    QFile a5(TemplateFolder() + kA5 + kTemplateExtension);
    check(a5.open(QIODevice::WriteOnly) && a5.write(kA5Template) > 0, "writing the A5 template");
    check(ExecUpdate("update tb_Setting set Title = ?, Remark = ? where id = ?",
                     {"山海国际旅行社 游客收款收据",
                      "1. 本收据为收款凭证，请妥善保管。2. 行程如有变动，以旅行社通知为准；"
                      "退团请于出发前48小时办理，逾期按合同约定收取损失费。",
                      1}),
          "setting the header");
}

// Stores the choice in the settings, then has the program load its templates again. The last check
// stops the run if another template is current, so that a PDF never carries the wrong template's
// name. The file must already be in the template folder, so makeHome comes first.
void useTemplate(const QString& name)
{
    check(WriteString("Main", "TemplateName", name), "choosing the template");
    LoadTemplateMenu(nullptr);
    check(CurrentTemplateName() == name, "the chosen template");
}

// Every third guest is a child, and the counts in the main row follow the same rule: 8 lines give
// 8 / 3 = 2 children and 6 adults, 30 give 10 and 20. The adult count is kept at 1 or more, even
// for a receipt with no lines. Prices and totals stay the same whatever the number of lines.
void insertReceipt(const QString& number, int lines)
{
    check(ExecInsert(
              "insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Destination, "
              "StartDate, Bus, Grouptype, MainName, MainPhone, MainIDCard, HeadCount, "
              "AdultCount, ChildCount, AdultPrice, ChildPrice, Total, RealTotal, RealTotalBig, "
              "Paytype, Remark, Creator, PrintTimes) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
              "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
              {"有效", number, "2024-05-18 09:32:10", "黄山、宏村、西递三日游（含门票、往返大巴）",
               "2024-05-20 07:30:00", "人民广场东门（地铁1号线2号口）", "散客随团", "欧阳晓明",
               "13812345678", "110101199003071234", lines, qMax(1, lines - lines / 3), lines / 3,
               1280, 640, 3200.5, 3000, "叁仟元整", "现金、微信",
               "请提前15分钟到达集合地点，携带身份证原件；儿童请由成人陪同。", "超级管理员"}),
          "inserting the receipt");
    const char* names[] = {"王小明", "李丽", "王乐乐", "赵一鸣", "钱多多", "孙悟空", "周杰",
                           "吴彦祖", "郑秀文", "冯小刚"};
    // Names repeat after ten, with the row number added from then on: row 10 is 王小明10. Phone
    // numbers keep 11 digits (row 1 gives 13910007919) and card numbers 18, row 0 having the same
    // card as the main guest.
    for (int i = 0; i < lines; ++i)
        check(ExecInsert("insert into tb_ReceiptDetail ([index], ReceiptNO, Years, Name, Phone, "
                         "IDCard, Remark) values (?, ?, ?, ?, ?, ?, ?)",
                         {i + 1, number, i % 3 == 2 ? "儿童" : "成人",
                          QString::fromUtf8(names[i % 10]) + (i >= 10 ? QString::number(i) : ""),
                          QStringLiteral("139%1").arg(10000000 + i * 7919, 8, 10, QLatin1Char('0')),
                          QStringLiteral("1101011990030%1").arg(71234 + i), i == 0 ? "领队" : ""}),
              "inserting a guest line");
}

// ------------------------------------------------------------------ pdf

int renderPdfs(const QString& folder, QList<int> counts)
{
    // The list is taken by value, so the default can replace an empty one here.
    if (counts.isEmpty())
        counts = {1, 8, 9, 30};
    QTemporaryDir home;
    makeHome(home.path());
    QDir().mkpath(folder);
    QString target;
    // The provider holds a reference to `target` and reads it when a printer is asked for. The
    // loop therefore sets the path before each PrintReceipt, and one provider serves all the
    // files.
    SetPrinterProvider([&target] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(target);
        return printer;
    });
    for (const QString& name : {kDotMatrix, kA4}) {
        useTemplate(name);
        for (int lines : counts) {
            // The letter keeps the two templates' receipts apart in the one database: 8 lines give
            // NO20240518-D008 for the dot-matrix template and NO20240518-A008 for A4.
            const QString number = QStringLiteral("NO20240518-%1%2")
                                       .arg(name == kA4 ? QLatin1Char('A') : QLatin1Char('D'))
                                       .arg(lines, 3, 10, QLatin1Char('0'));
            insertReceipt(number, lines);
            target = QDir(folder).filePath(QStringLiteral("%1-%2.pdf").arg(name).arg(lines));
            check(PrintReceipt(number, false), "printing");
            std::printf("%s\n", qPrintable(target));
        }
    }
    // The provider refers to a local variable, so it is removed before that goes. The database is
    // closed before `home` deletes its folder.
    SetPrinterProvider({});
    CloseSharedConnection();
    return 0;
}

// ------------------------------------------------------------------ queue

// Runs `action` on the next modal window `match` accepts, as soon as it is open.
void onModal(const std::function<bool(QWidget*)>& match, const std::function<void(QWidget*)>& action)
{
    // Must be called before the step that opens the window: a modal window keeps its opener
    // waiting in an event loop of its own, and this timer fires inside that loop. Other modal
    // windows are passed over and the polling goes on, every 50 ms for up to 30 seconds counted
    // from this call.
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, match, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && match(modal)) {
            // Stopped before `action` runs, since the action may open further windows whose event
            // loops would let the timer fire again and repeat it. The timer is still delivering
            // its signal here, hence deleteLater instead of delete.
            timer->stop();
            timer->deleteLater();
            delete clock;
            action(modal);
        } else if (clock->elapsed() > 30000) {
            die(QStringLiteral("an expected window did not open"));
        }
    });
    timer->start(50);
}

bool isPrintDialog(QWidget* w)
{
    return qobject_cast<QPrintDialog*>(w) != nullptr;
}

bool isPreview(QWidget* w)
{
    return qobject_cast<TfrmPreview*>(w) != nullptr;
}

// The print dialog's own "打印" button, as the user presses it.
void acceptPrintDialog(QWidget* dialog)
{
    // Direct children only, so that a button box deeper inside the dialog is not taken for its
    // own.
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly);
    check(buttons && buttons->button(QDialogButtonBox::Ok), "the print dialog's buttons");
    buttons->button(QDialogButtonBox::Ok)->click();
}

// The preview's "打印", the dialog accepted, then the preview closed.
void printFromPreview(QWidget* preview)
{
    // Armed before the click, because the click does not come back until the print dialog has
    // closed.
    onModal(isPrintDialog, acceptPrintDialog);
    static_cast<TfrmPreview*>(preview)->btnPrint->click();
    // Ends the preview's modal loop, which lets the click that opened it return.
    static_cast<QDialog*>(preview)->reject();
}

// The newest PDF the queue writes into `spool`, once it is complete.
QString waitForPdf(const QString& spool, const QStringList& before)
{
    // A new file is known by its name alone: the first one missing from `before`, which must be
    // listed before the job starts. An empty result means that none was ready within a minute.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        const QStringList now = QDir(spool).entryList({QStringLiteral("*.pdf")}, QDir::Files);
        for (const QString& name : now) {
            if (before.contains(name))
                continue;
            const QString path = QDir(spool).filePath(name);
            // cups-pdf writes the file, then closes it; wait for the size to settle.
            const qint64 size = QFileInfo(path).size();
            // An empty file, or one that grew during the half second, is left for the next pass.
            // Each QFileInfo is made anew, so the second size is read from the disk and not from a
            // cache.
            QThread::msleep(500);
            if (size > 0 && QFileInfo(path).size() == size)
                return path;
        }
        // The sleeps block this thread, so pending window events are handled between passes.
        QCoreApplication::processEvents();
        QThread::msleep(200);
    }
    return {};
}

// Drives the real windows through four printing paths on each of two papers, eight jobs in all,
// one after the other. Each must deliver its PDF before the next starts, which is how a file is
// matched to its path.
int printToQueue(const QString& queue, const QString& spool, const QString& folder)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(queue);
    if (info.isNull())
        die(QStringLiteral("no printer queue %1").arg(queue));
    QTemporaryDir home;
    makeHome(home.path());
    QDir().mkpath(folder);
    SetPrinterProvider([&info] { return std::make_unique<QPrinter>(info, QPrinter::HighResolution); });
    // Messages go to stderr instead of opening a box that would wait for a user, and a question is
    // answered with no. Print dialogs and previews are handled by onModal.
    SetDialogHandler([](const DialogRequest& request) {
        std::fprintf(stderr, "message %s: %s\n", qPrintable(request.title), qPrintable(request.text));
        return false;
    });
    // The save-and-print job below picks this tour by its destination and the pay type by its
    // position, 0. Both are stored before any window is created.
    check(ExecInsert("insert into tb_Tours (Destination, StartDate, Bus, AdultPrice, ChildPrice, "
                     "Remark) values ('黄山二日游', '2024-05-01 07:30:00', '火车站', 580, 290, "
                     "'含门票')"),
          "inserting a tour");
    check(ExecInsert("insert into tb_Paytype (Name) values ('现金')"), "inserting a pay type");

    {
        // The button is clicked with the form as it opens, so what it holds must be enough to log
        // in to a new database. The dialog is never shown; accepting it sets the result all the
        // same.
        TfrmLogin login;
        login.findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
        check(login.result() == QDialog::Accepted, "logging in");
    }
    TfrmMain main;
    main.show();
    QCoreApplication::processEvents();

    QFile manifest(QDir(folder).filePath(QStringLiteral("expected.txt")));
    check(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate), "writing expected.txt");
    QTextStream out(&manifest);
    int job = 0;

    // A receipt that is not stored yet counts as "0", which the save-and-print job relies on.
    const auto printTimes = [](const QString& receipt) {
        return GetList("select PrintTimes from tb_ReceiptMain where ReceiptNO = ?", {receipt})
            .value(0, QStringLiteral("0"));
    };
    // One job: `print` prints the receipt `receipt`.
    const auto run = [&](const QString& path, const QString& receipt, double width, double height,
                         const std::function<void()>& print) {
        // The folder and the print count are both read before printing; read later, they could
        // already include this job.
        const QStringList before = QDir(spool).entryList({QStringLiteral("*.pdf")}, QDir::Files);
        const QString timesBefore = printTimes(receipt);
        print();
        const QString written = waitForPdf(spool, before);
        if (written.isEmpty())
            die(QStringLiteral("%1: the queue wrote no PDF").arg(path));
        const QString target = QDir(folder).filePath(QStringLiteral("%1-%2.pdf").arg(++job).arg(path));
        // Neither rename nor copy replaces an existing file, so one left by an earlier run goes
        // first. If only the copy succeeds, the original stays in the spool folder, where the next
        // job's listing takes it in as old.
        QFile::remove(target);
        check(QFile::rename(written, target) || QFile::copy(written, target), "moving the PDF");
        const QString timesAfter = printTimes(receipt);
        out << QFileInfo(target).fileName() << ' ' << width << ' ' << height << ' ' << timesBefore
            << ' ' << timesAfter << '\n';
        // die() leaves through std::exit, which does not destroy `out`; flushing here keeps the
        // lines of the finished jobs.
        out.flush();
        std::printf("%-36s receipt %-18s PrintTimes %s -> %s\n",
                    qPrintable(QFileInfo(target).fileName()), qPrintable(receipt),
                    qPrintable(timesBefore), qPrintable(timesAfter));
    };

    // Sizes in millimetres, written to the manifest as the expected result. They are not passed to
    // the printer.
    struct Paper
    {
        QString name;
        double width;
        double height;
    };
    for (const Paper& paper : {Paper{kDotMatrix, 241, 93}, Paper{kA5, 148, 210}}) {
        useTemplate(paper.name);
        RefreshTemplateList(main.mniTemplate);
        const QString tag = paper.name == kA5 ? QStringLiteral("A5") : QStringLiteral("241x93");
        const QString receipt = QStringLiteral("CUPS-%1").arg(tag);
        // One receipt serves the direct, preview and designer jobs, so its print count carries on
        // from one to the next. The save-and-print job makes its own.
        insertReceipt(receipt, 3);

        run(QStringLiteral("direct-%1").arg(tag), receipt, paper.width, paper.height, [&] {
            // The receipt was inserted behind the list's back, so it is named here directly
            // instead of by selecting a row. The later jobs set it again, as saving comes in
            // between.
            CurrentReceipt.ReceiptNO = receipt;
            main.frmList->btnPrint->click();
        });

        TfrmEdit* e = main.frmEdit;
        main.PageControl1->setCurrentIndex(1);
        e->cbbDestination->setCurrentText(QStringLiteral("黄山二日游"));
        // Called after the destination is set, since the tours to show depend on it.
        e->ShowTours();
        e->sgGuest->item(0, 1)->setText(QStringLiteral("成人"));
        e->sgGuest->item(0, 2)->setText(QStringLiteral("张三"));
        e->edtMainName->setText(QStringLiteral("张三"));
        e->edtMainPhone->setText(QStringLiteral("13800000001"));
        e->edtAdultCount->setText(QStringLiteral("2"));
        e->cbbPaytype->setChecked(0, true);
        // The receipt number is read from the form before the click, so the job keeps the number
        // being saved even if the form moves on to another.
        run(QStringLiteral("save-and-print-%1").arg(tag), e->edtReceiptNo->text(), paper.width,
            paper.height, [&] { e->btnSave_Print->click(); });
        main.PageControl1->setCurrentIndex(0);

        run(QStringLiteral("preview-%1").arg(tag), receipt, paper.width, paper.height, [&] {
            CurrentReceipt.ReceiptNO = receipt;
            // Two watchers work in turn: this one waits for the preview, and printFromPreview then
            // arms its own for the print dialog. The button's click returns once both windows are
            // closed, and only then does `run` look for the PDF.
            onModal(isPreview, printFromPreview);
            main.frmList->btnPreview->click();
        });

        run(QStringLiteral("designer-preview-%1").arg(tag), receipt, paper.width, paper.height, [&] {
            CurrentReceipt.ReceiptNO = receipt;
            onModal([](QWidget* w) { return qobject_cast<TfrmDesigner*>(w) != nullptr; },
                    [](QWidget* w) {
                        auto* designer = static_cast<TfrmDesigner*>(w);
                        // The designer is still the active modal window at this point; isPreview
                        // turns it down, so the watcher waits until the preview opens over it.
                        onModal(isPreview, printFromPreview);
                        designer->btnPreviewClick();
                        designer->reject();
                    });
            main.findChild<QAction*>(QStringLiteral("N3"))->trigger();
        });
    }
    // The provider refers to the local `info`, so it is removed before the function returns.
    // `main` was declared after `home` and is destroyed first, while the data folder still exists.
    SetPrinterProvider({});
    SetDialogHandler({});
    CloseSharedConnection();
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to come before QApplication, whose constructor picks the platform. A variable that is
    // set but empty counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Taken from the application rather than argv, so options that Qt itself handles are already
    // gone.
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args.at(0) == u"pdf") {
        QList<int> counts;
        // Text that is not a number becomes 0, which prints a receipt without guest lines.
        for (const QString& n : args.mid(2))
            counts << n.toInt();
        return renderPdfs(args.at(1), counts);
    }
    if (args.size() == 4 && args.at(0) == u"queue")
        return printToQueue(args.at(1), args.at(2), args.at(3));
    std::fprintf(stderr, "usage: print_paths pdf <folder> [lines...]\n"
                         "       print_paths queue <printer> <spool folder> <folder>\n");
    return 2;
}
