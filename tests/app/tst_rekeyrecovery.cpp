// The encryption commands cannot lock the user out: a program killed at any
// step of "加密数据库" or "解密数据库" leaves a database that opens, and the next
// start puts the setting right, clears what was left behind and logs in.

#include "support/TestSupport.h"

#include "ui/AppGlobals.h"
#include "app/LoginFrm.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"

#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QByteArray kPlainHeader("SQLite format 3\0", 16);

QStringList folderEntries(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

int modeOf(const QString& path)
{
    struct stat st
    {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TestRekeyRecovery : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { CurrentUser = TUser{}; }

    void killedConversionStillLogsIn_data()
    {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("step");
        for (const bool encrypt : {true, false}) {
            for (const char* step : {"created", "exported", "swapped"}) {
                QTest::addRow("%s, killed %s", encrypt ? "encrypt" : "decrypt", step)
                    << encrypt << QString::fromLatin1(step);
            }
        }
    }
    void killedConversionStillLogsIn()
    {
        QFETCH(bool, encrypt);
        QFETCH(QString, step);
        TestHome home(encrypt ? TestHome::Database::Plain : TestHome::Database::Encrypted);
        QVERIFY(WriteString("Main", "Developer", "QXTR"));
        if (encrypt)
            QVERIFY(WriteBool("Main", "DBPwdEmpty", true));
        QVERIFY(ExecInsert("insert into tb_Guest (Name, IDCard) values (?, ?)", {"赵六", "Z6"}));
        CloseSharedConnection();
        const QByteArray config = fileBytes(home.configPath());

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TABIRO_HOME", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TABIRO_TEST_KILL_AT", step);
        program.setProcessEnvironment(env);
        program.start(TABIRO_TESTCHILD, {"rekey", encrypt ? "encrypt" : "decrypt"});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.readAllStandardOutput(), QByteArray());

        // Killed before the setting was written; the file is the old one or the
        // new one, never anything in between.
        QCOMPARE(fileBytes(home.configPath()), config);
        const bool swapped = step == "swapped";
        const bool plainNow = encrypt != swapped;
        QCOMPARE(fileBytes(home.dbPath()).startsWith(kPlainHeader), plainNow);
        if (swapped) {
            QCOMPARE(modeOf(home.dbPath()), 0600);
        } else {
            // The unfinished copy (plain data, when decrypting) was private.
            const QStringList left =
                QDir(home.dataDir()).entryList({".Data.dll.*.tmp"}, QDir::Files | QDir::Hidden);
            QCOMPARE(left.size(), 1);
            QCOMPARE(modeOf(home.dataDir() + "/" + left.first()), 0600);
        }

        // The next start.
        DBPwdEmpty = false;
        DialogRecorder dialogs;
        TfrmLogin login;
        QCOMPARE(DBPwdEmpty, plainNow);
        QCOMPARE(ReadBool("Main", "DBPwdEmpty", false), plainNow);
        QCOMPARE(folderEntries(home.dataDir()), QStringList({"Config.ini", "Data.dll"}));
        child<QPushButton>(&login, "btnLogin")->click();
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QCOMPARE(GetList("select IDCard from tb_Guest where Name = '赵六'"), QStringList{"Z6"});
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // Run to the end in a program of its own, each command leaves a file, a
    // setting and a next start that agree.
    void commandsInAnotherProgram()
    {
        TestHome home;
        QVERIFY(WriteString("Main", "Developer", "QXTR"));
        CloseSharedConnection();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TABIRO_HOME", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("TABIRO_TEST_KILL_AT");
        for (const bool encrypt : {false, true}) {
            QProcess program;
            program.setProcessEnvironment(env);
            program.start(TABIRO_TESTCHILD, {"rekey", encrypt ? "encrypt" : "decrypt"});
            QVERIFY(program.waitForFinished(60000));
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.readAllStandardOutput(), QByteArray("finished\n"));
            QCOMPARE(fileBytes(home.dbPath()).startsWith(kPlainHeader), !encrypt);
            QCOMPARE(ReadBool("Main", "DBPwdEmpty", false), !encrypt);
            QCOMPARE(modeOf(home.dbPath()), 0600);
            QCOMPARE(modeOf(home.configPath()), 0600);

            TfrmLogin login;
            QCOMPARE(DBPwdEmpty, !encrypt);
            child<QPushButton>(&login, "btnLogin")->click();
            QCOMPARE(login.result(), int(QDialog::Accepted));
        }
    }

    // What an interrupted conversion, database creation or settings write left
    // behind goes at the next start; nothing else in the folder does.
    void leftoversGoAtTheNextStart()
    {
        TestHome home;
        const QStringList leftovers = {
            ".Data.dll.0b7d6f5e-3c1a-4e8b-9d2f-1a2b3c4d5e6f.tmp",
            ".Data.dll.0b7d6f5e-3c1a-4e8b-9d2f-1a2b3c4d5e6f.tmp-journal",
            ".Data.dll.9f8e7d6c-5b4a-4321-8fed-cba987654321.new",
            ".Config.ini.11111111-2222-4333-8444-555555555555.tmp",
        };
        const QStringList kept = {"Data.dll", "notes.txt", ".Data.dll.tmp", "Data.dll.bak"};
        for (const QString& name : leftovers + kept.mid(1)) {
            QFile file(home.dataDir() + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        TfrmLogin login;
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(folderEntries(home.dataDir()), expected);
    }
};

QTEST_MAIN(TestRekeyRecovery)
#include "tst_rekeyrecovery.moc"
