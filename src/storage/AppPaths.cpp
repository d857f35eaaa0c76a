#include "storage/AppPaths.h"

#include <QCoreApplication>
#include <QDir>

namespace {

QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

} // namespace

QString AppFolder()
{
    return withSlash(QCoreApplication::applicationDirPath());
}

QString DataHome()
{
    const QString home = qEnvironmentVariable("TABIRO_HOME");
    if (!home.isEmpty())
        return withSlash(QDir(home).absolutePath());
    return AppFolder();
}

QString DataPath(const QString& relative)
{
    return DataHome() + relative;
}
