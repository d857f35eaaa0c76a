#pragma once

#include "masterdata/MasterDataFrm.h"
#include "masterdata/MasterDataStore.h"

class DataGrid;
class DataGridView;
class QComboBox;
class QLineEdit;
class QMenu;

// The guest the guests window works on: `id` is the row selected last, the
// other fields are read from the edit controls before every add or change.
extern TGuest CurrentGuest;

// "游客信息": the guest register, and the picker of the editor's lead guest.
class TfrmGuest : public TfrmMasterData
{
    Q_OBJECT

public:
    explicit TfrmGuest(QWidget* parent = nullptr);

    DataGrid* grid() const { return cxGrid; }
    DataGridView* view() const { return tvGuest; }

    void tvGuestCellClick();
    void tvGuestCellDblClick();
    void PopupClick(int tag);

signals:
    // A double click or Enter on a guest: the editor's lead guest is this one.
    void leadGuestChosen(const QString& name, const QString& phone, const QString& idCard);

protected:
    void FormShow() override;
    bool ReadFields() override;
    QString ExistingKey() override;
    bool InsertRecord() override;
    bool UpdateRecord() override;
    bool DeleteRecord() override;
    bool DeleteAllRecords() override;
    QString RowTable() const override { return QStringLiteral("tb_Guest"); }
    void ReloadList() override;
    void ClearFields() override;

private:
    QLineEdit* edtName;
    QLineEdit* edtPhone;
    QLineEdit* edtIDCard;
    QComboBox* cbbYears;
    QLineEdit* edtRemark;
    DataGrid* cxGrid;
    DataGridView* tvGuest;
    QMenu* pmGrid;
};
