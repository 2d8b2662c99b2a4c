// Entries decoded ahead of their turn (decode_ahead.h).
#include "engine/decode_ahead.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/archive_reader.h"
#include "engine/core/checksum.h"
#include "platform/dos/dos.h"

namespace engine {

namespace {

// Entries up to this size are decoded into memory; a bigger one is decoded
// at its turn as always.
constexpr std::uint32_t kLargestDecodedAhead = 1u << 20;
constexpr int kMostWorkers = 4;
// A worker takes this many entries at a time (fewer when they are big), so
// that it meets the others and the command once a batch, not once a file.
constexpr std::size_t kBatchEntries = 16;

// Reads up to `count` bytes of `fd` at `at`, short only at the file's end:
// the bytes read, or -1 when the host failed.
long readAt(int fd, std::uint8_t* buf, long count, long long at) {
    long got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, buf + got, static_cast<std::size_t>(count - got),
                                  static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += n;
    }
    return got;
}

// The host of a worker's core: the archive read at positions through the
// workers' own handle, the output kept in memory with the bar's steps, and
// anything else (a volume, a prompt, an error) making the entry one to be
// decoded at its turn.
class AheadHost final : public core::CoreHost {
  public:
    AheadHost(int fd, DecodedEntry& out) : fd_(fd), out_(out) {}
    bool spoiled() const { return spoiled_; }

    int openSource(const std::string&, core::SourceInfo&) override { return spoil(); }
    long readSource(std::uint8_t*, long) override { return spoil(); }
    int seekSourceBack(long) override { return spoil(); }
    bool sourceAtEnd() override { return true; }
    void closeSource() override {}
    long readSourceAt(std::int64_t, std::uint8_t*, long, bool) override { return spoil(); }
    std::int64_t sourceSize() override { return spoil(); }

    long long archiveSeekEnd() override { return spoil(); }
    long long archivePosition() override { return position_; }
    int archiveSeek(long long position) override {
        position_ = position;
        return 0;
    }
    long archiveWrite(const std::uint8_t*, long) override { return spoil(); }
    long archiveRead(std::uint8_t* buf, long count) override {
        const long got = readAt(fd_, buf, count, position_);
        if (got < 0) return spoil();
        position_ += got;
        return got;
    }
    void closeArchive() override { spoil(); }
    int createVolume(const std::string&) override { return spoil(); }
    int openVolume(const std::string&) override { return spoil(); }
    bool volumeExists(const std::string&) override {
        spoil();
        return false;
    }
    long long freeSpace() override { return spoil(); }

    // The writes are played back through the command's host where the
    // worker may not write the file itself, which is where each block must
    // meet the drive at its block: so they are kept block by block.
    bool outputMayGather() override { return false; }
    long writeOutput(const std::uint8_t* buf, long count) override {
        out_.data.insert(out_.data.end(), buf, buf + count);
        out_.steps.push_back({DecodedStep::Kind::Write, static_cast<std::uint32_t>(count)});
        return count;
    }
    void beginFileLine(const std::string&) override { spoil(); }
    void endFileLine(std::uint32_t, std::uint32_t) override { spoil(); }
    void fileDone() override { out_.steps.push_back({DecodedStep::Kind::FileDone, 0}); }
    bool percentBar(std::uint32_t bytes) override {
        out_.steps.push_back({DecodedStep::Kind::Bar, bytes});
        return false;
    }
    void beginPrompt() override { spoil(); }
    bool prompt(const std::string&) override {
        spoil();
        return false;
    }
    void endPrompt() override { spoil(); }
    void errorBox(const std::string&) override { spoil(); }
    void ioError(int) override { spoil(); }
    void diskFull() override { spoil(); }

  private:
    int spoil() {
        spoiled_ = true;
        return -dos::kReadFault;
    }

    int fd_;
    DecodedEntry& out_;
    long long position_ = 0;
    bool spoiled_ = false;
};

}  // namespace

DecodedEntry::~DecodedEntry() {
    if (written >= 0) ::close(takeWritten());
}

int DecodedEntry::takeWritten() {
    const int fd = written;
    written = -1;
    if (fd >= 0 && openFiles_ != nullptr) --*openFiles_;
    return fd;
}

DecodeAhead::Target::~Target() {
    if (fd >= 0) ::close(fd);
}

void DecodeAhead::writeInto(int dirFd, dos::FileId id) {
    std::shared_ptr<Target> t;
    if (dirFd >= 0) {
        t = std::make_shared<Target>();
        t->fd = dirFd;
        t->id = id;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = std::move(t);
}

namespace {

// A file with no name in the directory `dirFd` holding `data`: its handle,
// or -1 when the host did not make or write it whole.
int writtenFile(int dirFd, const std::vector<std::uint8_t>& data) {
    const int fd = ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n =
            ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

}  // namespace

int decodeAheadWorkers(int threads) {
    return std::clamp(threads - 1, 0, kMostWorkers);
}

DecodeAhead::DecodeAhead(int archiveFd, std::uint64_t archiveSize, const core::CoreState& like,
                         int workers)
    : fd_(archiveFd), size_(archiveSize), most_(static_cast<std::size_t>(2 * workers)) {
    if (fd_ < 0) return;
    // The entries ahead may hold a file each; a process allowed few
    // handles writes every file itself.
    struct rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur >= 1024)
        mostOpenFiles_ = static_cast<int>(most_ * kBatchEntries);
    for (int i = 0; i < workers; ++i) {
        auto c = std::make_unique<core::CoreState>();
        if (core::coreSetUp(*c, like.method, false) != core::kSetUpReady) break;
        c->testMode = like.testMode;
        c->key = like.key;
        c->hasPassword = like.hasPassword;
        c->simpleDecoder = like.simpleDecoder;
        cores_.push_back(std::move(c));
    }
    // The workers take no signal: the end signals are the main thread's,
    // which removes the file it writes.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    for (auto& c : cores_) threads_.emplace_back(&DecodeAhead::work, this, c.get());
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

DecodeAhead::~DecodeAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    if (fd_ >= 0) ::close(fd_);
}

std::uint64_t DecodeAhead::scout(std::uint64_t offset, Batch& batch) {
    std::uint64_t bytes = 0;
    while (batch.offsets.size() < kBatchEntries && bytes < kLargestDecodedAhead) {
        if (offset >= size_) return 0;
        std::uint8_t raw[qub::kEntryHeaderSize];
        qub::EntryHeader header;
        if (readAt(fd_, raw, sizeof raw, static_cast<long long>(offset)) !=
                static_cast<long>(sizeof raw) ||
            qub::judgeEntryHeader(raw, sizeof raw, offset, size_, qub::EntryFit::Whole, header) !=
                qub::ArchiveProblem::None)
            return 0;
        batch.offsets.push_back(offset);
        batch.headers.push_back(header);
        bytes += header.size;
        offset += header.entryLength;
    }
    return offset;
}

void DecodeAhead::decode(core::CoreState& core, Batch& batch, const Target* target) {
    batch.entries.resize(batch.offsets.size());
    struct statvfs disk;
    if (target != nullptr &&
        (::fstatvfs(target->fd, &disk) != 0 ||
         static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize) <
             kRoomForWrittenFiles))
        target = nullptr;
    for (std::size_t i = 0; i < batch.offsets.size(); ++i) {
        const qub::EntryHeader& header = batch.headers[i];
        auto entry = std::make_unique<DecodedEntry>();
        entry->offset = batch.offsets[i];
        if (!qub::isSkipped(header) && header.size <= kLargestDecodedAhead &&
            header.entryLength <= 2 * kLargestDecodedAhead &&
            (header.flags & (qub::kFlagContinuesNext | qub::kFlagContinuesPrev)) == 0) {
            AheadHost host(fd_, *entry);
            core.header = header;
            core.headerSize = static_cast<std::uint32_t>(qub::minimumEntryLength(header));
            core.userBreak = false;
            host.archiveSeek(static_cast<long long>(entry->offset + core.headerSize));
            entry->data.reserve(header.size);
            entry->result = core::decompressEntry(core, host);
            entry->right = core::verifyChecksum(core);
            entry->usable = !host.spoiled() && !core.userBreak &&
                            entry->result != core::DecompressResult::Failed &&
                            entry->result != core::DecompressResult::Break;
            // An entry that will be kept is written where the command will
            // want it, when the command said where that is.
            if (entry->usable && target != nullptr && !core.testMode && entry->right &&
                entry->result == core::DecompressResult::Done) {
                if (++openFiles_ <= mostOpenFiles_) {
                    entry->written = writtenFile(target->fd, entry->data);
                    if (entry->written >= 0) {
                        entry->made = target->id;
                        entry->openFiles_ = &openFiles_;
                    }
                }
                if (entry->written < 0) --openFiles_;
            }
        }
        batch.entries[i] = std::move(entry);
    }
}

void DecodeAhead::work(core::CoreState* core) {
    for (;;) {
        std::uint64_t from = 0, aim = 0;
        std::shared_ptr<Target> target;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] {
                return stop_ || (walking_ && !scouting_ && batches_.size() < most_);
            });
            if (stop_) return;
            scouting_ = true;
            from = cursor_;
            aim = aim_;
            target = target_;
        }
        // The headers are read with no lock held; the walk waits for them.
        auto batch = std::make_shared<Batch>();
        const std::uint64_t next = scout(from, *batch);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            scouting_ = false;
            if (aim != aim_) continue;  // the walk started again meanwhile
            walking_ = next != 0;
            cursor_ = next;
            if (batch->offsets.empty()) continue;
            batches_.push_back(batch);
        }
        wake_.notify_one();
        decode(*core, *batch, target.get());
        bool notify = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batch->done = true;
            notify = waiting_;
        }
        if (notify) finished_.notify_one();
    }
}

std::unique_ptr<DecodedEntry> DecodeAhead::take(std::uint64_t offset, std::uint64_t next) {
    if (threads_.empty()) return nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    bool freed = false;
    while (!batches_.empty()) {
        const std::shared_ptr<Batch> b = batches_.front();
        // The walk goes forward: what lies before this entry will not be
        // asked for.
        const auto from = b->offsets.begin() + static_cast<std::ptrdiff_t>(b->next);
        const auto it = std::lower_bound(from, b->offsets.end(), offset);
        if (it == b->offsets.end()) {
            batches_.pop_front();
            freed = true;
            continue;
        }
        if (*it != offset) break;
        if (!b->done) {
            waiting_ = true;
            finished_.wait(lock, [&b] { return b->done; });
            waiting_ = false;
        }
        const std::size_t i = static_cast<std::size_t>(it - b->offsets.begin());
        std::unique_ptr<DecodedEntry> got;
        if (b->entries[i] && b->entries[i]->usable) got = std::move(b->entries[i]);
        b->next = i + 1;
        if (b->next == b->offsets.size()) {
            batches_.pop_front();
            freed = true;
        }
        lock.unlock();
        if (freed) wake_.notify_one();
        return got;
    }
    // The walk has not come so far yet (at the start, a worker is reading
    // the headers from this entry on): the entry is decoded at its turn and
    // the walk goes on.
    if (walking_ && cursor_ == offset) {
        lock.unlock();
        if (freed) wake_.notify_one();
        return nullptr;
    }
    // The command went elsewhere than the walk: the walk starts again after
    // this entry, and what it decoded goes (a worker still at a batch
    // finishes it for nothing).
    batches_.clear();
    cursor_ = next;
    walking_ = true;
    ++aim_;
    lock.unlock();
    wake_.notify_one();
    return nullptr;
}

}  // namespace engine
