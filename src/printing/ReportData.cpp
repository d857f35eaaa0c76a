/*
 * Holds the tables that reports read from, splits template texts into literals and parsed
 * expressions, and turns values into printed text. A query is copied into a dataset once, and
 * lookups then go from field name to column index to value, with -1 and a null value standing for
 * what is not there. ParseExpression does the splitting on which UsesTotalPages builds;
 * FormatReportValue works on single values and knows nothing of datasets or expressions.
 */
#include "printing/ReportData.h"

#include "grids/DisplayFormat.h"
#include "storage/DbHelper.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

ReportDataset::ReportDataset(const QString& name, const QStringList& fields,
                             const QList<QVariantList>& rows)
    : m_name(name), m_fields(fields), m_rows(rows)
{}

ReportDataset ReportDataset::fromQuery(const QString& name, const DbQuery& query)
{
    QList<QVariantList> rows;
    rows.reserve(query.rowCount());
    for (int r = 0; r < query.rowCount(); ++r) {
        QVariantList row;
        row.reserve(query.columnCount());
        for (int c = 0; c < query.columnCount(); ++c)
            row << query.value(r, c);
        rows << row;
    }
    return ReportDataset(name, query.fieldNames(), rows);
}

int ReportDataset::fieldIndex(const QString& field) const
{
    // Scanning from the left is what makes the first of two equally named columns answer.
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant ReportDataset::value(int row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    const QVariantList& values = m_rows.at(row);
    // A row may be shorter than the field list; its missing cells read as null.
    return column >= 0 && column < values.size() ? values.at(column) : QVariant();
}

namespace {

QDateTime parseStoredDateTime(const QString& text)
{
    const QString t = text.trimmed();
    // The length is tested first, so only complete stamps are tried: 19 characters for date and
    // time, 10 for a date alone, which becomes midnight of that day.
    if (t.size() == 19) {
        const QDateTime value = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (value.isValid())
            return value;
    }
    if (t.size() == 10) {
        const QDate date = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        if (date.isValid())
            return QDateTime(date, QTime(0, 0));
    }
    return {};
}

QString shortestNumber(double value)
{
    // The shortest digits that read back as the same double, without an exponent: 0.1 stays 0.1.
    return QLocale::c().toString(value, 'f', QLocale::FloatingPointShortest);
}

} // namespace

bool ExprPart::isField() const
{
    // Literal parts have no parsed expression, so the pointer is tested before the tree. [d.Name]
    // passes; a function call or a calculation around a field does not.
    return kind == Kind::Expression && parsed && parsed->ok() &&
           parsed->root.kind == ExprNode::Kind::Field;
}

namespace {

// The closing bracket of the expression opened at `open`: brackets inside quoted
// texts do not close it. An expression whose quotes do not pair up ends at the
// first closing bracket.
qsizetype closingBracket(const QString& text, qsizetype open)
{
    // The quote character now open, null outside quoted text; only the same character closes it,
    // so an apostrophe may stand inside double quotes.
    QChar quote;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char(']')) {
            return i;
        }
    }
    return text.indexOf(QLatin1Char(']'), open + 1);
}

} // namespace

std::vector<ExprPart> ParseExpression(const QString& text)
{
    // For "No [ d.No ]" this gives the literal "No " at offset 0 and the expression "d.No" at
    // offset 5. Every Expression part gets a non-null `parsed`, even when parsing failed, so
    // callers need only ask ok().
    std::vector<ExprPart> parts;
    QString literal;
    int literalStart = 0;
    auto flush = [&] {
        if (!literal.isEmpty())
            parts.push_back({ExprPart::Kind::Literal, literal, literalStart, nullptr});
        literal.clear();
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
        // While no literal is pending its start follows the scan, so the first character added
        // fixes the offset.
        if (literal.isEmpty())
            literalStart = int(i);
        if (c != QLatin1Char('[')) {
            literal += c;
            ++i;
            continue;
        }
        if (i + 1 < n && text.at(i + 1) == QLatin1Char('[')) {
            literal += c;
            i += 2;
            continue;
        }
        const qsizetype close = closingBracket(text, i);
        if (close < 0) {
            // An unclosed bracket is text, as typed.
            literal += text.mid(i);
            break;
        }
        // The literal before the bracket has to be stored first, or the parts would come out of
        // order.
        flush();
        const QString inner = text.mid(i + 1, close - i - 1);
        qsizetype lead = 0;
        while (lead < inner.size() && inner.at(lead).isSpace())
            ++lead;
        ExprPart part;
        part.kind = ExprPart::Kind::Expression;
        part.text = inner.trimmed();
        part.offset = int(i + 1 + lead);
        part.parsed = std::make_shared<const ParsedExpression>(ParseReportExpression(part.text));
        parts.push_back(std::move(part));
        i = close + 1;
    }
    flush();
    return parts;
}

bool UsesTotalPages(const QString& text)
{
    // A cheap test that spares most texts the parsing. A hit proves nothing yet, since the word
    // may stand in literal or quoted text; only a variable node counts below.
    if (!text.contains(QLatin1String("TotalPages"), Qt::CaseInsensitive))
        return false;
    bool uses = false;
    for (const ExprPart& part : ParseExpression(text)) {
        if (part.kind != ExprPart::Kind::Expression || !part.parsed->ok())
            continue;
        VisitExpression(part.parsed->root, [&uses](const ExprNode& node) {
            if (node.kind == ExprNode::Kind::Variable && ReportVariable(node.name) == u"TotalPages")
                uses = true;
        });
    }
    return uses;
}

QString FormatReportValue(const QVariant& value, const QString& numberFormat,
                          const QString& dateFormat)
{
    // Null is handled before the type is looked at, so a null number prints as nothing rather than
    // 0.
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return {};
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("是") : QStringLiteral("否");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return numberFormat.isEmpty() ? value.toString()
                                      : FormatNumber(value.toDouble(), numberFormat);
    case QMetaType::Double:
    case QMetaType::Float:
        return numberFormat.isEmpty() ? shortestNumber(value.toDouble())
                                      : FormatNumber(value.toDouble(), numberFormat);
    case QMetaType::QDate:
        return value.toDate().toString(dateFormat.isEmpty() ? QStringLiteral("yyyy-MM-dd")
                                                            : dateFormat);
    case QMetaType::QTime:
        return value.toTime().toString(dateFormat.isEmpty() ? QStringLiteral("HH:mm:ss")
                                                            : dateFormat);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(
            dateFormat.isEmpty() ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : dateFormat);
    default:
        break;
    }
    // Other types are taken as text. With both formats given the number is tried before the date,
    // and a text that is neither prints unchanged.
    const QString text = value.toString();
    if (!numberFormat.isEmpty()) {
        double number = 0;
        if (ParseNumber(text, &number))
            return FormatNumber(number, numberFormat);
    }
    if (!dateFormat.isEmpty()) {
        const QDateTime stamp = parseStoredDateTime(text);
        if (stamp.isValid())
            return stamp.toString(dateFormat);
    }
    return text;
}
