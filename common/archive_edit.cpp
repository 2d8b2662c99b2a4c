// Deleting entries and rewriting comments through the temporary archive.
#include "common/archive_edit.h"

#include <algorithm>

#include "common/archive_file.h"
#include "common/archive_format.h"
#include "common/archive_lock.h"
#include "common/archive_reader.h"
#include "common/request_file.h"

namespace qub {

namespace {

// The archive open for reading and the temporary archive being written.
struct Rewrite {
    ArchiveLock lock;  // held from the first read until the copy is in place
    // Tells callers why open() returned false: set when the lock is held elsewhere, left false
    // when the header is not a valid archive's.
    bool busy = false;
    dos::File archive, temp;
    DiskUnit unit;
    std::int64_t size = 0;
    ArchiveHeader header;

    // The unit keeps pointers to this object's own archive and temp members, so a Rewrite must
    // stay where it was built and not be copied.
    explicit Rewrite(const ArchiveEdit& edit) {
        unit.archive = &archive;
        unit.temp = &temp;
        unit.tempPath = workFilePath(edit.workDir, kTempArchiveName);
        unit.archivePath = edit.archivePath;
        unit.workDir = edit.workDir;
        unit.cancelled = edit.cancelled;
    }

    // Opens the archive and reads its header; false when it is no archive.
    bool open() {
        // The lock comes before the first read, so the header and entry offsets read here still
        // describe the archive when the copy replaces it. Only Busy stops the edit.
        if (lock.acquire(unit.archivePath) == LockResult::Busy) {
            dos::PathParts p = dos::splitPath(unit.archivePath);
            errorBox(archiveBusyText(p.name + p.ext));
            busy = true;
            return false;
        }
        int rc = archive.open(unit.archivePath, dos::OpenMode::Read);
        if (rc != 0) ioErrorExit(rc, unit.cancelled);
        size = archive.size();
        FileSource src(archive);
        ArchiveProblem p = checkArchiveHeader(src, header);
        if (p == ArchiveProblem::IoError) ioErrorExit(src.ioError(), unit.cancelled);
        return p == ArchiveProblem::None;
    }

    void createTemp() {
        int rc = temp.create(unit.tempPath, true);
        if (rc != 0) ioErrorExit(rc, unit.cancelled);
    }

    // Later code assumes that every byte given was written: an error code and a short count both
    // leave through the error routines, so there is no result to test.
    void write(const void* bytes, std::size_t n) {
        if (n == 0) return;
        std::size_t written = 0;
        int rc = temp.write(bytes, n, written);
        if (rc != 0) ioErrorExit(rc, unit.cancelled);
        if (written < n) diskFull(&temp, unit.tempPath);
    }

    // An empty range counts as copied, as when the archive ends right where the tail would begin.
    // Any result of copyEntry other than Copied becomes false, and the callers then abandon the
    // rewrite.
    bool copy(std::uint64_t offset, std::uint64_t length) {
        if (length == 0) return true;
        return copyEntry(unit, offset, length) == CopyEntryResult::Copied;
    }

    // The archive was opened for reading only, so dropping the temporary archive is all the
    // undoing an edit needs.
    void abandon() {
        temp.close();
        dos::erase(unit.tempPath);
        archive.close();
    }

    // The result of closing the temporary archive is checked because this is the last chance to
    // learn of a failed write before the old archive is overwritten. Both files are closed before
    // the copy back starts.
    EditResult finish() {
        int rc = temp.close();
        if (rc != 0) ioErrorExit(rc, unit.cancelled);
        archive.close();
        return copyTempArchive(unit) == CopyTempResult::Copied ? EditResult::Done
                                                               : EditResult::NotEnoughSpace;
    }

    // With a 100-byte archive comment the 12-byte header puts the first entry at 112. It uses the
    // comment length as read, so it describes the old archive, not the one being written.
    std::uint64_t firstEntry() const {
        return kArchiveHeaderSize + std::uint64_t{header.commentLength};
    }
};

// Returns a view into the caller's text: 9000 bytes come back as the first 8191, which also fits
// the 16-bit length fields.
std::string_view cutComment(std::string_view comment) {
    return comment.substr(0, std::min(comment.size(), kMaxEditedComment));
}

}  // namespace

// Works in two passes: the walk lists the ranges to keep, then these are copied in archive order.
// An offset that matches no entry is ignored, and the archive is still rewritten and reported as
// Done.
EditResult deleteEntries(const ArchiveEdit& edit, const std::vector<std::uint32_t>& offsets) {
    Rewrite rw(edit);
    if (!rw.open()) {
        rw.archive.close();
        return rw.busy ? EditResult::Busy : EditResult::Damaged;
    }
    // The entries to keep are known before anything is written, so a damaged
    // chain refuses the deletion without a temporary archive.
    struct Kept {
        std::uint64_t offset, length;
    };
    std::vector<Kept> kept;
    FileSource src(rw.archive);
    WalkResult walk = walkEntries(src, rw.header, [&](const ArchiveEntry& e) {
        // With entries at 12, 112 and 300 and 112 listed for deletion, the ranges at 12 and 300
        // are kept, and the last one lands at 112 in the new archive.
        if (std::find(offsets.begin(), offsets.end(), e.offset) == offsets.end())
            kept.push_back({e.offset, e.header.entryLength});
        return true;
    });
    if (walk.problem == ArchiveProblem::IoError) ioErrorExit(walk.ioError, edit.cancelled);
    if (walk.problem != ArchiveProblem::None) {
        rw.archive.close();
        return EditResult::Damaged;
    }

    rw.createTemp();
    if (!rw.copy(0, rw.firstEntry())) {
        rw.abandon();
        return EditResult::Damaged;
    }
    for (const Kept& k : kept) {
        if (!rw.copy(k.offset, k.length)) {
            rw.abandon();
            return EditResult::Damaged;
        }
        // An empty function means no break test, and calling it would throw. The test follows the
        // copy, so a break after the last entry still abandons the deletion.
        if (edit.escPressed && edit.escPressed()) {
            rw.abandon();
            return EditResult::Break;
        }
    }
    return rw.finish();
}

// An empty comment returns before the Rewrite exists, so neither the lock nor the archive is
// touched.
EditResult setArchiveComment(const ArchiveEdit& edit, std::string_view comment) {
    comment = cutComment(comment);
    if (comment.empty()) return EditResult::Unchanged;
    Rewrite rw(edit);
    // A comment length that runs past the end of the file is refused here; otherwise the unsigned
    // subtraction for the tail below would wrap to a huge length.
    if (!rw.open() || rw.firstEntry() > static_cast<std::uint64_t>(rw.size)) {
        rw.archive.close();
        return rw.busy ? EditResult::Busy : EditResult::Damaged;
    }
    const std::uint64_t rest = rw.firstEntry();
    ArchiveHeader header = rw.header;
    header.commentLength = static_cast<std::uint16_t>(comment.size());
    rw.createTemp();
    ArchiveHeaderBytes bytes = buildArchiveHeader(header);
    rw.write(bytes.data(), bytes.size());
    rw.write(comment.data(), comment.size());
    // Entries move as one unchanged block. In a 5000-byte archive whose comment shrinks from 100
    // to 40 bytes, 4888 bytes are copied from 112 to 52, so entry offsets noted earlier no longer
    // hold.
    if (!rw.copy(rest, static_cast<std::uint64_t>(rw.size) - rest)) {
        rw.abandon();
        return EditResult::Damaged;
    }
    return rw.finish();
}

EditResult setFileComment(const ArchiveEdit& edit, std::uint32_t offset, std::string_view comment) {
    comment = cutComment(comment);
    if (comment.empty()) return EditResult::Unchanged;
    Rewrite rw(edit);
    if (!rw.open()) {
        rw.archive.close();
        return rw.busy ? EditResult::Busy : EditResult::Damaged;
    }
    FileSource src(rw.archive);
    ArchiveEntry entry;
    int ioError = 0;
    ArchiveProblem p = readEntryAt(src, offset, entry, &ioError);
    if (p == ArchiveProblem::IoError) ioErrorExit(ioError, edit.cancelled);
    // An offset inside the archive header or comment is refused even if the bytes there read as an
    // entry.
    if (p != ArchiveProblem::None || offset < rw.firstEntry()) {
        rw.archive.close();
        return p == ArchiveProblem::BadEntryTag ? EditResult::NotFound : EditResult::Damaged;
    }
    EntryHeader header = entry.header;
    // Must be computed before commentLength changes, since it has to skip the old comment. An
    // entry at 112 with a 35-byte header, a 10-byte path and a 20-byte comment has its data at
    // 177.
    const std::uint64_t dataStart =
        std::uint64_t{offset} + kEntryHeaderSize + header.pathLength + header.commentLength;
    // Also needs the old comment length: an entry of 500 bytes whose comment grows from 20 to 50
    // becomes 530.
    header.entryLength =
        header.entryLength - header.commentLength + static_cast<std::uint32_t>(comment.size());
    header.commentLength = static_cast<std::uint16_t>(comment.size());

    rw.createTemp();
    if (!rw.copy(0, offset)) {
        rw.abandon();
        return EditResult::Damaged;
    }
    EntryHeaderBytes bytes = buildEntryHeader(header);
    rw.write(bytes.data(), bytes.size());
    // pathLength is left as read, so the path written must be exactly that long or the comment and
    // data would be found at the wrong place.
    rw.write(entry.path.data(), entry.path.size());
    rw.write(comment.data(), comment.size());
    // Takes this entry's data and all that follows it, so later entries shift by the change in
    // comment length.
    if (!rw.copy(dataStart, static_cast<std::uint64_t>(rw.size) - dataStart)) {
        rw.abandon();
        return EditResult::Damaged;
    }
    return rw.finish();
}

}  // namespace qub
