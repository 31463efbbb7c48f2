#pragma once
// The passwords of one archive during one extraction: which to try on an encrypted
// member, when to ask the caller, and what Skip and Cancel mean.
//
// An encrypted member is opened with each password that already worked in this
// archive, then with the block's `password` (every time: it is the caller's), and then with what the caller answers
// through the block's `askPassword` callback, asked again ("wrong") as long as the
// member's password check refuses the answer. Skip leaves the archive's remaining
// encrypted members out without asking again; Cancel stops the extraction. The
// passwords are held in wiped buffers and forgotten with this object.
//
// Everything runs on the calling thread (the callbacks must be called there).

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "archive.h"
#include "libzip_member.h"
#include "engine_block.h"
#include "secret_text.h"

namespace engine {

class ArchivePassword {
public:
    ArchivePassword(const EngineCommandBlock& block, std::string archive);
    ArchivePassword(const ArchivePassword&) = delete;
    ArchivePassword& operator=(const ArchivePassword&) = delete;

    // Opens the encrypted member `index` of `archive` into `member`. Fails with
    // ENGINE_ERR_ENCRYPTED (no password given) or ENGINE_ERR_WRONG_PASSWORD (the
    // passwords given were wrong) when the member is left out; ENGINE_ERR_CANCELLED
    // when the caller cancelled; or the member's own error (damaged, unsupported,
    // memory).
    Failure Open(zip_t* archive, std::uint64_t index, const MemberFacts& facts, LibzipMember& member);

    // The passwords in the order Open tries them (asking the caller as Open does),
    // until `fits` accepts one: for an encrypted member whose end can be found only
    // by decrypting it. ENGINE_OK when one fits (Open then tries it first after the
    // passwords that worked); else as Open.
    int Find(const std::string& member, const std::function<bool(const char* password)>& fits);

    // The member opened last passed every check of its data: its password works.
    void MemberPassed();

    // Whether the caller chose Skip (or could not be asked) for this archive.
    bool Skipped() const { return m_skipped; }

private:
    static constexpr std::size_t kKept = 4;

    // Tries `password`; true when the member opened or failed for another reason
    // than the password (`failure` says which).
    bool Try(zip_t* archive, std::uint64_t index, const MemberFacts& facts, LibzipMember& member,
             const char* password, Failure& failure);

    const EngineCommandBlock& m_block;
    std::string m_archive;
    std::array<SecretText, kKept> m_worked;  // passwords that opened a sound member, newest last
    std::size_t m_workedCount = 0;
    SecretText m_answer;                     // the caller's last answer, until it proves right
    bool m_answerOpened = false;             // ... it opened the member open now
    bool m_skipped = false;
    int m_skipError = ENGINE_ERR_ENCRYPTED;
};

}  // namespace engine
