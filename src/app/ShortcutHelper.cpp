#include "app/ShortcutHelper.h"

#include "app/AppGlobals.h"
#include "storage/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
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

} // namespace

QString DesktopShortcutPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/') +
           ProductName + QLatin1Char(' ') + VersionText.left(5) + QStringLiteral(".desktop");
}

void CreateDesktopShortcut()
{
    const QString executable = QCoreApplication::applicationFilePath();
    const QString folder = QFileInfo(executable).absolutePath();
    const QString icon = AppFolder() + QStringLiteral("tabiro.png");

    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Version=1.0\n");
    text += QStringLiteral("Name=") + ProductName + QLatin1Char('\n');
    text += QStringLiteral("Comment=") + ProductName + QLatin1Char(' ') + VersionText +
            QLatin1Char('\n');
    text += QStringLiteral("Exec=") + execArgument(executable) + QLatin1Char('\n');
    text += QStringLiteral("Path=") + stringValue(folder) + QLatin1Char('\n');
    if (QFileInfo::exists(icon))
        text += QStringLiteral("Icon=") + stringValue(icon) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n"
                           "Categories=Office;Finance;\n");

    QSaveFile file(DesktopShortcutPath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(text.toUtf8());
    if (!file.commit())
        return;
    QFile::setPermissions(DesktopShortcutPath(), QFile::permissions(DesktopShortcutPath()) |
                                                     QFile::ExeOwner | QFile::ExeGroup |
                                                     QFile::ExeOther);
}
