/*
 * Converts between typed amounts, whole fen and displayed text in integers, so that no binary
 * rounding creeps in; only AmountFenToYuan goes to floating point. ParseAmountFen and TotalFen
 * both enforce kMaxAmountFen and write their output only on success.
 */
#include "receipts/Money.h"

AmountError ParseAmountFen(const QString& text, qint64* fen)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return AmountError::NotANumber;
    int i = 0;
    bool negative = false;
    if (s[0] == QLatin1Char('-') || s[0] == QLatin1Char('+')) {
        negative = s[0] == QLatin1Char('-');
        ++i;
    }
    // Whole yuan, then any number of decimals of which the third decides the
    // rounding (half up, as a clerk rounds).
    qint64 yuan = 0;
    int digits = 0;
    bool tooLarge = false;
    for (; i < s.size() && s[i] != QLatin1Char('.'); ++i) {
        const QChar c = s[i];
        // Commas are skipped wherever a digit has come before, without checking for groups of
        // three; after the decimal point they are refused.
        if (c == QLatin1Char(',') && digits > 0)
            continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return AmountError::NotANumber;
        if (yuan > 100'000'000'000'000LL)
            tooLarge = true; // already past the largest amount; stop before overflowing
        else
            yuan = yuan * 10 + (c.unicode() - '0');
        ++digits;
    }
    qint64 cents = 0;
    int decimals = 0;
    bool roundUp = false;
    if (i < s.size()) {
        ++i; // the point
        for (; i < s.size(); ++i) {
            const QChar c = s[i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return AmountError::NotANumber;
            const int d = c.unicode() - '0';
            if (decimals < 2)
                cents = cents * 10 + d;
            else if (decimals == 2)
                roundUp = d >= 5;
            ++decimals;
            ++digits;
        }
        // Pads a short fraction to two places: "1.5" leaves cents at 5, which becomes 50.
        for (int k = decimals; k < 2; ++k)
            cents *= 10;
    }
    if (digits == 0)
        return AmountError::NotANumber;
    // Rounding may carry into the yuan: "1.995" gives 100 + 99 + 1 = 200 fen.
    const qint64 value = tooLarge ? kMaxAmountFen + 1 : yuan * 100 + cents + (roundUp ? 1 : 0);
    // The sign is judged after rounding, so "-0.004" passes as 0 while "-0.005" becomes 1 fen and
    // is refused.
    if (negative && value != 0)
        return AmountError::Negative;
    if (value > kMaxAmountFen)
        return AmountError::TooLarge;
    *fen = value;
    return AmountError::None;
}

QString AmountFenText(qint64 fen)
{
    const bool negative = fen < 0;
    // Adding 1 before negating keeps the lowest qint64, which has no positive counterpart, from
    // overflowing.
    const quint64 v = negative ? quint64(-(fen + 1)) + 1 : quint64(fen);
    QString text = QString::number(v / 100);
    const int cents = int(v % 100);
    if (cents != 0) {
        text += QLatin1Char('.') + QString::number(cents / 10);
        if (cents % 10)
            text += QString::number(cents % 10);
    }
    return negative ? QLatin1Char('-') + text : text;
}

double AmountFenToYuan(qint64 fen)
{
    return double(fen) / 100.0;
}

bool TotalFen(qint64 adultPriceFen, qint64 adultCount, qint64 childPriceFen, qint64 childCount,
              qint64* total)
{
    qint64 adult = 0, child = 0, sum = 0;
    // The builtins return true on overflow, and the chain stops there, so sum is compared only
    // once it is valid.
    if (__builtin_mul_overflow(adultPriceFen, adultCount, &adult) ||
        __builtin_mul_overflow(childPriceFen, childCount, &child) ||
        __builtin_add_overflow(adult, child, &sum) || sum > kMaxAmountFen || sum < 0)
        return false;
    *total = sum;
    return true;
}
