#pragma once
// The folder join rule: when the folder text is longer than the root folder's text
// ("/", one character, which already ends in the separator) the path is folder, "/",
// name; otherwise the folder directly followed by the name. So "" + x gives x,
// "/" + x gives /x, and "/data" + x gives /data/x. The rule looks at the length
// only: a longer folder that already ends in "/" gets a second one.
// Callers pass both texts already trimmed.
#include <QString>
#include <string>
#include <string_view>

namespace rtl {

inline constexpr std::string_view kRootFolder = "/";

std::string FolderJoin(std::string_view folder, std::string_view name);
QString FolderJoin(const QString& folder, const QString& name);

}  // namespace rtl
