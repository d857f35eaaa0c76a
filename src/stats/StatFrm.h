#pragma once

#include "ui/BaseFrm.h"
#include "receipts/ReceiptTypes.h"
#include "stats/StatChartData.h"
#include "stats/StatCriteria.h"

#include <QDate>
#include <QVariantList>

#include <memory>
#include <vector>

class CheckComboBox;
class DataGrid;
class DbReaderConnection;
class DbRows;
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
    ~TfrmStat() override;

    void btnStatClick();
    void btnExportClick();
    void PopupClick(int tag);

    DataGrid* grid() const { return cxGridStat; }
    DataGridView* mainView() const { return tvStat_ReceiptMain; }
    DataGridView* detailView() const { return tvStat_ReceiptDetail; }
    StatChartPanel* chartPanel() const { return pnlChart; }
    // The guest lines of a large selection are still being read.
    bool linesLoading() const { return bool(m_lines); }

signals:
    // The guest lines of the selection are bound (or failed to be read).
    void linesLoaded();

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
    // Reading a large selection's guest lines on a connection of its own.
    struct LinesLoad;
    void startLines(const QString& sql, const QVariantList& params);
    void takeLines(quint64 serial, const std::shared_ptr<DbRows>& rows, const QString& error,
                   int code);
    void stopLines();
    void reapLines();
    // Handles events until the lines being read are bound; user input waits.
    void waitForLines();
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

    std::shared_ptr<LinesLoad> m_lines;              // the read whose lines are wanted
    std::vector<std::shared_ptr<LinesLoad>> m_lineLoads; // every reader not yet joined
    std::unique_ptr<DbReaderConnection> m_idleReader;   // open, for the next read
    quint64 m_idleGeneration = 0;
};
