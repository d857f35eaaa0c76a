#pragma once

#include <QString>
#include <QStringView>

// Number formats in the notation the windows were designed with: "0" a digit
// that is always shown, "#" a digit shown only when it matters, "." the decimal
// point and a "," anywhere before it for thousands separators. ",0.00" shows
// 1234567.5 as "1,234,567.50"; "0.##" shows 2.5 as "2.5". Text before and after
// the digits (a currency sign, "元") is kept as it is.
QString FormatNumber(double value, const QString& format);

// A text that is a plain decimal number ("1200", "-3.5", " 12.50 "), as numbers
// stored as text are; thousands separators and exponents are not accepted.
bool ParseNumber(QStringView text, double* value);
