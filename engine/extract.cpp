// Extract, extract with path and test: the entries named by their offsets in
// the request items are decoded one by one; extraction writes each into the
// target directory (with its stored path for "extractpath"), asks before
// replacing a file when the user wants it, restores time and attributes and
// judges the checksum; testing only judges the checksum.
//
// An entry is decoded into a temporary file that no user file can be (one
// with no name, or a hidden sibling made exclusively, so a user's own
// NAME.&&& is never touched) and that replaces the destination only after
// its checksum proved right, so "Bad CRC!" or Esc never destroys a good file.
// Stored paths and names are outside input: they are mapped to names DOS
// takes below the target directory (safe_names.h) and never written through
// a symbolic link. An entry that still cannot go where it should (no name, a
// path too long, a directory in the way, the archive itself) is named on its
// line with the reason and the next one is extracted; an entry cut short by
// the end of the archive ends the command with the damage box, after the
// entries before it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "common/archive_format.h"
#include "common/archive_reader.h"
#include "common/disk_error.h"
#include "common/request_file.h"
#include "engine/command_kit.h"
#include "engine/commands.h"
#include "engine/core/checksum.h"
#include "engine/core/decompressor.h"
#include "engine/decode_ahead.h"
#include "engine/extract_file.h"
#include "engine/progress.h"
#include "engine/safe_names.h"

namespace engine {

namespace {

void closeAll(EngineState& s) {
    s.progress->end();
    s.request.close();
    s.archive.close();
}

enum class ItemOutcome { Next, Stop };

// The entry of one request item, read and checked.
struct Entry {
    std::uint64_t offset = 0;
    std::uint8_t bytes[qub::kEntryHeaderSize] = {};
    qub::EntryHeader header;
    std::string path;  // stored path as read
};

// `size`: the archive's size, taken once for the command (nothing writes to
// the archive while it is read).
bool readEntry(EngineState& s, EngineHost& host, std::int64_t size, const std::string& item,
               Entry& e) {
    std::uint32_t offset = 0;
    if (!qub::parseOffsetItem(item, offset)) return false;
    e.offset = offset;
    if (size < 0 || offset >= static_cast<std::uint64_t>(size)) return false;
    int rc = s.archive.seek(offset);
    if (rc != 0) host.fatal(rc);
    // The header and the longest stored path come in one read; what is read
    // past them is not used.
    std::uint8_t ahead[qub::kEntryHeaderSize + 255];
    const std::size_t got = readUpTo(host, s.archive, ahead, sizeof ahead);
    std::memcpy(e.bytes, ahead, std::min(got, sizeof e.bytes));
    // An entry cut short by the end of the archive is damage, found before
    // anything of it is written: the entries before it were extracted whole.
    if (qub::judgeEntryHeader(e.bytes, std::min(got, sizeof e.bytes), offset,
                              static_cast<std::uint64_t>(size), qub::EntryFit::Whole,
                              e.header) != qub::ArchiveProblem::None)
        return false;
    if (got < sizeof e.bytes + e.header.pathLength) return false;
    e.path.assign(reinterpret_cast<const char*>(ahead) + sizeof e.bytes, e.header.pathLength);
    rc = s.archive.seek(static_cast<std::int64_t>(offset + sizeof e.bytes + e.header.pathLength));
    if (rc != 0) host.fatal(rc);
    return true;
}

// Reads and shows the entry's file comment. False when the archive ends.
bool showFileComment(EngineState& s, EngineHost& host, const Entry& e) {
    if (e.header.commentLength == 0) return true;
    std::string comment(e.header.commentLength, '\0');
    if (readUpTo(host, s.archive, comment.data(), comment.size()) < comment.size()) return false;
    s.progress->showComment(comment);
    return true;
}

// Shows the checksum's verdict; true when it is right.
bool judge(EngineState& s, bool right, bool extracting) {
    if (right) {
        s.progress->note("   CRC OK");
        return true;
    }
    s.progress->note(extracting ? "   Bad CRC! File not extracted." : "   Bad CRC!");
    s.progress->badChecksumTone();
    return false;
}

// What the entries came to, for the box at the end: the log lines flash by
// while the engine works and are gone when the shell comes back.
struct Verdict {
    unsigned handled = 0;  // entries tested, or extracted, skipped or failed
    unsigned failed = 0;   // failed the checksum or could not be written
    void count(bool good) {
        ++handled;
        if (!good) ++failed;
    }
};

// A test always ends with its verdict; an extraction only when a file was
// not extracted (a file the user chose to keep is not a failure).
void showVerdict(EngineState& s, const Verdict& v, bool test) {
    if (test) {
        s.progress->verdictBox(" Files tested: " + std::to_string(v.handled) +
                                   "   Failed: " + std::to_string(v.failed),
                               v.failed > 0);
    } else if (v.failed > 0) {
        s.progress->verdictBox(" Files not extracted: " + std::to_string(v.failed) + " of " +
                                   std::to_string(v.handled),
                               true);
    }
}

// An entry not decoded (kept at the question, or refused) still counts as
// processed, so the bar reaches its end.
void passOver(EngineState& s, const Entry& e) {
    ++s.processedFiles;
    s.processedBytes += e.header.size;
    s.progress->redrawBar();
}

void prepareCore(core::CoreState& core, const Entry& e) {
    core.header = e.header;
    core.headerSize = static_cast<std::uint32_t>(qub::kEntryHeaderSize) + e.header.pathLength +
                      e.header.commentLength;
    core.userBreak = false;
}

// What decoding one entry came to.
struct Decoded {
    core::DecompressResult result = core::DecompressResult::Done;
    bool right = false;  // the checksum's verdict
    bool userBreak = false;
};

// Plays an entry a worker decoded ahead through the host, making the calls
// the core makes when it decodes the entry itself, in the same order: each
// write (judged as the core judges it), each step of the bar (Esc ends the
// entry there), the end of the file.
// `written`: the output holds the bytes already, as a worker wrote them.
Decoded replay(EngineHost& host, const DecodedEntry& d, bool written) {
    std::size_t at = 0;
    for (const DecodedStep& step : d.steps) {
        switch (step.kind) {
            case DecodedStep::Kind::Write: {
                if (written) break;
                const long n = static_cast<long>(step.count);
                const long put = host.writeOutput(d.data.data() + at, n);
                at += step.count;
                if (put < 0) {
                    host.ioError(static_cast<int>(-put));
                    return {core::DecompressResult::Failed, false, false};
                }
                if (put < n) {
                    host.diskFull();
                    return {core::DecompressResult::Failed, false, false};
                }
                break;
            }
            case DecodedStep::Kind::Bar:
                if (host.percentBar(step.count))
                    return {core::DecompressResult::Break, false, true};
                break;
            case DecodedStep::Kind::FileDone:
                host.fileDone();
                break;
        }
    }
    return {d.result, d.right, false};
}

// Decodes the entry whose data the archive is positioned at: from what a
// worker decoded ahead (`early`, taken at the entry's turn), or here.
Decoded decodeEntry(core::CoreState& core, EngineHost& host, const DecodedEntry* early,
                    bool written, const Entry& e) {
    prepareCore(core, e);
    if (early) return replay(host, *early, written);
    Decoded r;
    r.result = core::decompressEntry(core, host);
    r.right = core::verifyChecksum(core);
    r.userBreak = core.userBreak;
    return r;
}

void readingCommand(EngineState& s, bool test) {
    EngineHost host(s);
    std::unique_ptr<core::CoreState> core = setUpReadingCore(s, host, test);
    if (!core) return;

    if (test)
        s.progress->begin(" Testing Integrity of ", 30, false);
    else
        s.progress->begin(" Extracting from ", 34, false);

    const qub::ArchiveHeader header = readArchiveHeaderAt(host, s.archive, s.archiveBase);
    if (header.commentLength > 0) {
        std::string comment(header.commentLength, '\0');
        comment.resize(readUpTo(host, s.archive, comment.data(), comment.size()));
        s.progress->showComment(comment);
    }

    rewindRequest(s, host);
    const ExtractGuard guard =
        test ? ExtractGuard() : extractGuard(s.archivePath, s.workDir, false);
    Verdict verdict;
    const std::int64_t archiveSize = s.archive.size();
    const int workers = archiveSize > 0 ? decodeAheadWorkers(core->threads) : 0;
    DecodeAhead ahead(workers > 0 ? s.archive.duplicateHandle() : -1,
                      static_cast<std::uint64_t>(std::max<std::int64_t>(archiveSize, 0)), *core,
                      workers);
    dos::Directory destDir;
    dos::FileId target;
    std::string item;
    while (nextRequestItem(s, host, item)) {
        Entry e;
        if (!readEntry(s, host, archiveSize, item, e)) {
            s.progress->errorBox(qub::engineDamagedText(s.archiveShortName));
            s.request.close();
            s.archive.close();
            return;
        }
        if (qub::isSkipped(e.header)) continue;

        if (test) {
            s.progress->beginFileLine(entryShortName(e.header));
            if (!showFileComment(s, host, e)) {
                s.progress->errorBox(qub::engineDamagedText(s.archiveShortName));
                closeAll(s);
                return;
            }
            host.setOutput(nullptr);
            const std::unique_ptr<DecodedEntry> early =
                ahead.take(e.offset, e.offset + e.header.entryLength);
            const Decoded d = decodeEntry(*core, host, early.get(), false, e);
            if (d.result == core::DecompressResult::Break || d.userBreak) {
                s.userBreak = true;
                s.request.close();
                s.archive.close();
                return;
            }
            verdict.count(judge(s, d.right, false));
            continue;
        }

        // A name DOS cannot take, a path too long, something in the way or a
        // destination that is the archive itself: that entry is named with
        // the reason, counted, and the next one is extracted.
        const Placement place = placeEntry(s.targetDir, s.pathsIgnored ? std::string() : e.path,
                                           e.header, guard, destDir);
        const std::string& dest = place.dest;
        s.progress->beginFileLine(dest);
        if (!place.why.empty()) {
            s.progress->note("   " + place.why);
            passOver(s, e);
            verdict.count(false);
            continue;
        }
        if (s.queryOverwrite) {
            if (place.fileThere) {
                OverwriteAnswer answer = s.progress->askOverwrite(entryShortName(e.header));
                if (answer == OverwriteAnswer::Break) {
                    s.userBreak = true;
                    s.request.close();
                    s.archive.close();
                    return;
                }
                if (answer == OverwriteAnswer::No) {
                    s.progress->note("   Skiped");
                    passOver(s, e);
                    verdict.count(true);
                    continue;
                }
            }
        }

        // The workers write the files of the directory the entries go to.
        if (workers > 0 && place.dir && place.dir->id() != target) {
            target = place.dir->id();
            ahead.writeInto(place.dir->handleForUnnamedFiles(kRoomForWrittenFiles), target);
        }
        // An entry decoded ahead may be in its temporary file already.
        const std::unique_ptr<DecodedEntry> early =
            ahead.take(e.offset, e.offset + e.header.entryLength);
        int made = -1;
        if (early && early->written >= 0 && place.dir && early->made == place.dir->id()) {
            made = early->takeWritten();
        }
        dos::File temp;
        if (int rc = beginExtractedFile(s, host, temp, place, made); rc != 0) {
            s.progress->note("   " + std::string(kNotExtractedText) + qub::ioErrorText(rc));
            passOver(s, e);
            verdict.count(false);
            continue;
        }

        if (!showFileComment(s, host, e)) {
            discardExtractedFile(host, temp);
            s.progress->errorBox(qub::engineDamagedText(s.archiveShortName));
            closeAll(s);
            return;
        }
        const Decoded d = decodeEntry(*core, host, early.get(), made >= 0 && temp.unnamed(), e);
        if (d.result == core::DecompressResult::Break || d.userBreak) {
            s.userBreak = true;
            s.archive.close();
            discardExtractedFile(host, temp);
            s.request.close();
            return;
        }
        if (int rc = finishExtractedFile(s, host, temp, place, e.header, d.right); rc != 0) {
            s.progress->note("   " + std::string(kNotExtractedText) + qub::ioErrorText(rc));
            verdict.count(false);
            continue;
        }
        verdict.count(judge(s, d.right, true));
    }
    closeAll(s);
    showVerdict(s, verdict, test);
}

}  // namespace

void extractCommand(EngineState& s) {
    readingCommand(s, false);
}
void testCommand(EngineState& s) {
    readingCommand(s, true);
}

}  // namespace engine
