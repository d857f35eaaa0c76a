#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>
#include <vector>

// The rows of one select, stored column by column. Each column keeps every
// distinct value once (texts as UTF-16 in one buffer per column) and a 32-bit value
// number per row, so that a large result stays small and a text repeated in many
// rows (a status, a route, a pay type) costs four bytes a cell. Immutable once
// read (a paged read's result grows by append() until its last page); a query
// and the grid views showing it share one instance.
class DbRows
{
public:
    enum class Kind : quint8
    {
        Null,
        Integer,
        Float,
        Text,
        Blob
    };

    int rowCount() const { return m_rowCount; }
    int columnCount() const { return int(m_columns.size()); }
    const QStringList& fieldNames() const { return m_fields; }
    // Matched without regard to case, as SQLite does; -1 when there is none.
    int fieldIndex(const QString& field) const;

    // Value number of a cell. Number 0 of every column is null; equal values of a
    // column usually share one number, but the same value may also appear under
    // several numbers (columns of mostly distinct values are not deduplicated).
    quint32 cellId(int row, int column) const { return m_columns[column].cells[row]; }
    const quint32* cellIds(int column) const { return m_columns[column].cells.data(); }
    int valueCount(int column) const { return int(m_columns[column].values.size()); }

    Kind kind(int column, quint32 id) const { return m_columns[column].values[id].kind; }
    qint64 integer(int column, quint32 id) const { return m_columns[column].values[id].integer; }
    double real(int column, quint32 id) const { return m_columns[column].values[id].real; }
    // The text of a Text value; empty for any other kind. Valid while this lives
    // and no row is appended.
    QStringView text(int column, quint32 id) const;
    QVariant variant(int column, quint32 id) const;

    QVariant value(int row, int column) const;

    // Puts the next page of a DbPagedQuery after the rows held (taking over an
    // empty result). Only a paged read's own result grows this way, on the thread
    // that shows it; every other DbRows stays as it was read.
    void append(DbRows&& page);
    // Room for this many rows in all, so that pages append without moving them.
    void reserveRows(int rows);
    // Room for `rows` more rows added one by one (appendRow) after a long read,
    // so that the first of them does not copy every column to a bigger block.
    void reserveSpare(int rows);
    // Adds row `row` of `from`, a result of the same columns, as the last row; false
    // (and nothing added) when the columns differ. A value equal to the one `like`
    // holds in the same column reuses its number. Only for an owner that shares
    // these rows with nobody: earlier text views and cell pointers may move.
    bool appendRow(const DbRows& from, int row, int like = -1);

private:
    friend class DbRowsBuilder;
    struct Value
    {
        Kind kind = Kind::Null;
        quint32 size = 0; // text length in UTF-16 units
        union {
            qint64 integer = 0;
            double real;
            quint64 offset; // into chars for texts, into blobs for blobs
        };
    };
    struct Column
    {
        std::vector<quint32> cells;
        std::vector<Value> values;
        std::vector<char16_t> chars;
        std::vector<QByteArray> blobs;
    };
    QStringList m_fields;
    std::vector<Column> m_columns;
    int m_rowCount = 0;
};

// The rows of one select, read completely. A closed query counts as having no rows.
// Field names are matched without regard to case, as SQLite does.
class DbQuery
{
public:
    bool isOpen() const { return m_open; }
    int rowCount() const { return m_rows ? m_rows->rowCount() : 0; }
    int columnCount() const { return m_rows ? m_rows->columnCount() : 0; }
    const QStringList& fieldNames() const;
    int fieldIndex(const QString& field) const;

    QVariant value(int row, int column) const;
    QVariant value(int row, const QString& field) const;
    // The value as text; null reads as empty text.
    QString text(int row, int column) const;
    QString text(int row, const QString& field) const;

    // The rows themselves, shared rather than copied; null while closed.
    std::shared_ptr<const DbRows> rows() const { return m_rows; }

    void close();

private:
    friend bool GetQuery(DbQuery&, const QString&, const QVariantList&);
    bool m_open = false;
    std::shared_ptr<const DbRows> m_rows;
};
