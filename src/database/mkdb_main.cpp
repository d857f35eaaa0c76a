// tabiro-mkdb: creates a new, seeded database file for a Tabiro program folder.
//
//   tabiro-mkdb [--if-missing] [--plain] PATH
//   tabiro-mkdb --server host=H [port=P] dbname=D [user=U] [sslmode=M] [--password-file F]
//
// The file is encrypted with the key setting's default unless --plain is given;
// the environment variable TABIRO_DB_KEY names another key. An existing file is
// left alone: with --if-missing that is success, otherwise an error.
//
// With --server the tables and seed rows are created on an empty PostgreSQL
// database instead (the network edition); a database that holds tables is left
// alone. The password comes from a file only its owner may read, or from
// libpq's own password file; it is never taken on the command line.

#include "database/DbCreate.h"
#include "database/PgCreate.h"
#include "storage/DbConnection.h"
#include "storage/PgConnection.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

int createOnServer(QStringList args)
{
    QString passwordFile;
    const qsizetype at = args.indexOf(QStringLiteral("--password-file"));
    if (at >= 0) {
        if (at + 1 >= args.size()) {
            std::fprintf(stderr, "tabiro-mkdb: --password-file needs a file name\n");
            return 2;
        }
        passwordFile = args.takeAt(at + 1);
        args.removeAt(at);
    }
    PgSettings settings;
    QString error;
    if (!PgSettings::parse(args, &settings, &error)) {
        std::fprintf(stderr, "tabiro-mkdb: %s\n", qPrintable(error));
        return 2;
    }
    settings.passwordFile = passwordFile;
    // Failures come back as the error printed below; once is enough.
    SetDbReporter({[](const DbError&) {}, {}, {}});
    PgConnection pg;
    if (!pg.open(settings, &error)) {
        std::fprintf(stderr, "tabiro-mkdb: cannot connect to %s: %s\n",
                     qPrintable(settings.describe()), qPrintable(error));
        return 1;
    }
    if (!CreateServerDatabase(pg, &error)) {
        std::fprintf(stderr, "tabiro-mkdb: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("created the tables on %s (%s)\n", qPrintable(settings.describe()),
                pg.usesTls() ? "TLS" : "without TLS");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.removeAll(QStringLiteral("--server")) > 0)
        return createOnServer(args);
    const bool ifMissing = args.removeAll(QStringLiteral("--if-missing")) > 0;
    const bool plain = args.removeAll(QStringLiteral("--plain")) > 0;
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--"))) {
        std::fprintf(stderr, "usage: tabiro-mkdb [--if-missing] [--plain] PATH\n"
                             "       tabiro-mkdb --server host=H [port=P] dbname=D [user=U] "
                             "[sslmode=M] [--password-file F]\n");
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
