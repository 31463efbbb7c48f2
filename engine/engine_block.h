/* The command block exchanged between the engine components and the two engine
 * libraries. Both sides include this one header; the block carries its version
 * and size, and each engine call refuses a block of another version or size with
 * ENGINE_ERR_VERSION.
 *
 * The unzip engine library exports   int dunzip(EngineCommandBlock*);
 * the zip engine library exports     int dzip(EngineCommandBlock*);
 * Each call runs the action in `action`, blocks until it is done, stores its
 * result in `errorCode` and returns it. Calls on one block must not overlap.
 *
 * Ownership: the caller owns the block and every text it points to; texts must
 * stay valid for the whole call. `state` belongs to the engine (the unzip
 * engine keeps its enumeration there between UnzipCountAll and UnzipGetNext);
 * the caller starts it at NULL, never touches it, and ends its life with one
 * call whose `control` is ENGINE_CONTROL_RELEASE before the block goes away.
 * `member.name` points into that state and stays valid until the next call.
 */
#ifndef BINDLESTOW_ENGINE_BLOCK_H
#define BINDLESTOW_ENGINE_BLOCK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ENGINE_BLOCK_VERSION 3u

/* Action codes. Every other code fails with ENGINE_ERR_BAD_ACTION. */
#define ENGINE_ACTION_UNZIP_COUNT_ALL 1
#define ENGINE_ACTION_UNZIP_GET_NEXT 2
#define ENGINE_ACTION_ZIP_ADD 4
#define ENGINE_ACTION_UNZIP_EXTRACT 8
/* Reads every member of `zipFile` through its decoder and writes nothing: checks each
 * member's data (CRC, AES authentication code, its size against the records) and its
 * local header against its directory entry. It goes on after a bad member; each bad
 * member is told to `notice` (in member order, once every member was read) with the
 * reason in plain words as `detail`. `memberCount` is set to the archive's number of
 * members once its directory was read, whatever the result; the result is ENGINE_OK
 * when every member is intact, else the first member's error number (or the archive's
 * own, when it cannot be read at all). Progress, Cancel and the password callbacks
 * work as for an extraction; the options, `destination` and `fileSpec` are unused. */
#define ENGINE_ACTION_UNZIP_TEST 16

/* `control`: ENGINE_CONTROL_RUN runs `action`; ENGINE_CONTROL_RELEASE frees `state`
 * (and touches nothing else but errorCode, which becomes 0). */
#define ENGINE_CONTROL_RUN 0u
#define ENGINE_CONTROL_RELEASE 1u

/* Unzip option bits (bit n = n-th flag of the unzip option set). */
#define ENGINE_UNZIP_OVERWRITE (1u << 2) /* replace existing files without asking */
#define ENGINE_UNZIP_RECURSE (1u << 6)   /* recreate the member folders below the destination */
#define ENGINE_UNZIP_RECOVER (1u << 16)  /* UnzipCountAll: when the archive's end record or central
                                            directory is missing, cut short or unreadable, count the
                                            members that extracting it recovers from their local
                                            headers (UnzipExtract always recovers them) */
/* Zip option bits. */
#define ENGINE_ZIP_RECURSE (1u << 0)          /* a folder item adds everything below it */
#define ENGINE_ZIP_NO_DIRECTORY_NAMES (1u << 7) /* store the item's bare name, not its path */
#define ENGINE_ZIP_INCLUDE_SYS_HIDDEN (1u << 14) /* include hidden files (names starting with ".") */
/* Sub-option bits, the same for both engines. */
#define ENGINE_SUB_EXTERNAL_PROGRESS (1u << 2) /* report progress through `progress` */
#define ENGINE_SUB_PROGRESS_CANCEL (1u << 3)   /* ... and stop when it asks to cancel */

/* Answers of `askOverwrite`. */
#define ENGINE_ANSWER_YES 0
#define ENGINE_ANSWER_NO 1
#define ENGINE_ANSWER_YES_TO_ALL 2
#define ENGINE_ANSWER_NO_TO_ALL 3
#define ENGINE_ANSWER_CANCEL 4 /* stop the whole action ("cancelled"), as the progress Cancel does */

/* Answers of `askPassword`. */
#define ENGINE_PASSWORD_OK 0      /* try the password written into the buffer */
#define ENGINE_PASSWORD_SKIP 1    /* no password: skip this archive's encrypted members */
#define ENGINE_PASSWORD_CANCEL 2  /* stop the whole action ("cancelled") */
/* The most bytes of a password, its NUL included. */
#define ENGINE_PASSWORD_CAPACITY 1024

/* Error numbers (errorCode). 0 is success. An extraction that meets a bad member
 * goes on with the others and reports the first error met; "cancelled", "disk
 * full" and "cannot write destination" for the destination itself stop it. */
#define ENGINE_OK 0
#define ENGINE_ERR_BAD_ACTION 1       /* unknown action code */
#define ENGINE_ERR_VERSION 2          /* command block of another version or size */
#define ENGINE_ERR_ARGUMENT 3         /* missing or malformed text (archive name, item list) */
#define ENGINE_ERR_OPEN_ARCHIVE 10    /* cannot open or read the archive */
#define ENGINE_ERR_NOT_ZIP 11         /* not a zip archive (also an empty file) */
#define ENGINE_ERR_DAMAGED 12         /* the archive's directory is inconsistent or damaged */
#define ENGINE_ERR_DATA 13            /* a member's CRC or compressed data is wrong */
#define ENGINE_ERR_UNSUPPORTED 14     /* a member's compression or encryption method is not supported
                                         (zip: an archive with data in front, which is not added to) */
#define ENGINE_ERR_ENCRYPTED 15       /* an encrypted member skipped: no password was given */
#define ENGINE_ERR_WRITE 16           /* cannot write the destination (or the new archive) */
#define ENGINE_ERR_DISK_FULL 17       /* no space left on the destination's file system */
#define ENGINE_ERR_UNSAFE_NAME 18     /* a member refused: its name or link would leave the destination,
                                         or it would be written through a symbolic link */
#define ENGINE_ERR_CANCELLED 19       /* cancelled through the progress callback */
#define ENGINE_ERR_END_OF_MEMBERS 20  /* UnzipGetNext after the last member (or without UnzipCountAll) */
#define ENGINE_ERR_READ_SOURCE 21     /* a file to be zipped cannot be read */
#define ENGINE_ERR_NO_MATCH 22        /* no member matches the file pattern */
#define ENGINE_ERR_TOO_MANY 23        /* more members than a 32-bit count holds */
#define ENGINE_ERR_MEMORY 24          /* out of memory */
#define ENGINE_ERR_INTERNAL 25        /* any other failure of the engine */
#define ENGINE_ERR_WRONG_PASSWORD 26  /* an encrypted member skipped: every password tried was wrong */
#define ENGINE_ERR_NAME_CONFLICT 27   /* a member refused: a file and a folder of one name (in the archive, or
                                         already at the destination) where it would go; whatever is there
                                         is left as it is */

/* The plain words of each error number, the one table of them: what a report shows
 * for a failure the engine gave no detail for, and what the cli prints beside the
 * number. */
static inline const char* EngineErrorWords(int32_t errorCode)
{
    switch (errorCode) {
    case ENGINE_OK: return "no error";
    case ENGINE_ERR_BAD_ACTION: return "unknown engine action";
    case ENGINE_ERR_VERSION: return "engine library of another version";
    case ENGINE_ERR_ARGUMENT: return "missing or malformed archive or item name";
    case ENGINE_ERR_OPEN_ARCHIVE: return "cannot open or read the archive";
    case ENGINE_ERR_NOT_ZIP: return "not a zip archive";
    case ENGINE_ERR_DAMAGED: return "the archive is damaged";
    case ENGINE_ERR_DATA: return "damaged data (wrong CRC or compressed data); nothing of the member was left behind";
    case ENGINE_ERR_UNSUPPORTED: return "compression or encryption method not supported";
    case ENGINE_ERR_ENCRYPTED: return "encrypted: skipped, no password given";
    case ENGINE_ERR_WRITE: return "cannot write the destination";
    case ENGINE_ERR_DISK_FULL: return "disk full";
    case ENGINE_ERR_UNSAFE_NAME: return "unsafe name: leaves the destination";
    case ENGINE_ERR_CANCELLED: return "cancelled";
    case ENGINE_ERR_END_OF_MEMBERS: return "end of members";
    case ENGINE_ERR_READ_SOURCE: return "cannot read a file to be zipped";
    case ENGINE_ERR_NO_MATCH: return "nothing matches";
    case ENGINE_ERR_TOO_MANY: return "too many members";
    case ENGINE_ERR_MEMORY: return "out of memory";
    case ENGINE_ERR_INTERNAL: return "internal engine error";
    case ENGINE_ERR_WRONG_PASSWORD: return "encrypted: skipped, wrong password";
    case ENGINE_ERR_NAME_CONFLICT: return "a file and a folder of one name: the member cannot be placed";
    default: return "unknown engine error";
    }
}

/* Member attribute bits beyond the DOS ones (0x01..0x20). */
#define ENGINE_ATTR_ENCRYPTED 0x8000u
#define ENGINE_ATTR_SYMLINK 0x10000u

/* The description of one member, filled by UnzipGetNext. */
typedef struct EngineMemberRecord {
    int64_t index;           /* 0-based position in the archive */
    uint64_t originalSize;   /* uncompressed bytes, as the archive gives them (up to 2^64 - 1) */
    uint64_t compressedSize; /* stored bytes, likewise */
    int32_t method;          /* zip compression method number */
    uint32_t attributes;     /* DOS bits 0x01..0x20, 0x8000 encrypted, 0x10000 symbolic link */
    char dateTime[18];       /* "MM-DD-YY HH:MM" + NUL, local time */
    const char* name;        /* whole name, UTF-8, NUL-terminated; owned by the engine */
    size_t nameLength;       /* bytes of name without the NUL */
    const char* rawName;     /* when `name` was read from other bytes (a legacy code page, a Unicode
                                Path field): the name's bytes as stored, not NUL-terminated; else
                                NULL. Owned by the engine, valid as long as `name` */
    size_t rawNameLength;    /* bytes of rawName */
} EngineMemberRecord;

/* Progress: bytes done of bytes to do over the whole action, and the member (or file)
 * they belong with. The bytes done lie in that member's share of the whole, counted in
 * member order (the order the files are written, for a zip): the members before it and
 * part of it. An extraction or test also names each member as it takes it up, before
 * anything of it is done (a cancel then leaves it and every member after it untouched),
 * with the bytes done unchanged or grown by whole members only. A report naming no
 * member (empty) moves the bytes done only to the end. The bytes done never go back.
 * Returns non-zero to cancel. */
typedef int (*EngineProgressFn)(void* context, const char* archive, const char* member,
                                uint64_t bytesDone, uint64_t bytesTotal);
/* What the overwrite question is about: the file that exists and the member that would
 * replace it. Times are seconds since the epoch. */
typedef struct EngineOverwriteFacts {
    uint64_t existingSize;
    int64_t existingTime;
    uint64_t newSize;
    int64_t newTime;
} EngineOverwriteFacts;
/* Asked before the existing file at `path` is replaced without the overwrite option;
 * `facts` is valid for the call only. Returns an ENGINE_ANSWER_*. */
typedef int (*EngineAskOverwriteFn)(void* context, const char* path, const EngineOverwriteFacts* facts);
/* Told of every member (or file) that failed or was refused, and of every archive-level
 * inconsistency that the engine read past. `member` is NULL for the archive (or the
 * zip's input file) as a whole; `errorCode` is an ENGINE_ERR_*, or ENGINE_OK for a
 * warning (the action went on and the result is sound); `sysErrno` is the errno
 * behind it or 0; `detail` is a short plain-words text ("permission denied writing
 * /x/y", "entries 3 and 7 share their data") or NULL. Every pointer is valid for the
 * call only. Called on the calling thread: an archive-level notice when it is met, the
 * members' notices in member order once the members have been written. */
typedef void (*EngineNoticeFn)(void* context, const char* archive, const char* member,
                               int32_t errorCode, int32_t sysErrno, const char* detail);

/* Asked on the calling thread when an encrypted member of `archive` needs a password:
 * first when the archive's first encrypted member is met without a password (or the
 * one in `password` did not fit it), then again as long as the password given was
 * wrong. `wrong` is non-zero when a password given through this callback for this
 * archive was tried on this member and refused by its check (ZipCrypto's check byte,
 * AES's password verifier). On
 * ENGINE_PASSWORD_OK the callee has written a NUL-terminated password of at most
 * size - 1 bytes into `buffer` (owned by the engine, `size` is
 * ENGINE_PASSWORD_CAPACITY, wiped by the engine after use). ENGINE_PASSWORD_SKIP
 * leaves the archive's encrypted members out without asking again (each noticed as
 * ENGINE_ERR_ENCRYPTED, or ENGINE_ERR_WRONG_PASSWORD after a wrong password);
 * ENGINE_PASSWORD_CANCEL stops the action with ENGINE_ERR_CANCELLED. Without this
 * callback an encrypted member that `password` does not open is skipped likewise. */
typedef int (*EngineAskPasswordFn)(void* context, const char* archive, const char* member, int32_t wrong,
                                   char* buffer, size_t size);
/* Told on the calling thread when a password given through `askPassword` opened a
 * member of `archive` and that member passed every check of its data: the caller may
 * keep it to try first on its next archive. The engine itself tries every password
 * that worked in an archive on that archive's later members before it asks again. */
typedef void (*EnginePasswordWorkedFn)(void* context, const char* archive);

typedef struct EngineCommandBlock {
    uint32_t version;       /* ENGINE_BLOCK_VERSION */
    uint32_t size;          /* sizeof(EngineCommandBlock) */
    uint32_t control;       /* ENGINE_CONTROL_* */
    int32_t action;         /* ENGINE_ACTION_* */
    uint32_t options;       /* unzip or zip option bits */
    uint32_t subOptions;    /* ENGINE_SUB_* */
    int32_t compFactor;     /* zip: 0 stores, 1..9 deflate levels */
    int32_t indexOfItem;    /* unzip: kept for the component, unused */
    uint32_t zipFormats;    /* zip: kept for the component, unused */
    uint32_t multiVolControl; /* zip: multi-volume archives are not made; must be 0 */

    /* Texts (UTF-8, NUL-terminated; NULL is the empty text). */
    const char* zipFile;      /* the archive */
    const char* destination;  /* unzip: destination folder; empty = working folder */
    const char* fileSpec;     /* unzip: pattern; "*.*", "*" or empty = all members */
    const char* itemList;     /* zip: one path between double quotes (or a bare path) */
    const char* password;     /* unzip: the password tried first on encrypted members; zip: encrypt
                                 every added file with it (AES-256); empty = none */
    const char* tempPath;     /* zip: unused (the new archive is written beside the old one) */
    const char* comment;      /* zip: archive comment; empty = keep */
    const char* nameEncoding; /* unzip: the code page of member names written without the UTF-8 flag
                                 ("CP866", "CP932", ...); empty or "auto" = chosen from the names.
                                 Another text fails with ENGINE_ERR_ARGUMENT */

    /* Callbacks; any may be NULL. Called on the calling thread during the call. */
    void* callbackContext;
    EngineProgressFn progress;
    EngineAskOverwriteFn askOverwrite;
    EngineNoticeFn notice;
    EngineAskPasswordFn askPassword;       /* unzip only */
    EnginePasswordWorkedFn passwordWorked; /* unzip only */

    /* Results. */
    int32_t errorCode;        /* ENGINE_OK or ENGINE_ERR_* of the last call */
    int32_t memberCount;      /* set by a successful UnzipCountAll, else unchanged */
    EngineMemberRecord member; /* set by a successful UnzipGetNext */

    void* state;              /* the engine's; see above */
} EngineCommandBlock;

typedef int (*EngineEntryFn)(EngineCommandBlock* block);

/* File names of the two libraries, looked for in the executable's folder. */
#define ENGINE_UNZIP_LIBRARY_NAME "libdunzip.so"
#define ENGINE_ZIP_LIBRARY_NAME "libdzip.so"
#define ENGINE_UNZIP_ENTRY "dunzip"
#define ENGINE_ZIP_ENTRY "dzip"

#ifdef __cplusplus
}
#endif

#endif
