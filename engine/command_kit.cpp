// The engine's command toolkit: what every archive command uses. Checked
// reads and writes on the engine's files, walking the request's items, the
// list of files to delete after archiving and the deletion itself, the core
// set up for the command, and storing one file as a new entry.
#include "engine/command_kit.h"

#include <memory>
#include <string>

#include "common/disk_error.h"
#include "common/request_file.h"
#include "engine/core/checksum.h"
#include "engine/core/compressor.h"
#include "engine/progress.h"

namespace engine {

namespace {

constexpr std::int64_t kLargestFile = 2147483647;  // 2 GiB - 1

}  // namespace

void logNotStored(EngineState& s, const std::string& name, std::string_view why) {
    s.progress->beginFileLine(name);
    s.progress->note(why);
    ++s.filesNotStored;
}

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
    // The core is told what to do: the verb table says whether it compresses
    // or decodes for this verb.
    const qub::VerbInfo* verb = qub::findVerb(s.verb);
    const bool compressing = verb == nullptr || verb->core != qub::CoreWork::Decode;
    if (core::coreSetUp(*core, s.method, compressing) != core::kSetUpReady) {
        s.progress->errorBox("Not enough memory ");
        s.archive.close();
        return nullptr;
    }
    core->testMode = s.testMode;
    core->threads = core::threadsFromEnvironment();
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
                logNotStored(s, name, kArchiveItselfText);
                return StoreResult::NotStored;
            }
        }
        if (!s.workFileIdsTaken) {
            for (const std::string* work :
                 {&s.archivePath, &s.requestPath, &s.deletionListPath, &s.tempArchivePath})
                if (dos::fileId(*work, other) == 0 && other.valid) s.workFileIds.push_back(other);
            s.workFileIdsTaken = true;
        }
        for (const dos::FileId& work : s.workFileIds) {
            if (work == id) {
                logNotStored(s, name, kArchiveItselfText);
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

}  // namespace engine
