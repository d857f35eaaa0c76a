#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

// Writing receipts: a new receipt with its lines and guests under a fresh number,
// and the changes of a stored one, each in one transaction. Values come checked
// and typed; nothing here looks at a window.

// The words stored for the group type, whatever the check boxes are called.
inline const QString GrouptypeJoined = QStringLiteral("散客随团");
inline const QString GrouptypeOwn = QStringLiteral("独立成团");

struct ReceiptLine
{
    int index = 0; // the guest grid's row, from 1
    QString years;
    QString name;
    QString phone;
    QString idCard;
    QString remark;
    friend bool operator==(const ReceiptLine&, const ReceiptLine&) = default;
};

struct ReceiptDraft
{
    QString receiptDate; // "yyyy-MM-dd HH:mm:ss"
    QString destination;
    QString startDate;
    QString bus;
    QString grouptype;
    QString mainName;
    QString mainPhone;
    QString mainIDCard;
    qint64 adultCount = 0;
    qint64 childCount = 0;
    qint64 adultPriceFen = 0;
    qint64 childPriceFen = 0;
    qint64 totalFen = 0;
    qint64 realTotalFen = 0;
    QString paytype;
    QString remark;
    QString creator;
    QList<ReceiptLine> lines;
};

// A change refused because the stored receipt is no longer the one it was made on.
enum class StoreConflict
{
    None,
    Changed, // changed meanwhile (edited, voided or made valid again)
    Deleted,
};

struct StoreResult
{
    bool ok = false;
    QString receiptNo;
    // Why the receipt was refused, for a notice; empty when the data layer has
    // already reported a failure itself.
    QString refusal;
    StoreConflict conflict = StoreConflict::None;
};

// What a change of a stored receipt is made on: the row's version as it was read
// (every statement that changes the row moves it on) and the traces of earlier
// changes, to tell the clerk what happened meanwhile when it has moved.
struct ReceiptStamp
{
    qint64 version = 0;
    QString lastEditor;
    QString lastEditTime;
    QString status;
    QString voidDate;
};

// Stores a new receipt: the number is chosen inside the transaction from the
// numbering settings of the moment (so its date part is the day of saving),
// skipping every number a receipt was ever saved under; the lines and unknown
// guests are written, the number registered as used and the sequence advanced.
StoreResult InsertNewReceipt(const ReceiptDraft& draft);

// The receipt columns a change may write, and the values written for them.
using ReceiptColumns = QList<QPair<QString, QVariant>>;
// Stores the changes of a saved receipt: only the given columns, LastEditor and
// LastEditTime; its lines are replaced only when `lines` is given. Refused, with
// what happened in `refusal`, when the receipt no longer exists or its version is
// no longer `seen`'s: another desk changed it after it was read.
StoreResult UpdateReceipt(const QString& receiptNo, const ReceiptStamp& seen,
                          const ReceiptColumns& columns,
                          const std::optional<QList<ReceiptLine>>& lines, const QString& editor,
                          const QString& editTime);

// Whether a receipt was ever saved under this number (deleted ones included).
bool ReceiptNumberUsed(const QString& receiptNo);

// How many receipts are stored, valid and void, as text for a question that
// names what a deletion loses ("?" when the database cannot say).
QString ReceiptCountText();
