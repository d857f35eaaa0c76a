#pragma once

#include "grids/GridColumnValues.h"

#include <QString>
#include <QStringView>

#include <vector>

// The find panel's test: does a record show the text in any of the searched
// columns, ignoring case. Each distinct value of a column is tested once per
// keystroke, and a text that extends the previous one only re-tests what matched
// before, so typing stays quick over a hundred thousand rows.
class GridFinder
{
public:
    // Forgets what was matched before (new rows, other columns or formats).
    void reset();

    // Marks in `pass` (one byte per record, resized to `recordCount`) the records
    // that show `text`. An empty text clears `pass`, meaning every record.
    void update(const QString& text, const std::vector<const GridColumnValues*>& columns,
                int recordCount);

    // Records were appended (and their values with them): only those are tested.
    void extend(const std::vector<const GridColumnValues*>& columns, int recordCount);

    const std::vector<quint8>& pass() const { return m_pass; }
    bool isActive() const { return !m_text.isEmpty(); }

    // Where `text` occurs in `shown`, ignoring case; -1 when it does not.
    static qsizetype indexIn(QStringView shown, QStringView text);

private:
    QString m_text;
    std::vector<const GridColumnValues*> m_columns;
    std::vector<std::vector<quint8>> m_matches; // per column, per value number
    std::vector<quint8> m_pass;
};
