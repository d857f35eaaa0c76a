#pragma once

#include "app/BaseFrm.h"

// Window "用户管理". Its working parts arrive with their own change; until then it
// opens empty.
class TfrmUser : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmUser(QWidget* parent = nullptr);
};
