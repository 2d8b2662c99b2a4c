// The engine's commands. Each works on the engine state filled by the
// start-up (archive open, request read) and reports through its Progress.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/core.h"
#include "engine/engine_host.h"
#include "engine/engine_state.h"

namespace engine {

void addCommand(EngineState& s);
void freshenCommand(EngineState& s);
void updateCommand(EngineState& s);
// "extract" (paths ignored) and "extractpath".
void extractCommand(EngineState& s);
void testCommand(EngineState& s);

// ---- Building blocks the archive-writing commands share -------------------

// Result of storing one request item.
enum class StoreResult {
    Stored,     // a complete entry was appended
    NotStored,  // the file could not be read (or must not be): logged, skipped
    Break,      // Esc during the file: the entry is incomplete
};

// Stores one file as an entry at the end of s.output: finds out first
// whether it can be read at all (a file that cannot be opened, one of 2 GiB
// or more, the archive itself or a work file is logged on its own line,
// counted in s.filesNotStored and skipped before anything is written), then
// runs the compress driver.
StoreResult storeFile(EngineState& s, core::CoreState& core, EngineHost& host,
                      const std::string& name);

// The deletion after archiving: every name of the deletion list is shown in
// the notice box and deleted (read-only and hidden bits cleared first;
// failures ignored) until Esc; then the list is closed and deleted.
void deleteStoredFiles(EngineState& s);

// The box that tells how many files were left out, when any were.
void reportFilesNotStored(EngineState& s);

// A core set up for this command's method and verb, or null after the
// "Not enough memory " box.
std::unique_ptr<core::CoreState> setUpCore(EngineState& s);

}  // namespace engine
