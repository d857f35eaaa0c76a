#include "stats/StatFrm.h"

#include "app/AppGlobals.h"
#include "grids/CheckComboBox.h"
#include "grids/DataGrid.h"
#include "grids/DataGridView.h"
#include "grids/GridHelper.h"
#include "receipts/ListFrm.h"
#include "receipts/ReceiptStore.h"
#include "settings/TranslateHelper.h"
#include "storage/DbHelper.h"
#include "storage/IniHelper.h"
#include "grids/WidgetHelper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kMain = QStringLiteral("Main");

QDateEdit* datePicker(QWidget* parent, const char* name, const QDate& date)
{
    auto* picker = new DateField(date, parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setDisplayFormat(DateFormat);
    picker->setCalendarPopup(true);
    return picker;
}

QComboBox* editableBox(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

} // namespace

TfrmStat::TfrmStat(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmStat"));
    setWindowTitle(QStringLiteral("单据统计"));

    auto check = [this](const char* name, const QString& caption) {
        auto* box = new QCheckBox(caption, this);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    chkReceiptDate = check("chkReceiptDate", QStringLiteral("开单日期"));
    dtpBeginDate = datePicker(this, "dtpBeginDate", QDate::currentDate());
    dtpEndDate = datePicker(this, "dtpEndDate", QDate::currentDate());
    chkReceiptNO = check("chkReceiptNO", QStringLiteral("单据编号"));
    edtReceiptNo = new QLineEdit(this);
    edtReceiptNo->setObjectName(QStringLiteral("edtReceiptNo"));
    chkDestination = check("chkDestination", QStringLiteral("旅游线路"));
    cbbDestination = editableBox(this, "cbbDestination");
    chkStartDate = check("chkStartDate", QStringLiteral("出发日期"));
    dtpStartDate = datePicker(this, "dtpStartDate", QDate::currentDate());
    chkGrouptype = check("chkGrouptype", QStringLiteral("组团方式"));
    chkGrouptype1 = check("chkGrouptype1", QStringLiteral("散客随团"));
    chkGrouptype1->setChecked(true);
    chkGrouptype2 = check("chkGrouptype2", QStringLiteral("独立成团"));
    chkPaytype = check("chkPaytype", QStringLiteral("收款方式"));
    cbbPaytype = new CheckComboBox(this);
    cbbPaytype->setObjectName(QStringLiteral("cbbPaytype"));
    cbbPaytype->setDelimiter(QStringLiteral("、"));
    cbbPaytype->setEmptyText(QStringLiteral("请选择"));
    chkCreator = check("chkCreator", QStringLiteral("开单人"));
    cbbCreator = editableBox(this, "cbbCreator");
    chkRemark = check("chkRemark", QStringLiteral("收据备注"));
    cbbRemark = editableBox(this, "cbbRemark");
    chkStatus = check("chkStatus", QStringLiteral("状态"));
    cbbStatus = new QComboBox(this);
    cbbStatus->setObjectName(QStringLiteral("cbbStatus"));
    cbbStatus->addItems({QStringLiteral("全部"), QStringLiteral("有效"), QStringLiteral("作废")});
    btnStat = new QPushButton(QStringLiteral("统计"), this);
    btnStat->setObjectName(QStringLiteral("btnStat"));
    btnStat->setDefault(true);
    btnExport = new QPushButton(QStringLiteral("导出"), this);
    SetButtonShortcut(btnStat, QKeySequence(Qt::Key_F5));
    SetButtonShortcut(btnExport, QKeySequence(Qt::CTRL | Qt::Key_E));
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnExport->setAutoDefault(false);

    m_criteria = {
        {chkReceiptDate, {dtpBeginDate, dtpEndDate}, QStringLiteral("StatReceiptDate")},
        {chkReceiptNO, {edtReceiptNo}, QStringLiteral("StatReceiptNO")},
        {chkDestination, {cbbDestination}, QStringLiteral("StatDestination")},
        {chkStartDate, {dtpStartDate}, QStringLiteral("StatStartDate")},
        {chkGrouptype, {chkGrouptype1, chkGrouptype2}, QStringLiteral("StatGrouptype")},
        {chkPaytype, {cbbPaytype}, QStringLiteral("StatPaytype")},
        {chkCreator, {cbbCreator}, QStringLiteral("StatCreator")},
        {chkRemark, {cbbRemark}, QStringLiteral("StatRemark")},
        {chkStatus, {cbbStatus}, QStringLiteral("StatStatus")},
    };

    // Three criteria a row: check box, then its inputs.
    auto* criteria = new QGridLayout;
    criteria->setHorizontalSpacing(8);
    for (int i = 0; i < m_criteria.size(); ++i) {
        auto* inputs = new QHBoxLayout;
        for (QWidget* input : m_criteria.at(i).inputs)
            inputs->addWidget(input, 1);
        criteria->addWidget(m_criteria.at(i).box, i / 3, (i % 3) * 2);
        criteria->addLayout(inputs, i / 3, (i % 3) * 2 + 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnStat->setMinimumSize(110, 32);
    btnExport->setMinimumSize(110, 32);
    buttons->addWidget(btnStat);
    buttons->addWidget(btnExport);

    cxGridStat = new DataGrid(this);
    cxGridStat->setObjectName(QStringLiteral("cxGridStat"));
    tvStat_ReceiptMain = cxGridStat->createView(QStringLiteral("tvStat_ReceiptMain"));
    DesignListView(tvStat_ReceiptMain); // the history list's columns, heights and footer
    tvStat_ReceiptMain->setKeyField(QStringLiteral("ReceiptNo"));
    tvStat_ReceiptDetail =
        cxGridStat->createDetailView(QStringLiteral("tvStat_ReceiptDetail"),
                                     QStringLiteral("ReceiptNo"), QStringLiteral("ReceiptNo"));
    const struct
    {
        const char* field;
        const char* caption;
        int width;
    } details[] = {{"index", "序号", 60},       {"Years", "年龄段", 80},
                   {"Name", "游客姓名", 120},   {"Phone", "联系电话", 120},
                   {"IDCard", "身份证号", 180}, {"Remark", "备注", 150}};
    for (const auto& d : details)
        tvStat_ReceiptDetail->addColumn(QString::fromLatin1(d.field), QString::fromUtf8(d.caption),
                                        d.width);

    pmStat = new QMenu(this);
    pmStat->setObjectName(QStringLiteral("pmStat"));
    const struct
    {
        int tag;
        const char* caption;
    } items[] = {{1, "展开节点"},     {2, "收拢节点"},     {0, nullptr},
                 {3, "保存显示格式"}, {4, "恢复显示格式"}, {5, "删除全部格式"}};
    for (const auto& item : items) {
        if (!item.caption)
            pmStat->addSeparator();
        else
            pmStat->addAction(QString::fromUtf8(item.caption))->setData(item.tag);
    }
    connect(pmStat, &QMenu::triggered, this,
            [this](QAction* action) { PopupClick(action->data().toInt()); });
    cxGridStat->setPopupMenu(pmStat);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(criteria);
    layout->addLayout(buttons);
    layout->addWidget(cxGridStat, 1);
    resize(1150, 700);

    for (const Criterion& criterion : m_criteria)
        connect(criterion.box, &QCheckBox::toggled, this,
                [this, criterion] { criterionClick(criterion); });
    // A pair that behaves like radio buttons: exactly one is checked.
    connect(chkGrouptype1, &QCheckBox::toggled, chkGrouptype2,
            [this](bool on) { chkGrouptype2->setChecked(!on); });
    connect(chkGrouptype2, &QCheckBox::toggled, chkGrouptype1,
            [this](bool on) { chkGrouptype1->setChecked(!on); });
    connect(btnStat, &QPushButton::clicked, this, &TfrmStat::btnStatClick);
    connect(btnExport, &QPushButton::clicked, this, &TfrmStat::btnExportClick);

    InitCondition();
}

void TfrmStat::InitCondition()
{
    const QDate today = QDate::currentDate();
    dtpBeginDate->setDate(QDate(today.year(), today.month(), 1));
    dtpEndDate->setDate(today);
    for (const Criterion& criterion : m_criteria) {
        {
            // Reading the switch back does not write it again.
            const QSignalBlocker blocker(criterion.box);
            criterion.box->setChecked(ReadBool(kMain, criterion.key, true));
        }
        for (QWidget* input : criterion.inputs)
            input->setEnabled(criterion.box->isChecked());
        if (criterion.box == chkDestination)
            BindTableComboBox(QStringLiteral("tb_Tours"), QStringLiteral("Destination"),
                              cbbDestination);
        if (criterion.box == chkStartDate)
            dtpStartDate->setDate(today);
    }
}

void TfrmStat::criterionClick(const Criterion& criterion)
{
    for (QWidget* input : criterion.inputs)
        input->setEnabled(criterion.box->isChecked());
    WriteBool(kMain, criterion.key, criterion.box->isChecked());
}

void TfrmStat::FormShow()
{
    BindTableComboBox(QStringLiteral("tb_User"), QStringLiteral("Realname"), cbbCreator);
    BindTableComboBox(QStringLiteral("tb_Paytype"), QStringLiteral("Name"), cbbPaytype);
    BindTableComboBox(QStringLiteral("tb_Remark"), QStringLiteral("Name"), cbbRemark);
    RestorecxGridStyle({tvStat_ReceiptMain, tvStat_ReceiptDetail});
    ApplyTranslate(this, {tvStat_ReceiptMain, tvStat_ReceiptDetail});
}

void TfrmStat::GetCondition()
{
    m_receipt.BeginDate = DateToText(dtpBeginDate->date()) + QStringLiteral(" 00:00:00");
    m_receipt.EndDate = DateToText(dtpEndDate->date()) + QStringLiteral(" 23:59:59");
    m_receipt.ReceiptNO = edtReceiptNo->text().trimmed();
    m_tour.Destination = cbbDestination->currentText().trimmed();
    m_tour.StartDate = DateToText(dtpStartDate->date());
    m_receipt.Grouptype =
        chkGrouptype1->isChecked() ? GrouptypeJoined : GrouptypeOwn; // the stored words
    m_receipt.Paytype = cbbPaytype->text();
    m_receipt.Creator = cbbCreator->currentText().trimmed();
    m_receipt.Remark = cbbRemark->currentText().trimmed();
    m_receipt.Status = cbbStatus->currentText();
}

// The conditions ticked, as a where clause over tb_ReceiptMain and its values.
QString TfrmStat::StatCondition(QVariantList& params) const
{
    QString sql = QStringLiteral("1 = 1");
    auto add = [&sql, &params](const QString& condition, const QVariantList& values) {
        sql += QStringLiteral("\r\nand ") + condition;
        params += values;
    };
    if (chkReceiptDate->isChecked())
        add(QStringLiteral("ReceiptDate >= ? and ReceiptDate <= ?"),
            {m_receipt.BeginDate, m_receipt.EndDate});
    if (chkReceiptNO->isChecked())
        add(QStringLiteral("ReceiptNo = ?"), {m_receipt.ReceiptNO});
    if (chkDestination->isChecked())
        add(QStringLiteral("Destination = ?"), {m_tour.Destination});
    if (chkStartDate->isChecked())
        add(QStringLiteral("StartDate >= ? and StartDate <= ?"),
            {m_tour.StartDate + QStringLiteral(" 00:00:00"),
             m_tour.StartDate + QStringLiteral(" 23:59:59")});
    if (chkGrouptype->isChecked())
        add(QStringLiteral("Grouptype = ?"), {m_receipt.Grouptype});
    if (chkPaytype->isChecked())
        add(QStringLiteral("Paytype = ?"), {m_receipt.Paytype});
    if (chkCreator->isChecked())
        add(QStringLiteral("Creator = ?"), {m_receipt.Creator});
    if (chkRemark->isChecked())
        add(QStringLiteral("Remark = ?"), {m_receipt.Remark});
    if (chkStatus->isChecked() && cbbStatus->currentIndex() != 0)
        add(QStringLiteral("Status = ?"), {m_receipt.Status});
    return sql;
}

void TfrmStat::BindStatReceiptMain()
{
    QVariantList params;
    const QString sql =
        QStringLiteral("select * from tb_ReceiptMain where ") + StatCondition(params);
    DbQuery query;
    BindcxGrid(tvStat_ReceiptMain, query, sql, params);
}

void TfrmStat::BindStatReceiptDetail()
{
    // Only the lines of the receipts selected: a month's lines, not the whole
    // table, at any size of the database.
    QVariantList params;
    const QString sql = QStringLiteral("select * from tb_ReceiptDetail where ReceiptNO in "
                                       "(select ReceiptNO from tb_ReceiptMain where ") +
                        StatCondition(params) + QStringLiteral(") order by ReceiptNo, [index]");
    DbQuery query;
    BindcxGrid(tvStat_ReceiptDetail, query, sql, params);
}

void TfrmStat::btnStatClick()
{
    BusyCursor busy;
    GetCondition();
    BindStatReceiptMain();
    BindStatReceiptDetail();
}

void TfrmStat::btnExportClick()
{
    cxGridStat->expandAll();
    ExportcxGrid(btnExport->text(), cxGridStat, true);
}

void TfrmStat::PopupClick(int tag)
{
    switch (tag) {
    case 1:
        cxGridStat->expandAll();
        break;
    case 2:
        cxGridStat->collapseAll();
        break;
    case 3:
        StorecxGridStyle({tvStat_ReceiptMain, tvStat_ReceiptDetail});
        break;
    case 4:
        RestorecxGridStyle({tvStat_ReceiptMain, tvStat_ReceiptDetail});
        break;
    case 5:
        DeleteAllcxGridStyle();
        break;
    default:
        break;
    }
}
