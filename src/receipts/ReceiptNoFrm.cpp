/*
 * Edits the parts a receipt number is built from: an optional custom prefix, an optional date
 * prefix and a starting number. FormShow loads them from tb_ReceiptNO and records in m_loaded
 * whether that worked, and btnSaveClick refuses to write unless it did. Any change to a box or
 * field runs RefreshPreview, which rebuilds the parts and the preview. A successful save is
 * announced through DataChanges.
 */
#include "receipts/ReceiptNoFrm.h"

#include "ui/AppGlobals.h"
#include "receipts/ReceiptNumber.h"
#include "storage/Clock.h"
#include "ui/TranslateHelper.h"
#include "storage/DbHelper.h"
#include "ui/DataNotifier.h"
#include "ui/DialogHelper.h"
#include "grids/WidgetHelper.h"

#include <QCheckBox>
#include <QDate>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// Constants rather than literals because FormShow compares the label's text with both to recognise
// an outdated failure message.
const QString kLoadFailed = QStringLiteral("提示: 读取失败，请关闭窗口后重新打开");
const QString kSaveBlocked = QStringLiteral("提示: 读取失败，不能保存，请关闭窗口后重新打开");

} // namespace

// The signals are connected after the widgets are filled, and the closing RefreshPreview brings
// the enabled states and the preview into line with the still empty fields, replacing the sample
// number.
TfrmReceiptNo::TfrmReceiptNo(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmReceiptNo"));
    setWindowTitle(QStringLiteral("单据编号"));

    // Returns a plain QWidget pointer, so each widget is assigned to its typed member first and
    // named in a separate call.
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    Label1 = new QLabel(QStringLiteral("注意：单据编号不允许出现重复！"), this);
    named(Label1, "Label1");
    Label1->setStyleSheet(QStringLiteral("color: #c00000;"));
    chkPreCustom = new QCheckBox(QStringLiteral("自定义前缀"), this);
    named(chkPreCustom, "chkPreCustom");
    edtPreCustom = new QLineEdit(this);
    named(edtPreCustom, "edtPreCustom");
    chkPreDate = new QCheckBox(QStringLiteral("加日期前缀"), this);
    named(chkPreDate, "chkPreDate");
    edtPreDate = new QLineEdit(this);
    named(edtPreDate, "edtPreDate");
    edtPreDate->setReadOnly(true);
    CheckBox1 = new QCheckBox(QStringLiteral("自定义起数"), this);
    named(CheckBox1, "CheckBox1");
    CheckBox1->setChecked(true);
    // Ticked and locked: the starting number is always part of the receipt number, and nothing
    // here reads this box.
    CheckBox1->setEnabled(false);
    edtBeginNum = new QLineEdit(this);
    named(edtBeginNum, "edtBeginNum");
    // Digits only, whether typed or pasted.
    edtBeginNum->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtBeginNum));
    lblPreview = new QLabel(QStringLiteral("201801010001"), this);
    named(lblPreview, "lblPreview");
    QFont big = lblPreview->font();
    big.setPixelSize(22);
    big.setBold(true);
    lblPreview->setFont(big);
    lblMsg = new QLabel(QStringLiteral("提示"), this);
    named(lblMsg, "lblMsg");
    lblMsg->setStyleSheet(QStringLiteral("color: red;"));
    btnSave = new QPushButton(QStringLiteral("保存"), this);
    SetButtonShortcut(btnSave, QKeySequence::Save);
    named(btnSave, "btnSave");
    btnSave->setDefault(true);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->addWidget(chkPreCustom, 0, 0);
    grid->addWidget(edtPreCustom, 0, 1);
    grid->addWidget(chkPreDate, 1, 0);
    grid->addWidget(edtPreDate, 1, 1);
    grid->addWidget(CheckBox1, 2, 0);
    grid->addWidget(edtBeginNum, 2, 1);
    auto* preview = new QFormLayout;
    preview->addRow(QStringLiteral("最终编号预览"), lblPreview);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblMsg, 1);
    bottom->addWidget(btnSave);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(Label1);
    layout->addLayout(grid);
    layout->addLayout(preview);
    layout->addStretch();
    layout->addLayout(bottom);
    resize(420, 260);

    for (QCheckBox* box : {chkPreCustom, chkPreDate})
        connect(box, &QCheckBox::toggled, this, &TfrmReceiptNo::RefreshPreview);
    for (QLineEdit* edit : {edtPreCustom, edtPreDate, edtBeginNum})
        connect(edit, &QLineEdit::textChanged, this, &TfrmReceiptNo::RefreshPreview);
    connect(btnSave, &QPushButton::clicked, this, &TfrmReceiptNo::btnSaveClick);
    RefreshPreview();
}

// Runs the load again at each call, so a failed one can be made good by showing the window again.
// The setters below already trigger RefreshPreview when a value changes; the call at the end
// covers the case where none did.
void TfrmReceiptNo::FormShow()
{
    edtPreDate->setText(AppClock().today().toString(QStringLiteral("yyyyMMdd")));
    DbQuery query;
    // A failed load leaves empty fields; saving them would wipe the numbering, so
    // saving waits for a showing whose load works.
    m_loaded = GetQuery(query, QStringLiteral(" select  *  \r\n from   tb_ReceiptNO "));
    if (m_loaded) {
        edtPreCustom->setText(query.text(0, QStringLiteral("PreCustom")));
        // No separate flag is read for the prefix: a text that is not empty means it is in use.
        chkPreCustom->setChecked(!edtPreCustom->text().isEmpty());
        // Any value but zero counts as ticked, which fits the -1 that btnSaveClick writes.
        chkPreDate->setChecked(query.value(0, QStringLiteral("PreDate")).toLongLong() != 0);
        edtBeginNum->setText(query.text(0, QStringLiteral("BeginNum")));
        // Only the two load messages are reset, so the result of an earlier save stays readable.
        if (lblMsg->text() == kLoadFailed || lblMsg->text() == kSaveBlocked)
            lblMsg->setText(QStringLiteral("提示"));
    } else {
        lblMsg->setText(kLoadFailed);
    }
    RefreshPreview();
    ApplyTranslate(this);
}

// An unticked part becomes empty but its field keeps the text, so ticking the box again brings it
// back. Prefix "A", date 20240305 and starting number "0001" give A202403050001.
void TfrmReceiptNo::RefreshPreview()
{
    edtPreCustom->setEnabled(chkPreCustom->isChecked());
    edtPreDate->setEnabled(chkPreDate->isChecked());
    FReceiptNOPreCustom = chkPreCustom->isChecked() ? edtPreCustom->text().trimmed() : QString();
    FReceiptNOPreDate = chkPreDate->isChecked() ? edtPreDate->text().trimmed() : QString();
    FReceiptNOBeginNum = edtBeginNum->text().trimmed();
    lblPreview->setText(FReceiptNOPreCustom + FReceiptNOPreDate + FReceiptNOBeginNum);
}

// Permission and m_loaded are both checked before anything is written. The listeners are told only
// after the update has succeeded, so they do not reload numbering that was never stored.
void TfrmReceiptNo::btnSaveClick()
{
    if (CurrentUser.Power == PowerNormal) {
        ShowNoticeMessage(QStringLiteral("只有管理员才能修改单据编号"));
        return;
    }
    if (!m_loaded) {
        lblMsg->setText(kSaveBlocked);
        return;
    }
    // No row changed means there is no numbering row: nothing was saved.
    if (!ExecUpdate(
            QStringLiteral(" update tb_ReceiptNO set \r\n PreCustom = ?\r\n,PreDate   = ?\r\n"
                           ",BeginNum  = ?"),
            {chkPreCustom->isChecked() ? edtPreCustom->text().trimmed() : QString(),
             chkPreDate->isChecked() ? -1 : 0, edtBeginNum->text().trimmed()})) {
        lblMsg->setText(QStringLiteral("提示: 保存失败"));
        return;
    }
    emit DataChanges().numberingChanged();
    lblMsg->setText(QStringLiteral("提示: 保存成功"));
}
