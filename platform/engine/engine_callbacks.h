#pragma once
// Bridges the command block's C callbacks to an EngineUi.

#include "engine_block.h"
#include "engine_ui.h"

void ConnectEngineUi(EngineCommandBlock& block, EngineUi* ui);

// The block's answer number for an overwrite answer.
int ToBlockAnswer(OverwriteAnswer answer);
