#pragma once
// Real archives and files for the archive tests, made at test time by Info-ZIP zip
// and Python's zipfile in a temporary folder.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <utility>
#include <vector>

namespace testarchives {

inline void Run(const QString& program, const QStringList& args, const QString& workingFolder = {}) {
    QProcess process;
    if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error((program + " " + args.join(' ') + ": " + process.readAllStandardError())
                                     .toStdString());
}

inline void WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        throw std::runtime_error(("cannot write " + path).toStdString());
}

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A zip written by Python's zipfile holding `members` (name, content), deflated.
inline void PythonZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& members) {
    QStringList args = {"-c",
                        "import sys, zipfile\n"
                        "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                        "for i in range(2, len(sys.argv), 2):\n"
                        "    z.writestr(sys.argv[i], bytes.fromhex(sys.argv[i + 1]))\n"
                        "z.close()\n",
                        path};
    for (const auto& [name, data] : members) args << name << QString::fromLatin1(data.toHex());
    Run("python3", args);
}

// A zip of `count` small members (m000000 ...), written by Python's zipfile, stored.
inline void ManyMemberZip(const QString& path, int count) {
    Run("python3", {"-c",
                    "import sys, zipfile\n"
                    "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n"
                    "for i in range(int(sys.argv[2])):\n"
                    "    z.writestr('m%06d' % i, b'x' * (i % 7))\n"
                    "z.close()\n",
                    path, QString::number(count)});
}

// Info-ZIP `unzip -t`: true when the archive tests without an error.
inline bool UnzipTestPasses(const QString& path) {
    QProcess process;
    process.start("unzip", {"-t", path});
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The member names of an archive, as Python's zipfile reads them, in archive order.
inline QStringList MemberNames(const QString& path) {
    QProcess process;
    process.start("python3", {"-c",
                              "import sys, zipfile\n"
                              "for n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)\n",
                              path});
    process.waitForFinished(120000);
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace testarchives
