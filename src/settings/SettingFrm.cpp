#include "settings/SettingFrm.h"

#include "storage/DbHelper.h"
#include "grids/WidgetHelper.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kLoadFailed = QStringLiteral("提示: 读取失败，请关闭窗口后重新打开");
const QString kSaveBlocked = QStringLiteral("提示: 读取失败，不能保存，请关闭窗口后重新打开");

} // namespace

TfrmSetting::TfrmSetting(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmSetting"));
    setWindowTitle(QStringLiteral("抬头设置"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    // Shown as they are when the settings row is missing.
    edtReceiptTitle = new QLineEdit(QStringLiteral("Quvona软件收据"), this);
    edtReceiptTitle->setObjectName(QStringLiteral("edtReceiptTitle"));
    edtRightRemark = new QLineEdit(QStringLiteral("①存根(白)  ②客户(红)  ③财务(黄)"), this);
    edtRightRemark->setObjectName(QStringLiteral("edtRightRemark"));
    edtRightRemark->setToolTip(QStringLiteral("第一联是必须的"));
    mmBottomRemark =
        new QPlainTextEdit(QStringLiteral("此处文字内容可在菜单的[抬头设置]修改"), this);
    mmBottomRemark->setObjectName(QStringLiteral("mmBottomRemark"));
    mmBottomRemark->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmBottomRemark->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmBottomRemark->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmBottomRemark->setFixedSize(420, 120);
    edtReceiptTitle->setMinimumWidth(420);

    lblMsg = new QLabel(QStringLiteral("提示"), this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setStyleSheet(QStringLiteral("color: red;"));
    btnSave = new QPushButton(QStringLiteral("保存"), this);
    SetButtonShortcut(btnSave, QKeySequence::Save);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setAutoDefault(false);
    connect(btnSave, &QPushButton::clicked, this, &TfrmSetting::btnSaveClick);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("单据抬头"), edtReceiptTitle);
    form->addRow(QStringLiteral("右侧标签"), edtRightRemark);
    form->addRow(QStringLiteral("下方备注"), mmBottomRemark);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblMsg, 1);
    bottom->addWidget(btnSave);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// On every showing, so the window never offers texts older than the stored ones.
// A failed load leaves whatever the controls held, which may be the built-in
// texts; saving those would replace the agency's header, so saving waits for a
// showing whose load works.
void TfrmSetting::FormShow()
{
    DbQuery query;
    m_loaded = GetQuery(
        query, QStringLiteral("select Title, Label, Remark from tb_Setting where id = ?"), {1});
    if (!m_loaded) {
        lblMsg->setText(kLoadFailed);
        return;
    }
    if (lblMsg->text() == kLoadFailed || lblMsg->text() == kSaveBlocked)
        lblMsg->setText(QStringLiteral("提示"));
    if (query.rowCount() == 0)
        return;
    edtReceiptTitle->setText(query.text(0, QStringLiteral("Title")));
    edtRightRemark->setText(query.text(0, QStringLiteral("Label")));
    mmBottomRemark->setPlainText(query.text(0, QStringLiteral("Remark")));
}

void TfrmSetting::btnSaveClick()
{
    if (!m_loaded) {
        lblMsg->setText(kSaveBlocked);
        return;
    }
    // Only the ends are trimmed: the blanks between the label's parts and the
    // remark's inner line breaks are part of the printed layout.
    const bool saved = ExecUpdate(
        QStringLiteral("update tb_Setting set Title = ?, Label = ?, Remark = ? where id = ?"),
        {edtReceiptTitle->text().trimmed(), edtRightRemark->text().trimmed(),
         mmBottomRemark->toPlainText().trimmed(), 1});
    lblMsg->setText(saved ? QStringLiteral("提示: 保存成功") : QStringLiteral("提示: 保存失败"));
}
