/*
 * Declares the user window, whose m_user record carries the row picked in the grid to the handlers
 * that change or delete it.
 */
#pragma once

#include "ui/AppGlobals.h"
#include "ui/BaseFrm.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// "用户管理": users, their powers and statuses; for the super administrator.
class TfrmUser : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmUser(QWidget* parent = nullptr);

    void sgClick();
    void cbbPowerChange();
    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnCancelClick();

protected:
    void FormShow() override;

private:
    void ReloadList();
    void ReadFields();
    void Reset();
    bool PasswordsDiffer();

    QLineEdit* edtRealname;
    QLineEdit* edtPassword;
    QLineEdit* edtConfPassword;
    QLabel* lblPasswordHint;
    QComboBox* cbbPower;
    QComboBox* cbbStatus;
    QLabel* lblMsg;
    QPushButton* btnCancel;
    QPushButton* btnDelete;
    QPushButton* btnEdit;
    QPushButton* btnAdd;
    QGroupBox* grpList;
    QTableWidget* sg;
    // Id is set in sgClick alone; ReadFields overwrites the other members from the fields.
    TUser m_user;
    // True while ReloadList refills sg, which keeps currentCellChanged from calling sgClick.
    bool m_reloading = false;
};
