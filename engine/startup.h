// The engine's start-up: the start-token check, the critical-error handler,
// the request, the password key, the archive probe and the dispatch of the
// one command of this run.
#pragma once

#include <string_view>

#include "engine/engine_state.h"

namespace engine {

// The whole run of QUBWORK.OVL; returns its exit code (the fatal exits end
// the program themselves with exit code 1).
int runEngine(int argc, const char* const* argv);

// Reads records 1 to 8 of the request file (s.requestPath), leaving it open
// for the command's items. 0 or the DOS error code.
int readRequest(EngineState& s);

// Calls the command of s.verb; false when the verb names none.
bool dispatch(EngineState& s);

}  // namespace engine
