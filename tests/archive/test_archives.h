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

// A zip of `count` members big00.bin ... of `size` zero bytes each, deflated: long
// to extract, small to store, quick to make (one member compressed, its bytes
// written `count` times, with the records around them).
inline void ZerosZip(const QString& path, int count, qint64 size) {
    Run("python3", {"-c",
                    "import struct, sys, zlib\n"
                    "path, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
                    "data = bytes(size)\n"
                    "crc = zlib.crc32(data)\n"
                    "packer = zlib.compressobj(1, zlib.DEFLATED, -15)\n"
                    "packed = packer.compress(data) + packer.flush()\n"
                    "central = []\n"
                    "with open(path, \"wb\") as out:\n"
                    "    for m in range(count):\n"
                    "        name = b\"big%02d.bin\" % m\n"
                    "        offset = out.tell()\n"
                    "        out.write(struct.pack(\"<IHHHHHIIIHH\", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(packed), size, len(name), 0))\n"
                    "        out.write(name + packed)\n"
                    "        central.append(struct.pack(\"<IHHHHHHIIIHHHHHII\", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, len(packed), size,\n"
                    "                                   len(name), 0, 0, 0, 0, 0, offset) + name)\n"
                    "    start = out.tell()\n"
                    "    directory = b\"\".join(central)\n"
                    "    out.write(directory)\n"
                    "    out.write(struct.pack(\"<IHHHHIIH\", 0x06054B50, 0, 0, count, count, len(directory), start, 0))\n",
                    path, QString::number(count), QString::number(size)});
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
