/*
 * Binds the shared picture window to the Logo column.
 */
#include "settings/LogoFrm.h"

TfrmLogo::TfrmLogo(QWidget* parent) : TfrmPicture(parent, QStringLiteral("Logo"))
{
    setObjectName(QStringLiteral("frmLogo"));
    setWindowTitle(QStringLiteral("设置 Logo"));
}
