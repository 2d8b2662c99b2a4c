// The engine's commands. Each works on the engine state filled by the
// start-up (archive open, request read) and reports through its Progress.
#pragma once

#include "engine/engine_state.h"

namespace engine {

void addCommand(EngineState& s);
void freshenCommand(EngineState& s);
void updateCommand(EngineState& s);
// "extract" (paths ignored) and "extractpath".
void extractCommand(EngineState& s);
void testCommand(EngineState& s);

}  // namespace engine
