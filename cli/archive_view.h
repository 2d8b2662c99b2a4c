// What the command line reads from an archive itself: where the archive
// starts in its file (0, or behind the stub of a self-extracting file), its
// entries, and the archive window's listing lines and totals.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/archive_format.h"
#include "common/archive_reader.h"
#include "common/archive_start.h"

namespace cli {

// Where the archive of a host file starts (common/archive_start.h).
using qub::findArchiveStart;

struct ListedEntry {
    std::uint64_t offset = 0;  // file position of the entry header (in its volume)
    qub::EntryHeader header;
    std::string path, comment;
    // A file of a set listed once: the compressed bytes of its parts on the
    // later volumes, and the index of the volume its first part is on.
    std::uint64_t laterParts = 0;
    unsigned parts = 1;
    bool allParts = false;  // its last part was read
    std::size_t volume = 0;
};

struct ArchiveContents {
    qub::ArchiveHeader header;
    std::string comment;
    std::vector<ListedEntry> entries;  // skipped entries left out
    qub::ArchiveProblem problem = qub::ArchiveProblem::None;
    int ioError = 0;
    // The names of the volumes the entries come from: the archive alone, or
    // the volumes of a set read whole (the first one first).
    std::vector<std::string> volumes;
};

// Reads the archive of host file `fd` starting at `base`.
ArchiveContents readContents(int fd, std::uint64_t base);

// The message for an archive (or volume) named `shortName` that cannot be
// read, or empty.
std::string problemText(const ArchiveContents& c, const std::string& shortName);

// True when the archive is the first volume of a set whose files go on in
// further volumes: an entry continues in the next volume, or the header
// counts more files than this volume begins (it ended at an entry boundary).
bool firstVolumeOfSet(const ArchiveContents& c);

// A further volume of a set by its number (1 for the extension .001): the
// host file open for reading and its name; fd -1 when the file is not there
// (the name is then the one it would have).
struct VolumeFile {
    int fd = -1;
    std::string name;
};
using VolumeOpener = std::function<VolumeFile(int number)>;

// Adds the further volumes of the set whose first volume `set` holds: every
// entry of every volume, a file split between volumes once (its first
// part's line with the compressed bytes of all its parts, the checksum of
// its last).
// Volumes are read while a file goes on or the files the header counts are
// not all begun. Each volume that is missing or damaged gives a message in
// `problems`; the entries read so far stay.
void readFurtherVolumes(ArchiveContents& set, const VolumeOpener& open,
                        std::vector<std::string>& problems);

// The listing line of the archive window (83 characters, the selection mark
// blank) and its two text rows.
std::string listingLine(const ListedEntry& e);
std::string listingHeader();
std::string totalLine(const std::vector<ListedEntry>& entries);
// The line after the totals of a set read whole: how many volumes, from the
// first to the last.
std::string volumesLine(const std::vector<std::string>& volumes);

// `qub l -v`: the line below an entry's listing line with its stored path,
// how its data is coded, its stored checksum and its flags.
std::string verboseLine(const ListedEntry& e);

// `qub l --json`: the archive's listing as one JSON object (entries with
// name, path, sizes, date, attributes, flags, checksum, the volume it
// begins on, its parts and comment; the volumes, the archive comment and the
// totals), names and comments as UTF-8.
std::string listingJson(const ArchiveContents& c, const std::string& archiveName);

// True when `pattern` (NAME.EXT or DIR\NAME.EXT, DOS wildcards, any case,
// `/` read as `\`) names the entry. A pattern without a directory matches
// the name in any directory.
bool entryMatches(const std::string& pattern, const ListedEntry& e);

}  // namespace cli
