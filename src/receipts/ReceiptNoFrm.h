#pragma once

#include "app/BaseFrm.h"

// Window "单据编号". Its working parts arrive with their own change; until then it
// opens empty.
class TfrmReceiptNo : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmReceiptNo(QWidget* parent = nullptr);
};
