#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

class DbQuery;

// A named table of values that templates refer to as [name.field]. Names of
// datasets and fields match without regard to case; where two fields share a name
// (select m.*, d.* gives two ReceiptNo columns) the first one answers.
class ReportDataset
{
public:
    ReportDataset() = default;
    ReportDataset(const QString& name, const QStringList& fields, const QList<QVariantList>& rows);
    // Copies the rows of an open query (blobs are shared, not copied).
    static ReportDataset fromQuery(const QString& name, const DbQuery& query);

    const QString& name() const { return m_name; }
    const QStringList& fields() const { return m_fields; }
    int rowCount() const { return int(m_rows.size()); }
    int fieldIndex(const QString& field) const; // -1 when there is none
    QVariant value(int row, int column) const;  // null outside the table

private:
    QString m_name;
    QStringList m_fields;
    QList<QVariantList> m_rows;
};

// A text object's content, split into literal text and references. "[[" is a
// literal "[". Nothing in a reference is evaluated beyond looking a value up, and
// values are never scanned for references in turn.
struct ExprPart
{
    enum class Kind
    {
        Literal,
        Field,   // [dataset.field]
        Builtin, // [Date], [Time], [Page], [TotalPages], [Line]
        Unknown, // anything else in brackets: prints empty, reported as a warning
    };
    Kind kind = Kind::Literal;
    QString text; // the literal, or the reference as written without brackets
    QString dataset;
    QString field;
    bool operator==(const ExprPart&) const = default;
};

std::vector<ExprPart> ParseExpression(const QString& text);
bool UsesTotalPages(const QString& text);

// A value as printed: null and blobs as empty text; numbers (or texts that are plain
// numbers) through `numberFormat`; date-times (or texts in the stored form
// "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd") through `dateFormat`. Number formats are
// those of the grids (FormatNumber: "¥#,##0.00", "0.00元"); date formats use Qt's
// notation ("yyyy年MM月dd日 HH:mm").
QString FormatReportValue(const QVariant& value, const QString& numberFormat,
                          const QString& dateFormat);
