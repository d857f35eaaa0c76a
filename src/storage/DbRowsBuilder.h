#pragma once

#include "storage/DbRows.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <sqlite3.h>

// Fills a DbRows while a statement steps. A text is looked up by its UTF-8 bytes
// in a per-column hash table, so a repeated text is stored once and costs neither
// decoding nor allocation; a new one is decoded straight into the column's
// buffer. A column whose values turn out to be mostly distinct stops looking them
// up: the table would only cost time.
class DbRowsBuilder
{
public:
    explicit DbRowsBuilder(sqlite3_stmt* stmt) : m_stmt(stmt), m_rows(std::make_shared<DbRows>())
    {
        const int columns = sqlite3_column_count(stmt);
        m_rows->m_columns.resize(columns);
        m_interns.resize(columns);
        for (int c = 0; c < columns; ++c) {
            m_rows->m_fields << QString::fromUtf8(sqlite3_column_name(stmt, c));
            m_rows->m_columns[c].values.emplace_back(); // value 0: null
            m_interns[c].hashes.push_back(0);
            m_interns[c].utf8.emplace_back(0, 0);
            m_interns[c].buckets.assign(kInitialBuckets, 0);
        }
        m_base.assign(columns, 0);
        m_emitted.assign(columns, 0);
    }

    void addRow()
    {
        const int columns = int(m_rows->m_columns.size());
        for (int c = 0; c < columns; ++c)
            m_rows->m_columns[c].cells.push_back(cell(c));
        ++m_rows->m_rowCount;
        if (++m_read == kProbeRows) {
            for (Intern& intern : m_interns) {
                if (intern.enabled && intern.hashes.size() > kProbeRows * 3 / 4)
                    intern = Intern{false, {}, {}, {}, {}};
            }
        }
    }

    void clear() { m_rows = std::make_shared<DbRows>(); }
    std::shared_ptr<DbRows> take() { return std::move(m_rows); }

    // The rows added since the last page, with the values first seen in them;
    // value numbers go on across pages, so DbRows::append joins the pages into
    // one result. A column that no longer looks its values up forgets them
    // here, so that the reader never holds the result a second time.
    std::shared_ptr<DbRows> takePage()
    {
        auto page = std::make_shared<DbRows>();
        page->m_fields = m_rows->m_fields;
        page->m_rowCount = std::exchange(m_rows->m_rowCount, 0);
        const int columns = int(m_rows->m_columns.size());
        page->m_columns.resize(columns);
        for (int c = 0; c < columns; ++c) {
            DbRows::Column& from = m_rows->m_columns[c];
            DbRows::Column& to = page->m_columns[c];
            to.cells = std::exchange(from.cells, {});
            to.chars = std::exchange(from.chars, {});
            to.blobs = std::exchange(from.blobs, {});
            const size_t held = from.values.size();
            // Values nothing looks up again and no earlier page carried are
            // handed over rather than copied.
            if (!m_interns[c].enabled && m_emitted[c] == 0)
                to.values = std::exchange(from.values, {});
            else
                to.values.assign(from.values.begin() + qsizetype(m_emitted[c]),
                                 from.values.end());
            if (m_interns[c].enabled) {
                m_emitted[c] = held;
            } else {
                m_base[c] += quint32(held);
                from.values.clear();
                m_emitted[c] = 0;
            }
        }
        return page;
    }

private:
    static constexpr size_t kInitialBuckets = 64;
    static constexpr size_t kProbeRows = 4096;

    struct Intern
    {
        bool enabled = true;
        std::vector<quint32> buckets; // value number + 1, 0 = free
        std::vector<quint32> hashes;  // per value number
        // The UTF-8 of each text value (offset, length), for comparing new ones.
        std::vector<std::pair<quint32, quint32>> utf8;
        std::string bytes;
    };

    static quint32 mix(quint64 x)
    {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        x ^= x >> 33;
        return quint32(x);
    }

    // Decodes well-formed UTF-8; answers -1 on anything else, which the caller
    // then hands to QString::fromUtf8 so that odd bytes read exactly as before.
    static qsizetype decodeUtf8(const uchar* s, qsizetype n, char16_t* out)
    {
        char16_t* o = out;
        const uchar* const end = s + n;
        while (s < end) {
            // Dates, numbers and codes are plain ASCII: eight bytes at a time.
            if (end - s >= 8) {
                quint64 word;
                std::memcpy(&word, s, 8);
                if ((word & 0x8080808080808080ULL) == 0) {
                    for (int k = 0; k < 8; ++k)
                        o[k] = char16_t(s[k]);
                    o += 8;
                    s += 8;
                    continue;
                }
            }
            const uchar c = *s;
            if (c < 0x80) {
                *o++ = c;
                ++s;
                continue;
            }
            int len;
            char32_t cp;
            if ((c & 0xE0) == 0xC0) {
                len = 2;
                cp = c & 0x1F;
            } else if ((c & 0xF0) == 0xE0) {
                len = 3;
                cp = c & 0x0F;
            } else if ((c & 0xF8) == 0xF0) {
                len = 4;
                cp = c & 0x07;
            } else {
                return -1;
            }
            if (end - s < len)
                return -1;
            for (int k = 1; k < len; ++k) {
                if ((s[k] & 0xC0) != 0x80)
                    return -1;
                cp = (cp << 6) | (s[k] & 0x3F);
            }
            static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
            if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return -1;
            s += len;
            if (cp >= 0x10000) {
                cp -= 0x10000;
                *o++ = char16_t(0xD800 + (cp >> 10));
                *o++ = char16_t(0xDC00 + (cp & 0x3FF));
            } else {
                *o++ = char16_t(cp);
            }
        }
        return o - out;
    }

    // The hash is only worked out for columns that still look values up.
    template <typename Hash, typename Equal, typename Make>
    quint32 intern(int c, Hash hashOf, Equal equal, Make make)
    {
        Intern& in = m_interns[c];
        std::vector<DbRows::Value>& values = m_rows->m_columns[c].values;
        if (!in.enabled) {
            values.push_back(make());
            return m_base[c] + quint32(values.size() - 1);
        }
        const quint32 hash = hashOf();
        size_t mask = in.buckets.size() - 1;
        size_t i = hash & mask;
        while (const quint32 bucket = in.buckets[i]) {
            if (in.hashes[bucket - 1] == hash && equal(values[bucket - 1]))
                return bucket - 1;
            i = (i + 1) & mask;
        }
        values.push_back(make());
        in.hashes.push_back(hash);
        in.utf8.emplace_back(0, 0);
        const quint32 id = quint32(values.size() - 1);
        in.buckets[i] = id + 1;
        if (values.size() * 2 > in.buckets.size())
            grow(in);
        return id;
    }

    // Short texts only: eight bytes at a time through a multiply-mix.
    static quint32 hashBytes(const uchar* p, qsizetype size)
    {
        size_t bytes = size_t(size);
        quint64 h = 0x9e3779b97f4a7c15ULL ^ (bytes * 0xff51afd7ed558ccdULL);
        while (bytes >= 8) {
            quint64 k;
            std::memcpy(&k, p, 8);
            h = (h ^ (k * 0xc4ceb9fe1a85ec53ULL)) * 0x9e3779b97f4a7c15ULL;
            h ^= h >> 29;
            p += 8;
            bytes -= 8;
        }
        // The last 1 to 7 bytes, read with fixed-size loads (a variable-length
        // copy would stall on every short text).
        quint64 tail = 0;
        if (bytes >= 4) {
            quint32 first, last;
            std::memcpy(&first, p, 4);
            std::memcpy(&last, p + bytes - 4, 4);
            tail = (quint64(first) << 32) | last;
        } else if (bytes > 0) {
            tail = (quint64(p[0]) << 16) | (quint64(p[bytes >> 1]) << 8) | p[bytes - 1];
        }
        return mix(h ^ tail ^ bytes);
    }

    static void grow(Intern& in)
    {
        std::vector<quint32> buckets(in.buckets.size() * 2, 0);
        const size_t mask = buckets.size() - 1;
        for (const quint32 bucket : in.buckets) {
            if (!bucket)
                continue;
            size_t i = in.hashes[bucket - 1] & mask;
            while (buckets[i])
                i = (i + 1) & mask;
            buckets[i] = bucket;
        }
        in.buckets.swap(buckets);
    }

    quint32 cell(int c)
    {
        DbRows::Column& column = m_rows->m_columns[c];
        sqlite3_value* value = sqlite3_column_value(m_stmt, c);
        switch (sqlite3_value_type(value)) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_INTEGER: {
            const qint64 v = sqlite3_value_int64(value);
            return intern(
                c, [v] { return mix(quint64(v)); },
                [v](const DbRows::Value& e) {
                    return e.kind == DbRows::Kind::Integer && e.integer == v;
                },
                [v] {
                    DbRows::Value e;
                    e.kind = DbRows::Kind::Integer;
                    e.integer = v;
                    return e;
                });
        }
        case SQLITE_FLOAT: {
            const double v = sqlite3_value_double(value);
            quint64 bits;
            std::memcpy(&bits, &v, sizeof bits);
            return intern(
                c, [bits] { return mix(bits ^ 0x9e3779b97f4a7c15ULL); },
                [bits](const DbRows::Value& e) {
                    quint64 other;
                    std::memcpy(&other, &e.real, sizeof other);
                    return e.kind == DbRows::Kind::Float && other == bits;
                },
                [v] {
                    DbRows::Value e;
                    e.kind = DbRows::Kind::Float;
                    e.real = v;
                    return e;
                });
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(sqlite3_value_blob(value));
            column.blobs.emplace_back(data, sqlite3_value_bytes(value));
            DbRows::Value e;
            e.kind = DbRows::Kind::Blob;
            e.offset = column.blobs.size() - 1;
            column.values.push_back(e);
            Intern& in = m_interns[c];
            if (in.enabled) { // blobs are never looked up, but keep the numbering
                in.hashes.push_back(0);
                in.utf8.emplace_back(0, 0);
            }
            return m_base[c] + quint32(column.values.size() - 1);
        }
        default:
            break;
        }
        const auto* data = sqlite3_value_text(value);
        const qsizetype bytes = sqlite3_value_bytes(value);
        Intern& in = m_interns[c];
        if (!in.enabled)
            return appendText(c, column, data, bytes);
        const quint32 hash = hashBytes(data, bytes);
        const size_t mask = in.buckets.size() - 1;
        size_t i = hash & mask;
        while (const quint32 bucket = in.buckets[i]) {
            const quint32 id = bucket - 1;
            if (in.hashes[id] == hash && column.values[id].kind == DbRows::Kind::Text &&
                in.utf8[id].second == quint32(bytes) &&
                std::memcmp(in.bytes.data() + in.utf8[id].first, data, size_t(bytes)) == 0)
                return id;
            i = (i + 1) & mask;
        }
        const quint32 id = appendText(c, column, data, bytes);
        in.buckets[i] = id + 1;
        in.hashes.push_back(hash);
        in.utf8.emplace_back(quint32(in.bytes.size()), quint32(bytes));
        in.bytes.append(reinterpret_cast<const char*>(data), size_t(bytes));
        if (column.values.size() * 2 > in.buckets.size())
            grow(in);
        return id;
    }

    // A new text value, decoded into the column's buffer.
    quint32 appendText(int c, DbRows::Column& column, const uchar* data, qsizetype bytes)
    {
        DbRows::Value e;
        e.kind = DbRows::Kind::Text;
        e.offset = column.chars.size();
        // UTF-8 never takes fewer bytes than UTF-16 takes units.
        column.chars.resize(e.offset + size_t(bytes));
        qsizetype size = decodeUtf8(data, bytes, column.chars.data() + e.offset);
        if (size < 0) {
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), bytes);
            size = text.size();
            column.chars.resize(e.offset + size_t(size));
            std::memcpy(column.chars.data() + e.offset, text.utf16(), size * sizeof(char16_t));
        }
        column.chars.resize(e.offset + size_t(size));
        e.size = quint32(size);
        column.values.push_back(e);
        return m_base[c] + quint32(column.values.size() - 1);
    }

    sqlite3_stmt* m_stmt;
    std::shared_ptr<DbRows> m_rows;
    std::vector<Intern> m_interns;
    // Paged reading: per column, values numbered before those still held (only
    // columns that no longer look values up drop them), and how many of those
    // held went out with an earlier page.
    std::vector<quint32> m_base;
    std::vector<size_t> m_emitted;
    qint64 m_read = 0; // rows read, over all pages
};
