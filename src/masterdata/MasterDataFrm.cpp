/*
 * Builds the window frame shared by the master-data lists and runs its add, change, delete and
 * clear actions. A subclass puts its fields into editForm and its grid into listLayout, then
 * supplies the record, the statements and the list through the virtual methods. The add, change
 * and delete handlers check their preconditions, call one of those methods, and either report the
 * failure in lblMsg or hand over to changed(), which reloads and resets the window. 修改 and 删除 stay
 * disabled until a subclass enables them for a picked row, because they act on that row's id.
 */
#include "masterdata/MasterDataFrm.h"

#include "ui/ImageButton.h"
#include "storage/DbHelper.h"
#include "ui/DialogHelper.h"
#include "grids/WidgetHelper.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

TfrmMasterData::TfrmMasterData(QWidget* parent) : TfrmBase(parent)
{
    grpEdit = new QGroupBox(QStringLiteral("编辑"), this);
    grpEdit->setObjectName(QStringLiteral("grpEdit"));
    auto* editLayout = new QVBoxLayout(grpEdit);
    editForm = new QFormLayout;
    editForm->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    editLayout->addLayout(editForm);

    lblMsg = new QLabel(QStringLiteral("提示"), grpEdit);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setStyleSheet(QStringLiteral("color: red;"));
    editLayout->addWidget(lblMsg);

    auto button = [this](const char* name, QStyle::StandardPixmap icon, const QString& text) {
        auto* b = new ImageButton(style()->standardIcon(icon), text, grpEdit);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumSize(96, 32);
        // The focused button is the one Enter presses; elsewhere 增加 is.
        b->setAutoDefault(true);
        return b;
    };
    btnDeleteAll =
        button("btnDeleteAll", QStyle::SP_DialogDiscardButton, QStringLiteral("全部删除"));
    btnDelete = button("btnDelete", QStyle::SP_TrashIcon, QStringLiteral("删除"));
    btnClean = button("btnClean", QStyle::SP_DialogResetButton, QStringLiteral("清空"));
    btnEdit = button("btnEdit", QStyle::SP_DialogSaveButton, QStringLiteral("修改"));
    btnAdd = button("btnAdd", QStyle::SP_FileDialogNewFolder, QStringLiteral("增加"));
    btnAdd->setDefault(true);
    SetButtonShortcut(btnDeleteAll, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    SetButtonShortcut(btnDelete, QKeySequence(Qt::CTRL | Qt::Key_D));
    SetButtonShortcut(btnClean, QKeySequence(Qt::CTRL | Qt::Key_L));
    SetButtonShortcut(btnEdit, QKeySequence::Save);
    SetButtonShortcut(btnAdd, QKeySequence(Qt::CTRL | Qt::Key_N));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (ImageButton* b : {btnDeleteAll, btnDelete, btnClean, btnEdit, btnAdd})
        buttons->addWidget(b);
    buttons->addStretch();
    editLayout->addLayout(buttons);

    grpList = new QGroupBox(this);
    grpList->setObjectName(QStringLiteral("grpList"));
    listLayout = new QVBoxLayout(grpList);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grpEdit);
    // The stretch of 1 gives spare height to the list; the edit area keeps the height its rows
    // need.
    layout->addWidget(grpList, 1);

    connect(btnAdd, &QPushButton::clicked, this, &TfrmMasterData::btnAddClick);
    connect(btnEdit, &QPushButton::clicked, this, &TfrmMasterData::btnEditClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmMasterData::btnDeleteClick);
    connect(btnDeleteAll, &QPushButton::clicked, this, &TfrmMasterData::btnDeleteAllClick);
    connect(btnClean, &QPushButton::clicked, this, &TfrmMasterData::btnCleanClick);
    SetRowActionsEnabled(false);
}

QString TfrmMasterData::ExistsMessage(const QString& key) const
{
    return QStringLiteral("提示: 已存在 ") + key;
}

QString TfrmMasterData::DeleteQuestion() const
{
    return QStringLiteral("删除后不能恢复，确定删除吗？");
}

QString TfrmMasterData::DeleteAllQuestion() const
{
    return QStringLiteral("删除后不能恢复，确定全部删除吗？");
}

// `value` is tested as given, so blanks count as filled in and callers trim first. A field without
// a label of its own in editForm still gets the message, only without a caption.
bool TfrmMasterData::RequireField(QWidget* field, const QString& value)
{
    if (!value.isEmpty())
        return true;
    QString caption;
    if (auto* label = qobject_cast<QLabel*>(editForm->labelForField(field)))
        caption = label->text();
    ShowMessage(QStringLiteral("提示: 请填写") + caption);
    field->setFocus();
    return false;
}

void TfrmMasterData::SetRowActionsEnabled(bool enabled)
{
    btnEdit->setEnabled(enabled);
    btnDelete->setEnabled(enabled);
}

void TfrmMasterData::ShowMessage(const QString& text)
{
    lblMsg->setText(text);
}

// Runs only after a successful write. AfterChange comes last, so other windows hear of the change
// when this one has already settled.
void TfrmMasterData::changed(const QString& message)
{
    ShowMessage(message);
    // The reloaded list has no current row, so nothing is left for 修改 and 删除
    // to act on until the user picks a row again.
    ReloadList();
    SetRowActionsEnabled(false);
    ClearFields();
    AfterChange();
}

// ReadFields has to come first: ExistingKey and InsertRecord work on the record it fills.
void TfrmMasterData::btnAddClick()
{
    if (!ReadFields())
        return;
    const QString existing = ExistingKey();
    // Null, not empty, means the key is free; an empty key that was found would still stop the
    // insert.
    if (!existing.isNull()) {
        ShowMessage(ExistsMessage(existing));
        return;
    }
    if (InsertRecord())
        changed(QStringLiteral("提示: 增加成功"));
    else
        ShowMessage(QStringLiteral("提示: 增加失败"));
}

// ExistingKey is not asked here: for a tour whose name stays the same it would find the very row
// being changed.
void TfrmMasterData::btnEditClick()
{
    if (!ReadFields())
        return;
    if (UpdateRecord())
        changed(QStringLiteral("提示: 修改成功"));
    else
        ShowMessage(QStringLiteral("提示: 修改失败"));
}

// The edit controls are not read, since the row is deleted by its id; text typed over the fields
// makes no difference.
void TfrmMasterData::btnDeleteClick()
{
    if (!AskConfirmation(DeleteQuestion()))
        return;
    if (DeleteRecord())
        changed(QStringLiteral("提示: 删除成功"));
    else
        ShowMessage(QStringLiteral("提示: 删除失败"));
}

void TfrmMasterData::btnDeleteAllClick()
{
    QString question = DeleteAllQuestion();
    // The count only enriches the question. With no table name, or no result from the query, the
    // plain question is asked; with 12 rows it is preceded by "共 12 条数据将被删除。".
    if (const QString table = RowTable(); !table.isEmpty()) {
        const QStringList rows = GetList(QStringLiteral("select count(*) from %1").arg(table));
        if (!rows.isEmpty())
            question = QStringLiteral("共 %1 条数据将被删除。\r\r").arg(rows.first()) + question;
    }
    if (!AskConfirmation(question))
        return;
    if (DeleteAllRecords())
        changed(QStringLiteral("提示: 全部删除成功"));
    else
        ShowMessage(QStringLiteral("提示: 全部删除失败"));
}

// The current row and its buttons are left alone, so after 清空 the picked row can still be
// overwritten with new text.
void TfrmMasterData::btnCleanClick()
{
    ClearFields();
}

void SetupMasterGrid(QTableWidget* grid, const QStringList& headers, const QList<int>& widths)
{
    grid->setColumnCount(headers.size());
    grid->setHorizontalHeaderLabels(headers);
    // A negative width hides the column, whose cells stay readable: the tours grid passes -1 for
    // its ID column and later reads the id from there. Columns beyond the end of `widths` keep the
    // default width.
    for (int c = 0; c < widths.size(); ++c) {
        if (widths.at(c) < 0)
            grid->setColumnHidden(c, true);
        else
            grid->setColumnWidth(c, widths.at(c));
    }
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setDefaultSectionSize(30);
    grid->horizontalHeader()->setFixedHeight(30);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Both calls are needed: clearing the current index alone would leave the old selection
// highlighted.
void ClearCurrentRow(QTableWidget* grid)
{
    grid->selectionModel()->clearCurrentIndex();
    grid->clearSelection();
}

void MasterGrid::focusInEvent(QFocusEvent* event)
{
    // Not QAbstractItemView's, which makes the first row current without
    // highlighting it.
    QAbstractScrollArea::focusInEvent(event);
    // The skipped handler would also have repainted, and the highlight can look different with and
    // without focus.
    viewport()->update();
}
