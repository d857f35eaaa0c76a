#pragma once

#include "app/BaseFrm.h"

// Window "修改密码". Its working parts arrive with their own change; until then it
// opens empty.
class TfrmEditPassword : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmEditPassword(QWidget* parent = nullptr);
};
