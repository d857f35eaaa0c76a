#pragma once

#include "masterdata/BaseDataFrm.h"

// "收款方式": the pay types the editor offers.
class TfrmPaytype : public TfrmBaseData
{
    Q_OBJECT

public:
    explicit TfrmPaytype(QWidget* parent = nullptr);

protected:
    void AfterChange() override;
};
