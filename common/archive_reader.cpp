// The archive header checks, the one judgement of an entry header and the
// entry walker built on it.
#include "common/archive_reader.h"

#include <algorithm>
#include <cstring>

namespace qub {

namespace {

// Reads exactly n bytes or reports why not.
bool readExact(ByteSource& src, std::uint64_t offset, void* buf, std::size_t n, int& ioError) {
    long long got = src.readAt(offset, buf, n);
    if (got < 0) {
        ioError = src.ioError();
        return false;
    }
    // A short read returns false with `ioError` untouched, so a caller that starts it at 0 can
    // tell a cut file from a failed read.
    return static_cast<std::size_t>(got) == n;
}

}  // namespace

long long MemorySource::readAt(std::uint64_t offset, void* buf, std::size_t n) {
    // This test must come before the subtraction, which would wrap for an offset past the end.
    // With 100 bytes held, a read of 35 at offset 90 returns 10, and one at 100 returns 0.
    if (offset >= size_) return 0;
    std::size_t avail = static_cast<std::size_t>(size_ - offset);
    std::size_t k = std::min(n, avail);
    if (k > 0) std::memcpy(buf, data_ + offset, k);
    return static_cast<long long>(k);
}

bool isEntryDamage(ArchiveProblem p) {
    return p == ArchiveProblem::BadEntryTag || p == ArchiveProblem::EntryPastEnd ||
           p == ArchiveProblem::EntryTooShort;
}

ArchiveProblem checkArchiveHeader(ByteSource& src, ArchiveHeader& out) {
    std::uint8_t b[kArchiveHeaderSize];
    int ioError = 0;
    if (!readExact(src, 0, b, sizeof b, ioError))
        return ioError != 0 ? ArchiveProblem::IoError : ArchiveProblem::TooShort;
    // The result can be ignored: parsing fails only on fewer than 12 bytes, and `readExact` has
    // just delivered them all.
    parseArchiveHeader(b, sizeof b, out);
    if (!hasArchiveMagic(out)) return ArchiveProblem::NotArchive;
    if (!versionAccepted(out.version)) return ArchiveProblem::VersionTooHigh;
    return ArchiveProblem::None;
}

ArchiveProblem judgeEntryHeader(const std::uint8_t* bytes, std::size_t got, std::uint64_t offset,
                                std::uint64_t end, EntryFit fit, EntryHeader& out) {
    // The parse result has to be tested as well as the tag: a fresh EntryHeader already holds the
    // right tag, so a cut-short header would otherwise pass.
    if (!parseEntryHeader(bytes, got, out) || !hasEntryTag(out)) return ArchiveProblem::BadEntryTag;
    // Skipped entries are held to this too, since a walk steps over them by their length. With a
    // 4-byte path and a 10-byte comment the minimum is 49, so 48 is refused.
    if (out.entryLength < minimumEntryLength(out)) return ArchiveProblem::EntryTooShort;
    const bool mustFit =
        fit == EntryFit::Whole || (fit == EntryFit::WholeUnlessSkipped && !isSkipped(out));
    // 64-bit sum: an offset near 4 GiB plus a 32-bit length cannot wrap.
    if (mustFit && offset + out.entryLength > end) return ArchiveProblem::EntryPastEnd;
    return ArchiveProblem::None;
}

ArchiveProblem readEntryHeaderAt(ByteSource& src, std::uint64_t offset, EntryFit fit,
                                 EntryHeader& out, int* ioError) {
    std::uint8_t b[kEntryHeaderSize];
    long long got = src.readAt(offset, b, sizeof b);
    if (got < 0) {
        if (ioError) *ioError = src.ioError();
        return ArchiveProblem::IoError;
    }
    return judgeEntryHeader(b, static_cast<std::size_t>(got), offset, src.size(), fit, out);
}

ArchiveProblem readEntryAt(ByteSource& src, std::uint64_t offset, ArchiveEntry& out, int* ioError) {
    // Clearing first keeps a reused `out` from showing the previous entry's path and comment after
    // an early return.
    out.offset = offset;
    out.path.clear();
    out.comment.clear();
    ArchiveProblem p =
        readEntryHeaderAt(src, offset, EntryFit::WholeUnlessSkipped, out.header, ioError);
    const EntryHeader& h = out.header;
    if (p != ArchiveProblem::None || isSkipped(h)) return p;
    int err = 0;
    out.path.resize(h.pathLength);
    out.comment.resize(h.commentLength);
    // Zero lengths are not read at all. A short read leaves `err` at 0 and is reported below as
    // EntryPastEnd.
    if ((h.pathLength &&
         !readExact(src, offset + kEntryHeaderSize, out.path.data(), h.pathLength, err)) ||
        (h.commentLength && !readExact(src, offset + kEntryHeaderSize + h.pathLength,
                                       out.comment.data(), h.commentLength, err))) {
        if (ioError) *ioError = err;
        return err != 0 ? ArchiveProblem::IoError : ArchiveProblem::EntryPastEnd;
    }
    return ArchiveProblem::None;
}

WalkResult walkEntries(ByteSource& src, const ArchiveHeader& header, const EntryVisitor& visit,
                       bool includeSkipped) {
    WalkResult r;
    // A 20-byte archive comment puts the first entry at 32. If the comment reaches or passes the
    // end of the file, the loop never runs and the result is None with no entries.
    std::uint64_t pos = kArchiveHeaderSize + header.commentLength;
    std::uint64_t fileSize = src.size();
    while (pos < fileSize) {
        // Set before the read, so a problem or a visitor's stop leaves the offset of the entry
        // concerned.
        r.offset = pos;
        ArchiveEntry e;
        ArchiveProblem p = readEntryAt(src, pos, e, &r.ioError);
        if (p != ArchiveProblem::None) {
            r.problem = p;
            return r;
        }
        if (!isSkipped(e.header) || includeSkipped) {
            ++r.entries;
            if (!visit(e)) return r;
        }
        // entryLength >= 35 was checked, so the walk always moves forward.
        pos += e.header.entryLength;
    }
    // This can lie beyond the file size when the last entry is a skipped one that runs past the
    // end.
    r.offset = pos;
    return r;
}

}  // namespace qub
