#include "folder_join.h"

namespace rtl {

std::string FolderJoin(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (folder.size() > kRootFolder.size()) path += '/';
    path += name;
    return path;
}

QString FolderJoin(const QString& folder, const QString& name) {
    // The length test counts bytes, as the text reaches the engine as UTF-8.
    const bool longer = folder.toUtf8().size() > static_cast<qsizetype>(kRootFolder.size());
    return longer ? folder + QLatin1Char('/') + name : folder + name;
}

}  // namespace rtl
