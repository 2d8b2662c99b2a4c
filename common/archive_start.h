// Where the archive in a file starts: 0 for an archive file, or the
// length of the stub a self-extracting file begins with. The entries'
// offsets stay those of the whole file, so an entry is found where it is
// whatever comes before the archive.
#pragma once

#include <array>
#include <cstdint>

#include "common/archive_format.h"
#include "common/archive_reader.h"
#include "platform/dos/dos.h"

namespace qub {

// Where the archive of the host file `fd` starts: 0 for an archive (also
// one of a newer version, so that its reader can name the version); for a
// self-extracting file the length of its ELF stub, or of a DOS program
// (from its MZ header), checked by the archive header found there; with
// `unknownStubs`, failing both, the first archive header in the file
// followed by an entry or the end of the file. -1 when there is none.
std::int64_t findArchiveStart(int fd, bool unknownStubs = true);

// The same for an open DOS file, read through its host file, for stubs of
// known layout only (the whole file is not searched): what the manager
// opens as an archive.
std::int64_t archiveStartOf(const dos::File& file);

// The archive header of an open DOS file: the 12 bytes at 0 when the file
// starts with the archive tag, otherwise those behind a stub of known
// layout. `found` is false when neither is there (the file is shorter than
// a header, or no archive); `error` is the DOS code of a failed read.
// `problem` says the same as the reader does: IoError, NotArchive, or
// VersionTooHigh for a header found of a version QUB does not read.
struct LocatedHeader {
    int error = 0;
    bool found = false;
    ArchiveProblem problem = ArchiveProblem::NotArchive;
    std::uint64_t base = 0;  // where the archive starts in the file
    std::array<std::uint8_t, kArchiveHeaderSize> bytes{};
    ArchiveHeader header;
};
LocatedHeader locateArchiveHeader(dos::File& file);

}  // namespace qub
