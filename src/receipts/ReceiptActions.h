#pragma once

#include <QDateTime>
#include <QString>

// What the history list does to saved receipts: void, restore, delete. Plain
// operations over receipt numbers; asking, refreshing and messages stay with the
// window.

enum class ReceiptChange
{
    Changed,
    Missing, // no receipt under that number (or none given); nothing was written
    Failed,  // the data layer failed and has reported it
};

// Marks the receipt void as of `when`; a receipt voided again gets the new time.
ReceiptChange VoidReceipt(const QString& receiptNo, const QDateTime& when);

// Makes the receipt valid again and clears its void time.
ReceiptChange RestoreReceipt(const QString& receiptNo);

// Deletes the receipt and its guest lines, both or neither.
ReceiptChange DeleteReceipt(const QString& receiptNo);

// Deletes every receipt and every guest line; Missing when there were none.
ReceiptChange DeleteAllReceipts();
