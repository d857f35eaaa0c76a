#pragma once

#include <QString>

// Receipt numbers: the custom prefix, the date as yyyyMMdd when switched on, and
// the zero-padded sequence number, all from the single row of tb_ReceiptNO.

// The number the current settings give now. Nothing is consumed.
QString NewReceiptNO();

// The stored sequence text, e.g. "0001".
QString ReadBeginNum();

// Advances the sequence by one, keeping its width ("0099" → "0100", "9999" →
// "10000"). False when the stored text is not a number that can be advanced
// (empty, not digits, past the 32-bit range); nothing is changed then.
bool IncreaseBeginNum();

// The successor of a sequence text ("0099" → "0100"), or null text when the text
// cannot be advanced.
QString NextBeginNum(const QString& current);

// Whether a receipt with the number in CurrentReceipt exists.
bool ReceiptNOExists();
