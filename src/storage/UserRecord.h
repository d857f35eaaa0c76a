#pragma once

#include <QString>

// A user as stored in tb_User, and the words stored for powers and statuses.
struct TUser
{
    QString Id;
    QString Realname;
    QString Password; // never kept after the login has checked it
    QString Power;
    QString Status;
};

inline const QString PowerSuper = QStringLiteral("超级管理员");
inline const QString PowerAdmin = QStringLiteral("管理员");
inline const QString PowerNormal = QStringLiteral("普通用户");
inline const QString StatusActive = QStringLiteral("有效");
inline const QString StatusDisabled = QStringLiteral("失效");
