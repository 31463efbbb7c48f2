#include "reg_ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

RegistryError::RegistryError(const QString& text) : std::runtime_error(text.toStdString()) {}

namespace {

QString StoreName(QString key) {
  while (key.endsWith(QLatin1Char('\\')) || key.endsWith(QLatin1Char('/'))) key.chop(1);
  return key;
}

}  // namespace

TRegIniFile::TRegIniFile(const QString& key) : m_name(StoreName(key)) {
  // Opening creates the key: an empty file when there is none yet.
  const QString path = FileName();
  if (!QFileInfo::exists(path)) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) file.close();
  }
}

TRegIniFile::~TRegIniFile() = default;

std::unique_ptr<QSettings> TRegIniFile::Open() const {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, m_name);
}

QString TRegIniFile::FileName() const { return Open()->fileName(); }

QString TRegIniFile::ReadString(const QString& section, const QString& ident, const QString& defaultValue) {
  const auto settings = Open();
  const QString key = section + QLatin1Char('/') + ident;
  if (!settings->contains(key)) return defaultValue;
  const QVariant value = settings->value(key);
  if (value.typeId() != QMetaType::QString) {
    throw RegistryError(QStringLiteral("Invalid data type for '%1'").arg(ident));
  }
  return value.toString();
}

void TRegIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
  const auto settings = Open();
  const bool sectionExisted = settings->childGroups().contains(section);
  const QString key = section + QLatin1Char('/') + ident;
  const bool valueExisted = settings->contains(key);
  const QVariant previous = settings->value(key);

  settings->setValue(key, value);
  settings->sync();
  if (settings->status() == QSettings::NoError) return;

  // The file was not written: take the change back out of memory, so that no later
  // read sees a value that the store does not hold.
  if (valueExisted) {
    settings->setValue(key, previous);
  } else {
    settings->remove(key);
  }
  if (!sectionExisted) throw RegistryError(QStringLiteral("Failed to create key %1").arg(section));
  throw RegistryError(QStringLiteral("Failed to set data for '%1'").arg(ident));
}
