/*
 * Passes statements to the helpers of DbRunner.h and keeps open transactions as a stack of
 * DbTransaction guards. begin() pushes one; commit() and rollback() end the innermost, so calls
 * must pair up.
 */
#include "storage/DbBackend.h"

#include "storage/DbConnection.h"
#include "storage/DbRunner.h"

#include <vector>

namespace {

class SqliteBackend final : public DbBackend
{
public:
    const SqlDialect& dialect() const override { return SqliteDialect(); }
    QString describe() const override { return DatabasePath(); }

    bool query(DbRowsPtr* rows, const QString& sql, const QVariantList& params) override
    {
        DbQuery query;
        const bool ok = GetQuery(query, sql, params);
        *rows = query.rows();
        return ok;
    }
    qint64 exec(const QString& sql, const QVariantList& params) override
    {
        return ExecAffected(sql, params);
    }
    qint64 lastInsertId() override { return LastInsertId(); }

    bool begin() override
    {
        // The guard stays on the stack even when begin() answers false, so that call needs its
        // commit() or rollback() too.
        m_transactions.push_back(std::make_unique<DbTransaction>());
        return m_transactions.back()->isActive();
    }
    bool commit() override
    {
        if (m_transactions.empty())
            return false;
        // A failed commit drops its guard as well; a rollback() after it would end the enclosing
        // transaction.
        const bool ok = m_transactions.back()->commit();
        m_transactions.pop_back();
        return ok;
    }
    void rollback() override
    {
        if (m_transactions.empty())
            return;
        m_transactions.back()->rollback();
        m_transactions.pop_back();
    }
    bool inTransaction() const override { return !m_transactions.empty(); }

    DbError lastError() const override { return LastDbError(); }

    // A vector does not promise the order in which it destroys its elements, so the stack is
    // emptied by hand.
    ~SqliteBackend() override
    {
        // Innermost first, as their scopes would end.
        while (!m_transactions.empty())
            rollback();
    }

private:
    std::vector<std::unique_ptr<DbTransaction>> m_transactions;
};

} // namespace

std::unique_ptr<DbBackend> MakeSqliteBackend()
{
    return std::make_unique<SqliteBackend>();
}
