/*
 * Finds the records that show a search text by testing distinct values first and then looking up
 * each record's value numbers in the results. update() leaves one byte per value in m_matches and
 * one per record in m_pass, and the next update() or extend() builds on both. Columns are
 * remembered by pointer, so a change of content or format behind the same objects calls for
 * reset() before the next update().
 */
#include "grids/GridFinder.h"

namespace {

// Case folding only maps letters onto letters, so a text without cased letters
// (Chinese names, digits, dates) can be searched with the much faster exact
// comparison and still ignore case.
bool hasCasedLetters(QStringView text)
{
    for (const QChar c : text) {
        // Half of a surrogate pair does not reveal the category of its letter, so it counts as
        // cased. That costs speed only, never a match.
        if (c.isSurrogate())
            return true;
        switch (c.category()) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

qsizetype GridFinder::indexIn(QStringView shown, QStringView text)
{
    // An empty text would otherwise be found at position 0 of every string.
    if (text.isEmpty())
        return -1;
    return shown.indexOf(text, 0, hasCasedLetters(text) ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

void GridFinder::reset()
{
    m_text.clear();
    m_columns.clear();
    m_matches.clear();
    m_pass.clear();
}

void GridFinder::update(const QString& text, const std::vector<const GridColumnValues*>& columns,
                        int recordCount)
{
    if (text.isEmpty()) {
        reset();
        return;
    }
    // Whatever shows the new text also shows any part of it, so going from "ab" to "xab" or "abc"
    // can only drop matches. Values and records already marked 0 are then skipped below.
    const bool narrowing = !m_text.isEmpty() && m_columns == columns &&
                           int(m_pass.size()) == recordCount &&
                           text.contains(m_text, Qt::CaseInsensitive);
    const Qt::CaseSensitivity cs = hasCasedLetters(text) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (!narrowing) {
        m_columns = columns;
        m_matches.assign(columns.size(), {});
    }

    QString scratch;
    for (size_t c = 0; c < columns.size(); ++c) {
        const GridColumnValues* values = columns[c];
        std::vector<quint8>& matches = m_matches[c];
        const int count = values->valueCount();
        if (!narrowing)
            matches.assign(count, 1);        // every value is a candidate
        for (int id = 1; id < count; ++id) { // value 0 is null and shows nothing
            if (!matches[id])
                continue;
            const QStringView shown = values->displayView(quint32(id), scratch);
            matches[id] = shown.indexOf(text, 0, cs) >= 0;
        }
        // The fresh assignment above marked the null value as a candidate too, and the loop never
        // visits it.
        if (count > 0)
            matches[0] = 0;
    }

    if (!narrowing)
        m_pass.assign(recordCount, 1);
    // Fetching each column's array of value numbers once leaves plain indexing for the record
    // loop. An invalid column stays nullptr and matches nothing.
    std::vector<const quint32*> cells(columns.size());
    for (size_t c = 0; c < columns.size(); ++c)
        cells[c] =
            columns[c]->isValid() ? columns[c]->rows()->cellIds(columns[c]->field()) : nullptr;
    for (int r = 0; r < recordCount; ++r) {
        if (!m_pass[r])
            continue;
        quint8 found = 0;
        for (size_t c = 0; c < columns.size() && !found; ++c) {
            if (cells[c])
                found = m_matches[c][cells[c][r]];
        }
        m_pass[r] = found;
    }
    m_text = text;
}

void GridFinder::extend(const std::vector<const GridColumnValues*>& columns, int recordCount)
{
    // With no search active, m_pass must stay empty, since empty stands for every record.
    if (m_text.isEmpty())
        return;
    if (columns != m_columns || int(m_pass.size()) > recordCount) {
        // The copy is needed because reset() clears m_text, and update() given an empty text would
        // end the search.
        const QString text = m_text;
        reset();
        update(text, columns, recordCount);
        return;
    }
    const Qt::CaseSensitivity cs =
        hasCasedLetters(m_text) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString scratch;
    for (size_t c = 0; c < columns.size(); ++c) {
        std::vector<quint8>& matches = m_matches[c];
        const int count = columns[c]->valueCount();
        // Values are extended before records, because a new record may hold an old value number or
        // a new one and looks either up in m_matches.
        for (int id = int(matches.size()); id < count; ++id) {
            const QStringView shown = columns[c]->displayView(quint32(id), scratch);
            matches.push_back(id > 0 && shown.indexOf(m_text, 0, cs) >= 0);
        }
    }
    for (int r = int(m_pass.size()); r < recordCount; ++r) {
        quint8 found = 0;
        for (size_t c = 0; c < columns.size() && !found; ++c) {
            if (columns[c]->isValid())
                found = m_matches[c][columns[c]->id(r)];
        }
        m_pass.push_back(found);
    }
}
