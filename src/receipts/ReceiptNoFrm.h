#pragma once

#include "ui/BaseFrm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "单据编号": the custom prefix, the date prefix and the next sequence number,
// with a live preview of the number they give.
class TfrmReceiptNo : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmReceiptNo(QWidget* parent = nullptr);

    void btnSaveClick();

protected:
    void FormShow() override;

private:
    void RefreshPreview();

    QLabel* Label1;
    QCheckBox* chkPreCustom;
    QLineEdit* edtPreCustom;
    QCheckBox* chkPreDate;
    QLineEdit* edtPreDate;
    QCheckBox* CheckBox1;
    QLineEdit* edtBeginNum;
    QLabel* lblPreview;
    QLabel* lblMsg;
    QPushButton* btnSave;

    QString FReceiptNOPreCustom;
    QString FReceiptNOPreDate;
    QString FReceiptNOBeginNum;
    bool m_loaded = false; // the last load worked; saving waits for one that does
};
