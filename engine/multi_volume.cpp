// Creating and extracting multiple-volume sets.
//
// Writing: the first volume gets the header with the request's file count
// and byte total and the comment; then every item goes through the compress
// driver in multiple-volume mode, which splits an entry where a disk fills,
// asks for the next disk and writes the continuation volumes. The remaining
// space starts as the first disk's free space less the header and comment.
//
// Every volume is written beside its name and takes the name when it is
// complete, before the prompt for the next disk. A break is cleaned up by
// where it happened: Esc during compression deletes the volume being
// written (the finished ones stay on their disks, under their names); Esc
// at a disk prompt deletes nothing, since the finished volume is already in
// place and the next one not yet begun. A kill leaves the finished volumes
// and a hidden sibling, which the next writer in that directory removes.
//
// Reading (extracting, or testing for qub): the entries of the first volume
// are restored one after the other; the decompress driver follows a split
// file onto the next volumes and leaves the current volume, its size and the
// entry's last header behind, from which the walk goes on. When a volume
// ends at an entry boundary while files the first header counts are not yet
// accounted for, the next volume is asked for in the same way; Esc there
// ends the set with the files done so far.
//
// Nothing is lost without a word: a file that cannot be restored is named on
// its own line with the reason (a bad checksum, a damaged volume, named as
// itself, or its first part missing), a damaged volume ends the walk of that
// volume and the walk goes on with the next one, where the parts of lost
// files are recognised and named once. A file counts as accounted for when
// it is restored or named, so a set whose files are all accounted for asks
// for no further volume; the end tells how many files were not restored.
#include "engine/multi_volume.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "common/archive_format.h"
#include "common/archive_reader.h"
#include "common/disk_error.h"
#include "common/request_file.h"
#include "engine/break_signals.h"
#include "engine/command_kit.h"
#include "engine/commands.h"
#include "engine/core/block_io.h"
#include "engine/core/checksum.h"
#include "engine/core/core.h"
#include "engine/core/decompressor.h"
#include "engine/extract_file.h"
#include "engine/new_archive.h"
#include "engine/progress.h"
#include "engine/safe_names.h"

namespace engine {

namespace {

// The first disk needs this much room after the header and the comment.
constexpr std::int32_t kFirstVolumeMinimum = 10000;
// The log text after a restored file starts this many columns after the end
// of its name.
constexpr int kVerdictGap = 4;

// EngineHost for a set being written. Each volume is written under a hidden
// sibling of its name (dos::File::createSibling) and takes its name when it
// is complete, that is when the core closes it before the prompt for the
// next disk, or at the end of the set: a kill leaves every volume name
// holding a whole volume or nothing. The volume being written is the file
// that a fatal exit or an end signal erases; a volume put in place is
// finished and stays.
class VolumeWriterHost : public EngineHost {
  public:
    using EngineHost::EngineHost;

    // Starts the volume `name` in `file`. `replace`: a file standing under
    // the name gives way to it when it is complete (a new set's first
    // volume replaces only what stood there when the command began). 0 or
    // the DOS code.
    int beginVolume(dos::File& file, const std::string& name, bool replace) {
        // As creating the file under its name would: a directory or a
        // read-only file there is refused before anything is written.
        std::uint8_t attr = 0;
        if (replace && dos::getAttr(name, attr) == 0 && (attr & (dos::kDirectory | dos::kReadOnly)))
            return dos::kAccessDenied;
        EndSignalsHeld held;
        int rc = file.createSibling(name);
        if (rc != 0) return rc;
        file.writeBehind(core::threadsFromEnvironment() > 1);
        setArchive(&file);
        setWriting(&file, name);
        open_ = &file;
        openName_ = name;
        openReplaces_ = replace;
        return 0;
    }

    int createVolume(const std::string& name) override {
        // A continuation volume replaces a file of its name, as the disk of
        // an older set may hold one.
        int rc = beginVolume(volume_, name, true);
        return rc == 0 ? 0 : -rc;
    }
    void closeArchive() override {
        EngineHost::closeArchive();
        if (open_ == nullptr) return;
        const std::string sibling = open_->hostPath();
        open_ = nullptr;
        const int rc = dos::placeFile(sibling, openName_, openReplaces_, true);
        if (rc == dos::kFileExists) {
            // Another run made a file of the first volume's name meanwhile:
            // it stays, and this set ends.
            eraseWriting();
            const dos::PathParts p = dos::splitPath(openName_);
            qub::fatalBox(qub::archiveBusyText(p.name + p.ext));
        }
        if (rc != 0) fatal(rc);
        setWriting(nullptr, {});
    }
    // A break while a volume is written: that volume goes, the finished ones
    // stay on their disks.
    void discardVolume() {
        open_ = nullptr;
        eraseWriting();
    }

  private:
    dos::File volume_;
    dos::File* open_ = nullptr;  // the volume being written, not yet in place
    std::string openName_;
    bool openReplaces_ = false;
};

}  // namespace

void multiVolumeCommand(EngineState& s) {
    std::unique_ptr<core::CoreState> core = setUpCore(s);
    if (!core) return;
    VolumeWriterHost host(s);

    s.progress->begin(" Creating multiple volume archive ", 24, true);
    if (!headerCountFits(s, false)) return;
    openDeletionList(s, host);
    core->multipleVolume = true;

    std::string comment;
    if (!readCommentFile(s, host, comment)) return;
    const qub::ArchiveHeader header = newArchiveHeader(s, comment.size());
    const qub::ArchiveHeaderBytes headerBytes = qub::buildArchiveHeader(header);

    std::int64_t free = dos::diskFree(dos::splitPath(s.archivePath).dir);
    if (free < 0) host.fatal(dos::lastError() != 0 ? dos::lastError() : dos::kInvalidDrive);
    // A set written into one directory: every volume, the first one too,
    // holds at most the volume size (a disk that fills up first still ends
    // in "Disk Full").
    if (s.volumeSize > 0) free = s.volumeSize;
    const std::int64_t remaining = free - static_cast<std::int64_t>(comment.size()) -
                                   static_cast<std::int64_t>(qub::kArchiveHeaderSize);
    if (remaining < kFirstVolumeMinimum) {
        s.progress->errorBox("Not enough free space on target disk.");
        return;
    }

    // The first volume takes the archive's name, in place of a file the
    // start-up found there.
    s.archive.close();
    s.outputPath = s.archivePath;
    int rc = host.beginVolume(s.output, s.outputPath, s.archiveExisted);
    if (rc != 0) host.fatal(rc);
    writeAll(host, s.output, headerBytes.data(), headerBytes.size());
    writeAll(host, s.output, comment.data(), comment.size());

    core->archiveName = s.archivePath;
    core->volumeName = s.archivePath;
    std::copy(headerBytes.begin(), headerBytes.end(), core->archiveHeader.begin());
    core->remainingSpace = static_cast<std::int32_t>(remaining);
    core->volumeNumber = 0;

    // The volume being written is never stored into itself (the first volume
    // is looked after by storeFile).
    auto isVolume = [&](const std::string& item) {
        return core->volumeName != s.archivePath && skipIfSameFile(s, item, core->volumeName);
    };
    // The volumes take their names while the set is written: an item that
    // may name one (the set's own name, or an extension of three digits) is
    // opened only at its turn.
    auto nameOf = [](std::string_view path) {
        const std::size_t cut = path.find_last_of("\\:");
        return cut == std::string_view::npos ? path : path.substr(cut + 1);
    };
    const std::string_view setName = nameOf(s.archivePath);
    auto mayBeVolume = [&](const std::string& item) {
        const std::string_view name = nameOf(qub::diskItemName(item));
        const std::size_t dot = name.find_last_of('.');
        const bool numbered =
            dot != std::string_view::npos && name.size() - dot == 4 &&
            name.find_first_not_of("0123456789", dot + 1) == std::string_view::npos;
        return numbered || name == setName;
    };
    if (!storeRequestItems(s, *core, host, isVolume, mayBeVolume)) {
        // Esc at a disk prompt: the finished volume is in place and the next
        // one not begun, so nothing goes.
        host.discardVolume();
        s.request.close();
        return;
    }

    s.progress->end();
    s.request.close();
    host.closeArchive();
    deleteStoredFiles(s);
    reportFilesNotStored(s);
}

// ---- Extraction ---------------------------------------------------------------

namespace {

// How a move to the next volume at an entry boundary ended.
enum class NextVolume {
    Opened,   // the volume is there, the walk goes on after its header
    Ended,    // Esc at the prompt: the set ends with the files done so far
    Damaged,  // the volume is too short for an archive header
};

// The archive side of the extraction goes through the host, whose archive
// file is whichever volume is current.
class SetReader {
  public:
    SetReader(core::CoreState& core, EngineHost& host) : core_(core), host_(host) {}

    void seek(std::uint64_t position) {
        int rc = host_.archiveSeek(static_cast<long long>(position));
        if (rc < 0) host_.fatal(-rc);
    }
    std::size_t read(void* bytes, std::size_t n) {
        if (n == 0) return 0;
        long got = core::readArchiveRetrying(core_, host_, static_cast<std::uint8_t*>(bytes),
                                             static_cast<long>(n));
        return got < 0 ? 0 : static_cast<std::size_t>(got);
    }
    // Size of the current volume.
    std::uint64_t volumeSize() {
        long long size = host_.archiveSeekEnd();
        if (size < 0) host_.fatal(static_cast<int>(-size));
        return static_cast<std::uint64_t>(size);
    }

    // At an entry boundary: closes the current volume and asks for the next
    // one until it is there.
    NextVolume nextVolume(std::uint64_t& position, std::uint64_t& size) {
        host_.closeArchive();
        const std::string name =
            core::volumeFileName(core_.archiveName, core::nextInputVolumeNumber(core_.volumeName));
        host_.beginPrompt();
        for (;;) {
            if (!host_.prompt(core::inputVolumePrompt(name))) {
                host_.endPrompt();
                return NextVolume::Ended;
            }
            if (host_.volumeExists(name)) break;
        }
        host_.endPrompt();
        int rc = host_.openVolume(name);
        if (rc < 0) host_.fatal(-rc);
        core_.volumeName = name;
        size = volumeSize();
        std::uint8_t bytes[qub::kArchiveHeaderSize];
        seek(0);
        qub::ArchiveHeader header;
        if (read(bytes, sizeof bytes) < sizeof bytes ||
            !qub::parseArchiveHeader(bytes, sizeof bytes, header)) {
            position = size;
            return NextVolume::Damaged;
        }
        position = qub::kArchiveHeaderSize + std::uint64_t{header.commentLength};
        return NextVolume::Opened;
    }

  private:
    core::CoreState& core_;
    EngineHost& host_;
};

// What became of the set's files, for the count at the end. A file is
// accounted for once it is restored or named on its line as lost; the set
// ends when every file its header counts is accounted for.
struct SetTally {
    std::uint32_t accounted = 0;
    std::uint32_t lost = 0;
    // The last file named as lost: a part of it at the start of the next
    // volume is not named again.
    bool haveLost = false;
    qub::EntryHeader lastLost;

    void lose(const qub::EntryHeader& e) {
        ++accounted;
        ++lost;
        haveLost = true;
        lastLost = e;
    }
    bool partOfLast(const qub::EntryHeader& e) const {
        return haveLost && qub::samePartsFile(e, lastLost);
    }
};

}  // namespace

void extractMultiVolumeCommand(EngineState& s) {
    EngineHost host(s);
    const bool test = s.testMode || s.testSet;
    std::unique_ptr<core::CoreState> core = setUpReadingCore(s, host, test);
    if (!core) return;
    SetReader set(*core, host);

    s.progress->begin(test ? " Testing " : " Extracting from ", test ? 37 : 33, false);

    std::uint64_t volumeSize = set.volumeSize();
    std::uint8_t headerBytes[qub::kArchiveHeaderSize];
    set.seek(0);
    if (set.read(headerBytes, sizeof headerBytes) < sizeof headerBytes)
        host.fatal(qub::kReadPastEnd);
    qub::ArchiveHeader header;
    qub::parseArchiveHeader(headerBytes, sizeof headerBytes, header);
    if (header.commentLength > 0) {
        std::string comment(header.commentLength, '\0');
        comment.resize(set.read(comment.data(), comment.size()));
        s.progress->showComment(comment);
    }

    const std::string gap(kVerdictGap, ' ');
    const ExtractGuard guard = test ? ExtractGuard() : extractGuard(s.archivePath, s.workDir, true);
    dos::Directory destDir;
    SetTally tally;
    // A damaged volume is named on a line of its own; the walk goes on with
    // the next volume, where the parts of files begun before are named.
    auto damagedVolume = [&] {
        s.progress->beginFileLine("");
        s.progress->note(core::damagedVolumeText(core->volumeName));
    };
    // A file that cannot be restored, named on its own line with the reason.
    auto lostFile = [&](const std::string& shown, const qub::EntryHeader& e,
                        const std::string& reason) {
        s.progress->beginFileLine(shown);
        s.progress->note(gap + reason);
        tally.lose(e);
    };

    std::uint64_t position = qub::kArchiveHeaderSize + std::uint64_t{header.commentLength};
    bool firstOfVolume = false;  // the walk stands at the first entry of a further volume
    for (;;) {
        if (position >= volumeSize) {
            // The volume ends: the set goes on only while files it counts
            // are not accounted for.
            if (tally.accounted >= header.fileCount) break;
            const NextVolume next = set.nextVolume(position, volumeSize);
            if (next == NextVolume::Ended) break;
            if (next == NextVolume::Damaged) damagedVolume();
            firstOfVolume = true;
            continue;
        }

        std::uint8_t bytes[qub::kEntryHeaderSize];
        qub::EntryHeader entry;
        set.seek(position);
        const std::size_t got = set.read(bytes, sizeof bytes);
        const qub::ArchiveProblem problem =
            qub::judgeEntryHeader(bytes, got, position, volumeSize, qub::EntryFit::Whole, entry);
        const bool atStart = firstOfVolume;
        firstOfVolume = false;
        const std::string name = dosNameField(qub::entryName(entry));
        const std::string ext = dosNameField(qub::entryExtension(entry));
        if (problem != qub::ArchiveProblem::None) {
            // An entry that runs past the end of its volume still names its
            // file; a header that is no header names nothing. The rest of
            // the volume cannot be walked.
            if (problem == qub::ArchiveProblem::EntryPastEnd && !qub::isSkipped(entry) &&
                !(atStart && (entry.flags & qub::kFlagContinuesPrev) != 0 &&
                  tally.partOfLast(entry)))
                lostFile(extractDestination(s.targetDir, "", name, ext), entry,
                         "Not extracted: " + core::damagedVolumeText(core->volumeName));
            else
                damagedVolume();
            position = volumeSize;
            continue;
        }
        const std::uint64_t next = position + entry.entryLength;
        if (qub::isSkipped(entry)) {
            position = next;
            continue;
        }
        // A part of a file whose beginning was not restored: named once,
        // where its first part that is left is met.
        if ((entry.flags & qub::kFlagContinuesPrev) != 0) {
            if (atStart && tally.partOfLast(entry)) {
                tally.lastLost = entry;
            } else {
                lostFile(extractDestination(s.targetDir, "", name, ext), entry,
                         "Not extracted: its first part is missing");
            }
            position = next;
            continue;
        }

        std::string stored(entry.pathLength, '\0');
        std::string fileComment(entry.commentLength, '\0');
        if (set.read(stored.data(), stored.size()) < stored.size() ||
            set.read(fileComment.data(), fileComment.size()) < fileComment.size()) {
            damagedVolume();
            position = volumeSize;
            continue;
        }

        // An entry that cannot go where it should is named with the reason
        // and the walk goes on after it.
        Placement place;
        if (test)
            place.dest = stored + qub::entryFullName(entry);
        else
            place = placeEntry(s.targetDir, stored, entry, guard, destDir);
        const std::string& dest = place.dest;
        s.progress->beginFileLine(dest);
        if (!place.why.empty()) {
            s.progress->note(gap + place.why);
            tally.lose(entry);
            position = next;
            continue;
        }

        dos::File temp;
        if (int rc = test ? 0 : beginExtractedFile(s, host, temp, place); rc != 0) {
            s.progress->note(gap + std::string(kNotExtractedText) + qub::ioErrorText(rc));
            tally.lose(entry);
            position = next;
            continue;
        }

        // The verdict goes on the row the cursor is on, at the column after
        // the name and the gap; a file comment has moved it to a new row.
        std::string verdictLead = gap;
        if (!fileComment.empty()) {
            s.progress->showComment(fileComment);
            verdictLead.insert(0, dest.size(), ' ');
        }

        set.seek(position + qub::minimumEntryLength(entry));
        core->header = entry;
        core->headerSize = static_cast<std::uint32_t>(qub::minimumEntryLength(entry));
        core->headerPosition = static_cast<long long>(position);
        core->userBreak = false;
        core::DecompressResult result = core::decompressEntry(*core, host);
        if (result == core::DecompressResult::Break || core->userBreak) {
            s.userBreak = true;
            host.closeArchive();
            if (!test) discardExtractedFile(host, temp);
            s.request.close();
            return;
        }

        // The entry's last part, on whichever volume it ended, carries the
        // checksum; the walk goes on after it. A later volume that is
        // damaged, or holds no part of this file, loses the file, and the
        // walk goes on with the volume after it.
        const bool right = !core->volumeDamaged && core::verifyChecksum(*core);
        int placed = 0;
        if (!test) placed = finishExtractedFile(s, host, temp, place, entry, right);
        volumeSize = set.volumeSize();
        if (core->volumeDamaged) {
            s.progress->note(verdictLead +
                             "Not extracted: " + core::damagedVolumeText(core->volumeName));
            tally.lose(entry);
            position = volumeSize;
            continue;
        }
        if (placed != 0) {
            s.progress->note(verdictLead + std::string(kNotExtractedText) +
                             qub::ioErrorText(placed));
            tally.lose(entry);
        } else if (right) {
            s.progress->note(verdictLead + "CRC OK");
            ++tally.accounted;
        } else {
            s.progress->note(verdictLead + (test ? "Bad CRC!" : "Bad CRC! File not extracted."));
            s.progress->badChecksumTone();
            tally.lose(entry);
        }
        position = static_cast<std::uint64_t>(core->headerPosition) + core->header.entryLength;
        // A last part longer than its volume: the volume is cut short.
        if (position > volumeSize) damagedVolume();
    }

    s.progress->end();
    s.request.close();
    host.closeArchive();
    // The files the header counts that were neither restored nor named.
    const std::uint32_t unseen =
        header.fileCount > tally.accounted ? header.fileCount - tally.accounted : 0;
    const std::uint32_t notRestored = tally.lost + unseen;
    const std::uint32_t files = std::max<std::uint32_t>(header.fileCount, tally.accounted);
    if (notRestored > 0) {
        const std::string text =
            " Files not restored: " + std::to_string(notRestored) + " of " + std::to_string(files);
        s.progress->beginFileLine("");
        s.progress->note(text);
        if (!test) s.progress->verdictBox(text, true);
    }
    if (test)
        s.progress->verdictBox(
            " Files tested: " + std::to_string(files) + "   Failed: " + std::to_string(notRestored),
            notRestored > 0);
}

}  // namespace engine
