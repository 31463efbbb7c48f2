/*
 * Works through the candidate passwords for one archive's encrypted members and keeps the outcome
 * from member to member. Open and Find walk the same order and share the kept passwords, the
 * pending answer and the skip state, so an answer accepted in Find is still there for a later
 * Open. An answer that opened a member joins the kept ones only when MemberPassed follows that
 * Open.
 */
#include "archive_password.h"

#include <utility>

namespace engine {

// Holds `block` by reference, so it must outlive this object.
ArchivePassword::ArchivePassword(const EngineCommandBlock& block, std::string archive)
    : m_block(block), m_archive(std::move(archive))
{
}

// Only ENGINE_ERR_WRONG_PASSWORD moves the search on; any other failure ends it and is handed back
// in `failure`.
bool ArchivePassword::Try(zip_t* archive, std::uint64_t index, const MemberFacts& facts, LibzipMember& member,
                          const char* password, Failure& failure)
{
    failure = member.Open(archive, index, facts, password);
    return failure.error != ENGINE_ERR_WRONG_PASSWORD;
}

Failure ArchivePassword::Open(zip_t* archive, std::uint64_t index, const MemberFacts& facts, LibzipMember& member)
{
    // Reset first, so that MemberPassed cannot credit this member with an answer that opened an
    // earlier one.
    m_answerOpened = false;
    if (m_skipped) return Fail(m_skipError);
    Failure error;
    // Whether a password the caller gave for this archive was refused by this member.
    bool wrong = false;
    // Newest first: with three kept, the indexes run 2, 1, 0; with none kept the loop ends at
    // once.
    for (std::size_t i = m_workedCount; i-- > 0;) {
        if (Try(archive, index, facts, member, m_worked[i].Text(), error)) return error;
        wrong = true;
    }
    if (!m_answer.Empty()) {
        if (Try(archive, index, facts, member, m_answer.Text(), error)) {
            m_answerOpened = !error;
            return error;
        }
        wrong = true;
    }
    if (m_block.password && *m_block.password) {
        if (Try(archive, index, facts, member, m_block.password, error)) return error;
        m_skipError = ENGINE_ERR_WRONG_PASSWORD;
    }
    for (;;) {
        m_answer.Clear();
        if (!m_block.askPassword) break;
        const int answer = m_block.askPassword(m_block.callbackContext, m_archive.c_str(), facts.name.c_str(),
                                               wrong ? 1 : 0, m_answer.Buffer(), SecretText::Capacity());
        m_answer.Settle();
        if (answer == ENGINE_PASSWORD_CANCEL) {
            // A cancel is not recorded as a skip: a later call would search and ask again.
            m_answer.Clear();
            return Fail(ENGINE_ERR_CANCELLED);
        }
        if (answer != ENGINE_PASSWORD_OK) break;
        if (Try(archive, index, facts, member, m_answer.Text(), error)) {
            m_answerOpened = !error;
            return error;
        }
        wrong = true;
        m_skipError = ENGINE_ERR_WRONG_PASSWORD;
    }
    // The error is kept for later calls: ENGINE_ERR_ENCRYPTED until the block's password or an
    // answer has been refused, ENGINE_ERR_WRONG_PASSWORD from then on.
    m_answer.Clear();
    m_skipped = true;
    return Fail(m_skipError);
}

int ArchivePassword::Find(const std::string& member, const std::function<bool(const char* password)>& fits)
{
    if (m_skipped) return m_skipError;
    bool wrong = false;
    for (std::size_t i = m_workedCount; i-- > 0;) {
        if (fits(m_worked[i].Text())) return ENGINE_OK;
        wrong = true;
    }
    if (!m_answer.Empty()) {
        if (fits(m_answer.Text())) return ENGINE_OK;
        wrong = true;
    }
    if (m_block.password && *m_block.password) {
        if (fits(m_block.password)) return ENGINE_OK;
        m_skipError = ENGINE_ERR_WRONG_PASSWORD;
    }
    for (;;) {
        m_answer.Clear();
        if (!m_block.askPassword) break;
        const int answer = m_block.askPassword(m_block.callbackContext, m_archive.c_str(), member.c_str(),
                                               wrong ? 1 : 0, m_answer.Buffer(), SecretText::Capacity());
        m_answer.Settle();
        if (answer == ENGINE_PASSWORD_CANCEL) {
            m_answer.Clear();
            return ENGINE_ERR_CANCELLED;
        }
        if (answer != ENGINE_PASSWORD_OK) break;
        // The accepted answer stays in m_answer for Open to try; it is not yet counted among the
        // passwords that worked.
        if (fits(m_answer.Text())) return ENGINE_OK;
        wrong = true;
        m_skipError = ENGINE_ERR_WRONG_PASSWORD;
    }
    m_answer.Clear();
    m_skipped = true;
    return m_skipError;
}

void ArchivePassword::MemberPassed()
{
    if (!m_answerOpened) return;
    m_answerOpened = false;
    // With four kept, slots 1 to 3 move down to 0 to 2, the count drops to 3, and the answer
    // becomes the newest in slot 3.
    if (m_workedCount == kKept) {
        // The oldest gives way.
        for (std::size_t i = 1; i < kKept; ++i) m_worked[i - 1].Assign(m_worked[i].Text());
        --m_workedCount;
    }
    m_worked[m_workedCount++].Assign(m_answer.Text());
    m_answer.Clear();
    if (m_block.passwordWorked) m_block.passwordWorked(m_block.callbackContext, m_archive.c_str());
}

}  // namespace engine
