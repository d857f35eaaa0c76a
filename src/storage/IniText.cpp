#include "storage/IniText.h"

#include <QStringDecoder>

namespace {

const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");
const QByteArray kUtf16LeBom = QByteArrayLiteral("\xFF\xFE");
const QByteArray kUtf16BeBom = QByteArrayLiteral("\xFE\xFF");

// Stateless: a character cut off at the end of the file counts as damage, so such
// a file is not taken for UTF-8.
constexpr auto kWholeFile = QStringConverter::Flag::Stateless;

std::optional<QString> decode(QStringDecoder&& decoder, QByteArrayView bytes, bool strict)
{
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(bytes);
    if (strict && decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

IniLine IniLine::parse(const QString& raw)
{
    IniLine line;
    const QString text = raw.trimmed(); // trimming also drops a CR
    if (text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#')))
        return line;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close > 0) {
            line.kind = Kind::Section;
            line.name = text.mid(1, close - 1).trimmed();
        }
        return line;
    }
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals > 0) {
        line.name = text.left(equals).trimmed();
        line.value = text.mid(equals + 1).trimmed();
        if (!line.name.isEmpty())
            line.kind = Kind::Entry;
    }
    return line;
}

IniText IniText::fromText(const QString& text)
{
    IniText ini;
    ini.lines = text.split(QLatin1Char('\n'));
    if (ini.lines.last().isEmpty())
        ini.lines.removeLast();
    return ini;
}

QByteArray IniText::toUtf8() const
{
    QByteArray bytes;
    if (bom)
        bytes += kUtf8Bom; // whoever marked the file wants editors to see Unicode
    for (const QString& line : lines) {
        bytes += line.toUtf8();
        bytes += '\n';
    }
    return bytes;
}

QList<IniSection> IniText::sections() const
{
    QList<IniSection> result;
    for (const QString& raw : lines) {
        IniLine line = IniLine::parse(raw);
        if (line.kind == IniLine::Kind::Section)
            result.append({std::move(line.name), {}});
        else if (line.kind == IniLine::Kind::Entry && !result.isEmpty())
            result.last().entries.append({std::move(line.name), std::move(line.value)});
    }
    return result;
}

std::optional<QString> DecodeIniBytes(QByteArray bytes, bool* bom)
{
    *bom = true;
    if (bytes.startsWith(kUtf16LeBom))
        return decode(QStringDecoder(QStringConverter::Utf16LE, kWholeFile),
                      QByteArrayView(bytes).sliced(2), false);
    if (bytes.startsWith(kUtf16BeBom))
        return decode(QStringDecoder(QStringConverter::Utf16BE, kWholeFile),
                      QByteArrayView(bytes).sliced(2), false);
    if (bytes.startsWith(kUtf8Bom))
        bytes.remove(0, kUtf8Bom.size());
    else
        *bom = false;
    if (std::optional<QString> text =
            decode(QStringDecoder(QStringConverter::Utf8, kWholeFile), bytes, true))
        return text;
    // A byte that is no GB18030 either becomes a replacement character, so that one
    // damaged byte does not cost every other setting. Without the codec (Qt built
    // without ICU) the file is left alone.
    return decode(QStringDecoder("GB18030", kWholeFile), bytes, false);
}
