#pragma once

#include "storage/DbHelper.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

// What one grid column shows of one result column: the text of each value as it
// appears in the cell, the value as a number where it is one, and the order of
// the values for sorting and grouping. Worked out per distinct value rather than
// per row, and kept until the rows or the column's format change.
class GridColumnValues
{
public:
    GridColumnValues() = default;
    GridColumnValues(std::shared_ptr<const DbRows> rows, int field, QString format);

    bool isValid() const { return m_rows && m_field >= 0; }
    int field() const { return m_field; }
    const QString& format() const { return m_format; }
    const DbRows* rows() const { return m_rows.get(); }

    quint32 id(int record) const { return isValid() ? m_rows->cellId(record, m_field) : 0; }
    int valueCount() const { return isValid() ? m_rows->valueCount(m_field) : 0; }

    // The text shown in a cell holding the value.
    QString displayText(quint32 id) const;
    // Shown text without a copy where the value is a text shown as it is; `scratch`
    // holds formatted texts.
    QStringView displayView(quint32 id, QString& scratch) const;
    QVariant value(quint32 id) const;
    // The value as a number (numbers, and texts that are plain decimal numbers);
    // NaN otherwise.
    double number(quint32 id) const;

    // Position of the value in ascending order: nulls first, then numbers (with
    // numbers stored as text among them), then texts; equal values share a rank.
    const std::vector<quint32>& ranks() const;

    // The rows grew (a paged read appended a page): numbers are worked out for
    // the new values, the order of values again when next asked for.
    void rowsAppended();
    // The rows gained values (appended records): what was worked out so far is
    // extended to them; a new value's rank is found by binary search.
    void valuesAppended();

private:
    void fillNumbers(int from) const;
    // Ascending order of two values, as ranks() orders them.
    int compareIds(quint32 a, quint32 b) const;

    std::shared_ptr<const DbRows> m_rows;
    int m_field = -1;
    QString m_format;
    mutable std::vector<double> m_numbers;
    mutable std::vector<quint32> m_ranks;
    mutable std::vector<quint32> m_byRank; // value numbers in ascending order
};
