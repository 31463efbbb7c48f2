#include "shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

namespace shell {

bool IsLink(const QString& file) {
  // A one-letter scheme would be a drive letter elsewhere; a path never is a link.
  const qsizetype colon = file.indexOf(':');
  if (colon < 2 || file.startsWith('/')) return false;
  const QUrl url(file, QUrl::StrictMode);
  return url.isValid() && url.scheme().size() == colon;
}

QString FindProgram(const QString& file) {
  if (file.isEmpty()) return {};
  if (QDir::isAbsolutePath(file)) {
    const QFileInfo info(file);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
  }
  if (file.contains('/')) return {};

  // Relative entries of PATH (".", "bin", an empty entry) would name the current folder.
  QStringList folders;
  const QString path = qEnvironmentVariable("PATH");
  for (const QString& folder : path.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
    if (QDir::isAbsolutePath(folder)) folders << folder;
  }
  if (folders.isEmpty()) return {};
  return QStandardPaths::findExecutable(file, folders);
}

int DesktopShell::ShellExecuteA(QWidget* /*owner*/, const QString& operation,
                                const QString& file, const QString& parameters,
                                const QString& directory, int /*showCommand*/) {
  if (operation != QLatin1String("open")) return kUnknownOperation;

  if (IsLink(file)) {
    return QDesktopServices::openUrl(QUrl(file, QUrl::StrictMode)) ? kSucceeded
                                                                  : kNoAssociation;
  }

  const QString program = FindProgram(file);
  if (program.isEmpty()) return kFileNotFound;
  // The parameters go to the program as one argument, never through a shell, so
  // nothing in them can change what is run.
  QStringList arguments;
  if (!parameters.isEmpty()) arguments << parameters;
  return QProcess::startDetached(program, arguments, directory) ? kSucceeded : kFileNotFound;
}

}  // namespace shell
