// Putting one extracted file in place, for every command that extracts:
// the directories of its stored path below the target directory, its
// destination and temporary names, and the rename that makes the finished
// temporary file the destination.
//
// An entry is decoded into a sibling temporary file that replaces the destination only after its
// checksum proved right, so a bad checksum or a break never destroys a good
// file; no directory or file is ever written through a symbolic link.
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

// Creates the directories of the (safe) stored path below the target
// directory. False when one of them is a symbolic link.
bool makeStoredDirs(const std::string& target, const std::string& path);

// Where an entry goes: the target directory, the stored path (empty when
// paths are ignored) and the safe name and extension.
std::string extractDestination(const std::string& target, const std::string& path,
                               const std::string& name, const std::string& ext);

// Puts the finished temporary file in place of the destination: one rename
// through the DOS layer (which keeps its listing of the directory true), so
// the destination is either the old file or the new one; a read-only
// destination is made writable first, and a symbolic link there is
// replaced, never followed. 0 or the DOS error code.
int replaceDestination(const std::string& tempHost, const std::string& dest);

// The attribute bits of an entry that an extracted file gets back.
std::uint8_t restoredAttributes(std::uint8_t entryAttr);

// Creates the temporary file beside the destination (exclusively, under a
// name no user file has: dos::File::createSibling) and makes it the host's
// output and the file that a fatal exit or an end signal erases.
void beginExtractedFile(EngineHost& host, dos::File& temp, const std::string& dest);

// A break while decoding: the temporary file goes.
void discardExtractedFile(EngineHost& host, dos::File& temp);

// After decoding: the temporary file gets the entry's time and is closed;
// when `keep` (its checksum proved right) it takes the destination's place
// with the entry's attributes, else it goes.
void finishExtractedFile(EngineHost& host, dos::File& temp, const std::string& dest,
                         const qub::EntryHeader& entry, bool keep);

}  // namespace engine
