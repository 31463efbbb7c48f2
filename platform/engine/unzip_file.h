#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine_load_error.h"
#include "engine_ui.h"
#include "lpstr.h"
#include "member_info.h"

class EngineLibrary;
struct EngineCommandBlock;

// The unzip component: loads the unzip engine library ("dunzip") from
// `libraryFolder` when created and runs its actions.
//
// Actions (Execute(code)), each blocking until done:
//   UnzipCountAll  counts the members of lpszZipFile; on success MemberCount is set
//                  and the enumeration restarts at the first member.
//   UnzipGetNext   fills MemberInfo with the next member; fails with the
//                  "end of members" error number after the last one.
//   UnzipExtract   extracts the members of lpszZipFile matching lpszFileSpec
//                  ("*.*" for all) below lpszDestination.
//   UnzipTest      reads every member of lpszZipFile and writes nothing; ErrorCode 0
//                  when every member is intact. TestedCount is then the archive's
//                  number of members (0 when its directory could not be read).
// Execute returns true when ErrorCode is 0. A failed action leaves MemberCount
// unchanged. Not thread-safe: one action at a time per component.
class TUnzipFile {
public:
    static constexpr std::uint32_t OverWriteFlag = 1u << 2, RecurseFlag = 1u << 6;
    static constexpr std::uint32_t USO_EXTERNALPROG = 1u << 2, USO_EXTPROGCANCEL = 1u << 3;

    // Throws EngineLoadError with the exact warning text on failure.
    explicit TUnzipFile(const std::string& libraryFolder = ExecutableFolder());
    ~TUnzipFile();
    TUnzipFile(const TUnzipFile&) = delete;
    TUnzipFile& operator=(const TUnzipFile&) = delete;

    int IndexofItem = 0;
    std::uint32_t Options = OverWriteFlag | RecurseFlag;
    std::uint32_t wUnzipSubOptions = USO_EXTERNALPROG | USO_EXTPROGCANCEL;
    TLPStr lpszZipFile, lpszDestination, lpszFileSpec, lpszDecryptCode, lpszExtProgTitle,
        lpszReturnString;
    // The code page of member names written without the UTF-8 flag ("CP866", ...);
    // empty or "auto": chosen from each archive's names.
    TLPStr lpszNameEncoding;

    bool Execute(int code);
    std::int32_t ErrorCode = 0;
    std::int32_t MemberCount = 0;  // 0 at creation; set only by a successful UnzipCountAll
    std::int32_t TestedCount = 0;  // set by every UnzipTest
    TMemberInfo MemberInfo;

    // Not owned; nullptr = no questions (existing files are kept), no progress.
    void SetEngineUi(EngineUi* ui) { m_ui = ui; }
    EngineUi* GetEngineUi() const { return m_ui; }

private:
    std::unique_ptr<EngineLibrary> m_library;
    std::unique_ptr<EngineCommandBlock> m_block;  // keeps the enumeration state between calls
    EngineUi* m_ui = nullptr;
};
