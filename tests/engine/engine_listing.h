#pragma once
// Listing an archive through the unzip component, and asking python's zipfile
// what it sees in the same archive.

#include <cstdint>
#include <string>
#include <vector>

#include "unzip_file.h"

namespace enginetest {

struct Listed {
    std::int64_t index = 0;
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::int32_t method = 0;
    std::string dateTime;  // "MM-DD-YY HH:MM"
    std::uint32_t attributes = 0;
};

// UnzipCountAll, then UnzipGetNext until it fails. `count` gets MemberCount,
// `endError` the error number that ended the walk.
std::vector<Listed> ListWithEngine(TUnzipFile& unzip, const std::string& archive, int* count = nullptr,
                                   int* endError = nullptr);

// The members as python's zipfile reads them (the name decoded by the UTF-8 flag,
// else as UTF-8 when valid, else as CP437; the time from the extended timestamp
// when present). Empty with ok=false when python fails.
std::vector<Listed> ListWithPython(const std::string& archive, bool* ok);

// Checks an extraction with python's zipfile: every member's bytes, link target and
// permission bits (when made on Unix) match, and nothing else is in `folder`.
// Returns "" when all agree, else the mismatches.
std::string CheckExtractionWithPython(const std::string& archive, const std::string& folder);

}  // namespace enginetest
