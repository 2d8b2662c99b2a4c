// The archive format on an open file of the DOS layer: a ByteSource over a
// file for the walker, reading and checking the header, and writing an
// entry with a provisional header that is rewritten once the entry's length
// and checksum are known.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/archive_format.h"
#include "common/archive_reader.h"
#include "platform/dos/dos.h"

namespace qub {

// The return of the writers below when the disk took fewer bytes than
// asked: the caller's cue for "Disk Full".
constexpr int kShortWrite = 101;  // the code RecordFile gives a record not written whole

// Reads an open archive for the walker. The file position moves.
class FileSource : public ByteSource {
  public:
    explicit FileSource(dos::File& file) : file_(file) {}
    std::uint64_t size() override;
    long long readAt(std::uint64_t offset, void* buf, std::size_t n) override;
    int ioError() const override { return error_; }

  private:
    dos::File& file_;
    int error_ = 0;
};

// Writes the 12-byte header and the comment at the present position.
int writeArchiveHeader(dos::File& file, const ArchiveHeader& header, std::string_view comment);

// Writes the entry header as it stands (entry length, checksum and flags
// still provisional), the stored path and the file comment at the present
// position; `headerPos` receives the entry's offset. The header's path and
// comment lengths are taken from the texts given (the path cut to 67).
int beginEntry(dos::File& file, EntryHeader& header, std::string_view path,
               std::string_view comment, std::int64_t& headerPos);
// Writes the final header over the provisional one at `headerPos` and
// returns to where the file stood.
int rewriteEntryHeader(dos::File& file, std::int64_t headerPos, const EntryHeader& header);

}  // namespace qub
