// The engine's command toolkit: what every archive command uses. Checked
// reads and writes on the engine's files, walking the request's items, the
// list of files to delete after archiving and the deletion itself, the core
// set up for the command, and storing one file as a new entry.
#include "engine/command_kit.h"

#include <deque>
#include <memory>
#include <string>

#include "common/disk_error.h"
#include "common/request_file.h"
#include "engine/core/block_pool.h"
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

qub::ArchiveHeader readArchiveHeaderAt(EngineHost& host, dos::File& archive, std::uint64_t at) {
    const int rc = archive.seek(static_cast<std::int64_t>(at));
    if (rc != 0) host.fatal(rc);
    std::uint8_t bytes[qub::kArchiveHeaderSize];
    if (readUpTo(host, archive, bytes, sizeof bytes) < sizeof bytes) host.fatal(qub::kReadPastEnd);
    qub::ArchiveHeader header;
    qub::parseArchiveHeader(bytes, sizeof bytes, header);
    return header;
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

namespace {

// What storeFile finds out about a file before anything of its entry is
// written: the file opened, or why it is not stored.
struct PreparedSource {
    dos::File file;
    core::SourceInfo info;
    std::string reason;
};

bool prepareSource(EngineState& s, const std::string& name, PreparedSource& p) {
    std::int64_t size = 0;
    int rc = openSourceFile(std::string(qub::diskItemName(name)), p.file, p.info, size);
    if (rc != 0) {
        p.reason = "   " + qub::ioErrorText(rc);
        return false;
    }
    if (size > kLargestFile) {
        p.reason = "   Not stored: 2 GiB or more";
        return false;
    }
    // The archive being read or written, and the work files, are never
    // stored into the archive.
    dos::FileId id, other;
    if (p.file.id(id) == 0 && id.valid) {
        for (dos::File* f : {&s.archive, &s.output}) {
            if (f->isOpen() && f->id(other) == 0 && other == id) {
                p.reason = kArchiveItselfText;
                return false;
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
                p.reason = kArchiveItselfText;
                return false;
            }
        }
    }
    return true;
}

// The compress driver on a file found fit to store (its source handed to
// the host, or read by the block pool's feed).
StoreResult compressSource(EngineState& s, core::CoreState& core, EngineHost& host,
                           const std::string& name, dos::File&& source,
                           const core::SourceInfo& info) {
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

// While one entry's source is written, a critical error met by opening or
// reading a later one ahead of its turn asks nothing: it is cancelled, and
// the work is done again at its turn, where a critical error asks as it
// does without threads.
class QuietCriticalErrors {
  public:
    QuietCriticalErrors()
        : saved_(
              dos::setCriticalErrorHandler([](int, char) { return dos::CriticalAction::Cancel; })) {
    }
    ~QuietCriticalErrors() { dos::setCriticalErrorHandler(std::move(saved_)); }
    QuietCriticalErrors(const QuietCriticalErrors&) = delete;
    QuietCriticalErrors& operator=(const QuietCriticalErrors&) = delete;

  private:
    dos::CriticalErrorHandler saved_;
};

// The request items after the one being stored, opened ahead of their turn
// for the block pool, which reads and codes them while earlier entries are
// written. Only what succeeds is done ahead: an item that cannot be opened
// and stored as it is, one that `atTurnOnly` names, or a request read that
// fails, waits for the writer, and nothing after it is opened before the
// writer has taken it. So every line, box and question comes where the
// sequential loop has it.
class ItemFeed : public core::SourceFeed {
  public:
    struct Item {
        std::string name;
        bool opened = false;  // its source is the pool's next entry
        core::SourceInfo info;
        int requestError = 0;  // reading the request failed here
    };

    ItemFeed(EngineState& s, const std::function<bool(const std::string&)>& atTurnOnly)
        : s_(s), atTurnOnly_(atTurnOnly) {}

    core::BlockSource* openNext() override {
        if (handed_) {
            handed_ = false;
            return open_.back().get();
        }
        while (!waiting_) {
            if (s_.request.eof()) return nullptr;
            Item item;
            std::string text;
            item.requestError = s_.request.read(text);
            if (item.requestError == 0 && text.empty()) continue;
            item.name = std::move(text);
            if (item.requestError == 0 && !(atTurnOnly_ && atTurnOnly_(item.name))) {
                PreparedSource p;
                QuietCriticalErrors quiet;
                if (prepareSource(s_, item.name, p)) {
                    open_.push_back(std::make_unique<FileSource>(std::move(p.file)));
                    item.opened = true;
                    item.info = p.info;
                    ahead_.push_back(std::move(item));
                    return open_.back().get();
                }
            }
            waiting_ = true;
            ahead_.push_back(std::move(item));
        }
        return nullptr;
    }
    void release(core::BlockSource* source) override {
        for (auto it = open_.begin(); it != open_.end(); ++it) {
            if (it->get() == source) {
                open_.erase(it);
                return;
            }
        }
    }
    bool readsAgainAtTurn() const override { return true; }

    // The writer's side: the items in request order.
    bool empty() const { return ahead_.empty(); }
    Item take() {
        Item item = std::move(ahead_.front());
        ahead_.pop_front();
        return item;
    }
    // The item that waited has been dealt with at its turn; an opened
    // source, when given, becomes the pool's next entry.
    void resume(dos::File* opened = nullptr) {
        waiting_ = false;
        if (opened != nullptr) {
            open_.push_back(std::make_unique<FileSource>(std::move(*opened)));
            handed_ = true;
        }
    }

  private:
    // One source the pool reads: on its workers ahead of the block's turn,
    // asking nothing, and again at the turn of a read that failed there.
    class FileSource : public core::BlockSource {
      public:
        explicit FileSource(dos::File&& file) : file_(std::move(file)) {}
        long readAt(std::int64_t pos, std::uint8_t* buf, long count) override {
            return readFileAt(file_, pos, buf, count, true);
        }
        long readAtTurn(std::int64_t pos, std::uint8_t* buf, long count) override {
            return readFileAt(file_, pos, buf, count, false);
        }
        std::int64_t size() override { return file_.size(); }

      private:
        dos::File file_;
    };

    EngineState& s_;
    const std::function<bool(const std::string&)>& atTurnOnly_;
    std::deque<Item> ahead_;
    std::deque<std::unique_ptr<FileSource>> open_;  // the sources the pool holds, in order
    bool handed_ = false;   // open_'s last was opened at its turn and is the next entry
    bool waiting_ = false;  // the last item of ahead_ waits for the writer
};

// storeRequestItems with the block pool reading and coding the items ahead.
bool storeItemsAhead(EngineState& s, core::CoreState& core, EngineHost& host,
                     const std::function<bool(const std::string&)>& skip,
                     const std::function<bool(const std::string&)>& atTurnOnly) {
    ItemFeed feed(s, atTurnOnly);
    core::BlockPool& pool = *core.pool;
    pool.attachFeed(&feed);
    struct Detach {
        core::BlockPool& pool;
        ~Detach() { pool.detachFeed(); }
    } detach{pool};
    for (;;) {
        if (feed.empty()) pool.readAhead();
        if (feed.empty()) return true;
        ItemFeed::Item item = feed.take();
        if (item.requestError != 0) host.fatal(item.requestError);
        if (skip && skip(item.name)) {
            if (item.opened)
                pool.dropEntry();
            else
                feed.resume();
            continue;
        }
        s.userBreak = false;
        if (!item.opened) {
            PreparedSource p;
            const bool fit = prepareSource(s, item.name, p);
            feed.resume(fit ? &p.file : nullptr);
            if (!fit) {
                logNotStored(s, item.name, p.reason);
                continue;
            }
            item.info = p.info;
        }
        if (compressSource(s, core, host, item.name, dos::File{}, item.info) == StoreResult::Break)
            return false;
        noteForDeletion(s, host, item.name);
    }
}

}  // namespace

StoreResult storeFile(EngineState& s, core::CoreState& core, EngineHost& host,
                      const std::string& name) {
    PreparedSource p;
    if (!prepareSource(s, name, p)) {
        logNotStored(s, name, p.reason);
        return StoreResult::NotStored;
    }
    return compressSource(s, core, host, name, std::move(p.file), p.info);
}

bool storeRequestItems(EngineState& s, core::CoreState& core, EngineHost& host,
                       const std::function<bool(const std::string&)>& skip,
                       const std::function<bool(const std::string&)>& atTurnOnly) {
    rewindRequest(s, host);
    if (core.threads > 1 && core::startBlockPool(core))
        return storeItemsAhead(s, core, host, skip, atTurnOnly);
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
