#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine_load_error.h"
#include "engine_ui.h"
#include "lpstr.h"

class EngineLibrary;
struct EngineCommandBlock;

// The zip component: loads the zip engine library ("dzip") from `libraryFolder`
// when created and runs its action.
//
// ZipAdd (Execute(engine_action::ZipAdd)) adds the item in lpszItemList (one path
// between double quotes: the text between the first and the last quote) to
// lpszZipFile, creating the archive when missing and replacing a member of the
// same name. The archive is replaced only on success: a failed action leaves an
// existing archive byte-identical. Blocks until done; true when ErrorCode is 0.
class TZipFile {
public:
    static constexpr std::uint32_t RecurseFlag = 1u << 0, NoDirectoryNamesFlag = 1u << 7,
                                   IncludeSysHiddenFlag = 1u << 14;
    static constexpr std::uint32_t ZSO_EXTERNALPROG = 1u << 2, ZSO_EXTPROGCANCEL = 1u << 3;

    // Throws EngineLoadError with the exact warning text on failure.
    explicit TZipFile(const std::string& libraryFolder = ExecutableFolder());
    ~TZipFile();
    TZipFile(const TZipFile&) = delete;
    TZipFile& operator=(const TZipFile&) = delete;

    int CompFactor = 5;
    std::uint32_t ZipFormats = 0, wMultiVolControl = 0;
    std::uint32_t wZipSubOptions = ZSO_EXTERNALPROG | ZSO_EXTPROGCANCEL;
    std::uint32_t Options = RecurseFlag | NoDirectoryNamesFlag | IncludeSysHiddenFlag;
    TLPStr lpszZipFile, lpszItemList, lpszEncryptCode, lpszExtProgTitle, lpszTempPath, lpszComment,
        lpszDate, lpszIncludeFollowing, lpszExcludeFollowing, lpszStoreSuffixes;

    bool Execute(int code);
    std::int32_t ErrorCode = 0;

    // Not owned; nullptr = no progress.
    void SetEngineUi(EngineUi* ui) { m_ui = ui; }
    EngineUi* GetEngineUi() const { return m_ui; }

private:
    std::unique_ptr<EngineLibrary> m_library;
    std::unique_ptr<EngineCommandBlock> m_block;
    EngineUi* m_ui = nullptr;
};
