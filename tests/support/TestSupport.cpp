/*
 * Gives each test its own world and the means to look at what it wrote. A TestHome redirects the
 * environment to a temporary folder, copies in a seed database built once per process and, on a
 * server run, also creates a server database that the helpers then use; its destructor undoes
 * this. Dialogs go through one process-wide handler, which TestHome sets to refuse and a
 * DialogRecorder replaces while it lives. The remaining functions build awkward inputs, such as an
 * oversized picture or a database with a chosen page size, and read files back through SQLite or
 * Python.
 */
#include "support/TestSupport.h"

#include "database/DbCreate.h"
#include "database/PgCreate.h"
#include "storage/IniHelper.h"
#include "storage/PgConnection.h"
#include "storage/ServerEdition.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>

#include <sqlite3.h>

namespace {

// Takes the kind and the path as arguments and prints one JSON array of sheets, each an array of
// rows. In the xls branch a cell that is neither number nor text becomes null. Numbers leave as
// floats in both branches, so both formats compare alike with jsonRow.
const char kDumpScript[] = R"PY(
import json, sys
kind, path = sys.argv[1], sys.argv[2]
sheets = []
if kind == "xls":
    import xlrd
    book = xlrd.open_workbook(path)
    for sheet in book.sheets():
        rows = []
        for r in range(sheet.nrows):
            row = []
            for cell in sheet.row(r):
                if cell.ctype == xlrd.XL_CELL_NUMBER:
                    row.append(cell.value)
                elif cell.ctype == xlrd.XL_CELL_TEXT:
                    row.append(cell.value)
                else:
                    row.append(None)
            rows.append(row)
        sheets.append(rows)
else:
    import openpyxl
    book = openpyxl.load_workbook(path, read_only=True)
    for sheet in book.worksheets:
        rows = []
        for values in sheet.iter_rows(values_only=True):
            rows.append([float(v) if isinstance(v, (int, float)) else v for v in values])
        sheets.append(rows)
for rows in sheets:
    for row in rows:
        while row and row[-1] in (None, ""):
            row.pop()
json.dump(sheets, sys.stdout, ensure_ascii=False)
)PY";

// Maps a value to what the Python script prints for the same cell, so expected and read rows can
// be compared directly.
QJsonValue sheetCell(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue::Null;
    // Integers become doubles because JSON has one number type and the script writes floats; types
    // not listed here are compared by their text.
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int ||
        v.typeId() == QMetaType::Double)
        return v.toDouble();
    const QString text = v.toString();
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Creating a keyed database costs a key derivation; each process creates one of
// each kind and copies it for every test.
QString seedDatabase(bool encrypted)
{
    // Static, so the folder and its seed files outlive the single test and are removed when the
    // process exits normally.
    static QTemporaryDir store;
    const QString path = store.path() + (encrypted ? "/encrypted.dll" : "/plain.dll");
    // The file's presence is the cache flag: the first call for each kind creates it, later calls
    // only return its path.
    if (!QFile::exists(path)) {
        QString error;
        if (!CreateDatabase(path, encrypted ? kDefaultDbKey : QString(), &error))
            qFatal("cannot create the test database: %s", qPrintable(error));
    }
    return path;
}

// The administrator's connection to the test cluster, opened once.
PgConnection* serverAdmin()
{
    // The initialiser runs on the first call only, so runs that never use the server never
    // connect.
    static std::unique_ptr<PgConnection> admin = [] {
        auto pg = std::make_unique<PgConnection>();
        QString error;
        if (!pg->open(PgSettings::fromEnvironment(), &error))
            qFatal("cannot connect to the test cluster: %s", qPrintable(error));
        return pg;
    }();
    return admin.get();
}

} // namespace

bool TestsOnServer()
{
    return qgetenv("TABIRO_TEST_ENGINE") == "server" && PgSettings::fromEnvironment().isSet();
}

// The order matters: the old variables are read before they are overwritten, and the folders exist
// before the database is copied. A database other than None needs dataFolder to be true, because
// QFile::copy does not create the missing Data folder and the test would stop.
TestHome::TestHome(Database database, bool dataFolder)
{
    if (!m_dir.isValid())
        qFatal("cannot create a temporary folder");
    // Done before TABIRO_HOME changes, so that a connection opened under the previous home is not
    // carried into this one.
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
    // The local file has been copied by now even on a server run; the server database comes in
    // addition to it.
    if (database != Database::None && TestsOnServer())
        useServer();
}

// Creates the database through the administrator's connection, fills it over a second one, records
// it in the settings and hands a third to the helpers. It runs after the home is set up, since the
// settings are written there.
void TestHome::useServer()
{
    // Names are made here: CREATE DATABASE takes no bound values.
    m_serverDatabase = QStringLiteral("tabiro_h_%1_%2")
                           .arg(QCoreApplication::applicationPid())
                           .arg(QRandomGenerator::global()->generate64(), 0, 36);
    if (serverAdmin()->exec(QStringLiteral("create database %1").arg(m_serverDatabase)) < 0)
        qFatal("cannot create a server database");
    PgSettings settings = PgSettings::fromEnvironment();
    settings.dbname = m_serverDatabase;
    PgConnection maker;
    QString error;
    if (!maker.open(settings, &error) || !CreateServerDatabase(maker, &error))
        qFatal("cannot set up the server database: %s", qPrintable(error));
    maker.close();
    const QString main = QStringLiteral("Main");
    WriteString(main, QStringLiteral("ServerHost"), settings.host);
    WriteString(main, QStringLiteral("ServerPort"), settings.port);
    WriteString(main, QStringLiteral("ServerDatabase"), settings.dbname);
    WriteString(main, QStringLiteral("ServerUser"), settings.user);
    auto backend = std::make_unique<PgConnection>();
    if (!backend->open(settings, &error))
        qFatal("cannot connect to the server database: %s", qPrintable(error));
    // Ownership moves to the helpers here; the destructor releases it by installing null.
    UseServerBackend(std::move(backend));
}

// Lets go of the connections first and drops the server database afterwards, then restores the
// environment.
TestHome::~TestHome()
{
    SetDialogHandler({});
    CloseSharedConnection();
    if (!m_serverDatabase.isEmpty()) {
        UseServerBackend(nullptr);
        // Force ends sessions still connected to the database, which would otherwise make the drop
        // fail.
        serverAdmin()->exec(
            QStringLiteral("drop database if exists %1 with (force)").arg(m_serverDatabase));
    }
    qunsetenv("TABIRO_HOME");
    qputenv("HOME", m_oldHome);
    // A null array means the variable was not set, as opposed to set but empty, so it is removed
    // again rather than left as an empty value.
    if (m_oldConfigHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_oldConfigHome);
    DBPwdEmpty = false;
}

// The handler captures this object, so the destructor must put the previous one back. Nested
// recorders therefore have to end in reverse order of creation, as scoped objects do.
DialogRecorder::DialogRecorder() : m_previous(CurrentDialogHandler())
{
    SetDialogHandler([this](const DialogRequest& request) {
        // The copy is taken before a choice is filled in, so the recorded request shows it as it
        // arrived.
        shown << request;
        if (request.kind == DialogKind::Choice)
            request.choice = choices.isEmpty() ? -1 : choices.takeFirst();
        // Only confirmations use up an entry of `answers`; other kinds return false and leave the
        // list untouched.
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

// A picture of one colour, as the bytes of a file of `format`.
QByteArray PictureBytes(int width, int height, Qt::GlobalColor colour, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        qFatal("cannot write a %s picture", format);
    return bytes;
}

// The bitwise CRC-32 that PNG requires, with the reflected polynomial, starting from all ones and
// inverted at the end.
static quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        // The subtraction makes a mask from the lowest bit: 1 gives 0xffffffff and applies the
        // polynomial, 0 gives 0 and leaves only the shift.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Lays out length, type, data and checksum. The length counts the data alone, while the checksum
// covers type and data.
static QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk;
    const auto be32 = [&chunk](quint32 v) {
        // Most significant byte first: 60000 is 0x0000EA60 and goes out as 00 00 EA 60.
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk += char((v >> shift) & 0xff);
    };
    be32(quint32(data.size()));
    chunk += type + data;
    const QByteArray crc = QByteArray(type + data);
    be32(crc32(crc));
    return chunk;
}

// A few kilobytes that claim a 60,000 x 60,000 RGBA picture: 14 GB once decoded.
QByteArray PictureBomb()
{
    QByteArray header;
    for (quint32 v : {60000u, 60000u})
        for (int shift = 24; shift >= 0; shift -= 8)
            header += char((v >> shift) & 0xff);
    // The explicit length is needed because the literal contains zero bytes, at which a plain
    // conversion would stop. With two four-byte sizes before them, the header reaches the 13 bytes
    // IHDR must have.
    header += QByteArray("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, no interlace
    // The first rows, all zero; qCompress puts a length before the zlib stream.
    const QByteArray rows = qCompress(QByteArray(4 * (1 + 60000 * 4), '\0'), 9).mid(4);
    // Only four rows are supplied: each is one filter byte plus 60000 * 4 bytes, so 960,004 zero
    // bytes before compression, which shrink to very little.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", rows) + pngChunk("IEND", {});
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

namespace {

// The key goes in first, then the page size, and both before the first read, since the cipher
// needs them to decode page one. A wrong key is not noticed here, only when a caller reads. The
// caller closes the returned handle; on failure it is already closed and null is returned.
sqlite3* openWithPageSize(const QString& path, const QString& key, int pageSize, int flags)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    const QByteArray k = key.toUtf8();
    const QByteArray pragma = "pragma cipher_page_size = " + QByteArray::number(pageSize);
    if (sqlite3_key(db, k.constData(), int(k.size())) != SQLITE_OK ||
        sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

} // namespace

void CreateDatabaseWithPageSize(const QString& path, const QString& key, int pageSize)
{
    if (QFile::exists(path))
        qFatal("%s exists", qPrintable(path));
    sqlite3* db =
        openWithPageSize(path, key, pageSize, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // One transaction around the whole script saves a separate commit for each statement.
    const QByteArray script = "begin;\n" + SchemaSql().toUtf8() + "\ncommit;";
    if (!db || sqlite3_exec(db, script.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        qFatal("cannot create %s: %s", qPrintable(path), db ? sqlite3_errmsg(db) : "no memory");
    sqlite3_close(db);
}

bool OpensWithPageSize(const QString& path, const QString& key, int pageSize)
{
    if (key.isEmpty()) {
        // The page size stands big-endian at offset 16 of a plain file's header.
        const QByteArray head = fileBytes(path).left(18);
        // The casts keep bytes from 0x80 up from turning negative. Bytes 04 00 give 4 * 256 + 0 =
        // 1024.
        return head.startsWith(QByteArray("SQLite format 3\0", 16)) &&
               ((uchar(head[16]) << 8) | uchar(head[17])) == pageSize;
    }
    sqlite3* db = openWithPageSize(path, key, pageSize, SQLITE_OPEN_READONLY);
    sqlite3_stmt* stmt = nullptr;
    // Opening proves nothing by itself, so the schema is actually read. The count must be above
    // zero because an empty file also opens, but with no tables.
    const bool ok = db &&
                    sqlite3_prepare_v2(db, "select count(*) from sqlite_master", -1, &stmt,
                                       nullptr) == SQLITE_OK &&
                    sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) > 0;
    // The statement goes before the connection, which sqlite3_close refuses to close while
    // statements remain; both calls accept null.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ok;
}

QJsonArray readWorkbook(const QString& path)
{
    const QString kind =
        path.endsWith(QLatin1String(".xlsx")) ? QStringLiteral("xlsx") : QStringLiteral("xls");
    // The system's python3, which has the Debian reader packages.
    const QString program = QFile::exists(QStringLiteral("/usr/bin/python3"))
                                ? QStringLiteral("/usr/bin/python3")
                                : QStringLiteral("python3");
    QProcess python;
    python.start(program, {QStringLiteral("-c"), QString::fromUtf8(kDumpScript), kind, path});
    // A timeout, a failed start and a script error all end as an empty array, with the script's
    // error output in the log.
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        qWarning("%s", python.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

QString WorkbookReadersMissing()
{
    static const QString missing = [] {
        const QString program = QFile::exists(QStringLiteral("/usr/bin/python3"))
                                    ? QStringLiteral("/usr/bin/python3")
                                    : QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (program.isEmpty())
            return QStringLiteral("python3 is not installed");
        QProcess python;
        python.start(program, {QStringLiteral("-c"), QStringLiteral("import xlrd, openpyxl")});
        // The exit status is checked too, because the exit code means nothing after a crash.
        if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit ||
            python.exitCode() != 0)
            return QStringLiteral("%1 cannot import xlrd and openpyxl: %2")
                .arg(program, QString::fromLocal8Bit(python.readAllStandardError()).trimmed());
        return QString();
    }();
    return missing;
}

QJsonArray jsonRow(const QVariantList& values)
{
    QJsonArray row;
    for (const QVariant& v : values)
        row.append(sheetCell(v));
    // Only trailing blanks go, as in the script; inner ones keep their column. The values 1,
    // empty, "a", empty become [1, null, "a"].
    while (!row.isEmpty() && row.last().isNull())
        row.removeLast();
    return row;
}

