/*
 * Shows the saved receipts in a grid, filtered by issue date and status, and runs the actions on
 * the selected one. The filter widgets lead to BindReceiptMain, which builds the SQL for the
 * GridLoader; after a change to one receipt RefreshReceipt re-reads that row alone where it can.
 * The selection flows through syncCurrentReceipt into the shared CurrentReceipt and out as a
 * signal. Voiding, restoring and deleting one receipt first call StopLoadingForWrite, which may
 * set m_partial, and then have to refresh the list or call WriteFailed so that it becomes complete
 * again.
 */
#include "receipts/ListFrm.h"

#include "ui/AppGlobals.h"
#include "ui/BaseFrm.h"
#include "grids/DataGrid.h"
#include "grids/DataGridView.h"
#include "grids/GridHelper.h"
#include "grids/GridLoader.h"
#include "printing/ReceiptPrinter.h"
#include "receipts/ReceiptActions.h"
#include "receipts/ReceiptTypes.h"
#include "receipts/ReceiptStore.h"
#include "storage/Clock.h"
#include "ui/TranslateHelper.h"
#include "storage/DbHelper.h"
#include "ui/DialogHelper.h"
#include "storage/IniHelper.h"
#include "grids/WidgetHelper.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kMain = QStringLiteral("Main");
// Has to equal the text VoidReceipt writes into Status, because the red colouring compares the
// cell text with it.
const QString kVoid = QStringLiteral("作废");

struct ListColumn
{
    const char* field;
    const char* caption;
    int width;
};

// The columns appear in this order. The field names are also the keys for columnIndex, so renaming
// one here means changing the lookups as well.
constexpr ListColumn kColumns[] = {
    {"Status", "状态", 80},
    {"ReceiptNO", "单据编号", 120},
    {"ReceiptDate", "开单日期", 200},
    {"Total", "应收金额", 150},
    {"RealTotal", "实收金额", 120},
    {"Destination", "旅游路线", 180},
    {"StartDate", "出发时间", 180},
    {"Bus", "乘车地点", 120},
    {"Grouptype", "组团方式", 120},
    {"MainName", "游客姓名", 120},
    {"MainPhone", "联系电话", 120},
    {"MainIDCard", "身份证号", 120},
    {"HeadCount", "总人数", 120},
    {"AdultCount", "成人人数", 120},
    {"ChildCount", "儿童人数", 120},
    {"AdultPrice", "成人单价", 120},
    {"ChildPrice", "儿童单价", 120},
    {"Paytype", "收款方式", 120},
    {"Creator", "开单人", 120},
    {"PrintTimes", "打印次数", 120},
    {"LastPrint", "最后打印", 120},
    {"Remark", "收据备注", 120},
    {"LastEditor", "最后修改人", 120},
    {"LastEditTime", "最后修改时间", 120},
    {"VoidDate", "作废时间", 120},
};

} // namespace

// Month ends are found by going one month on from the first and one day back, so month lengths and
// leap years need no table. For 2024-01-15, index 2 gives 2024-01-01 to 2024-01-31 and index 3
// gives 2023-12-01 to 2023-12-31. On false the two dates are left unwritten.
bool QuickSelectRange(int index, const QDate& today, QDate* begin, QDate* end)
{
    switch (index) {
    case 1:
        *begin = *end = today;
        return true;
    case 2:
        *begin = QDate(today.year(), today.month(), 1);
        *end = begin->addMonths(1).addDays(-1);
        return true;
    case 3:
        *begin = QDate(today.year(), today.month(), 1).addMonths(-1);
        *end = begin->addMonths(1).addDays(-1);
        return true;
    default:
        return false;
    }
}

// The columns have to be added first, since the formats, the summary and the alignment find them
// by field name through columnIndex.
void DesignListView(DataGridView* tvList)
{
    for (const ListColumn& c : kColumns)
        tvList->addColumn(QString::fromLatin1(c.field), QString::fromUtf8(c.caption), c.width);
    tvList->setRowHeight(35);
    tvList->setHeaderHeight(35);
    tvList->setKeyField(QStringLiteral("ReceiptNO"));
    const int total = tvList->columnIndex(QStringLiteral("Total"));
    for (const char* amount : {"Total", "RealTotal"})
        tvList->setDisplayFormat(tvList->columnIndex(QString::fromLatin1(amount)),
                                 QStringLiteral(",0.00"));
    tvList->setSummary(total, SummaryKind::Sum, QStringLiteral(",0.00"));
    for (const char* amount : {"Total", "RealTotal", "AdultPrice", "ChildPrice"})
        tvList->setColumnAlignment(tvList->columnIndex(QString::fromLatin1(amount)),
                                   Qt::AlignRight | Qt::AlignVCenter);
    tvList->setCustomDrawCell([](CustomDrawCell& cell) {
        // Recognised by the caption: a renamed column loses the colouring.
        if (cell.view->caption(cell.column) == QStringLiteral("状态") && cell.text == kVoid)
            cell.textColor = Qt::red;
    });
}

// Builds and connects the widgets but runs no query; the stored filters and the first read wait
// for FormShow. The view has to exist before the GridLoader that fills it.
TfrmList::TfrmList(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmList"));
    setWindowTitle(QStringLiteral("历史记录"));

    // Returns the pointer with its own type, so that creating, naming and assigning a widget fit
    // in one expression.
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    dtpBeginDate = named(new DateField(AppClock().today(), this), "dtpBeginDate");
    dtpEndDate = named(new DateField(AppClock().today(), this), "dtpEndDate");
    for (QDateEdit* picker : {dtpBeginDate, dtpEndDate}) {
        picker->setDisplayFormat(DateFormat);
        picker->setCalendarPopup(true);
    }
    cbbQuickSelect = named(new QComboBox(this), "cbbQuickSelect");
    // The positions are the indexes QuickSelectRange switches on, and the index is also what the
    // settings store, so a new entry belongs at the end.
    cbbQuickSelect->addItems({QStringLiteral("全部日期"), QStringLiteral("今天"),
                              QStringLiteral("本月"), QStringLiteral("上月")});
    cbbStatus = named(new QComboBox(this), "cbbStatus");
    // Index 0 means no filter. For the others the text itself becomes the Status parameter of the
    // query, so it has to match what the receipt actions write.
    cbbStatus->addItems(
        {QStringLiteral("全部状态"), QStringLiteral("有效"), QStringLiteral("作废")});
    btnPreview = named(new QPushButton(QStringLiteral("预览"), this), "btnPreview");
    btnPrint = named(new QPushButton(QStringLiteral("打印"), this), "btnPrint");
    btnExport = named(new QPushButton(QStringLiteral("导出"), this), "btnExport");

    auto* filters = new QHBoxLayout;
    filters->addWidget(named(new QLabel(QStringLiteral("开单日期"), this), "lblBeginDate"));
    filters->addWidget(dtpBeginDate);
    filters->addWidget(named(new QLabel(QStringLiteral("至"), this), "lblEndDate"));
    filters->addWidget(dtpEndDate);
    filters->addWidget(cbbQuickSelect);
    filters->addWidget(cbbStatus);
    filters->addSpacing(16);
    for (QPushButton* button : {btnPreview, btnPrint, btnExport}) {
        button->setMinimumSize(96, 32);
        button->setAutoDefault(true);
        filters->addWidget(button);
    }
    SetButtonShortcut(btnPreview, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    SetButtonShortcut(btnPrint, QKeySequence::Print);
    SetButtonShortcut(btnExport, QKeySequence(Qt::CTRL | Qt::Key_E));
    lblLoading = named(new QLabel(this), "lblLoading");
    lblLoading->setVisible(false);
    // Whatever room is left: while a list arrives its text must not widen the
    // window beyond a small screen.
    lblLoading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    filters->addSpacing(16);
    filters->addWidget(lblLoading, 1);

    cxGridList = named(new DataGrid(this), "cxGridList");
    tvList = cxGridList->createView(QStringLiteral("tvList"));
    DesignListView(tvList);
    // Wide enough for a twelve-character number (date prefix and sequence) in
    // the window's font.
    const int number = tvList->columnIndex(QStringLiteral("ReceiptNO"));
    // The maximum keeps the designed width as the lower bound, so a small font cannot narrow the
    // column.
    tvList->setColumnWidth(
        number, std::max(tvList->column(number).width,
                         QFontMetrics(TfrmBase::MainFont()).horizontalAdvance(
                             QStringLiteral("000000000000")) +
                             24));

    m_loader = new GridLoader(tvList, this);
    connect(m_loader, &GridLoader::progress, this, &TfrmList::showLoading);
    connect(m_loader, &GridLoader::loadingChanged, this, [this](bool loading) {
        lblLoading->setVisible(loading);
        // Busy over the grid only: the window stays usable meanwhile.
        if (loading)
            cxGridList->setCursor(Qt::BusyCursor);
        else
            cxGridList->unsetCursor();
    });

    pmList = named(new QMenu(this), "pmList");
    // The tags are the cases of PopupClick. An entry without a caption becomes a separator and its
    // tag is not used.
    const struct
    {
        int tag;
        const char* caption;
    } items[] = {{1, "设为作废"},     {2, "设为有效"},     {0, nullptr},
                 {3, "保存显示格式"}, {4, "恢复显示格式"}, {5, "删除全部格式"},
                 {0, nullptr},        {6, "删除选中单据"}, {7, "删除全部单据"}};
    // Runs parallel to items, index for index, with nullptr at the separators; an entry added to
    // one array needs its partner in the other.
    const char* names[] = {"miSetVoid",     "miSetValid",    nullptr,
                           "miStoreLayout", "miRestoreLayout", "miDeleteLayouts",
                           nullptr,         "miDeleteSelected", "miDeleteAll"};
    for (size_t i = 0; i < std::size(items); ++i) {
        if (!items[i].caption) {
            pmList->addSeparator();
            continue;
        }
        QAction* action = pmList->addAction(QString::fromUtf8(items[i].caption));
        action->setData(items[i].tag);
        action->setObjectName(QString::fromLatin1(names[i]));
    }
    connect(pmList, &QMenu::triggered, this,
            [this](QAction* action) { PopupClick(action->data().toInt()); });
    cxGridList->setPopupMenu(pmList);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(filters);
    layout->addWidget(cxGridList, 1);

    // QComboBox emits activated only for a choice by the user, so the setCurrentIndex calls in
    // FormShow start no query of their own.
    connect(cbbQuickSelect, &QComboBox::activated, this, &TfrmList::cbbQuickSelectChange);
    connect(cbbStatus, &QComboBox::activated, this, &TfrmList::cbbStatusChange);
    // The user's changes of a picker (typed, stepped with the arrow keys or picked
    // from the calendar) re-run the query once the changes pause; code sets the
    // pickers silently.
    m_dateTimer = new QTimer(this);
    m_dateTimer->setSingleShot(true);
    m_dateTimer->setInterval(300);
    connect(m_dateTimer, &QTimer::timeout, this, &TfrmList::BindReceiptMain);
    for (QDateEdit* picker : {dtpBeginDate, dtpEndDate}) {
        // Each change restarts the 300 ms, so stepping quickly through five dates gives one query
        // after the last. qOverload picks the start without arguments, which keeps the interval
        // set above.
        connect(picker, &QDateEdit::dateChanged, m_dateTimer, qOverload<>(&QTimer::start));
        // Finishing the input does not wait for the timer: a pending query runs at once.
        connect(picker, &QDateEdit::editingFinished, this, &TfrmList::flushDateChange);
    }
    connect(tvList, &DataGridView::focusedRecordChanged, this, &TfrmList::syncCurrentReceipt);
    connect(tvList, &DataGridView::cellClicked, this, &TfrmList::tvListCellClick);
    connect(tvList, &DataGridView::cellDoubleClicked, this, &TfrmList::tvListCellDblClick);
    connect(tvList, &DataGridView::recordActivated, this, &TfrmList::tvListCellDblClick);
    connect(btnPreview, &QPushButton::clicked, this, [this] { PrintReport(true); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { PrintReport(false); });
    connect(btnExport, &QPushButton::clicked, this, [this] {
        // The file holds the whole list, not the part read so far.
        m_loader->waitForLoaded();
        ExportcxGrid(windowTitle(), cxGridList, true);
    });
}

// Loads on the first show only. m_shown is set before FormShow, so a show event arriving during
// the load does not start a second one.
void TfrmList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shown && isVisible()) {
        m_shown = true;
        const MessagesAfterShow later;
        FormShow();
    }
}

// Both combo boxes are set before QuickSelect, because that ends in BindReceiptMain, which reads
// both. Restoring the status later would leave a list that ignores it.
void TfrmList::FormShow()
{
    cbbStatus->setCurrentIndex(ReadInteger(kMain, QStringLiteral("ListStatus"), 0));
    cbbQuickSelect->setCurrentIndex(ReadInteger(kMain, QStringLiteral("QuickSelect"), 0));
    QuickSelect();
    RestorecxGridStyle({tvList});
    ApplyTranslate(this, {tvList});
}

void TfrmList::cbbQuickSelectChange()
{
    QuickSelect();
}

// Sets the pickers for the chosen range, stores the choice and re-runs the query. Index 0 only
// disables the pickers: their dates stay, but the query leaves the date condition out.
void TfrmList::QuickSelect()
{
    const int index = cbbQuickSelect->currentIndex();
    QDate begin;
    QDate end;
    if (index == 0) {
        dtpBeginDate->setEnabled(false);
        dtpEndDate->setEnabled(false);
    }
    // A stored index outside the list leaves the pickers as they are.
    if (QuickSelectRange(index, AppClock().today(), &begin, &end)) {
        dtpBeginDate->setEnabled(true);
        dtpEndDate->setEnabled(true);
        // Without the blockers setDate would emit dateChanged and start the debounce timer for a
        // query that runs below anyway.
        const QSignalBlocker b1(dtpBeginDate);
        const QSignalBlocker b2(dtpEndDate);
        dtpBeginDate->setDate(begin);
        dtpEndDate->setDate(end);
    }
    WriteInteger(kMain, QStringLiteral("QuickSelect"), index);
    BindReceiptMain();
}

void TfrmList::showLoading(int loaded, int expected)
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::DefaultNumberOptions); // with thousands separators
    // Without a positive expected count there is no percentage, which also avoids dividing by
    // zero. The product is taken in 64 bits, since loaded * 100 leaves the int range beyond
    // 21,474,836 rows. 150 of 600 gives 25%, and the cap holds the figure at 100 if more rows
    // arrive than expected.
    lblLoading->setText(expected <= 0 ? QStringLiteral("正在读取…")
                                      : QStringLiteral("正在读取… %1%")
                                            .arg(std::min<qint64>(100, qint64(loaded) * 100 /
                                                                           expected)));
    // A negative count clears the tooltip, so no figures of an earlier load remain; zero still
    // shows them.
    lblLoading->setToolTip(expected < 0 ? QString()
                                        : QStringLiteral("%1 / %2").arg(c.toString(loaded),
                                                                        c.toString(expected)));
}

void TfrmList::cbbStatusChange()
{
    WriteInteger(kMain, QStringLiteral("ListStatus"), cbbStatus->currentIndex());
    BindReceiptMain();
}

QString TfrmList::SelectedReceiptNO() const
{
    return tvList->focusedKey();
}

// CurrentReceipt is written before the signal goes out, so a slot that reads it finds the number
// it was passed. An empty number is passed on too, meaning that nothing is selected.
void TfrmList::syncCurrentReceipt()
{
    const QString number = SelectedReceiptNO();
    CurrentReceipt.ReceiptNO = number;
    emit currentReceiptChanged(number);
}

// Does nothing when no change is waiting, so leaving an untouched picker costs no query.
// SetStatus, PrintReport and the delete command call it before reading the selection, so that they
// act on the list the pickers describe.
void TfrmList::flushDateChange()
{
    if (m_dateTimer->isActive()) {
        m_dateTimer->stop();
        BindReceiptMain();
    }
}

// The question has to contain %1, which takes the number. With an empty number it shows a notice
// and returns false without asking, so callers need only test the result.
bool TfrmList::confirmOn(const QString& number, const QString& question)
{
    if (number.isEmpty()) {
        ShowNoticeMessage(QStringLiteral("请先选择单据"));
        return false;
    }
    return AskConfirmation(question.arg(number));
}

// The conditions and params grow together, dates first and status second, so the values stay in
// the order of the question marks. RefreshReceipt repeats these conditions for a single receipt; a
// filter changed here has to be changed there too.
void TfrmList::BindReceiptMain()
{
    // This query reads the pickers itself, so a waiting date change is covered and its timer would
    // only repeat the read.
    m_dateTimer->stop();
    tvList->setKeyField(QStringLiteral("ReceiptNO"));
    // The condition that always holds lets each filter append its own "and" without asking whether
    // it is the first.
    QString sql = QStringLiteral("select * from tb_ReceiptMain where 1 = 1");
    QVariantList params;
    if (cbbQuickSelect->currentIndex() != 0) {
        // The times stretch the range over whole days: with both pickers on the same day, a
        // receipt issued at 18:20:00 that day is still found.
        const QString begin = DateToText(dtpBeginDate->date()) + QStringLiteral(" 00:00:00");
        const QString end = DateToText(dtpEndDate->date()) + QStringLiteral(" 23:59:59");
        CurrentReceipt.BeginDate = begin;
        CurrentReceipt.EndDate = end;
        sql += QStringLiteral("\r\nand ReceiptDate between ? and ?");
        params << begin << end;
    }
    if (cbbStatus->currentIndex() != 0) {
        CurrentReceipt.Status = cbbStatus->currentText();
        sql += QStringLiteral("\r\nand Status = ?");
        params << CurrentReceipt.Status;
    }
    // The receipt that was current stays current if it is still listed (once its
    // row has arrived, when the list is read in the background).
    m_partial = false;
    // The binary search in RefreshReceipt relies on this descending order by id.
    m_loader->bind(sql, QStringLiteral("order by id desc"), params);
    syncCurrentReceipt();
}

// With no read running m_partial is left alone: it may still be true from an earlier stop, and
// only BindReceiptMain clears it.
void TfrmList::StopLoadingForWrite()
{
    if (!m_loader->isLoading())
        return;
    m_loader->cancel();
    m_partial = true;
}

void TfrmList::WriteFailed()
{
    // The read stopped for the write goes on; otherwise the list would stay cut
    // off where it was stopped.
    if (m_partial)
        BindReceiptMain();
}

// Queries the one receipt under the list's filters and compares two results: record, where the
// view has it, and row, whether the query returned it. Both found means an update, only row an
// insertion, only record a removal. In a list filtered to 有效, a receipt just voided returns no
// row, so row is -1 and it leaves.
void TfrmList::RefreshReceipt(const QString& number)
{
    // A date change still waiting, a list never read or not read to its end
    // needs the whole query.
    if (m_dateTimer->isActive() || !tvList->rows() || m_partial || m_loader->isLoading()) {
        BindReceiptMain();
        return;
    }
    // Tested after the check above, so that even a call without a number completes a list that was
    // cut off.
    if (number.isEmpty())
        return;
    // The list's own conditions, so that a receipt that no longer passes them
    // leaves and one that does not is not added.
    QString sql = QStringLiteral("select * from tb_ReceiptMain where ReceiptNO = ?");
    QVariantList params{number};
    if (cbbQuickSelect->currentIndex() != 0) {
        sql += QStringLiteral("\r\nand ReceiptDate between ? and ?");
        params << DateToText(dtpBeginDate->date()) + QStringLiteral(" 00:00:00")
               << DateToText(dtpEndDate->date()) + QStringLiteral(" 23:59:59");
    }
    if (cbbStatus->currentIndex() != 0) {
        sql += QStringLiteral("\r\nand Status = ?");
        params << cbbStatus->currentText();
    }
    DbQuery query;
    if (!GetQuery(query, sql, params))
        return; // reported; the list stays as it was
    const int record = tvList->recordByKey(number);
    const int row = query.rowCount() > 0 ? 0 : -1;
    // The list is ordered by id, newest first: a receipt not listed yet goes
    // before the first one with a lower id.
    int place = 0;
    if (record < 0 && row >= 0) {
        const qint64 id = query.value(0, QStringLiteral("id")).toLongLong();
        // Finds the first listed id that is not greater than the new one. With ids 9, 7, 4 and a
        // new id 8, mid 1 gives 7 and hi becomes 1, then mid 0 gives 9 and lo becomes 1, so the
        // receipt goes to place 1.
        int lo = 0;
        int hi = tvList->recordCount();
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (tvList->recordValue(tvList->boundRecord(mid), QStringLiteral("id")).toLongLong() >
                id)
                lo = mid + 1;
            else
                hi = mid;
        }
        place = lo;
    }
    // When the view does not take the change, the whole query runs instead, and that ends in
    // syncCurrentReceipt itself.
    if (!tvList->updateRecord(record, query.rows().get(), row, place)) {
        BindReceiptMain();
        return;
    }
    syncCurrentReceipt();
}

void TfrmList::tvListCellClick()
{
    syncCurrentReceipt();
}

// Double click and recordActivated both end here, so the checks are made once: editRequested goes
// out only with a number and not for a PowerNormal user.
void TfrmList::tvListCellDblClick()
{
    const QString number = SelectedReceiptNO();
    if (number.isEmpty()) {
        ShowNoticeMessage(QStringLiteral("请先选择单据"));
        return;
    }
    if (CurrentUser.Power == PowerNormal) {
        ShowNoticeMessage(QStringLiteral("只有管理员权限才能修改单据"));
        return;
    }
    emit editRequested(number);
}

// The background read is stopped only after a yes, so a refusal leaves it running. From there each
// way out takes care of the list: WriteFailed when nothing was changed, RefreshReceipt otherwise.
void TfrmList::SetStatus(bool IsEffective)
{
    flushDateChange();
    const QString number = SelectedReceiptNO();
    if (!confirmOn(number, IsEffective ? QStringLiteral("确定要把单据【%1】恢复为有效吗？")
                                       : QStringLiteral("确定要把单据【%1】设为作废吗？")))
        return;
    StopLoadingForWrite();
    // A receipt deleted meanwhile changes nothing and shows nothing.
    const ReceiptChange change =
        IsEffective ? RestoreReceipt(number) : VoidReceipt(number, AppClock().now());
    if (change != ReceiptChange::Changed) {
        WriteFailed();
        return;
    }
    RefreshReceipt(number);
    ShowDoneMessage(IsEffective ? QStringLiteral("设置成功")
                                : QStringLiteral("设置成功，作废单据不允许打印"));
}

// Asks nothing itself; PopupClick has checked the permission and confirmed the number before
// calling it.
void TfrmList::DeleteReceiptBySelect()
{
    const QString number = SelectedReceiptNO();
    if (number.isEmpty())
        return;
    // The row leaves the view only once it has left the file, and with it the
    // current receipt.
    StopLoadingForWrite();
    if (DeleteReceipt(number) != ReceiptChange::Changed) {
        WriteFailed();
        return;
    }
    // A list stopped part-way is read again in full, which also drops the deleted row. A complete
    // one just loses the record, without a query.
    if (m_partial)
        BindReceiptMain();
    else
        tvList->removeRecord(tvList->recordByKey(number));
}

void TfrmList::DeleteAllReceipt()
{
    if (DeleteAllReceipts() != ReceiptChange::Changed)
        return;
    tvList->clearRecords();
}

// Goes by the number syncCurrentReceipt stored last, not by a fresh look at the grid.
bool TfrmList::DeleteReceiptDetailByNO()
{
    // A receipt without lines is no failure.
    return ExecAffected(QStringLiteral("delete from tb_ReceiptDetail where ReceiptNO = ?"),
                        {CurrentReceipt.ReceiptNO}) >= 0;
}

// The callback keeps its own copy of the number, so the refresh concerns the receipt that was
// printed even if another row has become current by then. That refresh also completes a list whose
// read was stopped here.
void TfrmList::PrintReport(bool isPreview)
{
    flushDateChange();
    const QString number = SelectedReceiptNO();
    StopLoadingForWrite();
    PrintReceipt(
        number, isPreview, [this, number] { RefreshReceipt(number); }, this);
}

void TfrmList::PopupClick(int tag)
{
    switch (tag) {
    case 1:
        SetStatus(false);
        break;
    case 2:
        SetStatus(true);
        break;
    case 3:
        StorecxGridStyle({tvList});
        break;
    case 4:
        RestorecxGridStyle({tvList});
        break;
    case 5:
        DeleteAllcxGridStyle();
        break;
    case 6:
        // The permission is checked here because DeleteReceiptBySelect and DeleteAllReceipt do not
        // check it; any other caller has to do so first.
        if (CurrentUser.Power == PowerNormal) {
            ShowNoticeMessage(QStringLiteral("只有管理员权限才能删除单据"));
            return;
        }
        // Runs before the selection is read, so that the number in the question belongs to the
        // list as filtered now.
        flushDateChange();
        if (confirmOn(SelectedReceiptNO(),
                      QStringLiteral(
                          "确定要删除单据【%1】吗？\r\r选【是】继续删除，选【否】取消操作")))
            DeleteReceiptBySelect();
        break;
    case 7:
        if (CurrentUser.Power == PowerNormal) {
            ShowNoticeMessage(QStringLiteral("只有管理员权限才能删除单据"));
            return;
        }
        // The deletion has no conditions, so receipts hidden by the current filters go too. It
        // needs no selected receipt, hence no confirmOn.
        if (AskConfirmation(
                QStringLiteral(
                    "将删除全部单据（共 %1 张），删除后不能恢复\r\r选【是】继续删除，选【否】取消操作")
                    .arg(ReceiptCountText())))
            DeleteAllReceipt();
        break;
    default:
        break;
    }
}
