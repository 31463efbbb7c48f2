// The settings rules: the switch rule, reading switches (trimmed), the integer text.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "settings_store.h"

namespace {

// "false" switches off and "true" switches on. Other texts leave the state as it was, which is why
// each case is run from both states. Nothing is trimmed here: "false " with its space is no match.
TEST(SwitchRule, ExactLowerCaseWordsOnly) {
  struct Case {
    const char* text;
    bool fromChecked;
    bool fromUnchecked;
  };
  const Case cases[] = {
      {"false", false, false}, {"true", true, true},    {"False", true, false}, {"FALSE", true, false},
      {"True", true, false},   {"TRUE", true, false},   {"", true, false},      {"no", true, false},
      {"0", true, false},      {"false ", true, false}, {"truee", true, false}, {"fals", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(settings::ApplySwitchRule(QString::fromLatin1(c.text), true), c.fromChecked);
    EXPECT_EQ(settings::ApplySwitchRule(QString::fromLatin1(c.text), false), c.fromUnchecked);
  }
  EXPECT_EQ(settings::SwitchWord(true), "true");
  EXPECT_EQ(settings::SwitchWord(false), "false");
}

// The good texts reach both ends of int, and the bad ones go one past each. The smallest int is
// written as a subtraction because 2147483648 alone does not fit an int.
TEST(StrToInt, DecimalTextsAndTheirFailure) {
  const std::pair<const char*, int> good[] = {
      {"150", 150}, {"75", 75}, {"0", 0}, {"-25", -25}, {"+40", 40}, {"007", 7}, {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
  };
  for (const auto& [text, value] : good) EXPECT_EQ(settings::StrToInt(QString::fromLatin1(text)), value) << text;
  const char* bad[] = {"", "abc", "75px", "7 5", "1.5", "-", "+", "0x10", "2147483648", "-2147483649",
                       "99999999999999999999"};
  for (const char* text : bad) {
    try {
      settings::StrToInt(QString::fromLatin1(text));
      // Reached only when StrToInt returned instead of throwing.
      ADD_FAILURE() << "no failure for " << text;
    } catch (const settings::ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

// The default stands in for an absent value only: a stored "" or "   " reads as "". Letter case is
// kept, so "True" comes back as it is.
TEST(ReadSwitch, TrimmedWithTheDefaultTrue) {
  TRegIniFile store(settings::kKey);
  EXPECT_EQ(settings::ReadSwitch(store, settings::kPlaySound), "true");  // absent
  const std::pair<const char*, const char*> cases[] = {
      {"false", "false"}, {"  false  ", "false"}, {"\tfalse\r\n", "false"}, {"True", "True"},
      {"   ", ""},        {"", ""},               {" a b ", "a b"},
  };
  for (const auto& [stored, read] : cases) {
    store.WriteString(settings::kOptions, settings::kPlaySound, QString::fromLatin1(stored));
    EXPECT_EQ(settings::ReadSwitch(store, settings::kPlaySound), QString::fromLatin1(read)) << stored;
  }
  // Written through the constant and read back by literal names, which pins the section and key in
  // the store.
  settings::WriteSwitch(store, settings::kOverwriteOk, false);
  EXPECT_EQ(store.ReadString("Options", "Overwrite OK", ""), "false");
  settings::WriteSwitch(store, settings::kOverwriteOk, true);
  EXPECT_EQ(store.ReadString("Options", "Overwrite OK", ""), "true");
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  // Set before the tests make a store, so that the configuration folder is an empty temporary one.
  // The folder object is declared first and so outlives the tests.
  qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
