// Creating and extracting multiple-volume sets.
//
// Writing: the first volume gets the header with the request's file count
// and byte total and the comment; then every item goes through the compress
// driver in multiple-volume mode, which splits an entry where a disk fills,
// asks for the next disk and writes the continuation volumes. The remaining
// space starts as the first disk's free space less the header and comment.
//
// A break is cleaned up by where it happened: Esc during compression deletes
// the volume being written (the finished ones stay on their disks); Esc at a
// disk prompt deletes nothing, since the finished volume is already closed
// and the next one not yet created.
//
// Reading: the entries of the first volume are extracted one after the
// other; the decompress driver follows a split file onto the next volumes and
// leaves the current volume, its size and the entry's last header behind,
// from which the walk goes on. When a volume ends at an entry boundary while
// the file count of the first header says more files follow, the next volume
// is asked for in the same way; Esc there ends the extraction with the files
// done so far.
#include "engine/multi_volume.h"

#include <memory>
#include <string>

#include "common/archive_format.h"
#include "common/archive_reader.h"
#include "common/disk_error.h"
#include "common/request_file.h"
#include "engine/command_kit.h"
#include "engine/commands.h"
#include "engine/core/block_io.h"
#include "engine/core/checksum.h"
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

// EngineHost for a set being written: the volumes it creates become the file
// that a fatal exit erases, a volume it closes is finished and no longer
// erased, and it remembers whether a break came at a disk prompt.
class VolumeWriterHost : public EngineHost {
  public:
    using EngineHost::EngineHost;

    int createVolume(const std::string& name) override {
        int rc = volume_.create(name);
        if (rc != 0) return -rc;
        setArchive(&volume_);
        setWriting(&volume_, name);
        return 0;
    }
    void closeArchive() override {
        EngineHost::closeArchive();
        setWriting(nullptr, {});
    }
    bool prompt(const std::string& text) override {
        bool go = EngineHost::prompt(text);
        if (!go) escAtPrompt = true;
        return go;
    }

    bool escAtPrompt = false;

  private:
    dos::File volume_;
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

    // The first volume replaces the file the start-up opened or created.
    s.archive.close();
    s.outputPath = s.archivePath;
    int rc = s.output.create(s.outputPath);
    if (rc != 0) host.fatal(rc);
    host.setArchive(&s.output);
    host.setWriting(&s.output, s.outputPath);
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
    if (!storeRequestItems(s, *core, host, isVolume)) {
        host.closeArchive();
        if (!host.escAtPrompt) dos::erase(core->volumeName);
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

// The archive side of the extraction goes through the host, whose archive
// file is whichever volume is current.
class SetReader {
  public:
    SetReader(EngineState& s, core::CoreState& core, EngineHost& host)
        : s_(s), core_(core), host_(host) {}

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
    // one until it is there. False on Esc, or when the new volume is too
    // short for an archive header (after the error box).
    bool nextVolume(std::uint64_t& position, std::uint64_t& size) {
        host_.closeArchive();
        const std::string name =
            core::volumeFileName(core_.archiveName, core::nextInputVolumeNumber(core_.volumeName));
        host_.beginPrompt();
        for (;;) {
            if (!host_.prompt(core::inputVolumePrompt(name))) {
                s_.userBreak = true;
                return false;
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
            s_.progress->errorBox(core::damagedVolumeText(name));
            return false;
        }
        position = qub::kArchiveHeaderSize + std::uint64_t{header.commentLength};
        return true;
    }

  private:
    EngineState& s_;
    core::CoreState& core_;
    EngineHost& host_;
};

void damagedSet(EngineState& s, EngineHost& host) {
    s.progress->errorBox(qub::engineDamagedText(s.archiveShortName));
    host.closeArchive();
    s.request.close();
}

}  // namespace

void extractMultiVolumeCommand(EngineState& s) {
    EngineHost host(s);
    std::unique_ptr<core::CoreState> core = setUpReadingCore(s, host, false);
    if (!core) return;
    SetReader set(s, *core, host);

    s.progress->begin(" Extracting from ", 33, false);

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

    unsigned filesSeen = 0;
    std::uint64_t position = qub::kArchiveHeaderSize + std::uint64_t{header.commentLength};
    for (;;) {
        if (position >= volumeSize) {
            // The volume ends at an entry boundary: more files are to come
            // only when the file count says so.
            if (filesSeen >= header.fileCount) break;
            if (!set.nextVolume(position, volumeSize)) break;
            continue;
        }

        std::uint8_t bytes[qub::kEntryHeaderSize];
        qub::EntryHeader entry;
        set.seek(position);
        const std::size_t got = set.read(bytes, sizeof bytes);
        if (qub::judgeEntryHeader(bytes, got, position, volumeSize, qub::EntryFit::HeaderOnly,
                                  entry) != qub::ArchiveProblem::None) {
            damagedSet(s, host);
            return;
        }
        const std::uint64_t next = position + entry.entryLength;
        // A part of a file begun on an earlier volume cannot be restored on
        // its own.
        if (qub::isSkipped(entry) || (entry.flags & qub::kFlagContinuesPrev) != 0) {
            position = next;
            continue;
        }
        ++filesSeen;

        std::string stored(entry.pathLength, '\0');
        std::string fileComment(entry.commentLength, '\0');
        if (set.read(stored.data(), stored.size()) < stored.size() ||
            set.read(fileComment.data(), fileComment.size()) < fileComment.size()) {
            damagedSet(s, host);
            return;
        }

        const std::string path = safeStoredPath(stored);
        const std::string name = safeNamePart(qub::entryName(entry), true);
        const std::string ext = safeNamePart(qub::entryExtension(entry), false);
        const bool safe = path.empty() || makeStoredDirs(s.targetDir, path);
        const std::string dest = extractDestination(s.targetDir, path, name, ext);
        s.progress->beginFileLine(dest);
        const std::string gap(kVerdictGap, ' ');
        if (!safe) {
            s.progress->note(gap + "Not extracted: the path leads through a link");
            position = next;
            continue;
        }
        if (dest.size() > dos::kMaxPath) {
            s.progress->note(gap + qub::ioErrorText(dos::kPathNotFound));
            position = next;
            continue;
        }

        dos::File temp;
        beginExtractedFile(host, temp, dest);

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
            discardExtractedFile(host, temp);
            s.request.close();
            return;
        }

        // The entry's last part, on whichever volume it ended, carries the
        // checksum; the walk goes on after it.
        const bool right = core::verifyChecksum(*core);
        finishExtractedFile(host, temp, dest, entry, right);
        if (right) {
            s.progress->note(verdictLead + "CRC OK");
        } else {
            s.progress->note(verdictLead + "Bad CRC! File not extracted.");
            s.progress->badChecksumTone();
        }
        position = static_cast<std::uint64_t>(core->headerPosition) + core->header.entryLength;
        volumeSize = set.volumeSize();
    }

    s.progress->end();
    s.request.close();
    host.closeArchive();
}

}  // namespace engine
