#pragma once

#include <QString>

// The per-installation settings file: a plain INI file (sections in [brackets],
// key=value lines, see storage/IniText.h), so the front desk can fix a setting by
// hand in a text editor.
//
// The file is opened afresh by every call; nothing is cached, so a value written by
// one call (or by someone with an editor) is what the next call sees. Section and
// key names match regardless of case. No call shows a message or throws: every
// problem turns into the fallback answer documented below. A file that exists but
// cannot be read (a folder, no permission) reads like a missing one, so the
// defaults apply, and is never written over.
//
// FileName "Data/Config.ini" (exactly that spelling) means the file under
// DataHome(); any other name is handed to the file system as given.
//
// A file is read as UTF-16 when it starts with its byte-order mark, as UTF-8 when
// it is valid UTF-8, and as GB18030 (which includes GBK) otherwise. Every write
// stores the whole file as UTF-8.

inline const QString kConfigFile = QStringLiteral("Data/Config.ini");

// The value, trimmed and cut to 2047 characters; Default when the file, the
// section or the key is missing or the file cannot be read; empty text when
// something unexpected goes wrong.
QString ReadString(const QString& Section, const QString& Key, const QString& Default,
                   const QString& FileName = kConfigFile);

// Decimal with an optional sign, or hexadecimal as "0x1F"; "0xFFFFFFFF" is the
// 32-bit pattern and reads as -1. Anything else, a missing key or an unreadable
// file gives Default; something unexpected gives -1.
int ReadInteger(const QString& Section, const QString& Key, int Default,
                const QString& FileName = kConfigFile);

// Any integer other than 0 is true; a value that is no integer, a missing key or
// an unreadable file gives Default; something unexpected gives false.
bool ReadBool(const QString& Section, const QString& Key, bool Default,
              const QString& FileName = kConfigFile);

// Replaces the first occurrence of the key in the section, keeping the spelling the
// file already uses for the key; otherwise adds the key at the end of the section,
// or a new section at the end of the file. The whole file is replaced atomically
// and is readable by its owner only (0600, or the old file's mode where stricter).
// The folder is never created. False on any failure, including a section or key name
// that could not be read back from the file (empty, with a line break, a key with
// '=' or starting with '[', ';' or '#', a section with ']') and a value with a line
// break, which would otherwise add keys or sections of its own.
bool WriteString(const QString& Section, const QString& Key, const QString& Value,
                 const QString& FileName = kConfigFile);
bool WriteInteger(const QString& Section, const QString& Key, int Value,
                  const QString& FileName = kConfigFile);
bool WriteBool(const QString& Section, const QString& Key, bool Value,
               const QString& FileName = kConfigFile);

// Removes every line of the key in the section. Answers true whether or not the
// change could be saved, and when there was nothing to remove; false only when
// something unexpected went wrong.
bool DeleteKey(const QString& Section, const QString& Key, const QString& FileName = kConfigFile);
