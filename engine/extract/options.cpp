/*
 * Decodes the command block once into plain option values, then answers from those alone whether a
 * member name is asked for. From comes first: both matching methods read the spec it copied.
 */
#include "options.h"

#include <fnmatch.h>

#include <cstdlib>

namespace engine {
namespace {

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

ExtractOptions ExtractOptions::From(const EngineCommandBlock& block)
{
    ExtractOptions options;
    options.archivePath = Text(block.zipFile);
    options.destination = Text(block.destination);
    options.spec = Text(block.fileSpec);
    options.recurse = (block.options & ENGINE_UNZIP_RECURSE) != 0;
    options.overwrite = (block.options & ENGINE_UNZIP_OVERWRITE) ? Overwrite::All
                        : block.askOverwrite                     ? Overwrite::Ask
                                                                 : Overwrite::None;
    // Set only when the block also carries a progress callback, so code that finds this flag set
    // may call it without a null check.
    options.reportProgress = (block.subOptions & ENGINE_SUB_EXTERNAL_PROGRESS) && block.progress;
    options.mayCancel = (block.subOptions & ENGINE_SUB_PROGRESS_CANCEL) != 0;
    options.nameEncodingKnown = ParseNameEncoding(Text(block.nameEncoding), options.nameEncoding);
    if (const char* limit = std::getenv("BINDLESTOW_ENGINE_MEMORY_LIMIT"); limit && *limit)
        options.inMemoryLimit = std::strtoull(limit, nullptr, 10);
    return options;
}

bool ExtractOptions::MatchesAll() const
{
    return spec.empty() || spec == "*" || spec == "*.*";
}

bool ExtractOptions::Matches(const std::string& name) const
{
    if (MatchesAll()) return true;
    if (fnmatch(spec.c_str(), name.c_str(), 0) == 0) return true;
    // Starting before the last character passes over a folder's closing slash: for "a/b/" the
    // search begins at index 2, finds the slash at 1 and compares "b/".
    const std::size_t slash = name.find_last_of('/', name.size() > 1 ? name.size() - 2 : 0);
    return slash != std::string::npos && fnmatch(spec.c_str(), name.c_str() + slash + 1, 0) == 0;
}

}  // namespace engine
