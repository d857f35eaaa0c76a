/*
 * Edits a list of names kept in one database table, chosen by the caller through TableName and
 * FieldCaption before the form is shown. Showing it sets up the grid and loads the rows; choosing
 * a row copies its ID and name into m_record, and the record methods pass that on to the store
 * functions. The table name reaches SQL only through table().
 */
#include "masterdata/BaseDataFrm.h"

#include "grids/GridHelper.h"
#include "ui/TranslateHelper.h"
#include "storage/DbHelper.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>

TfrmBaseData::TfrmBaseData(QWidget* parent) : TfrmMasterData(parent)
{
    setObjectName(QStringLiteral("frmBaseData"));
    edtName = new QLineEdit(grpEdit);
    edtName->setObjectName(QStringLiteral("edtName"));
    editForm->addRow(QStringLiteral("名称"), edtName);

    sg = new MasterGrid(grpList);
    sg->setObjectName(QStringLiteral("sg"));
    listLayout->addWidget(sg);
    // Follows the current row when it moves by keys or mouse, except while ReloadList() is
    // refilling the grid.
    connect(sg, &QTableWidget::currentCellChanged, this, [this] {
        if (!m_reloading)
            sgClick();
    });
    // Needed as well, because clicking the cell that is already current changes nothing and raises
    // no currentCellChanged.
    connect(sg, &QTableWidget::cellClicked, this, &TfrmBaseData::sgClick);
    resize(520, 560);
}

QString TfrmBaseData::table() const
{
    // Empty for a name that is not a plain identifier; ReloadList() then runs no query and shows
    // no rows.
    return IsPlainIdentifier(TableName) ? TableName : QString();
}

void TfrmBaseData::FormShow()
{
    SetRowActionsEnabled(false);
    SetupMasterGrid(sg, {QStringLiteral("序号"), QStringLiteral("ID"), FieldCaption}, {50, -1});
    FitNameColumn();
    ReloadList();
    ApplyTranslate(this);
}

void TfrmBaseData::resizeEvent(QResizeEvent* event)
{
    TfrmMasterData::resizeEvent(event);
    FitNameColumn();
}

// A viewport of 500 with a number column of 50 gives 400; a very narrow one still gets 50. A
// resize can come before FormShow() has set up the columns, hence the count check.
void TfrmBaseData::FitNameColumn()
{
    if (sg->columnCount() < 3)
        return;
    // The grid's width less the number column and a margin; the ID column is hidden.
    sg->setColumnWidth(2, qMax(50, sg->viewport()->width() - sg->columnWidth(0) - 50));
}

void TfrmBaseData::ReloadList()
{
    // Rebuilding the grid and clearing its current row can raise currentCellChanged; without the
    // flag sgClick() would overwrite the name field meanwhile.
    m_reloading = true;
    DbQuery query;
    if (!table().isEmpty())
        GetQuery(query, QStringLiteral("select * from %1 order by Name").arg(table()));
    sg->clearContents();
    sg->setRowCount(query.rowCount());
    for (int row = 0; row < query.rowCount(); ++row) {
        auto* number = new QTableWidgetItem(QString::number(row + 1));
        number->setTextAlignment(Qt::AlignCenter);
        sg->setItem(row, 0, number);
        sg->setItem(row, 1, new QTableWidgetItem(query.text(row, QStringLiteral("ID"))));
        auto* name = new QTableWidgetItem(query.text(row, QStringLiteral("Name")));
        name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        sg->setItem(row, 2, name);
    }
    grpList->setTitle(QStringLiteral("记录: ") + QString::number(query.rowCount()));
    ClearCurrentRow(sg);
    m_reloading = false;
}

void TfrmBaseData::sgClick()
{
    const int row = sg->currentRow();
    if (row < 0 || row >= sg->rowCount() || !sg->item(row, 1))
        return;
    // The ID column is hidden but supplies the key that updating and deleting work with.
    m_record.Id = sg->item(row, 1)->text();
    m_record.Name = sg->item(row, 2)->text();
    edtName->setText(m_record.Name);
    SetRowActionsEnabled(true);
}

bool TfrmBaseData::ReadFields()
{
    // Only the name is replaced; Id still belongs to the row chosen last.
    m_record.Name = edtName->text().trimmed();
    if (m_record.Name.isEmpty()) {
        ShowMessage(QStringLiteral("提示: 请填写名称"));
        edtName->setFocus();
        return false;
    }
    return true;
}

QString TfrmBaseData::ExistingKey()
{
    // An empty result means that the name is free.
    return NameExists(table(), m_record.Name) ? m_record.Name : QString();
}

QString TfrmBaseData::ExistsMessage(const QString& key) const
{
    return QStringLiteral("提示: 名称已存在 ") + key;
}

QString TfrmBaseData::DeleteQuestion() const
{
    return QStringLiteral("确定要删除吗？\r\r选【是(Y)】继续删除，选【否(N)】取消操作");
}

QString TfrmBaseData::DeleteAllQuestion() const
{
    return QStringLiteral(
        "将删除全部数据，删除后不能恢复！\r\r选【是(Y)】继续删除，选【否(N)】取消操作");
}

bool TfrmBaseData::InsertRecord()
{
    return InsertName(table(), m_record.Name);
}

bool TfrmBaseData::UpdateRecord()
{
    return UpdateName(table(), m_record);
}

bool TfrmBaseData::DeleteRecord()
{
    return DeleteName(table(), m_record.Id);
}

bool TfrmBaseData::DeleteAllRecords()
{
    return DeleteAllNames(table());
}

void TfrmBaseData::ClearFields()
{
    edtName->clear();
}
