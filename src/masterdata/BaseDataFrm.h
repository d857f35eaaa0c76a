#pragma once

#include "masterdata/MasterDataFrm.h"
#include "masterdata/MasterDataStore.h"

class QLineEdit;
class QTableWidget;

// A list of names in a table with the columns ID and Name; the members only say
// which table and what the column is called.
class TfrmBaseData : public TfrmMasterData
{
    Q_OBJECT

public:
    explicit TfrmBaseData(QWidget* parent = nullptr);

    QString TableName;
    QString FieldCaption;

    void sgClick();

protected:
    void FormShow() override;
    void resizeEvent(QResizeEvent* event) override;
    bool ReadFields() override;
    QString ExistingKey() override;
    bool InsertRecord() override;
    bool UpdateRecord() override;
    bool DeleteRecord() override;
    bool DeleteAllRecords() override;
    QString RowTable() const override { return table(); }
    void ReloadList() override;
    void ClearFields() override;
    QString ExistsMessage(const QString& key) const override;
    QString DeleteQuestion() const override;
    QString DeleteAllQuestion() const override;

private:
    void FitNameColumn();
    // The table name checked to be a plain identifier before it is put into SQL.
    QString table() const;

    QLineEdit* edtName;
    QTableWidget* sg;
    TBaseData m_record;
    bool m_reloading = false;
};
