#pragma once

#include "settings/UserStore.h"
#include "ui/BaseFrm.h"

class QLabel;
class QLineEdit;
class QPushButton;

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
