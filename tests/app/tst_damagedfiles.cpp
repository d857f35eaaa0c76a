// Damaged files met at the start of a day: the database and Config.ini as the
// login window finds them, the list's stored layout as the main window finds
// it. A database that cannot be read gives a clear message; settings and a
// layout are read as far as they go; nothing crashes and no default is written
// over what was there.

#include "support/BackupTestSupport.h"
#include "support/TestSupport.h"
#include "support/TypeText.h"

#include "ui/AppGlobals.h"
#include "app/LoginFrm.h"
#include "app/MainFrm.h"
#include "app/SessionHelper.h"
#include "grids/DataGridView.h"
#include "receipts/ListFrm.h"
#include "grids/GridHelper.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

namespace {

QByteArray garbage(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(20261214);
    for (char& c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

struct Login
{
    bool accepted = false;
    QList<DialogRequest> shown;
};

Login logIn()
{
    DBPwdEmpty = false;
    DialogRecorder dialogs;
    TfrmLogin login;
    login.show();
    QTest::mouseClick(login.findChild<QPushButton*>("btnLogin"), Qt::LeftButton);
    return {login.result() == QDialog::Accepted, dialogs.shown};
}

QString texts(const QList<DialogRequest>& shown)
{
    QStringList all;
    for (const DialogRequest& r : shown)
        all << r.title + ": " + r.text;
    return all.join(" | ");
}

} // namespace

class TestDamagedFiles : public QObject
{
    Q_OBJECT

private slots:
    // Globals a test sets are reset here, so that a failing check cannot leave them
    // to the next test.
    void cleanup() { CurrentUser = TUser{}; }

    // A database that cannot be read stops the login with a message and is left
    // exactly as it was: the agency's data may still be saved from it.
    void unreadableDatabase_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("zero bytes") << "zero";
        QTest::newRow("cut to half") << "half";
        QTest::newRow("cut inside the first page") << "header";
        QTest::newRow("another key in Config.ini") << "key";
        QTest::newRow("garbage") << "garbage";
    }
    void unreadableDatabase()
    {
        QFETCH(QString, damage);
        TestHome home;
        addReceipts("R", 200);
        CloseSharedConnection();
        QByteArray bytes = fileBytes(home.dbPath());
        if (damage == "zero")
            bytes.clear();
        else if (damage == "half")
            bytes.truncate(bytes.size() / 2);
        else if (damage == "header")
            bytes.truncate(100);
        else if (damage == "garbage")
            bytes = garbage(bytes.size());
        writeFile(home.dbPath(), bytes);
        if (damage == "key")
            QVERIFY(WriteString("Main", "DBKey", "not the key"));
        const QByteArray config = fileBytes(home.configPath());

        const Login login = logIn();
        QVERIFY2(!login.accepted, qPrintable(texts(login.shown)));
        QVERIFY2(!login.shown.isEmpty(), "no message");
        QCOMPARE(login.shown.last().kind, DialogKind::Error);
        QVERIFY2(login.shown.last().text.contains(QStringLiteral("数据库")),
                 qPrintable(texts(login.shown)));
        QVERIFY(!texts(login.shown).contains(kDefaultDbKey));
        QCOMPARE(fileBytes(home.dbPath()), bytes);
        // The settings stay (the login window adds only its place on screen).
        QVERIFY2(fileBytes(home.configPath()).startsWith(config),
                 fileBytes(home.configPath()).constData());
    }

    // Config.ini that is not a settings file at all, or far too big: the
    // program starts on its defaults at once and the database is untouched.
    void damagedConfig_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("binary garbage") << garbage(64 * 1024);
        QTest::newRow("50 MB") << QByteArray("[Main]\nLastLogin=超级管理员\n") +
                                      QByteArray(50 * 1024 * 1024, 'x');
        QTest::newRow("one 50 MB line") << QByteArray("[Main]\nPad=") +
                                               QByteArray(50 * 1024 * 1024, 'y') + "\n";
    }
    void damagedConfig()
    {
        QFETCH(QByteArray, content);
        TestHome home;
        addReceipts("R", 5);
        CloseSharedConnection();
        const QByteArray database = fileBytes(home.dbPath());
        writeFile(home.configPath(), content);

        const Login login = logIn();
        QVERIFY2(login.accepted, qPrintable(texts(login.shown)));
        TfrmMain main;
        main.show();
        QCOMPARE(receiptCount(), 5);
        CloseSharedConnection();
        QCOMPARE(fileBytes(home.dbPath()), database);
        // Too big to be settings: read as none, and never written over.
        if (content.size() > 1024 * 1024)
            QVERIFY(fileBytes(home.configPath()) == content);
    }

    // A stored layout that is damaged is read as far as it makes sense, and the
    // list shows with sane columns; a file that is no layout at all is named in
    // a message. Either way the file stays as it was until the layout is stored.
    void damagedLayout_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("named");
        QTest::newRow("binary garbage") << garbage(4096) << true;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("another file's text")
            << QByteArray("[Main]\nLastLogin=x\n[Column0]\nWidth=-99999999\n") << true;
        QTest::newRow("absurd numbers")
            << QByteArray("[View]\nVersion=99\nColumnCount=2147483647\n[Column1]\n"
                          "Field=Total\nWidth=-99999999\nPosition=99999\nSortOrder=7\n"
                          "GroupIndex=-5\n[Column2]\nField=Remark\nWidth=2147483647\n")
            << false;
    }
    void damagedLayout()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, named);
        TestHome home;
        addReceipts("R", 5);
        writeFile(GridLayoutPath(QStringLiteral("tvList")), content);
        CurrentUser = TUser{"1", "超级管理员", {}, PowerSuper, "有效"};
        DialogRecorder dialogs;
        TfrmMain main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QCOMPARE(dialogs.errors(), named ? 1 : 0);
        if (named)
            QVERIFY2(dialogs.lastText().contains(QStringLiteral("tvList.ini")),
                     qPrintable(dialogs.lastText()));
        DataGridView* tv = main.frmList->view();
        QCOMPARE(tv->visibleRecordCount(), 5);
        int shown = 0;
        for (int c = 0; c < tv->columnCount(); ++c) {
            if (!tv->column(c).visible)
                continue;
            ++shown;
            QVERIFY2(tv->column(c).width > 0 && tv->column(c).width < 5000,
                     qPrintable(QString::number(tv->column(c).width)));
        }
        QVERIFY(shown > 0);
        QCOMPARE(fileBytes(GridLayoutPath(QStringLiteral("tvList"))), content);
    }

    // The message about a damaged layout comes while the main window is being
    // built, as the only window on screen; closing it leaves the program running
    // and the main window comes.
    void layoutMessageAtLoginKeepsTheProgram()
    {
        TestHome home;
        addReceipts("R", 5);
        CloseSharedConnection();
        writeFile(GridLayoutPath(QStringLiteral("tvList")), garbage(4096));
        DBPwdEmpty = false;
        SetDialogHandler({}); // the real message box, as the clerk gets it
        // A list of a hundred thousand receipts is read in the background.
        qputenv("TABIRO_LIST_SYNC_MS", "0");
        const auto syncAgain = qScopeGuard([] { qunsetenv("TABIRO_LIST_SYNC_MS"); });
        int step = 0;
        QString message;
        bool mainShown = false;
        QTimer script;
        script.setInterval(20);
        connect(&script, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible())
                    continue;
                if (step == 0 && w->objectName() == QLatin1String("frmLogin")) {
                    ++step;
                    QTest::mouseClick(w->findChild<QPushButton*>("btnLogin"), Qt::LeftButton);
                    return;
                }
                if (auto* box = qobject_cast<QMessageBox*>(w); box && step == 1) {
                    ++step;
                    message = box->text() + box->informativeText();
                    QTest::keyClick(box, Qt::Key_Return);
                    return;
                }
                if (auto* main = qobject_cast<TfrmMain*>(w); main && step == 2) {
                    ++step;
                    mainShown = true;
                    main->close();
                    return;
                }
            }
        });
        script.start();
        QTimer timeout;
        timeout.setSingleShot(true);
        connect(&timeout, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    qWarning() << "still on screen" << w << step;
            QCoreApplication::exit(3);
        });
        timeout.start(60000);
        const int code = RunSession();
        script.stop();
        timeout.stop();
        QCOMPARE(code, 0);
        QVERIFY2(message.contains(QStringLiteral("tvList.ini")), qPrintable(message));
        QVERIFY(mainShown);
        QCOMPARE(step, 3);
    }

    // Config.ini as an older installation left it, in GBK: the login window
    // reads the names right, and the first write keeps every setting, now in
    // UTF-8.
    void gbkConfigAtLogin()
    {
        TestHome home;
        addReceipts("R", 3);
        CloseSharedConnection();
        const QByteArray gbWangWu("\xCD\xF5\xCE\xE5");                       // 王五
        const QByteArray gbAgency("\xB1\xB1\xBE\xA9\xC2\xC3\xD0\xD0\xC9\xE7"); // 北京旅行社
        QByteArray config = fileBytes(home.configPath());
        QVERIFY(!config.contains("LastLogin"));
        const QByteArray main = "[Main]\r\nLastLogin=" + gbWangWu + "\r\nAgency=" + gbAgency;
        if (config.contains("[Main]"))
            config.replace("[Main]", main);
        else
            config = main + "\r\n" + config;
        config.prepend("; " + gbAgency + "\r\n");
        writeFile(home.configPath(), config);
        const QByteArray database = fileBytes(home.dbPath());

        DBPwdEmpty = false;
        DialogRecorder dialogs;
        TfrmLogin login;
        login.show();
        auto* name = login.findChild<QComboBox*>("cbbRealname");
        QCOMPARE(name->currentText(), QStringLiteral("王五"));
        // The clerk types the user who logs in now.
        name->lineEdit()->selectAll();
        typeText(name->lineEdit(), QStringLiteral("超级管理员"));
        QTest::mouseClick(login.findChild<QPushButton*>("btnLogin"), Qt::LeftButton);
        QVERIFY2(login.result() == QDialog::Accepted, qPrintable(texts(dialogs.shown)));
        QCOMPARE(dialogs.errors(), 0);
        QCOMPARE(receiptCount(), 3);

        const QString after = QString::fromUtf8(fileBytes(home.configPath()));
        QVERIFY2(after.contains(QStringLiteral("LastLogin=超级管理员")), qPrintable(after));
        QVERIFY2(after.contains(QStringLiteral("Agency=北京旅行社")), qPrintable(after));
        QVERIFY2(after.contains(QStringLiteral("; 北京旅行社")), qPrintable(after));
        QCOMPARE(ReadString("Main", "Agency", QString()), QStringLiteral("北京旅行社"));
        CloseSharedConnection();
        QCOMPARE(fileBytes(home.dbPath()), database);
    }
};

QTEST_MAIN(TestDamagedFiles)
#include "tst_damagedfiles.moc"
