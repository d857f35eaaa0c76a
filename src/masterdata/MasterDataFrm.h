#pragma once

#include "ui/BaseFrm.h"

#include <QTableWidget>

class ImageButton;
class QFormLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;

// The pattern every master-data window follows: an edit area with a red message
// label and the buttons "全部删除", "删除", "清空", "修改", "增加" above a list of
// all rows. The pattern's actions live here; each window supplies its fields,
// statements and list.
class TfrmMasterData : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmMasterData(QWidget* parent = nullptr);

    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnDeleteAllClick();
    void btnCleanClick();

protected:
    // Copies the edit controls into the window's record; false (with the message
    // shown and the field focused) when a required field is empty.
    virtual bool ReadFields() = 0;
    // The key to report when the record to add already exists, else null text.
    virtual QString ExistingKey() = 0;
    virtual bool InsertRecord() = 0;
    virtual bool UpdateRecord() = 0;
    virtual bool DeleteRecord() = 0;
    virtual bool DeleteAllRecords() = 0;
    virtual void ReloadList() = 0;
    virtual void ClearFields() = 0;
    // Tells the windows that show these rows elsewhere; after every change.
    virtual void AfterChange() {}

    virtual QString ExistsMessage(const QString& key) const;
    virtual QString DeleteQuestion() const;
    virtual QString DeleteAllQuestion() const;
    // The table 全部删除 empties, to name how many rows will be lost.
    virtual QString RowTable() const { return {}; }

    // "提示: 请填写" and the field's caption as shown now (interface texts may
    // have renamed it); false when `value` is empty.
    bool RequireField(QWidget* field, const QString& value);
    void SetRowActionsEnabled(bool enabled);
    void ShowMessage(const QString& text);

    QGroupBox* grpEdit;
    QFormLayout* editForm;
    QLabel* lblMsg;
    ImageButton* btnDeleteAll;
    ImageButton* btnDelete;
    ImageButton* btnClean;
    ImageButton* btnEdit;
    ImageButton* btnAdd;
    QGroupBox* grpList;
    QVBoxLayout* listLayout;

private:
    void changed(const QString& message);
};

// The row list of the windows whose list is a plain grid. No row becomes current
// by itself when the grid takes the focus: a row is current only once the user
// picks it, with the mouse or the keys, so the fields and 修改/删除 always act on
// the row the grid highlights.
class MasterGrid : public QTableWidget
{
public:
    using QTableWidget::QTableWidget;

protected:
    void focusInEvent(QFocusEvent* event) override;
};

// Numbers the rows of a string grid's first column and centres it; used by the
// windows whose list is a plain grid.
void SetupMasterGrid(QTableWidget* grid, const QStringList& headers, const QList<int>& widths);
// After a grid's rows were rebuilt: no row is current or highlighted.
void ClearCurrentRow(QTableWidget* grid);
