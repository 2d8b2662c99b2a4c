// The archive changes that need no compression: deleting entries and
// replacing the archive comment or a file comment. Each rewrites the archive
// into the temporary archive and copies that over the target with the
// temporary-archive copy, so a failure part way leaves the old archive whole.
// The shell's "Delete in Archive" and comment editor and the command line
// share them.
//
// Read errors and the creation of the temporary archive go to the I/O error
// exit; a short write to the temporary archive to "Disk Full" (the temporary
// archive is closed and deleted first).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/disk_error.h"

namespace qub {

// Comments written back by the shell and the command line: at most 8191
// bytes (the engine reads up to 8192 from a comment file).
constexpr std::size_t kMaxEditedComment = 8191;

enum class EditResult {
    Done,            // the archive holds the change
    Unchanged,       // nothing to do (an empty comment), the archive as it was
    Damaged,         // the archive's structure is damaged; nothing changed
    NotFound,        // no entry at the given offset
    Break,           // Esc between two entries; nothing changed
    NotEnoughSpace,  // the copy back was refused; the archive as it was
    Busy,            // another run is changing the archive (message shown); nothing changed
};

struct ArchiveEdit {
    std::string archivePath;  // DOS path of the archive
    std::string workDir;      // the work directory, ending in '\'
    bool cancelled = false;   // the critical-error cancelled flag
    // Tested after each copied entry: true to abandon the deletion.
    std::function<bool()> escPressed;
};

// Copies the archive without the entries whose offsets are listed, and
// without entries carrying the skip flag. The header (file count and total
// included) and the archive comment are copied unchanged.
EditResult deleteEntries(const ArchiveEdit& edit, const std::vector<std::uint32_t>& offsets);

// Stores `comment` (cut to 8191 bytes) as the archive comment. An empty
// comment leaves the archive unchanged.
EditResult setArchiveComment(const ArchiveEdit& edit, std::string_view comment);

// Stores `comment` (cut to 8191 bytes) as the file comment of the entry at
// `offset`, growing or shrinking its entry length by the difference. An
// empty comment leaves the archive unchanged.
EditResult setFileComment(const ArchiveEdit& edit, std::uint32_t offset, std::string_view comment);

}  // namespace qub
