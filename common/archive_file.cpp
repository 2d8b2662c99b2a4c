// Archive headers and entries on files of the DOS layer.
#include "common/archive_file.h"

#include <algorithm>

namespace qub {

namespace {

// Folds the two ways a write can fail into one code: the file layer's own error, or kShortWrite
// when the call succeeded but took too few bytes.
int writeAll(dos::File& file, const void* data, std::size_t n) {
    if (n == 0) return 0;
    std::size_t written = 0;
    int err = file.write(data, n, written);
    if (err != 0) return err;
    return written < n ? kShortWrite : 0;
}

}  // namespace

// A failed size query reads as an empty file.
std::uint64_t FileSource::size() {
    std::int64_t s = file_.size();
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// May return fewer bytes than asked, so callers must compare the count. The error code stays in
// error_ and a later successful read does not clear it.
long long FileSource::readAt(std::uint64_t offset, void* buf, std::size_t n) {
    int err = file_.seek(static_cast<std::int64_t>(offset));
    std::size_t got = 0;
    if (err == 0) err = file_.read(buf, n, got);
    if (err != 0) {
        error_ = err;
        return -1;
    }
    return static_cast<long long>(got);
}

// Sets the length in a copy, so the caller's header keeps its old commentLength even when the
// comment is cut.
int writeArchiveHeader(dos::File& file, const ArchiveHeader& header, std::string_view comment) {
    ArchiveHeader h = header;
    comment = comment.substr(0, std::min(comment.size(), kMaxArchiveComment));
    h.commentLength = static_cast<std::uint16_t>(comment.size());
    ArchiveHeaderBytes b = buildArchiveHeader(h);
    int err = writeAll(file, b.data(), b.size());
    if (err == 0) err = writeAll(file, comment.data(), comment.size());
    return err;
}

// Changes the caller's header, which should be the one later given to rewriteEntryHeader so that
// the lengths still match the path and comment on disk.
int beginEntry(dos::File& file, EntryHeader& header, std::string_view path,
               std::string_view comment, std::int64_t& headerPos) {
    path = path.substr(0, std::min(path.size(), kMaxStoredPath));
    comment = comment.substr(0, std::min<std::size_t>(comment.size(), 0xFFFF));
    header.pathLength = static_cast<std::uint8_t>(path.size());
    header.commentLength = static_cast<std::uint16_t>(comment.size());
    headerPos = file.position();
    EntryHeaderBytes b = buildEntryHeader(header);
    int err = writeAll(file, b.data(), b.size());
    if (err == 0) err = writeAll(file, path.data(), path.size());
    if (err == 0) err = writeAll(file, comment.data(), comment.size());
    return err;
}

// Overwrites the fixed-size header alone. After an error the file position is not restored.
int rewriteEntryHeader(dos::File& file, std::int64_t headerPos, const EntryHeader& header) {
    const std::int64_t back = file.position();
    int err = file.seek(headerPos);
    if (err != 0) return err;
    EntryHeaderBytes b = buildEntryHeader(header);
    err = writeAll(file, b.data(), b.size());
    if (err != 0) return err;
    return file.seek(back);
}

}  // namespace qub
