#include "receipts/ReceiptActions.h"

#include "ui/AppGlobals.h"
#include "storage/DbHelper.h"
#include "storage/PgListener.h"

namespace {

// The other desks hear of a change once it is made; a failure to tell them is
// reported but does not undo it.
ReceiptChange changeOf(qint64 affected, const QString& receiptNo = {})
{
    if (affected < 0)
        return ReceiptChange::Failed;
    if (affected == 0)
        return ReceiptChange::Missing;
    if (receiptNo.isEmpty())
        NotifyAllReceiptsChanged();
    else
        NotifyReceiptsChanged({receiptNo});
    return ReceiptChange::Changed;
}

} // namespace

// Voiding and restoring move the row's version on: an editor that has the
// receipt open elsewhere must not save over it unawares. Restoring a valid
// receipt changes nothing, and leaves it.
ReceiptChange VoidReceipt(const QString& receiptNo, const QDateTime& when)
{
    if (receiptNo.isEmpty())
        return ReceiptChange::Missing;
    return changeOf(ExecAffected(QStringLiteral("update tb_ReceiptMain set Status = '作废', "
                                                "VoidDate = ?, RowVersion = RowVersion + 1 "
                                                "where ReceiptNO = ?"),
                                 {DateTimeToText(when), receiptNo}),
                    receiptNo);
}

ReceiptChange RestoreReceipt(const QString& receiptNo)
{
    if (receiptNo.isEmpty())
        return ReceiptChange::Missing;
    return changeOf(ExecAffected(QStringLiteral("update tb_ReceiptMain set Status = '有效', "
                                                "VoidDate = null, RowVersion = case when "
                                                "Status = '有效' and VoidDate is null then "
                                                "RowVersion else RowVersion + 1 end "
                                                "where ReceiptNO = ?"),
                                 {receiptNo}),
                    receiptNo);
}

ReceiptChange DeleteReceipt(const QString& receiptNo)
{
    if (receiptNo.isEmpty())
        return ReceiptChange::Missing;
    // One batch, which the data layer runs all or nothing.
    return changeOf(ExecAffected(QStringLiteral("delete from tb_ReceiptMain where ReceiptNO = ? ;\r\n"
                                                "delete from tb_ReceiptDetail where ReceiptNO = ?"),
                                 {receiptNo, receiptNo}),
                    receiptNo);
}

ReceiptChange DeleteAllReceipts()
{
    return changeOf(
        ExecAffected(QStringLiteral("delete from tb_ReceiptMain ;\r\ndelete from tb_ReceiptDetail")));
}
