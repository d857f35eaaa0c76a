#include "ui/AppGlobals.h"

#include <QLocale>

TUser CurrentUser;

void InitFormats()
{
    // Dates are always formatted with explicit patterns; the locale only decides
    // names of months and days in pickers, which should be Chinese.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

QString DateTimeToText(const QDateTime& value)
{
    return value.toString(DateTimeFormat);
}

QString DateToText(const QDate& value)
{
    return value.toString(DateFormat);
}

QDateTime TextToDateTime(const QString& text)
{
    return QDateTime::fromString(text.trimmed(), DateTimeFormat);
}
