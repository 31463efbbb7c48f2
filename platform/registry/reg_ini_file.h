#pragma once
// TRegIniFile: the per-user settings store. One INI file per key, at the per-user
// configuration location ($XDG_CONFIG_HOME, normally ~/.config), named after the key:
// the key "Bindlestow" lives in $XDG_CONFIG_HOME/Bindlestow.ini. Sections are INI groups,
// values are texts. The file's form is ini_text.h's: names with their blanks
// ("Overwrite OK=true"), and every text kept exactly, a folder name's bytes that are not
// valid UTF-8 included.
//
// Contract:
// - Every WriteString is flushed to the file before it returns, and its outcome is
//   checked: a write that did not reach the file throws RegistryError and leaves the
//   store (file and memory) as it was.
// - Every ReadString reads the file anew, so a running copy sees another copy's writes.
//   A write replaces the file whole (a new file renamed over it), under a lock file that
//   running copies share, so a reader never sees half a file and no write is lost.
// - A missing file, section or value is no failure: ReadString returns the default.
// - Not thread-safe; used from the user-interface thread only.
#include <QString>
#include <stdexcept>

#include "ini_text.h"

// A failure of the settings store; what() is the UTF-8 text shown to the user.
class RegistryError : public std::runtime_error {
 public:
  explicit RegistryError(const QString& text);
};

class TRegIniFile {
 public:
  // Opens the store of `key` (a trailing "/" or "\" is ignored), creating its file when
  // missing. A failure to create it is not reported: the first write reports it.
  explicit TRegIniFile(const QString& key);
  ~TRegIniFile();
  TRegIniFile(const TRegIniFile&) = delete;
  TRegIniFile& operator=(const TRegIniFile&) = delete;

  // The text of `ident` in `section`; `defaultValue` when the section or the value does
  // not exist; an empty text when the value exists but is empty. Not trimmed.
  // Throws RegistryError "Invalid data type for '<ident>'" when the stored value is not
  // a plain text (a list, a byte array, a number or any other typed value).
  QString ReadString(const QString& section, const QString& ident, const QString& defaultValue);

  // Stores `value` as the text of `ident` in `section`, creating the section when
  // missing, and flushes it to the file. Throws RegistryError "Failed to create key
  // <section>" when the section was missing and could not be written, or "Failed to
  // set data for '<ident>'" when the value could not be written into an existing one.
  void WriteString(const QString& section, const QString& ident, const QString& value);

  // The file that holds the store.
  QString FileName() const;

 private:
  // The file's values as they are now (none when it cannot be read).
  registry::IniValues Load() const;

  QString m_path;
};
