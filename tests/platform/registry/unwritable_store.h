#pragma once
// Makes the settings store's folder refuse writes for the life of the object: the
// folder is made read-only, and because permissions do not stop root, the process may
// also not grow files (the limit that a full disk gives), so the store's lock file
// and the new file cannot be written either. Reads still work.
#include <QDir>
#include <QFile>
#include <QString>
#include <csignal>
#include <sys/resource.h>

class UnwritableStore {
 public:
  explicit UnwritableStore(const QString& folder) : m_folder(folder) {
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_limit);
    rlimit tight = m_limit;
    tight.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &tight);
  }
  ~UnwritableStore() {
    setrlimit(RLIMIT_FSIZE, &m_limit);
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  UnwritableStore(const UnwritableStore&) = delete;
  UnwritableStore& operator=(const UnwritableStore&) = delete;

 private:
  QString m_folder;
  rlimit m_limit{};
};
