/*
 * Reads and grows column-wise results in which a cell is a number into its column's value table,
 * and a text or blob value in turn holds an offset into that column's chars or blobs. Joining
 * pages or adding a row therefore has to keep both levels consistent. DbQuery forwards to a shared
 * DbRows and answers as if empty once that is gone.
 */
#include "storage/DbRows.h"

#include <QStringView>

#include <algorithm>
#include <cstring>

void DbRows::append(DbRows&& page)
{
    if (m_fields.isEmpty() && m_columns.empty()) {
        *this = std::move(page);
        return;
    }
    // Cell numbers are copied unchanged because the builder goes on numbering across pages: with
    // 10 values held, the page's first new value is already number 10. Pages must therefore be
    // appended in the order they were taken, none left out.
    for (size_t c = 0; c < m_columns.size() && c < page.m_columns.size(); ++c) {
        Column& to = m_columns[c];
        Column& from = page.m_columns[c];
        const quint64 charBase = to.chars.size();
        const quint64 blobBase = to.blobs.size();
        to.cells.insert(to.cells.end(), from.cells.begin(), from.cells.end());
        // No exact reserve here: page after page it would copy the values every
        // time, where growing by doubling copies them a few times in all.
        for (Value v : from.values) {
            // Offsets count from the start of the page's own buffers, so they shift by what is
            // already held: a text at offset 5 lands at 105 when 100 units precede it.
            if (v.kind == Kind::Text)
                v.offset += charBase;
            else if (v.kind == Kind::Blob)
                v.offset += blobBase;
            to.values.push_back(v);
        }
        to.chars.insert(to.chars.end(), from.chars.begin(), from.chars.end());
        for (QByteArray& blob : from.blobs)
            to.blobs.push_back(std::move(blob));
    }
    m_rowCount += page.m_rowCount;
}

void DbRows::reserveRows(int rows)
{
    for (Column& column : m_columns)
        column.cells.reserve(size_t(std::max(rows, 0)));
}

namespace {
template <typename T> void reserveAtLeast(std::vector<T>& v, size_t size)
{
    if (v.capacity() < size)
        v.reserve(size);
}
} // namespace

void DbRows::reserveSpare(int rows)
{
    const size_t spare = size_t(std::max(rows, 0));
    for (Column& column : m_columns) {
        reserveAtLeast(column.cells, column.cells.size() + spare);
        reserveAtLeast(column.values, column.values.size() + spare);
        // Estimates text per row from the average so far, plus one against rounding down: 1000
        // units over 300 rows gives 4, so 50 spare rows get room for 200.
        const size_t perRow = m_rowCount > 0 ? column.chars.size() / size_t(m_rowCount) + 1 : 16;
        reserveAtLeast(column.chars, column.chars.size() + spare * perRow);
    }
}

int DbRows::fieldIndex(const QString& field) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QStringView DbRows::text(int column, quint32 id) const
{
    // Gives an empty text a non-null pointer even when the column has no characters at all, so
    // that it stays distinct from the null view returned for other kinds.
    static const char16_t empty = 0;
    const Value& v = m_columns[column].values[id];
    if (v.kind != Kind::Text)
        return {};
    return QStringView(v.size ? m_columns[column].chars.data() + v.offset : &empty,
                       qsizetype(v.size));
}

QVariant DbRows::variant(int column, quint32 id) const
{
    const Value& v = m_columns[column].values[id];
    switch (v.kind) {
    case Kind::Integer:
        return QVariant(static_cast<qlonglong>(v.integer));
    case Kind::Float:
        return QVariant(v.real);
    case Kind::Text:
        return QVariant(text(column, id).toString());
    case Kind::Blob:
        // For a blob the offset is an index into the list of blobs, not a byte position.
        return QVariant(m_columns[column].blobs[v.offset]);
    case Kind::Null:
        break;
    }
    return {};
}

bool DbRows::appendRow(const DbRows& from, int row, int like)
{
    // Adding from itself is refused because the source references below would dangle as the
    // vectors grow. Field names must match exactly, including case.
    if (&from == this || row < 0 || row >= from.m_rowCount || from.m_fields != m_fields)
        return false;
    if (like >= m_rowCount)
        like = -1;
    for (int c = 0; c < columnCount(); ++c) {
        const Column& source = from.m_columns[c];
        Column& target = m_columns[c];
        const Value& v = source.values[source.cells[row]];
        quint32 id = 0;
        if (v.kind != Kind::Null) {
            // Only the value in row `like` is compared, not the whole table, so an equal value
            // elsewhere in the column gets a second number. Number 0 is null and never matches
            // here.
            const quint32 near = like >= 0 ? target.cells[like] : 0;
            const Value& n = target.values[near];
            bool same = near != 0 && n.kind == v.kind;
            if (same) {
                switch (v.kind) {
                case Kind::Integer:
                    same = n.integer == v.integer;
                    break;
                case Kind::Float:
                    // Comparing bits keeps 0.0 and -0.0 apart and lets a NaN match an identical
                    // NaN.
                    same = std::memcmp(&n.real, &v.real, sizeof(double)) == 0;
                    break;
                case Kind::Text:
                    same = text(c, near) == from.text(c, source.cells[row]);
                    break;
                default:
                    same = target.blobs[n.offset] == source.blobs[v.offset];
                    break;
                }
            }
            if (same) {
                id = near;
            } else {
                // The copied offset still points into the source's buffers and is replaced by the
                // end of the target's, read before the data is added.
                Value copy = v;
                if (v.kind == Kind::Text) {
                    copy.offset = target.chars.size();
                    const char16_t* chars = source.chars.data() + v.offset;
                    target.chars.insert(target.chars.end(), chars, chars + v.size);
                } else if (v.kind == Kind::Blob) {
                    copy.offset = target.blobs.size();
                    target.blobs.push_back(source.blobs[v.offset]);
                }
                // Taken before the push, the size is the new value's number: with values 0 to 4
                // held, the next is 5.
                id = quint32(target.values.size());
                target.values.push_back(copy);
            }
        }
        target.cells.push_back(id);
    }
    ++m_rowCount;
    return true;
}

QVariant DbRows::value(int row, int column) const
{
    // This check also catches the -1 that fieldIndex gives for an unknown name, so such a field
    // reads as null.
    if (row < 0 || row >= m_rowCount || column < 0 || column >= columnCount())
        return {};
    return variant(column, cellId(row, column));
}

const QStringList& DbQuery::fieldNames() const
{
    // The function returns a reference, so a closed query needs an empty list that outlives the
    // call.
    static const QStringList none;
    return m_rows ? m_rows->fieldNames() : none;
}

int DbQuery::fieldIndex(const QString& field) const
{
    return m_rows ? m_rows->fieldIndex(field) : -1;
}

QVariant DbQuery::value(int row, int column) const
{
    return m_rows ? m_rows->value(row, column) : QVariant();
}

QVariant DbQuery::value(int row, const QString& field) const
{
    return value(row, fieldIndex(field));
}

QString DbQuery::text(int row, int column) const
{
    const QVariant v = value(row, column);
    return v.isNull() ? QString() : v.toString();
}

QString DbQuery::text(int row, const QString& field) const
{
    return text(row, fieldIndex(field));
}

void DbQuery::close()
{
    // Drops only this query's share; anyone still holding rows() keeps them alive.
    m_open = false;
    m_rows.reset();
}
