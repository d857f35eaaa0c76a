#pragma once

#include "storage/UserRecord.h"

#include <QString>

// Writing users: adding, changing, deleting and the own password change. The
// values come read from the windows; nothing here looks at a window. Passwords
// are stored as salted hashes (storage/PasswordHelper), never as typed.

struct TModify
{
    QString OldPassword;
    QString NewPassword;
    QString ConfPassword;
};

struct UserResult
{
    bool ok = false;
    // The line the window shows: success, refusal or failure.
    QString message;
};

// Adds `user` (its Id unused) with its password hashed. Refused when the name
// is empty or already a user's: users are told apart by name at login.
UserResult AddUser(const TUser& user);
// Writes name, power and status of the user stored under user.Id, and the
// password as well unless `keepPassword`. Refused when the name is another
// user's, or when no active super administrator would be left.
UserResult ChangeUser(const TUser& user, bool keepPassword);
// Deletes the user stored under `id`, unless it is the last active super
// administrator.
UserResult DeleteUser(const QString& id);
// The password change of the user stored under `id`: the old password is checked
// against the stored one, not against the login.
UserResult ChangePassword(const QString& id, const TModify& modify);
