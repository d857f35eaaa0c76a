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
    return column >= 0 && column < values.size() ? values.at(column) : QVariant();
}

namespace {

const char* const kBuiltins[] = {"Date", "Time", "Page", "TotalPages", "Line"};

ExprPart classify(const QString& inner)
{
    ExprPart part;
    part.text = inner;
    for (const char* builtin : kBuiltins) {
        if (inner.compare(QLatin1String(builtin), Qt::CaseInsensitive) == 0) {
            part.kind = ExprPart::Kind::Builtin;
            part.text = QString::fromLatin1(builtin);
            return part;
        }
    }
    const qsizetype dot = inner.indexOf(QLatin1Char('.'));
    if (dot > 0 && dot < inner.size() - 1) {
        part.dataset = inner.left(dot).trimmed();
        part.field = inner.mid(dot + 1).trimmed();
        if (!part.dataset.isEmpty() && !part.field.isEmpty()) {
            part.kind = ExprPart::Kind::Field;
            return part;
        }
    }
    part.kind = ExprPart::Kind::Unknown;
    return part;
}

QDateTime parseStoredDateTime(const QString& text)
{
    const QString t = text.trimmed();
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
    return QLocale::c().toString(value, 'f', QLocale::FloatingPointShortest);
}

} // namespace

std::vector<ExprPart> ParseExpression(const QString& text)
{
    std::vector<ExprPart> parts;
    QString literal;
    auto flush = [&] {
        if (!literal.isEmpty())
            parts.push_back({ExprPart::Kind::Literal, literal, {}, {}});
        literal.clear();
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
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
        const qsizetype close = text.indexOf(QLatin1Char(']'), i + 1);
        if (close < 0) {
            // An unclosed bracket is text, as typed.
            literal += text.mid(i);
            break;
        }
        flush();
        parts.push_back(classify(text.mid(i + 1, close - i - 1).trimmed()));
        i = close + 1;
    }
    flush();
    return parts;
}

bool UsesTotalPages(const QString& text)
{
    if (!text.contains(QLatin1String("TotalPages"), Qt::CaseInsensitive))
        return false;
    for (const ExprPart& part : ParseExpression(text)) {
        if (part.kind == ExprPart::Kind::Builtin && part.text == u"TotalPages")
            return true;
    }
    return false;
}

QString FormatReportValue(const QVariant& value, const QString& numberFormat,
                          const QString& dateFormat)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return {};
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
