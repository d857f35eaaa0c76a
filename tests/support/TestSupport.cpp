#include "support/TestSupport.h"

#include "database/DbCreate.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"

#include <QDir>
#include <QFile>

namespace {

// Creating a keyed database costs a key derivation; each process creates one of
// each kind and copies it for every test.
QString seedDatabase(bool encrypted)
{
    static QTemporaryDir store;
    const QString path = store.path() + (encrypted ? "/encrypted.dll" : "/plain.dll");
    if (!QFile::exists(path)) {
        QString error;
        if (!CreateDatabase(path, encrypted ? kDefaultDbKey : QString(), &error))
            qFatal("cannot create the test database: %s", qPrintable(error));
    }
    return path;
}

} // namespace

TestHome::TestHome(Database database, bool dataFolder)
{
    if (!m_dir.isValid())
        qFatal("cannot create a temporary folder");
    CloseSharedConnection();
    qputenv("TABIRO_HOME", QFile::encodeName(m_dir.path()));
    m_oldHome = qgetenv("HOME");
    m_oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    QDir(m_dir.path()).mkpath(QStringLiteral("home/Desktop"));
    qputenv("HOME", QFile::encodeName(homeDir()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(homeDir() + QStringLiteral("/.config")));
    if (dataFolder)
        QDir(m_dir.path()).mkdir(QStringLiteral("Data"));
    DBPwdEmpty = database == Database::Plain;
    SetDialogHandler([](const DialogRequest& request) {
        qWarning("unexpected dialog %s: %s", qPrintable(request.title), qPrintable(request.text));
        return false;
    });
    if (database != Database::None &&
        !QFile::copy(seedDatabase(database == Database::Encrypted), dbPath()))
        qFatal("cannot copy the test database");
}

TestHome::~TestHome()
{
    SetDialogHandler({});
    CloseSharedConnection();
    qunsetenv("TABIRO_HOME");
    qputenv("HOME", m_oldHome);
    if (m_oldConfigHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_oldConfigHome);
    DBPwdEmpty = false;
}

DialogRecorder::DialogRecorder() : m_previous(CurrentDialogHandler())
{
    SetDialogHandler([this](const DialogRequest& request) {
        shown << request;
        if (request.kind == DialogKind::Choice)
            request.choice = choices.isEmpty() ? -1 : choices.takeFirst();
        if (request.kind != DialogKind::Confirmation)
            return false;
        return answers.isEmpty() ? false : answers.takeFirst();
    });
}

DialogRecorder::~DialogRecorder()
{
    SetDialogHandler(m_previous);
}

int DialogRecorder::count(DialogKind kind) const
{
    int n = 0;
    for (const DialogRequest& request : shown)
        n += request.kind == kind;
    return n;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void InstallTemplates(const TestHome& home)
{
    const QString target = home.dataDir() + QStringLiteral("/Template");
    QDir().mkpath(target);
    const QDir source(QStringLiteral(TABIRO_SOURCE_DIR "/data/Template"));
    for (const QString& name : source.entryList({QStringLiteral("*.fr3")}, QDir::Files))
        QFile::copy(source.filePath(name), target + QLatin1Char('/') + name);
}
