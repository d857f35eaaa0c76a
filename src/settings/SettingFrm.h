#pragma once

#include "ui/BaseFrm.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Window "抬头设置": the title, right-hand label and bottom remark printed on every
// receipt, kept in row 1 of tb_Setting.
class TfrmSetting : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmSetting(QWidget* parent = nullptr);

    QLineEdit* edtReceiptTitle = nullptr;
    QLineEdit* edtRightRemark = nullptr;
    QPlainTextEdit* mmBottomRemark = nullptr;
    QLabel* lblMsg = nullptr;
    QPushButton* btnSave = nullptr;

protected:
    void FormShow() override;

private:
    void btnSaveClick();

    bool m_loaded = false; // the last load worked; saving waits for one that does
};
