/*
 * Opens the configured database server, prompting for a password where one can help, and installs
 * the connection as the backend whether or not it opened. With no server set, nothing is
 * installed, and DatabaseEditionText then reports the single-machine edition.
 */
#include "app/ServerLogin.h"

#include "storage/PgConnection.h"
#include "storage/ServerEdition.h"
#include "ui/DialogHelper.h"

#include <QInputDialog>
#include <QLineEdit>

#include <memory>

namespace {

// Tries before giving up on the password.
constexpr int kPasswordTries = 3;

// Goes by the English wording of the error text; any other failure is reported without asking for
// a password.
bool refusedPassword(const QString& error)
{
    return error.contains(QStringLiteral("password authentication failed")) ||
           error.contains(QStringLiteral("no password supplied"));
}

} // namespace

void ConnectServerEdition(QWidget* parent)
{
    PgSettings settings = ConfiguredServer();
    if (!settings.isSet())
        return;
    auto connection = std::make_unique<PgConnection>();
    QString error;
    for (int tries = 0;; ++tries) {
        if (connection->open(settings, &error))
            break;
        const bool askAgain = connection->passwordRequired() ||
                              (!settings.password.isEmpty() && refusedPassword(error));
        // The first pass uses the configured settings, so three prompts allow four attempts: tries
        // 0, 1 and 2 may ask, tries 3 reports the error. A configured password file rules out
        // prompting.
        if (!askAgain || settings.passwordFile.size() > 0 || tries >= kPasswordTries) {
            ShowErrorMessage(QStringLiteral("无法连接数据库服务器 %1：\r\n%2")
                                 .arg(settings.describe(), error));
            break;
        }
        bool ok = false;
        const QString label =
            tries == 0 ? QStringLiteral("请输入数据库服务器 %1 上用户 %2 的密码：")
                             .arg(settings.describe(), settings.user)
                       : QStringLiteral("密码不对，请重新输入数据库服务器 %1 上用户 %2 的密码：")
                             .arg(settings.describe(), settings.user);
        const QString typed = QInputDialog::getText(parent, QStringLiteral("数据库服务器"), label,
                                                    QLineEdit::Password, QString(), &ok);
        // Cancelling ends the attempts without an error message; the unopened connection is still
        // installed below.
        if (!ok)
            break;
        settings.password = typed.toUtf8();
    }
    UseServerBackend(std::move(connection));
}

QString DatabaseEditionText()
{
    if (DbBackend* b = ServerBackend())
        return QStringLiteral("数据库: 网络版 ") + b->describe();
    return QStringLiteral("数据库: 单机版");
}
