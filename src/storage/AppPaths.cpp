/*
 * Works out where the program reads its delivered files and keeps its data, and makes that place
 * usable at start. DataHome chooses the base folder from TABIRO_HOME, the installed layout or the
 * program folder, and DataPath and PrepareDataHome build on its answer. Nothing is cached, so each
 * call looks at the environment and the disk again. PrepareDataHome first fills the home of an
 * installed copy and then checks the result in every case. Files and the template folder are built
 * under temporary names and then put in place whole, so two programs starting together or a kill
 * halfway leave no partial file under a final name.
 */
#include "storage/AppPaths.h"

#include "storage/ServerEdition.h"

#include "storage/FileHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Set by the build from the install layout: share/tabiro relative to bin/.
#ifndef TABIRO_DELIVERED_RELATIVE
#define TABIRO_DELIVERED_RELATIVE "../share/tabiro"
#endif

namespace {

constexpr mode_t kPrivateFolderMode = 0700;

// Adds the slash only where it is missing, so "/opt/x" becomes "/opt/x/" while "/" stays as it is.
// Callers append names such as "Data" directly and rely on this.
QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// An unset variable and an empty one both give an empty string, so callers treat them alike.
QString homeVariable()
{
    return qEnvironmentVariable("TABIRO_HOME");
}

} // namespace

// With the default relative path, "/usr/bin/" gives "/usr/bin/../share/tabiro", which cleanPath
// folds to "/usr/share/tabiro". cleanPath also drops a trailing slash, so withSlash has to come
// last. Whether the folder exists is not looked at here.
QString InstalledDeliveredFolder(const QString& programFolder)
{
    return withSlash(QDir::cleanPath(
        QDir(programFolder).absoluteFilePath(QStringLiteral(TABIRO_DELIVERED_RELATIVE))));
}

namespace {

// What the process may do with a file, judged by its effective user like open().
// A read-only file system refuses writing even to the superuser.
bool mayAccess(const QString& path, int mode)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), mode, AT_EACCESS) == 0;
}

// Reads errno, so it must be called right after the failing system call, before another call can
// change it.
QString reason()
{
    return QStringLiteral("原因：") + QString::fromLocal8Bit(std::strerror(errno));
}

// Creates every missing folder of `path`, each private to the user; folders that
// exist are left as they are.
bool makePrivatePath(const QString& path, QString* failure)
{
    // An absolute, cleaned path has no "." or ".." parts left, so joining the parts with '/' walks
    // straight down from the root.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QString built;
    for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        built += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(built);
        if (::mkdir(name.constData(), kPrivateFolderMode) == 0) {
            // mkdir's mode passes through the umask; chmod sets it as meant.
            ::chmod(name.constData(), kPrivateFolderMode);
            continue;
        }
        // An existing folder, or a link to one, is passed over. A plain file of that name stops
        // the walk, and folders already made stay.
        if (errno == EEXIST && QFileInfo(built).isDir())
            continue;
        *failure = reason();
        return false;
    }
    return true;
}

// Copies `source` to `target` as a new private file that appears complete or not
// at all. A target that appeared meanwhile (a second copy of the program starting
// at the same moment) is kept.
bool copyPrivate(const QString& source, const QString& target, QString* failure)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *failure = QStringLiteral("原因：") + in.errorString();
        return false;
    }
    const QByteArray bytes = in.readAll();
    // readAll returns what it got even when reading broke off, so only the error state tells a
    // short read from a complete one.
    if (in.error() != QFileDevice::NoError) {
        *failure = QStringLiteral("原因：") + in.errorString();
        return false;
    }

    const QFileInfo info(target);
    // The temporary file lies in the target's own folder because a hard link cannot cross file
    // systems. The UUID keeps two programs starting together from sharing one.
    const QString temp = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                         QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QStringLiteral(".new");
    const QByteArray tempName = QFile::encodeName(temp);
    QString ignored;
    const int fd = CreatePrivateFile(temp, kPrivateFileMode, &ignored);
    if (fd < 0) {
        *failure = reason();
        return false;
    }
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        // write may take fewer bytes than asked for, so the pointer and the remaining count move
        // on by what was really written.
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            p += n;
            left -= n;
        }
    }
    // The bytes must be on disk before the final name exists, or a power failure could leave the
    // name with incomplete content.
    ok = ok && ::fsync(fd) == 0;
    if (!ok)
        *failure = reason();
    if (::close(fd) != 0 && ok) {
        *failure = reason();
        ok = false;
    }
    // link, unlike rename, refuses a name that is already taken, which is how an existing target
    // survives. EEXIST therefore counts as success. The temporary name is removed afterwards
    // either way, and the linked file keeps its content.
    if (ok && ::link(tempName.constData(), QFile::encodeName(target).constData()) != 0 &&
        errno != EEXIST) {
        *failure = reason();
        ok = false;
    }
    ::unlink(tempName.constData());
    if (ok)
        SyncFolder(info.absolutePath());
    return ok;
}

// A closing sentence for the error messages, empty unless TABIRO_HOME is set, so callers append it
// without a test.
QString namedByVariable()
{
    const QString home = homeVariable();
    if (home.isEmpty())
        return {};
    return QStringLiteral("\r\r（数据目录由环境变量 TABIRO_HOME 指定：") + home +
           QStringLiteral("）");
}

// The quotes keep a path with spaces together when the user copies the command into a shell.
QString mkdbHint(const QString& database)
{
    return QStringLiteral("tabiro-mkdb \"") + database + QLatin1Char('"');
}

// First start of an installed copy: the private data home with the delivered
// database and templates. What the user already has is never replaced.
bool fillInstalledHome(const QString& home, QString* error)
{
    const QString data = home + QStringLiteral("Data");
    const QString database = data + QStringLiteral("/Data.dll");
    QString failure;
    if (!makePrivatePath(data, &failure)) {
        *error = QStringLiteral("无法创建数据目录：\r") + data + QStringLiteral("\r\r") + failure +
                 QStringLiteral("\r\r请检查上级目录的所有者和权限，或者用环境变量 TABIRO_HOME "
                                "指定一个可写的目录。");
        return false;
    }

    const QString delivered = DeliveredFolder() + QStringLiteral("Data/");
    // Anything at this name counts as the user's, even if it is not a regular file.
    // checkDataFolder reports that case later.
    if (!QFileInfo::exists(database)) {
        const QString source = delivered + QStringLiteral("Data.dll");
        if (!QFileInfo(source).isFile()) {
            *error = QStringLiteral("找不到随程序安装的数据库：\r") + source +
                     QStringLiteral("\r\r请重新安装 Tabiro，或者用 tabiro-mkdb 创建数据库：\r") +
                     mkdbHint(database);
            return false;
        }
        if (!copyPrivate(source, database, &failure)) {
            *error = QStringLiteral("无法在数据目录中创建数据库：\r") + database +
                     QStringLiteral("\r\r") + failure +
                     QStringLiteral("\r\r请检查磁盘空间和该目录的权限。");
            return false;
        }
    }

    // The delivered templates come with the folder; templates the user deleted
    // later stay deleted.
    const QString templates = data + QStringLiteral("/Template");
    if (!QFileInfo::exists(templates)) {
        // The staging name is fixed, so what a killed run left there is cleared first; otherwise
        // old templates could mix with the delivered ones.
        const QString staging = data + QStringLiteral("/.Template.new");
        QDir(staging).removeRecursively();
        bool ok = makePrivatePath(staging, &failure);
        const QDir source(delivered + QStringLiteral("Template"));
        for (const QString& name : source.entryList({QStringLiteral("*.fr3")}, QDir::Files)) {
            if (!ok)
                break;
            ok = copyPrivate(source.filePath(name), staging + QLatin1Char('/') + name, &failure);
        }
        // Renamed into place whole, so a failure halfway is tried again next time.
        if (ok &&
            std::rename(QFile::encodeName(staging).constData(),
                        QFile::encodeName(templates).constData()) != 0 &&
            !QFileInfo(templates).isDir()) {
            // This is reached only when no folder stands at the final name. If another start has
            // put its templates there first, the rename fails but the result is accepted.
            failure = reason();
            ok = false;
        }
        // After a successful rename nothing is left under the staging name, so this clears up only
        // after a failure or a lost race.
        QDir(staging).removeRecursively();
        if (!ok) {
            *error = QStringLiteral("无法在数据目录中创建报表模板：\r") + templates +
                     QStringLiteral("\r\r") + failure +
                     QStringLiteral("\r\r请检查磁盘空间和该目录的权限。");
            return false;
        }
    }

    if (!makePrivatePath(data + QStringLiteral("/Grid"), &failure)) {
        *error = QStringLiteral("无法创建数据目录：\r") + data + QStringLiteral("/Grid\r\r") +
                 failure + QStringLiteral("\r\r请检查该目录的所有者和权限。");
        return false;
    }
    return true;
}

// Tests run from the outside in, folder before file and existence before kind before access, so
// the message names the first real obstacle. With a server configured the local database file is
// not looked at, but the folder must still be usable.
bool checkDataFolder(const QString& data, QString* error)
{
    const QString database = data + QStringLiteral("/Data.dll");
    const QFileInfo folder(data);
    if (!folder.exists()) {
        *error = QStringLiteral("找不到数据目录：\r") + data +
                 QStringLiteral("\r\r请先创建该目录，再用 tabiro-mkdb 创建数据库：\r") +
                 mkdbHint(database) + QStringLiteral("\r或者把原有的 Data 文件夹复制到这里。") +
                 namedByVariable();
        return false;
    }
    if (!folder.isDir()) {
        *error = QStringLiteral("数据目录不是文件夹：\r") + data +
                 QStringLiteral("\r\r请移走这个同名的文件，再创建该目录并用 tabiro-mkdb "
                                "创建数据库。") +
                 namedByVariable();
        return false;
    }
    // Writing to the folder itself is needed as well as to the database, because SQLite creates
    // its journal beside the file. X_OK is the right to reach files inside.
    if (!mayAccess(data, R_OK | W_OK | X_OK)) {
        *error = QStringLiteral("数据目录不可写：\r") + data +
                 QStringLiteral("\r\r当前用户必须能读写该目录。请检查它的所有者和权限"
                                "（例如 chmod u+rwx），或者用环境变量 TABIRO_HOME "
                                "指定一个可写的目录。") +
                 namedByVariable();
        return false;
    }
    // The network edition keeps its data on the server named in Config.ini.
    if (ConfiguredServer().isSet())
        return true;
    const QFileInfo file(database);
    if (!file.exists()) {
        *error = QStringLiteral("找不到数据库文件：\r") + database +
                 QStringLiteral("\r\r请用 tabiro-mkdb 创建新的数据库：\r") + mkdbHint(database) +
                 QStringLiteral("\r或者把原有的 Data.dll 复制到该目录。") + namedByVariable();
        return false;
    }
    if (!file.isFile()) {
        *error = QStringLiteral("数据库文件不是普通文件：\r") + database +
                 QStringLiteral("\r\r请移走它，再用 tabiro-mkdb 创建数据库。") + namedByVariable();
        return false;
    }
    if (!mayAccess(database, R_OK | W_OK)) {
        *error = QStringLiteral("数据库文件不可读写：\r") + database +
                 QStringLiteral("\r\r当前用户必须能读写该文件。请检查它的所有者和权限"
                                "（例如 chmod u+rw）。") +
                 namedByVariable();
        return false;
    }
    return true;
}

} // namespace

// applicationDirPath needs the application object, so none of the functions built on this may run
// before it is constructed.
QString AppFolder()
{
    return withSlash(QCoreApplication::applicationDirPath());
}

// The tests are ordered: a Data entry beside the executable makes a copy portable even if
// share/tabiro exists or the folder is read-only. Only after that do the delivered folder and then
// missing write access make it installed.
bool IsInstalledLayout(const QString& programFolder)
{
    const QDir folder(programFolder);
    if (QFileInfo::exists(folder.filePath(QStringLiteral("Data"))))
        return false;
    // Also for the superuser, who may write to bin/ but must not keep data there.
    if (QFileInfo(InstalledDeliveredFolder(programFolder)).isDir())
        return true;
    return !mayAccess(programFolder, W_OK);
}

bool IsInstalledCopy()
{
    return IsInstalledLayout(AppFolder());
}

QString DeliveredFolder()
{
    return IsInstalledCopy() ? InstalledDeliveredFolder(AppFolder()) : AppFolder();
}

// A relative TABIRO_HOME is resolved against the current folder on each call: "data" in /tmp gives
// "/tmp/data/". Changing the working folder later would therefore move the data home.
QString DataHome()
{
    const QString home = homeVariable();
    if (!home.isEmpty())
        return withSlash(QDir(home).absolutePath());
    if (IsInstalledCopy())
        return withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) +
               QStringLiteral("Tabiro/");
    return AppFolder();
}

// Plain joining: `relative` must not begin with a slash, and the path may not exist before
// PrepareDataHome has run.
QString DataPath(const QString& relative)
{
    return DataHome() + relative;
}

// A home named by the variable is only checked, never filled, so a wrong TABIRO_HOME gives a
// message instead of a new folder tree.
bool PrepareDataHome(QString* error)
{
    const QString home = DataHome();
    if (homeVariable().isEmpty() && IsInstalledCopy() && !fillInstalledHome(home, error))
        return false;
    return checkDataFolder(home + QStringLiteral("Data"), error);
}
