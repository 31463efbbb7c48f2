// The components spell the command block's codes and bits in their own names. Each
// pair is tied here, so that a change on either side fails to build instead of
// sending the engine another action or option than the one meant. A new code or
// bit gets its line in the table it belongs to.

#include "engine_block.h"
#include "engine_load_error.h"
#include "member_info.h"
#include "unzip_file.h"
#include "zip_file.h"

namespace {

// Action codes.
static_assert(engine_action::UnzipCountAll == ENGINE_ACTION_UNZIP_COUNT_ALL);
static_assert(engine_action::UnzipGetNext == ENGINE_ACTION_UNZIP_GET_NEXT);
static_assert(engine_action::ZipAdd == ENGINE_ACTION_ZIP_ADD);
static_assert(engine_action::UnzipExtract == ENGINE_ACTION_UNZIP_EXTRACT);

// Unzip option and sub-option bits.
static_assert(TUnzipFile::OverWriteFlag == ENGINE_UNZIP_OVERWRITE);
static_assert(TUnzipFile::RecurseFlag == ENGINE_UNZIP_RECURSE);
static_assert(TUnzipFile::USO_EXTERNALPROG == ENGINE_SUB_EXTERNAL_PROGRESS);
static_assert(TUnzipFile::USO_EXTPROGCANCEL == ENGINE_SUB_PROGRESS_CANCEL);

// Zip option and sub-option bits.
static_assert(TZipFile::RecurseFlag == ENGINE_ZIP_RECURSE);
static_assert(TZipFile::NoDirectoryNamesFlag == ENGINE_ZIP_NO_DIRECTORY_NAMES);
static_assert(TZipFile::IncludeSysHiddenFlag == ENGINE_ZIP_INCLUDE_SYS_HIDDEN);
static_assert(TZipFile::ZSO_EXTERNALPROG == ENGINE_SUB_EXTERNAL_PROGRESS);
static_assert(TZipFile::ZSO_EXTPROGCANCEL == ENGINE_SUB_PROGRESS_CANCEL);

// Member attribute bits.
static_assert(TMemberInfo::EncryptedFlag == ENGINE_ATTR_ENCRYPTED);
static_assert(TMemberInfo::SymlinkFlag == ENGINE_ATTR_SYMLINK);

}  // namespace
