// A text object's content on any input: split into literal text and bracketed
// expressions, each parsed, checked and evaluated against a small receipt the way
// preparing a page does, and the value formatted for print.

#include "FuzzSupport.h"
#include "printing/ReportData.h"
#include "printing/ReportExpression.h"

#include <QDateTime>

namespace {

// Two datasets, d of three rows; the aggregates run over d.
class Context : public ExprContext
{
public:
    QVariant field(const ExprNode& node, bool* known) override
    {
        *known = true;
        const int row = m_row;
        if (node.dataset.compare(QLatin1String("d"), Qt::CaseInsensitive) == 0) {
            if (node.name.compare(QLatin1String("Total"), Qt::CaseInsensitive) == 0)
                return QList<QVariant>{1005.5, -0.01, QVariant()}.at(row);
            if (node.name.compare(QLatin1String("Count"), Qt::CaseInsensitive) == 0)
                return QList<QVariant>{2, 0, qlonglong(9007199254740993)}.at(row);
            if (node.name.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0)
                return QList<QVariant>{QStringLiteral("O'Brien"), QStringLiteral(" 12.50 "),
                                       QString()}
                    .at(row);
            if (node.name.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0)
                return QList<QVariant>{QDateTime(QDate(2018, 5, 20), QTime(9, 30)),
                                       QStringLiteral("2018-02-29"), QDate(1, 1, 1)}
                    .at(row);
            if (node.name.compare(QLatin1String("Logo"), Qt::CaseInsensitive) == 0)
                return QByteArray("\x89PNG\r\n", 6);
        }
        if (node.dataset.compare(QLatin1String("s"), Qt::CaseInsensitive) == 0 &&
            node.name.compare(QLatin1String("Title"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("[d.Total]"); // a value, never read as an expression
        *known = false;
        return {};
    }

    QVariant variable(const QString& name, bool* known) override
    {
        const QString canonical = ReportVariable(name);
        *known = !canonical.isEmpty();
        if (canonical == QLatin1String("Date"))
            return QDate(2018, 5, 20);
        if (canonical == QLatin1String("Time"))
            return QTime(23, 59, 59);
        if (canonical == QLatin1String("Page"))
            return 1;
        if (canonical == QLatin1String("TotalPages"))
            return 2;
        if (canonical == QLatin1String("Line"))
            return m_row + 1;
        return {};
    }

    void forEachRow(const std::function<void()>& each) override
    {
        const int row = m_row;
        for (m_row = 0; m_row < 3; ++m_row)
            each();
        m_row = row;
    }

private:
    int m_row = 0;
};

void evaluate(const ParsedExpression& parsed, Context& context)
{
    if (!parsed.ok())
        return;
    CheckCalls(parsed.root);
    int nodes = 0;
    VisitExpression(parsed.root, [&nodes](const ExprNode&) { ++nodes; });
    const QVariant value = EvaluateExpression(parsed.root, context);
    ExpressionIsTrue(value);
    double number = 0;
    ExpressionNumber(value, &number, true);
    FormatReportValue(value, {}, {});
    FormatReportValue(value, QStringLiteral("¥#,##0.00"), QStringLiteral("yyyy年MM月dd日 HH:mm"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::StartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::Bytes(data, size));
    Context context;
    UsesTotalPages(text);
    for (const ExprPart& part : ParseExpression(text)) {
        if (part.kind == ExprPart::Kind::Expression && part.parsed)
            evaluate(*part.parsed, context);
    }
    // The whole input as the inside of one pair of brackets, as a group condition
    // or a showIf is written.
    evaluate(ParseReportExpression(text), context);
    return 0;
}
