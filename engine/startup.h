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

// Fills the work-file paths of s from s.workDir, and the archive's drive
// and short name from s.archivePath.
void deriveNames(EngineState& s);

enum class ArchiveProbe {
    Opened,      // s.archive is open (existing, or created empty for a writing verb)
    NotArchive,  // shorter than an archive header
    Failed,      // the DOS code is in `error`
};

// Opens or creates the archive of the request as the command of s.verb
// needs it: reading verbs open it for reading only and never create it; the
// others open an existing one for reading and writing or create it empty.
// Sets s.archiveExisted.
ArchiveProbe openArchiveForCommand(EngineState& s, int& error);

// Calls the command of s.verb; false when the verb names none.
bool dispatch(EngineState& s);

}  // namespace engine
