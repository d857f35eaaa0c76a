#pragma once

#include "ui/DialogHelper.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

// Whether this run's databases are on the server: TABIRO_TEST_ENGINE=server
// and a cluster named by TABIRO_PG_* (scripts/pg-cluster). The same tests then
// run on the network edition: each TestHome with a database gets a fresh one
// on the server, named in its Config.ini and installed as the helpers' backend.
bool TestsOnServer();

// A fresh data home for one test: a temporary folder set as TABIRO_HOME, with a
// Data folder and, unless asked otherwise, a new seeded database (encrypted with
// the default key, or plain). DBPwdEmpty is set to match. HOME points into the
// folder too (with a Desktop folder), so that nothing reaches the real desktop.
// A dialog shown while no DialogRecorder listens is logged and answered No, so a
// test never blocks on a modal message box.
class TestHome
{
public:
    enum class Database
    {
        Encrypted,
        Plain,
        None
    };
    explicit TestHome(Database database = Database::Encrypted, bool dataFolder = true);
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString dataDir() const { return m_dir.path() + QStringLiteral("/Data"); }
    QString dbPath() const { return dataDir() + QStringLiteral("/Data.dll"); }
    QString configPath() const { return dataDir() + QStringLiteral("/Config.ini"); }
    QString homeDir() const { return m_dir.path() + QStringLiteral("/home"); }

    // The server database the test runs on (TestsOnServer()), or empty.
    QString serverDatabase() const { return m_serverDatabase; }

private:
    void useServer();

    QTemporaryDir m_dir;
    QString m_serverDatabase;
    QByteArray m_oldHome;
    QByteArray m_oldConfigHome;
};

// Records every dialog shown while it lives and answers confirmations from
// `answers` in order (No once they are used up).
class DialogRecorder
{
public:
    DialogRecorder();
    ~DialogRecorder();
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    QList<DialogRequest> shown;
    QList<bool> answers;
    // Answers to AskChoice, in order (-1, closing the box, once they are used up).
    QList<int> choices;

    int count(DialogKind kind) const;
    int errors() const { return count(DialogKind::Error); }
    QString lastText() const { return shown.isEmpty() ? QString() : shown.last().text; }

private:
    DialogHandler m_previous;
};

// The child of `parent` with this object name; the test stops when there is none.
template <class T> T* child(QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child named %s", name);
    return found;
}

// Copies the delivered report templates into the test's Data/Template.
void InstallTemplates(const TestHome& home);

// A picture of one colour, as the bytes of a file of `format` ("JPG", "PNG"...).
QByteArray PictureBytes(int width, int height, Qt::GlobalColor colour, const char* format);
// A few kilobytes of PNG that claim a 60,000 x 60,000 RGBA picture: 14 GB once
// decoded.
QByteArray PictureBomb();

// The bytes of a file, or empty when it cannot be read.
QByteArray fileBytes(const QString& path);

// Creates a seeded database at `path` encrypted with `key` in cipher pages of
// `pageSize` bytes, the way files of earlier versions were written (1024). The
// test stops when it cannot.
void CreateDatabaseWithPageSize(const QString& path, const QString& key, int pageSize);

// Whether the file opens with `key` read in cipher pages of exactly `pageSize`
// bytes (a plain file: whether its header says that page size).
bool OpensWithPageSize(const QString& path, const QString& key, int pageSize);

// Every sheet of a workbook (.xls or .xlsx by the name) as rows of cells (numbers
// as doubles, texts as strings, empty cells as null, trailing empty cells
// dropped), read by a reader that shares nothing with ours.
QJsonArray readWorkbook(const QString& path);
// A row as readWorkbook answers it.
QJsonArray jsonRow(const QVariantList& values);

// Why the system's python3 cannot read workbooks (it lacks xlrd or openpyxl);
// empty when it can. Asked once per process.
QString WorkbookReadersMissing();

// The checks that need an optional tool skip, with the reason, when it is not
// installed, instead of failing on an empty answer or passing without looking.
#define REQUIRE_WORKBOOK_READERS()                                                           \
    do {                                                                                     \
        const QString missing_ = WorkbookReadersMissing();                                   \
        if (!missing_.isEmpty())                                                             \
            QSKIP(qPrintable(missing_));                                                     \
    } while (false)
#define REQUIRE_PROGRAM(name)                                                                \
    do {                                                                                     \
        if (QStandardPaths::findExecutable(QStringLiteral(name)).isEmpty())                  \
            QSKIP(name " is not installed");                                                 \
    } while (false)
