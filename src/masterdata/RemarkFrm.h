#pragma once

#include "masterdata/BaseDataFrm.h"

// "备注": the stock remarks of receipts, tours and guest lines.
class TfrmRemark : public TfrmBaseData
{
    Q_OBJECT

public:
    explicit TfrmRemark(QWidget* parent = nullptr);

protected:
    void AfterChange() override;
};
