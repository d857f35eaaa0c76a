// tabiro_testchild: a second front desk for tests that need another copy of the
// program on the same data folder (TABIRO_HOME, from the environment).
//
//   tabiro_testchild save LABEL COUNT
//       logs in, opens the main window and issues COUNT receipts through the
//       editor, clicking "仅保存单据" again when a save is reported not saved.
//       Receipt i carries the lead guest LABEL-i and one guest line G-LABEL-i.
//       Prints one JSON object: saved, busy, other (texts), inputLost.
//   tabiro_testchild rekey encrypt|decrypt
//       runs the developer command from the login window (Developer must be
//       set in Config.ini) and prints "finished".
//   tabiro_testchild backup
//       as the super administrator, chooses "立即备份" in the main window and
//       prints "finished" and the messages shown.
//   tabiro_testchild restore NAME
//       as the super administrator, opens "恢复备份", clicks the backup NAME in
//       the list and "恢复所选备份", answers Yes, and prints "finished" and the
//       messages shown.
//   tabiro_testchild backups
//       makes backups one after another until it is killed; prints "started"
//       before the first.
//   tabiro_testchild restores NAME1 NAME2
//       restores the backups NAME1 and NAME2 in turn until it is killed; prints
//       "started" before the first.
//   tabiro_testchild edits
//       as the super administrator, in the main window's list, goes round the
//       receipts until it is killed: clicks a row, voids it and makes it valid
//       again from the row's menu, then double-clicks it and saves it with a
//       new lead guest through the editor ("修改单据"); prints "started" before
//       the first.
//   tabiro_testchild writes
//       writes Config.ini (a counter with a long padding after it), stores the
//       list's layout ("保存显示格式") and saves a template ("crash.fr3", its
//       first text the counter and the padding) in turn until it is killed;
//       prints "started" before the first.
//   tabiro_testchild session NAME PASSWORD NEWPASSWORD USER USERPASSWORD PDF
//       a day's typical use: logs in as NAME with PASSWORD, changes it to
//       NEWPASSWORD ("修改密码"), adds USER with USERPASSWORD ("用户管理"),
//       saves and prints a receipt to the PDF file PDF, stores the list's
//       layout and makes a backup; prints "finished" and the messages shown.
//
// Only object names of the windows are relied on.

#include "ui/AppGlobals.h"
#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "grids/DataGrid.h"
#include "grids/DataGridModel.h"
#include "grids/DataGridTree.h"
#include "grids/DataGridView.h"
#include "receipts/ListFrm.h"
#include "storage/IniHelper.h"
#include "printing/PrinterHelper.h"
#include "printing/ReportTemplate.h"
#include "printing/SearchFileHelper.h"
#include "storage/BackupHelper.h"
#include "storage/DbHelper.h"
#include "ui/DialogHelper.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int kAttempts = 40;

QList<DialogRequest> shown;
bool answerYes = false;

template <class T> T* named(QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "no control named %s\n", name);
        std::exit(4);
    }
    return found;
}

void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

bool logIn()
{
    TfrmLogin login;
    login.show();
    QTest::mouseClick(named<QPushButton>(&login, "btnLogin"), Qt::LeftButton);
    return login.result() == QDialog::Accepted;
}

int save(const QString& label, int count)
{
    if (!logIn()) {
        std::fprintf(stderr, "login failed\n");
        return 2;
    }
    TfrmMain main;
    main.show();
    named<QTabWidget>(&main, "PageControl1")->setCurrentIndex(1);
    QWidget* editor = named<QWidget>(&main, "frmEdit");
    auto* mainName = named<QLineEdit>(editor, "edtMainName");
    auto* idCard = named<QLineEdit>(editor, "edtMainIDCard");
    auto* adults = named<QLineEdit>(editor, "edtAdultCount");
    auto* adultPrice = named<QLineEdit>(editor, "edtAdultPrice");
    auto* guests = named<QTableWidget>(editor, "sgGuest");
    auto* button = named<QPushButton>(editor, "btnSave");

    int saved = 0;
    int busy = 0;
    bool inputLost = false;
    QJsonArray other;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1-%2").arg(label).arg(i);
        typeInto(mainName, name);
        typeInto(idCard, QStringLiteral("ID-") + name);
        typeInto(adults, QStringLiteral("1"));
        typeInto(adultPrice, QStringLiteral("100"));
        guests->item(0, 1)->setText(QStringLiteral("成人"));
        guests->item(0, 2)->setText(QStringLiteral("G-") + name);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            shown.clear();
            QTest::mouseClick(button, Qt::LeftButton);
            QCoreApplication::processEvents();
            bool done = false;
            for (const DialogRequest& r : shown) {
                if (r.kind == DialogKind::Done && r.text.startsWith(QStringLiteral("保存成功")))
                    done = true;
                else if (r.kind == DialogKind::Error && r.text.startsWith(kDbBusyText))
                    ++busy;
                else
                    other.append(r.title + QStringLiteral(": ") + r.text);
            }
            if (done) {
                ++saved;
                break;
            }
            // Not saved: everything typed must still be there to try again.
            if (mainName->text() != name || guests->item(0, 2)->text() != QStringLiteral("G-") + name)
                inputLost = true;
        }
    }
    const QJsonObject result{{"saved", saved},
                             {"busy", busy},
                             {"other", other},
                             {"inputLost", inputLost}};
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}

int rekey(const QString& command)
{
    TfrmLogin login;
    const char* action = command == QLatin1String("encrypt") ? "miEncryptSQLite" : "miDecryptSQLite";
    named<QAction>(&login, action)->trigger();
    std::printf("finished\n");
    for (const DialogRequest& r : shown)
        std::printf("%s: %s\n", qPrintable(r.title), qPrintable(r.text));
    return 0;
}

void printShown()
{
    std::printf("finished\n");
    for (const DialogRequest& r : shown)
        std::printf("%s: %s\n", qPrintable(r.title), qPrintable(r.text));
}

void actAsSuperAdministrator()
{
    CurrentUser = TUser{QStringLiteral("1"), PowerSuper, QString(), PowerSuper, StatusActive};
}

int backup()
{
    actAsSuperAdministrator();
    TfrmMain main;
    main.show();
    named<QAction>(&main, "mniBackupNow")->trigger();
    printShown();
    return 0;
}

int restore(const QString& name)
{
    actAsSuperAdministrator();
    answerYes = true;
    TfrmMain main;
    main.show();
    named<QAction>(&main, "mniRestoreBackup")->trigger();
    QWidget* window = named<QWidget>(&main, "frmRestore");
    auto* list = named<QTableWidget>(window, "sgBackups");
    const QList<BackupEntry> backups = ListBackups(BackupFolderPath());
    int row = -1;
    for (int i = 0; i < backups.size(); ++i) {
        if (backups.at(i).name == name)
            row = i;
    }
    if (row < 0) {
        std::fprintf(stderr, "no backup named %s\n", qPrintable(name));
        return 4;
    }
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row, 0)).center());
    QTest::mouseClick(named<QPushButton>(window, "btnRestore"), Qt::LeftButton);
    printShown();
    return 0;
}

void typeKeys(QWidget* window, const char* name, const QString& text)
{
    auto* edit = named<QLineEdit>(window, name);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

int session(const QStringList& args)
{
    const QString pdf = args.at(5);
    SetPrinterProvider([pdf] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return printer;
    });
    {
        TfrmLogin login;
        login.show();
        auto* user = named<QComboBox>(&login, "cbbRealname");
        user->setCurrentIndex(user->findText(args.at(0)));
        typeKeys(&login, "edtPassword", args.at(1));
        QTest::mouseClick(named<QPushButton>(&login, "btnLogin"), Qt::LeftButton);
        if (login.result() != QDialog::Accepted) {
            std::fprintf(stderr, "login failed\n");
            return 2;
        }
    }
    TfrmMain main;
    main.show();
    named<QAction>(&main, "N1")->trigger();
    QWidget* password = named<QWidget>(&main, "frmEditPassword");
    typeKeys(password, "edtOldPassword", args.at(1));
    typeKeys(password, "edtNewPassword", args.at(2));
    typeKeys(password, "edtConfPassword", args.at(2));
    QTest::mouseClick(named<QPushButton>(password, "btnEdit"), Qt::LeftButton);
    std::printf("%s\n", qPrintable(named<QLabel>(password, "lblMsg")->text()));

    named<QAction>(&main, "mniUserManager")->trigger();
    QWidget* users = named<QWidget>(&main, "frmUser");
    typeKeys(users, "edtRealname", args.at(3));
    typeKeys(users, "edtPassword", args.at(4));
    typeKeys(users, "edtConfPassword", args.at(4));
    QTest::mouseClick(named<QPushButton>(users, "btnAdd"), Qt::LeftButton);
    std::printf("%s\n", qPrintable(named<QLabel>(users, "lblMsg")->text()));

    named<QTabWidget>(&main, "PageControl1")->setCurrentIndex(1);
    QWidget* editor = named<QWidget>(&main, "frmEdit");
    typeKeys(editor, "edtMainName", QStringLiteral("Guest"));
    typeKeys(editor, "edtAdultPrice", QStringLiteral("100"));
    typeKeys(editor, "edtAdultCount", QStringLiteral("1"));
    QTest::mouseClick(named<QPushButton>(editor, "btnSave_Print"), Qt::LeftButton);
    named<QTabWidget>(&main, "PageControl1")->setCurrentIndex(0);
    named<QAction>(&main, "miStoreLayout")->trigger();
    named<QAction>(&main, "mniBackupNow")->trigger();
    printShown();
    return 0;
}

void started()
{
    std::printf("started\n");
    std::fflush(stdout);
}

int backupsUntilKilled()
{
    started();
    for (;;) {
        const BackupResult result = MakeBackup(CurrentBackupJob(BackupReason::Manual));
        if (!result.ok) {
            std::fprintf(stderr, "backup failed: %s\n", qPrintable(result.error));
            return 3;
        }
    }
}

int restoresUntilKilled(const QStringList& names)
{
    started();
    for (int turn = 0;; ++turn) {
        const QString name = names.at(turn % names.size());
        const QList<BackupEntry> backups = ListBackups(BackupFolderPath());
        const auto found = std::find_if(backups.begin(), backups.end(),
                                        [&](const BackupEntry& b) { return b.name == name; });
        if (found == backups.end()) {
            std::fprintf(stderr, "no backup named %s\n", qPrintable(name));
            return 4;
        }
        const RestoreResult result = RestoreBackup(CurrentRestoreJob(*found));
        if (!result.ok) {
            std::fprintf(stderr, "restore failed: %s\n", qPrintable(result.error));
            return 3;
        }
    }
}

int editsUntilKilled()
{
    actAsSuperAdministrator();
    answerYes = true;
    TfrmMain main;
    main.resize(1024, 700);
    main.show();
    TfrmList* list = main.frmList;
    DataGridTree* rows = list->grid()->tree();
    auto* pages = named<QTabWidget>(&main, "PageControl1");
    QWidget* editor = named<QWidget>(&main, "frmEdit");
    auto* mainName = named<QLineEdit>(editor, "edtMainName");
    auto* save = named<QPushButton>(editor, "btnEdit");
    const QStringList numbers = GetList(QStringLiteral("select ReceiptNO from tb_ReceiptMain"));
    if (numbers.isEmpty())
        return 3;
    started();
    for (int turn = 0;; ++turn) {
        const QString number = numbers.at(turn % numbers.size());
        pages->setCurrentIndex(0);
        const auto rowOf = [&] {
            const QModelIndex index =
                list->grid()->model()->indexOfRecord(list->view()->recordByKey(number));
            rows->scrollTo(index);
            return rows->visualRect(index).center();
        };
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rowOf());
        named<QAction>(list, "miSetVoid")->trigger();
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rowOf());
        named<QAction>(list, "miSetValid")->trigger();
        const QPoint at = rowOf();
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, at);
        QTest::mousePress(rows->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(rows->viewport(), Qt::LeftButton, {}, at);
        typeInto(mainName, QStringLiteral("Edited-%1").arg(turn));
        shown.clear();
        QTest::mouseClick(save, Qt::LeftButton);
        QCoreApplication::processEvents();
        std::fprintf(stderr, "turn %d %s:", turn, qPrintable(number));
        for (const DialogRequest& r : shown)
            std::fprintf(stderr, " %s", qPrintable(r.text));
        std::fprintf(stderr, "\n");
    }
}

int writesUntilKilled()
{
    actAsSuperAdministrator();
    TfrmMain main;
    main.show();
    QAction* store = named<QAction>(&main, "miStoreLayout");
    const QString padding(2000, QLatin1Char('x'));
    // A delivered template, saved under a name of its own with the turn in its
    // first text.
    ReportTemplate report;
    QString error;
    const QStringList delivered = QDir(TemplateFolder()).entryList({QStringLiteral("*.fr3")});
    if (delivered.isEmpty() || !LoadTemplateFile(TemplateFolder() + delivered.first(), report, &error))
        return 4;
    ReportObject* first = nullptr;
    for (ReportBand& band : report.bands)
        for (ReportObject& object : band.objects)
            if (!first && object.kind == ObjectKind::Text)
                first = &object;
    if (!first)
        return 4;
    started();
    for (int turn = 0;; ++turn) {
        const QString value = QString::number(turn) + QLatin1Char(':') + padding;
        if (!WriteString(QStringLiteral("Crash"), QStringLiteral("Turn"), value))
            return 3;
        store->trigger();
        first->text = value;
        if (!SaveTemplateFile(TemplateFolder() + QStringLiteral("crash.fr3"), report, &error))
            return 5;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    InitFormats();
    SetDialogHandler([](const DialogRequest& request) {
        shown << request;
        return answerYes && request.kind == DialogKind::Confirmation;
    });
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args.at(0) == QLatin1String("save"))
        return save(args.at(1), args.at(2).toInt());
    if (args.size() == 2 && args.at(0) == QLatin1String("rekey"))
        return rekey(args.at(1));
    if (args.size() == 1 && args.at(0) == QLatin1String("backup"))
        return backup();
    if (args.size() == 2 && args.at(0) == QLatin1String("restore"))
        return restore(args.at(1));
    if (args.size() == 7 && args.at(0) == QLatin1String("session"))
        return session(args.mid(1));
    if (args.size() == 1 && args.at(0) == QLatin1String("backups"))
        return backupsUntilKilled();
    if (args.size() == 1 && args.at(0) == QLatin1String("edits"))
        return editsUntilKilled();
    if (args.size() == 1 && args.at(0) == QLatin1String("writes"))
        return writesUntilKilled();
    if (args.size() == 3 && args.at(0) == QLatin1String("restores"))
        return restoresUntilKilled(args.mid(1));
    std::fprintf(stderr, "usage: tabiro_testchild save LABEL COUNT | rekey encrypt|decrypt | "
                         "backup | restore NAME | backups | restores NAME1 NAME2 | edits | writes | "
                         "session NAME PASSWORD NEWPASSWORD USER USERPASSWORD PDF\n");
    return 2;
}
