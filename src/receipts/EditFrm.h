#pragma once

#include <QWidget>

// Window "新增单据", docked in its tab of the main window. Its working parts arrive
// with their own change; until then it is empty.
class TfrmEdit : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmEdit(QWidget* parent = nullptr);
};
