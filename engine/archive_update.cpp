// Add, freshen and update: the commands that rebuild an archive from its old
// entries and the requested files.
//
// The new archive is written to the output: the temporary archive in the
// work directory, or, when it is new and on drive C: or above, a file beside
// the archive's name that takes the name when it is complete. Old entries
// keep their places; an entry whose name (name and extension alone, the
// stored path plays no part) equals a request item's is replaced there by a
// fresh entry of that file (always for add, only by a newer file for
// freshen and update), and the item is blanked in the request file so that
// the new-files pass skips it. Add and update then append every
// item left. At the end the temporary archive is copied over the target and,
// when asked, the stored source files are deleted.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/archive_format.h"
#include "common/archive_lock.h"
#include "common/archive_reader.h"
#include "common/disk_error.h"
#include "common/request_file.h"
#include "engine/break_signals.h"
#include "engine/command_kit.h"
#include "engine/commands.h"
#include "engine/item_index.h"
#include "engine/new_archive.h"
#include "engine/progress.h"

namespace engine {

namespace {

enum class Rebuild { Add, Freshen, Update };

// Break, damaged archive: the incomplete output goes, the archive as it was
// stays.
void abandonOutput(EngineState& s) {
    s.archive.close();
    s.output.dropHeldWrites();  // it goes
    s.output.close();
    if (s.outputIsSibling) {
        removeOnSignal({});
        dos::eraseHost(s.output.hostPath());
    } else {
        dos::erase(s.outputPath);
    }
    s.request.close();
}

// A new archive written beside its name takes the name, only where no file
// stands: one another run made meanwhile stays, and this one goes. False
// after the message.
bool placeNewArchive(EngineState& s, EngineHost& host) {
    const std::string sibling = s.output.hostPath();
    int rc = dos::placeFile(sibling, s.archivePath, false, true);
    removeOnSignal({});
    if (rc == 0) return true;
    dos::eraseHost(sibling);
    if (rc != dos::kFileExists) host.fatal(rc);
    s.progress->errorBox(qub::archiveBusyText(s.archiveShortName));
    return false;
}

// The signed comparison of the date halves, then the unsigned one of the
// time halves: true when `stored` is older than `disk`.
bool storedIsOlder(std::uint32_t stored, std::uint32_t disk) {
    auto storedDate = static_cast<std::int16_t>(stored >> 16);
    auto diskDate = static_cast<std::int16_t>(disk >> 16);
    if (storedDate != diskDate) return storedDate < diskDate;
    return static_cast<std::uint16_t>(stored) < static_cast<std::uint16_t>(disk);
}

struct MatchedItem {
    bool found = false;
    std::string item;       // as it stood in the request file
    bool searched = false;  // freshen and update: the directory search found it
    int searchError = 0;
    std::uint32_t diskTime = 0;
    std::int64_t diskSize = 0;
};

// One rebuild of an archive: the command, its core and host, and where the
// new archive is written.
struct RebuildRun {
    EngineState& s;
    EngineHost& host;
    core::CoreState& core;
    Rebuild kind;
    // Freshen always goes through the temporary archive; add and update
    // write a new archive on a hard disk beside its name and rename it into
    // place when it is complete, so no break, kill or crash leaves a
    // truncated archive under the name.
    bool throughTemp = false;
    qub::DiskUnit unit;  // the old archive and the output, for copying entries
    // The request items, read once when the first old entry is matched.
    std::vector<std::string> items;
    std::optional<ItemIndex> index;
};

// The request item an old entry is replaced by: the first one not yet taken
// whose name and extension equal the entry's (item_index.h); it is blanked
// in the request file. Freshen and update look at the disk for that item
// alone. Freshen tests for Esc while it matches, as it did before reading
// each item (false on Esc).
bool findMatchingItem(RebuildRun& r, const std::string& fullName, MatchedItem& match) {
    EngineState& s = r.s;
    if (!r.index) {
        rewindRequest(s, r.host);
        while (!s.request.eof()) {
            std::string item;
            int rc = s.request.read(item);
            if (rc != 0) r.host.fatal(rc);
            r.items.push_back(std::move(item));
        }
        r.index.emplace(r.items);
    }
    if (r.kind == Rebuild::Freshen && !r.items.empty() && s.progress->escPressed()) return false;
    std::optional<std::uint32_t> taken = r.index->take(fullName);
    if (!taken) return true;
    MatchedItem candidate;
    candidate.item = r.items[*taken];
    if (r.kind != Rebuild::Add) {
        dos::SearchRec rec;
        int err = dos::findFirst(qub::diskItemName(candidate.item), s.searchAttr, rec);
        if (err == 0) {
            candidate.searched = true;
            candidate.diskTime = rec.time;
            candidate.diskSize = rec.size;
        } else {
            candidate.searchError = err == dos::kNoMoreFiles ? dos::kFileNotFound : err;
        }
    }
    int rc = qub::blankItem(s.request, *taken);
    if (rc != 0) r.host.fatal(rc);
    candidate.found = true;
    match = std::move(candidate);
    return true;
}

// The progress screen, the deletion list and the output's path; freshen
// creates its output at once.
void beginRebuild(RebuildRun& r) {
    EngineState& s = r.s;
    static constexpr std::string_view kAddTitle = " Adding to ";
    static constexpr std::string_view kUpdateTitle = " Updating ";
    if (r.kind == Rebuild::Add)
        s.progress->begin(kAddTitle, 36, true);
    else
        s.progress->begin(kUpdateTitle, r.kind == Rebuild::Freshen ? 35 : 36, true);

    openDeletionList(s, r.host);

    r.throughTemp = s.archiveExisted || s.archiveDrive <= 2 || r.kind == Rebuild::Freshen;
    s.outputPath = r.throughTemp ? s.tempArchivePath : s.archivePath;
    s.outputIsSibling = !r.throughTemp;
    if (r.kind == Rebuild::Freshen) {
        int rc = s.output.create(s.outputPath, true);
        if (rc != 0) r.host.fatal(rc);
    }
}

// The old archive's header and comment, which the new archive keeps unless a
// comment file replaces the comment. False after the damage box.
bool readOldHeader(RebuildRun& r, qub::ArchiveHeader& header, std::string& comment) {
    EngineState& s = r.s;
    if (!s.archiveExisted) return true;
    header = readArchiveHeaderAt(r.host, s.archive, 0);
    // The comment buffer grows to what the header says, so a comment of any
    // length is copied whole and nothing is read past a buffer.
    comment.resize(header.commentLength);
    if (!comment.empty() &&
        readUpTo(r.host, s.archive, comment.data(), comment.size()) < comment.size()) {
        s.progress->errorBox(qub::engineDamagedText(s.archiveShortName));
        if (r.kind == Rebuild::Freshen) abandonOutput(s);
        return false;
    }
    return true;
}

// The request's comment file, when it names one, becomes the archive
// comment (cut to its longest). False after "File ... not found"; a freshen
// then leaves its output as it was.
bool takeCommentFile(RebuildRun& r, std::string& comment) {
    // Without a comment file the archive keeps the comment it has.
    if (r.s.commentFile.empty() || readCommentFile(r.s, r.host, comment)) return true;
    if (r.kind == Rebuild::Freshen) abandonOutput(r.s);
    return false;
}

// Creates the output (add and update) and writes the new archive's header
// and comment to it; from here the core writes there.
void startOutput(RebuildRun& r, qub::ArchiveHeader& header, const std::string& comment) {
    EngineState& s = r.s;
    header.commentLength = static_cast<std::uint16_t>(comment.size());
    {
        // The output is registered for removal before an end signal can
        // find it unregistered.
        EndSignalsHeld held;
        if (r.kind != Rebuild::Freshen) {
            int rc = r.throughTemp ? s.output.create(s.outputPath, true)
                                   : s.output.createSibling(s.archivePath);
            if (rc != 0) r.host.fatal(rc);
            // Only the sibling is synced before it takes the archive's name.
            if (!r.throughTemp) s.output.writeBehind(r.core.threads > 1);
        }
        r.host.setArchive(&s.output);
        r.host.setWriting(&s.output, s.outputPath);
    }
    gatherArchiveWrites(s.output, r.core.threads);
    r.core.archiveName = s.archivePath;
    r.core.volumeName = s.archivePath;

    qub::ArchiveHeaderBytes headerBytes = qub::buildArchiveHeader(header);
    writeAll(r.host, s.output, headerBytes.data(), headerBytes.size());
    writeAll(r.host, s.output, comment.data(), comment.size());

    r.unit.archive = &s.archive;
    r.unit.temp = &s.output;
    r.unit.tempPath = s.outputPath;
    r.unit.archivePath = s.archivePath;
    r.unit.workDir = s.workDir;
    r.unit.syncBehind = r.core.threads > 1;
}

// What became of one old entry: the rebuild goes on with the next, or it has
// stopped (the output abandoned, or left as it stands after Esc).
enum class EntryOutcome { Next, Stop };

// The old entry copied unchanged into the new archive.
EntryOutcome keepEntry(RebuildRun& r, std::uint64_t offset, const qub::EntryHeader& entry) {
    if (qub::copyEntry(r.unit, offset, entry.entryLength) != qub::CopyEntryResult::Copied) {
        r.s.progress->errorBox(qub::engineDamagedText(r.s.archiveShortName));
        abandonOutput(r.s);
        return EntryOutcome::Stop;
    }
    return EntryOutcome::Next;
}

// Freshen and update: the stored entry is as new as the file on disk, so it
// is kept, and counts as done. Esc now leaves the temporary archive as it is
// in the work directory; nothing is copied or deleted.
EntryOutcome keepUpToDateEntry(RebuildRun& r, std::uint64_t offset, const qub::EntryHeader& entry,
                               const MatchedItem& match) {
    if (keepEntry(r, offset, entry) == EntryOutcome::Stop) return EntryOutcome::Stop;
    ++r.s.processedFiles;
    r.s.processedBytes += static_cast<std::uint32_t>(match.diskSize);
    r.s.progress->redrawBar();
    if (r.s.progress->escPressed()) {
        r.s.userBreak = true;
        return EntryOutcome::Stop;
    }
    return EntryOutcome::Next;
}

// One old entry: replaced by a fresh entry of the request item of the same
// name (add always; freshen and update only by a newer file), else copied.
EntryOutcome carryOverEntry(RebuildRun& r, std::uint64_t offset, const qub::EntryHeader& entry) {
    EngineState& s = r.s;
    std::string fullName = qub::entryName(entry) + qub::entryExtension(entry);
    MatchedItem match;
    if (!findMatchingItem(r, fullName, match)) {
        s.userBreak = true;
        abandonOutput(s);
        return EntryOutcome::Stop;
    }
    bool replace = match.found;
    if (replace && r.kind != Rebuild::Add) {
        if (!match.searched) {
            logNotStored(s, std::string(qub::diskItemName(match.item)),
                         "   " + qub::ioErrorText(match.searchError));
            replace = false;
            match.found = false;
        } else if (!storedIsOlder(entry.dateTime, match.diskTime)) {
            return keepUpToDateEntry(r, offset, entry, match);
        }
    }
    if (replace) {
        s.userBreak = false;
        std::string name(qub::diskItemName(match.item));
        StoreResult result = storeFile(s, r.core, r.host, name);
        if (result == StoreResult::Break) {
            if (r.kind == Rebuild::Update) s.progress->errorBox("User break");
            abandonOutput(s);
            return EntryOutcome::Stop;
        }
        if (result == StoreResult::Stored) {
            noteForDeletion(s, r.host, match.item);
            return EntryOutcome::Next;
        }
        // Not readable: the old entry stays as it was.
    }
    return keepEntry(r, offset, entry);
}

// Every entry of the old archive, in its place, through carryOverEntry;
// skipped entries are dropped. False when the rebuild stopped.
bool carryOverOldEntries(RebuildRun& r, std::uint16_t oldCommentLength) {
    EngineState& s = r.s;
    if (!s.archiveExisted) return true;
    std::int64_t archiveSize = s.archive.size();
    std::uint64_t offset = qub::kArchiveHeaderSize + std::uint64_t{oldCommentLength};
    while (archiveSize >= 0 && offset < static_cast<std::uint64_t>(archiveSize)) {
        if (r.kind == Rebuild::Freshen && s.progress->escPressed()) {
            s.userBreak = true;
            abandonOutput(s);
            return false;
        }
        int rc = s.archive.seek(static_cast<std::int64_t>(offset));
        if (rc != 0) r.host.fatal(rc);
        std::uint8_t bytes[qub::kEntryHeaderSize];
        qub::EntryHeader entry;
        std::size_t got = readUpTo(r.host, s.archive, bytes, sizeof bytes);
        if (qub::judgeEntryHeader(bytes, got, offset, static_cast<std::uint64_t>(archiveSize),
                                  qub::EntryFit::Whole, entry) != qub::ArchiveProblem::None) {
            s.progress->errorBox(qub::engineDamagedText(s.archiveShortName));
            abandonOutput(s);
            return false;
        }
        if (!qub::isSkipped(entry) && carryOverEntry(r, offset, entry) == EntryOutcome::Stop)
            return false;
        offset += entry.entryLength;
    }
    return true;
}

// The end of a rebuild that ran through: the full bar (an Esc waiting now
// leaves everything as it stands: the new archive complete, nothing copied
// or deleted), the new archive put in place, the stored files deleted when
// asked, and the count of files not stored.
void finishRebuild(RebuildRun& r) {
    EngineState& s = r.s;
    // Every byte of the new archive is written before the bar is full.
    r.host.flushArchive(s.output);
    s.progress->completeBar();
    if (s.progress->escPressed()) {
        s.userBreak = true;
        if (s.outputIsSibling) {
            s.output.close();
            placeNewArchive(s, r.host);
            r.host.setWriting(nullptr, {});
        }
        return;
    }
    s.progress->end();
    s.request.close();
    s.output.close();

    bool inPlace = true;
    if (s.outputIsSibling) inPlace = placeNewArchive(s, r.host);
    r.host.setWriting(nullptr, {});
    if (r.throughTemp) {
        s.archive.close();
        inPlace = qub::copyTempArchive(r.unit) == qub::CopyTempResult::Copied;
    }
    // After "Not enough space to copy temp archive " the new archive exists
    // only in the work directory, so the stored files must stay.
    if (inPlace) {
        deleteStoredFiles(s);
    } else if (s.deletionList.isOpen()) {
        s.deletionList.close();
        dos::erase(s.deletionListPath);
    }
    reportFilesNotStored(s);
}

void rebuild(EngineState& s, Rebuild kind) {
    std::unique_ptr<core::CoreState> core = setUpCore(s);
    if (!core) return;
    EngineHost host(s);
    RebuildRun r{s, host, *core, kind, false, {}, {}, std::nullopt};

    beginRebuild(r);
    qub::ArchiveHeader header;
    std::string comment;
    if (!readOldHeader(r, header, comment)) return;
    const std::uint16_t oldCommentLength = header.commentLength;
    if (!takeCommentFile(r, comment)) return;
    startOutput(r, header, comment);
    if (!carryOverOldEntries(r, oldCommentLength)) return;
    // Add and update append every request item no old entry took.
    if (kind != Rebuild::Freshen && !storeRequestItems(s, *core, host)) {
        abandonOutput(s);
        return;
    }
    finishRebuild(r);
}

}  // namespace

void addCommand(EngineState& s) {
    rebuild(s, Rebuild::Add);
}
void freshenCommand(EngineState& s) {
    rebuild(s, Rebuild::Freshen);
}
void updateCommand(EngineState& s) {
    rebuild(s, Rebuild::Update);
}

}  // namespace engine
