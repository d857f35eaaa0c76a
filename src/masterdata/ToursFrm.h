#pragma once

#include "masterdata/MasterDataFrm.h"
#include "masterdata/MasterDataStore.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QTableWidget;
class QTimeEdit;

// The tour the tours window works on: `id` is the row selected last, the other
// fields are read from the edit controls before every add or change.
extern TTours CurrentTour;

// "旅游路线": tour routes with their default departure, pickup place, prices and
// remark, which the receipt editor copies when a route is chosen.
class TfrmTours : public TfrmMasterData
{
    Q_OBJECT

public:
    explicit TfrmTours(QWidget* parent = nullptr);

    // Whether a tour named CurrentTour.Destination exists.
    static bool DestinationExists();

    void sgClick();

protected:
    void FormShow() override;
    bool ReadFields() override;
    QString ExistingKey() override;
    bool InsertRecord() override;
    bool UpdateRecord() override;
    bool DeleteRecord() override;
    bool DeleteAllRecords() override;
    QString RowTable() const override { return QStringLiteral("tb_Tours"); }
    void ReloadList() override;
    void ClearFields() override;
    void AfterChange() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* edtDestination;
    QDateEdit* dtpStartDate_Date;
    QTimeEdit* dtpStartDate_Time;
    QLineEdit* edtBus;
    QLineEdit* edtAdultPrice;
    QLineEdit* edtChildPrice;
    QComboBox* cbbRemark;
    QTableWidget* sg;
    bool m_reloading = false;
};
