/*
 * Translates the engine's C callbacks into calls on an EngineUi object. ConnectEngineUi puts the
 * object's address and the matching functions into a command block. When the engine calls one of
 * them, it casts the context back, turns null texts into empty strings and maps the answer to the
 * block's numbers. No state is kept here, so the EngineUi must outlive every use of the block.
 */
#include "engine_callbacks.h"

namespace {

// Building a std::string from a null pointer is undefined, so null becomes empty here.
std::string Text(const char* text) { return text ? text : ""; }

int OnProgress(void* context, const char* archive, const char* member, uint64_t done, uint64_t total)
{
    return static_cast<EngineUi*>(context)->Progress(Text(archive), Text(member), done, total) ? 1 : 0;
}

int OnAskOverwrite(void* context, const char* path, const EngineOverwriteFacts* facts)
{
    OverwriteQuery query;
    query.path = Text(path);
    // Without facts the sizes and times keep the defaults of OverwriteQuery.
    if (facts) {
        query.existingSize = facts->existingSize;
        query.existingTime = facts->existingTime;
        query.newSize = facts->newSize;
        query.newTime = facts->newTime;
    }
    return ToBlockAnswer(static_cast<EngineUi*>(context)->AskOverwrite(query));
}

void OnNotice(void* context, const char* archive, const char* member, int32_t errorCode, int32_t sysErrno,
              const char* detail)
{
    static_cast<EngineUi*>(context)->Notice(Text(archive), Text(member), errorCode, sysErrno, Text(detail));
}

int OnAskPassword(void* context, const char* archive, const char* member, int32_t wrong, char* buffer,
                  size_t size)
{
    switch (static_cast<EngineUi*>(context)->AskPassword(Text(archive), Text(member), wrong != 0, buffer, size)) {
    case PasswordAnswer::Ok: return ENGINE_PASSWORD_OK;
    case PasswordAnswer::Cancel: return ENGINE_PASSWORD_CANCEL;
    case PasswordAnswer::Skip: break;
    }
    return ENGINE_PASSWORD_SKIP;
}

void OnPasswordWorked(void* context, const char* archive)
{
    static_cast<EngineUi*>(context)->PasswordWorked(Text(archive));
}

}  // namespace

int ToBlockAnswer(OverwriteAnswer answer)
{
    switch (answer) {
    case OverwriteAnswer::Yes: return ENGINE_ANSWER_YES;
    case OverwriteAnswer::YesToAll: return ENGINE_ANSWER_YES_TO_ALL;
    case OverwriteAnswer::NoToAll: return ENGINE_ANSWER_NO_TO_ALL;
    case OverwriteAnswer::Cancel: return ENGINE_ANSWER_CANCEL;
    // No shares the last return, so a value without a case also counts as No.
    case OverwriteAnswer::No: break;
    }
    return ENGINE_ANSWER_NO;
}

void ConnectEngineUi(EngineCommandBlock& block, EngineUi* ui)
{
    // The callbacks cast this back to EngineUi*, so it must be stored as exactly that pointer
    // type, not as one to a derived class.
    block.callbackContext = ui;
    block.progress = ui ? &OnProgress : nullptr;
    block.askOverwrite = ui ? &OnAskOverwrite : nullptr;
    block.notice = ui ? &OnNotice : nullptr;
    block.askPassword = ui ? &OnAskPassword : nullptr;
    block.passwordWorked = ui ? &OnPasswordWorked : nullptr;
}
