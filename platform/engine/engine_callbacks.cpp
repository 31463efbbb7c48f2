#include "engine_callbacks.h"

namespace {

std::string Text(const char* text) { return text ? text : ""; }

int OnProgress(void* context, const char* archive, const char* member, uint64_t done, uint64_t total)
{
    return static_cast<EngineUi*>(context)->Progress(Text(archive), Text(member), done, total) ? 1 : 0;
}

int OnAskOverwrite(void* context, const char* path)
{
    return ToBlockAnswer(static_cast<EngineUi*>(context)->AskOverwrite(Text(path)));
}

void OnNotice(void* context, const char* archive, const char* member, int32_t errorCode, int32_t sysErrno,
              const char* detail)
{
    static_cast<EngineUi*>(context)->Notice(Text(archive), Text(member), errorCode, sysErrno, Text(detail));
}

}  // namespace

int ToBlockAnswer(OverwriteAnswer answer)
{
    switch (answer) {
    case OverwriteAnswer::Yes: return ENGINE_ANSWER_YES;
    case OverwriteAnswer::YesToAll: return ENGINE_ANSWER_YES_TO_ALL;
    case OverwriteAnswer::NoToAll: return ENGINE_ANSWER_NO_TO_ALL;
    case OverwriteAnswer::No: break;
    }
    return ENGINE_ANSWER_NO;
}

void ConnectEngineUi(EngineCommandBlock& block, EngineUi* ui)
{
    block.callbackContext = ui;
    block.progress = ui ? &OnProgress : nullptr;
    block.askOverwrite = ui ? &OnAskOverwrite : nullptr;
    block.notice = ui ? &OnNotice : nullptr;
}
