/*
 * Shows the rows of tb_User in a grid and adds, changes or deletes one of them through the
 * functions of UserStore. The window moves between two states: Reset empties the fields and
 * enables btnAdd, while sgClick loads the current row into the fields and m_user and enables
 * btnEdit. Changing and deleting take their target from m_user.Id, which sgClick sets, so both
 * buttons stay disabled until a row is loaded. After a successful write the list is read anew and
 * Reset returns to adding; after a refusal the input stays in place and lblMsg shows the reason.
 */
#include "settings/UserFrm.h"

#include "masterdata/MasterDataFrm.h"

#include "grids/GridHelper.h"
#include "settings/UserStore.h"
#include "storage/DbHelper.h"
#include "ui/DialogHelper.h"
#include "grids/WidgetHelper.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The order of the grid's columns. The header labels, the widths and the cells array in ReloadList
// follow it by position, so a new column has to be added to each of them and to the counts of 5.
// ColId is hidden but still filled, because sgClick reads the user's key from it.
enum Column
{
    ColNo,
    ColId,
    ColName,
    ColPower,
    ColStatus
};

} // namespace

// Builds the controls and ends in Reset, so the window starts out ready for adding. The list has
// no rows yet at that point; FormShow fills it.
TfrmUser::TfrmUser(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmUser"));
    setWindowTitle(QStringLiteral("用户管理"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto* rules = new QLabel(QStringLiteral("1、只有【超级管理员】权限才能进入到本界面；"
                                            "2、只有【管理员】权限才能修改删除单据"),
                             this);
    rules->setObjectName(QStringLiteral("lblRules"));
    rules->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));

    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    edtRealname = edit("edtRealname");
    edtPassword = edit("edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    edtConfPassword = edit("edtConfPassword");
    edtConfPassword->setEchoMode(QLineEdit::Password);
    // Stored passwords are hashes nobody can show, so an empty box cannot mean
    // "as before" by showing it; it means so by rule, and says so here.
    lblPasswordHint = new QLabel(QStringLiteral("修改用户时两个密码框都留空，则保留原密码"), this);
    lblPasswordHint->setObjectName(QStringLiteral("lblPasswordHint"));
    lblPasswordHint->setStyleSheet(QStringLiteral("color: gray;"));
    cbbPower = new QComboBox(this);
    cbbPower->setObjectName(QStringLiteral("cbbPower"));
    cbbPower->addItems({PowerNormal, PowerAdmin, PowerSuper});
    cbbStatus = new QComboBox(this);
    cbbStatus->setObjectName(QStringLiteral("cbbStatus"));
    cbbStatus->addItems({StatusActive, StatusDisabled});
    lblMsg = new QLabel(QStringLiteral("提示"), this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setStyleSheet(QStringLiteral("color: red;"));

    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // Lets Enter press whichever of these buttons has the focus.
        b->setAutoDefault(true);
        b->setMinimumSize(90, 32);
        return b;
    };
    btnCancel = button("btnCancel", QStringLiteral("取消"));
    btnDelete = button("btnDelete", QStringLiteral("删除"));
    btnEdit = button("btnEdit", QStringLiteral("修改"));
    btnAdd = button("btnAdd", QStringLiteral("增加"));
    SetButtonShortcut(btnCancel, QKeySequence(Qt::CTRL | Qt::Key_L));
    SetButtonShortcut(btnDelete, QKeySequence(Qt::CTRL | Qt::Key_D));
    SetButtonShortcut(btnEdit, QKeySequence::Save);
    SetButtonShortcut(btnAdd, QKeySequence(Qt::CTRL | Qt::Key_N));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("用户名"), edtRealname);
    form->addRow(QStringLiteral("新密码"), edtPassword);
    form->addRow(QStringLiteral("确认密码"), edtConfPassword);
    form->addRow(QString(), lblPasswordHint);
    form->addRow(QStringLiteral("权限"), cbbPower);
    form->addRow(QStringLiteral("状态"), cbbStatus);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lblMsg, 1);
    for (QPushButton* b : {btnCancel, btnDelete, btnEdit, btnAdd})
        buttons->addWidget(b);

    grpList = new QGroupBox(this);
    grpList->setObjectName(QStringLiteral("grpList"));
    sg = new MasterGrid(0, 5, grpList);
    sg->setObjectName(QStringLiteral("sg"));
    sg->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("ID"),
                                   QStringLiteral("用户名"), QStringLiteral("权限"),
                                   QStringLiteral("状态")});
    const int widths[] = {60, 0, 200, 200, 200};
    for (int c = 0; c < 5; ++c)
        sg->setColumnWidth(c, widths[c]);
    sg->setColumnHidden(ColId, true);
    sg->verticalHeader()->setVisible(false);
    sg->verticalHeader()->setDefaultSectionSize(30);
    sg->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg->setSelectionMode(QAbstractItemView::SingleSelection);
    sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* listLayout = new QVBoxLayout(grpList);
    listLayout->addWidget(sg);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rules);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(grpList, 1);
    setFixedSize(720, 620);

    // Both signals are needed: a click on the row that is already current changes no current cell,
    // so cellClicked loads it again after Reset, and currentCellChanged covers moves by keyboard.
    // A click on another row runs sgClick twice with the same result.
    connect(sg, &QTableWidget::cellClicked, this, &TfrmUser::sgClick);
    connect(sg, &QTableWidget::currentCellChanged, this, [this] {
        if (!m_reloading)
            sgClick();
    });
    // activated follows a choice by the user, not a change made in code, so sgClick can put
    // PowerSuper into the box without raising the notice of cbbPowerChange.
    connect(cbbPower, &QComboBox::activated, this, &TfrmUser::cbbPowerChange);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmUser::btnAddClick);
    connect(btnEdit, &QPushButton::clicked, this, &TfrmUser::btnEditClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmUser::btnDeleteClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmUser::btnCancelClick);
    Reset();
}

void TfrmUser::FormShow()
{
    ReloadList();
}

void TfrmUser::ReloadList()
{
    // Held over the whole refill: a smaller row count or the loss of the current row can emit
    // currentCellChanged, which would otherwise run sgClick on a list still being rebuilt.
    m_reloading = true;
    DbQuery query;
    GetQuery(query, QStringLiteral("select * from tb_User order by Realname"));
    sg->clearContents();
    sg->setRowCount(query.rowCount());
    for (int row = 0; row < query.rowCount(); ++row) {
        // In the order of Column. The number shown counts from 1, the table's rows from 0.
        const QString cells[] = {QString::number(row + 1), query.text(row, QStringLiteral("ID")),
                                 query.text(row, QStringLiteral("RealName")),
                                 query.text(row, QStringLiteral("Power")),
                                 query.text(row, QStringLiteral("Status"))};
        for (int c = 0; c < 5; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(c == ColNo ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
            sg->setItem(row, c, item);
        }
    }
    grpList->setTitle(QStringLiteral("用户: ") + QString::number(query.rowCount()));
    ClearCurrentRow(sg);
    m_reloading = false;
}

// Loads the current row into the fields and m_user from the grid's own cells, without asking the
// database, so it shows the state of the last ReloadList. It also switches the window from adding
// to changing; Reset switches it back.
void TfrmUser::sgClick()
{
    const int row = sg->currentRow();
    // The current row is -1 when none is chosen, and a row without items has no ID to read. In
    // both cases the fields and m_user stay as they were.
    if (row < 0 || row >= sg->rowCount() || !sg->item(row, ColId))
        return;
    m_user.Id = sg->item(row, ColId)->text();
    m_user.Realname = sg->item(row, ColName)->text();
    m_user.Power = sg->item(row, ColPower)->text();
    m_user.Status = sg->item(row, ColStatus)->text();
    edtRealname->setText(m_user.Realname);
    SetComboBox(cbbPower, m_user.Power);
    SetComboBox(cbbStatus, m_user.Status);
    // The one super administrator keeps its power and status and cannot be deleted.
    const bool super = m_user.Power == PowerSuper;
    // A disabled box still returns its text, so ReadFields passes the super administrator's power
    // and status on unchanged when only the name or password is edited.
    cbbPower->setEnabled(!super);
    cbbStatus->setEnabled(!super);
    btnAdd->setEnabled(false);
    btnEdit->setEnabled(true);
    btnDelete->setEnabled(!super);
}

// Takes back a choice of PowerSuper after the notice. With a PowerAdmin user loaded the box
// returns to PowerAdmin; when m_user.Power is empty or itself PowerSuper it falls to PowerNormal.
void TfrmUser::cbbPowerChange()
{
    if (cbbPower->currentText() != PowerSuper)
        return;
    ShowNoticeMessage(QStringLiteral("只能存在一个【超级管理员】"));
    SetComboBox(cbbPower,
                m_user.Power.isEmpty() || m_user.Power == PowerSuper ? PowerNormal : m_user.Power);
}

// Overwrites all of m_user that the fields hold but leaves Id alone, so the record still points at
// the row sgClick loaded. Passwords are trimmed here just as in PasswordsDiffer, so the text
// compared is the text handed on.
void TfrmUser::ReadFields()
{
    m_user.Realname = edtRealname->text().trimmed();
    m_user.Password = edtPassword->text().trimmed();
    m_user.Power = cbbPower->currentText().trimmed();
    m_user.Status = cbbStatus->currentText().trimmed();
}

// Compares the boxes directly rather than m_user, so it can run before ReadFields. Outer spaces do
// not count, and two empty boxes are equal. It sets the message itself; the caller just has to
// stop.
bool TfrmUser::PasswordsDiffer()
{
    if (edtPassword->text().trimmed() == edtConfPassword->text().trimmed())
        return false;
    lblMsg->setText(QStringLiteral("提示: 两次输入的密码不相同"));
    return true;
}

void TfrmUser::btnAddClick()
{
    ReadFields();
    if (PasswordsDiffer())
        return;
    const UserResult result = AddUser(m_user);
    // m_user outlives the call, so the typed password is dropped from it at once, whether or not
    // the user was added.
    m_user.Password.clear();
    lblMsg->setText(result.message);
    if (!result.ok)
        return;
    ReloadList();
    Reset();
}

void TfrmUser::btnEditClick()
{
    if (PasswordsDiffer())
        return;
    // Both boxes empty keep the stored password: nobody can see its hash to retype it.
    const bool keepPassword =
        edtPassword->text().trimmed().isEmpty() && edtConfPassword->text().trimmed().isEmpty();
    ReadFields();
    // m_user.Id tells ChangeUser which row to write, so a new name in the fields renames that user
    // instead of creating another.
    const UserResult result = ChangeUser(m_user, keepPassword);
    m_user.Password.clear();
    lblMsg->setText(result.message);
    if (!result.ok)
        return;
    ReloadList();
    Reset();
}

// Deletes by m_user.Id, so text typed into the fields has no influence on which user goes. On a
// refusal the row stays loaded and the buttons keep their state.
void TfrmUser::btnDeleteClick()
{
    const UserResult result = DeleteUser(m_user.Id);
    lblMsg->setText(result.message);
    if (!result.ok)
        return;
    ReloadList();
    btnEdit->setEnabled(false);
    btnDelete->setEnabled(false);
    Reset();
}

void TfrmUser::btnCancelClick()
{
    Reset();
}

// Returns to adding and undoes the locks sgClick may have put on the power and status boxes.
// lblMsg is left alone, so the result a handler has just written there stays readable. m_user also
// keeps its old values, which is why btnEdit and btnDelete must be disabled here.
void TfrmUser::Reset()
{
    edtRealname->clear();
    edtPassword->clear();
    edtConfPassword->clear();
    SetComboBox(cbbPower, PowerNormal);
    SetComboBox(cbbStatus, StatusActive);
    edtRealname->setEnabled(true);
    cbbStatus->setEnabled(true);
    cbbPower->setEnabled(true);
    btnAdd->setEnabled(true);
    btnEdit->setEnabled(false);
    btnDelete->setEnabled(false);
}
