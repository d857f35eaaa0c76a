#pragma once

#include <QString>
#include <QtGlobal>

// Amounts of money as whole fen, so that what the clerk sees, what is stored and
// what the capitals spell are one and the same number.

// The largest amount a receipt can carry: 9,999,999,999,999.99 yuan, the most
// the amount in capitals can spell.
inline constexpr qint64 kMaxAmountFen = 999'999'999'999'999LL;
// Head counts of one receipt.
inline constexpr qint64 kMaxHeadCount = 99'999;

enum class AmountError
{
    None,
    NotANumber,
    Negative,
    TooLarge,
};

// Reads a decimal amount ("1200", "1,234.5", " 0.125 ") exactly, rounding half
// up to the fen. Digits, one decimal point, thousands separators and surrounding
// blanks are accepted; an empty text is not a number.
AmountError ParseAmountFen(const QString& text, qint64* fen);

// Shortest decimal text of an amount: 1200, 1234.5, 0.05.
QString AmountFenText(qint64 fen);

// The amount as a number of yuan for storing and for the capitals; exact for
// every amount up to kMaxAmountFen when read back with two decimals.
double AmountFenToYuan(qint64 fen);

// unit price × count + unit price × count, or false when the result would pass
// kMaxAmountFen.
bool TotalFen(qint64 adultPriceFen, qint64 adultCount, qint64 childPriceFen, qint64 childCount,
              qint64* total);
