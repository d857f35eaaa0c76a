// Passwords, their hashes and the database key stay inside the database and
// Config.ini: a day's typical use in another copy of the program leaves them in
// no other file and in nothing it prints; the files holding data are the
// user's alone.

#include "support/TestSupport.h"

#include "storage/BackupHelper.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"
#include "storage/PasswordHelper.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The forms a secret can take in a file or an output: as text in UTF-8 and
// UTF-16, and its UTF-8 bytes in hexadecimal (as a raw key is written).
QList<QByteArray> forms(const QString& secret)
{
    const QByteArray utf8 = secret.toUtf8();
    QByteArray utf16(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2);
    return {utf8, utf16, utf8.toHex(), utf8.toHex().toUpper()};
}

mode_t modeOf(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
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

} // namespace

class TestSecrets : public QObject
{
    Q_OBJECT

private slots:
    void typicalUseLeavesNoSecretBehind()
    {
        const QString admin = QStringLiteral("超级管理员");
        const QString first = QStringLiteral("Quail7'pw-first");
        const QString second = QStringLiteral("Heron9\"pw-second");
        const QString other = QStringLiteral("Otter5;pw-other");
        const QString key = QStringLiteral("Zx81kQp2wLm7Vt");

        TestHome home(TestHome::Database::Plain);
        InstallTemplates(home);
        QVERIFY(WriteString("Main", "Developer", "QXTR"));
        QVERIFY(WriteString(kDbKeySection, kDbKeyName, key));
        const QString firstHash = HashPassword(first);
        QVERIFY(ExecUpdate("update tb_User set Password = ? where RealName = ?", {firstHash, admin}));
        CloseSharedConnection();
        // What the test placed there itself is not the program's to guard.
        QSet<QString> placed;
        for (QDirIterator it(home.dataDir(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            placed << it.next();

        QByteArray output;
        const auto run = [&](const QStringList& args) {
            QProcess program;
            program.setProcessEnvironment(childEnvironment(home));
            program.start(TABIRO_TESTCHILD, args);
            QVERIFY(program.waitForFinished(120000));
            const QByteArray out = program.readAllStandardOutput();
            const QByteArray err = program.readAllStandardError();
            QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                     (args.join(' ').toUtf8() + ": " + out + err).constData());
            QVERIFY2(out.startsWith("finished") || out.contains("\nfinished"),
                     (out + err).constData());
            output += out + err;
        };
        // The developer command encrypts the plain database under the key.
        run({"rekey", "encrypt"});
        const QString pdf = home.homeDir() + QStringLiteral("/receipt.pdf");
        run({"session", admin, first, second, QStringLiteral("Wang Wu"), other, pdf});
        QVERIFY2(output.contains("修改成功"), output.constData());
        QVERIFY2(output.contains("增加成功"), output.constData());
        QVERIFY(QFile::exists(pdf));
        QVERIFY(!fileBytes(home.dbPath()).startsWith("SQLite format 3"));
        // Read here under the key the other program encrypted it with.
        CloseSharedConnection();
        DBPwdEmpty = ReadBool("Main", "DBPwdEmpty", false);
        QVERIFY(!DBPwdEmpty);

        // The hashes as now stored: the changed password's and the new user's.
        QStringList hashes = GetList("select Password from tb_User where Password <> ''");
        QCOMPARE(hashes.size(), 2);
        for (const QString& hash : hashes)
            QVERIFY(IsPasswordHash(hash));
        hashes << firstHash;

        QList<QPair<QString, QByteArray>> secrets;
        for (const QString& secret : QStringList{first, second, other, key} + hashes)
            for (const QByteArray& form : forms(secret))
                secrets.append({secret, form});

        for (const auto& [secret, form] : secrets)
            QVERIFY2(!output.contains(form), qPrintable("printed: " + secret));

        // A backup is a copy of the database with the Config.ini that opens it
        // (the one made before encrypting, of the database as it was then);
        // those copies are held to the rules of their originals below.
        const QString dataBase = QFileInfo(home.dbPath()).canonicalFilePath();
        const QString config = QFileInfo(home.configPath()).canonicalFilePath();
        const QString backups = QFileInfo(BackupFolderPath()).canonicalFilePath();
        QVERIFY(!backups.isEmpty());
        QStringList backupCopies;
        int scanned = 0;
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = QFileInfo(files.next()).canonicalFilePath();
            if (path == dataBase || path == config)
                continue;
            const QFileInfo info(path);
            if (info.absolutePath().startsWith(backups + '/') &&
                (info.suffix() == QLatin1String("dll") ||
                 info.fileName() == QLatin1String("Config.ini"))) {
                backupCopies << path;
                continue;
            }
            const QByteArray bytes = fileBytes(path);
            ++scanned;
            for (const auto& [secret, form] : secrets)
                QVERIFY2(!bytes.contains(form), qPrintable(secret + " in " + path));
        }
        QVERIFY(scanned > 0); // the printed receipt at least

        // What holds data is readable by the user only; the stored list layout
        // is among it.
        QVERIFY(!QDir(home.dataDir() + QStringLiteral("/Grid"))
                     .entryList({QStringLiteral("*.ini")}, QDir::Files)
                     .isEmpty());
        QCOMPARE(modeOf(home.dbPath()), mode_t(0600));
        QCOMPARE(modeOf(home.configPath()), mode_t(0600));
        // The copy made before the database was encrypted, and the one asked for.
        QVERIFY2(backupCopies.size() >= 2, qPrintable(backupCopies.join('\n')));
        for (const QString& copy : backupCopies)
            QCOMPARE(modeOf(copy), mode_t(0600));
        for (QString folder = QFileInfo(backupCopies.first()).absolutePath();
             folder.startsWith(backups); folder = QFileInfo(folder).absolutePath())
            QCOMPARE(modeOf(folder), mode_t(0700));
        QDirIterator data(home.dataDir(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (data.hasNext()) {
            const QString path = data.next();
            if (placed.contains(path) && path != home.dbPath() && path != home.configPath())
                continue;
            const mode_t mode = modeOf(path);
            QVERIFY2((mode & 077) == 0,
                     qPrintable(path + QStringLiteral(": %1").arg(mode, 0, 8)));
        }
    }
};

QTEST_MAIN(TestSecrets)
#include "tst_secrets.moc"
