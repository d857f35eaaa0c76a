// Saving and loading receipts: the persistence half of the receipt editor.

#include "receipts/EditFrm.h"

#include "app/AppGlobals.h"
#include "app/MainFrm.h"
#include "grids/CheckComboBox.h"
#include "grids/GridHelper.h"
#include "masterdata/GuestFrm.h"
#include "receipts/AmountToCapitals.h"
#include "receipts/ListFrm.h"
#include "receipts/ReceiptNumber.h"
#include "receipts/ReceiptTypes.h"
#include "storage/DbHelper.h"
#include "storage/DialogHelper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimeEdit>

#include <cmath>

namespace {

// Rounds of the sequence a save may skip over numbers that are already taken.
constexpr int kMaxNumberSkips = 100000;

bool toInteger(const QString& text, qlonglong* value)
{
    bool ok = false;
    *value = text.trimmed().toLongLong(&ok);
    return ok;
}

bool toAmount(const QString& text, double* value)
{
    bool ok = false;
    *value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(*value);
}

QString dateTimeText(const QDateEdit* date, const QTimeEdit* time)
{
    return date->date().toString(DateFormat) + time->time().toString(QStringLiteral(" HH:mm:ss"));
}

TfrmList* historyList()
{
    return frmMain ? frmMain->frmList : nullptr;
}

} // namespace

QString TfrmEdit::FieldCaption(QWidget* field) const
{
    // The caption as shown now, which the interface texts may have changed.
    for (QFormLayout* form : findChildren<QFormLayout*>()) {
        if (auto* label = qobject_cast<QLabel*>(form->labelForField(field)))
            return label->text();
    }
    return field->objectName();
}

bool TfrmEdit::GetReceiptValues()
{
    // Conversions first: a value that cannot be stored stops the flow before
    // anything is written.
    const struct
    {
        QLineEdit* edit;
        bool integer;
        void* target;
    } checks[] = {
        {edtAdultCount, true, &m_numbers.adultCount},
        {edtChildCount, true, &m_numbers.childCount},
        {edtAdultPrice, false, &m_numbers.adultPrice},
        {edtChildPrice, false, &m_numbers.childPrice},
        {edtTotal, false, &m_numbers.total},
        {edtRealTotal, false, &m_numbers.realTotal},
    };
    for (const auto& check : checks) {
        const bool ok = check.integer
                            ? toInteger(check.edit->text(), static_cast<qlonglong*>(check.target))
                            : toAmount(check.edit->text(), static_cast<double*>(check.target));
        if (!ok) {
            ShowNoticeMessage(QStringLiteral("【%1】必须填写%2，不能保存。")
                                  .arg(FieldCaption(check.edit), check.integer
                                                                     ? QStringLiteral("整数")
                                                                     : QStringLiteral("数字")));
            check.edit->setFocus();
            return false;
        }
    }

    CurrentReceipt.Status = QStringLiteral("有效");
    CurrentReceipt.ReceiptNO = edtReceiptNo->text();
    CurrentReceipt.ReceiptDate = dateTimeText(dtpReceiptDate_Date, dtpReceiptDate_Time);
    CurrentTour.Destination = cbbDestination->currentText();
    CurrentTour.StartDate = dateTimeText(dtpStartDate_Date, dtpStartDate_Time);
    CurrentTour.Bus = edtBus->text();
    CurrentTour.AdultPrice = edtAdultPrice->text();
    CurrentTour.ChildPrice = edtChildPrice->text();
    CurrentReceipt.Grouptype = chkGrouptype1->isChecked()   ? chkGrouptype1->text()
                               : chkGrouptype2->isChecked() ? chkGrouptype2->text()
                                                            : QString();
    CurrentReceipt.MainName = edtMainName->text();
    CurrentReceipt.MainPhone = edtMainPhone->text();
    CurrentReceipt.MainIDCard = edtMainIDCard->text();
    CurrentReceipt.AdultCount = edtAdultCount->text();
    CurrentReceipt.ChildCount = edtChildCount->text();
    CurrentReceipt.HeadCount = QString::number(m_numbers.adultCount + m_numbers.childCount);
    CurrentReceipt.Total = edtTotal->text();
    CurrentReceipt.RealTotal = edtRealTotal->text();
    CurrentReceipt.RealTotalBig = AmountToCapitals(m_numbers.realTotal);
    CurrentReceipt.Paytype = cbbPaytype->text();
    CurrentReceipt.Remark = cbbRemark->currentText();
    CurrentReceipt.Creator = CurrentUser.Realname;
    CurrentReceipt.PrintTimes = QStringLiteral("0");
    CurrentReceipt.LastEditor = CurrentUser.Realname;
    CurrentReceipt.LastEditTime = DateTimeToText(QDateTime::currentDateTime());
    return true;
}

QVariantList TfrmEdit::ReceiptColumnValues() const
{
    // ReceiptDate to Remark: the columns both the insert and the update write, in
    // the order both statements list them.
    const Numbers& n = m_numbers;
    return {CurrentReceipt.ReceiptDate,
            CurrentTour.Destination,
            CurrentTour.StartDate,
            CurrentTour.Bus,
            CurrentReceipt.Grouptype,
            CurrentReceipt.MainName,
            CurrentReceipt.MainPhone,
            CurrentReceipt.MainIDCard,
            n.adultCount + n.childCount,
            n.adultCount,
            n.childCount,
            n.adultPrice,
            n.childPrice,
            n.total,
            n.realTotal,
            CurrentReceipt.RealTotalBig,
            CurrentReceipt.Paytype,
            CurrentReceipt.Remark};
}

bool TfrmEdit::InsertReceiptMain()
{
    return ExecInsert(
        QStringLiteral(
            " insert into tb_ReceiptMain ( \r\n"
            " Status, ReceiptNO, ReceiptDate, Destination, StartDate, Bus, Grouptype, \r\n"
            " MainName, MainPhone, MainIDCard, HeadCount, AdultCount, ChildCount, \r\n"
            " AdultPrice, ChildPrice, Total, RealTotal, RealTotalBig, Paytype, Remark, \r\n"
            " Creator, PrintTimes \r\n"
            " ) values ( ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ? )"),
        QVariantList{CurrentReceipt.Status, CurrentReceipt.ReceiptNO} + ReceiptColumnValues() +
            QVariantList{CurrentReceipt.Creator, 0});
}

bool TfrmEdit::UpdateReceiptMain()
{
    return ExecUpdate(
        QStringLiteral(
            " update tb_ReceiptMain set \r\n"
            " ReceiptDate = ?, Destination = ?, StartDate = ?, Bus = ?, Grouptype = ?, \r\n"
            " MainName = ?, MainPhone = ?, MainIDCard = ?, HeadCount = ?, \r\n"
            " AdultCount = ?, ChildCount = ?, AdultPrice = ?, ChildPrice = ?, \r\n"
            " Total = ?, RealTotal = ?, RealTotalBig = ?, Paytype = ?, Remark = ?, \r\n"
            " LastEditor = ?, LastEditTime = ? \r\n"
            " where ReceiptNo = ?"),
        ReceiptColumnValues() + QVariantList{CurrentReceipt.LastEditor, CurrentReceipt.LastEditTime,
                                             CurrentReceipt.ReceiptNO});
}

bool TfrmEdit::RegisterGuest(const QString& years, const QString& name, const QString& phone,
                             const QString& idCard, const QString& remark)
{
    // A failed look-up must stop the save, not pass as "unknown guest".
    DbQuery query;
    if (!GetQuery(query, QStringLiteral("select Name from tb_Guest where Name = ? and IDCard = ?"),
                  {name, idCard}))
        return false;
    return query.rowCount() > 0 || InsertGuest(years, name, phone, idCard, remark);
}

bool TfrmEdit::InsertReceiptDetail()
{
    for (int row = 0; row < GuestRows; ++row) {
        auto cell = [this, row](int column) {
            return sgGuest->item(row, column)->text().trimmed();
        };
        CurrentGuest.Years = cell(1);
        CurrentGuest.Name = cell(2);
        CurrentGuest.Phone = cell(3);
        CurrentGuest.IDCard = cell(4);
        CurrentGuest.Remark = cell(5);
        if (CurrentGuest.Years.isEmpty())
            continue;
        if (!RegisterGuest(CurrentGuest.Years, CurrentGuest.Name, CurrentGuest.Phone,
                           CurrentGuest.IDCard, CurrentGuest.Remark))
            return false;
        if (!ExecInsert(QStringLiteral(" insert into tb_ReceiptDetail ( \r\n"
                                       "[index], ReceiptNO, Years, Name, Phone, IDCard, Remark \r\n"
                                       " ) values ( ?, ?, ?, ?, ?, ?, ? )"),
                        {row + 1, CurrentReceipt.ReceiptNO, CurrentGuest.Years, CurrentGuest.Name,
                         CurrentGuest.Phone, CurrentGuest.IDCard, CurrentGuest.Remark}))
            return false;
    }
    return true;
}

bool TfrmEdit::ChooseFreeNumber()
{
    if (!ReceiptNOExists())
        return true;
    // The number shown is taken (an edit was cancelled, or the settings changed):
    // take the next one the settings give, moving the sequence past numbers that
    // were used before it was set back.
    for (int round = 0; round < kMaxNumberSkips; ++round) {
        CurrentReceipt.ReceiptNO = NewReceiptNO();
        if (!ReceiptNOExists()) {
            edtReceiptNo->setText(CurrentReceipt.ReceiptNO);
            return true;
        }
        if (!IncreaseBeginNum())
            break;
    }
    return false;
}

void TfrmEdit::SaveNew(SaveKind kind)
{
    if (m_saving || m_editing)
        return;
    m_saving = true;
    bool saved = false;
    do {
        if (!GetReceiptValues())
            break;
        // The sequence must be able to move on, or the next receipt would get this
        // receipt's number again.
        const QString begin = ReadBeginNum();
        if (NextBeginNum(begin).isNull()) {
            ShowNoticeMessage(QStringLiteral("收据编号的起数“%1”无法递增，不能保存。\r\r"
                                             "请在菜单【收据编号】中把起数改为数字。")
                                  .arg(begin));
            break;
        }
        DbTransaction transaction;
        if (!transaction.isActive())
            break;
        if (!ChooseFreeNumber()) {
            ShowNoticeMessage(QStringLiteral("找不到未使用的收据编号，不能保存。\r\r"
                                             "请在菜单【收据编号】中检查编号设置。"));
            break;
        }
        if (!InsertReceiptMain() || !InsertReceiptDetail() ||
            !RegisterGuest(QStringLiteral("成人"), CurrentReceipt.MainName,
                           CurrentReceipt.MainPhone, CurrentReceipt.MainIDCard, QString()) ||
            !IncreaseBeginNum() || !transaction.commit())
            break;
        saved = true;
    } while (false);
    m_saving = false;
    if (!saved)
        return;

    if (kind == SaveKind::Save)
        ShowDoneMessage(QStringLiteral("保存成功，可在【历史记录】界面继续打印"));
    TfrmList* list = historyList();
    if (list)
        list->BindReceiptMain();
    edtReceiptNo->setText(NewReceiptNO());
    CleanContent();
    if (list && kind != SaveKind::Save)
        list->PrintReport(kind == SaveKind::Preview);
}

void TfrmEdit::SaveChanges()
{
    if (m_saving || !m_editing)
        return;
    m_saving = true;
    bool saved = false;
    do {
        if (!GetReceiptValues())
            break;
        DbTransaction transaction;
        if (!transaction.isActive())
            break;
        TfrmList* list = historyList();
        if (!(list
                  ? list->DeleteReceiptDetailByNO()
                  : ExecAffected(QStringLiteral("delete from tb_ReceiptDetail where ReceiptNO = ?"),
                                 {CurrentReceipt.ReceiptNO}) >= 0))
            break;
        if (!UpdateReceiptMain()) {
            ShowNoticeMessage(
                QStringLiteral("单据“%1”已不存在，修改没有保存。").arg(CurrentReceipt.ReceiptNO));
            break;
        }
        if (!InsertReceiptDetail() || !transaction.commit())
            break;
        saved = true;
    } while (false);
    m_saving = false;
    if (!saved)
        return;
    if (TfrmList* list = historyList())
        list->BindReceiptMain();
    edtReceiptNo->setText(NewReceiptNO());
    EndEdit();
}

void TfrmEdit::ShowReceipt()
{
    if (CurrentReceipt.ReceiptNO.isEmpty())
        return;
    DbQuery query;
    if (!GetQuery(query,
                  QStringLiteral(" select *              \r\n from   tb_ReceiptMain \r\n"
                                 " where  ReceiptNo     = ?"),
                  {CurrentReceipt.ReceiptNO}) ||
        query.rowCount() == 0)
        return;
    auto field = [&query](const char* name) {
        return query.text(0, QString::fromLatin1(name));
    };

    edtReceiptNo->setText(field("ReceiptNO"));
    const QDateTime issued = TextToDateTime(field("ReceiptDate"));
    if (issued.isValid()) {
        dtpReceiptDate_Date->setDate(issued.date());
        dtpReceiptDate_Time->setTime(issued.time());
    }
    {
        const QSignalBlocker blocker(cbbDestination); // the stored tour values stay
        SetComboBox(cbbDestination, field("Destination"));
    }
    const QDateTime start = TextToDateTime(field("StartDate"));
    if (start.isValid()) {
        dtpStartDate_Date->setDate(start.date());
        dtpStartDate_Time->setTime(start.time());
    }
    edtBus->setText(field("Bus"));
    const bool joined = field("Grouptype") == QStringLiteral("散客随团");
    chkGrouptype1->setChecked(joined);
    chkGrouptype2->setChecked(!joined);
    edtMainName->setText(field("MainName"));
    edtMainPhone->setText(field("MainPhone"));
    edtMainIDCard->setText(field("MainIDCard"));
    {
        // The total is recomputed once at the end, not after every field.
        const QSignalBlocker a(edtAdultCount), b(edtChildCount), c(edtAdultPrice), d(edtChildPrice);
        edtAdultCount->setText(field("AdultCount"));
        edtChildCount->setText(field("ChildCount"));
        edtAdultPrice->setText(field("AdultPrice"));
        edtChildPrice->setText(field("ChildPrice"));
    }
    edtTotal->setText(field("Total"));
    edtRealTotal->setText(field("RealTotal"));
    SetCheckComboBox(cbbPaytype, field("Paytype"));
    cbbRemark->setEditText(field("Remark"));

    DbQuery lines;
    GetQuery(lines,
             QStringLiteral(" select * \r\n from   tb_ReceiptDetail \r\n where  ReceiptNO = ?\r\n"
                            " order  by ID asc "),
             {CurrentReceipt.ReceiptNO});
    {
        const QSignalBlocker blocker(sgGuest);
        for (int row = 0; row < qMin(lines.rowCount(), GuestRows); ++row) {
            const char* columns[] = {"Years", "Name", "Phone", "IDCard", "Remark"};
            for (int c = 0; c < 5; ++c)
                sgGuest->item(row, c + 1)
                    ->setText(lines.text(row, QString::fromLatin1(columns[c])));
        }
    }
    CalcTotal();
}
