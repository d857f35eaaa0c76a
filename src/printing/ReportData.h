#pragma once

#include "printing/ReportExpression.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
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

// A text object's content, split into literal text and bracketed expressions.
// "[[" is a literal "[". Values are never scanned for expressions in turn.
struct ExprPart
{
    enum class Kind
    {
        Literal,
        Expression, // [ ... ]: see ReportExpression.h
    };
    Kind kind = Kind::Literal;
    QString text;    // the literal, or the expression as written without brackets, trimmed
    int offset = 0;  // where `text` starts in the whole text
    std::shared_ptr<const ParsedExpression> parsed; // Expression

    // An expression that is exactly one field: [d.Name].
    bool isField() const;
};

std::vector<ExprPart> ParseExpression(const QString& text);
bool UsesTotalPages(const QString& text);

// A value as printed: null and blobs as empty text; a condition as 是 or 否; numbers (or texts that are plain
// numbers) through `numberFormat`; date-times (or texts in the stored form
// "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd") through `dateFormat`. Number formats are
// those of the grids (FormatNumber: "¥#,##0.00", "0.00元"); date formats use Qt's
// notation ("yyyy年MM月dd日 HH:mm").
QString FormatReportValue(const QVariant& value, const QString& numberFormat,
                          const QString& dateFormat);
