// What the command line reads from an archive itself: where the archive
// starts in its file (0, or behind the stub of a self-extracting file), its
// entries, and the archive window's listing lines and totals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/archive_format.h"
#include "common/archive_reader.h"
#include "common/archive_start.h"

namespace cli {

// Where the archive of a host file starts (common/archive_start.h).
using qub::findArchiveStart;

struct ListedEntry {
    std::uint64_t offset = 0;  // file position of the entry header
    qub::EntryHeader header;
    std::string path, comment;
};

struct ArchiveContents {
    qub::ArchiveHeader header;
    std::string comment;
    std::vector<ListedEntry> entries;  // skipped entries left out
    qub::ArchiveProblem problem = qub::ArchiveProblem::None;
    int ioError = 0;
};

// Reads the archive of host file `fd` starting at `base`.
ArchiveContents readContents(int fd, std::uint64_t base);

// The listing line of the archive window (83 characters, the selection mark
// blank) and its two text rows.
std::string listingLine(const ListedEntry& e);
std::string listingHeader();
std::string totalLine(const std::vector<ListedEntry>& entries);

// `qub l -v`: the line below an entry's listing line with its stored path,
// how its data is coded, its stored checksum and its flags.
std::string verboseLine(const ListedEntry& e);

// `qub l --json`: the archive's listing as one JSON object (entries with
// name, path, sizes, date, attributes, flags, checksum and comment; the
// archive comment and the totals), names and comments as UTF-8.
std::string listingJson(const ArchiveContents& c, const std::string& archiveName);

// True when `pattern` (NAME.EXT or DIR\NAME.EXT, DOS wildcards, any case,
// `/` read as `\`) names the entry. A pattern without a directory matches
// the name in any directory.
bool entryMatches(const std::string& pattern, const ListedEntry& e);

}  // namespace cli
