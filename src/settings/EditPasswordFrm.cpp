/*
 * Builds the password dialog and hands what was typed to ChangePassword for the id in CurrentUser.
 * The constructor creates three masked fields, a red message label and two buttons, then lays them
 * out and connects them. A click on the edit button bundles the three texts in a TModify and shows
 * the returned message in the label. The dialog judges nothing itself and stays open whatever the
 * outcome, so the user can read the answer.
 */
#include "settings/EditPasswordFrm.h"

#include "ui/AppGlobals.h"
#include "grids/WidgetHelper.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmEditPassword::TfrmEditPassword(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmEditPassword"));
    setWindowTitle(QStringLiteral("修改密码"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto masked = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setEchoMode(QLineEdit::Password);
        return e;
    };
    edtOldPassword = masked("edtOldPassword");
    edtNewPassword = masked("edtNewPassword");
    edtConfPassword = masked("edtConfPassword");
    lblMsg = new QLabel(QStringLiteral("提示"), this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setStyleSheet(QStringLiteral("color: red;"));
    btnEdit = new QPushButton(QStringLiteral("修改"), this);
    SetButtonShortcut(btnEdit, QKeySequence::Save);
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    // Enter presses this button, except while the close button has the focus: an auto-default
    // button acts as the default one as long as it is focused.
    btnEdit->setDefault(true);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(true);
    SetButtonShortcut(btnClose, QKeySequence(Qt::CTRL | Qt::Key_W));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("旧密码"), edtOldPassword);
    form->addRow(QStringLiteral("新密码"), edtNewPassword);
    form->addRow(QStringLiteral("确认密码"), edtConfPassword);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnEdit);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->addLayout(form);
    layout->addWidget(lblMsg);
    layout->addLayout(buttons);
    setFixedSize(380, 230);

    connect(btnEdit, &QPushButton::clicked, this, &TfrmEditPassword::btnEditClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
}

void TfrmEditPassword::btnEditClick()
{
    // The braces fill TModify by position, so old, new and confirmation must keep this order.
    // Blanks at either end are dropped from all three alike.
    const TModify modify{edtOldPassword->text().trimmed(), edtNewPassword->text().trimmed(),
                         edtConfPassword->text().trimmed()};
    lblMsg->setText(ChangePassword(CurrentUser.Id, modify).message);
}
