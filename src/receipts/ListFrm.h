#pragma once

#include <QWidget>

// Window "历史记录", docked in its tab of the main window. Its working parts arrive
// with their own change; until then it is empty.
class TfrmList : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmList(QWidget* parent = nullptr);
};
