#pragma once

#include "app/BaseFrm.h"

// Window "备注". Its working parts arrive with their own change; until then it
// opens empty.
class TfrmRemark : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmRemark(QWidget* parent = nullptr);
};
