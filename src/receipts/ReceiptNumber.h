#pragma once

#include <QDate>
#include <QString>

// Receipt numbers: the custom prefix, the date as yyyyMMdd when switched on, and
// the zero-padded sequence number, all from the single row of tb_ReceiptNO.

// The single row of tb_ReceiptNO.
struct NumberingRow
{
    QString PreCustom;
    bool PreDate = false;
    QString BeginNum;
    // The number these settings give on `day`.
    QString number(const QDate& day) const;
};

// Reads the numbering row; false when the read failed (the data layer has
// reported it). A missing row reads as empty settings.
bool ReadNumbering(NumberingRow* row);

// Inside a save's transaction, before the numbering row is read: takes that row
// for the transaction, so that another program's save waits here until this one
// has ended, and the number read next stays this save's alone. SQLite's write
// lock already does this; a server reading at READ COMMITTED takes no lock for a
// plain select. The statement changes no value. False when it failed (reported).
bool LockNumbering();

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
