#pragma once

#include "ui/BaseFrm.h"
#include "receipts/ReceiptTypes.h"
#include "stats/StatChartData.h"
#include "stats/StatCriteria.h"

#include <QDate>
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
class QSplitter;
class QTimer;
class StatChartPanel;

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
    StatChartPanel* chartPanel() const { return pnlChart; }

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
    // The receipt dates the chart covers: the criterion's, when it is on.
    void resetChartRange();
    void criterionClick(const Criterion& criterion);

    void RefreshChart();
    QList<ChartGroup> ShownGroups(ChartKind kind) const;
    void ChartBarClick(int bar);
    void ChartShowAll();
    void ChartVisibleClick(bool visible);
    void ChartPictureClick();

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
    QPushButton* btnChart;
    QSplitter* splStat;
    StatChartPanel* pnlChart;
    QTimer* m_findDelay;
    DataGrid* cxGridStat;
    DataGridView* tvStat_ReceiptMain;
    DataGridView* tvStat_ReceiptDetail;
    QMenu* pmStat;
    QList<Criterion> m_criteria;

    // The window's own criteria; the history list's selection is not touched.
    StatCriteria m_selection;

    bool m_stated = false;        // "统计" was pressed
    bool m_bucketChosen = false;  // the period was chosen by hand since then
    bool m_chartStale = true;     // changed while the chart was hidden
    QString m_chartNeedle;        // the find text the chart was drawn for
    QDate m_rangeBegin;           // the receipt dates charted; invalid: as found
    QDate m_rangeEnd;
    QStringList m_narrowTexts;    // the bars clicked, as the chart names them
};
