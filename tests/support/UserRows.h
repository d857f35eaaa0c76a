#pragma once

// A user's stored row, as the user tests read it back.

#include "storage/DbHelper.h"

#include <QString>

// "name|power|status" of the user called `name`; empty when there is none.
inline QString userRow(const QString& name)
{
    return GetList("select RealName || '|' || Power || '|' || Status from tb_User "
                   "where RealName = ?",
                   {name})
        .value(0);
}

// What is stored in the password column of the user called `name`.
inline QString storedPassword(const QString& name)
{
    return GetList("select Password from tb_User where RealName = ?", {name}).value(0);
}
