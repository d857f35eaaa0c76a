#pragma once

#include "app/BaseFrm.h"

// Window "抬头设置". Its working parts arrive with their own change; until then it
// opens empty.
class TfrmSetting : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmSetting(QWidget* parent = nullptr);
};
