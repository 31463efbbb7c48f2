#include "archive.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "engine_block.h"

namespace engine {
namespace {

constexpr std::uint8_t kOpsysUnix = 3;
constexpr std::uint16_t kExtendedTimestamp = 0x5455;

}  // namespace

int OpenArchive(const std::string& path, ArchivePtr& archive)
{
    if (path.empty()) return ENGINE_ERR_ARGUMENT;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return ENGINE_ERR_OPEN_ARCHIVE;
    if (S_ISREG(st.st_mode) && st.st_size == 0) return ENGINE_ERR_NOT_ZIP;
    int error = 0;
    zip_t* opened = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!opened) {
        switch (error) {
        case ZIP_ER_NOZIP: return ENGINE_ERR_NOT_ZIP;
        case ZIP_ER_INCONS: return ENGINE_ERR_DAMAGED;
        case ZIP_ER_MULTIDISK: return ENGINE_ERR_UNSUPPORTED;
        case ZIP_ER_MEMORY: return ENGINE_ERR_MEMORY;
        default: return ENGINE_ERR_OPEN_ARCHIVE;
        }
    }
    archive.reset(opened);
    return ENGINE_OK;
}

int ReadErrorFromZip(int zipError)
{
    switch (zipError) {
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP: return ENGINE_ERR_UNSUPPORTED;
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return ENGINE_ERR_ENCRYPTED;
    case ZIP_ER_MEMORY: return ENGINE_ERR_MEMORY;
    case ZIP_ER_OPEN: return ENGINE_ERR_OPEN_ARCHIVE;
    case ZIP_ER_INCONS: return ENGINE_ERR_DAMAGED;
    default: return ENGINE_ERR_DATA;  // CRC, zlib, EOF, read of a cut archive
    }
}

void ApplyExternalAttributes(MemberFacts& facts, std::uint8_t hostSystem, std::uint32_t external)
{
    facts.hasUnixMode = false;
    facts.unixMode = 0;
    facts.isSymlink = false;
    facts.dosAttributes = external & 0x3F;
    if (hostSystem == kOpsysUnix && (external >> 16) != 0) {
        facts.hasUnixMode = true;
        facts.unixMode = static_cast<mode_t>(external >> 16);
    }
    facts.isFolder = !facts.name.empty() && facts.name.back() == '/';
    if (facts.hasUnixMode) {
        const mode_t type = facts.unixMode & S_IFMT;
        if (type == S_IFDIR) facts.isFolder = true;
        facts.isSymlink = type == S_IFLNK && !facts.isFolder;
        if (!(facts.unixMode & S_IWUSR)) facts.dosAttributes |= 0x01;
    }
    if (facts.isFolder) facts.dosAttributes |= 0x10;
}

int DescribeMember(zip_t* archive, std::uint64_t index, MemberFacts& facts)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
        return ENGINE_ERR_DAMAGED;
    facts = MemberFacts{};
    facts.name = st.name;
    facts.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    facts.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    facts.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
    facts.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
    facts.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    facts.mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;

    zip_uint8_t opsys = 0;
    zip_uint32_t external = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &external) != 0) {
        opsys = 0;
        external = 0;
    }
    ApplyExternalAttributes(facts, opsys, external);

    zip_uint16_t length = 0;
    const zip_uint8_t* field =
        zip_file_extra_field_get_by_id(archive, index, kExtendedTimestamp, 0, &length, ZIP_FL_CENTRAL);
    if (field && length >= 5 && (field[0] & 1)) {
        const std::uint32_t raw = static_cast<std::uint32_t>(field[1]) |
                                  static_cast<std::uint32_t>(field[2]) << 8 |
                                  static_cast<std::uint32_t>(field[3]) << 16 |
                                  static_cast<std::uint32_t>(field[4]) << 24;
        facts.mtime = static_cast<std::int32_t>(raw);
    }
    return ENGINE_OK;
}

void FormatDateTime(std::time_t time, char* text)
{
    struct tm local {};
    if (!localtime_r(&time, &local)) {
        std::memset(text, 0, 18);
        return;
    }
    char wide[48];
    std::snprintf(wide, sizeof wide, "%02d-%02d-%02d %02d:%02d", (local.tm_mon + 1) % 100,
                  local.tm_mday % 100, ((local.tm_year % 100) + 100) % 100, local.tm_hour % 100,
                  local.tm_min % 100);
    std::memcpy(text, wide, 14);
    std::memset(text + 14, 0, 4);
}

}  // namespace engine
