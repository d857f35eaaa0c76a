#include "support/TestSupport.h"
#include "support/TypeText.h"
#include "ui/AppGlobals.h"
#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "receipts/EditFrm.h"
#include "storage/AppPaths.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"
#include "storage/PgConnection.h"
#include "storage/ServerEdition.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const QString kMainSection = QStringLiteral("Main");

// Every file under `folder` whose bytes hold `secret`.
QStringList filesHolding(const QString& folder, const QByteArray& secret)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (fileBytes(path).contains(secret))
            found << path;
    }
    return found;
}

// Answers the password boxes the program opens, one answer each in order,
// typing it and pressing Enter; their labels are collected.
void answerPasswordBoxes(QStringList answers, QStringList* labels)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answers, labels]() mutable {
        auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!box || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        labels->append(box->labelText());
        auto* edit = box->findChild<QLineEdit*>();
        QTest::keyClicks(edit, answers.takeFirst());
        QTest::keyClick(edit, Qt::Key_Return);
        if (answers.isEmpty())
            poll->deleteLater();
    });
    poll->start(20);
}

} // namespace

// The network edition as a clerk meets it: the server named in Config.ini, the
// password asked at login, the status bar, and a server that goes away.
class TestServerEdition : public QObject
{
    Q_OBJECT

    PgSettings m_admin;
    std::unique_ptr<PgConnection> m_adminConnection;
    QString m_clerkPassword;

    bool haveServer() const { return m_admin.isSet(); }

    // The home's server database as the program reaches it over TCP, with a
    // password and TLS when offered; nothing about the password in Config.ini.
    void nameServerByTcp()
    {
        // Still the administrator's connection to the home's database.
        QVERIFY(ExecAffected(QStringLiteral("grant all on all tables in schema public "
                                            "to tabiro_desk")) >= 0);
        QVERIFY(ExecAffected(QStringLiteral("grant all on all sequences in schema public "
                                            "to tabiro_desk")) >= 0);
        WriteString(kMainSection, QStringLiteral("ServerHost"), QStringLiteral("127.0.0.1"));
        WriteString(kMainSection, QStringLiteral("ServerUser"), QStringLiteral("tabiro_desk"));
    }

private slots:
    void initTestCase()
    {
        m_admin = PgSettings::fromEnvironment();
        if (!haveServer())
            QSKIP("no PostgreSQL cluster named by TABIRO_PG_* (scripts/pg-cluster)");
        qputenv("TABIRO_TEST_ENGINE", "server");
        m_adminConnection = std::make_unique<PgConnection>();
        QString error;
        QVERIFY2(m_adminConnection->open(m_admin, &error), qPrintable(error));
        m_clerkPassword = QStringLiteral("Pw-%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
        const QString verb =
            m_adminConnection->exec(QStringLiteral("select 1 from pg_roles where rolname = "
                                                   "'tabiro_desk'")) > 0
                ? QStringLiteral("alter")
                : QStringLiteral("create");
        // The password is made here; ALTER/CREATE ROLE take no bound values.
        QVERIFY(m_adminConnection->exec(QStringLiteral("%1 role tabiro_desk login password '%2'")
                                            .arg(verb, m_clerkPassword)) >= 0);
    }

    void cleanup() { CurrentUser = TUser{}; }

    // Config.ini names the server: logging in works on it, the status bar says
    // where the data is, and the file backup commands are gone.
    void loginAndStatusBarOnTheServer()
    {
        TestHome home;
        UseServerBackend(nullptr); // as at a program start: only Config.ini names it
        // A desk of the network edition has no database file of its own.
        QVERIFY(QFile::remove(home.dbPath()));
        QString error;
        QVERIFY2(PrepareDataHome(&error), qPrintable(error));
        DialogRecorder dialogs;
        TfrmLogin login;
        QVERIFY(OnServer());
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QTest::keyClick(child<QLineEdit>(&login, "edtPassword"), Qt::Key_Return);
        QVERIFY2(login.result() == QDialog::Accepted, qPrintable(dialogs.lastText()));
        CurrentUser = TUser{"1", "超级管理员", {}, PowerSuper, "有效"};
        TfrmMain main;
        main.show();
        QCOMPARE(child<QLabel>(&main, "StatusPanel2")->text(),
                 QStringLiteral("数据库: 网络版 ") + m_admin.host + u'/' + home.serverDatabase());
        for (const char* name : {"mniOpenBackupFolder", "mniBackupNow", "mniRestoreBackup"})
            QVERIFY2(!child<QAction>(&main, name)->isVisible(), name);
        // Writes land on the server, not in the local file.
        QVERIFY(ExecInsert(QStringLiteral("insert into tb_Remark (Name) values (?)"),
                           {QStringLiteral("到店付款")}));
        QVERIFY(!QFile::exists(home.dbPath()));
    }

    // Without a password file the password is asked for, again when it was
    // wrong, and it is written nowhere.
    void passwordAskedAtLoginAndNeverWritten()
    {
        TestHome home;
        nameServerByTcp();
        UseServerBackend(nullptr);
        QStringList labels;
        answerPasswordBoxes({QStringLiteral("wrong-password"), m_clerkPassword}, &labels);
        TfrmLogin login;
        QCOMPARE(labels.size(), 2);
        QVERIFY2(labels.at(0).startsWith(QStringLiteral("请输入数据库服务器")), qPrintable(labels.at(0)));
        QVERIFY2(labels.at(1).startsWith(QStringLiteral("密码不对")), qPrintable(labels.at(1)));
        QVERIFY(OnServer());
        QVERIFY(TestConnection());
        QCOMPARE(GetList(QStringLiteral("select current_user")), QStringList{"tabiro_desk"});
        QCOMPARE(filesHolding(home.path(), m_clerkPassword.toUtf8()), QStringList{});
    }

    // The server drops the connection while a clerk fills in a receipt: the save
    // says so in Chinese and keeps what was typed; the next save connects again
    // and stores the receipt once.
    void lostServerKeepsTheInputAndTheNextSaveWorks()
    {
        TestHome home;
        CurrentUser = TUser{"1", "超级管理员", {}, PowerSuper, "有效"};
        QVERIFY(ExecInsert(QStringLiteral("insert into tb_Tours (Destination, StartDate, Bus, "
                                          "AdultPrice, ChildPrice, Remark) values "
                                          "('黄山二日游', '2024-05-01 07:30:00', '东广场', 580, 290, '')")));
        TfrmMain main;
        main.show();
        main.PageControl1->setCurrentIndex(1);
        TfrmEdit* e = main.frmEdit;
        e->cbbDestination->setFocus();
        QTest::keyClick(e->cbbDestination, Qt::Key_Down);
        e->edtMainName->setFocus();
        typeText(e->edtMainName, "赵六");
        e->edtAdultCount->setFocus();
        e->edtAdultCount->selectAll();
        QTest::keyClicks(e->edtAdultCount, "2");

        // Another session ends this desk's connection, as a server restart does.
        QVERIFY(m_adminConnection->exec(
                    QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                                   "where datname = ? and pid <> pg_backend_pid()"),
                    {home.serverDatabase()}) >= 1);

        DialogRecorder dialogs;
        QTest::mouseClick(e->btnSave, Qt::LeftButton);
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY2(dialogs.lastText().startsWith(kDbLostText), qPrintable(dialogs.lastText()));
        QCOMPARE(e->edtMainName->text(), QStringLiteral("赵六"));
        QCOMPARE(e->edtAdultCount->text(), QStringLiteral("2"));

        QTest::mouseClick(e->btnSave, Qt::LeftButton);
        QCOMPARE(dialogs.lastText(), QStringLiteral("保存成功，可在【历史记录】界面继续打印"));
        QCOMPARE(GetList(QStringLiteral("select MainName || ':' || AdultCount from tb_ReceiptMain")),
                 QStringList{"赵六:2"});
    }
};

QTEST_MAIN(TestServerEdition)
#include "tst_serveredition.moc"
