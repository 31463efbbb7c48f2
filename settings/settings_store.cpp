/*
 * Turns stored setting texts into switches and integers, and switches back into text. A switch
 * read goes through ReadSwitch, which trims it, and on to ParseSwitch; ApplySwitchRule then
 * combines the result with the current mark. ReadOverwriteSwitch also leaves its text in the one
 * set that LastRead shares across the program.
 */
#include "settings_store.h"

#include <limits>

#include "trim.h"

namespace settings {

SwitchTexts& LastRead() {
  static SwitchTexts texts;
  return texts;
}

ConvertError::ConvertError(const QString& text) : std::runtime_error(text.toStdString()) {}

QString SwitchWord(bool on) { return on ? kTrue : kFalse; }

Switch ParseSwitch(const QString& text) {
  if (text == kFalse) return Switch::Off;
  if (text == kTrue) return Switch::On;
  return Switch::Other;
}

bool ApplySwitchRule(const QString& text, bool checked) { return ApplySwitchRule(ParseSwitch(text), checked); }

bool ApplySwitchRule(Switch parsed, bool checked) {
  switch (parsed) {
    case Switch::Off:
      return false;
    case Switch::On:
      return true;
    case Switch::Other:
      break;
  }
  return checked;
}

QString ReadTrimmed(TRegIniFile& store, const QString& section, const QString& name, const QString& defaultValue) {
  return rtl::Trim(store.ReadString(section, name, defaultValue));
}

QString ReadSwitch(TRegIniFile& store, const QString& name) {
  return ReadTrimmed(store, kOptions, name, kSwitchDefault);
}

Switch ReadOverwriteSwitch(TRegIniFile& store) {
  QString& value = LastRead().OverwriteValue;
  // If the read throws, the assignment never happens and the earlier text stays.
  value = ReadSwitch(store, kOverwriteOk);
  return ParseSwitch(value);
}

void WriteSwitch(TRegIniFile& store, const QString& name, bool on) {
  store.WriteString(kOptions, name, SwitchWord(on));
}

int StrToInt(const QString& text) {
  const auto fail = [&] { return ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text)); };
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  // Catches the empty text and a lone sign.
  if (i == text.size()) throw fail();
  long long value = 0;
  for (; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) throw fail();
    value = value * 10 + (c.unicode() - u'0');
    // Checked after each digit, so the next multiplication cannot overflow. The extra 1 lets the
    // digits of "-2147483648" through; the range check after the sign is applied still refuses a
    // plain "2147483648".
    if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) throw fail();
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) throw fail();
  return static_cast<int>(value);
}

}  // namespace settings
