#pragma once

#include "app/BaseFrm.h"

// Window "旅游路线". Its working parts arrive with their own change; until then it
// opens empty.
class TfrmTours : public TfrmBase
{
    Q_OBJECT

public:
    explicit TfrmTours(QWidget* parent = nullptr);
};
