#pragma once

#include <QList>
#include <QString>

class QWidget;

// A grid view whose column captions the interface texts may rename.
class TranslatableView
{
public:
    virtual ~TranslatableView() = default;
    virtual int captionCount() const = 0;
    virtual QString caption(int column) const = 0;
    virtual void setCaption(int column, const QString& caption) = 0;
};

// Replaces the designed captions of a window, and of the given grid views, by the
// texts the user chose in tb_Translate.
void ApplyTranslate(QWidget* Form, const QList<TranslatableView*>& Views = {});
