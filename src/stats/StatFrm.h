#pragma once

#include "app/BaseFrm.h"

// Window "单据统计". Its working parts arrive with their own change; until then it
// opens empty.
class TfrmStat : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmStat(QWidget* parent = nullptr);
};
