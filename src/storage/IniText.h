#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// INI text as the settings file and the grid layout files keep it: one line per
// entry, "[Section]" headers, "key=value" entries, ';' or '#' comments. The text
// is kept line by line, so a rewrite changes only the lines it means to change and
// everything else (comments, blank lines, line endings, order) stays as it was.

struct IniLine
{
    enum class Kind
    {
        Other, // blank, comment, or anything that is neither of the others
        Section,
        Entry
    };
    Kind kind = Kind::Other;
    QString name; // section or key, trimmed
    QString value;

    // Surrounding white space (a CR among it) does not count. A header is '[' up to
    // the first ']'; an entry needs a name before its '='.
    static IniLine parse(const QString& raw);
};

// A section as it appears in the text; a section repeated by hand appears twice.
struct IniSection
{
    QString name;
    QList<QPair<QString, QString>> entries; // key, value in file order
};

struct IniText
{
    QStringList lines; // without their '\n'
    bool bom = false;  // the bytes started with a byte-order mark

    // Splits at '\n'; the newline that ends the last line does not start another.
    static IniText fromText(const QString& text);
    // Every line followed by '\n', as UTF-8 (after a UTF-8 byte-order mark when bom).
    QByteArray toUtf8() const;

    static QString sectionLine(const QString& name) { return u'[' + name + u']'; }
    static QString entryLine(const QString& key, const QString& value)
    {
        return key + u'=' + value;
    }

    // Entries before the first header belong to no section and are left out.
    QList<IniSection> sections() const;
};

// UTF-16 when the bytes start with its byte-order mark, UTF-8 when they are valid
// UTF-8, GB18030 (which includes GBK) otherwise. Nullopt when the bytes cannot be decoded at all. *bom tells whether
// a byte-order mark was there.
std::optional<QString> DecodeIniBytes(QByteArray bytes, bool* bom);
