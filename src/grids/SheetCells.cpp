/*
 * Decides how a value goes into a sheet cell, and checks the path of the target file. Classifying
 * comes first and yields an empty cell, a number or text; for text a second call then builds the
 * string, cuts it to the cell limit and repairs broken UTF-16. The path check stands apart from
 * both.
 */
#include "grids/SheetCells.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTime>

#include <charconv>
#include <cmath>

namespace sheet {

namespace {

// Integers beyond this lose digits as doubles, so they are written as text.
constexpr qint64 kMaxExactInteger = qint64(1) << 53;

// Prints the shortest digits that identify the float and reads them back as a double. If reading
// failed, result would still hold the plain conversion.
double shortestDouble(float value)
{
    // 0.1f must arrive as 0.1, not as 0.100000001490116.
    char digits[32];
    const auto printed = std::to_chars(digits, digits + sizeof digits, value);
    double result = value;
    std::from_chars(digits, printed.ptr, result);
    return result;
}

} // namespace

// *number is written only when the result is Number. 2^53 = 9007199254740992 is still a number,
// one more becomes Text. NaN and the infinities become Empty, and types not listed, such as dates
// and strings, become Text.
CellKind classify(const QVariant& value, double* number)
{
    if (value.isNull())
        return CellKind::Empty;
    switch (value.typeId()) {
    case QMetaType::Bool:
        *number = value.toBool() ? 1.0 : 0.0;
        return CellKind::Number;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::SChar:
    case QMetaType::LongLong: {
        const qint64 v = value.toLongLong();
        if (v > kMaxExactInteger || v < -kMaxExactInteger)
            return CellKind::Text;
        *number = double(v);
        return CellKind::Number;
    }
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
    case QMetaType::ULongLong: {
        const quint64 v = value.toULongLong();
        if (v > quint64(kMaxExactInteger))
            return CellKind::Text;
        *number = double(v);
        return CellKind::Number;
    }
    case QMetaType::Double: {
        const double v = value.toDouble();
        if (!std::isfinite(v))
            return CellKind::Empty;
        *number = v;
        return CellKind::Number;
    }
    case QMetaType::Float: {
        const float v = value.toFloat();
        if (!std::isfinite(v))
            return CellKind::Empty;
        *number = shortestDouble(v);
        return CellKind::Number;
    }
    default:
        return CellKind::Text;
    }
}

void fitCellText(QString& text)
{
    if (text.size() > kMaxCellText) {
        // A pair split by the cut leaves its high half as the last unit, and dropping that gives
        // 32766 units. This has to come before the scan below, which would turn the half into a
        // replacement character.
        text.truncate(kMaxCellText);
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        text[i] = QChar::ReplacementCharacter;
    }
}

// A date or time that is not valid gives an empty text. Fractions of a second are not written.
QString cellText(const QVariant& value)
{
    QString text;
    switch (value.typeId()) {
    case QMetaType::QDate: {
        const QDate date = value.toDate();
        if (date.isValid())
            text = date.toString(u"yyyy-MM-dd");
        break;
    }
    case QMetaType::QDateTime: {
        const QDateTime moment = value.toDateTime();
        if (moment.isValid())
            text = moment.toString(u"yyyy-MM-dd HH:mm:ss");
        break;
    }
    case QMetaType::QTime: {
        const QTime time = value.toTime();
        if (time.isValid())
            text = time.toString(u"HH:mm:ss");
        break;
    }
    default:
        text = value.toString();
        break;
    }
    fitCellText(text);
    return text;
}

bool checkTarget(const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (path.isEmpty()) {
        *error = QStringLiteral("no file name given");
        return false;
    }
    // A relative path is resolved against the working directory. Both values go in through one
    // arg() call, so a "%2" inside the path stays as it is.
    if (!info.absoluteDir().exists()) {
        *error = QStringLiteral("cannot write %1: folder %2 does not exist")
                     .arg(path, QDir::toNativeSeparators(info.absolutePath()));
        return false;
    }
    if (info.isDir()) {
        *error = QStringLiteral("cannot write %1: it is a folder").arg(path);
        return false;
    }
    return true;
}

} // namespace sheet
