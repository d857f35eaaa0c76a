/*
 * Checks and writes the rows of tb_User and reports each outcome as a UserResult whose message the
 * window can show as it is. Refusals are decided before anything is written. Changing and deleting
 * open their transaction ahead of these checks, so check and write belong to one transaction, and
 * a refusal returns without commit().
 */
#include "settings/UserStore.h"

#include "storage/DbHelper.h"
#include "storage/PasswordHelper.h"

namespace {

// The refusal of `name` for a user, or empty. `otherThanId` empty: any user
// holding it refuses it.
QString NameRefusal(const QString& name, const QString& otherThanId)
{
    if (name.isEmpty())
        return QStringLiteral("提示: 用户名不能为空");
    const bool taken =
        otherThanId.isEmpty()
            ? Exists(QStringLiteral("tb_User"), QStringLiteral("RealName"), name)
            : Exists(QStringLiteral("select 1 from tb_User where RealName = ? and ID <> ?"),
                     {name, otherThanId.toLongLong()});
    return taken ? QStringLiteral("提示: 用户名已存在:") + name : QString();
}

// Whether deleting the user `id`, or giving it `power` and `status`, would leave
// no active super administrator. The row as stored decides, not a list read
// earlier: another front desk may have changed powers since.
bool LastSuperAdministratorGoes(const QString& id, bool deleting, const QString& power = {},
                                const QString& status = {})
{
    // A user who ends up as an active super administrator takes none away, so no query is needed.
    if (!deleting && power == PowerSuper && status == StatusActive)
        return false;
    const qint64 key = id.toLongLong();
    // True when this user is an active super administrator and no other row is one. With user 1
    // active and user 2 disabled, both PowerSuper, disabling 1 is refused; were 2 active as well,
    // it would pass.
    return Exists(QStringLiteral("select 1 from tb_User where ID = ? and Power = ? and Status = ?"),
                  {key, PowerSuper, StatusActive}) &&
           !Exists(QStringLiteral("select 1 from tb_User where ID <> ? and Power = ? and Status = ?"),
                   {key, PowerSuper, StatusActive});
}

const QString LastSuperMessage = QStringLiteral("提示: 至少要保留一个有效的【超级管理员】");

} // namespace

UserResult AddUser(const TUser& user)
{
    if (const QString refusal = NameRefusal(user.Realname, QString()); !refusal.isEmpty())
        return {false, refusal};
    const QString hash = HashPassword(user.Password);
    const bool ok =
        (user.Password.isEmpty() || !hash.isEmpty()) &&
        ExecInsert(QStringLiteral("insert into tb_User ([RealName], [Password], [Power], [Status]) "
                                  "values (?, ?, ?, ?)"),
                   {user.Realname, hash, user.Power, user.Status});
    return {ok, ok ? QStringLiteral("提示: 增加成功") : QStringLiteral("提示: 增加失败")};
}

UserResult ChangeUser(const TUser& user, bool keepPassword)
{
    DbTransaction transaction;
    if (const QString refusal = NameRefusal(user.Realname, user.Id); !refusal.isEmpty())
        return {false, refusal};
    if (LastSuperAdministratorGoes(user.Id, false, user.Power, user.Status))
        return {false, LastSuperMessage};
    bool ok = false;
    if (keepPassword) {
        ok = ExecUpdate(QStringLiteral("update tb_User set [RealName] = ?, [Power] = ?, "
                                       "[Status] = ? where ID = ?"),
                        {user.Realname, user.Power, user.Status, user.Id.toLongLong()});
    } else {
        const QString hash = HashPassword(user.Password);
        // The user window gets here with a password that is not empty, since two empty boxes set
        // keepPassword. An empty hash stops the update, leaving name, power and status unwritten
        // too.
        ok = !hash.isEmpty() &&
             ExecUpdate(QStringLiteral("update tb_User set [RealName] = ?, [Password] = ?, "
                                       "[Power] = ?, [Status] = ? where ID = ?"),
                        {user.Realname, hash, user.Power, user.Status, user.Id.toLongLong()});
    }
    // A failed update skips commit(), and a failed commit is reported like a failed update.
    if (!ok || !transaction.commit())
        return {false, QStringLiteral("提示: 修改失败")};
    return {true, QStringLiteral("提示: 修改成功")};
}

UserResult DeleteUser(const QString& id)
{
    DbTransaction transaction;
    if (LastSuperAdministratorGoes(id, true))
        return {false, LastSuperMessage};
    if (!ExecDelete(QStringLiteral("delete from tb_User where ID = ?"), {id.toLongLong()}) ||
        !transaction.commit())
        return {false, QStringLiteral("提示: 删除失败")};
    return {true, QStringLiteral("提示: 删除成功")};
}

UserResult ChangePassword(const QString& id, const TModify& modify)
{
    DbQuery query;
    GetQuery(query, QStringLiteral("select [Password] from tb_User where Id = ?"),
             {id.toLongLong()});
    // The row count is tested first, so the hash is read from an existing row. An unknown id gets
    // the same answer as a wrong old password.
    if (query.rowCount() == 0 || !VerifyPassword(query.text(0, 0), modify.OldPassword))
        return {false, QStringLiteral("提示: 旧密码不正确")};
    if (modify.NewPassword != modify.ConfPassword)
        return {false, QStringLiteral("提示: 两次输入的新密码不相同")};
    const QString hash = HashPassword(modify.NewPassword);
    const bool ok = (modify.NewPassword.isEmpty() || !hash.isEmpty()) &&
                    ExecUpdate(QStringLiteral("update tb_User set [Password] = ? where Id = ?"),
                               {hash, id.toLongLong()});
    return {ok, ok ? QStringLiteral("提示: 修改成功，下次登录生效")
                   : QStringLiteral("提示: 修改失败")};
}
