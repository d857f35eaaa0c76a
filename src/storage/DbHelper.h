#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QIODevice;

// True while the database file is plain and connections carry no key. Set from
// Main/DBPwdEmpty at login and by the encryption commands; read on every statement.
extern bool DBPwdEmpty;

// The rows of one select, read completely. A closed query counts as having no rows.
// Field names are matched without regard to case, as SQLite does.
class DbQuery
{
public:
    bool isOpen() const { return m_open; }
    int rowCount() const { return m_rows.size(); }
    int columnCount() const { return m_fields.size(); }
    const QStringList& fieldNames() const { return m_fields; }
    int fieldIndex(const QString& field) const;

    QVariant value(int row, int column) const;
    QVariant value(int row, const QString& field) const;
    // The value as text; null reads as empty text.
    QString text(int row, int column) const;
    QString text(int row, const QString& field) const;

    void close();

private:
    friend bool GetQuery(DbQuery&, const QString&, const QVariantList&);
    bool m_open = false;
    QStringList m_fields;
    QVector<QVector<QVariant>> m_rows;
};

// A description of the connection (the key itself is never part of it).
QString GetConnectionString();

// True when the database file opens with the current key state.
bool TestConnection();

// Every helper takes SQL text and the values for its '?' or ':name' parameters,
// in order of first appearance. Values are always bound, never spliced into SQL.
// Failures are reported with ShowErrorReport and become false or empty results.
bool GetQuery(DbQuery& Query, const QString& SQL, const QVariantList& Params = {});
QStringList GetList(const QString& SQL, const QVariantList& Params = {});
bool Exists(const QString& SQL, const QVariantList& Params = {});
// Table and Field must be plain identifiers; Value is bound.
bool Exists(const QString& Table, const QString& Field, const QString& Value);

// One statement or a batch separated by semicolons; each statement takes as many
// values from Params as it has parameters. A batch runs all or nothing. The answer
// is whether at least one row changed.
bool ExecSQL(const QString& SQL, const QVariantList& Params = {});
// A statement with one named blob parameter (":Logo" is named "Logo"); nothing is
// executed without a name or a stream.
bool ExecSQL(const QString& SQL, const QString& ParamName, QIODevice* Stream);

bool ExecInsert(const QString& SQL, const QVariantList& Params = {});
bool ExecUpdate(const QString& SQL, const QVariantList& Params = {});
bool ExecDelete(const QString& SQL, const QVariantList& Params = {});
bool ExecUpdateBlob(const QString& SQL, const QString& ParamName, QIODevice* Stream);

// Row id of the last successful insert on the connection.
qint64 LastInsertId();

// Shows "【方法】<method>\r\n\r\n【详情】\r\n<message>" in the error dialog.
void ShowErrorReport(const QString& Method, const QString& Message);

// All or nothing for flows that write several rows: everything run through the
// helpers between construction and commit() is undone unless commit() succeeds.
// Nests.
class DbTransaction
{
public:
    DbTransaction();
    ~DbTransaction();
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;

    bool isActive() const { return m_active; }
    bool commit();
    void rollback();

private:
    bool m_active = false;
};
