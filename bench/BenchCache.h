#pragma once

// Generated receipt databases for the benchmarks, cached under bench-cache/ so
// that a million receipts are written once, not per run.

#include "database/DbCreate.h"
#include "storage/DbConnection.h"
#include "storage/DbHelper.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace {

inline void check(bool ok, const char* what, sqlite3* db = nullptr)
{
    if (!ok)
        qFatal("%s failed%s%s", what, db ? ": " : "", db ? sqlite3_errmsg(db) : "");
}

inline void exec(sqlite3* db, const QByteArray& sql)
{
    check(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK,
          sql.left(60).constData(), db);
}

// Receipts over three years, about one in eight voided, with 4 or 5 guest lines.
inline void generatePlain(const QString& path, int receipts)
{
    QString error;
    check(CreateDatabase(path, QString(), &error), qPrintable(error));
    sqlite3* db = OpenDatabaseFile(path, QString(), &error);
    check(db, qPrintable(error));
    exec(db, "pragma cache_size = -200000; begin");
    exec(db, "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                 QByteArray::number(receipts) +
                 ")\n"
                 "insert into tb_ReceiptMain (Status, ReceiptNO, ReceiptDate, Destination, "
                 "StartDate, Bus, Grouptype, MainName, MainPhone, MainIDCard, HeadCount, "
                 "AdultCount, ChildCount, AdultPrice, ChildPrice, Total, RealTotal, "
                 "RealTotalBig, Paytype, Remark, Creator, PrintTimes, LastPrint, LastEditor, "
                 "LastEditTime, VoidDate)\n"
                 "select case when i % 8 = 0 then '作废' else '有效' end, "
                 "printf('SJ%08d', i), "
                 "datetime('2023-01-01 08:00:00', '+' || (i * 1000 / " +
                 QByteArray::number(std::max(1, receipts / 1000)) +
                 ") || ' minutes'), "
                 "'黄山三日游' || (i % 40), date('2023-01-01', '+' || (i % 1000) || ' days'), "
                 "'人民广场' || (i % 5) || '号门', case when i % 3 = 0 then '独立成团' else "
                 "'散客随团' end, '游客' || i, printf('138%08d', i), "
                 "printf('110101199%01d0101%04d', i % 10, i % 10000), 4 + i % 2, 3, 1 + i % 2, "
                 "580, 290, 2030 + 290 * (i % 2), 2030 + 290 * (i % 2), '贰仟零叁拾元整', "
                 "'现金', case when i % 4 = 0 then '靠窗座位' else '' end, '前台一', i % 3, "
                 "case when i % 3 > 0 then '2024-06-01 10:00:00' end, '前台一', "
                 "'2024-06-01 10:00:00', case when i % 8 = 0 then '2024-06-02 09:00:00' end "
                 "from n");
    exec(db, "insert into tb_UsedReceiptNO (ReceiptNO) select ReceiptNO from tb_ReceiptMain");
    exec(db, "with recursive k(j) as (select 1 union all select j + 1 from k where j < 5)\n"
             "insert into tb_ReceiptDetail ([index], ReceiptNO, Years, Name, Phone, IDCard, "
             "Remark)\n"
             "select k.j, m.ReceiptNO, case when k.j = 5 then '儿童' else '成人' end, "
             "'同行' || m.id || '-' || k.j, printf('139%08d', m.id), "
             "printf('3101011985%04d%04d', m.id % 10000, k.j), '' "
             "from tb_ReceiptMain m, k where k.j <= 4 + m.id % 2 order by m.id, k.j");
    exec(db, "commit");
    sqlite3_close_v2(db);
}

// An encrypted copy of the plain file in cipher pages of `pageSize`.
inline void exportEncrypted(const QString& plain, const QString& target, int pageSize)
{
    QString error;
    sqlite3* db = OpenDatabaseFile(plain, QString(), &error);
    check(db, qPrintable(error));
    // The connection may not create files, nor may what it attaches.
    QFile empty(target);
    check(empty.open(QIODevice::WriteOnly), "creating the copy");
    empty.close();
    sqlite3_stmt* attach = nullptr;
    const QByteArray name = QFile::encodeName(target);
    const QByteArray key = kDefaultDbKey.toUtf8();
    check(sqlite3_prepare_v2(db, "attach database ? as copy key ?", -1, &attach, nullptr) ==
              SQLITE_OK,
          "attach", db);
    sqlite3_bind_text(attach, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(attach, 2, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    check(sqlite3_step(attach) == SQLITE_DONE, "attach", db);
    sqlite3_finalize(attach);
    exec(db, "pragma copy.cipher_page_size = " + QByteArray::number(pageSize));
    exec(db, "select sqlcipher_export('copy')");
    exec(db, "detach database copy");
    sqlite3_close_v2(db);
}

// The cached database for `pageSize` (0: plain), generated when missing.
inline QString database(const QString& cache, int receipts, int pageSize)
{
    const QString plain = cache + QStringLiteral("/listscan-%1-plain.dll").arg(receipts);
    if (!QFile::exists(plain)) {
        std::fprintf(stderr, "generating %d receipts into %s ...\n", receipts, qPrintable(plain));
        const QString part = plain + QStringLiteral(".part");
        QFile::remove(part);
        generatePlain(part, receipts);
        check(QFile::rename(part, plain), "rename");
    }
    if (pageSize == 0)
        return plain;
    const QString path = cache + QStringLiteral("/listscan-%1-%2.dll").arg(receipts).arg(pageSize);
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "exporting into %s ...\n", qPrintable(path));
        const QString part = path + QStringLiteral(".part");
        QFile::remove(part);
        exportEncrypted(plain, part, pageSize);
        check(QFile::rename(part, path), "rename");
    }
    return path;
}

// bench-cache/ under the current folder (run the benchmarks from the build folder).
inline QString cacheFolder()
{
    const QString cache = QDir::current().absoluteFilePath(QStringLiteral("bench-cache"));
    QDir().mkpath(cache);
    return cache;
}

// Reads a file once so that every measurement starts from the system's cache.
inline void readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.read(1 << 20).isEmpty()) {
    }
}

inline int pageSizeOf(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    int size = 0;
    if (sqlite3_prepare_v2(db, "pragma page_size", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        size = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return size;
}

// The rows of `sql` stepped over with bare sqlite3 calls, every column read as
// text: the floor of reading the list with the same SQLite. `texts` are bound to
// its parameters in order.
inline qint64 stepOver(sqlite3* db, const char* sql, const QList<QByteArray>& texts = {})
{
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK, "prepare", db);
    for (int i = 0; i < texts.size(); ++i)
        sqlite3_bind_text(stmt, i + 1, texts[i].constData(), int(texts[i].size()), SQLITE_TRANSIENT);
    const int columns = sqlite3_column_count(stmt);
    qint64 rows = 0;
    qint64 bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c) {
            sqlite3_column_text(stmt, c);
            bytes += sqlite3_column_bytes(stmt, c);
        }
    }
    sqlite3_finalize(stmt);
    check(rows == 0 || bytes > 0, "stepping");
    return rows;
}

// A data home of its own beside the cache (TABIRO_HOME while it lives) holding
// a copy of the encrypted `source` as its database, read once into the system's
// cache.
class DataHome
{
public:
    DataHome(const QString& cache, const QString& source)
        : m_dir(cache + QStringLiteral("/home-XXXXXX"))
    {
        check(m_dir.isValid(), "making a data home");
        qputenv("TABIRO_HOME", QFile::encodeName(m_dir.path()));
        QDir(m_dir.path()).mkdir(QStringLiteral("Data"));
        check(QFile::copy(source, database()), "copying the database");
        readWhole(database());
        DBPwdEmpty = false;
    }
    // The receipts the benchmarks share, encrypted in the current page size.
    explicit DataHome(int receipts)
        : DataHome(cacheFolder(), ::database(cacheFolder(), receipts, kCipherPageSize))
    {
    }
    ~DataHome() { qunsetenv("TABIRO_HOME"); }
    DataHome(const DataHome&) = delete;
    DataHome& operator=(const DataHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString database() const { return m_dir.path() + QStringLiteral("/Data/Data.dll"); }

private:
    QTemporaryDir m_dir;
};

} // namespace
