#pragma once

#include "app/BaseFrm.h"

// Window "收款方式". Its working parts arrive with their own change; until then it
// opens empty.
class TfrmPaytype : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmPaytype(QWidget* parent = nullptr);
};
