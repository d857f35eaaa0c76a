#pragma once

#include <QPushButton>

// The picture buttons of the master-data windows ("增加", "删除", ...). A class
// of their own because the interface texts leave their captions alone.
class ImageButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ImageButton(QWidget* parent = nullptr) : QPushButton(parent) {}
    ImageButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr)
        : QPushButton(icon, text, parent)
    {}
};
