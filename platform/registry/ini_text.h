#pragma once
// The settings file's text: INI in UTF-8, read and written by the store's own rules so
// that every text survives byte for byte and the file stays plain to read.
//
//   [Options]
//   Overwrite OK=true
//   [Directory]
//   Last Directory=/home/user/zips
//
// Names are written as they are (blanks included); "%", "=", "[", ";" and "#" in a name,
// blanks at its ends and control characters are written "%XX" (and a UTF-16 unit that is
// not a character "%UXXXX"), as older files wrote every blank ("Overwrite%20OK"), which
// reads the same.
//
// Texts are written as they are, with these escapes: "\\" and "\"" for a backslash and
// a double quote; "\n", "\r", "\t" and "\xNN" for control characters; "\xdcNN" for a
// byte NN of a file name that is not valid UTF-8 (the lone surrogate U+DC00 + NN that
// rtl::DecodeFileName keeps it as). A text with blanks at its ends or with ",", ";" or
// "=" is put in double quotes; a text that begins with "@" is written "@@...".
//
// On reading, a line whose value is not one plain text (a list "a, b", or a typed value
// "@Variant(...)", "@ByteArray(...)", ...) is kept as its raw bytes (a QByteArray), so
// that the store can call it a value of another type and write it back unchanged. Lines
// starting with ";" or "#" are comments; a UTF-8 byte-order mark at the start of the file
// is skipped. Section and value names match without regard to case, as the registry's
// do: a section or name met again in another case is the same one, spelled as first met,
// and its last value holds. The file's order of sections and names is not kept:
// sections and names are written sorted.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

namespace registry {

// Section "/" name -> a QString (a text) or a QByteArray (a raw value of another type).
// Names outside any section have no "Section/" part.
using IniValues = QMap<QString, QVariant>;

IniValues ParseIni(const QByteArray& text);

// The key of `name` in `section` as `values` spell it, found without regard to case;
// when there is none, the key a new value takes ("Section/name", with the section
// spelled as an existing one of another case is).
QString IniKey(const IniValues& values, const QString& section, const QString& name);
// Whether `values` hold any name of `section`, found without regard to case.
bool HasIniSection(const IniValues& values, const QString& section);
QByteArray FormatIni(const IniValues& values);

// One text as written after "name=".
QByteArray FormatIniText(const QString& text);
// One name (or section) as written.
QByteArray FormatIniName(const QString& name);

}  // namespace registry
