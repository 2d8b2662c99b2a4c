// The one reader of archive bytes: whether an archive header is one QUB
// reads, whether an entry header is whole, and what is wrong when it is not.
// Every program asks here (the engine's commands, the multiple-volume
// reader, the self-extractor, the shell's listing, qub's archive view), so a
// damaged archive is judged alike everywhere; the fuzz target drives these
// functions.
//
// An entry is whole when
//   - its 35 header bytes could be read and begin with the tag 94h 1Ch
//     (else BadEntryTag: a cut-short header is the same damage as a wrong tag),
//   - its entry length covers at least its header, path and comment
//     (else EntryTooShort; following such a length would never move a walk
//     forward),
//   - and, as far as the caller's EntryFit asks, it ends before the end of
//     its file or volume (else EntryPastEnd).
// The checks are made in that order and the first that fails is the answer.
//
// Three ways in, from the lowest:
//   judgeEntryHeader   bytes the caller read itself (through its own
//                      retrying reads, a volume set, pread), judged;
//   readEntryHeaderAt  the header read from a ByteSource and judged;
//   readEntryAt        the same, then the stored path and the file comment;
// and walkEntries, which follows the chain with readEntryAt.
// None of them reads the compressed data; a caller that does so finds a cut
// in it itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/archive_format.h"

namespace qub {

// Random access to an archive's bytes (a file, or memory for tests and the
// fuzz target).
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() = 0;
    // Reads up to n bytes at offset; returns the number read, or -1 on an
    // I/O error (the DOS code in ioError()).
    virtual long long readAt(std::uint64_t offset, void* buf, std::size_t n) = 0;
    virtual int ioError() const { return 0; }
};

class MemorySource : public ByteSource {
  public:
    MemorySource(const void* data, std::size_t size)
        : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    std::uint64_t size() override { return size_; }
    long long readAt(std::uint64_t offset, void* buf, std::size_t n) override;

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A source read `base` bytes into another: the archive behind a stub as
// the readers of whole archives see it.
class OffsetSource : public ByteSource {
  public:
    OffsetSource(ByteSource& inner, std::uint64_t base) : inner_(inner), base_(base) {}
    std::uint64_t size() override {
        const std::uint64_t n = inner_.size();
        return n > base_ ? n - base_ : 0;
    }
    long long readAt(std::uint64_t offset, void* buf, std::size_t n) override {
        return inner_.readAt(base_ + offset, buf, n);
    }
    int ioError() const override { return inner_.ioError(); }

  private:
    ByteSource& inner_;
    std::uint64_t base_;
};

// What is wrong with an archive or with one of its entries.
enum class ArchiveProblem {
    None,
    TooShort,        // fewer than 12 bytes
    NotArchive,      // bytes 0-1 are not ADh 36h
    VersionTooHigh,  // version byte above 22h
    BadEntryTag,     // an entry header without 94h 1Ch (or cut short)
    EntryPastEnd,    // entry offset + entry length beyond the end of the file
    EntryTooShort,   // entry length below 35 + path length + comment length
    IoError,         // the source failed; see the ioError that goes with it
};

// True for the problems that are damage to the entry chain (BadEntryTag,
// EntryPastEnd, EntryTooShort), as opposed to a file that is no archive of
// ours or could not be read.
bool isEntryDamage(ArchiveProblem p);

// Header checks in the order the shell makes them.
ArchiveProblem checkArchiveHeader(ByteSource& src, ArchiveHeader& out);

// How much of an entry must lie before the end of its file (or volume).
enum class EntryFit {
    // Header, path, comment and data: a reader that goes on to the entry
    // after it, or copies it, needs all of it.
    Whole,
    // Whole, except for a skipped entry: it is never read, so running past
    // the end is no damage for it; a walk simply ends there.
    WholeUnlessSkipped,
    // Only the 35 header bytes: the caller reads path, comment and data
    // itself and meets a cut in them as it reads.
    HeaderOnly,
};

// Judges the entry header whose first `got` bytes (of 35) were read into
// `bytes` from `offset` of a file or volume of `end` bytes; `out` receives
// the fields whenever all 35 bytes were there.
ArchiveProblem judgeEntryHeader(const std::uint8_t* bytes, std::size_t got, std::uint64_t offset,
                                std::uint64_t end, EntryFit fit, EntryHeader& out);

// Reads the entry header at `offset` of `src` and judges it. On IoError
// `ioError` (when given) receives the source's DOS code.
ArchiveProblem readEntryHeaderAt(ByteSource& src, std::uint64_t offset, EntryFit fit,
                                 EntryHeader& out, int* ioError = nullptr);

struct ArchiveEntry {
    std::uint64_t offset = 0;  // the entry's name across programs
    EntryHeader header;
    std::string path;     // stored directory path
    std::string comment;  // file comment
};

// Reads and judges one entry at `offset` (EntryFit::WholeUnlessSkipped),
// then, unless it is skipped, its stored path and file comment.
ArchiveProblem readEntryAt(ByteSource& src, std::uint64_t offset, ArchiveEntry& out,
                           int* ioError = nullptr);

struct WalkResult {
    ArchiveProblem problem = ArchiveProblem::None;
    std::uint64_t offset = 0;  // where the walk stopped
    int ioError = 0;
    std::size_t entries = 0;  // entries handed to the visitor
};

// Called for each entry in file order; return false to stop the walk.
using EntryVisitor = std::function<bool(const ArchiveEntry&)>;

// Walks the entries starting after the header and its comment, reading each
// with readEntryAt. Entries with the skip flag are passed over unless
// `includeSkipped`. The walk always moves forward, so it ends on any input.
WalkResult walkEntries(ByteSource& src, const ArchiveHeader& header, const EntryVisitor& visit,
                       bool includeSkipped = false);

}  // namespace qub
