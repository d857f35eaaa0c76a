#pragma once

// Fixtures shared by the backup tests: receipts to count, a clock to set and
// files to lay out in a data folder.

#include "storage/BackupHelper.h"
#include "storage/Clock.h"
#include "storage/DbHelper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

inline void addReceipts(const QString& label, int count)
{
    DbTransaction tx;
    for (int i = 0; i < count; ++i)
        ExecInsert("insert into tb_ReceiptMain (Status, ReceiptNO, MainName) values (?, ?, ?)",
                   {"有效", QStringLiteral("%1-%2").arg(label).arg(i), label});
    if (!tx.commit())
        qFatal("cannot add receipts");
}

inline int receiptCount()
{
    return GetList("select count(*) from tb_ReceiptMain").value(0).toInt();
}

// The program's clock for the test that sets it; cleanup() sets it back.
inline void setClock(const QDateTime& time)
{
    static FixedClock clock{time};
    clock.set(time);
    SetAppClock(&clock);
}

inline QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss");
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}
