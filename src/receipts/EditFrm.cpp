/*
 * The form on which a clerk enters a new tour receipt or changes a stored one. Choosing a route
 * copies the tour's values into the fields, the guest lines set the head counts, and prices and
 * counts together give the total. These steps are chained by widget signals, so code that fills
 * fields blocks the signals or raises a flag where the chain must not run. setMode() switches
 * between new and stored receipts and decides which buttons work and whether the issue time
 * follows the clock. The constructor builds and connects the widgets; tables and settings are read
 * at the first show.
 */
#include "receipts/EditFrm.h"

#include "ui/AppGlobals.h"
#include "grids/CheckComboBox.h"
#include "grids/GridHelper.h"
#include "receipts/Money.h"
#include "receipts/ReceiptNumber.h"
#include "storage/Clock.h"
#include "ui/TranslateHelper.h"
#include "storage/DbHelper.h"
#include "ui/DialogHelper.h"
#include "storage/IniHelper.h"
#include "grids/WidgetHelper.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <utility>


namespace {

// These texts are what the grid cells hold, and CountGuests() compares against them exactly. The
// editor and the count must therefore use the same constants.
const QString kAdult = QStringLiteral("成人");
const QString kChild = QStringLiteral("儿童");
constexpr int kYearsColumn = 1;
constexpr int kNameColumn = 2;
constexpr int kRemarkColumn = 5;

// Editors of the guest grid: a fixed choice of age group, free text with the
// stock remarks to pick from, plain text elsewhere; every cell centred.
class GuestGridDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        // Without an editor the row number in column 0 cannot be changed.
        if (index.column() == 0)
            return nullptr;
        if (index.column() == kYearsColumn) {
            auto* box = new QComboBox(parent);
            box->addItems({kAdult, kChild});
            return box;
        }
        if (index.column() == kRemarkColumn) {
            auto* box = new QComboBox(parent);
            box->setEditable(true);
            box->setInsertPolicy(QComboBox::NoInsert);
            // Read afresh each time: the remark list may have changed meanwhile.
            box->addItems(GetNameList(QStringLiteral("tb_Remark")));
            return box;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    // Carries the cell's text into the editor. An age group other than the child text, an empty
    // one included, preselects the adult entry; a remark is shown as it stands even when the stock
    // list lacks it.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        const QString text = index.data().toString();
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            if (index.column() == kYearsColumn)
                box->setCurrentIndex(text == kChild ? 1 : 0);
            else
                box->setEditText(text);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        // An editor opens only on the clerk's key, click or double click, so
        // what it holds when it closes is the clerk's choice, the preselected
        // adult included.
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            model->setData(index, box->currentText());
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignCenter;
    }
};

// The guest lines: Tab on the last cell and Shift+Tab on the first leave the grid
// for the next and previous control instead of wrapping round, so the form can
// be filled in with the keyboard alone.
class GuestGrid : public QTableWidget
{
public:
    using QTableWidget::QTableWidget;

protected:
    // Tells whether the next step would leave the grid. Backwards, the edge is row 0 up to column
    // 1, since column 0 is not a stop. Without a current cell there is no edge.
    bool atEdge(bool next) const
    {
        const QModelIndex current = currentIndex();
        if (!current.isValid())
            return false;
        return next ? current.row() == rowCount() - 1 && current.column() == columnCount() - 1
                    : current.row() == 0 && current.column() <= kYearsColumn;
    }
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        // An invalid index tells the view to stay where it is, so the cursor does not wrap round
        // to the other end.
        if ((action == MoveNext && atEdge(true)) || (action == MovePrevious && atEdge(false)))
            return {};
        QModelIndex index = QTableWidget::moveCursor(action, modifiers);
        // The number column is no cell to stop at.
        if (index.isValid() && index.column() == 0) {
            // Forwards from the last column the base class lands on column 0 of the next row, and
            // the cursor moves on to column 1. Backwards from row 3, column 1 it lands on row 3,
            // column 0, and goes on to the last column of row 2. Arrow keys are not redirected.
            if (action == MoveNext)
                index = model()->index(index.row(), kYearsColumn);
            else if (action == MovePrevious)
                index = index.row() > 0 ? model()->index(index.row() - 1, columnCount() - 1)
                                        : QModelIndex();
        }
        return index;
    }
    bool focusNextPrevChild(bool next) override
    {
        // The item view's own version would turn Tab into a cell move. At the edge it is bypassed,
        // and the scroll area's version passes the focus to the neighbouring widget.
        if (atEdge(next))
            return QAbstractScrollArea::focusNextPrevChild(next);
        return QTableWidget::focusNextPrevChild(next);
    }
    // Tab pressed inside an open editor arrives here as a hint and not as a key of the grid, so
    // the edge needs handling a second time.
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        // Worked out before the base call, because closing the editor with its hint can change the
        // current cell.
        const bool leave = (hint == QAbstractItemDelegate::EditNextItem && atEdge(true)) ||
                           (hint == QAbstractItemDelegate::EditPreviousItem && atEdge(false));
        // NoHint stops the base class from opening an editor in another cell; the focus is then
        // moved by hand, once the editor has closed.
        QTableWidget::closeEditor(editor, leave ? QAbstractItemDelegate::NoHint : hint);
        if (leave)
            QAbstractScrollArea::focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
    }
};

// The validator acts on input by the user; text set by the program is cut to maxDigits but not
// checked. The pattern also lets an empty field through, so CalcTotal() has to cope with that.
QLineEdit* numberEdit(QWidget* parent, const char* name, int maxDigits)
{
    auto* edit = new QLineEdit(QStringLiteral("0"), parent);
    edit->setMaxLength(maxDigits);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Whole numbers only, typed or pasted.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

// Digits of the whole-yuan unit prices and of the head counts.
constexpr int kPriceDigits = 13;
// Limits a head count to 99,999.
constexpr int kCountDigits = 5;

} // namespace

TfrmEdit::TfrmEdit(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmEdit"));
    setWindowTitle(QStringLiteral("新增单据"));
    // A pixel smaller than the main window, so the whole form and all eight guest
    // lines fit the designed window without scrolling.
    QFont formFont = font();
    // Set before the child widgets are created, so that they inherit the size.
    formFont.setPixelSize(16);
    setFont(formFont);

    // Returns the widget with its own type, so creating, naming and assigning fit in one
    // expression without a cast.
    auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    // Returns the box for the page layout and its form for the rows, which the callers unpack
    // together.
    auto group = [this, named](const char* name, const QString& title) {
        auto* box = named(new QGroupBox(title, this), name);
        auto* form = new QFormLayout(box);
        form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
        form->setHorizontalSpacing(8);
        form->setVerticalSpacing(3);
        form->setContentsMargins(8, 4, 8, 6);
        return std::pair{box, form};
    };
    // The first widget takes the spare width; the others keep the size they need.
    auto row = [](QWidget* first, QWidget* second, QWidget* third = nullptr) {
        auto* layout = new QHBoxLayout;
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(first, 1);
        layout->addWidget(second);
        if (third)
            layout->addWidget(third);
        return layout;
    };

    // Buttons, in a row at the top.
    btnClean = named(new QPushButton(QStringLiteral("清空输入"), this), "btnClean");
    btnCancel = named(new QPushButton(QStringLiteral("取消修改"), this), "btnCancel");
    btnEdit = named(new QPushButton(QStringLiteral("修改单据"), this), "btnEdit");
    btnSave = named(new QPushButton(QStringLiteral("仅保存单据"), this), "btnSave");
    btnSave_Preview = named(new QPushButton(QStringLiteral("保存并预览"), this), "btnSave_Preview");
    btnSave_Print = named(new QPushButton(QStringLiteral("保存并打印"), this), "btnSave_Print");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button :
         {btnClean, btnCancel, btnEdit, btnSave, btnSave_Preview, btnSave_Print}) {
        button->setMinimumSize(118, 32);
        // Enter on the focused button presses it, as in a dialog.
        button->setAutoDefault(true);
        buttons->addWidget(button);
    }
    // Only one of 修改单据 and 仅保存单据 is enabled at a time, so both answer Ctrl+S.
    SetButtonShortcut(btnClean, QKeySequence(Qt::CTRL | Qt::Key_L));
    SetButtonShortcut(btnCancel, QKeySequence(Qt::CTRL | Qt::Key_Z));
    SetButtonShortcut(btnEdit, QKeySequence::Save);
    SetButtonShortcut(btnSave, QKeySequence::Save);
    SetButtonShortcut(btnSave_Preview, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    SetButtonShortcut(btnSave_Print, QKeySequence::Print);
    buttons->addStretch();

    // Tour information.
    auto [tourBox, tourForm] = group("grpTour", QStringLiteral("景点信息"));
    // The clerk can pick a route but not type one. Entries come from the tour table, or from
    // ShowOwnRoute() for a stored receipt.
    cbbDestination = named(new QComboBox(tourBox), "cbbDestination");
    cbbDestination->setEditable(false);
    dtpStartDate_Date = named(new DateField(tourBox), "dtpStartDate_Date");
    dtpStartDate_Date->setDisplayFormat(DateFormat);
    dtpStartDate_Date->setCalendarPopup(true);
    dtpStartDate_Time = named(new TimeField(tourBox), "dtpStartDate_Time");
    dtpStartDate_Time->setDisplayFormat(TimeFormat);
    edtBus = named(new QLineEdit(tourBox), "edtBus");
    edtAdultPrice = numberEdit(tourBox, "edtAdultPrice", kPriceDigits);
    edtChildPrice = numberEdit(tourBox, "edtChildPrice", kPriceDigits);
    tourForm->addRow(QStringLiteral("旅游路线"), cbbDestination);
    tourForm->addRow(QStringLiteral("出发时间"), row(dtpStartDate_Date, dtpStartDate_Time));
    tourForm->addRow(QStringLiteral("乘车地点"), edtBus);
    tourForm->addRow(QStringLiteral("大人单价"), edtAdultPrice);
    tourForm->addRow(QStringLiteral("小孩单价"), edtChildPrice);

    // Guest information.
    auto [guestBox, guestForm] = group("grpGuest", QStringLiteral("游客信息"));
    edtMainName = named(new QLineEdit(guestBox), "edtMainName");
    QAction* pickGuest = edtMainName->addAction(
        style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
    pickGuest->setObjectName(QStringLiteral("actPickGuest"));
    pickGuest->setToolTip(QStringLiteral("从游客信息中选择"));
    connect(pickGuest, &QAction::triggered, this, &TfrmEdit::guestPickerRequested);
    edtMainPhone = named(new QLineEdit(guestBox), "edtMainPhone");
    edtMainIDCard = named(new QLineEdit(guestBox), "edtMainIDCard");
    edtAdultCount = numberEdit(guestBox, "edtAdultCount", kCountDigits);
    edtChildCount = numberEdit(guestBox, "edtChildCount", kCountDigits);
    chkGrouptype1 = named(new QCheckBox(QStringLiteral("散客随团"), guestBox), "chkGrouptype1");
    // Set before the two boxes are connected to each other. The second box is unchecked from the
    // start, so the pair already agrees.
    chkGrouptype1->setChecked(true);
    chkGrouptype2 = named(new QCheckBox(QStringLiteral("独立成团"), guestBox), "chkGrouptype2");
    guestForm->addRow(QStringLiteral("游客姓名"), edtMainName);
    guestForm->addRow(QStringLiteral("联系电话"), edtMainPhone);
    guestForm->addRow(QStringLiteral("身份证号"), edtMainIDCard);
    guestForm->addRow(QStringLiteral("成人人数"), edtAdultCount);
    guestForm->addRow(QStringLiteral("儿童人数"), edtChildCount);
    auto* groupTypes = new QHBoxLayout;
    groupTypes->addWidget(chkGrouptype1);
    groupTypes->addWidget(chkGrouptype2);
    groupTypes->addStretch();
    guestForm->addRow(QStringLiteral("组团方式"), groupTypes);

    // Issuing information.
    auto [issueBox, issueForm] = group("grpIssue", QStringLiteral("开单信息"));
    // The text is replaced by a fresh number in FormShow(). The field is read-only, yet it answers
    // clicks through eventFilter().
    edtReceiptNo = named(new QLineEdit(QStringLiteral("201801010001"), issueBox), "edtReceiptNo");
    edtReceiptNo->setReadOnly(true);
    edtReceiptNo->setToolTip(QStringLiteral("单击重新生成编号，双击设置编号规则"));
    dtpReceiptDate_Date = named(new DateField(issueBox), "dtpReceiptDate_Date");
    dtpReceiptDate_Date->setDisplayFormat(DateFormat);
    dtpReceiptDate_Date->setCalendarPopup(true);
    dtpReceiptDate_Time = named(new TimeField(issueBox), "dtpReceiptDate_Time");
    dtpReceiptDate_Time->setDisplayFormat(TimeFormat);
    chkCanEditDate = named(new QCheckBox(issueBox), "chkCanEditDate");
    chkCanEditDate->setToolTip(QStringLiteral("勾选表示可以修改"));
    cbbPaytype = named(new CheckComboBox(issueBox), "cbbPaytype");
    cbbPaytype->setDelimiter(QStringLiteral("、"));
    cbbPaytype->setEmptyText(QStringLiteral("请选择"));
    cbbRemark = named(new QComboBox(issueBox), "cbbRemark");
    cbbRemark->setEditable(true);
    cbbRemark->setInsertPolicy(QComboBox::NoInsert);
    edtTotal = named(new QLineEdit(QStringLiteral("0"), issueBox), "edtTotal");
    // This amount is computed and never typed, so it takes no focus and is missing from the tab
    // order below.
    edtTotal->setReadOnly(true);
    edtTotal->setFocusPolicy(Qt::NoFocus);
    edtTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Has no digits-only validator, unlike the prices, because the amount received may contain
    // fen. It is checked when the clerk leaves the field.
    edtRealTotal = named(new QLineEdit(QStringLiteral("0"), issueBox), "edtRealTotal");
    edtRealTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    issueForm->addRow(QStringLiteral("单据编号"), edtReceiptNo);
    issueForm->addRow(QStringLiteral("开单日期"),
                      row(dtpReceiptDate_Date, dtpReceiptDate_Time, chkCanEditDate));
    issueForm->addRow(QStringLiteral("收款方式"), cbbPaytype);
    issueForm->addRow(QStringLiteral("收据备注"), cbbRemark);
    issueForm->addRow(QStringLiteral("合计金额"), edtTotal);
    issueForm->addRow(QStringLiteral("实收金额"), edtRealTotal);
    QFont amountFont = edtRealTotal->font();
    amountFont.setBold(true);
    edtTotal->setFont(amountFont);
    edtRealTotal->setFont(amountFont);

    // Guest lines.
    auto* linesBox =
        named(new QGroupBox(QStringLiteral("游客明细（与上面的游客信息二选一填写）"), this),
              "grpGuestLines");
    sgGuest = named(new GuestGrid(GuestRows, 6, linesBox), "sgGuest");
    auto* linesLayout = new QVBoxLayout(linesBox);
    linesLayout->setContentsMargins(6, 2, 6, 2);
    linesLayout->addWidget(sgGuest);
    // Has to run before itemChanged is connected below: the handler counts all rows and would meet
    // cells that do not exist yet.
    InitGuestGrid();

    auto* groups = new QHBoxLayout;
    groups->addWidget(tourBox, 1);
    groups->addWidget(guestBox, 1);
    groups->addWidget(issueBox, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addLayout(buttons);
    layout->addLayout(groups);
    layout->addWidget(linesBox, 1);

    // From route to amount received, then the guest lines, then the buttons.
    QWidget* order[] = {cbbDestination,
                        dtpStartDate_Date,
                        dtpStartDate_Time,
                        edtBus,
                        edtAdultPrice,
                        edtChildPrice,
                        edtMainName,
                        edtMainPhone,
                        edtMainIDCard,
                        edtAdultCount,
                        edtChildCount,
                        chkGrouptype1,
                        chkGrouptype2,
                        edtReceiptNo,
                        dtpReceiptDate_Date,
                        dtpReceiptDate_Time,
                        chkCanEditDate,
                        cbbPaytype,
                        cbbRemark,
                        edtRealTotal,
                        sgGuest,
                        btnSave,
                        btnSave_Preview,
                        btnSave_Print,
                        btnEdit,
                        btnCancel,
                        btnClean};
    // Links each widget to the one before it. The pairs must be set in sequence, since each call
    // places the second widget directly after the first.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    tmrTime = new QTimer(this);
    tmrTime->setObjectName(QStringLiteral("tmrTime"));
    tmrTime->setInterval(1000);
    // Each tick sets the issue time to now. updateClock() decides whether the timer may run, and
    // the ticks themselves check nothing.
    connect(tmrTime, &QTimer::timeout, this, &TfrmEdit::tmrTimeTimer);
    tmrTime->start();

    // Behaviour.
    for (QWidget* picker : {static_cast<QWidget*>(dtpReceiptDate_Date),
                            static_cast<QWidget*>(dtpReceiptDate_Time)}) {
        // The signal comes for changes by the clerk and by the program alike. m_settingDate,
        // raised in SetIssueDate(), tells them apart, so m_dateTouched records the clerk's changes
        // alone.
        connect(static_cast<QDateTimeEdit*>(picker), &QDateTimeEdit::dateTimeChanged, this,
                [this] {
                    if (!m_settingDate)
                        m_dateTouched = true;
                });
    }
    connect(edtRealTotal, &QLineEdit::editingFinished, this,
            &TfrmEdit::edtRealTotalEditingFinished);
    // Double clicks on the save buttons are seen here.
    for (QPushButton* button : {btnSave, btnSave_Preview, btnSave_Print, btnEdit})
        button->installEventFilter(this);
    // activated is sent for a choice made by the user, not for setCurrentIndex(). Code that
    // selects a route must call ShowTours() itself when the tour's values should follow.
    connect(cbbDestination, &QComboBox::activated, this, &TfrmEdit::ShowTours);
    // textChanged also comes for text set by the program, so ShowTours() and CountGuests() bring
    // the total up to date through it.
    for (QLineEdit* edit : {edtAdultPrice, edtChildPrice, edtAdultCount, edtChildCount})
        connect(edit, &QLineEdit::textChanged, this, &TfrmEdit::CalcTotal);
    for (QLineEdit* edit :
         {edtAdultPrice, edtChildPrice, edtAdultCount, edtChildCount, edtRealTotal})
        edit->installEventFilter(this);
    edtReceiptNo->installEventFilter(this);
    // Keeps exactly one of the two boxes checked. Checking the first unchecks the second, whose
    // signal checks the first again; that is no change, sends no signal and ends the exchange.
    connect(chkGrouptype1, &QCheckBox::toggled, chkGrouptype2,
            [this](bool on) { chkGrouptype2->setChecked(!on); });
    connect(chkGrouptype2, &QCheckBox::toggled, chkGrouptype1,
            [this](bool on) { chkGrouptype1->setChecked(!on); });
    // clicked and not toggled, so that FormShow() can restore the box without writing the setting
    // back.
    connect(chkCanEditDate, &QCheckBox::clicked, this, &TfrmEdit::chkCanEditDateClick);
    connect(sgGuest, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Phone, ID number and remark affect neither the counts nor the total.
        if (item->column() != kYearsColumn && item->column() != kNameColumn)
            return;
        // A name entered on a line without an age group makes the guest an adult. Setting that
        // cell enters this handler a second time, now for the age column, where nothing more is
        // set, so it ends there.
        QTableWidgetItem* years = sgGuest->item(item->row(), kYearsColumn);
        if (item->column() == kNameColumn && !item->text().trimmed().isEmpty() && years &&
            years->text().isEmpty())
            years->setText(kAdult); // the preselected age group
        CountGuests();
        CalcTotal();
    });
    connect(btnClean, &QPushButton::clicked, this, &TfrmEdit::CleanContent);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmEdit::EndEdit);
    const struct
    {
        QPushButton* button;
        std::function<void()> action;
    } saves[] = {{btnEdit, [this] { SaveChanges(); }},
                 {btnSave, [this] { SaveNew(SaveKind::Save); }},
                 {btnSave_Preview, [this] { SaveNew(SaveKind::Preview); }},
                 {btnSave_Print, [this] { SaveNew(SaveKind::Print); }}};
    for (const auto& save : saves) {
        QPushButton* button = save.button;
        // The action is copied into the connection because the local array is gone once the
        // constructor returns. On a double click the first release runs the action, eventFilter()
        // then records the button, and the second release finds the record and stops. The exchange
        // clears the record at the same time, so the next single click works.
        connect(button, &QPushButton::clicked, this, [this, button, action = save.action] {
            // The second click of a double click is no second receipt.
            if (std::exchange(m_doubleClicked, nullptr) == button)
                return;
            action();
        });
    }
    // Comes last because it uses the buttons, the timer and the route box. Nobody can be connected
    // to modeChanged yet, so this first signal is not heard.
    setMode(false);
}

// Fills every cell with an item. Other methods use the result of item(r, c) without testing it for
// null, so cells must not be removed later.
void TfrmEdit::InitGuestGrid()
{
    sgGuest->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("年龄段"),
                                        QStringLiteral("游客姓名"), QStringLiteral("联系电话"),
                                        QStringLiteral("身份证号"), QStringLiteral("游客备注")});
    const int widths[] = {50, 100, 200, 200, 200, 300};
    for (int c = 0; c < 6; ++c)
        sgGuest->setColumnWidth(c, widths[c]);
    sgGuest->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    sgGuest->horizontalHeader()->setStretchLastSection(true);
    sgGuest->horizontalHeader()->setFixedHeight(30);
    sgGuest->verticalHeader()->setVisible(false);
    sgGuest->verticalHeader()->setDefaultSectionSize(30);
    sgGuest->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sgGuest->setItemDelegate(new GuestGridDelegate(sgGuest));
    sgGuest->setTabKeyNavigation(true);
    sgGuest->setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing starts with a key, a click on the current cell or a double click; an
    // editor opened merely by moving there would look like a value.
    sgGuest->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // Header and rows are 30 pixels each: eight rows would need 30 + 240 = 270, plus the frame
    // above and below. A change of the row height above has to be repeated here.
    sgGuest->setMinimumHeight(30 + GuestRows * 30 + 2 * sgGuest->frameWidth());
    for (int r = 0; r < GuestRows; ++r) {
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(c == 0 ? QString::number(r + 1) : QString());
            item->setTextAlignment(Qt::AlignCenter);
            // Enabled but neither selectable nor editable, so the row number stays out of the
            // selection.
            if (c == 0)
                item->setFlags(Qt::ItemIsEnabled);
            sgGuest->setItem(r, c, item);
        }
    }

    pmAdd = new QMenu(sgGuest);
    pmAdd->setObjectName(QStringLiteral("pmAdd"));
    QAction* one = pmAdd->addAction(QStringLiteral("清空选中行"));
    one->setObjectName(QStringLiteral("mnCleanSGInput"));
    // The number tells the two entries apart in the handler below, independent of their captions.
    one->setData(1);
    QAction* all = pmAdd->addAction(QStringLiteral("清空全部行"));
    all->setObjectName(QStringLiteral("mnCleanSGAllInput"));
    all->setData(2);
    // ClearGuestRows() works silently, so counts and total are brought up to date here, once for
    // the whole action.
    connect(pmAdd, &QMenu::triggered, this, [this](QAction* action) {
        if (action->data().toInt() == 1) {
            // Is -1 when no cell is current; in that case nothing is cleared.
            const int row = sgGuest->currentRow();
            if (row >= 0)
                ClearGuestRows(row, row);
        } else if (action->data().toInt() == 2) {
            ClearGuestRows(0, GuestRows - 1);
            sgGuest->setCurrentCell(0, kYearsColumn);
        }
        CountGuests();
        CalcTotal();
    });
    sgGuest->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position relative to its viewport, so it is the viewport that
    // must convert it to screen coordinates.
    connect(sgGuest, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmAdd->popup(sgGuest->viewport()->mapToGlobal(pos)); });
}

// Clears an inclusive range of rows and leaves the row numbers in column 0. `last` must be below
// GuestRows.
void TfrmEdit::ClearGuestRows(int first, int last)
{
    // Without this each cleared name or age cell would recount the guests and recompute the total.
    // The model still informs the view, so the cells repaint; the caller sees to counts and
    // totals.
    const QSignalBlocker blocker(sgGuest);
    for (int r = first; r <= last; ++r) {
        for (int c = 1; c < 6; ++c)
            sgGuest->item(r, c)->setText(QString());
    }
}

void TfrmEdit::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The flag is set before loading starts, so a further show event, even one during FormShow(),
    // does not load again. `later` stays alive until FormShow() has returned.
    if (!m_shown && isVisible()) {
        m_shown = true;
        const MessagesAfterShow later;
        FormShow();
    }
}

// The order matters: updateClock() reads the check box restored just before it, and ShowTours()
// looks up the route that InitTours() selected.
void TfrmEdit::FormShow()
{
    ResetIssueDate();
    edtReceiptNo->setText(NewReceiptNO());
    BindTableComboBox(QStringLiteral("tb_Paytype"), QStringLiteral("Name"), cbbPaytype);
    BindTableComboBox(QStringLiteral("tb_Remark"), QStringLiteral("Name"), cbbRemark);
    chkCanEditDate->setChecked(
        ReadBool(QStringLiteral("Main"), QStringLiteral("CanEditDate"), true));
    updateClock();
    InitTours();
    ShowTours();
    ApplyTranslate(this);
}

void TfrmEdit::tmrTimeTimer()
{
    ResetIssueDate();
}

// The date and time fields report their change at once, while the flag is up, so this does not
// count as an edit by the clerk.
void TfrmEdit::SetIssueDate(const QDateTime& when)
{
    m_settingDate = true;
    dtpReceiptDate_Date->setDate(when.date());
    dtpReceiptDate_Time->setTime(when.time());
    m_settingDate = false;
}

// Also forgets an earlier change by the clerk, since the time shown is no longer theirs.
void TfrmEdit::ResetIssueDate()
{
    SetIssueDate(AppClock().now());
    m_dateTouched = false;
}

void TfrmEdit::updateClock()
{
    // The clock follows the time only for new receipts: a receipt being edited
    // keeps the issue time it was saved with unless the clerk changes it.
    if (chkCanEditDate->isChecked() || m_editing) {
        // Stopping leaves the fields as they are, so the last time shown remains.
        tmrTime->stop();
    } else {
        // After a pause the time shown is old, so it is corrected at once instead of with the
        // first tick a second later. A running clock needs no correction.
        if (!tmrTime->isActive())
            ResetIssueDate();
        tmrTime->start();
    }
}

void TfrmEdit::chkCanEditDateClick()
{
    updateClock();
    WriteBool(QStringLiteral("Main"), QStringLiteral("CanEditDate"), chkCanEditDate->isChecked());
}

void TfrmEdit::edtRealTotalEditingFinished()
{
    // What the clerk typed is rounded to the fen as it is entered, so the amount
    // shown is the amount stored.
    if (!edtRealTotal->isModified())
        return;
    // isModified() is true after typing and false after setText(), so totals from CalcTotal()
    // never get here. An amount that cannot be read is left as typed, for the clerk to correct.
    qint64 fen = 0;
    if (ParseAmountFen(edtRealTotal->text(), &fen) == AmountError::None) {
        const QString text = AmountFenText(fen);
        if (text != edtRealTotal->text().trimmed())
            edtRealTotal->setText(text);
    }
    // Keeps the next editingFinished from handling the same entry again.
    edtRealTotal->setModified(false);
}

// Refills the route list and selects the first entry, or none when the table is empty. Signals are
// blocked and the tour fields are not touched: a caller that wants them filled calls ShowTours()
// next.
void TfrmEdit::InitTours()
{
    const QSignalBlocker blocker(cbbDestination);
    RemoveOwnRoutes();
    BindComboBox(cbbDestination,
                 QStringLiteral(" select * \r\n from   tb_Tours   \r\n order  by Destination asc "),
                 QStringLiteral("Destination"));
    cbbDestination->setCurrentIndex(cbbDestination->count() > 0 ? 0 : -1);
}

// Copies the selected tour into the fields. When the query fails or finds no such route, it
// returns before the first assignment and the fields keep their values.
void TfrmEdit::ShowTours()
{
    const QString route = cbbDestination->currentText().trimmed();
    DbQuery query;
    if (!GetQuery(query,
                  QStringLiteral(" select * \r\n from   tb_Tours   \r\n where  Destination = ?"),
                  {route}) ||
        query.rowCount() == 0)
        return;
    // Every tour value comes from this one tour; a start time damaged outside the
    // program reads as today at midnight rather than as the previous tour's.
    QDateTime start = TextToDateTime(query.text(0, QStringLiteral("StartDate")));
    if (!start.isValid())
        start = QDateTime(AppClock().today(), QTime(0, 0));
    dtpStartDate_Date->setDate(start.date());
    dtpStartDate_Time->setTime(start.time());
    edtBus->setText(query.text(0, QStringLiteral("Bus")));
    // Each price that changes triggers CalcTotal(). After this line the total may combine the new
    // adult price with the old child price, until the next line corrects it.
    edtAdultPrice->setText(query.text(0, QStringLiteral("AdultPrice")));
    edtChildPrice->setText(query.text(0, QStringLiteral("ChildPrice")));
    // Replaces whatever remark was there, typed text included.
    cbbRemark->setEditText(query.text(0, QStringLiteral("Remark")));
}

// Recomputes both totals from prices and counts. On bad input or an excessive sum it shows a
// notice and leaves both as they were; an empty count is bad input, because it does not convert to
// a number.
void TfrmEdit::CalcTotal()
{
    // In fen, so that the total is exact whatever the prices and counts.
    qint64 adultPrice = 0, childPrice = 0;
    bool adultOk = false, childOk = false;
    const qint64 adultCount = edtAdultCount->text().trimmed().toLongLong(&adultOk);
    const qint64 childCount = edtChildCount->text().trimmed().toLongLong(&childOk);
    if (!adultOk || !childOk || adultCount < 0 || childCount < 0 ||
        ParseAmountFen(edtAdultPrice->text(), &adultPrice) != AmountError::None ||
        ParseAmountFen(edtChildPrice->text(), &childPrice) != AmountError::None) {
        ShowNoticeMessage(QStringLiteral("单价和人数只允许填写整数"));
        return;
    }
    qint64 total = 0;
    // The products can exceed 64 bits: a 13-digit price is nearly 10^15 fen, and times 99,999
    // nearly 10^20, while the limit is about 9.2 × 10^18. The result is therefore used only when
    // the call reports success.
    if (!TotalFen(adultPrice, adultCount, childPrice, childCount, &total)) {
        ShowNoticeMessage(QStringLiteral("合计金额不能超过9,999,999,999,999.99"));
        return;
    }
    const QString text = AmountFenText(total);
    edtTotal->setText(text);
    // The amount received follows the computed total, so an amount entered earlier is replaced.
    // setText() also clears the modified flag, and edtRealTotalEditingFinished() leaves this value
    // alone.
    edtRealTotal->setText(text);
}

// Each comparison adds 1 or 0. A line with another or no age group counts for neither, even if it
// has a name. The results replace counts typed by hand.
void TfrmEdit::CountGuests()
{
    int adults = 0;
    int children = 0;
    for (int r = 0; r < GuestRows; ++r) {
        const QString years = sgGuest->item(r, kYearsColumn)->text().trimmed();
        adults += years == kAdult;
        children += years == kChild;
    }
    edtAdultCount->setText(QString::number(adults));
    edtChildCount->setText(QString::number(children));
}

// Empties the guest's details, counts, totals, payment methods and guest lines. Route, tour
// values, group type, remark, issue time and receipt number stay; callers that need those reset do
// it themselves.
void TfrmEdit::CleanContent()
{
    edtMainName->clear();
    edtMainPhone->clear();
    edtMainIDCard->clear();
    {
        // Both totals are set right below: no recomputation (and no complaint
        // about prices that a loaded receipt left empty).
        const QSignalBlocker a(edtAdultCount), c(edtChildCount);
        edtAdultCount->setText(QStringLiteral("0"));
        edtChildCount->setText(QStringLiteral("0"));
    }
    edtTotal->setText(QStringLiteral("0.00"));
    edtRealTotal->setText(QStringLiteral("0.00"));
    SetCheckComboBox(cbbPaytype, QString());
    // Sends no itemChanged, so the zero counts and totals set above remain valid.
    ClearGuestRows(0, GuestRows - 1);
    sgGuest->setCurrentCell(0, kYearsColumn);
}

// Gives the cleared form a current issue time and a new number, and puts the focus on the route,
// the first stop in the tab order.
void TfrmEdit::StartNewReceipt()
{
    CleanContent();
    ResetIssueDate();
    edtReceiptNo->setText(NewReceiptNO());
    cbbDestination->setFocus(Qt::ShortcutFocusReason);
}

void TfrmEdit::setMode(bool editing)
{
    // Must be set before updateClock(), which reads it to decide whether the clock runs.
    m_editing = editing;
    updateClock();
    if (!editing) {
        // What was remembered of the stored receipt must not carry over into a new one; the route
        // entry added for it goes as well.
        m_editingNo.clear();
        m_loaded.clear();
        m_loadedLines.clear();
        m_stamp = {};
        RemoveOwnRoutes();
    }
    if (m_linesLocked && !editing) {
        m_linesLocked = false;
        // Must name the same triggers as InitGuestGrid(), or the grid would react differently once
        // it has been locked.
        sgGuest->setEditTriggers(QAbstractItemView::DoubleClicked |
                                 QAbstractItemView::SelectedClicked |
                                 QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed);
    }
    // Disabling the field also turns off its clicks in eventFilter(), so a receipt being changed
    // cannot be given a new number by a click.
    edtReceiptNo->setEnabled(!editing);
    btnCancel->setEnabled(editing);
    btnEdit->setEnabled(editing);
    btnSave->setEnabled(!editing);
    btnSave_Preview->setEnabled(!editing);
    btnSave_Print->setEnabled(!editing);
    // Sent last, when fields and buttons already match the new mode.
    emit modeChanged(editing);
}

// The mode comes first, so that the clock has stopped before the form is emptied for the stored
// receipt.
void TfrmEdit::BeginEdit()
{
    emit showEditorRequested();
    setMode(true);
    CleanContent();
}

// setMode(false) renews the issue time only if it restarts the clock. With the date released for
// editing the clock stays stopped, and the stored receipt's time would remain without the explicit
// reset at the end.
void TfrmEdit::EndEdit()
{
    emit showListRequested();
    setMode(false);
    CleanContent();
    // Back to a new receipt, issued now.
    ResetIssueDate();
}

void TfrmEdit::ShowOwnRoute(const QString& route)
{
    const QSignalBlocker blocker(cbbDestination); // the stored tour values stay
    // Case counts here, so a route that differs only in capitals is treated as missing from the
    // list.
    int index = cbbDestination->findText(route, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        // Renamed or deleted since: the receipt keeps the route it was issued for.
        cbbDestination->insertItem(0, route, true);
        cbbDestination->setItemData(0, QStringLiteral("本单据原有路线"), Qt::ToolTipRole);
        index = 0;
    }
    cbbDestination->setCurrentIndex(index);
}

// Finds the entries by the `true` that ShowOwnRoute() stored with them; an entry without data
// reads as false and stays. It runs from the end because each removal moves the later entries up
// by one.
void TfrmEdit::RemoveOwnRoutes()
{
    const QSignalBlocker blocker(cbbDestination);
    for (int i = cbbDestination->count() - 1; i >= 0; --i) {
        if (cbbDestination->itemData(i).toBool())
            cbbDestination->removeItem(i);
    }
}

// The route is read before InitTours(), which selects the first entry. For a stored receipt the
// route is put back and its tour values stay as they are. For a new one the values are read again,
// from the first tour if the old route is gone.
void TfrmEdit::ToursChanged()
{
    const QString route = cbbDestination->currentText();
    InitTours();
    if (m_editing) {
        if (!route.isEmpty())
            ShowOwnRoute(route);
        return;
    }
    const int index = cbbDestination->findText(route, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        const QSignalBlocker blocker(cbbDestination);
        cbbDestination->setCurrentIndex(index);
    }
    ShowTours();
}

// Refilling the list loses the ticks, so the chosen text is saved first and applied again
// afterwards.
void TfrmEdit::PaytypesChanged()
{
    const QString chosen = cbbPaytype->text();
    BindTableComboBox(QStringLiteral("tb_Paytype"), QStringLiteral("Name"), cbbPaytype);
    SetCheckComboBox(cbbPaytype, chosen);
}

void TfrmEdit::RemarksChanged()
{
    const QString typed = cbbRemark->currentText();
    BindTableComboBox(QStringLiteral("tb_Remark"), QStringLiteral("Name"), cbbRemark);
    // Restores the text as typed, whether or not the new list contains it.
    cbbRemark->setEditText(typed);
}

void TfrmEdit::NumberingChanged()
{
    edtReceiptNo->setText(NewReceiptNO());
}

void TfrmEdit::SetLeadGuest(const QString& name, const QString& phone, const QString& idCard)
{
    edtMainName->setText(name);
    edtMainPhone->setText(phone);
    edtMainIDCard->setText(idCard);
}

// Returning true swallows an event, false lets the widget handle it as well. The save buttons'
// double click is just noted and travels on, so the button still sends its second click, which the
// handler in the constructor drops.
bool TfrmEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == btnSave || watched == btnSave_Preview || watched == btnSave_Print ||
         watched == btnEdit))
        m_doubleClicked = static_cast<QPushButton*>(watched); // its release clicks once more
    if (watched == edtReceiptNo && edtReceiptNo->isEnabled()) {
        // A double click begins with an ordinary press, so a new number has already been drawn
        // when the request for the numbering settings goes out.
        if (event->type() == QEvent::MouseButtonDblClick) {
            emit numberingRequested();
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            edtReceiptNo->setText(NewReceiptNO());
            return false;
        }
    } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::FocusIn) {
        // A click or Tab into an amount selects it, ready to be overtyped.
        if (auto* edit = qobject_cast<QLineEdit*>(watched))
            QTimer::singleShot(0, edit, &QLineEdit::selectAll);
    }
    return QWidget::eventFilter(watched, event);
}
