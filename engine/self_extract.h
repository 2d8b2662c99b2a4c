// Self-extracting archives: "SEA" appends a complete archive to the copy of
// the self-extractor program (QUBSFX.OVL) that the shell made under the
// ".EXE" name. The stub's bytes are not touched; the archive starts at the
// stub's length, with the request's file count and byte total in its header.
#pragma once

#include "engine/engine_state.h"

namespace engine {

void selfExtractCommand(EngineState& s);

}  // namespace engine
