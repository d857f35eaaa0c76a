// Another copy of the program killed with SIGKILL at random moments while it
// saves receipts, edits and voids them, encrypts or decrypts the database, or
// writes Config.ini, a grid layout and a template.
// After every kill the program must start, the database must pass
// integrity_check with every receipt whole (its lines with it, no line without
// its receipt, no number twice), and each file must be its old or its new
// version, never a mixture.
//
// TABIRO_CRASH_ROUNDS sets the kills per case (a few here; bench/crash-loop
// runs hundreds), TABIRO_CRASH_SEED replays the moments of a run.

#include "support/BackupTestSupport.h"
#include "support/TestSupport.h"

#include "ui/AppGlobals.h"
#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "grids/GridHelper.h"
#include "printing/ReportTemplate.h"
#include "printing/SearchFileHelper.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"

#include <QAction>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

namespace {

int rounds()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("TABIRO_CRASH_ROUNDS", &ok);
    return ok && n > 0 ? n : 6;
}

QRandomGenerator& random()
{
    static QRandomGenerator generator = [] {
        bool ok = false;
        quint32 seed = quint32(qEnvironmentVariableIntValue("TABIRO_CRASH_SEED", &ok));
        if (!ok)
            seed = QRandomGenerator::global()->generate();
        qInfo("TABIRO_CRASH_SEED=%u", seed);
        return QRandomGenerator(seed);
    }();
    return generator;
}

QProcessEnvironment childEnvironment(const TestHome& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TABIRO_HOME", home.path());
    env.insert("HOME", home.homeDir());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("TABIRO_TEST_KILL_AT");
    return env;
}

int number(const QString& sql)
{
    return GetList(sql).value(0).toInt();
}

// Receipts with `lines` guest lines each, as the editor saves them.
void addWholeReceipts(int count, int lines)
{
    DbTransaction tx;
    for (int i = 0; i < count; ++i) {
        const QString receipt = QStringLiteral("K%1").arg(i, 4, 10, QLatin1Char('0'));
        ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, MainName, "
                   "HeadCount, AdultCount, AdultPrice, Total, RealTotal) "
                   "values ('有效', ?, ?, ?, ?, ?, 100, ?, ?)",
                   {receipt, QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"),
                    QStringLiteral("游客%1").arg(i), lines, lines, lines * 100, lines * 100});
        for (int line = 0; line < lines; ++line)
            ExecInsert("insert into tb_ReceiptDetail ([index], ReceiptNO, Years, Name) "
                       "values (?, ?, '成人', ?)",
                       {line + 1, receipt, QStringLiteral("同行%1-%2").arg(i).arg(line)});
    }
    if (!tx.commit())
        qFatal("cannot add receipts");
}

// Kills the child `mode` after a random moment once it has said it started (or,
// for a child that says nothing, after it was started).
QByteArray lastOutput;

// Returns false when the child had finished by itself before the moment came
// (allowed only with `mayFinish`).
bool runAndKill(const TestHome& home, const QStringList& arguments, bool waitsForStart,
                int minMs, int maxMs, bool mayFinish = false)
{
    bool killed = false;
    [&] {
    QProcess program;
    program.setProcessEnvironment(childEnvironment(home));
    program.start(TABIRO_TESTCHILD, arguments);
    QVERIFY(program.waitForStarted());
    if (waitsForStart) {
        QVERIFY(program.waitForReadyRead(60000));
        QCOMPARE(program.readLine().trimmed(), QByteArray("started"));
    }
    QThread::msleep(random().bounded(minMs, maxMs));
    if (mayFinish && program.state() != QProcess::Running) {
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        return;
    }
    QVERIFY2(program.state() == QProcess::Running, program.readAllStandardError().constData());
    program.kill();
    QVERIFY(program.waitForFinished(30000));
    lastOutput = program.readAllStandardOutput() + program.readAllStandardError();
    if (mayFinish && program.exitStatus() == QProcess::NormalExit)
        return; // it ended just before the kill
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    killed = true;
    }();
    return killed;
}

// What must hold after any kill: the program starts and the receipts are whole.
void checkAfterKill(int linesEach)
{
    CloseSharedConnection();
    DBPwdEmpty = false;
    DialogRecorder dialogs;
    // The next start: the login window puts right what a kill left behind.
    TfrmLogin login;
    login.show();
    QTest::mouseClick(login.findChild<QPushButton*>("btnLogin"), Qt::LeftButton);
    QCOMPARE(login.result(), int(QDialog::Accepted));
    TfrmMain main;
    main.show();
    QCOMPARE(dialogs.errors(), 0);
    QVERIFY(TestConnection());
    QCOMPARE(GetList("pragma integrity_check"), QStringList{"ok"});
    QCOMPARE(number("select count(*) from tb_ReceiptMain m where not exists "
                    "(select 1 from tb_ReceiptDetail d where d.ReceiptNO = m.ReceiptNO)"),
             0);
    QCOMPARE(number("select count(*) from tb_ReceiptDetail d where not exists "
                    "(select 1 from tb_ReceiptMain m where m.ReceiptNO = d.ReceiptNO)"),
             0);
    QCOMPARE(number("select count(*) - count(distinct ReceiptNO) from tb_ReceiptMain"), 0);
    QCOMPARE(number(QStringLiteral("select count(*) from (select ReceiptNO from tb_ReceiptDetail "
                                   "group by ReceiptNO having count(*) <> %1)")
                        .arg(linesEach)),
             0);
    QCOMPARE(number("select count(*) from tb_ReceiptMain where Status not in ('有效', '作废')"),
             0);
}

} // namespace

class TestCrash : public QObject
{
    Q_OBJECT

private slots:
    // Globals a test sets are reset here, so that a failing check cannot leave them
    // to the next test.
    void cleanup() { CurrentUser = TUser{}; }

    void savesKilledAtRandom()
    {
        TestHome home;
        CloseSharedConnection();
        int saved = 0;
        for (int round = 0; round < rounds(); ++round) {
            runAndKill(home, {"save", QStringLiteral("S%1").arg(round), "1000"}, false, 600,
                       2500);
            checkAfterKill(1);
            if (QTest::currentTestFailed()) {
                qWarning("round %d", round);
                return;
            }
            saved = number("select count(*) from tb_ReceiptMain");
        }
        qInfo("%d kills, %d receipts saved in all", rounds(), saved);
        QVERIFY(saved > 0); // the kills did come in the middle of saving
    }

    void editsAndVoidsKilledAtRandom()
    {
        TestHome home;
        addWholeReceipts(30, 2);
        CloseSharedConnection();
        for (int round = 0; round < rounds(); ++round) {
            runAndKill(home, {"edits"}, true, 0, 1500);
            checkAfterKill(2);
            QCOMPARE(number("select count(*) from tb_ReceiptMain"), 30);
            if (QTest::currentTestFailed()) {
                qWarning("round %d", round);
                return;
            }
        }
        // The edits did land: lead guests were renamed by the editor.
        QVERIFY2(number("select count(*) from tb_ReceiptMain where MainName like 'Edited-%'") > 0,
                 lastOutput.constData());
    }

    // 加密数据库 and 解密数据库 in turn, each killed at a random moment or left
    // to finish: the database always opens as the setting says, whole.
    void encryptionKilledAtRandom()
    {
        TestHome home;
        QVERIFY(WriteString("Main", "Developer", "QXTR"));
        addWholeReceipts(3000, 2);
        CloseSharedConnection();
        const QByteArray plainHeader("SQLite format 3\0", 16);
        int kills = 0;
        int finished = 0;
        for (int round = 0; round < rounds(); ++round) {
            const bool plain = fileBytes(home.dbPath()).startsWith(plainHeader);
            if (runAndKill(home, {"rekey", plain ? "encrypt" : "decrypt"}, false, 300, 1500, true))
                ++kills;
            else
                ++finished;
            checkAfterKill(2);
            QCOMPARE(DBPwdEmpty, fileBytes(home.dbPath()).startsWith(plainHeader));
            QCOMPARE(number("select count(*) from tb_ReceiptMain"), 3000);
            if (QTest::currentTestFailed()) {
                qWarning("round %d", round);
                return;
            }
        }
        qInfo("%d killed, %d finished", kills, finished);
    }

    void settingsAndLayoutKilledAtRandom()
    {
        TestHome home;
        InstallTemplates(home);
        const QString padding(2000, QLatin1Char('x'));
        const QString layout = GridLayoutPath(QStringLiteral("tvList"));
        const QString saved = TemplateFolder() + QStringLiteral("crash.fr3");
        QByteArray storedLayout;
        bool written = false;
        bool templateWritten = false;
        for (int round = 0; round < rounds(); ++round) {
            runAndKill(home, {"writes"}, true, 0, 400);
            // Config.ini is wholly one version: its counter and the whole padding.
            const QString value = ReadString("Crash", "Turn", QString());
            bool ok = value.isEmpty() && !written;
            const int turn = ok ? -1 : value.section(':', 0, 0).toInt(&ok);
            QVERIFY2(ok, qPrintable(value.left(40)));
            if (turn >= 0)
                QCOMPARE(value, QString::number(turn) + ':' + padding);
            written = written || turn >= 0;
            // The layout stored is the same every time: any copy of it is whole.
            if (QFileInfo::exists(layout)) {
                if (storedLayout.isEmpty())
                    storedLayout = fileBytes(layout);
                QCOMPARE(fileBytes(layout), storedLayout);
            }
            // The template reads, with its first text one turn's whole value.
            if (QFileInfo::exists(saved)) {
                templateWritten = true;
                ReportTemplate report;
                QString error;
                QVERIFY2(LoadTemplateFile(saved, report, &error), qPrintable(error));
                QString text;
                for (const ReportBand& band : report.bands)
                    for (const ReportObject& object : band.objects)
                        if (text.isNull() && object.kind == ObjectKind::Text)
                            text = object.text;
                bool number = false;
                text.section(':', 0, 0).toInt(&number);
                QVERIFY2(number && text.section(':', 1) == padding, qPrintable(text.left(40)));
            }
            if (QTest::currentTestFailed()) {
                qWarning("round %d", round);
                return;
            }
        }
        QVERIFY(!storedLayout.isEmpty());
        QVERIFY(templateWritten);
        // And it reads back without complaint.
        checkAfterKill(1);
        DialogRecorder dialogs;
        CurrentUser = TUser{"1", "超级管理员", {}, PowerSuper, "有效"};
        TfrmMain main;
        main.findChild<QAction*>("miRestoreLayout")->trigger();
        QCOMPARE(dialogs.errors(), 0);
    }
};

QTEST_MAIN(TestCrash)
#include "tst_crash.moc"
