/*
 * Turns numbers into display text by a digit pattern, and checks and reads numbers held as text.
 * The formatter cuts the pattern out of its surrounding text, rounds the magnitude, then trims,
 * pads and groups the digits, and decides on the sign last. The two functions share no state.
 */
#include "grids/DisplayFormat.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

QString FormatNumber(double value, const QString& format)
{
    // Infinity and NaN have no digits to lay out, so they come back without the format's prefix
    // and suffix.
    if (!std::isfinite(value))
        return QString::number(value);
    const qsizetype first = format.indexOf(QRegularExpression(QStringLiteral("[0#.,]")));
    if (first < 0)
        return format + QString::number(value, 'g', QLocale::FloatingPointShortest);
    qsizetype last = first;
    for (qsizetype i = first; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('0') || c == QLatin1Char('#') || c == QLatin1Char('.') ||
            c == QLatin1Char(','))
            last = i;
        else
            break;
    }
    const QString prefix = format.left(first);
    const QString suffix = format.mid(last + 1);
    const QString pattern = format.mid(first, last - first + 1);

    const qsizetype point = pattern.indexOf(QLatin1Char('.'));
    const QString integerPart = point < 0 ? pattern : pattern.left(point);
    const QString fraction = point < 0 ? QString() : pattern.mid(point + 1);
    const bool grouping = integerPart.contains(QLatin1Char(','));
    const int minIntegerDigits = int(integerPart.count(QLatin1Char('0')));
    const int maxDecimals =
        int(fraction.count(QLatin1Char('0')) + fraction.count(QLatin1Char('#')));
    // Zeros before the first "#" are the decimals that must stay: "0.0#" gives a minimum of 1 and
    // a maximum of 2, so 2 shows as "2.0" and 2.25 as "2.25".
    int minDecimals = 0;
    for (const QChar c : fraction) {
        if (c == QLatin1Char('0'))
            ++minDecimals;
        else if (c == QLatin1Char('#'))
            break;
    }

    QString digits = QString::number(std::fabs(value), 'f', maxDecimals);
    QString whole = digits;
    QString decimals;
    if (const qsizetype dot = digits.indexOf(QLatin1Char('.')); dot >= 0) {
        whole = digits.left(dot);
        decimals = digits.mid(dot + 1);
    }
    while (decimals.size() > minDecimals && decimals.endsWith(QLatin1Char('0')))
        decimals.chop(1);
    // With no "0" before the point, 0.5 under "#.##" becomes ".5"; a plain 0 has no decimals left
    // here and keeps its "0".
    if (whole == QLatin1String("0") && minIntegerDigits == 0 && !decimals.isEmpty())
        whole.clear();
    while (whole.size() < minIntegerDigits)
        whole.prepend(QLatin1Char('0'));
    // Runs after the padding so that padded zeros are grouped too: 7 under "0,000" gives "0,007".
    // Going from the right keeps the remaining insert positions valid.
    if (grouping) {
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
            whole.insert(i, QLatin1Char(','));
    }
    QString text = whole;
    if (!decimals.isEmpty())
        text += QLatin1Char('.') + decimals;
    if (text.isEmpty())
        text = QStringLiteral("0");
    // "-0.00" is not worth showing.
    const bool negative = value < 0 && text.contains(QRegularExpression(QStringLiteral("[1-9]")));
    return prefix + (negative ? QStringLiteral("-") : QString()) + text + suffix;
}

bool ParseNumber(QStringView text, double* value)
{
    text = text.trimmed();
    if (text.isEmpty() || text.size() > 40)
        return false;
    qsizetype i = 0;
    if (text.at(0) == QLatin1Char('-') || text.at(0) == QLatin1Char('+'))
        ++i;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits = true;
        else if (c == QLatin1Char('.') && !point)
            point = true;
        else
            return false;
    }
    if (!digits)
        return false;
    bool ok = false;
    const double v = text.toDouble(&ok);
    // The target is written only on success, and may be null when just the check is wanted.
    if (ok && value)
        *value = v;
    return ok;
}
