#include "reg_ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVariant>

#include "ini_text.h"

RegistryError::RegistryError(const QString& text) : std::runtime_error(text.toStdString()) {}

namespace {

QString StoreName(QString key) {
  while (key.endsWith(QLatin1Char('\\')) || key.endsWith(QLatin1Char('/'))) key.chop(1);
  return key;
}

// How long a write waits for another copy's write to the same file.
constexpr int kLockWaitMs = 5000;

}  // namespace

TRegIniFile::TRegIniFile(const QString& key)
    : m_path(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
             StoreName(key) + QStringLiteral(".ini")) {
  // Opening creates the key: an empty file when there is none yet.
  if (!QFileInfo::exists(m_path)) {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QFile file(m_path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) file.close();
  }
}

TRegIniFile::~TRegIniFile() = default;

QString TRegIniFile::FileName() const { return m_path; }

registry::IniValues TRegIniFile::Load() const {
  QFile file(m_path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return registry::ParseIni(file.readAll());
}

QString TRegIniFile::ReadString(const QString& section, const QString& ident, const QString& defaultValue) {
  const registry::IniValues values = Load();
  const auto found = values.constFind(registry::IniKey(values, section, ident));
  if (found == values.constEnd()) return defaultValue;
  if (found->typeId() != QMetaType::QString) {
    throw RegistryError(QStringLiteral("Invalid data type for '%1'").arg(ident));
  }
  return found->toString();
}

void TRegIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
  // One write at a time among running copies: each takes in the others' values. A lock
  // that cannot be had (a folder that refuses files) leaves the write to fail below.
  QLockFile lock(m_path + QStringLiteral(".lock"));
  const bool locked = lock.tryLock(kLockWaitMs);
  registry::IniValues values = Load();
  const bool sectionExisted = registry::HasIniSection(values, section);
  values.insert(registry::IniKey(values, section, ident), value);

  // The new text replaces the file whole, or not at all.
  QSaveFile file(m_path);
  const QByteArray text = registry::FormatIni(values);
  // Unbuffered, so that a write the disk refuses fails here and the old file stays.
  const bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(text) == text.size() &&
                       file.commit();
  if (locked) lock.unlock();
  if (written) return;
  if (!sectionExisted) throw RegistryError(QStringLiteral("Failed to create key %1").arg(section));
  throw RegistryError(QStringLiteral("Failed to set data for '%1'").arg(ident));
}
