#include "app/ShortcutHelper.h"

#include "ui/AppGlobals.h"
#include "storage/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Exec arguments are quoted, and inside quotes '"', '`', '$' and '\' take a
// backslash; the desktop file's own string escaping then doubles backslashes.
QString execArgument(const QString& path)
{
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Plain string values only escape backslashes and line breaks.
QString stringValue(const QString& text)
{
    QString value = text;
    value.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return value;
}

constexpr QFile::Permissions kExecutable = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

} // namespace

QString DesktopShortcutPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/') +
           ProductName + QLatin1Char(' ') + VersionText.left(5) + QStringLiteral(".desktop");
}

QString DesktopShortcutText()
{
    const QString executable = QCoreApplication::applicationFilePath();
    const QString folder = QFileInfo(executable).absolutePath();

    // The launcher starts the program on the data it runs on now.
    QString exec = execArgument(executable);
    const QString home = qEnvironmentVariable("TABIRO_HOME");
    if (!home.isEmpty())
        exec = QStringLiteral("env ") +
               execArgument(QStringLiteral("TABIRO_HOME=") + QDir(home).absolutePath()) +
               QLatin1Char(' ') + exec;

    // An installed copy's icon is in the icon theme; a portable copy's lies
    // beside the executable.
    QString icon;
    if (IsInstalledCopy())
        icon = DesktopFileId;
    else if (QFileInfo::exists(AppFolder() + QStringLiteral("tabiro.png")))
        icon = AppFolder() + QStringLiteral("tabiro.png");

    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Version=1.0\n");
    text += QStringLiteral("Name=") + ProductName + QLatin1Char('\n');
    text += QStringLiteral("Comment=") + ProductName + QLatin1Char(' ') + VersionText +
            QLatin1Char('\n');
    text += QStringLiteral("Exec=") + exec + QLatin1Char('\n');
    text += QStringLiteral("Path=") + stringValue(folder) + QLatin1Char('\n');
    if (!icon.isEmpty())
        text += QStringLiteral("Icon=") + stringValue(icon) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n"
                           "Categories=Office;Finance;\n");
    // The window class Qt gives the program's windows on X11.
    text += QStringLiteral("StartupWMClass=") + ProductName + QLatin1Char('\n');
    return text;
}

void CreateDesktopShortcut()
{
    const QString path = DesktopShortcutPath();
    const QByteArray text = DesktopShortcutText().toUtf8();
    {
        QFile current(path);
        if (current.open(QIODevice::ReadOnly) && current.readAll() == text &&
            (current.permissions() & kExecutable) == kExecutable)
            return;
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(text);
    if (!file.commit())
        return;
    QFile::setPermissions(path, QFile::permissions(path) | kExecutable);
}
