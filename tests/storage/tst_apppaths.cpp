/*
 * Checks how the program tells an installed copy from a portable one, how TABIRO_HOME names the
 * data home, and what the user is told when the data folder cannot be used. The folder tests build
 * a small tree on disk, set permissions on it, call the storage functions and compare answers or
 * messages. Where missing write permission is the point, the call runs inside a block that holds
 * an ActAsOtherUser, and the results are judged after that block has ended. Startup is covered
 * through PrepareDataFolder, whose dialogs are recorded instead of shown, and through
 * AcceptArguments.
 */
#include "support/TestSupport.h"

#include "app/StartupHelper.h"
#include "storage/AppPaths.h"
#include "storage/DbHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Passed as the group id as well as the user id.
constexpr uid_t kNobody = 65534;

// Permissions do not stop the superuser: while this lives, the process acts as
// "nobody", so that a folder or file without write permission is one. Only file
// system checks run meanwhile.
class ActAsOtherUser
{
public:
    // Does nothing when no switch is wanted or the process is not the superuser: an ordinary user
    // is bound by permissions already, and ready() stays true.
    explicit ActAsOtherUser(bool wanted)
    {
        if (!wanted || ::geteuid() != 0)
            return;
        // The group goes first: once the effective user is no longer 0, the process may not change
        // its group to this one.
        m_switched = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
        m_failed = !m_switched;
    }
    ~ActAsOtherUser()
    {
        // The reverse order of the constructor: the user must be 0 again before the group can be
        // set to 0. Only the effective ids were changed, so the way back is open. Going on with
        // the wrong identity would falsify every later test, hence the abort.
        if (m_switched && (::seteuid(0) != 0 || ::setegid(0) != 0))
            qFatal("cannot become the superuser again");
    }
    // The destructor of a copy would give the rights back while the first object still counts on
    // being without them.
    ActAsOtherUser(const ActAsOtherUser&) = delete;
    ActAsOtherUser& operator=(const ActAsOtherUser&) = delete;
    // False only after a switch that was needed and did not work; the tests then skip instead of
    // judging an answer given with superuser rights.
    bool ready() const { return !m_failed; }

private:
    bool m_switched = false;
    bool m_failed = false;
};

// Creates the file or replaces its content. A failure ends the program, because a QVERIFY in here
// would leave only this helper and the calling test would run on without its file.
void makeFile(const QString& path, const QByteArray& bytes = "x")
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data is not run by itself but fills
// the table for the slot of the same name.
class TestAppPaths : public QObject
{
    Q_OBJECT

private slots:
    // The rows spell out an order of precedence: Data beside the executable means portable, even
    // in a read-only folder or next to an installed layout. Without it, share/tabiro/Data means
    // installed. With neither, write permission decides.
    void layoutOfTheProgramFolder_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("installed");
        // Folders are made below a prefix; the program's folder is prefix/bin.
        QTest::newRow("build folder with Data beside the executable")
            << QStringList{"bin/Data"} << false << false;
        QTest::newRow("portable copy in a read-only folder")
            << QStringList{"bin/Data"} << true << false;
        QTest::newRow("Data beside wins over an installed layout")
            << QStringList{"bin/Data", "share/tabiro/Data"} << false << false;
        QTest::newRow("installed under a writable prefix")
            << QStringList{"bin", "share/tabiro/Data"} << false << true;
        QTest::newRow("installed under a read-only prefix")
            << QStringList{"bin", "share/tabiro/Data"} << true << true;
        // These two rows differ in nothing but write permission, and the expected answer turns
        // with it.
        QTest::newRow("writable folder without Data") << QStringList{"bin"} << false << false;
        QTest::newRow("read-only folder without Data") << QStringList{"bin"} << true << true;
    }
    void layoutOfTheProgramFolder()
    {
        QFETCH(QStringList, folders);
        QFETCH(bool, readOnly);
        QFETCH(bool, installed);
        QTemporaryDir prefix;
        // QTemporaryDir gives access to the owner alone. Others need to read and enter the prefix,
        // or the switched user would be stopped there and never get as far as bin.
        QVERIFY(QFile::setPermissions(prefix.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner | QFile::ReadOther |
                                                         QFile::ExeOther));
        for (const QString& folder : folders)
            QVERIFY(QDir(prefix.path()).mkpath(folder));
        // The layout functions are given the folder with its slash at the end, and return folders
        // in the same form.
        const QString bin = prefix.path() + "/bin/";
        if (readOnly)
            QVERIFY(::chmod(QFile::encodeName(bin).constData(), 0555) == 0);
        // Kept outside the block so that the comparison and the chmod that makes bin writable
        // again run with the original rights.
        bool answer = false;
        {
            ActAsOtherUser other(readOnly);
            if (!other.ready())
                QSKIP("cannot act as another user");
            answer = IsInstalledLayout(bin);
        }
        ::chmod(QFile::encodeName(bin).constData(), 0755);
        QCOMPARE(answer, installed);
        // Checked for every row, also those without a share folder: the path is worked out from
        // the location alone, prefix/bin/ giving prefix/share/tabiro/, whether or not it exists.
        QCOMPARE(InstalledDeliveredFolder(bin), prefix.path() + "/share/tabiro/");
    }

    void tabiroHomeNamesTheDataHome()
    {
        TestHome home;
        QCOMPARE(DataHome(), home.path() + "/");
        QCOMPARE(DataPath("Data/Data.dll"), home.dbPath());

        // A relative name is taken from the folder the program started in, once.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(home.path()));
        qputenv("TABIRO_HOME", "relative/place");
        // Resolved while the current folder is the home, but compared only after folder and
        // variable are put back, so that a failed comparison does not leave the process in a
        // strange place.
        const QString resolved = DataHome();
        QVERIFY(QDir::setCurrent(previous));
        qputenv("TABIRO_HOME", QFile::encodeName(home.path()));
        QCOMPARE(resolved, home.path() + "/relative/place/");
    }

    void portableTestProgramKeepsItsFolder()
    {
        // The tests run from the build tree: a portable copy, whose delivered
        // files lie beside the executable.
        QVERIFY(!IsInstalledCopy());
        // AppFolder() ends in a slash, so file names can be appended to it directly.
        QCOMPARE(DeliveredFolder(), AppFolder());
        QVERIFY(AppFolder().endsWith('/'));
    }

    void healthyDataFolderIsLeftAlone()
    {
        TestHome home;
        // Hidden entries are listed too, so that a probe or temporary file left behind by the
        // preparation would show.
        const QStringList before = QDir(home.dataDir()).entryList(QDir::AllEntries | QDir::Hidden);
        const QByteArray bytes = fileBytes(home.dbPath());
        DialogRecorder dialogs;
        QString error;
        QVERIFY2(PrepareDataHome(&error), qPrintable(error));
        QVERIFY(error.isEmpty());
        // PrepareDataHome reports through its string, PrepareDataFolder through dialogs; for a
        // healthy folder both have to succeed silently.
        QVERIFY(PrepareDataFolder());
        QCOMPARE(dialogs.shown.size(), 0);
        // A folder named by TABIRO_HOME is never filled from the delivered files.
        QCOMPARE(QDir(home.dataDir()).entryList(QDir::AllEntries | QDir::Hidden), before);
        QCOMPARE(fileBytes(home.dbPath()), bytes);
    }

    // The problem steers how the folder is spoiled; the headline opens the message, followed by
    // the path in "named", which is relative to the home. "%1" in the advice stands for the home's
    // path, so the command shown can be used as it is.
    void unusableDataFolderIsExplained_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("advice");
        QTest::newRow("no Data folder") << "no folder"
                                        << "找不到数据目录"
                                        << "Data"
                                        << "tabiro-mkdb \"%1/Data/Data.dll\"";
        QTest::newRow("Data is a file") << "folder is a file"
                                        << "数据目录不是文件夹"
                                        << "Data"
                                        << "tabiro-mkdb";
        QTest::newRow("no database") << "no database"
                                     << "找不到数据库文件"
                                     << "Data/Data.dll"
                                     << "tabiro-mkdb \"%1/Data/Data.dll\"";
        QTest::newRow("database is a folder") << "database is a folder"
                                              << "数据库文件不是普通文件"
                                              << "Data/Data.dll"
                                              << "tabiro-mkdb";
        QTest::newRow("read-only Data folder") << "read-only folder"
                                               << "数据目录不可写"
                                               << "Data"
                                               << "chmod u+rwx";
        QTest::newRow("read-only database") << "read-only database"
                                            << "数据库文件不可读写"
                                            << "Data/Data.dll"
                                            << "chmod u+rw";
    }
    void unusableDataFolderIsExplained()
    {
        QFETCH(QString, problem);
        QFETCH(QString, headline);
        QFETCH(QString, named);
        QFETCH(QString, advice);
        // The home has to come without a Data folder, since the mkdir further down must succeed
        // and the row "no folder" needs it absent.
        TestHome home(TestHome::Database::None, false);
        QVERIFY(QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner | QFile::ReadOther |
                                                       QFile::ExeOther));
        const QByteArray data = QFile::encodeName(home.dataDir());
        const QByteArray db = QFile::encodeName(home.dbPath());
        if (problem == "folder is a file") {
            makeFile(home.dataDir());
        } else if (problem != "no folder") {
            QVERIFY(::mkdir(data.constData(), 0700) == 0);
            // The umask may trim the mode given to mkdir, so it is set again by chmod. Anyone may
            // write here, which leaves the file's own mode as the only obstacle in the row
            // "read-only database".
            QVERIFY(::chmod(data.constData(), 0777) == 0);
            if (problem == "database is a folder")
                QVERIFY(::mkdir(db.constData(), 0755) == 0);
            else if (problem != "no database")
                makeFile(home.dbPath(), "not a database");
            // Only after the database file exists: in a folder without write permission an
            // ordinary user could not create it any more.
            if (problem == "read-only folder")
                QVERIFY(::chmod(data.constData(), 0555) == 0);
            if (problem == "read-only database")
                QVERIFY(::chmod(db.constData(), 0444) == 0);
        }

        QString error;
        bool prepared = true;
        {
            // Only the two read-only rows depend on permissions; the others run as whoever started
            // the tests.
            ActAsOtherUser other(problem.startsWith("read-only"));
            if (!other.ready())
                QSKIP("cannot act as another user");
            prepared = PrepareDataHome(&error);
        }
        ::chmod(data.constData(), 0755);
        QVERIFY(!prepared);
        QVERIFY2(error.startsWith(headline + "：\r" + home.path() + "/" + named + "\r\r"),
                 qPrintable(error));
        // QString::arg() warns when the text has no place marker, and three of the rows have none.
        if (advice.contains("%1"))
            advice = advice.arg(home.path());
        QVERIFY2(error.contains(advice), qPrintable(error));
        QVERIFY(error.contains("（数据目录由环境变量 TABIRO_HOME 指定：" + home.path() + "）"));
        // The user is to read about files and folders, not the wording of the database library.
        QVERIFY(!error.contains("sqlite", Qt::CaseInsensitive));
        QVERIFY(!error.contains("database", Qt::CaseInsensitive));
        // Nothing was created to make the message go away.
        QCOMPARE(QFileInfo::exists(home.dbPath()), problem != "no folder" &&
                                                       problem != "folder is a file" &&
                                                       problem != "no database");
    }

    // The Data folder is there but its database is not. One error dialog has to name the missing
    // file, and the file must stay missing, so that the next start explains the problem again
    // instead of opening an empty database.
    void startShowsTheMessageBeforeAnyDatabaseError()
    {
        TestHome home(TestHome::Database::None);
        DialogRecorder dialogs;
        QVERIFY(!PrepareDataFolder());
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().kind, DialogKind::Error);
        QVERIFY(dialogs.lastText().startsWith("找不到数据库文件：\r" + home.dbPath()));
        QVERIFY(!QFile::exists(home.dbPath()));
    }

    // Whatever is left over is refused, even a plain file name without a dash; only the empty list
    // passes.
    void argumentsLeftAfterQtAreRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("none") << QStringList() << true;
        QTest::newRow("unknown option") << QStringList{"--bogus"} << false;
        QTest::newRow("short option") << QStringList{"-x"} << false;
        QTest::newRow("a file name") << QStringList{"receipts.xls"} << false;
    }
    void argumentsLeftAfterQtAreRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, accepted);
        QCOMPARE(AcceptArguments(arguments), accepted);
    }
};

// The class with Q_OBJECT stands in a source file, so its generated moc code has to be included
// here, after the class.
QTEST_MAIN(TestAppPaths)
#include "tst_apppaths.moc"
