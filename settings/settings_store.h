#pragma once
// The program's settings: one key with two sections and seven text values, read and
// written through TRegIniFile. Everything read is trimmed before use; switches are
// stored as the words "true" and "false".
#include <QString>
#include <stdexcept>

#include "reg_ini_file.h"

namespace settings {

inline const QString kKey = QStringLiteral("Bindlestow\\");

inline const QString kOptions = QStringLiteral("Options");
inline const QString kDirectory = QStringLiteral("Directory");

// Section "Options".
inline const QString kOverwriteOk = QStringLiteral("Overwrite OK");
inline const QString kPreviewContents = QStringLiteral("Preview Contents");
inline const QString kZipPreview = QStringLiteral("Zip Preview");
inline const QString kPlaySound = QStringLiteral("Play Sound");
inline const QString kListHeight = QStringLiteral("List Height");
// Section "Directory".
inline const QString kLastDirectory = QStringLiteral("Last Directory");
inline const QString kLastTarget = QStringLiteral("Last Target");

inline const QString kTrue = QStringLiteral("true");
inline const QString kFalse = QStringLiteral("false");
inline const QString kSwitchDefault = kTrue;
inline const QString kListHeightDefault = QStringLiteral("150");

// The trimmed texts of the four switches as last read. One set for the whole program;
// empty until the start-up step reads them.
struct SwitchTexts {
  QString OverwriteValue;
  QString PreviewValue;
  QString ZipPreviewValue;
  QString PlaySoundValue;
};
SwitchTexts& LastRead();

// A text that is not an integer: "'<text>' is not a valid integer value".
class ConvertError : public std::runtime_error {
 public:
  explicit ConvertError(const QString& text);
};

// "true" or "false".
QString SwitchWord(bool on);

// A stored switch text (already trimmed), parsed by the exact, case-sensitive
// comparison of the whole text: "false" is Off, "true" is On, anything else
// (another case, another word, empty) is Other. The one place that compares.
enum class Switch { On, Off, Other };
Switch ParseSwitch(const QString& text);

// The switch rule: the check mark that `text` (already trimmed) gives an item whose
// mark is `checked` now. Exactly "false" clears it, exactly "true" sets it; any other
// text (another case, another word, empty) leaves it as it is.
bool ApplySwitchRule(const QString& text, bool checked);
bool ApplySwitchRule(Switch parsed, bool checked);

// Reads the switch `name` of the section "Options" with the default "true", trimmed.
// Throws RegistryError as TRegIniFile::ReadString does.
QString ReadSwitch(TRegIniFile& store, const QString& name);

// Reads `name` of `section` with `defaultValue`, trimmed.
QString ReadTrimmed(TRegIniFile& store, const QString& section, const QString& name, const QString& defaultValue);

// Reads "Overwrite OK" as a switch, keeps its trimmed text as the last-read
// OverwriteValue and returns it parsed. Throws RegistryError as ReadSwitch does.
Switch ReadOverwriteSwitch(TRegIniFile& store);

// Writes the switch `name` of the section "Options" as "true" or "false".
void WriteSwitch(TRegIniFile& store, const QString& name, bool on);

// A decimal integer with an optional sign, the whole text (already trimmed), within
// the range of int. Throws ConvertError otherwise.
int StrToInt(const QString& text);

}  // namespace settings
