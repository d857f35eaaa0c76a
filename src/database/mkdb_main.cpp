// tabiro-mkdb: creates a new, seeded database file for a Tabiro program folder.
//
//   tabiro-mkdb [--if-missing] [--plain] PATH
//
// The file is encrypted with the key setting's default unless --plain is given;
// the environment variable TABIRO_DB_KEY names another key. An existing file is
// left alone: with --if-missing that is success, otherwise an error.

#include "database/DbCreate.h"
#include "storage/DbConnection.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool ifMissing = args.removeAll(QStringLiteral("--if-missing")) > 0;
    const bool plain = args.removeAll(QStringLiteral("--plain")) > 0;
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--"))) {
        std::fprintf(stderr, "usage: tabiro-mkdb [--if-missing] [--plain] PATH\n");
        return 2;
    }
    const QString path = args.first();
    if (ifMissing && QFileInfo::exists(path)) {
        std::printf("%s exists, left as it is\n", qPrintable(path));
        return 0;
    }
    QString key;
    if (!plain)
        key = qEnvironmentVariableIsSet("TABIRO_DB_KEY") ? qEnvironmentVariable("TABIRO_DB_KEY")
                                                         : kDefaultDbKey;
    QString error;
    if (!CreateDatabase(path, key, &error)) {
        std::fprintf(stderr, "tabiro-mkdb: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("created %s (%s)\n", qPrintable(path), plain ? "plain" : "encrypted");
    return 0;
}
