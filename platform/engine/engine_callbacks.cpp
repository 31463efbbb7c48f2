#include "engine_callbacks.h"

namespace {

int OnProgress(void* context, const char* archive, const char* member, uint64_t done, uint64_t total)
{
    return static_cast<EngineUi*>(context)->Progress(archive ? archive : "", member ? member : "", done,
                                                     total)
               ? 1
               : 0;
}

int OnAskOverwrite(void* context, const char* path)
{
    switch (static_cast<EngineUi*>(context)->AskOverwrite(path ? path : "")) {
    case EngineUi::OverwriteAnswer::Yes: return ENGINE_ANSWER_YES;
    case EngineUi::OverwriteAnswer::YesToAll: return ENGINE_ANSWER_YES_TO_ALL;
    case EngineUi::OverwriteAnswer::NoToAll: return ENGINE_ANSWER_NO_TO_ALL;
    case EngineUi::OverwriteAnswer::No: break;
    }
    return ENGINE_ANSWER_NO;
}

}  // namespace

void ConnectEngineUi(EngineCommandBlock& block, EngineUi* ui)
{
    block.callbackContext = ui;
    block.progress = ui ? &OnProgress : nullptr;
    block.askOverwrite = ui ? &OnAskOverwrite : nullptr;
}
