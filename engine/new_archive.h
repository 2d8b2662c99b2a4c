// What the two commands that write a whole new archive around the request's
// items share: "MVA" (a multiple-volume set) and "SEA" (an archive behind
// the self-extractor). Both put the request's file count and byte total into
// the header, take the comment from the request's comment file.
#pragma once

#include <string>

#include "common/archive_format.h"
#include "engine/engine_host.h"
#include "engine/engine_state.h"

namespace engine {

// Reads at most 8192 bytes of the request's comment file into `comment`
// (empty without one). False after the error box "File NAME not found".
bool readCommentFile(EngineState& s, EngineHost& host, std::string& comment);

// The header's 16-bit file count holds the request's count: false after an
// error box when the request names more files than that.
bool headerCountFits(EngineState& s, bool selfExtracting);

// The header of a new set or self-extracting archive: the request's file
// count and byte total, and the comment's length.
qub::ArchiveHeader newArchiveHeader(const EngineState& s, std::size_t commentLength);

// True when the item is the file `dosPath` itself (same device and inode):
// it is then logged on its own line, counted as not stored and skipped.
bool skipIfSameFile(EngineState& s, const std::string& item, const std::string& dosPath);

}  // namespace engine
