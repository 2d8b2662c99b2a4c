// Add, freshen and update: the commands that rebuild an archive from its old
// entries and the requested files.
//
// The new archive is written to the output: the temporary archive in the
// work directory, or the archive itself when it is new and on drive C: or
// above. Old entries keep their places; an entry whose name (name and
// extension alone, the stored path plays no part) equals a request item's is
// replaced there by a fresh entry of that file (always for add, only by a
// newer file for freshen and update), and the item is blanked in the request
// file so that the new-files pass skips it. Add and update then append every
// item left. At the end the temporary archive is copied over the target and,
// when asked, the stored source files are deleted.
#include <memory>
#include <string>
#include <vector>

#include "common/archive_format.h"
#include "common/archive_reader.h"
#include "common/disk_error.h"
#include "common/request_file.h"
#include "engine/commands.h"
#include "engine/core/checksum.h"
#include "engine/core/compressor.h"
#include "engine/progress.h"

namespace engine {

namespace {

enum class Rebuild { Add, Freshen, Update };

constexpr std::int64_t kLargestFile = 2147483647;  // 2 GiB - 1

// Break, damaged archive: the incomplete output goes, the archive as it was
// stays.
void abandonOutput(EngineState& s) {
    s.archive.close();
    s.output.close();
    dos::erase(s.outputPath);
    s.request.close();
}

void logNotStored(EngineState& s, const std::string& name, std::string_view why) {
    s.progress->beginFileLine(name);
    s.progress->note(why);
    ++s.filesNotStored;
}

// The signed comparison of the date halves, then the unsigned one of the
// time halves: true when `stored` is older than `disk`.
bool storedIsOlder(std::uint32_t stored, std::uint32_t disk) {
    auto storedDate = static_cast<std::int16_t>(stored >> 16);
    auto diskDate = static_cast<std::int16_t>(disk >> 16);
    if (storedDate != diskDate) return storedDate < diskDate;
    return static_cast<std::uint16_t>(stored) < static_cast<std::uint16_t>(disk);
}

// Name followed by extension, without the point, as the matching compares.
std::string itemMatchName(std::string_view item) {
    dos::PathParts parts = dos::splitPath(qub::diskItemName(item));
    std::string ext = parts.ext;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    return parts.name + ext;
}

struct MatchedItem {
    bool found = false;
    std::string item;       // as it stood in the request file
    bool searched = false;  // freshen and update: the directory search found it
    int searchError = 0;
    std::uint32_t diskTime = 0;
    std::int64_t diskSize = 0;
};

// Reads request items from record 9 until one matches `fullName`; blanks the
// matching record. Freshen tests for Esc before every item (returns false on
// Esc).
bool findMatchingItem(EngineState& s, EngineHost& host, Rebuild kind, const std::string& fullName,
                      MatchedItem& match) {
    int rc = s.request.seek(qub::kFirstItemIndex);
    if (rc != 0) host.fatal(rc);
    std::uint32_t index = 0;
    while (!s.request.eof()) {
        if (kind == Rebuild::Freshen && s.progress->escPressed()) return false;
        std::string item;
        rc = s.request.read(item);
        if (rc != 0) host.fatal(rc);
        std::uint32_t thisIndex = index++;
        if (item.empty()) continue;
        MatchedItem candidate;
        candidate.item = item;
        if (kind != Rebuild::Add) {
            dos::SearchRec rec;
            int err = dos::findFirst(qub::diskItemName(item), s.searchAttr, rec);
            if (err == 0) {
                candidate.searched = true;
                candidate.diskTime = rec.time;
                candidate.diskSize = rec.size;
            } else {
                candidate.searchError = err == dos::kNoMoreFiles ? dos::kFileNotFound : err;
            }
        }
        if (itemMatchName(item) != fullName) continue;
        rc = qub::blankItem(s.request, thisIndex);
        if (rc != 0) host.fatal(rc);
        candidate.found = true;
        match = std::move(candidate);
        return true;
    }
    return true;
}

void rebuild(EngineState& s, Rebuild kind) {
    std::unique_ptr<core::CoreState> core = setUpCore(s);
    if (!core) return;
    EngineHost host(s);

    static constexpr std::string_view kAddTitle = " Adding to ";
    static constexpr std::string_view kUpdateTitle = " Updating ";
    if (kind == Rebuild::Add)
        s.progress->begin(kAddTitle, 36, true);
    else
        s.progress->begin(kUpdateTitle, kind == Rebuild::Freshen ? 35 : 36, true);

    openDeletionList(s, host);

    // Freshen always goes through the temporary archive; add and update write
    // a new archive on a hard disk in place.
    bool throughTemp = s.archiveExisted || s.archiveDrive <= 2 || kind == Rebuild::Freshen;
    s.outputPath = throughTemp ? s.tempArchivePath : s.archivePath;
    if (kind == Rebuild::Freshen) {
        int rc = s.output.create(s.outputPath, true);
        if (rc != 0) host.fatal(rc);
    }

    qub::ArchiveHeader header;
    std::string comment;
    std::uint16_t oldCommentLength = 0;
    if (s.archiveExisted) {
        std::uint8_t bytes[qub::kArchiveHeaderSize];
        int rc = s.archive.seek(0);
        if (rc != 0) host.fatal(rc);
        if (readUpTo(host, s.archive, bytes, sizeof bytes) < sizeof bytes)
            host.fatal(qub::kReadPastEnd);
        qub::parseArchiveHeader(bytes, sizeof bytes, header);
        oldCommentLength = header.commentLength;
        // The comment buffer grows to what the header says, so a comment of
        // any length is copied whole and nothing is read past a buffer.
        comment.resize(header.commentLength);
        if (!comment.empty() &&
            readUpTo(host, s.archive, comment.data(), comment.size()) < comment.size()) {
            s.progress->errorBox(qub::engineDamagedText(s.archiveShortName));
            if (kind == Rebuild::Freshen) abandonOutput(s);
            return;
        }
    }

    if (!s.commentFile.empty()) {
        dos::SearchRec rec;
        if (dos::findFirst(s.commentFile, 0x20, rec) != 0) {
            s.progress->errorBox("File " + s.commentFile + " not found");
            if (kind == Rebuild::Freshen) abandonOutput(s);
            return;
        }
        dos::File file;
        int rc = file.open(s.commentFile, dos::OpenMode::Read);
        if (rc != 0) host.fatal(rc);
        std::int64_t size = file.size();
        std::size_t length = size < 0 ? 0
                             : size > static_cast<std::int64_t>(qub::kMaxArchiveComment)
                                 ? qub::kMaxArchiveComment
                                 : static_cast<std::size_t>(size);
        comment.assign(length, '\0');
        comment.resize(readUpTo(host, file, comment.data(), length));
        file.close();
    }
    header.commentLength = static_cast<std::uint16_t>(comment.size());

    if (kind != Rebuild::Freshen) {
        // A new archive written in place replaces the empty file the start-up
        // created.
        if (!throughTemp) s.archive.close();
        int rc = s.output.create(s.outputPath, throughTemp);
        if (rc != 0) host.fatal(rc);
    }
    host.setArchive(&s.output);
    host.setWriting(&s.output, s.outputPath);
    core->archiveName = s.archivePath;
    core->volumeName = s.archivePath;

    qub::ArchiveHeaderBytes headerBytes = qub::buildArchiveHeader(header);
    writeAll(host, s.output, headerBytes.data(), headerBytes.size());
    writeAll(host, s.output, comment.data(), comment.size());

    qub::DiskUnit unit;
    unit.archive = &s.archive;
    unit.temp = &s.output;
    unit.tempPath = s.outputPath;
    unit.archivePath = s.archivePath;
    unit.workDir = s.workDir;

    if (s.archiveExisted) {
        std::int64_t archiveSize = s.archive.size();
        std::uint64_t offset = qub::kArchiveHeaderSize + std::uint64_t{oldCommentLength};
        while (archiveSize >= 0 && offset < static_cast<std::uint64_t>(archiveSize)) {
            if (kind == Rebuild::Freshen && s.progress->escPressed()) {
                s.userBreak = true;
                abandonOutput(s);
                return;
            }
            int rc = s.archive.seek(static_cast<std::int64_t>(offset));
            if (rc != 0) host.fatal(rc);
            std::uint8_t bytes[qub::kEntryHeaderSize];
            qub::EntryHeader entry;
            std::size_t got = readUpTo(host, s.archive, bytes, sizeof bytes);
            if (qub::judgeEntryHeader(bytes, got, offset, static_cast<std::uint64_t>(archiveSize),
                                      qub::EntryFit::Whole, entry) != qub::ArchiveProblem::None) {
                s.progress->errorBox(qub::engineDamagedText(s.archiveShortName));
                abandonOutput(s);
                return;
            }
            std::uint64_t next = offset + entry.entryLength;
            if (qub::isSkipped(entry)) {
                offset = next;
                continue;
            }
            std::string fullName = qub::entryName(entry) + qub::entryExtension(entry);
            MatchedItem match;
            if (!findMatchingItem(s, host, kind, fullName, match)) {
                s.userBreak = true;
                abandonOutput(s);
                return;
            }
            bool replace = match.found;
            if (replace && kind != Rebuild::Add) {
                if (!match.searched) {
                    logNotStored(s, std::string(qub::diskItemName(match.item)),
                                 "   " + qub::ioErrorText(match.searchError));
                    replace = false;
                    match.found = false;
                } else if (!storedIsOlder(entry.dateTime, match.diskTime)) {
                    if (qub::copyEntry(unit, offset, entry.entryLength) !=
                        qub::CopyEntryResult::Copied) {
                        s.progress->errorBox(qub::engineDamagedText(s.archiveShortName));
                        abandonOutput(s);
                        return;
                    }
                    ++s.processedFiles;
                    s.processedBytes += static_cast<std::uint32_t>(match.diskSize);
                    s.progress->redrawBar();
                    if (s.progress->escPressed()) {
                        // The temporary archive stays as it is in the work
                        // directory; nothing is copied or deleted.
                        s.userBreak = true;
                        return;
                    }
                    offset = next;
                    continue;
                }
            }
            if (replace) {
                s.userBreak = false;
                std::string name(qub::diskItemName(match.item));
                StoreResult result = storeFile(s, *core, host, name);
                if (result == StoreResult::Break) {
                    if (kind == Rebuild::Update) s.progress->errorBox("User break");
                    abandonOutput(s);
                    return;
                }
                if (result == StoreResult::Stored) {
                    noteForDeletion(s, host, match.item);
                    offset = next;
                    continue;
                }
                // Not readable: the old entry stays as it was.
            }
            if (qub::copyEntry(unit, offset, entry.entryLength) != qub::CopyEntryResult::Copied) {
                s.progress->errorBox(qub::engineDamagedText(s.archiveShortName));
                abandonOutput(s);
                return;
            }
            offset = next;
        }
    }

    if (kind != Rebuild::Freshen && !storeRequestItems(s, *core, host)) {
        abandonOutput(s);
        return;
    }

    // Completion: the full bar; an Esc waiting now leaves everything as it
    // stands (the new archive complete in the output, nothing copied or
    // deleted).
    s.progress->completeBar();
    if (s.progress->escPressed()) {
        s.userBreak = true;
        return;
    }
    s.progress->end();
    s.request.close();
    s.output.close();
    host.setWriting(nullptr, {});

    bool inPlace = true;
    if (throughTemp) {
        s.archive.close();
        inPlace = qub::copyTempArchive(unit) == qub::CopyTempResult::Copied;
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

}  // namespace

std::size_t readUpTo(EngineHost& host, dos::File& f, void* bytes, std::size_t n) {
    std::size_t got = 0;
    int rc = f.read(bytes, n, got);
    if (rc != 0) host.fatal(rc);
    return got;
}

void writeAll(EngineHost& host, dos::File& f, const void* bytes, std::size_t n) {
    if (n == 0) return;
    std::size_t written = 0;
    int rc = f.write(bytes, n, written);
    if (rc != 0) host.fatal(rc);
    if (written < n) host.diskFull();
}

void rewindRequest(EngineState& s, EngineHost& host) {
    int rc = s.request.seek(qub::kFirstItemIndex);
    if (rc != 0) host.fatal(rc);
}

bool nextRequestItem(EngineState& s, EngineHost& host, std::string& item) {
    while (!s.request.eof()) {
        int rc = s.request.read(item);
        if (rc != 0) host.fatal(rc);
        if (!item.empty()) return true;
    }
    item.clear();
    return false;
}

bool storeRequestItems(EngineState& s, core::CoreState& core, EngineHost& host,
                       const std::function<bool(const std::string&)>& skip) {
    rewindRequest(s, host);
    std::string item;
    while (nextRequestItem(s, host, item)) {
        if (skip && skip(item)) continue;
        s.userBreak = false;
        StoreResult result = storeFile(s, core, host, item);
        if (result == StoreResult::Break) return false;
        if (result == StoreResult::Stored) noteForDeletion(s, host, item);
    }
    return true;
}

void openDeletionList(EngineState& s, EngineHost& host) {
    if (!s.deleteAfter) return;
    int rc = s.deletionList.open(s.deletionListPath, qub::RecordFile::Mode::Create);
    if (rc != 0) host.fatal(rc);
}

void noteForDeletion(EngineState& s, EngineHost& host, const std::string& item) {
    if (!s.deleteAfter) return;
    int rc = qub::appendDeletionItem(s.deletionList, s.deletionListPath, item);
    if (rc != 0) host.fatal(rc);
}

std::unique_ptr<core::CoreState> setUpCore(EngineState& s) {
    auto core = std::make_unique<core::CoreState>();
    if (core::coreSetUp(*core, s.method, core::isCompressingVerb(s.verb)) != core::kSetUpReady) {
        s.progress->errorBox("Not enough memory ");
        s.archive.close();
        return nullptr;
    }
    core->testMode = s.testMode;
    core::setPassword(*core, s.password);
    return core;
}

std::unique_ptr<core::CoreState> setUpReadingCore(EngineState& s, EngineHost& host, bool test) {
    std::unique_ptr<core::CoreState> core = setUpCore(s);
    if (!core) return nullptr;
    host.setArchive(&s.archive);
    core->archiveName = s.archivePath;
    core->volumeName = s.archivePath;
    core->testMode = test;
    return core;
}

StoreResult storeFile(EngineState& s, core::CoreState& core, EngineHost& host,
                      const std::string& name) {
    dos::File source;
    core::SourceInfo info;
    std::int64_t size = 0;
    int rc = openSourceFile(std::string(qub::diskItemName(name)), source, info, size);
    if (rc != 0) {
        logNotStored(s, name, "   " + qub::ioErrorText(rc));
        return StoreResult::NotStored;
    }
    if (size > kLargestFile) {
        logNotStored(s, name, "   Not stored: 2 GiB or more");
        return StoreResult::NotStored;
    }
    // The archive being read or written, and the work files, are never
    // stored into the archive.
    dos::FileId id, other;
    if (source.id(id) == 0 && id.valid) {
        for (dos::File* f : {&s.archive, &s.output}) {
            if (f->isOpen() && f->id(other) == 0 && other == id) {
                logNotStored(s, name, "   Not stored: the archive itself");
                return StoreResult::NotStored;
            }
        }
        for (const std::string* work :
             {&s.archivePath, &s.requestPath, &s.deletionListPath, &s.tempArchivePath}) {
            if (dos::fileId(*work, other) == 0 && other.valid && other == id) {
                logNotStored(s, name, "   Not stored: the archive itself");
                return StoreResult::NotStored;
            }
        }
    }
    host.handOverSource(std::move(source), info);
    core.userBreak = false;
    core::compressEntry(core, host, std::string(qub::diskItemName(name)));
    host.closeSource();
    if (core.userBreak) {
        s.userBreak = true;
        return StoreResult::Break;
    }
    return StoreResult::Stored;
}

void deleteStoredFiles(EngineState& s) {
    if (!s.deleteAfter || !s.deletionList.isOpen()) return;
    if (s.deletionList.seek(0) == 0) {
        while (!s.deletionList.eof() && !s.progress->escPressed()) {
            std::string item;
            if (s.deletionList.read(item) != 0) break;
            s.progress->noticeBox("Deleting " + item);
            std::string name(qub::diskItemName(item));
            dos::setAttr(name, dos::kArchive);
            dos::erase(name);
        }
    }
    s.deletionList.close();
    dos::erase(s.deletionListPath);
}

void reportFilesNotStored(EngineState& s) {
    if (s.filesNotStored == 0) return;
    s.progress->errorBox(" Files not stored: " + std::to_string(s.filesNotStored));
}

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
