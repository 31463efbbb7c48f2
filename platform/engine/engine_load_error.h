#pragma once

#include <stdexcept>
#include <string>

// Raised when a component cannot load its engine library or find its entry point.
// what() is exactly the warning text to show: "Could not load DUNZIP32.DLL!",
// "Could not load dunzip function!", "Could not load DZIP32.DLL!" or
// "Could not load dzip function!".
class EngineLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Folder of the running executable (/proc/self/exe), without a trailing "/".
std::string ExecutableFolder();

namespace engine_action {
constexpr int UnzipCountAll = 1, UnzipGetNext = 2, ZipAdd = 4, UnzipExtract = 8, UnzipTest = 16;
}
