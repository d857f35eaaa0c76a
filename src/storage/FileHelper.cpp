/*
 * Creates and replaces files so that their content stays private and a replacement takes effect in
 * one step. ReplaceFileAtomically() checks the target, fills a temporary file from
 * CreatePrivateFile(), syncs it, renames it over the target and syncs the folder. Failures before
 * or at the rename remove the temporary file and leave the target untouched.
 */
#include "storage/FileHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// write() may take only part of the data: if 4 of 10 bytes are stored, the loop goes on with the
// remaining 6. On failure errno is left for the caller's message.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

mode_t ReplacementMode(const QString& path)
{
    struct stat st
    {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return kPrivateFileMode;
    // The mask can only take rights away: 0644 becomes 0600, while 0444 becomes 0400.
    return st.st_mode & kPrivateFileMode;
}

int CreatePrivateFile(const QString& path, mode_t mode, QString* error)
{
    // O_EXCL makes the call fail when the name already exists, even as a symbolic link.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        *error = QStringLiteral("cannot create %1: %2").arg(path, systemError());
        return -1;
    }
    // The mode given to open() passes through the umask; fchmod() does not.
    if (::fchmod(fd, mode) != 0) {
        *error = QStringLiteral("cannot set the mode of %1: %2").arg(path, systemError());
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        return -1;
    }
    return fd;
}

bool SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool ReplaceFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    QString target = path;
    const QFileInfo link(path);
    // rename() would replace the link itself, so the work moves to the file it points to.
    if (link.isSymLink())
        target = link.symLinkTarget();
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    if (!info.absoluteDir().exists()) {
        *error = QStringLiteral("folder %1 does not exist").arg(folder);
        return false;
    }

    // A file its owner made read-only keeps its content, as a write to it would.
    const QByteArray targetName = QFile::encodeName(target);
    // rename() needs write permission on the folder, not on the file, so the file's own permission
    // is tested here.
    if (::access(targetName.constData(), F_OK) == 0 && ::access(targetName.constData(), W_OK) != 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(target, systemError());
        return false;
    }

    // Staying in the target's folder keeps both names on one file system, which rename() requires.
    const QString temp = folder + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QStringLiteral(".tmp");
    const mode_t mode = ReplacementMode(target);
    const int fd = CreatePrivateFile(temp, mode, error);
    if (fd < 0)
        return false;
    const QByteArray tempName = QFile::encodeName(temp);
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete content.
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (!ok)
        *error = QStringLiteral("cannot write %1: %2").arg(temp, systemError());
    // close() can still report a write error; an earlier message is kept.
    if (::close(fd) != 0 && ok) {
        *error = QStringLiteral("cannot write %1: %2").arg(temp, systemError());
        ok = false;
    }
    if (ok && std::rename(tempName.constData(), targetName.constData()) != 0) {
        *error = QStringLiteral("cannot replace %1: %2").arg(target, systemError());
        ok = false;
    }
    if (!ok) {
        ::unlink(tempName.constData());
        return false;
    }
    SyncFolder(folder);
    return true;
}
