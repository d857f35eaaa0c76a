#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What every target shares: one offscreen application for the whole run, a private
// scratch folder, and a way to stop with a message when a property is broken (a
// crash is what libFuzzer records and minimizes).

namespace fuzz {

inline void StartApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Warnings about broken input are expected by the thousand; they only slow the run.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    static QApplication app(argc, argv);
}

// A folder of this process's own under the temporary folder (on tmpfs where
// there is one, since the targets write files on every input).
inline QString ScratchFolder()
{
    static QTemporaryDir folder(
        (QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                             : QDir::tempPath()) +
        QStringLiteral("/tabiro-fuzz-XXXXXX"));
    if (!folder.isValid())
        std::abort();
    return folder.path();
}

inline void WriteWhole(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

[[noreturn]] inline void Broken(const char* what, const QString& detail = {})
{
    std::fprintf(stderr, "property broken: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

inline QByteArray Bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace fuzz
