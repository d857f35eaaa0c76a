#include "masterdata/GuestFrm.h"

#include <QLabel>
#include <QVBoxLayout>

TfrmGuest::TfrmGuest(QWidget* parent) : TfrmBase(parent)
{
    setObjectName(QStringLiteral("frmGuest"));
    setWindowTitle(QStringLiteral("游客信息"));
    resize(640, 420);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("本窗口的功能尚在开发中。"), this);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
}
