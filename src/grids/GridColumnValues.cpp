/*
 * Turns the distinct values of one result column into cell text, numbers and sort ranks, addressed
 * by value number instead of by record. Text is formatted afresh on each request, while numbers
 * and ranks are cached in mutable members the first time a const method needs them. Ranks are
 * built on the numbers, so working them out fills both caches. When the rows grow, rowsAppended()
 * or valuesAppended() has to run before number() or ranks() is used for a new value: the first
 * drops the ranks for a later full sort, the second inserts the new values into them.
 */
#include "grids/GridColumnValues.h"

#include "grids/DisplayFormat.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// Long texts are cut before they reach a cell or a search: nobody reads a
// hundred thousand characters in a grid cell.
constexpr qsizetype kShownLength = 4000;

} // namespace

// m_rows is declared before m_field, so it is already set when the field is tested, whereas `rows`
// has been moved from by then. Missing rows or a field past the last column give -1, which makes
// isValid() false.
GridColumnValues::GridColumnValues(std::shared_ptr<const DbRows> rows, int field, QString format)
    : m_rows(std::move(rows)), m_field(m_rows && field < m_rows->columnCount() ? field : -1),
      m_format(std::move(format))
{}

QString GridColumnValues::displayText(quint32 id) const
{
    // displayView() returns a view either of the stored text or of scratch. Equal data pointers
    // mean the latter, and scratch is then handed back without building a second string.
    QString scratch;
    const QStringView view = displayView(id, scratch);
    return view.data() == scratch.constData() ? scratch : view.toString();
}

QStringView GridColumnValues::displayView(quint32 id, QString& scratch) const
{
    if (!isValid())
        return {};
    switch (m_rows->kind(m_field, id)) {
    case DbRows::Kind::Null:
        return {};
    case DbRows::Kind::Text: {
        const QStringView text = m_rows->text(m_field, id).left(kShownLength);
        double n;
        // Without a format, or when the text is no number, the stored text goes out as a view and
        // scratch stays untouched.
        if (m_format.isEmpty() || !ParseNumber(text, &n))
            return text;
        scratch = FormatNumber(n, m_format);
        return scratch;
    }
    case DbRows::Kind::Integer: {
        const qint64 v = m_rows->integer(m_field, id);
        scratch = m_format.isEmpty() ? QString::number(v) : FormatNumber(double(v), m_format);
        return scratch;
    }
    case DbRows::Kind::Float: {
        const double v = m_rows->real(m_field, id);
        // The shortest form has just enough digits to read back as the same double, so 0.1 shows
        // as 0.1 and not as 0.10000000000000001.
        scratch = m_format.isEmpty() ? QString::number(v, 'g', QLocale::FloatingPointShortest)
                                     : FormatNumber(v, m_format);
        return scratch;
    }
    case DbRows::Kind::Blob:
        scratch = QStringLiteral("(二进制数据)");
        return scratch;
    }
    return {};
}

QVariant GridColumnValues::value(quint32 id) const
{
    return isValid() ? m_rows->variant(m_field, id) : QVariant();
}

void GridColumnValues::rowsAppended()
{
    // Clearing m_ranks is enough, since ranks() takes empty as the sign to sort again and then
    // overwrites m_byRank. Empty numbers are left alone because number() fills them whole on first
    // use.
    m_ranks.clear();
    if (!m_numbers.empty())
        fillNumbers(int(m_numbers.size()));
}

void GridColumnValues::fillNumbers(int from) const
{
    const int count = valueCount();
    if (from >= count)
        return;
    // New slots start as NaN, the mark for "not a number", so nulls and binary values need no case
    // of their own below.
    m_numbers.resize(count, std::numeric_limits<double>::quiet_NaN());
    for (int i = from; i < count; ++i) {
        switch (m_rows->kind(m_field, quint32(i))) {
        case DbRows::Kind::Integer:
            m_numbers[i] = double(m_rows->integer(m_field, quint32(i)));
            break;
        case DbRows::Kind::Float:
            m_numbers[i] = m_rows->real(m_field, quint32(i));
            break;
        case DbRows::Kind::Text:
            ParseNumber(m_rows->text(m_field, quint32(i)), &m_numbers[i]);
            break;
        default:
            break;
        }
    }
}

double GridColumnValues::number(quint32 id) const
{
    if (!isValid())
        return std::numeric_limits<double>::quiet_NaN();
    if (m_numbers.empty())
        fillNumbers(0);
    return m_numbers[id];
}

const std::vector<quint32>& GridColumnValues::ranks() const
{
    if (!m_ranks.empty() || !isValid())
        return m_ranks;
    const int count = valueCount();
    struct Key
    {
        int kind; // 0 null, 1 number, 2 text, 3 other
        double number;
        QStringView text;
    };
    std::vector<Key> keys(count);
    for (int i = 0; i < count; ++i) {
        // The number is looked at before the text kind, which puts a numeric text among the
        // numbers. A stored NaN falls through to kind 3 and so never reaches the number
        // comparison, where it would break the strict ordering std::sort relies on.
        const double n = number(quint32(i));
        const DbRows::Kind kind = m_rows->kind(m_field, quint32(i));
        if (kind == DbRows::Kind::Null)
            keys[i] = {0, 0, {}};
        else if (!std::isnan(n))
            keys[i] = {1, n, {}};
        else if (kind == DbRows::Kind::Text)
            keys[i] = {2, 0, m_rows->text(m_field, quint32(i))};
        else
            keys[i] = {3, 0, {}};
    }
    auto compare = [&keys](int a, int b) {
        const Key& x = keys[a];
        const Key& y = keys[b];
        if (x.kind != y.kind)
            return x.kind < y.kind ? -1 : 1;
        if (x.kind == 1)
            return x.number < y.number ? -1 : (y.number < x.number ? 1 : 0);
        if (x.kind == 2) {
            // The case-sensitive pass breaks ties, so "a" and "A" stand together but get different
            // ranks.
            const int c = x.text.compare(y.text, Qt::CaseInsensitive);
            return c != 0 ? c : x.text.compare(y.text, Qt::CaseSensitive);
        }
        return 0;
    };
    std::vector<int> sorted(count);
    std::iota(sorted.begin(), sorted.end(), 0);
    std::sort(sorted.begin(), sorted.end(), [&](int a, int b) { return compare(a, b) < 0; });
    m_ranks.resize(count);
    // The rank rises only where a value differs from its predecessor. For values null, "b", 10,
    // "10", "B" the ranks come out as 0, 3, 1, 1, 2.
    quint32 rank = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && compare(sorted[i - 1], sorted[i]) != 0)
            ++rank;
        m_ranks[sorted[i]] = rank;
    }
    m_byRank.assign(sorted.begin(), sorted.end());
    return m_ranks;
}

// Has to stay in step with the comparison inside ranks(): valuesAppended() searches a list sorted
// by that one with this one.
int GridColumnValues::compareIds(quint32 a, quint32 b) const
{
    auto kindOf = [this](quint32 id, double n) {
        const DbRows::Kind kind = m_rows->kind(m_field, id);
        if (kind == DbRows::Kind::Null)
            return 0;
        if (!std::isnan(n))
            return 1;
        return kind == DbRows::Kind::Text ? 2 : 3;
    };
    const double x = number(a);
    const double y = number(b);
    const int kx = kindOf(a, x);
    const int ky = kindOf(b, y);
    if (kx != ky)
        return kx < ky ? -1 : 1;
    if (kx == 1)
        return x < y ? -1 : (y < x ? 1 : 0);
    if (kx == 2) {
        const QStringView s = m_rows->text(m_field, a);
        const QStringView t = m_rows->text(m_field, b);
        const int c = s.compare(t, Qt::CaseInsensitive);
        return c != 0 ? c : s.compare(t, Qt::CaseSensitive);
    }
    return 0;
}

void GridColumnValues::valuesAppended()
{
    if (!isValid())
        return;
    const int count = valueCount();
    if (!m_numbers.empty()) {
        for (int i = int(m_numbers.size()); i < count; ++i) {
            double n = std::numeric_limits<double>::quiet_NaN();
            switch (m_rows->kind(m_field, quint32(i))) {
            case DbRows::Kind::Integer:
                n = double(m_rows->integer(m_field, quint32(i)));
                break;
            case DbRows::Kind::Float:
                n = m_rows->real(m_field, quint32(i));
                break;
            case DbRows::Kind::Text:
                ParseNumber(m_rows->text(m_field, quint32(i)), &n);
                break;
            default:
                break;
            }
            m_numbers.push_back(n);
        }
    }
    // Ranks nobody has asked for yet need no extending; ranks() will cover the new values when it
    // first sorts.
    if (m_ranks.empty())
        return;
    for (quint32 id = quint32(m_ranks.size()); id < quint32(count); ++id) {
        // The first value not below the new one: equal shares its rank, greater
        // ones move up by one to make room.
        const auto at =
            std::lower_bound(m_byRank.begin(), m_byRank.end(), id,
                             [this](quint32 a, quint32 b) { return compareIds(a, b) < 0; });
        // With 10, 20, 30 ranked 0, 1, 2, a new 20 shares rank 1. A new 15 takes rank 1 and pushes
        // 20 and 30 to 2 and 3, and a new 40 gets 3 without moving anything.
        quint32 rank = 0;
        if (at != m_byRank.end() && compareIds(*at, id) == 0) {
            rank = m_ranks[*at];
        } else {
            rank = at != m_byRank.end() ? m_ranks[*at]
                                        : (m_byRank.empty() ? 0 : m_ranks[m_byRank.back()] + 1);
            if (at != m_byRank.end()) {
                // Runs before the new rank is pushed, otherwise the new value would be moved up
                // along with the ones it displaces.
                for (quint32& r : m_ranks) {
                    if (r >= rank)
                        ++r;
                }
            }
        }
        m_byRank.insert(at, id);
        m_ranks.push_back(rank);
    }
}
