#pragma once

#include "ui/BaseFrm.h"

class QLabel;
class QLineEdit;
class QPushButton;

struct TModify
{
    QString OldPassword;
    QString NewPassword;
    QString ConfPassword;
};

// "修改密码": the logged-in user changes the own password; it counts from the
// next login.
class TfrmEditPassword : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmEditPassword(QWidget* parent = nullptr);

    void btnEditClick();

private:
    QLineEdit* edtOldPassword;
    QLineEdit* edtNewPassword;
    QLineEdit* edtConfPassword;
    QLabel* lblMsg;
    QPushButton* btnEdit;
    QPushButton* btnClose;
};
