#pragma once
// TRegIniFile: the per-user settings store. One INI file per key, at the per-user
// configuration location ($XDG_CONFIG_HOME, normally ~/.config), named after the key:
// the key "Bindlestow" lives in $XDG_CONFIG_HOME/Bindlestow.ini. Sections are INI groups,
// values are texts.
//
// Contract:
// - Every WriteString is flushed to the file before it returns, and its outcome is
//   checked: a write that did not reach the file throws RegistryError and leaves the
//   store (file and memory) as it was.
// - Every ReadString first takes in what other processes wrote to the file since the
//   last access, so a running copy sees another copy's writes.
// - A missing file, section or value is no failure: ReadString returns the default.
// - Not thread-safe; used from the user-interface thread only.
#include <QString>
#include <memory>
#include <stdexcept>

class QSettings;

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
  // A fresh QSettings for each call: it loads what other processes wrote, and starts
  // with a clean status so each write's outcome is its own.
  std::unique_ptr<QSettings> Open() const;

  QString m_name;
};
