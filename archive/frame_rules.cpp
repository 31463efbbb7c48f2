/*
 * Text rules that lead from a listed name to an archive path and then to the engine's bytes.
 */
#include "frame_rules.h"

#include "file_name.h"
#include "folder_join.h"
#include "trim.h"

namespace archive {

bool PassesZipNameTest(const QString& name) {
    return rtl::Trim(name).toUpper().contains(QLatin1String(".ZIP"));
}

QString ZipBaseName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString ZipArchivePath(const QString& targetFolder, const QString& name) {
    // The name .profile has an empty base, so its archive is called just .zip.
    return rtl::FolderJoin(targetFolder, rtl::Trim(ZipBaseName(name)) + QLatin1String(".zip"));
}

std::string EngineBytes(const QString& text) {
    return rtl::EncodeFileName(text);
}

}  // namespace archive
