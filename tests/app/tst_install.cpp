// The installed program: `cmake --install` into a temporary prefix, the layout a
// packager gets, and the installed executable started as a user would start it.

#include "support/TestSupport.h"

#include "database/DbCreate.h"
#include "storage/AppPaths.h"
#include "storage/DbConnection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the permission bits of `path`, or 0 when stat fails. A missing file therefore fails a
// comparison with 0700 or 0600 in the calling test instead of needing its own error path.
mode_t modeOf(const QString& path)
{
    struct stat st
    {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // st_mode also holds the file type. A private folder reads 040700 there, and the mask 07777
    // leaves 0700 while still keeping the setuid, setgid and sticky bits.
    return st.st_mode & 07777;
}

// Tells whether a path still names the same file, which equal contents cannot show. Failure gives
// 0, so two failed lookups would compare equal; the caller must know beforehand that the file
// exists.
ino_t inodeOf(const QString& path)
{
    struct stat st
    {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_ino;
}

// Lists the table names in sorted order, so two databases compare equal whatever order their
// tables were created in. When the file cannot be opened, the list holds the error text as its
// single entry, which then shows up in the failed comparison.
QStringList tablesOf(const QString& path)
{
    QString error;
    sqlite3* db = OpenDatabaseFile(path, kDefaultDbKey, &error);
    if (!db)
        return {QStringLiteral("cannot open: ") + error};
    QStringList tables;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "select name from sqlite_master where type = 'table' order by name", -1,
                       &stmt, nullptr);
    // The column text belongs to the statement and is valid only until the next step, so each name
    // is copied into a QString at once.
    while (sqlite3_step(stmt) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    // The statement has to go first: sqlite3_close refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return tables;
}

struct Run
{
    // Stays -1 for a process that crashed or was killed, so it cannot be mistaken for an exit
    // status of 0 or 2.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// An environment as a desktop session gives it, with everything per-user in
// `home`; no display, no TABIRO_HOME.
QProcessEnvironment userEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These would otherwise leak in from the session running the tests. An inherited TABIRO_HOME
    // or XDG_DATA_HOME, for one, would take the data folder out of `home` and into the tester's
    // own files.
    for (const char* name :
         {"TABIRO_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "DISPLAY", "WAYLAND_DISPLAY",
          "QT_QPA_PLATFORM", "TABIRO_TOOLS", "XDG_RUNTIME_DIR"})
        env.remove(QString::fromLatin1(name));
    env.insert("HOME", home);
    // LC_ALL overrides the other locale variables, so the tests do not depend on the language of
    // the machine.
    env.insert("LC_ALL", "C.UTF-8");
    return env;
}

} // namespace

// Installs once in initTestCase, which Qt Test runs before the other slots; these then examine the
// tree below m_prefix or start the program from it. Slots that start the program take a home of
// their own from newHome, so they do not depend on each other's leftovers. run() is for commands
// that end by themselves, startToLogin() for a program that stays open and has to be killed.
class TestInstall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // Empty until initTestCase sets it. Before that, installed("bin/tabiro") would give
    // "/bin/tabiro", a path in the real system.
    QString m_prefix;

    QString installed(const QString& relative) const { return m_prefix + '/' + relative; }
    QString program() const { return installed("bin/tabiro"); }

    // Runs a command to its end and collects both streams separately, so a test can demand that
    // one of them is empty.
    static Run run(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& env)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        // Also false when the program could not be started at all. qFatal aborts the whole test
        // executable, not just the current case.
        if (!process.waitForFinished(60000))
            qFatal("%s did not finish", qPrintable(program));
        // exitCode() means something only after a normal exit, hence the -1 for a crash.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // A fresh user home with a desktop folder.
    QString newHome(const QString& name) const
    {
        // mkpath also succeeds on a folder that is already there, so a repeated name would hand
        // out a used home. Callers need distinct names; data-driven tests append the row's
        // argument, as in "info--version" and "info-h".
        const QString home = m_root.path() + "/" + name;
        if (!QDir().mkpath(home + "/Desktop"))
            qFatal("cannot create %s", qPrintable(home));
        return home;
    }

    // Starts the installed program as the menu entry does and waits until the
    // login window was built (it writes the desktop launcher), then ends it.
    // Answers what the program wrote to standard error.
    QByteArray startToLogin(const QProcessEnvironment& env, const QString& launcher,
                            const QStringList& prefixCommand = {})
    {
        QProcess process;
        process.setProcessEnvironment(env);
        QString command = program();
        QStringList arguments{"-platform", "offscreen"};
        if (!prefixCommand.isEmpty()) {
            // Turns {"setpriv", "--reuid=65534"} into the command setpriv with the arguments
            // --reuid=65534, the program's path, -platform, offscreen. The arguments must be built
            // before `command` is overwritten, because they take the program's path from it.
            arguments = prefixCommand.mid(1) + QStringList{command} + arguments;
            command = prefixCommand.first();
        }
        process.start(command, arguments);
        if (!process.waitForStarted(10000))
            qFatal("cannot start %s", qPrintable(command));
        QElapsedTimer timer;
        timer.start();
        // Polls for the launcher file. waitForFinished(100) serves as the pause and returns early
        // if the program exits, so a crash does not cost the full minute. A launcher left from an
        // earlier start would end the loop at once, so the caller has to remove it first.
        while (!QFileInfo::exists(launcher) && process.state() == QProcess::Running &&
               timer.elapsed() < 60000)
            process.waitForFinished(100);
        // Has to be read before the kill, after which the state no longer tells whether the
        // program had survived up to here.
        const bool running = process.state() == QProcess::Running;
        process.kill();
        process.waitForFinished(10000);
        const QByteArray err = process.readAllStandardError();
        // Only a warning. The callers check for the launcher themselves and use the returned text
        // as the failure message.
        if (!running || !QFileInfo::exists(launcher))
            qWarning("the program ended before its login window: %s", err.constData());
        return err;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Others must reach the prefix for the case run as another user.
        QVERIFY(QFile::setPermissions(m_root.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner | QFile::ReadOther |
                                                         QFile::ExeOther));
        m_prefix = m_root.path() + "/usr";
        QProcess install;
        // Both macros must be defined as string literals when the test is compiled, since
        // QStringLiteral accepts nothing else.
        install.start(QStringLiteral(TABIRO_CMAKE),
                      {"--install", QStringLiteral(TABIRO_BINARY_DIR), "--prefix", m_prefix});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    }

    // Paths are relative to the prefix. `executable` is an expected value, not a minimum: a data
    // file with an execute bit fails as well.
    void layout_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        QTest::newRow("program") << "bin/tabiro" << true;
        QTest::newRow("database tool") << "bin/tabiro-mkdb" << true;
        QTest::newRow("delivered database") << "share/tabiro/Data/Data.dll" << false;
        QTest::newRow("A4 template") << "share/tabiro/Data/Template/收据A4.fr3" << false;
        QTest::newRow("dot-matrix template")
            << "share/tabiro/Data/Template/三联针式241x93.fr3" << false;
        QTest::newRow("help") << "share/tabiro/Help/index.html" << false;
        QTest::newRow("menu entry") << "share/applications/com.quvona.Tabiro.desktop" << false;
        QTest::newRow("metainfo") << "share/metainfo/com.quvona.Tabiro.metainfo.xml" << false;
        QTest::newRow("man page") << "share/man/man1/tabiro.1" << false;
        QTest::newRow("man page of the database tool") << "share/man/man1/tabiro-mkdb.1" << false;
    }
    void layout()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        const QFileInfo info(installed(path));
        QVERIFY2(info.isFile(), qPrintable(info.filePath()));
        QVERIFY(info.size() > 0);
        // The bits for others are tested because an ordinary user is neither the owner nor in the
        // group of a system-wide installation.
        QCOMPARE(bool(info.permissions() & QFile::ExeOther), executable);
        QVERIFY(info.permissions() & QFile::ReadOther);
    }

    void programFindsTheDeliveredFiles()
    {
        // Where the installed program looks is where the install put them.
        const QString delivered = InstalledDeliveredFolder(installed("bin"));
        // The trailing slash is part of the result: the loop below appends the file names
        // directly, as in "share/tabiro/" + "Data/Data.dll".
        QCOMPARE(delivered, installed("share/tabiro/"));
        for (const char* file : {"Help/index.html", "Data/Data.dll", "Data/Template/收据A4.fr3"})
            QVERIFY2(QFileInfo(delivered + file).isFile(), file);
    }

    void iconInTheUsualSizes_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            QTest::addRow("%dx%d", size, size) << size;
    }
    // A missing or unreadable file yields a null image of size 0x0, so the size comparison covers
    // that case too.
    void iconInTheUsualSizes()
    {
        QFETCH(int, size);
        // One arg() call replaces both places marked %1, so 48 gives the folder 48x48.
        const QImage icon(installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/"
                                                   "com.quvona.Tabiro.png")
                                        .arg(size)));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
    }

    // Creates a new database with CreateDatabase and compares its table names with the delivered
    // one, so a delivered file left behind by a schema change is noticed. Names alone are
    // compared, not columns.
    void deliveredDatabaseIsFreshFromTheSchema()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY2(CreateDatabase(dir.path() + "/new.dll", kDefaultDbKey, &error), qPrintable(error));
        const QStringList tables = tablesOf(installed("share/tabiro/Data/Data.dll"));
        QCOMPARE(tables, tablesOf(dir.path() + "/new.dll"));
        // Needed besides the comparison: if neither file could be opened, both lists might hold
        // the same error text and still be equal.
        QVERIFY(tables.contains("tb_UsedReceiptNO"));

        sqlite3* db =
            OpenDatabaseFile(installed("share/tabiro/Data/Data.dll"), kDefaultDbKey, &error);
        QVERIFY2(db, qPrintable(error));
        sqlite3_stmt* stmt = nullptr;
        // Two scalar subqueries give exactly one row with two columns, so a single step is enough.
        sqlite3_prepare_v2(db,
                           "select (select count(*) from tb_ReceiptMain),"
                           " (select count(*) from tb_User)",
                           -1, &stmt, nullptr);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        const int receipts = sqlite3_column_int(stmt, 0);
        const int users = sqlite3_column_int(stmt, 1);
        // Released before the counts are compared, because a failing QCOMPARE returns from the
        // function on the spot.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        QCOMPARE(receipts, 0);
        QCOMPARE(users, 1);
    }

    void menuEntryValidates()
    {
        const QString entry = installed("share/applications/com.quvona.Tabiro.desktop");
        const QString text = QString::fromUtf8(fileBytes(entry));
        // The newlines on both sides tie the match to a whole line, so neither "TryExec=tabiro"
        // nor "Exec=tabiro %F" would satisfy it.
        QVERIFY(text.contains("\nExec=tabiro\n"));
        QVERIFY(text.contains("\nIcon=com.quvona.Tabiro\n"));
        QVERIFY(text.contains("\nStartupWMClass=Tabiro\n"));
        // The skip comes after the text checks, so those still count on a machine without the
        // validator.
        if (QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
            QSKIP("desktop-file-validate is not installed");
        const Run check =
            run("desktop-file-validate", {entry}, QProcessEnvironment::systemEnvironment());
        QVERIFY2(check.exitCode == 0, check.out + check.err);
        // The validator can print warnings and still exit with 0; demanding empty output makes
        // those fail too.
        QCOMPARE(check.out + check.err, QByteArray());
    }

    void metainfoValidates()
    {
        const QString metainfo = installed("share/metainfo/com.quvona.Tabiro.metainfo.xml");
        const QString text = QString::fromUtf8(fileBytes(metainfo));
        QVERIFY(text.contains("<id>com.quvona.Tabiro</id>"));
        // The id has to be the file name of the installed menu entry, otherwise software centres
        // cannot connect the description with the program.
        QVERIFY(text.contains(
            "<launchable type=\"desktop-id\">com.quvona.Tabiro.desktop</launchable>"));
        if (QStandardPaths::findExecutable("appstreamcli").isEmpty())
            QSKIP("appstreamcli is not installed");
        // --no-net keeps the result independent of a network connection, and --no-color keeps
        // escape sequences out of the text searched below.
        const Run check = run("appstreamcli", {"validate", "--no-net", "--no-color", metainfo},
                              QProcessEnvironment::systemEnvironment());
        QVERIFY2(check.exitCode == 0, check.out + check.err);
        QVERIFY2(check.out.contains("Validation was successful"), check.out);
    }

    void manPageReads()
    {
        if (QStandardPaths::findExecutable("man").isEmpty())
            QSKIP("man is not installed");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A fixed width keeps the line breaks the same everywhere; otherwise they would follow the
        // terminal.
        env.insert("MANWIDTH", "80");
        env.insert("LC_ALL", "C.UTF-8");
        const Run page =
            run("man", {"--warnings", "-l", installed("share/man/man1/tabiro.1")}, env);
        QCOMPARE(page.exitCode, 0);
        // --warnings sends formatter complaints to standard error, so markup mistakes fail here
        // even though man exits with 0.
        QCOMPARE(page.err, QByteArray());
        QVERIFY(page.out.contains("TABIRO_HOME"));
        QVERIFY(page.out.contains("~/.local/share/Tabiro"));
    }

    // `expected` is the beginning of the output, not all of it. The newline at its end makes the
    // first line match completely.
    void informationOptionsNeedNoDisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("--version") << "--version" << QByteArray("Tabiro V2018.05.20\n");
        QTest::newRow("--help") << "--help" << QByteArray("用法：tabiro [选项]\n");
        QTest::newRow("-h") << "-h" << QByteArray("用法：tabiro [选项]\n");
    }
    void informationOptionsNeedNoDisplay()
    {
        QFETCH(QString, option);
        QFETCH(QByteArray, expected);
        const QString home = newHome("info" + option);
        // The environment has neither a display nor a platform plugin chosen, and no -platform is
        // passed, so the answer has to come without a window system.
        const Run answer = run(program(), {option}, userEnvironment(home));
        QCOMPARE(answer.exitCode, 0);
        QCOMPARE(answer.err, QByteArray());
        QVERIFY2(answer.out.startsWith(expected), answer.out.constData());
        if (option != "--version") {
            QVERIFY(answer.out.contains("--version"));
            QVERIFY(answer.out.contains("TABIRO_HOME"));
        }
        // Asking for information must not create the data folder as a side effect.
        QVERIFY(!QFileInfo::exists(home + "/.local/share/Tabiro"));
    }

    // `named` is the argument the message must quote. In the last row the program has to accept
    // -platform offscreen as Qt's own and complain about --nope alone.
    void unknownArgumentsAreRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("named");
        QTest::newRow("long option") << QStringList{"--bogus"} << "--bogus";
        QTest::newRow("short option") << QStringList{"-x"} << "-x";
        QTest::newRow("file name") << QStringList{"receipts.xls"} << "receipts.xls";
        QTest::newRow("after a Qt option")
            << QStringList{"-platform", "offscreen", "--nope"} << "--nope";
    }
    void unknownArgumentsAreRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        const QString home = newHome("refused" + named);
        QProcessEnvironment env = userEnvironment(home);
        // With a usable platform set, a refusal can only be due to the argument and not to the
        // missing display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const Run answer = run(program(), arguments, env);
        QCOMPARE(answer.exitCode, 2);
        QCOMPARE(answer.out, QByteArray());
        const QString err = QString::fromUtf8(answer.err);
        // The argument must appear in the message between Chinese quotation marks, so the user
        // sees which one was meant.
        QVERIFY2(err.contains("“" + named + "”"), answer.err.constData());
        QVERIFY(err.contains("tabiro --help"));
        // Refused before anything was set up.
        QVERIFY(!QFileInfo::exists(home + "/.local/share/Tabiro"));
        QVERIFY(QDir(home + "/Desktop").isEmpty());
    }

    void firstStartFillsAPrivateDataFolder()
    {
        const QString home = newHome("first");
        const QString launcher = home + "/Desktop/Tabiro V2018.desktop";
        const QString dataHome = home + "/.local/share/Tabiro";
        const QString data = dataHome + "/Data";
        // Whatever the umask, the folders and the database are private.
        const mode_t previous = ::umask(0);
        const QByteArray err = startToLogin(userEnvironment(home), launcher);
        ::umask(previous);
        QVERIFY2(QFileInfo::exists(launcher), err.constData());

        QCOMPARE(modeOf(dataHome), mode_t(0700));
        QCOMPARE(modeOf(data), mode_t(0700));
        QCOMPARE(modeOf(data + "/Data.dll"), mode_t(0600));
        // Byte equality shows more than a successful copy: the start up to the login window has
        // not changed the database either.
        QCOMPARE(fileBytes(data + "/Data.dll"), fileBytes(installed("share/tabiro/Data/Data.dll")));
        // Hidden files are included so that a leftover temporary file with a leading dot would
        // break the comparison.
        QCOMPARE(QDir(data + "/Template").entryList(QDir::Files | QDir::Hidden),
                 QStringList({"三联针式241x93.fr3", "收据A4.fr3"}));
        QCOMPARE(fileBytes(data + "/Template/收据A4.fr3"),
                 fileBytes(installed("share/tabiro/Data/Template/收据A4.fr3")));
        QVERIFY(QFileInfo(data + "/Grid").isDir());
        QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"Data.dll", "Grid", "Template"}));

        // The launcher starts this installed program, by its icon from the theme.
        const QString text = QString::fromUtf8(fileBytes(launcher));
        // The canonical path is expected because the temporary folder itself may be reached
        // through a symbolic link.
        QVERIFY2(text.contains("\nExec=\"" + QFileInfo(program()).canonicalFilePath() + "\"\n"),
                 qPrintable(text));
        QVERIFY(text.contains("\nIcon=com.quvona.Tabiro\n"));
        // The default folder is in use here, so the launcher has nothing to pass on; compare
        // tabiroHomeWinsAndTravelsWithTheLauncher.
        QVERIFY(!text.contains("TABIRO_HOME"));

        // A second start keeps the user's database and leaves a template the user
        // deleted deleted. (The launcher is removed to see the login window come.)
        const ino_t database = inodeOf(data + "/Data.dll");
        QVERIFY(QFile::remove(data + "/Template/收据A4.fr3"));
        QVERIFY(QFile::remove(launcher));
        startToLogin(userEnvironment(home), launcher);
        QVERIFY(QFileInfo::exists(launcher));
        QCOMPARE(inodeOf(data + "/Data.dll"), database);
        QVERIFY(!QFileInfo::exists(data + "/Template/收据A4.fr3"));
        QVERIFY(QFileInfo::exists(data + "/Template/三联针式241x93.fr3"));
    }

    // XDG_DATA_HOME takes the place of ~/.local/share, and the Tabiro folder is created below it.
    // The folder is not made here beforehand; the program has to do that.
    void xdgDataHomeIsHonoured()
    {
        const QString home = newHome("xdg");
        const QString xdg = m_root.path() + "/xdg-data";
        QProcessEnvironment env = userEnvironment(home);
        env.insert("XDG_DATA_HOME", xdg);
        const QString launcher = home + "/Desktop/Tabiro V2018.desktop";
        const QByteArray err = startToLogin(env, launcher);
        QVERIFY2(QFileInfo::exists(launcher), err.constData());
        QVERIFY(QFileInfo(xdg + "/Tabiro/Data/Data.dll").isFile());
        QVERIFY(!QFileInfo::exists(home + "/.local/share/Tabiro"));
    }

    void tabiroHomeWinsAndTravelsWithTheLauncher()
    {
        const QString home = newHome("named");
        // The space is deliberate input for the launcher: without quotes the path would fall apart
        // into two arguments.
        const QString named = m_root.path() + "/named data";
        QVERIFY(QDir().mkpath(named + "/Data"));
        QString error;
        // The database is created first because a folder named by TABIRO_HOME is not filled by the
        // program; missingDataFolderIsExplainedBeforeLogin covers the case where it is absent.
        QVERIFY2(CreateDatabase(named + "/Data/Data.dll", kDefaultDbKey, &error),
                 qPrintable(error));
        QProcessEnvironment env = userEnvironment(home);
        env.insert("TABIRO_HOME", named);
        const QString launcher = home + "/Desktop/Tabiro V2018.desktop";
        const QByteArray err = startToLogin(env, launcher);
        QVERIFY2(QFileInfo::exists(launcher), err.constData());
        QVERIFY(!QFileInfo::exists(home + "/.local/share/Tabiro"));
        // Never filled from the delivered files: no templates appear there.
        QVERIFY(!QFileInfo::exists(named + "/Data/Template"));
        const QString text = QString::fromUtf8(fileBytes(launcher));
        // The variable and the program are quoted separately: env receives "TABIRO_HOME=.../named
        // data" as one argument and the executable's path as the next.
        QVERIFY2(text.contains("\nExec=env \"TABIRO_HOME=" + named + "\" \"" +
                               QFileInfo(program()).canonicalFilePath() + "\"\n"),
                 qPrintable(text));

        // The launcher's command, run as the desktop runs it, starts the program
        // on the same data folder.
        if (QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
            QSKIP("desktop-file-validate is not installed");
        const Run check =
            run("desktop-file-validate", {launcher}, QProcessEnvironment::systemEnvironment());
        QVERIFY2(check.exitCode == 0, check.out + check.err);
    }

    // Watches standard error itself instead of using startToLogin, because no launcher is supposed
    // to appear and that loop would wait its full minute.
    void missingDataFolderIsExplainedBeforeLogin()
    {
        const QString home = newHome("missing");
        const QString named = m_root.path() + "/nothing here";
        QProcessEnvironment env = userEnvironment(home);
        env.insert("TABIRO_HOME", named);
        QProcess process;
        process.setProcessEnvironment(env);
        // waitForReadyRead reacts only to the current read channel, which is standard output by
        // default.
        process.setReadChannel(QProcess::StandardError);
        process.start(program(), {"-platform", "offscreen"});
        QVERIFY(process.waitForStarted(10000));
        // The message box waits for the user; what it says is also on stderr.
        QByteArray err;
        QElapsedTimer timer;
        timer.start();
        // Searches the collected text, not the latest piece, since the word may be split between
        // two reads. The loop also ends when the program exits or after 30 seconds.
        while (!err.contains("tabiro-mkdb") && process.state() == QProcess::Running &&
               timer.elapsed() < 30000) {
            process.waitForReadyRead(100);
            err += process.readAllStandardError();
        }
        process.kill();
        process.waitForFinished(10000);
        // Picks up what arrived after the last read; the loop stops at the first "tabiro-mkdb",
        // possibly before the path behind it has come in.
        err += process.readAllStandardError();
        // Decoded only once everything is collected, so a Chinese character split between two
        // reads is not damaged.
        const QString text = QString::fromUtf8(err);
        QVERIFY2(text.contains("找不到数据目录：\n" + named + "/Data\n"), err.constData());
        QVERIFY(text.contains("tabiro-mkdb \"" + named + "/Data/Data.dll\""));
        // The user should read an explanation in his own language, not an English error text
        // passed up from the database library.
        QVERIFY(!text.contains("sqlite", Qt::CaseInsensitive));
        QVERIFY(!text.contains("database", Qt::CaseInsensitive));
        // No login window was built, and nothing was created.
        QVERIFY(QDir(home + "/Desktop").isEmpty());
        QVERIFY(!QFileInfo::exists(named));
    }

    void readOnlyInstallationRunsForAnotherUser()
    {
        // Both chown to another user and the change of user by setpriv need root.
        if (::geteuid() != 0)
            QSKIP("needs the superuser to start the program as another user");
        if (QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("setpriv is not installed");
        // The prefix belongs to root; "nobody" may read it, not write it.
        const QString home = newHome("nobody");
        // newHome created both folders as root. Without the change of owner the program could
        // write neither its data folder nor the launcher.
        QVERIFY(::chown(QFile::encodeName(home).constData(), 65534, 65534) == 0);
        QVERIFY(::chown(QFile::encodeName(home + "/Desktop").constData(), 65534, 65534) == 0);
        const QString launcher = home + "/Desktop/Tabiro V2018.desktop";
        // setpriv replaces itself with the program, so the kill in startToLogin hits the program
        // itself. --clear-groups drops root's supplementary groups, which could otherwise still
        // grant access.
        const QByteArray err =
            startToLogin(userEnvironment(home), launcher,
                         {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        QVERIFY2(QFileInfo::exists(launcher), err.constData());
        QVERIFY(QFileInfo(home + "/.local/share/Tabiro/Data/Data.dll").isFile());
        QVERIFY(!err.contains("readonly"));
        // The data must go to the user's home; a Data folder beside the executable would mean the
        // program tried to work inside the installation.
        QVERIFY(!QFileInfo::exists(installed("bin/Data")));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included after it.
QTEST_MAIN(TestInstall)
#include "tst_install.moc"
