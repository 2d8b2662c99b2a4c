// The record file shared by the request file, the deletion list and the
// configuration file: fixed 80-byte records, each a length byte followed by
// 79 character positions of which only the first `length` mean anything.
//
// buildRecord and parseRecord are the only places that know the record
// layout. RecordFile reads and writes such records through the DOS layer and
// reports every failure as a DOS code; reading a record past the end of the
// file is reported as an I/O error (code 100), as DOS reports it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qub {

constexpr std::size_t kRecordSize = 80;
constexpr std::size_t kRecordTextMax = 79;
// The run-time code for a read past the end of a file of records.
constexpr int kReadPastEnd = 100;
// The run-time code for a record that could not be written whole.
constexpr int kDiskWriteError = 101;

using RecordBytes = std::array<std::uint8_t, kRecordSize>;

// Text longer than 79 characters is cut; unused positions are zero.
RecordBytes buildRecord(std::string_view text);
// The text of a record; a length byte above 79 counts as 79.
std::string parseRecord(const std::uint8_t* record);

class RecordFile {
  public:
    enum class Mode {
        Read,       // existing file, read only
        ReadWrite,  // existing file, read and write
        Create,     // new or truncated file, read and write, mode 0600
    };

    RecordFile();
    ~RecordFile();  // closes the file if still open
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Each returns 0 or the DOS error code.
    int open(const std::string& dosPath, Mode mode);
    int close();
    // Reads the record at the current position and moves past it.
    int read(std::string& text);
    // Writes `text` as a record at the current position and moves past it.
    int write(std::string_view text);
    // Writes the records one after the other, in as few host writes as fit
    // a buffer: a request of many items.
    int writeAll(const std::vector<std::string>& texts);
    // Positions at record `index` (0-based: index 0 is at byte 0).
    int seek(std::uint32_t index);
    // Whole records in the file; a partial record at the end is not counted.
    int count(std::uint32_t& records);
    bool eof();  // no whole record left at the current position
    bool isOpen() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qub
