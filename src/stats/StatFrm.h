#pragma once

#include "app/BaseFrm.h"
#include "receipts/ReceiptTypes.h"

#include <QVariantList>

class CheckComboBox;
class DataGrid;
class DataGridView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QMenu;
class QPushButton;

// "单据统计": receipts selected by nine remembered criteria, with their guest
// lines under each, totalled and exported.
class TfrmStat : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmStat(QWidget* parent = nullptr);

    void btnStatClick();
    void btnExportClick();
    void PopupClick(int tag);

    DataGrid* grid() const { return cxGridStat; }
    DataGridView* mainView() const { return tvStat_ReceiptMain; }
    DataGridView* detailView() const { return tvStat_ReceiptDetail; }

protected:
    void FormShow() override;

private:
    struct Criterion
    {
        QCheckBox* box;
        QList<QWidget*> inputs;
        QString key;
    };
    void InitCondition();
    void GetCondition();
    void BindStatReceiptMain();
    void BindStatReceiptDetail();
    QString StatCondition(QVariantList& params) const;
    void criterionClick(const Criterion& criterion);

    QCheckBox* chkReceiptDate;
    QDateEdit* dtpBeginDate;
    QDateEdit* dtpEndDate;
    QCheckBox* chkReceiptNO;
    QLineEdit* edtReceiptNo;
    QCheckBox* chkDestination;
    QComboBox* cbbDestination;
    QCheckBox* chkStartDate;
    QDateEdit* dtpStartDate;
    QCheckBox* chkGrouptype;
    QCheckBox* chkGrouptype1;
    QCheckBox* chkGrouptype2;
    QCheckBox* chkPaytype;
    CheckComboBox* cbbPaytype;
    QCheckBox* chkCreator;
    QComboBox* cbbCreator;
    QCheckBox* chkRemark;
    QComboBox* cbbRemark;
    QCheckBox* chkStatus;
    QComboBox* cbbStatus;
    QPushButton* btnStat;
    QPushButton* btnExport;
    DataGrid* cxGridStat;
    DataGridView* tvStat_ReceiptMain;
    DataGridView* tvStat_ReceiptDetail;
    QMenu* pmStat;
    QList<Criterion> m_criteria;

    // The window's own criteria; the history list's selection is not touched.
    TReceiptMain m_receipt;
    TTours m_tour;
};
