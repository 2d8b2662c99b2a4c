// Where the archive in a file starts: at 0, or behind the stub of a
// self-extracting file.
#include "common/archive_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "common/archive_format.h"
#include "sfx/elf_image.h"

namespace qub {

namespace {

// An archive header at `at`, with a version we read, whose first entry (or
// the end of the file) follows its comment.
bool archiveAt(int fd, std::int64_t at, std::int64_t fileSize) {
    constexpr auto kHeader = static_cast<std::int64_t>(kArchiveHeaderSize);
    if (at < 0 || at + kHeader > fileSize) return false;
    std::uint8_t h[kArchiveHeaderSize];
    if (::pread(fd, h, sizeof h, at) != static_cast<ssize_t>(sizeof h)) return false;
    ArchiveHeader header;
    parseArchiveHeader(h, sizeof h, header);
    // A zero reserved byte too: a stray ADh 36h in a stub is rarely followed
    // by one.
    if (!hasArchiveMagic(header) || header.reserved != 0 || !versionAccepted(header.version))
        return false;
    std::int64_t first = at + kHeader + header.commentLength;
    if (first == fileSize) return true;
    std::uint8_t tag[2];
    return first + 2 <= fileSize && ::pread(fd, tag, 2, first) == 2 &&
           startsWithEntryTag(tag, sizeof tag);
}

}  // namespace

std::int64_t findArchiveStart(int fd, bool unknownStubs) {
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 12) return -1;
    const std::int64_t size = end;
    if (archiveAt(fd, 0, size)) return 0;
    // An archive of a newer version starts here too: the reader names the
    // version it needs instead of calling it no archive.
    std::uint8_t h[4];
    if (::pread(fd, h, sizeof h, 0) == 4 && h[0] == 0xAD && h[1] == 0x36 && h[3] == 0 &&
        !versionAccepted(h[2]))
        return 0;
    std::int64_t elf = sfx::elfImageLength(fd);
    if (elf > 0 && archiveAt(fd, elf, size)) return elf;
    std::uint8_t mz[6];
    if (::pread(fd, mz, sizeof mz, 0) == 6 && mz[0] == 'M' && mz[1] == 'Z') {
        std::int64_t lastPage = mz[2] | mz[3] << 8, pages = mz[4] | mz[5] << 8;
        std::int64_t length = pages * 512 - (lastPage != 0 ? 512 - lastPage : 0);
        if (archiveAt(fd, length, size)) return length;
    }
    // A stub of unknown layout: the first header that checks out.
    if (!unknownStubs) return -1;
    std::array<std::uint8_t, 65536> buf;
    for (std::int64_t at = 0; at < size; at += static_cast<std::int64_t>(buf.size()) - 1) {
        ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
        if (n <= 1) break;
        for (ssize_t i = 0; i + 1 < n; ++i)
            if (startsWithArchiveTag(buf.data() + i, 2) && archiveAt(fd, at + i, size))
                return at + i;
    }
    return -1;
}

std::int64_t archiveStartOf(const dos::File& file) {
    if (!file.isOpen() || file.hostPath().empty()) return -1;
    const int fd = ::open(file.hostPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const std::int64_t start = findArchiveStart(fd, false);
    ::close(fd);
    return start;
}

LocatedHeader locateArchiveHeader(dos::File& file) {
    LocatedHeader h;
    auto readAt = [&](std::uint64_t at) {
        std::size_t got = 0;
        h.error = file.seek(static_cast<std::int64_t>(at));
        if (h.error == 0) h.error = file.read(h.bytes.data(), h.bytes.size(), got);
        return h.error == 0 && got == h.bytes.size();
    };
    auto notFound = [&] {
        h.problem = h.error != 0 ? ArchiveProblem::IoError : ArchiveProblem::NotArchive;
        return h;
    };
    if (!readAt(0)) return notFound();
    if (!startsWithArchiveTag(h.bytes.data(), h.bytes.size())) {
        const std::int64_t start = archiveStartOf(file);
        if (start <= 0 || !readAt(static_cast<std::uint64_t>(start))) return notFound();
        h.base = static_cast<std::uint64_t>(start);
    }
    h.found = true;
    parseArchiveHeader(h.bytes.data(), h.bytes.size(), h.header);
    h.problem =
        versionAccepted(h.header.version) ? ArchiveProblem::None : ArchiveProblem::VersionTooHigh;
    return h;
}

}  // namespace qub
