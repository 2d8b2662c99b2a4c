// Small archives built byte by byte for the archive side's tests: entries
// with chosen sizes, dates, attributes, flags, paths and comments, whose
// compressed data is filler (the listing never reads it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/archive_format.h"
#include "platform/dos/dos.h"

namespace arctest {

struct FakeEntry {
    std::string name = "A.TXT";
    std::uint32_t size = 100;
    std::uint32_t compressed = 50;  // bytes of filler after path and comment
    dos::DateTime time{2024, 3, 9, 0, 8, 7, 6, 0};
    std::uint8_t attr = 0x20;
    std::uint8_t flags = 0;
    std::uint8_t skip = 0;
    std::string path;
    std::string comment;
    // When set, the entry length written instead of the true one.
    std::int64_t lengthOverride = -1;
    bool badTag = false;
};

inline std::string entryBytes(const FakeEntry& e) {
    qub::EntryHeader h;
    if (e.badTag) h.tag = 0x1234;
    h.size = e.size;
    h.dateTime = dos::packTime(e.time);
    h.attr = e.attr;
    h.flags = e.flags;
    h.skipFlags = e.skip;
    qub::setEntryName(h, e.name);
    h.pathLength = static_cast<std::uint8_t>(e.path.size());
    h.commentLength = static_cast<std::uint16_t>(e.comment.size());
    const std::uint64_t length =
        qub::kEntryHeaderSize + e.path.size() + e.comment.size() + e.compressed;
    h.entryLength = e.lengthOverride >= 0 ? static_cast<std::uint32_t>(e.lengthOverride)
                                          : static_cast<std::uint32_t>(length);
    qub::EntryHeaderBytes b = qub::buildEntryHeader(h);
    std::string out(b.begin(), b.end());
    out += e.path + e.comment + std::string(e.compressed, '\x5A');
    return out;
}

inline std::string archiveBytes(const std::vector<FakeEntry>& entries,
                                std::uint8_t version = qub::kArchiveVersion,
                                std::uint16_t fileCount = 0, std::uint32_t totalBytes = 0,
                                const std::string& comment = "") {
    qub::ArchiveHeader h;
    h.version = version;
    h.fileCount = fileCount;
    h.totalBytes = totalBytes;
    h.commentLength = static_cast<std::uint16_t>(comment.size());
    qub::ArchiveHeaderBytes b = qub::buildArchiveHeader(h);
    std::string out(b.begin(), b.end());
    out += comment;
    for (const FakeEntry& e : entries) out += entryBytes(e);
    return out;
}

}  // namespace arctest
