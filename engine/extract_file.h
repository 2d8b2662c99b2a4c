// Putting one extracted file in place, for every command that extracts:
// the directories of its stored path below the target directory, its
// destination and temporary names, and the rename that makes the finished
// temporary file the destination.
//
// An entry is decoded into a temporary file in the destination's directory
// (one with no name, or a hidden sibling) that replaces the destination only
// after its checksum proved right, so a bad checksum or a break never
// destroys a good file; no directory or file is ever written through a
// symbolic link.
#pragma once

#include <cstdint>
#include <string>

#include "common/archive_format.h"
#include "engine/engine_host.h"
#include "platform/dos/dos.h"

namespace engine {

// The directory with one backslash at its end.
std::string withBackslash(std::string dir);

// The name without a point at its end (an entry with no extension).
std::string dropTrailingPoint(std::string name);

// Where an entry goes: the target directory, the stored path (empty when
// paths are ignored) and the safe name and extension.
std::string extractDestination(const std::string& target, const std::string& path,
                               const std::string& name, const std::string& ext);

// What no extracted file may replace: the archive being read (for a set,
// the numbered volumes beside it too) and whatever lies in the run's work
// directory. Taken once per command.
struct ExtractGuard {
    dos::FileId archive, archiveDir, workDir;
    std::string archiveName;  // DOS name without extension
    bool set = false;
};
ExtractGuard extractGuard(const std::string& archivePath, const std::string& workDir, bool set);

// One entry's way to its destination.
struct Placement {
    std::string dest;        // the destination's DOS path, shown on the entry's line
    std::string why;         // empty, or "Not extracted: " and the reason
    bool fileThere = false;  // a file, or a link to one, stands at the destination
    // The destination's directory, open, and its name there ("NAME.EXT"),
    // when `why` is empty.
    dos::Directory* dir = nullptr;
    std::string name;
};

// The entry's name as the overwrite question and a test show it: name, point
// and extension as DOS takes them, no point when there is no extension.
std::string entryShortName(const qub::EntryHeader& entry);

// Maps the entry's stored path (empty when paths are ignored) and name to
// what DOS takes (safe_names.h) and judges the destination: an entry with no
// name, or whose path would pass 79 characters, is refused before any
// directory is made for it; then the directories of the path are made (none
// through a link, none over a file), and a destination that is a directory,
// a dangling link or a device, the archive itself or a work file is
// refused. A file there, or a link to one, is the overwrite question's.
// `dir` is the directory the command's last entry went to: kept open while
// the next entries go there too, else opened anew for this one's.
Placement placeEntry(const std::string& target, const std::string& storedPath,
                     const qub::EntryHeader& entry, const ExtractGuard& guard, dos::Directory& dir);

// Puts the finished temporary file in place of the destination: one link or
// rename through the DOS layer (which keeps its listing of the directory
// true), so the destination is either the old file or the new one; `temp`
// still open when it has no name (`tempHost` is the hidden sibling's path
// otherwise, `temp` closed); a read-only
// destination is made writable first, and a symbolic link there is
// replaced, never followed. 0 or the DOS error code. `place.fileThere`: the
// destination's check found a file (only then is its attribute looked at; a
// file that came meanwhile is replaced by the rename all the same).
int replaceDestination(dos::File& temp, const std::string& tempHost, const Placement& place);

// The attribute bits of an entry that an extracted file gets back.
std::uint8_t restoredAttributes(std::uint8_t entryAttr);

// Creates the temporary file in the destination's directory, with no name
// (dos::File::createUnnamed) or, where the host has no such files, under a
// name no user file has (dos::File::createSibling), and makes it the host's
// output and the file that a fatal exit or an end signal erases. 0, or the
// DOS code of a failure that is this entry's alone (the user's Cancel at a
// disk error ends the run instead).
// `made`: a file with no name already made and written in the destination's
// directory, taken in place of a new one (dos::File::createUnnamedIn).
int beginExtractedFile(EngineState& s, EngineHost& host, dos::File& temp, const Placement& place,
                       int made = -1);

// A break while decoding: the temporary file goes.
void discardExtractedFile(EngineHost& host, dos::File& temp);

// After decoding: the temporary file gets the entry's time and is closed;
// when `keep` (its checksum proved right) it takes the destination's place
// with the entry's attributes, else it goes. 0, or the DOS code of a rename
// that failed for this entry alone (the temporary file is gone then too).
int finishExtractedFile(EngineState& s, EngineHost& host, dos::File& temp, const Placement& place,
                        const qub::EntryHeader& entry, bool keep);

}  // namespace engine
