#include "storage/IniHelper.h"

#include "storage/AppPaths.h"
#include "storage/FileHelper.h"
#include "storage/IniText.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace {

// A value is at most this long (a 2 KB buffer minus its terminator); longer text
// is cut there.
constexpr qsizetype kMaxValueLength = 2047;
// Far beyond any settings file the program writes (a few kilobytes): a bigger
// one is damaged, and reading it at every setting would stall the program.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

QString resolvePath(const QString& fileName)
{
    return fileName == kConfigFile ? DataHome() + fileName : fileName;
}

// The whole file is decoded once and every write puts it back as UTF-8, so one
// file never holds two encodings.
struct IniFile : IniText
{
    enum class State
    {
        Missing,
        Unreadable,
        Loaded
    };
    State state = State::Missing;
};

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
    bool bom = false;
    const std::optional<QString> text = DecodeIniBytes(bytes, &bom);
    if (!text)
        return ini;
    ini.state = IniFile::State::Loaded;
    ini.lines = IniText::fromText(*text).lines;
    ini.bom = bom;
    return ini;
}

bool save(const QString& path, const IniFile& ini)
{
    // QSaveFile would fail here anyway, but the rule is worth stating: the Data
    // folder belongs to the installation and a write never invents it.
    if (!QFileInfo(path).absoluteDir().exists())
        return false;
    const QByteArray bytes = ini.toUtf8();
    // A private temporary file in the same folder renamed over the old one: a crash
    // or a full disk leaves the previous settings, never half of the new ones, and
    // the database key in the file is never readable by others, not even briefly.
    QString error;
    return ReplaceFileAtomically(path, bytes, &error);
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
        const IniLine line = IniLine::parse(ini.lines.at(i));
        if (line.kind == IniLine::Kind::Section) {
            inSection = sameName(line.name, section);
            inFirst = inSection && found.sectionEnd < 0;
            if (inFirst)
                found.sectionEnd = i;
            continue;
        }
        if (inFirst && !ini.lines.at(i).trimmed().isEmpty())
            found.sectionEnd = i;
        if (inSection && line.kind == IniLine::Kind::Entry && sameName(line.name, key))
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
    result.value = IniLine::parse(ini.lines.at(where.entries.first())).value.left(kMaxValueLength);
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
        const QString existingKey = IniLine::parse(ini.lines.at(at)).name;
        ini.lines[at] = IniText::entryLine(existingKey, value);
    } else if (where.sectionEnd >= 0) {
        ini.lines.insert(where.sectionEnd + 1, IniText::entryLine(keyName, value));
    } else {
        if (!ini.lines.isEmpty() && !ini.lines.last().trimmed().isEmpty())
            ini.lines.append(QString()); // keep sections apart for whoever reads it
        ini.lines.append(IniText::sectionLine(sectionName));
        ini.lines.append(IniText::entryLine(keyName, value));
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
