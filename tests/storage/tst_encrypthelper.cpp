#include "support/TestSupport.h"

#include "storage/DbHelper.h"
#include "storage/EncryptHelper.h"
#include "storage/IniHelper.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

namespace {

const QByteArray kPlainHeader("SQLite format 3\0", 16);

bool isPlainFile(const QString& path)
{
    return fileBytes(path).startsWith(kPlainHeader);
}

// What the stock command-line tool sees when it opens the file without a key.
QString tablesSeenWithoutKey(const QString& path)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlcipher"), {path, QStringLiteral(".tables")});
    if (!tool.waitForFinished(30000))
        return QStringLiteral("(sqlcipher did not run)");
    return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
}

QStringList folderEntries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestEncryptHelper : public QObject
{
    Q_OBJECT

private slots:
    void encryptThenDecryptKeepsTheData()
    {
        TestHome home(TestHome::Database::Plain);
        DialogRecorder dialogs;
        QVERIFY(ExecInsert("insert into tb_Guest (Name, IDCard) values (?, ?)", {"王五", "O'1"}));
        QVERIFY(tablesSeenWithoutKey(home.dbPath()).contains("tb_ReceiptMain"));

        QVERIFY2(EncryptSQLite(), qPrintable(dialogs.lastText()));
        QVERIFY(!isPlainFile(home.dbPath()));
        QVERIFY(!tablesSeenWithoutKey(home.dbPath()).contains("tb_ReceiptMain"));
        DBPwdEmpty = true;
        QVERIFY(!TestConnection());
        DBPwdEmpty = false;
        QVERIFY(TestConnection());
        QCOMPARE(GetList("select IDCard from tb_Guest where Name = '王五'"), QStringList{"O'1"});

        QVERIFY2(DecryptSQLite(), qPrintable(dialogs.lastText()));
        QVERIFY(isPlainFile(home.dbPath()));
        QVERIFY(tablesSeenWithoutKey(home.dbPath()).contains("tb_ReceiptMain"));
        QVERIFY(!TestConnection()); // still keyed
        DBPwdEmpty = true;
        QCOMPARE(GetList("select IDCard from tb_Guest where Name = '王五'"), QStringList{"O'1"});
        QCOMPARE(GetList("select count(*) from tb_Translate"), QStringList{"2"});

        QCOMPARE(dialogs.shown.size(), 0);
        QCOMPARE(folderEntries(home.dataDir()), QStringList{"Data.dll"});
    }

    void usesTheKeySetting()
    {
        TestHome home(TestHome::Database::Plain);
        DialogRecorder dialogs;
        QVERIFY(WriteString("Main", "DBKey", "另一把钥匙"));
        QVERIFY2(EncryptSQLite(), qPrintable(dialogs.lastText()));
        DBPwdEmpty = false;
        QVERIFY(TestConnection());
        QVERIFY(WriteString("Main", "DBKey", "Kp4wZr8tNq2Yd"));
        QVERIFY(!TestConnection());
        QCOMPARE(dialogs.shown.size(), 0);
    }

    // A command run against a file in the wrong state, or with the wrong key,
    // reports the error and leaves the file exactly as it was.
    void failureLeavesTheFileUntouched_data()
    {
        QTest::addColumn<int>("database");
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("method");
        QTest::newRow("encrypt an encrypted file")
            << int(TestHome::Database::Encrypted) << true << QString() << "EncryptSQLite";
        QTest::newRow("decrypt a plain file")
            << int(TestHome::Database::Plain) << false << QString() << "DecryptSQLite";
        QTest::newRow("decrypt with a wrong key")
            << int(TestHome::Database::Encrypted) << false << "wrong"
            << "DecryptSQLite";
        QTest::newRow("encrypt with an empty key") << int(TestHome::Database::Plain) << true << ""
                                                   << "EncryptSQLite";
        QTest::newRow("encrypt a missing file")
            << int(TestHome::Database::None) << true << QString() << "EncryptSQLite";
        QTest::newRow("decrypt a missing file")
            << int(TestHome::Database::None) << false << QString() << "DecryptSQLite";
    }
    void failureLeavesTheFileUntouched()
    {
        QFETCH(int, database);
        QFETCH(bool, encrypt);
        QFETCH(QString, key);
        QFETCH(QString, method);
        TestHome home{TestHome::Database(database)};
        if (!key.isNull())
            QVERIFY(WriteString("Main", "DBKey", key));
        const QStringList entries = folderEntries(home.dataDir());
        const QByteArray before = fileBytes(home.dbPath());
        DialogRecorder dialogs;

        QVERIFY(!(encrypt ? EncryptSQLite() : DecryptSQLite()));
        QCOMPARE(dialogs.errors(), 1);
        QVERIFY(dialogs.lastText().startsWith("【方法】" + method + "\r\n\r\n【详情】\r\n"));
        QVERIFY(!dialogs.lastText().contains("Kp4wZr8tNq2Yd"));
        QCOMPARE(fileBytes(home.dbPath()), before);
        QCOMPARE(folderEntries(home.dataDir()), entries);
    }

    // The shared connection must not keep the replaced file alive.
    void openConnectionDoesNotSurviveTheSwap()
    {
        TestHome home;
        DialogRecorder dialogs;
        QVERIFY(ExecInsert("insert into tb_Remark (Name) values ('一')"));
        QVERIFY2(DecryptSQLite(), qPrintable(dialogs.lastText()));
        DBPwdEmpty = true;
        QVERIFY(ExecInsert("insert into tb_Remark (Name) values ('二')"));
        QVERIFY2(EncryptSQLite(), qPrintable(dialogs.lastText()));
        DBPwdEmpty = false;
        QCOMPARE(GetList("select Name from tb_Remark order by ID"), QStringList({"一", "二"}));
        QCOMPARE(dialogs.shown.size(), 0);
    }
};

QTEST_MAIN(TestEncryptHelper)
#include "tst_encrypthelper.moc"
