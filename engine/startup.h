// The engine's start-up: the start-token check, and the run of the one
// request (critical-error handler, request, names, archive probe, dispatch,
// close) that QUBWORK.OVL and qub share.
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
    Busy,        // another run is writing the archive (archiveBusyText)
    Failed,      // the DOS code is in `error`
};

// Opens or creates the archive of the request as the command of s.verb
// needs it: reading verbs open it for reading only and never create it; the
// others lock an existing one (one writer per archive, held until the run
// ends) and open it for reading and writing. A new archive is not created
// here by add, freshen and update, which write it beside its name and put
// it in place when it is complete; the other writers create it empty. Sets
// s.archiveExisted.
ArchiveProbe openArchiveForCommand(EngineState& s, int& error);

// Calls the command of s.verb (the verb table in common/request_file.h
// names it, and whether the stored paths are used); false when the verb
// names none.
bool dispatch(EngineState& s);

// Where a run stopped before its command could start.
enum class RunStop {
    None,        // the command ran, or the verb is none of the engine's
    Request,     // the request file could not be read (DOS code in `error`)
    NotArchive,  // the archive is shorter than an archive header
    Busy,        // another run is writing the archive (archiveBusyText)
    Archive,     // the archive could not be opened or created (`error`)
};

struct RunResult {
    RunStop stop = RunStop::None;
    int error = 0;
};

// The engine's run of one request, the same for QUBWORK.OVL and for qub:
// the critical-error handler (Retry or Cancel asked through s.progress),
// the request read from s.requestPath, the names derived, the archive
// opened as the verb needs it, the command dispatched, and the archive,
// output and request closed. The caller sets s.progress, the directories
// (with deriveNames) and any setting the request does not carry, and says
// what a stop means to its user.
RunResult runRequest(EngineState& s);

}  // namespace engine
