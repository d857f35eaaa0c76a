// Saving and loading receipts: the form side of the receipt editor. The form's
// values are checked and typed here; ReceiptStore writes them.

#include "receipts/EditFrm.h"

#include "ui/AppGlobals.h"
#include "grids/CheckComboBox.h"
#include "grids/GridHelper.h"
#include "printing/ReceiptPrinter.h"
#include "receipts/AmountToCapitals.h"
#include "receipts/Money.h"
#include "receipts/ReceiptNumber.h"
#include "receipts/ReceiptStore.h"
#include "receipts/ReceiptTypes.h"
#include "storage/Clock.h"
#include "storage/DbHelper.h"
#include "ui/DataNotifier.h"
#include "ui/DialogHelper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimeEdit>

namespace {

// Both FormValues and CollectDraft build their date texts here, so a date is written in one form
// whether it is compared or stored. The time part always carries seconds, as in " 09:05:00".
QString dateTimeText(const QDateEdit* date, const QTimeEdit* time)
{
    return date->date().toString(DateFormat) + time->time().toString(QStringLiteral(" HH:mm:ss"));
}

} // namespace

// Messages name a field by the label beside it. Each form layout is asked in turn, and the object
// name is the last resort, so the result also serves for a field without a label.
QString TfrmEdit::FieldCaption(QWidget* field) const
{
    // The caption as shown now, which the interface texts may have changed.
    for (QFormLayout* form : findChildren<QFormLayout*>()) {
        // labelForField gives null for a widget that is not in this layout; the cast passes the
        // null on and the search continues with the next form.
        if (auto* label = qobject_cast<QLabel*>(form->labelForField(field)))
            return label->text();
    }
    if (field == sgGuest)
        return QStringLiteral("游客明细");
    return field->objectName();
}

// Accepts whole numbers from 0 to kMaxHeadCount, both included. Empty text does not convert and is
// refused, so a count of nobody has to be entered as 0. *count is written even when the answer is
// false, so callers must not use it then.
bool TfrmEdit::ReadCount(QLineEdit* edit, qint64* count)
{
    bool ok = false;
    *count = edit->text().trimmed().toLongLong(&ok);
    if (ok && *count >= 0 && *count <= kMaxHeadCount)
        return true;
    ShowNoticeMessage(ok ? QStringLiteral("【%1】不能超过%2，不能保存。")
                               .arg(FieldCaption(edit))
                               .arg(kMaxHeadCount)
                         : QStringLiteral("【%1】必须填写整数，不能保存。").arg(FieldCaption(edit)));
    edit->setFocus();
    return false;
}

// Reads an amount in fen, so that sums are done on integers. On a refusal it tells the clerk why
// and puts the focus on the field; the caller only has to stop.
bool TfrmEdit::ReadAmount(QLineEdit* edit, qint64* fen)
{
    QString why;
    switch (ParseAmountFen(edit->text(), fen)) {
    case AmountError::None:
        return true;
    case AmountError::NotANumber:
        why = QStringLiteral("必须填写数字");
        break;
    case AmountError::Negative:
        why = QStringLiteral("不能为负数");
        break;
    case AmountError::TooLarge:
        why = QStringLiteral("不能超过9,999,999,999,999.99");
        break;
    }
    ShowNoticeMessage(QStringLiteral("【%1】%2，不能保存。").arg(FieldCaption(edit), why));
    edit->setFocus();
    return false;
}

// With both boxes ticked the joined word wins; with neither the result is null text.
QString TfrmEdit::GrouptypeWord() const
{
    // The stored word, not the box's caption: interface texts may rename the box.
    if (chkGrouptype1->isChecked())
        return GrouptypeJoined;
    return chkGrouptype2->isChecked() ? GrouptypeOwn : QString();
}

// Reads grid columns 1 to 5 in the order in which ShowReceipt fills them. Every cell in them must
// have an item, because item() is used without a null check.
QList<ReceiptLine> TfrmEdit::GuestLines() const
{
    QList<ReceiptLine> lines;
    for (int row = 0; row < GuestRows; ++row) {
        auto cell = [this, row](int column) {
            return sgGuest->item(row, column)->text().trimmed();
        };
        // The index is the grid row, not the position in the list: with rows 1 and 3 filled, the
        // lines carry 1 and 3.
        ReceiptLine line{row + 1, cell(1), cell(2), cell(3), cell(4), cell(5)};
        // A row without an age group is no guest line, whatever else it holds.
        if (!line.years.isEmpty())
            lines << line;
    }
    return lines;
}

// A text snapshot of the form, taken once after loading and again at saving; ChangedColumns
// compares the two. The keys are also the column names it writes, so a key renamed here must be
// renamed there. HeadCount and RealTotalBig are absent because they are derived from other fields.
QMap<QString, QString> TfrmEdit::FormValues() const
{
    return {
        {QStringLiteral("ReceiptDate"), dateTimeText(dtpReceiptDate_Date, dtpReceiptDate_Time)},
        {QStringLiteral("Destination"), cbbDestination->currentText()},
        {QStringLiteral("StartDate"), dateTimeText(dtpStartDate_Date, dtpStartDate_Time)},
        {QStringLiteral("Bus"), edtBus->text()},
        {QStringLiteral("Grouptype"), GrouptypeWord()},
        {QStringLiteral("MainName"), edtMainName->text()},
        {QStringLiteral("MainPhone"), edtMainPhone->text()},
        {QStringLiteral("MainIDCard"), edtMainIDCard->text()},
        {QStringLiteral("AdultCount"), edtAdultCount->text()},
        {QStringLiteral("ChildCount"), edtChildCount->text()},
        {QStringLiteral("AdultPrice"), edtAdultPrice->text()},
        {QStringLiteral("ChildPrice"), edtChildPrice->text()},
        {QStringLiteral("Total"), edtTotal->text()},
        {QStringLiteral("RealTotal"), edtRealTotal->text()},
        {QStringLiteral("Paytype"), cbbPaytype->text()},
        {QStringLiteral("Remark"), cbbRemark->currentText()},
    };
}

// Fills the draft for a new receipt, or shows one message and returns false. A refused draft may
// be partly filled and must be dropped.
bool TfrmEdit::CollectDraft(ReceiptDraft* d)
{
    // The checks stop at the first bad field, so the clerk gets one message at a time and the
    // focus stays on the field it names.
    if (!ReadCount(edtAdultCount, &d->adultCount) || !ReadCount(edtChildCount, &d->childCount) ||
        !ReadAmount(edtAdultPrice, &d->adultPriceFen) ||
        !ReadAmount(edtChildPrice, &d->childPriceFen) ||
        !ReadAmount(edtRealTotal, &d->realTotalFen))
        return false;
    // The amount due is what the prices and counts give, as the form shows it.
    if (!TotalFen(d->adultPriceFen, d->adultCount, d->childPriceFen, d->childCount,
                  &d->totalFen)) {
        // For example, two adults at 100.00 and one child at 50.00 give 25000 fen. The total is
        // calculated anew here, so the text in edtTotal has no say in what a new receipt stores.
        ShowNoticeMessage(QStringLiteral("【%1】不能超过9,999,999,999,999.99，不能保存。")
                              .arg(FieldCaption(edtTotal)));
        return false;
    }
    d->lines = GuestLines();
    // Any one of the three is enough: a receipt with neither name nor guest lines passes if the
    // amount received is 0.01. The name is trimmed for this test only and stored as typed.
    if (edtMainName->text().trimmed().isEmpty() && d->lines.isEmpty() && d->realTotalFen == 0) {
        ShowNoticeMessage(QStringLiteral("这是一张空白单据，不能保存：\r\r"
                                         "请填写【%1】或【%2】，并填写【%3】。")
                              .arg(FieldCaption(edtMainName), FieldCaption(sgGuest),
                                   FieldCaption(edtRealTotal)));
        edtMainName->setFocus();
        return false;
    }
    // An issue time nobody set by hand is the time of saving, not of opening.
    if (!m_dateTouched)
        ResetIssueDate();
    // Must stay below the reset above, which may have just changed both widgets.
    d->receiptDate = dateTimeText(dtpReceiptDate_Date, dtpReceiptDate_Time);
    d->destination = cbbDestination->currentText();
    d->startDate = dateTimeText(dtpStartDate_Date, dtpStartDate_Time);
    d->bus = edtBus->text();
    d->grouptype = GrouptypeWord();
    d->mainName = edtMainName->text();
    d->mainPhone = edtMainPhone->text();
    d->mainIDCard = edtMainIDCard->text();
    d->paytype = cbbPaytype->text();
    d->remark = cbbRemark->currentText();
    d->creator = CurrentUser.Realname;
    return true;
}

// Saves a new receipt, clears the form for the next one and, unless the kind is plain Save, hands
// the stored receipt to printing. It does nothing while a receipt is being edited or another save
// is running.
void TfrmEdit::SaveNew(SaveKind kind)
{
    if (m_saving || m_editing)
        return;
    m_saving = true;
    ReceiptDraft draft;
    StoreResult result;
    // When the checks fail, result keeps its initial state and takes the failure path below. Its
    // refusal text is empty then, so the clerk does not get a second message.
    if (CollectDraft(&draft)) {
        emit DataChanges().receiptsWriting();
        result = InsertNewReceipt(draft);
    }
    m_saving = false;
    if (!result.ok) {
        // Also sent when the checks stopped the save, so listeners can get it without a
        // receiptsWriting before it.
        emit DataChanges().receiptsWriteFailed();
        // The form keeps everything, so the save can be repeated.
        if (!result.refusal.isEmpty())
            ShowNoticeMessage(result.refusal);
        return;
    }

    // The stored number can differ from the one shown so far: it is chosen inside the transaction,
    // and another desk may have used the previewed one meanwhile.
    edtReceiptNo->setText(result.receiptNo);
    if (kind == SaveKind::Save)
        ShowDoneMessage(QStringLiteral("保存成功，可在【历史记录】界面继续打印"));
    emit DataChanges().receiptsChanged({result.receiptNo});
    // The save has advanced the sequence, so this previews the following number. It reserves
    // nothing.
    edtReceiptNo->setText(NewReceiptNO());
    CleanContent();
    // Ready for the next receipt, from its first field.
    cbbDestination->setFocus(Qt::OtherFocusReason);
    // Printing goes by the stored number, so it does not matter that the form is already empty.
    // The callback holds its own copy of the number and does not depend on this function's locals.
    if (kind != SaveKind::Save)
        PrintReceipt(
            result.receiptNo, kind == SaveKind::Preview,
            [number = result.receiptNo] { emit DataChanges().receiptsChanged({number}); },
            this);
}

// Collects the columns whose form text differs from the loaded text, and the guest lines if they
// differ. False means a changed field was refused with a message; columns may be partly filled by
// then.
bool TfrmEdit::ChangedColumns(ReceiptColumns* columns,
                              std::optional<QList<ReceiptLine>>* lines)
{
    const QMap<QString, QString> now = FormValues();
    // The comparison is on text, so 100 retyped as 100.00 counts as a change.
    auto changed = [&](const char* field) {
        const QString key = QString::fromLatin1(field);
        return now.value(key) != m_loaded.value(key);
    };
    auto add = [columns](const char* column, const QVariant& value) {
        columns->append({QString::fromLatin1(column), value});
    };
    for (const char* text : {"ReceiptDate", "Destination", "StartDate", "Bus", "Grouptype",
                             "MainName", "MainPhone", "MainIDCard", "Paytype", "Remark"}) {
        if (changed(text))
            add(text, now.value(QString::fromLatin1(text)));
    }
    // One changed count writes all three columns, so that HeadCount stays their sum: going from 2
    // adults and 1 child to 3 adults stores 3, 1 and 4.
    if (changed("AdultCount") || changed("ChildCount")) {
        qint64 adults = 0, children = 0;
        if (!ReadCount(edtAdultCount, &adults) || !ReadCount(edtChildCount, &children))
            return false;
        add("AdultCount", adults);
        add("ChildCount", children);
        add("HeadCount", adults + children);
    }
    const struct
    {
        const char* column;
        QLineEdit* edit;
    } amounts[] = {{"AdultPrice", edtAdultPrice},
                   {"ChildPrice", edtChildPrice},
                   {"Total", edtTotal},
                   {"RealTotal", edtRealTotal}};
    // Only changed amounts are parsed. A stored amount that would not pass today's checks
    // therefore does not stop the clerk from correcting, say, the remark.
    for (const auto& amount : amounts) {
        if (!changed(amount.column))
            continue;
        qint64 fen = 0;
        if (!ReadAmount(amount.edit, &fen))
            return false;
        add(amount.column, AmountFenToYuan(fen));
        // The amount in capitals is stored beside the number and has to change with it.
        if (amount.edit == edtRealTotal)
            add("RealTotalBig", AmountToCapitals(AmountFenToYuan(fen)));
    }
    // Leaving *lines unset means the stored lines stay untouched, while an empty list means they
    // are all deleted. Locked lines must stay unset: the grid holds only the first ones, and
    // writing it back would drop the rest.
    const QList<ReceiptLine> current = GuestLines();
    if (current != m_loadedLines && !m_linesLocked)
        *lines = current;
    return true;
}

// Writes the edits of an opened receipt, provided it is still at the version in m_stamp. Success
// leaves edit mode; a failure keeps the form in it.
void TfrmEdit::SaveChanges()
{
    if (m_saving || !m_editing)
        return;
    m_saving = true;
    ReceiptColumns columns;
    std::optional<QList<ReceiptLine>> lines;
    StoreResult result;
    // True with nothing changed still goes on to the store, which then records the editor and the
    // time and raises the version.
    if (ChangedColumns(&columns, &lines)) {
        emit DataChanges().receiptsWriting();
        result = UpdateReceipt(m_editingNo, m_stamp, columns, lines, CurrentUser.Realname,
                               DateTimeToText(AppClock().now()));
    }
    m_saving = false;
    if (!result.ok) {
        emit DataChanges().receiptsWriteFailed();
        // A conflict shows that other views may be out of date too, so they are told about this
        // receipt although nothing was written here.
        if (result.conflict != StoreConflict::None)
            emit DataChanges().receiptsChanged({m_editingNo});
        // The reload replaces the clerk's entries and takes a new stamp, without which each
        // further attempt would meet the same conflict.
        if (result.conflict == StoreConflict::Changed) {
            // The other desk's version is what the clerk changes from now on.
            ReloadReceipt();
            result.refusal += QStringLiteral("\r\r窗口已重新读取这张单据，请在此基础上重新修改。");
        }
        // A deleted receipt's changes stay in the form for the clerk to decide.
        if (!result.refusal.isEmpty())
            ShowNoticeMessage(result.refusal);
        return;
    }
    emit DataChanges().receiptsChanged({m_editingNo});
    edtReceiptNo->setText(NewReceiptNO());
    EndEdit();
}

void TfrmEdit::ReloadReceipt()
{
    // A copy, since leaving edit mode forgets the loaded state that m_editingNo belongs to.
    const QString number = m_editingNo;
    // Out of edit mode and in again: the loaded state is forgotten and the
    // guest grid editable, as for a receipt opened from the list.
    setMode(false);
    setMode(true);
    CleanContent();
    ShowReceipt(number);
}

void TfrmEdit::ShowReceipt()
{
    ShowReceipt(CurrentReceipt.ReceiptNO);
}

// Loads a stored receipt and records what later saves compare against: its number, its stamp, the
// form values and the guest lines. With an empty number, a failed read or no such receipt, the
// form and that state stay as they were.
void TfrmEdit::ShowReceipt(const QString& number)
{
    if (number.isEmpty())
        return;
    DbQuery query;
    if (!GetQuery(query,
                  QStringLiteral(" select *              \r\n from   tb_ReceiptMain \r\n"
                                 " where  ReceiptNo     = ?"),
                  {number}) ||
        query.rowCount() == 0)
        return;
    auto field = [&query](const char* name) {
        return query.text(0, QString::fromLatin1(name));
    };
    m_editingNo = field("ReceiptNO");
    // The version decides whether a later update may write. The other four serve only to tell the
    // clerk what changed in between.
    m_stamp = {query.value(0, QStringLiteral("RowVersion")).toLongLong(), field("LastEditor"),
               field("LastEditTime"), field("Status"), field("VoidDate")};

    edtReceiptNo->setText(m_editingNo);
    // A text that is not a valid date leaves the widgets at their present value; the same goes for
    // the start date below.
    const QDateTime issued = TextToDateTime(field("ReceiptDate"));
    if (issued.isValid())
        SetIssueDate(issued);
    ShowOwnRoute(field("Destination"));
    const QDateTime start = TextToDateTime(field("StartDate"));
    if (start.isValid()) {
        dtpStartDate_Date->setDate(start.date());
        dtpStartDate_Time->setTime(start.time());
    }
    edtBus->setText(field("Bus"));
    // Any stored word but the joined one, empty text included, ticks the second box. The snapshot
    // at the end is taken from the boxes, so this alone does not count as a change.
    const bool joined = field("Grouptype") == GrouptypeJoined;
    chkGrouptype1->setChecked(joined);
    chkGrouptype2->setChecked(!joined);
    edtMainName->setText(field("MainName"));
    edtMainPhone->setText(field("MainPhone"));
    edtMainIDCard->setText(field("MainIDCard"));
    {
        // Loading is no change by the clerk: the stored amounts stay as stored.
        const QSignalBlocker a(edtAdultCount), b(edtChildCount), c(edtAdultPrice), d(edtChildPrice);
        edtAdultCount->setText(field("AdultCount"));
        edtChildCount->setText(field("ChildCount"));
        edtAdultPrice->setText(field("AdultPrice"));
        edtChildPrice->setText(field("ChildPrice"));
    }
    // Set after the prices and counts, so the stored total is what stays in the field.
    edtTotal->setText(field("Total"));
    edtRealTotal->setText(field("RealTotal"));
    SetCheckComboBox(cbbPaytype, field("Paytype"));
    cbbRemark->setEditText(field("Remark"));

    DbQuery lines;
    GetQuery(lines,
             QStringLiteral(" select * \r\n from   tb_ReceiptDetail \r\n where  ReceiptNO = ?\r\n"
                            " order  by ID asc "),
             {m_editingNo});
    // More lines than the grid holds (written by other means) are kept as they
    // are: the grid shows the first ones and cannot change them.
    m_linesLocked = lines.rowCount() > GuestRows;
    // This only locks. The grid becomes editable again through the mode switch, as in
    // ReloadReceipt.
    if (m_linesLocked)
        sgGuest->setEditTriggers(QAbstractItemView::NoEditTriggers);
    {
        const QSignalBlocker blocker(sgGuest);
        // Rows past the stored lines are not emptied here, so the grid must be cleared before a
        // receipt is shown, or old guests would join this one.
        for (int row = 0; row < qMin(lines.rowCount(), GuestRows); ++row) {
            const char* columns[] = {"Years", "Name", "Phone", "IDCard", "Remark"};
            for (int c = 0; c < 5; ++c)
                sgGuest->item(row, c + 1)
                    ->setText(lines.text(row, QString::fromLatin1(columns[c])));
        }
    }
    // What the form shows now is what is stored; only what differs from it at
    // saving time is written back.
    m_loaded = FormValues();
    // Both snapshots come from the form, not from the queries, and must come last. Trimmed cells
    // and rows without an age group are thus already accounted for and do not look like edits.
    m_loadedLines = GuestLines();
}
