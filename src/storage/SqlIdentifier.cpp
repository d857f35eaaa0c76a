/*
 * Matches names against one pattern, built once; an empty name fails.
 */
#include "storage/SqlIdentifier.h"

#include <QRegularExpression>

bool IsPlainIdentifier(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}
