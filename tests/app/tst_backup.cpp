// Backups and restores as the front desk meets them: the menu items, the backup
// at the first login of a day and before the changes that replace data, the
// progress window, the restore window and the login after a restore, backups
// while another program saves, and programs killed in the middle of either.

#include "support/BackupTestSupport.h"
#include "support/TestSupport.h"

#include "ui/AppGlobals.h"
#include "app/BackupRunner.h"
#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "app/RestoreFrm.h"
#include "app/SessionHelper.h"
#include "ui/ShellHelper.h"
#include "app/SystemHelper.h"
#include "storage/BackupHelper.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>

namespace {

// Sets the current user directly, without the login window, so a test can choose the power under
// which it triggers menu items. cleanup() puts an empty user back after each test.
void loginAs(const QString& power)
{
    CurrentUser = TUser{QStringLiteral("1"), QStringLiteral("测试员"), QString(), power,
                        QStringLiteral("有效")};
}

// Collects the targets handed to the shell instead of opening them. The handler captures this, so
// the recorder has to stay where it was built, and the destructor installs an empty handler so
// that no later call reaches a dead object.
struct ShellRecorder
{
    QStringList opened;
    ShellRecorder()
    {
        SetShellHandler([this](const QString& target) { opened << target; });
    }
    ~ShellRecorder() { SetShellHandler({}); }
};

// Reads the folder again on each call, so the result follows the disk. The newest backup comes
// first, and the tests lean on that order with first() and at(0). Keep one copy of the list where
// several indexes have to belong together.
QList<BackupEntry> backups()
{
    return ListBackups(BackupFolderPath());
}

// Same order as backups(), so the reason of the latest backup stands first and expected lists read
// backwards in time.
QStringList reasons()
{
    QStringList list;
    for (const BackupEntry& backup : backups())
        list << backup.reason;
    return list;
}

// Goes through the menu item, as a clerk would, and then finds the window by name below the main
// window. This relies on trigger() returning while the restore window stays open. It can be called
// again after the window was closed.
QTableWidget* openRestoreWindow(TfrmMain& main)
{
    child<QAction>(&main, "mniRestoreBackup")->trigger();
    return child<QTableWidget>(child<QWidget>(&main, "frmRestore"), "sgBackups");
}

// Sends a real click to the viewport, the widget whose coordinates visualItemRect() uses, so that
// selecting a row has the same effects as by hand. The row must be one the table has.
void clickRow(QTableWidget* table, int row)
{
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(row, 0)).center());
}

// Looks only at windows on screen and gives null when none has the name, so a timer can poll with
// it until a window appears. A window of that name but of another class also gives null.
template <class T> T* visibleWindow(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == QLatin1String(name))
            return qobject_cast<T*>(widget);
    }
    return nullptr;
}

// What a restore may change in the data folder, to compare states: the files as
// they are, and of Config.ini (which the main window writes to as it opens) the
// value of a mark set for the test.
QMap<QString, QByteArray> dataState(const TestHome& home)
{
    QMap<QString, QByteArray> state;
    // Hidden files are included, so a leftover of an interrupted backup or restore shows up as an
    // extra key and makes two states differ. Keys are relative paths such as "Grid/tvList.ini".
    QDirIterator it(home.dataDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(home.dataDir()).relativeFilePath(path);
        state.insert(name, name == "Config.ini" ? ReadString("Main", "Mark", "none").toUtf8()
                                                : fileBytes(path));
    }
    return state;
}

// Environment for a second program working on the same test home. With killAt, the child is told
// the named step at which to die; without it, the child runs until it ends or is killed from
// outside.
QProcessEnvironment childEnvironment(const TestHome& home, const QString& killAt = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TABIRO_HOME", home.path());
    env.insert("HOME", home.homeDir());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Removed first, so that a value inherited from the shell that runs the tests cannot kill a
    // child meant to run on.
    env.remove("TABIRO_TEST_KILL_AT");
    if (!killAt.isEmpty())
        env.insert("TABIRO_TEST_KILL_AT", killAt);
    return env;
}

} // namespace

class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row. The clock, the copy hook and
    // the user are global, so without it a slow or damaging hook would carry over into the next
    // test.
    void cleanup()
    {
        SetAppClock(nullptr);
        SetBackupCopyHook({});
        CurrentUser = TUser{};
    }

    void systemMenuOffersBackups()
    {
        // Declared before the window here and in the other tests, so that it is destroyed last and
        // the folder outlives the windows that use it.
        TestHome home;
        loginAs(PowerSuper);
        TfrmMain main;
        QStringList items;
        // Compares names, texts and order in one go. A separator would also be an action and
        // appear as a bare "=", so the expected list also says that the menu has none.
        for (QAction* action : child<QMenu>(&main, "mniSystem")->actions())
            items << action->objectName() + "=" + action->text();
        QCOMPARE(items, QStringList({"mniUserManager=用户管理", "N1=修改密码",
                                     "mniOpenBackupFolder=打开备份目录", "mniBackupNow=立即备份",
                                     "mniRestoreBackup=恢复备份", "N6=一键初始化系统"}));
    }

    // "立即备份" names the file it wrote, and from then on "打开备份目录" opens
    // the folder instead of saying there is no backup.
    void backupNowNamesItsFile_data()
    {
        QTest::addColumn<QString>("setting"); // Main/BackupFolder; empty: the default
        QTest::newRow("default folder") << QString();
        QTest::newRow("folder from Config.ini") << "单位备份/前台";
    }
    void backupNowNamesItsFile()
    {
        QFETCH(QString, setting);
        TestHome home;
        if (!setting.isEmpty())
            QVERIFY(WriteString("Main", "BackupFolder", setting));
        // A relative setting is expected below the home folder, not below the data folder or the
        // working directory: "单位备份/前台" becomes home/单位备份/前台.
        const QString folder = setting.isEmpty() ? home.homeDir() + "/Tabiro（备份目录）"
                                                 : home.homeDir() + "/" + setting;
        addReceipts("R", 2);
        loginAs(PowerNormal);
        DialogRecorder dialogs;
        ShellRecorder shell;
        TfrmMain main;
        // Before the first backup this must only show the message. That the shell was not asked is
        // proved further down, where shell.opened holds exactly one entry after the second
        // trigger.
        child<QAction>(&main, "mniOpenBackupFolder")->trigger();
        QCOMPARE(dialogs.lastText(), QStringLiteral("尚未备份，目录不存在！"));

        // A fixed clock makes the name predictable: 08:30 on 14 December gives
        // Data-2026-12-14-0830, used both for the backup's own folder and for the database file in
        // it.
        setClock(at("2026-12-14 08:30:00"));
        child<QAction>(&main, "mniBackupNow")->trigger();
        const QString file = folder + "/Data-2026-12-14-0830/Data-2026-12-14-0830.dll";
        // One message about the missing folder and one about the finished backup.
        QCOMPARE(dialogs.shown.size(), 2);
        QCOMPARE(dialogs.shown.last().kind, DialogKind::Done);
        QCOMPARE(dialogs.lastText(), QStringLiteral("备份成功！\r\r备份文件：\r") + file);
        QVERIFY(QFile::exists(file));
        // value(0) gives an empty entry if the list is empty, so a missing backup fails the
        // comparison instead of stopping the program in an assertion.
        QCOMPARE(backups().value(0).receipts, 2);

        child<QAction>(&main, "mniOpenBackupFolder")->trigger();
        QCOMPARE(shell.opened, QStringList{folder});
        QCOMPARE(BackupFolder(), folder);
        // Still two: opening an existing folder shows no message of its own.
        QCOMPARE(dialogs.shown.size(), 2);
    }

    // Three logins over two days: 07:55 makes a backup, 12:10 on the same day makes none, and
    // 08:01 the next day makes the second.
    void firstLoginOfTheDayMakesABackup()
    {
        TestHome home;
        DialogRecorder dialogs;
        // Builds a new login window each time, as a fresh start would. The result can be read
        // right after the click because the click is handled before mouseClick() returns.
        const auto logIn = [] {
            TfrmLogin login;
            login.show();
            QTest::mouseClick(child<QPushButton>(&login, "btnLogin"), Qt::LeftButton);
            return login.result() == QDialog::Accepted;
        };
        setClock(at("2026-12-14 07:55:00"));
        QVERIFY(logIn());
        QCOMPARE(reasons(), QStringList{"每日自动备份"});
        // Added after the first backup, so the noon login shows that changed data alone brings no
        // second backup, and the count of 1 at the end shows that the newest one was taken afresh.
        addReceipts("R", 1);
        setClock(at("2026-12-14 12:10:00"));
        QVERIFY(logIn());
        QCOMPARE(backups().size(), 1);
        setClock(at("2026-12-15 08:01:00"));
        QVERIFY(logIn());
        QCOMPARE(backups().size(), 2);
        QCOMPARE(backups().first().name, QStringLiteral("Data-2026-12-15-0801"));
        QCOMPARE(backups().first().receipts, 1);
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // A backup that cannot be written is reported, and the day's work goes on.
    void failedDailyBackupStillLogsIn()
    {
        TestHome home;
        // A plain file stands where a parent folder is needed. Creating the folder then fails even
        // for a user with full rights, which taking away write permission would not ensure.
        writeFile(home.path() + "/not-a-folder", "x");
        QVERIFY(WriteString("Main", "BackupFolder", home.path() + "/not-a-folder/备份"));
        DialogRecorder dialogs;
        TfrmLogin login;
        QTest::mouseClick(child<QPushButton>(&login, "btnLogin"), Qt::LeftButton);
        // QCOMPARE wants both sides to have the same type, and result() returns an int, so the
        // enum value is converted.
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY2(dialogs.lastText().startsWith("今天的自动备份失败：备份没有写成。"),
                 qPrintable(dialogs.lastText()));
    }

    void backupBeforeInitialization()
    {
        TestHome home;
        addReceipts("R", 4);
        loginAs(PowerSuper);
        DialogRecorder dialogs;
        dialogs.answers = {true, true, true};
        // On the heap because WA_DeleteOnClose deletes the window as it closes, which would be an
        // error for an object on the stack. The QPointer turns null at that moment, and the end of
        // the test waits for it.
        QPointer<TfrmMain> main = new TfrmMain;
        main->setAttribute(Qt::WA_DeleteOnClose);
        child<QAction>(main.data(), "N6")->trigger();
        QCOMPARE(dialogs.lastText(), QStringLiteral("初始化成功"));
        QCOMPARE(receiptCount(), 0);
        QCOMPARE(reasons(), QStringList{"一键初始化前"});
        // Four receipts in the backup against none in the live database: the copy was taken before
        // the data was cleared.
        QCOMPARE(backups().first().receipts, 4);
        // The users were reset: the login window comes back, and is closed here.
        QVERIFY(ReturnToLoginPending());
        // The login window is modal, so it is closed from a timer that goes on firing while that
        // window is open. The timer repeats because the window need not be there at the first
        // tick.
        QTimer closer;
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, this, [] {
            if (auto* login = qobject_cast<TfrmLogin*>(QApplication::activeModalWidget()))
                QTest::mouseClick(child<QPushButton>(login, "btnClose"), Qt::LeftButton);
        });
        closer.start();
        // Runs the event loop while it waits, which both the closer timer and the deletion of the
        // main window need. Both conditions have to hold, so neither the old window nor a pending
        // login reaches the next test.
        QTRY_VERIFY(main.isNull() && !ReturnToLoginPending());
    }

    // No backup, no initialization: the data stays.
    void initializationStopsWithoutABackup()
    {
        TestHome home;
        addReceipts("R", 4);
        writeFile(home.path() + "/not-a-folder", "x");
        QVERIFY(WriteString("Main", "BackupFolder", home.path() + "/not-a-folder/备份"));
        loginAs(PowerSuper);
        DialogRecorder dialogs;
        // The same answers as in the successful case, so the failed backup is what stops the
        // initialization and not a refused question.
        dialogs.answers = {true, true, true};
        TfrmMain main;
        child<QAction>(&main, "N6")->trigger();
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(dialogs.lastText().startsWith("操作前的备份失败，为保护数据，操作没有进行："));
        QCOMPARE(receiptCount(), 4);
    }

    // Each developer command first backs up the file in the state it is in.
    void backupBeforeDeveloperCommands()
    {
        TestHome home;
        QVERIFY(WriteString("Main", "Developer", "QXTR"));
        DialogRecorder dialogs;
        TfrmLogin login;
        // The two commands run at different minutes, which gives their backups different names and
        // a definite order.
        setClock(at("2026-12-14 09:00:00"));
        child<QAction>(&login, "miDecryptSQLite")->trigger();
        setClock(at("2026-12-14 09:05:00"));
        child<QAction>(&login, "miEncryptSQLite")->trigger();
        QCOMPARE(dialogs.shown.size(), 0);
        const QList<BackupEntry> made = backups();
        QCOMPARE(reasons(), QStringList({"加密数据库前", "解密数据库前"}));
        // Entry 0 is the newer one, made at 09:05 before encrypting, when the file was plain and
        // began with SQLite's standard header. Entry 1 was made at 09:00 before decrypting, so it
        // lacks the header. After both commands the live file is encrypted again.
        QVERIFY(fileBytes(made.at(0).database).startsWith("SQLite format 3"));
        QVERIFY(!fileBytes(made.at(1).database).startsWith("SQLite format 3"));
        QVERIFY(!fileBytes(home.dbPath()).startsWith("SQLite format 3"));
    }

    // Longer than 0.3 s: a progress window, and the window keeps running its
    // timers (painting, the editor's clock) meanwhile.
    void progressWindowForLongWork_data()
    {
        // The slow row sleeps 900 ms, three times the delay after which the window appears. The
        // quick row installs no hook at all.
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("shown");
        QTest::newRow("quick") << 0 << false;
        QTest::newRow("slow") << 900 << true;
    }
    void progressWindowForLongWork()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, shown);
        TestHome home;
        loginAs(PowerSuper);
        DialogRecorder dialogs;
        TfrmMain main;
        main.show();
        // msleep() blocks the thread that runs the hook. If that were the window's own thread, the
        // timer below would stand still, so the ticks counted meanwhile show that the copying
        // happens elsewhere.
        if (delayMs > 0)
            SetBackupCopyHook([delayMs](const QString&) { QThread::msleep(delayMs); });
        int ticks = 0;
        QString title;
        QTimer tick;
        tick.setInterval(50);
        connect(&tick, &QTimer::timeout, this, [&] {
            ++ticks;
            // The title has to be caught while the work runs, since the window is gone again by
            // the time trigger() returns. A QVERIFY in here leaves only the lambda, but the
            // failure is still recorded for the test.
            if (auto* dialog = visibleWindow<QProgressDialog>("dlgProgress")) {
                title = dialog->windowTitle();
                QVERIFY(dialog->isModal());
            }
        });
        tick.start();
        QElapsedTimer elapsed;
        elapsed.start();
        child<QAction>(&main, "mniBackupNow")->trigger();
        const qint64 tookMs = elapsed.elapsed();
        tick.stop();
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().kind, DialogKind::Done);
        if (shown) {
            QCOMPARE(title, QStringLiteral("立即备份"));
            // For 900 ms, 900 / 50 / 2 = 9 ticks are asked for: half of the 18 that would fit,
            // which leaves room for a busy machine.
            QVERIFY2(ticks >= delayMs / 50 / 2, qPrintable(QString::number(ticks)));
        } else if (tookMs < kProgressDelayMs - 50) {
            // (A machine too busy to back up a tiny database in time shows it.)
            QCOMPARE(title, QString());
        }
        // The window must be gone once the backup is reported, or it would go on blocking the main
        // window.
        QVERIFY(!visibleWindow<QProgressDialog>("dlgProgress"));
    }

    void failedVerificationIsReported()
    {
        TestHome home;
        loginAs(PowerSuper);
        DialogRecorder dialogs;
        TfrmMain main;
        // The hook receives the path of the copy and cuts it down to 4096 bytes, so the file
        // exists and can be named in the first message, but is no longer a whole database when the
        // check reads it.
        SetBackupCopyHook([](const QString& copy) { QFile::resize(copy, 4096); });
        setClock(at("2026-12-14 08:30:00"));
        child<QAction>(&main, "mniBackupNow")->trigger();
        // Named at once; the check follows while the clerk goes on.
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().kind, DialogKind::Done);
        // The check is still to come when trigger() returns, so the error and the removal can only
        // be tested after this wait.
        WaitForBackupCheck();
        QCOMPARE(dialogs.errors(), 1);
        const QString file =
            BackupFolderPath() + "/Data-2026-12-14-0830/Data-2026-12-14-0830.dll";
        QVERIFY2(dialogs.lastText().startsWith(
                     "备份失败：写出的备份没有通过校验，已经删除。\r\r备份文件：\r" + file +
                     "\r\r【详情】\r"),
                 qPrintable(dialogs.lastText()));
        QCOMPARE(backups().size(), 0);
        // Hidden folders are listed too: the failed backup must leave neither its named folder nor
        // a temporary one.
        QCOMPARE(
            QDir(BackupFolderPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    void restoreWindowListsTheBackups()
    {
        TestHome home;
        loginAs(PowerSuper);
        setClock(at("2026-12-13 08:02:00"));
        QVERIFY(MakeBackup(CurrentBackupJob(BackupReason::Daily)).ok);
        // Put between the two backups so that their receipt columns differ: 0 in the older one and
        // 12 in the newer.
        addReceipts("R", 12);
        // The 30 seconds are there on purpose: the list shows the time only to the minute, 16:45.
        setClock(at("2026-12-14 16:45:30"));
        QVERIFY(MakeBackup(CurrentBackupJob(BackupReason::Manual)).ok);
        TfrmMain main;
        QTableWidget* list = openRestoreWindow(main);
        QVERIFY(list->isVisible());
        QCOMPARE(list->window()->windowTitle(), QStringLiteral("恢复备份"));
        QCOMPARE(list->rowCount(), 2);
        const QList<BackupEntry> made = backups();
        // Expected cells row by row, newest first. The sizes are taken from the entries, since the
        // exact file size is not what is tested here.
        const QStringList expected[] = {
            {"2026-12-14 16:45", BackupSizeText(made.at(0).size), "12", "立即备份"},
            {"2026-12-13 08:02", BackupSizeText(made.at(1).size), "0", "每日自动备份"}};
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 4; ++column)
                QCOMPARE(list->item(row, column)->text(), expected[row].at(column));
        }
        QVERIFY(BackupSizeText(made.at(0).size).endsWith(" KB"));
        // Units are steps of 1024: 5 * 1024 * 1024 + 512 * 1024 = 5767168 bytes, which is 5.5 MB.
        QCOMPARE(BackupSizeText(5 * 1024 * 1024 + 512 * 1024), QStringLiteral("5.5 MB"));
        // No row is selected yet, so there is nothing to restore. The next test shows the button
        // enabled after a click on a row.
        QVERIFY(!child<QPushButton>(list->window(), "btnRestore")->isEnabled());

        // Shown again, the list is read again.
        list->window()->close();
        setClock(at("2026-12-15 08:00:00"));
        QVERIFY(MakeBackup(CurrentBackupJob(BackupReason::Daily)).ok);
        QCOMPARE(openRestoreWindow(main)->rowCount(), 3);
    }

    // An ordinary administrator may open the list and select a backup. The power is checked when
    // the restore button is clicked, and a refusal leaves data, backups and windows as they were.
    void restoreIsForTheSuperAdministrator()
    {
        TestHome home;
        setClock(at("2026-12-14 08:30:00"));
        QVERIFY(MakeBackup(CurrentBackupJob(BackupReason::Daily)).ok);
        addReceipts("R", 3);
        loginAs(PowerAdmin);
        DialogRecorder dialogs;
        // A yes is held ready, so if the confirmation came before the power check, the restore
        // would go ahead. The single message below shows that no question was asked.
        dialogs.answers = {true};
        TfrmMain main;
        main.show();
        QTableWidget* list = openRestoreWindow(main);
        QPushButton* restore = child<QPushButton>(list->window(), "btnRestore");
        clickRow(list, 0);
        QVERIFY(restore->isEnabled());
        QTest::mouseClick(restore, Qt::LeftButton);
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.lastText(), QStringLiteral("只有超级管理员才能使用该功能"));
        QCOMPARE(receiptCount(), 3);
        // Still one: the refusal comes before the backup that a restore makes of the current data.
        QCOMPARE(backups().size(), 1);
        QVERIFY(main.isVisible());
        QVERIFY(!ReturnToLoginPending());
    }

    // The whole way: log in, restore through the window, get the login window
    // again in the same program, log in and find the restored data.
    void restoreAndLogInAgain()
    {
        TestHome home;
        InstallTemplates(home);
        writeFile(home.dataDir() + "/Template/收据.fr3", "template A");
        addReceipts("A", 3);
        setClock(at("2026-12-14 08:30:00"));
        CloseSharedConnection();
        const BackupResult a = MakeBackup(CurrentBackupJob(BackupReason::Daily));
        QVERIFY(a.ok);
        // The state to be given up: two more receipts, five in all, and another template.
        addReceipts("B", 2);
        writeFile(home.dataDir() + "/Template/收据.fr3", "template B");
        // Later on the same day. The logins therefore find today's backup and add none, while the
        // backup made before the restore gets a name of its own.
        setClock(at("2026-12-14 11:00:00"));

        DialogRecorder dialogs;
        dialogs.answers = {true};
        // Progress of the script below: 0 waits for the first login, 1 for the main window in
        // which to restore, 2 for the login after the restore, 3 for the new main window. 4 means
        // that all of it was done.
        int step = 0;
        QPointer<TfrmMain> firstMain;
        bool firstMainGone = false;
        QStringList receipts;
        QTimer script;
        script.setInterval(20);
        // RunSession() does not return until the session ends, so the clerk's actions are played
        // from this timer. Each tick looks at which window is visible and does at most one step.
        connect(&script, &QTimer::timeout, this, [&] {
            auto* login = visibleWindow<TfrmLogin>("frmLogin");
            if ((step == 0 || step == 2) && login) {
                if (step == 2)
                    firstMainGone = firstMain.isNull();
                // Raised before the click, here and in the other steps, because the click can open
                // windows with event loops of their own. The timer fires in those too and would
                // otherwise repeat the step.
                ++step;
                QTest::mouseClick(child<QPushButton>(login, "btnLogin"), Qt::LeftButton);
            } else if (step == 1 && frmMain && frmMain->isVisible()) {
                ++step;
                firstMain = frmMain;
                QTableWidget* list = openRestoreWindow(*frmMain);
                // Looks for the backup by its time as displayed and not by a fixed row, so further
                // backups in the list would not lead to the wrong one being restored.
                int row = 0;
                while (row < list->rowCount() &&
                       list->item(row, 0)->text() != QLatin1String("2026-12-14 08:30"))
                    ++row;
                clickRow(list, row);
                QTest::mouseClick(child<QPushButton>(list->window(), "btnRestore"), Qt::LeftButton);
            } else if (step == 3 && frmMain && frmMain->isVisible() && frmMain != firstMain) {
                ++step;
                // Read while the session is still running, since closing the main window in the
                // next line ends it.
                receipts = GetList("select ReceiptNO from tb_ReceiptMain order by ReceiptNO");
                frmMain->close();
            }
        });
        script.start();
        QTimer timeout;
        timeout.setSingleShot(true);
        connect(&timeout, &QTimer::timeout, this, [&] {
            // No branch of the script matches -1, so it does nothing more while the program ends.
            // Exit code 3 tells this timeout of two minutes from the normal end with 0.
            step = -1;
            QCoreApplication::exit(3);
        });
        timeout.start(120000);
        const int code = RunSession();
        script.stop();
        timeout.stop();
        QCOMPARE(code, 0);
        QCOMPARE(step, 4);
        QVERIFY(firstMainGone);
        QCOMPARE(receipts, QStringList({"A-0", "A-1", "A-2"}));
        QCOMPARE(fileBytes(home.dataDir() + "/Template/收据.fr3"), QByteArray("template A"));
        QCOMPARE(dialogs.count(DialogKind::Confirmation), 1);
        QCOMPARE(dialogs.errors(), 0);
        QVERIFY(dialogs.lastText().startsWith("恢复成功！\r\r已恢复 2026-12-14 08:30 的备份。"));
        QVERIFY(dialogs.lastText().endsWith("\r\r请重新登录。"));
        const QList<BackupEntry> made = backups();
        QCOMPARE(made.size(), 2);
        QCOMPARE(made.first().reason, QStringLiteral("恢复备份前"));
        // Three A and two B receipts: the state replaced by the restore was itself backed up
        // first, and the message names that file, so the clerk can go back to it.
        QCOMPARE(made.first().receipts, 5);
        QVERIFY(dialogs.lastText().contains(made.first().database));
    }

    // Another front desk saves receipts the whole time; every backup is whole,
    // verified, and no save of the other program is lost.
    void backupWhileAnotherProgramSaves()
    {
        TestHome home;
        loginAs(PowerSuper);
        // Today's backup exists, so the other program makes none at its login.
        QVERIFY(MakeBackup(CurrentBackupJob(BackupReason::Daily)).ok);
        CloseSharedConnection();
        DialogRecorder dialogs;
        TfrmMain main;
        // Enough saves that a loaded machine still backs up while they run.
        constexpr int kSaves = 200;
        QProcess writer;
        writer.setProcessEnvironment(childEnvironment(home));
        // The child saves 200 receipts whose numbers begin with W, in its own process and with its
        // own connection to the same database file.
        writer.start(TABIRO_TESTCHILD, {"save", "W", QString::number(kSaves)});
        QVERIFY(writer.waitForStarted());

        int made = 0;
        QList<qint64> counts;
        // Goes on until the other program has ended, and for at least two backups in case it ends
        // very early.
        while (writer.state() != QProcess::NotRunning || made < 2) {
            // Emptied for each round, so that the checks below concern this backup alone.
            dialogs.shown.clear();
            child<QAction>(&main, "mniBackupNow")->trigger();
            QCOMPARE(dialogs.shown.size(), 1);
            QVERIFY2(dialogs.shown.first().kind == DialogKind::Done,
                     qPrintable(dialogs.lastText()));
            counts << backups().first().receipts;
            ++made;
            // Also runs the event loop, through which QProcess learns that the child has ended.
            // The limit below stops the test after 400 rounds, at least 40 seconds of waiting,
            // should the child hang.
            QTest::qWait(100);
            QVERIFY(made < 400);
        }
        QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(writer.exitCode(), 0);
        const QJsonObject result = QJsonDocument::fromJson(writer.readAllStandardOutput()).object();
        QCOMPARE(result.value("saved").toInt(), kSaves);
        QCOMPARE(result.value("inputLost").toBool(), false);
        QCOMPARE(result.value("other").toArray().size(), 0);
        // All 200 are in the live database, so no save was dropped because a backup was running at
        // the time.
        QCOMPARE(receiptCount(), kSaves);
        // Each backup is a state the database was in: the counts only grow.
        QList<qint64> sorted = counts;
        std::sort(sorted.begin(), sorted.end());
        // Equal neighbours are allowed: 3, 3, 7 passes, while 7, 3 would mean that a later backup
        // held an older state.
        QCOMPARE(counts, sorted);
        QVERIFY(counts.last() <= kSaves);
        // Some were taken while it was saving.
        QVERIFY2(
            std::any_of(counts.begin(), counts.end(), [](qint64 n) { return n > 0 && n < kSaves; }),
            qPrintable(QString::number(counts.size())));
        // Every backup is checked again from outside against the count recorded with it, including
        // the one made at the start with no receipts.
        for (const BackupEntry& backup : backups()) {
            QString error;
            QVERIFY2(VerifyBackupDatabase(backup.database, kDefaultDbKey, backup.receipts, &error),
                     qPrintable(error));
        }
    }

    // Killed while writing a backup: the database and Config.ini are as they
    // were, nothing stands under a backup's name, and the next backup clears up.
    void killedBackupLeavesNoBackup_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("while copying") << "backup-copying";
        QTest::newRow("verified, before its name") << "backup-verified";
    }
    void killedBackupLeavesNoBackup()
    {
        QFETCH(QString, step);
        TestHome home;
        addReceipts("R", 3);
        QVERIFY(WriteString("Main", "Mark", "before"));
        // Closed before the files are read, so the test's own connection has no part in the state
        // that is compared later.
        CloseSharedConnection();
        const QMap<QString, QByteArray> before = dataState(home);

        QProcess program;
        program.setProcessEnvironment(childEnvironment(home, step));
        program.start(TABIRO_TESTCHILD, {"backup"});
        QVERIFY(program.waitForFinished(60000));
        // A crash exit shows that the child really died at the named step. Had it run past that
        // step, it would have ended normally and the checks below would prove nothing.
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.readAllStandardOutput(), QByteArray());

        QCOMPARE(dataState(home), before);
        QVERIFY(TestConnection());
        QCOMPARE(receiptCount(), 3);
        const QString folder = BackupFolderPath();
        QCOMPARE(backups().size(), 0);
        // Listed without hidden entries, the folder looks empty. The next line then finds exactly
        // one hidden temporary folder, which is what the killed program left behind.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(QDir(folder).entryList({".Data-*.tmp"}, QDir::Dirs | QDir::Hidden).size(), 1);

        const BackupResult next = MakeBackup(CurrentBackupJob(BackupReason::Manual));
        QVERIFY2(next.ok, qPrintable(next.error));
        // Hidden entries count here, so the new backup being the only one means that the leftover
        // was removed.
        QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{next.backup.name});
    }

    // Killed while checking a backup already named: it stays, marked unchecked,
    // and the next login checks it.
    void killedCheckIsTakenUpAtTheNextLogin()
    {
        TestHome home;
        addReceipts("R", 3);
        CloseSharedConnection();
        const QMap<QString, QByteArray> before = dataState(home);

        QProcess program;
        program.setProcessEnvironment(childEnvironment(home, "backup-checking"));
        program.start(TABIRO_TESTCHILD, {"backup"});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        // (The window saves its place in Config.ini as it closes, and may have
        // been doing so as the kill came.)
        QCOMPARE(dataState(home).value("Data.dll"), before.value("Data.dll"));
        QCOMPARE(backups().size(), 1);
        // The receipt count is already recorded, but not the result of the check. That is how the
        // next login can tell that this backup still needs one.
        QVERIFY(!backups().first().verified);
        QCOMPARE(backups().first().receipts, 3);

        // The child dated its backup by the real time, so the clock is set to today. The login
        // then finds today's backup and takes up its check instead of making another, which the
        // size of 1 below confirms.
        setClock(QDateTime::currentDateTime());
        DialogRecorder dialogs;
        BackupAtFirstLogin();
        WaitForBackupCheck();
        QCOMPARE(dialogs.shown.size(), 0);
        QCOMPARE(backups().size(), 1);
        QVERIFY(backups().first().verified);
    }

    // Killed while restoring: the database file is the old one or the new one,
    // and the next start makes everything else agree with it.
    void killedRestoreLeavesOldOrNew_data()
    {
        // The replacement of the database file is the dividing line: killed before it, the old
        // state must come back; killed after it, the restored state must be completed.
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("restored");
        QTest::newRow("while staging") << "restore-staging" << false;
        QTest::newRow("staged") << "restore-staged" << false;
        QTest::newRow("database in place") << "restore-database" << true;
        QTest::newRow("everything in place") << "restore-swapped" << true;
    }
    void killedRestoreLeavesOldOrNew()
    {
        QFETCH(QString, step);
        QFETCH(bool, restored);
        TestHome home;
        writeFile(home.dataDir() + "/Template/收据.fr3", "template A");
        writeFile(home.dataDir() + "/Grid/tvList.ini", "grid A");
        QVERIFY(WriteString("Main", "Mark", "A"));
        addReceipts("A", 3);
        CloseSharedConnection();
        const BackupResult a = MakeBackup(CurrentBackupJob(BackupReason::Manual));
        QVERIFY(a.ok);
        // Read right after the backup. Restoring must later give back these very bytes, the
        // database file included.
        const QMap<QString, QByteArray> stateA = dataState(home);

        addReceipts("B", 2);
        writeFile(home.dataDir() + "/Template/收据.fr3", "template B");
        // This file is not in backup A. A completed restore must remove it, not merely overwrite
        // the files both states share.
        writeFile(home.dataDir() + "/Template/新.fr3", "only in B");
        writeFile(home.dataDir() + "/Grid/tvList.ini", "grid B");
        QVERIFY(WriteString("Main", "Mark", "B"));
        CloseSharedConnection();
        const QMap<QString, QByteArray> stateB = dataState(home);

        QProcess program;
        program.setProcessEnvironment(childEnvironment(home, step));
        program.start(TABIRO_TESTCHILD, {"restore", a.backup.name});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.readAllStandardOutput(), QByteArray());

        const QByteArray database = fileBytes(home.dbPath());
        // Looked at before anything else starts: the database alone already decides which state is
        // valid, and it is whole in either case.
        QCOMPARE(database, restored ? stateA.value("Data.dll") : stateB.value("Data.dll"));

        // The next start.
        DialogRecorder dialogs;
        // Building the login window is enough to bring the other files into line. The state is
        // compared before the login button is clicked.
        TfrmLogin login;
        QCOMPARE(dataState(home), restored ? stateA : stateB);
        // Hidden entries are included, so staged or set-aside files left by the killed restore
        // would show up here.
        QCOMPARE(
            QDir(home.dataDir()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({"Config.ini", "Data.dll", "Grid", "Template"}));
        QTest::mouseClick(child<QPushButton>(&login, "btnLogin"), Qt::LeftButton);
        QCOMPARE(login.result(), int(QDialog::Accepted));
        // 3 receipts from A, or 3 + 2 = 5 if the restore did not take place.
        QCOMPARE(receiptCount(), restored ? 3 : 5);
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // Killed from outside at any moment of backups made one after another: the
    // data folder is untouched and every backup under a name is whole.
    void backupKilledFromOutside_data()
    {
        QTest::addColumn<int>("delayMs");
        // Each delay is a run of its own with a fresh home and a fresh child, so the kills fall at
        // different points of the work without any step being named.
        for (int delay : {0, 25, 60, 110, 170, 260, 400})
            QTest::addRow("after %d ms", delay) << delay;
    }
    void backupKilledFromOutside()
    {
        QFETCH(int, delayMs);
        TestHome home;
        addReceipts("R", 40);
        QVERIFY(WriteString("Main", "Mark", "before"));
        CloseSharedConnection();
        const QMap<QString, QByteArray> before = dataState(home);

        QProcess program;
        program.setProcessEnvironment(childEnvironment(home));
        program.start(TABIRO_TESTCHILD, {"backups"});
        // The delay counts from the child's "started" line and not from its launch, so the time a
        // program needs to come up does not shift the moment of the kill.
        QVERIFY(program.waitForReadyRead(30000));
        QCOMPARE(program.readLine().trimmed(), QByteArray("started"));
        QThread::msleep(delayMs);
        QCOMPARE(program.state(), QProcess::Running);
        program.kill(); // SIGKILL
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);

        QCOMPARE(dataState(home), before);
        QVERIFY(TestConnection());
        QCOMPARE(receiptCount(), 40);
        const QString folder = BackupFolderPath();
        const QStringList named = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // Each visible entry must be recognised as a backup, so nothing half-written stands under
        // a normal name. An early kill may leave none, and then both sides are 0.
        QCOMPARE(named.size(), backups().size());
        for (const BackupEntry& backup : backups()) {
            QString error;
            // The data does not change during this test, so each backup must hold all 40 receipts,
            // whichever round it came from.
            QVERIFY2(VerifyBackupDatabase(backup.database, kDefaultDbKey, 40, &error),
                     qPrintable(backup.name + ": " + error));
            QCOMPARE(backup.receipts, 40);
            QVERIFY(QFileInfo(backup.folder + "/Config.ini").isFile());
        }

        const BackupResult next = MakeBackup(CurrentBackupJob(BackupReason::Manual));
        QVERIFY2(next.ok, qPrintable(next.error));
        // The next backup clears away the hidden folder the kill may have left, whatever its
        // ending, as the wider pattern shows.
        QCOMPARE(QDir(folder).entryList({".Data-*"}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // Killed from outside while restoring two backups in turn: the database is
    // always one of the two, and the next start makes the rest agree with it.
    void restoreKilledFromOutside_data()
    {
        QTest::addColumn<int>("delayMs");
        for (int delay : {0, 30, 70, 120, 200, 320, 500})
            QTest::addRow("after %d ms", delay) << delay;
    }
    void restoreKilledFromOutside()
    {
        QFETCH(int, delayMs);
        TestHome home;
        writeFile(home.dataDir() + "/Template/收据.fr3", "template A");
        writeFile(home.dataDir() + "/Grid/tvList.ini", "grid A");
        QVERIFY(WriteString("Main", "Mark", "A"));
        addReceipts("A", 3);
        CloseSharedConnection();
        const BackupResult a = MakeBackup(CurrentBackupJob(BackupReason::Manual));
        QVERIFY(a.ok);
        const QMap<QString, QByteArray> stateA = dataState(home);

        addReceipts("B", 2);
        writeFile(home.dataDir() + "/Template/收据.fr3", "template B");
        writeFile(home.dataDir() + "/Template/新.fr3", "only in B");
        writeFile(home.dataDir() + "/Grid/tvList.ini", "grid B");
        QVERIFY(WriteString("Main", "Mark", "B"));
        CloseSharedConnection();
        // Unlike in the test with named steps, state B gets a backup as well, so the child can
        // switch between the two again and again.
        const BackupResult b = MakeBackup(CurrentBackupJob(BackupReason::Manual));
        QVERIFY(b.ok);
        const QMap<QString, QByteArray> stateB = dataState(home);
        // The test tells the states apart by these bytes. If they were equal, isA below would say
        // nothing.
        QVERIFY(stateA.value("Data.dll") != stateB.value("Data.dll"));

        QProcess program;
        program.setProcessEnvironment(childEnvironment(home));
        program.start(TABIRO_TESTCHILD, {"restores", a.backup.name, b.backup.name});
        QVERIFY(program.waitForReadyRead(30000));
        QCOMPARE(program.readLine().trimmed(), QByteArray("started"));
        QThread::msleep(delayMs);
        QCOMPARE(program.state(), QProcess::Running);
        program.kill(); // SIGKILL
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);

        const QByteArray database = fileBytes(home.dbPath());
        // Which state is expected depends on when the kill fell, so it is read from the database
        // and not from the delay. The other files, the mark and the receipt count are then held
        // against that state.
        const bool isA = database == stateA.value("Data.dll");
        QVERIFY(isA || database == stateB.value("Data.dll"));

        // The next start.
        DialogRecorder dialogs;
        TfrmLogin login;
        QCOMPARE(dataState(home), isA ? stateA : stateB);
        QCOMPARE(
            QDir(home.dataDir()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({"Config.ini", "Data.dll", "Grid", "Template"}));
        QTest::mouseClick(child<QPushButton>(&login, "btnLogin"), Qt::LeftButton);
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QCOMPARE(receiptCount(), isA ? 3 : 5);
        QCOMPARE(dialogs.shown.size(), 0);
        // The backups must survive as well: being restored from, and being in use when the program
        // was killed, must not have damaged them.
        for (const BackupEntry& backup : backups()) {
            QString error;
            QVERIFY2(VerifyBackupDatabase(backup.database, kDefaultDbKey, backup.receipts, &error),
                     qPrintable(backup.name + ": " + error));
        }
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestBackup)
#include "tst_backup.moc"
