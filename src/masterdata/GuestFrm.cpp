/*
 * Maintains the guest list and lets a double-click hand a guest over to whoever listens to
 * leadGuestChosen. Choosing a row fills the edit fields and stores the row's ID in the global
 * CurrentGuest; ReadFields() later copies the edited fields into the same object, and the insert,
 * update and delete methods work from it. So the ID dates from the last row chosen, while the
 * other members date from the last ReadFields().
 */
#include "masterdata/GuestFrm.h"

#include "grids/DataGrid.h"
#include "grids/DataGridView.h"
#include "grids/GridHelper.h"
#include "ui/TranslateHelper.h"
#include "storage/DbHelper.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

// Shared by the whole program, not held per form: a second guest form would overwrite the ID and
// fields of the first.
TGuest CurrentGuest;

TfrmGuest::TfrmGuest(QWidget* parent) : TfrmMasterData(parent)
{
    setObjectName(QStringLiteral("frmGuest"));
    setWindowTitle(QStringLiteral("游客信息"));

    // Gives each edit its parent and an object name in one step.
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(grpEdit);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    edtName = edit("edtName");
    edtPhone = edit("edtPhone");
    edtIDCard = edit("edtIDCard");
    cbbYears = new QComboBox(grpEdit);
    cbbYears->setObjectName(QStringLiteral("cbbYears"));
    cbbYears->addItems({QStringLiteral("成人"), QStringLiteral("儿童")});
    edtRemark = edit("edtRemark");
    editForm->addRow(QStringLiteral("游客姓名"), edtName);
    editForm->addRow(QStringLiteral("联系电话"), edtPhone);
    editForm->addRow(QStringLiteral("身份证号"), edtIDCard);
    editForm->addRow(QStringLiteral("年龄段"), cbbYears);
    editForm->addRow(QStringLiteral("游客备注"), edtRemark);

    grpList->setTitle(QStringLiteral(
        "温馨提示：【单击】修改信息，【双击】快速填写〖新增单据〗界面的〖游客信息〗"));
    cxGrid = new DataGrid(grpList);
    cxGrid->setObjectName(QStringLiteral("cxGrid"));
    tvGuest = cxGrid->createView(QStringLiteral("tvGuest"));
    tvGuest->addColumn(QStringLiteral("ID"), QString(), 100);
    // Index 0 is the ID column added just above. It stays in the view, hidden, because
    // tvGuestCellClick() reads the ID from it.
    tvGuest->setColumnVisible(0, false);
    tvGuest->addColumn(QStringLiteral("Years"), QStringLiteral("年龄段"), 120);
    tvGuest->addColumn(QStringLiteral("Name"), QStringLiteral("游客姓名"), 120);
    tvGuest->addColumn(QStringLiteral("Phone"), QStringLiteral("联系电话"), 150);
    tvGuest->addColumn(QStringLiteral("IDCard"), QStringLiteral("身份证号"), 200);
    tvGuest->addColumn(QStringLiteral("Remark"), QStringLiteral("游客备注"), 200);
    tvGuest->setRowHeight(35);
    tvGuest->setHeaderHeight(35);
    tvGuest->setKeyField(QStringLiteral("Id"));
    listLayout->addWidget(cxGrid);

    pmGrid = new QMenu(this);
    pmGrid->setObjectName(QStringLiteral("pmGrid"));
    const QString captions[] = {QStringLiteral("保存显示格式"), QStringLiteral("恢复显示格式"),
                                QStringLiteral("删除全部格式")};
    const char* names[] = {"miStoreLayout", "miRestoreLayout", "miDeleteLayouts"};
    for (int i = 0; i < 3; ++i) {
        QAction* action = pmGrid->addAction(captions[i]);
        // The tags 1 to 3 are what PopupClick() switches on, so the order of the captions and
        // names must match its cases.
        action->setData(i + 1);
        action->setObjectName(QString::fromLatin1(names[i]));
    }
    connect(pmGrid, &QMenu::triggered, this,
            [this](QAction* action) { PopupClick(action->data().toInt()); });
    cxGrid->setPopupMenu(pmGrid);

    // The current row, reached by mouse or keys, is the guest the fields show and
    // 修改/删除 act on.
    connect(tvGuest, &DataGridView::focusedRecordChanged, this, &TfrmGuest::tvGuestCellClick);
    connect(tvGuest, &DataGridView::cellClicked, this, &TfrmGuest::tvGuestCellClick);
    connect(tvGuest, &DataGridView::recordActivated, this, &TfrmGuest::tvGuestCellDblClick);
    connect(tvGuest, &DataGridView::cellDoubleClicked, this, &TfrmGuest::tvGuestCellDblClick);
    resize(900, 680);
}

void TfrmGuest::FormShow()
{
    ReloadList();
    ApplyTranslate(this, {tvGuest});
}

void TfrmGuest::ReloadList()
{
    tvGuest->setKeyField(QStringLiteral("Id"));
    DbQuery query;
    BindcxGrid(tvGuest, query, QStringLiteral("select * from tb_Guest order by ID"));
    // Starts with no guest chosen; the click handlers take a negative index to mean just that.
    tvGuest->setFocusedRecord(-1);
}

// Without a focused row only the row actions are switched off; the fields and CurrentGuest keep
// what they held.
void TfrmGuest::tvGuestCellClick()
{
    if (tvGuest->focusedRecord() < 0) {
        SetRowActionsEnabled(false);
        return;
    }
    // Only the ID goes into CurrentGuest here. The other values go to the fields and reach it
    // through ReadFields(), together with the user's changes.
    CurrentGuest.id = tvGuest->focusedText(QStringLiteral("ID"));
    SetComboBox(cbbYears, tvGuest->focusedText(QStringLiteral("Years")));
    edtName->setText(tvGuest->focusedText(QStringLiteral("Name")));
    edtPhone->setText(tvGuest->focusedText(QStringLiteral("Phone")));
    edtIDCard->setText(tvGuest->focusedText(QStringLiteral("IDCard")));
    edtRemark->setText(tvGuest->focusedText(QStringLiteral("Remark")));
    SetRowActionsEnabled(true);
}

// Sends the texts of the edit fields, not of the row, so it relies on tvGuestCellClick() having
// filled them before. Anything typed since then and not saved is sent too. The signal goes out
// before the form closes.
void TfrmGuest::tvGuestCellDblClick()
{
    if (tvGuest->focusedRecord() < 0)
        return;
    emit leadGuestChosen(edtName->text(), edtPhone->text(), edtIDCard->text());
    close();
}

void TfrmGuest::PopupClick(int tag)
{
    switch (tag) {
    case 1:
        StorecxGridStyle({tvGuest});
        break;
    case 2:
        RestorecxGridStyle({tvGuest});
        break;
    case 3:
        DeleteAllcxGridStyle();
        break;
    default:
        break;
    }
}

// Trims and takes over every field even if the check then fails. The name is the only one
// required, and the ID is left alone, so an update still meets the chosen row.
bool TfrmGuest::ReadFields()
{
    CurrentGuest.Years = cbbYears->currentText().trimmed();
    CurrentGuest.Name = edtName->text().trimmed();
    CurrentGuest.Phone = edtPhone->text().trimmed();
    CurrentGuest.IDCard = edtIDCard->text().trimmed();
    CurrentGuest.Remark = edtRemark->text().trimmed();
    return RequireField(edtName, CurrentGuest.Name);
}

// Looks for the name and the ID card number together, but reports just the name; empty means that
// no such guest was found.
QString TfrmGuest::ExistingKey()
{
    return GuestExists(CurrentGuest.Name, CurrentGuest.IDCard) ? CurrentGuest.Name : QString();
}

bool TfrmGuest::InsertRecord()
{
    return InsertGuest(CurrentGuest);
}

bool TfrmGuest::UpdateRecord()
{
    return UpdateGuest(CurrentGuest);
}

// Goes by the ID of the row chosen last; the contents of the edit fields play no part.
bool TfrmGuest::DeleteRecord()
{
    return DeleteGuest(CurrentGuest.id);
}

bool TfrmGuest::DeleteAllRecords()
{
    return DeleteAllGuests();
}

// The age group keeps its choice, and CurrentGuest is not touched.
void TfrmGuest::ClearFields()
{
    edtName->clear();
    edtPhone->clear();
    edtIDCard->clear();
    edtRemark->clear();
}
