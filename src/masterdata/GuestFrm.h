#pragma once

#include "app/BaseFrm.h"

// Window "游客信息". Its working parts arrive with their own change; until then it
// opens empty.
class TfrmGuest : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmGuest(QWidget* parent = nullptr);
};
