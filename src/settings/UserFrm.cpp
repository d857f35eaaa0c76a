#include "settings/UserFrm.h"

#include "masterdata/MasterDataFrm.h"

#include "grids/GridHelper.h"
#include "storage/DbHelper.h"
#include "ui/DialogHelper.h"
#include "storage/PasswordHelper.h"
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

enum Column
{
    ColNo,
    ColId,
    ColName,
    ColPower,
    ColStatus
};

} // namespace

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

    connect(sg, &QTableWidget::cellClicked, this, &TfrmUser::sgClick);
    connect(sg, &QTableWidget::currentCellChanged, this, [this] {
        if (!m_reloading)
            sgClick();
    });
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
    m_reloading = true;
    DbQuery query;
    GetQuery(query, QStringLiteral("select * from tb_User order by Realname"));
    sg->clearContents();
    sg->setRowCount(query.rowCount());
    for (int row = 0; row < query.rowCount(); ++row) {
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

void TfrmUser::sgClick()
{
    const int row = sg->currentRow();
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
    cbbPower->setEnabled(!super);
    cbbStatus->setEnabled(!super);
    btnAdd->setEnabled(false);
    btnEdit->setEnabled(true);
    btnDelete->setEnabled(!super);
}

void TfrmUser::cbbPowerChange()
{
    if (cbbPower->currentText() != PowerSuper)
        return;
    ShowNoticeMessage(QStringLiteral("只能存在一个【超级管理员】"));
    SetComboBox(cbbPower,
                m_user.Power.isEmpty() || m_user.Power == PowerSuper ? PowerNormal : m_user.Power);
}

void TfrmUser::ReadFields()
{
    m_user.Realname = edtRealname->text().trimmed();
    m_user.Password = edtPassword->text().trimmed();
    m_user.Power = cbbPower->currentText().trimmed();
    m_user.Status = cbbStatus->currentText().trimmed();
}

bool TfrmUser::PasswordsDiffer()
{
    if (edtPassword->text().trimmed() == edtConfPassword->text().trimmed())
        return false;
    lblMsg->setText(QStringLiteral("提示: 两次输入的密码不相同"));
    return true;
}

bool TfrmUser::NameRefused(const QString& otherThanId)
{
    if (m_user.Realname.isEmpty()) {
        lblMsg->setText(QStringLiteral("提示: 用户名不能为空"));
        return true;
    }
    // Users are told apart by name at login, so no two may share one.
    const bool taken =
        otherThanId.isEmpty()
            ? Exists(QStringLiteral("tb_User"), QStringLiteral("RealName"), m_user.Realname)
            : Exists(QStringLiteral("select 1 from tb_User where RealName = ? and ID <> ?"),
                     {m_user.Realname, otherThanId.toLongLong()});
    if (taken)
        lblMsg->setText(QStringLiteral("提示: 用户名已存在:") + m_user.Realname);
    return taken;
}

bool TfrmUser::LastSuperAdministratorGoes(bool deleting)
{
    // The row as stored decides, not the list: another front desk may have
    // changed powers since the list was read.
    if (!deleting && m_user.Power == PowerSuper && m_user.Status == StatusActive)
        return false;
    const qint64 id = m_user.Id.toLongLong();
    const bool goes =
        Exists(QStringLiteral("select 1 from tb_User where ID = ? and Power = ? and Status = ?"),
               {id, PowerSuper, StatusActive}) &&
        !Exists(QStringLiteral("select 1 from tb_User where ID <> ? and Power = ? and Status = ?"),
                {id, PowerSuper, StatusActive});
    if (goes)
        lblMsg->setText(QStringLiteral("提示: 至少要保留一个有效的【超级管理员】"));
    return goes;
}

void TfrmUser::btnAddClick()
{
    ReadFields();
    if (PasswordsDiffer() || NameRefused(QString()))
        return;
    // Passwords are stored as salted hashes; the typed text is not kept.
    const QString hash = HashPassword(m_user.Password);
    const bool ok =
        (m_user.Password.isEmpty() || !hash.isEmpty()) &&
        ExecInsert(QStringLiteral("insert into tb_User ([RealName], [Password], [Power], [Status]) "
                                  "values (?, ?, ?, ?)"),
                   {m_user.Realname, hash, m_user.Power, m_user.Status});
    m_user.Password.clear();
    if (!ok) {
        lblMsg->setText(QStringLiteral("提示: 增加失败"));
        return;
    }
    lblMsg->setText(QStringLiteral("提示: 增加成功"));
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
    DbTransaction transaction;
    if (NameRefused(m_user.Id) || LastSuperAdministratorGoes(false))
        return;
    bool ok = false;
    if (keepPassword) {
        ok = ExecUpdate(QStringLiteral("update tb_User set [RealName] = ?, [Power] = ?, "
                                       "[Status] = ? where ID = ?"),
                        {m_user.Realname, m_user.Power, m_user.Status, m_user.Id.toLongLong()});
    } else {
        const QString hash = HashPassword(m_user.Password);
        ok = !hash.isEmpty() &&
             ExecUpdate(
                 QStringLiteral("update tb_User set [RealName] = ?, [Password] = ?, "
                                "[Power] = ?, [Status] = ? where ID = ?"),
                 {m_user.Realname, hash, m_user.Power, m_user.Status, m_user.Id.toLongLong()});
    }
    m_user.Password.clear();
    if (!ok || !transaction.commit()) {
        lblMsg->setText(QStringLiteral("提示: 修改失败"));
        return;
    }
    lblMsg->setText(QStringLiteral("提示: 修改成功"));
    ReloadList();
    Reset();
}

void TfrmUser::btnDeleteClick()
{
    DbTransaction transaction;
    if (LastSuperAdministratorGoes(true))
        return;
    if (!ExecDelete(QStringLiteral("delete from tb_User where ID = ?"), {m_user.Id.toLongLong()}) ||
        !transaction.commit()) {
        lblMsg->setText(QStringLiteral("提示: 删除失败"));
        return;
    }
    lblMsg->setText(QStringLiteral("提示: 删除成功"));
    ReloadList();
    btnEdit->setEnabled(false);
    btnDelete->setEnabled(false);
    Reset();
}

void TfrmUser::btnCancelClick()
{
    Reset();
}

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
