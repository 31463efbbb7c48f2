#pragma once

#include <cstdint>
#include <string>

// One member of an archive, as UnzipGetNext reports it.
struct TMemberInfo {
    std::int64_t MemberIndex = 0;      // 0-based position in the archive
    std::uint64_t OriginalSize = 0;    // uncompressed bytes (any 64-bit size, up to 2^64 - 1)
    std::uint64_t CompressedSize = 0;  // stored bytes
    std::int32_t MethodCode = 0;       // zip method number (0 stored, 8 deflate, 12 bzip2, ...)
    char DateTimeText[18] = {};        // "MM-DD-YY HH:MM" + NUL: date at 0..7, time at 9..14 (local time)
    std::string MemberName;            // whole name, UTF-8
    std::string RawMemberName;         // the name's bytes as stored, when MemberName was read from other
                                       // bytes (a legacy code page, a Unicode Path field); else empty
    std::uint32_t AttributeFlags = 0;  // DOS bits 0x01..0x20, 0x8000 encrypted, 0x10000 symlink

    static constexpr std::uint32_t ReadOnlyAttr = 0x01, HiddenAttr = 0x02, SystemAttr = 0x04,
                                   VolumeAttr = 0x08, DirectoryAttr = 0x10, ArchiveAttr = 0x20,
                                   EncryptedFlag = 0x8000, SymlinkFlag = 0x10000;
};
