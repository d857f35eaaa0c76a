#include "storage/IniHelper.h"

#include "storage/AppPaths.h"
#include "storage/FileHelper.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace {

// A value is at most this long (a 2 KB buffer minus its terminator); longer text
// is cut there, as files written on Windows were.
constexpr qsizetype kMaxValueLength = 2047;
// Far beyond any settings file the program writes (a few kilobytes): a bigger
// one is damaged, and reading it at every setting would stall the program.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");
const QByteArray kUtf16LeBom = QByteArrayLiteral("\xFF\xFE");
const QByteArray kUtf16BeBom = QByteArrayLiteral("\xFE\xFF");

QString resolvePath(const QString& fileName)
{
    return fileName == kConfigFile ? DataHome() + fileName : fileName;
}

// Older installations wrote the file in the Windows code page of a Chinese system
// (GBK, read as its superset GB18030) or, when it started with a byte-order mark,
// in UTF-16. The whole file is decoded once and every write puts it back as UTF-8,
// so one file never holds two encodings.
struct IniFile
{
    enum class State
    {
        Missing,
        Unreadable,
        Loaded
    };
    State state = State::Missing;
    bool bom = false;
    QStringList lines;
};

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

// Nullopt when the file cannot be decoded at all: then nothing is read from it,
// and nothing is written over it.
std::optional<QString> decodeFile(QByteArray bytes, bool* bom)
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

IniFile load(const QString& path)
{
    IniFile ini;
    const QFileInfo info(path);
    if (!info.exists())
        return ini;
    ini.state = IniFile::State::Unreadable;
    QFile file(path);
    if (info.isDir() || info.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly))
        return ini;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return ini;
    const std::optional<QString> text = decodeFile(bytes, &ini.bom);
    if (!text)
        return ini;
    ini.state = IniFile::State::Loaded;
    ini.lines = text->split(QLatin1Char('\n'));
    // The newline that ends the last line does not start another one.
    if (ini.lines.last().isEmpty())
        ini.lines.removeLast();
    return ini;
}

bool save(const QString& path, const IniFile& ini)
{
    // QSaveFile would fail here anyway, but the rule is worth stating: the Data
    // folder belongs to the installation and a write never invents it.
    if (!QFileInfo(path).absoluteDir().exists())
        return false;
    QByteArray bytes;
    if (ini.bom)
        bytes += kUtf8Bom; // whoever marked the file wants editors to see Unicode
    for (const QString& line : ini.lines) {
        bytes += line.toUtf8();
        bytes += '\n';
    }
    // A private temporary file in the same folder renamed over the old one: a crash
    // or a full disk leaves the previous settings, never half of the new ones, and
    // the database key in the file is never readable by others, not even briefly.
    QString error;
    return ReplaceFileAtomically(path, bytes, &error);
}

struct Line
{
    enum class Kind
    {
        Other,
        Section,
        Entry
    };
    Kind kind = Kind::Other;
    QString name; // section or key, trimmed
    QString value;
};

Line parse(const QString& raw)
{
    Line line;
    const QString text = raw.trimmed(); // trimming also drops a CR
    if (text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#')))
        return line;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close > 0) {
            line.kind = Line::Kind::Section;
            line.name = text.mid(1, close - 1).trimmed();
        }
        return line;
    }
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals > 0) {
        line.name = text.left(equals).trimmed();
        line.value = text.mid(equals + 1).trimmed();
        if (!line.name.isEmpty())
            line.kind = Line::Kind::Entry;
    }
    return line;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where a key sits. A section repeated by hand counts as one section, so none of its
// keys become invisible; new keys go to its first appearance.
struct Location
{
    QList<qsizetype> entries;  // every line holding the key, in file order
    qsizetype sectionEnd = -1; // last non-empty line of the first appearance
};

Location locate(const IniFile& ini, const QString& section, const QString& key)
{
    Location found;
    bool inSection = false; // keys before the first header belong nowhere
    bool inFirst = false;
    for (qsizetype i = 0; i < ini.lines.size(); ++i) {
        const Line line = parse(ini.lines.at(i));
        if (line.kind == Line::Kind::Section) {
            inSection = sameName(line.name, section);
            inFirst = inSection && found.sectionEnd < 0;
            if (inFirst)
                found.sectionEnd = i;
            continue;
        }
        if (inFirst && !ini.lines.at(i).trimmed().isEmpty())
            found.sectionEnd = i;
        if (inSection && line.kind == Line::Kind::Entry && sameName(line.name, key))
            found.entries.append(i);
    }
    return found;
}

bool hasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

// A name the file could not give back must not be written: a key with '=' or a
// section with ']' reads back as something else, and a line break would add lines.
bool isWritable(const QString& section, const QString& key)
{
    if (section.isEmpty() || key.isEmpty() || hasLineBreak(section) || hasLineBreak(key))
        return false;
    if (section.contains(QLatin1Char(']')) || key.contains(QLatin1Char('=')))
        return false;
    const QChar first = key.front();
    return first != QLatin1Char('[') && first != QLatin1Char(';') && first != QLatin1Char('#');
}

struct Lookup
{
    enum class State
    {
        Found,
        Absent
    };
    State state = State::Absent;
    QString value;
};

Lookup lookup(const QString& section, const QString& key, const QString& fileName)
{
    Lookup result;
    // A file that cannot be read (a folder, no permission) counts as missing: the
    // defaults, the database key among them, keep the program usable.
    const IniFile ini = load(resolvePath(fileName));
    if (ini.state != IniFile::State::Loaded)
        return result;
    const Location where = locate(ini, section.trimmed(), key.trimmed());
    if (where.entries.isEmpty())
        return result;
    result.state = Lookup::State::Found;
    result.value = parse(ini.lines.at(where.entries.first())).value.left(kMaxValueLength);
    return result;
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

bool isDecimalDigit(QChar c)
{
    // Only ASCII: QChar::isDigit() would also let through Arabic-Indic digits.
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// A number is digits with an optional sign, or "0x" and hex digits, nothing else;
// Qt's own conversions accept spaces, a second "0x" and the like, so the
// characters are checked here first.
std::optional<int> toInteger(const QString& text)
{
    if (text.size() > 2 &&
        (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X")))) {
        const QStringView digits = QStringView(text).mid(2);
        if (!std::all_of(digits.begin(), digits.end(), isHexDigit))
            return std::nullopt;
        bool ok = false;
        const uint pattern = digits.toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        return static_cast<int>(pattern); // a 32-bit pattern: flags may set the top bit
    }
    const qsizetype start =
        text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')) ? 1 : 0;
    const QStringView digits = QStringView(text).mid(start);
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isDecimalDigit))
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

bool write(const QString& section, const QString& key, const QString& value,
           const QString& fileName)
{
    const QString sectionName = section.trimmed();
    const QString keyName = key.trimmed();
    if (!isWritable(sectionName, keyName) || hasLineBreak(value))
        return false;
    const QString path = resolvePath(fileName);
    IniFile ini = load(path);
    // Writing over a file we could not read would throw away everything else in it.
    if (ini.state == IniFile::State::Unreadable)
        return false;

    const Location where = locate(ini, sectionName, keyName);
    if (!where.entries.isEmpty()) {
        const qsizetype at = where.entries.first();
        const QString existingKey = parse(ini.lines.at(at)).name;
        ini.lines[at] = existingKey + QLatin1Char('=') + value;
    } else if (where.sectionEnd >= 0) {
        ini.lines.insert(where.sectionEnd + 1, keyName + QLatin1Char('=') + value);
    } else {
        if (!ini.lines.isEmpty() && !ini.lines.last().trimmed().isEmpty())
            ini.lines.append(QString()); // keep sections apart for whoever reads it
        ini.lines.append(QLatin1Char('[') + sectionName + QLatin1Char(']'));
        ini.lines.append(keyName + QLatin1Char('=') + value);
    }
    return save(path, ini);
}

} // namespace

QString ReadString(const QString& Section, const QString& Key, const QString& Default,
                   const QString& FileName)
{
    try {
        const Lookup found = lookup(Section, Key, FileName);
        switch (found.state) {
        case Lookup::State::Found:
            return found.value;
        case Lookup::State::Absent:
            return Default;
        }
    } catch (...) {
    }
    return QString();
}

int ReadInteger(const QString& Section, const QString& Key, int Default, const QString& FileName)
{
    try {
        const Lookup found = lookup(Section, Key, FileName);
        switch (found.state) {
        case Lookup::State::Found:
            return toInteger(found.value).value_or(Default);
        case Lookup::State::Absent:
            return Default;
        }
    } catch (...) {
    }
    return -1;
}

bool ReadBool(const QString& Section, const QString& Key, bool Default, const QString& FileName)
{
    // Not built on ReadInteger: its -1 for a failed read would read as true.
    try {
        const Lookup found = lookup(Section, Key, FileName);
        switch (found.state) {
        case Lookup::State::Found:
            return toInteger(found.value).value_or(Default ? 1 : 0) != 0;
        case Lookup::State::Absent:
            return Default;
        }
    } catch (...) {
    }
    return false;
}

bool WriteString(const QString& Section, const QString& Key, const QString& Value,
                 const QString& FileName)
{
    try {
        return write(Section, Key, Value, FileName);
    } catch (...) {
        return false;
    }
}

bool WriteInteger(const QString& Section, const QString& Key, int Value, const QString& FileName)
{
    try {
        return write(Section, Key, QString::number(Value), FileName);
    } catch (...) {
        return false;
    }
}

bool WriteBool(const QString& Section, const QString& Key, bool Value, const QString& FileName)
{
    try {
        return write(Section, Key, Value ? QStringLiteral("1") : QStringLiteral("0"), FileName);
    } catch (...) {
        return false;
    }
}

bool DeleteKey(const QString& Section, const QString& Key, const QString& FileName)
{
    try {
        const QString path = resolvePath(FileName);
        IniFile ini = load(path);
        if (ini.state != IniFile::State::Loaded)
            return true; // nothing there to remove, or nothing we could safely rewrite
        const Location where = locate(ini, Section.trimmed(), Key.trimmed());
        if (where.entries.isEmpty())
            return true; // leave the file alone
        // Every copy goes, back to front so the indexes stay valid; removing only the
        // first would let a hand-made duplicate answer the next read.
        for (qsizetype i = where.entries.size() - 1; i >= 0; --i)
            ini.lines.removeAt(where.entries.at(i));
        save(path, ini); // answered true whatever the rewrite does, as for a missing key
        return true;
    } catch (...) {
        return false;
    }
}
