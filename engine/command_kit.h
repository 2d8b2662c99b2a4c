// The engine's command toolkit: the building blocks every archive command
// shares (add, freshen and update, extraction and testing, the multiple-volume
// and self-extracting writers). Each works on the engine state the start-up
// filled and ends through the engine's fatal exits on a failed host call.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/core.h"
#include "engine/engine_host.h"
#include "engine/engine_state.h"

namespace engine {

// A file that is left out: its line, the reason beside it, and one more in
// s.filesNotStored.
void logNotStored(EngineState& s, const std::string& name, std::string_view why);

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

// Reads up to n bytes of f (fewer only at its end); a read error ends
// through the I/O error exit.
std::size_t readUpTo(EngineHost& host, dos::File& f, void* bytes, std::size_t n);

// The archive header at `at` of the open archive, which start-up has
// already judged; the file is left just past it. A seek or read error ends
// through the I/O error exit, a file shorter than a header as a read past
// its end.
qub::ArchiveHeader readArchiveHeaderAt(EngineHost& host, dos::File& archive, std::uint64_t at);

// Writes all n bytes to f; a write error ends through the I/O error exit, a
// short write (the disk filled up) through "Disk full".
void writeAll(EngineHost& host, dos::File& f, const void* bytes, std::size_t n);

// Goes back to the request's first item.
void rewindRequest(EngineState& s, EngineHost& host);

// The next request item that is not blank (a blank one was taken care of
// already). False after the last item.
bool nextRequestItem(EngineState& s, EngineHost& host, std::string& item);

// Stores every request item left (blank ones are done already) through
// storeFile, adding each stored one to the deletion list; `skip`, when
// given, leaves an item out before anything of it is written. False on a
// break, with the last entry incomplete: the caller cleans up.
//
// With more than one thread the items after the one being stored are
// opened, read and coded ahead of their turn; the archive, the lines and
// every question are those of the items stored one after the other. An
// item that `atTurnOnly` names is opened only at its turn (a file the
// command itself may write meanwhile).
bool storeRequestItems(EngineState& s, core::CoreState& core, EngineHost& host,
                       const std::function<bool(const std::string&)>& skip = {},
                       const std::function<bool(const std::string&)>& atTurnOnly = {});

// Creates the deletion list when files are to be deleted after archiving.
void openDeletionList(EngineState& s, EngineHost& host);
// Adds a stored item to the deletion list (when deleting after archiving).
void noteForDeletion(EngineState& s, EngineHost& host, const std::string& item);

// The deletion after archiving: every name of the deletion list is shown in
// the notice box and deleted (read-only and hidden bits cleared first;
// failures ignored) until Esc; then the list is closed and deleted.
void deleteStoredFiles(EngineState& s);

// The box that tells how many files were left out, when any were.
void reportFilesNotStored(EngineState& s);

// A core set up for this command's method, compressing or decoding as the
// verb table says for s.verb, or null after the "Not enough memory " box.
std::unique_ptr<core::CoreState> setUpCore(EngineState& s);

// setUpCore for the commands that decode: the host reads the opened
// archive, which is the first volume too; `test` only judges checksums.
std::unique_ptr<core::CoreState> setUpReadingCore(EngineState& s, EngineHost& host, bool test);

}  // namespace engine
