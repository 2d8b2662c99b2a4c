// Decoding the entries of an extraction or a test ahead of their turn, on
// other threads, for archives of many small files.
//
// The workers walk the archive from the entry after the one the command is
// at, each decoding one whole entry at a time with a core of its own into
// memory, and keep what the core told its host: the restored bytes, the
// percent bar's steps, the end of the file. At the entry's turn the command
// takes that and plays it through its own host in the same order (writes,
// bar, end), so the files, the screen, the keys and every error go as when
// the entry is decoded there and then; the core's own run stays the oracle,
// and is what the command does for any entry not decoded ahead (a big one,
// one of a set, one the walk did not meet, one whose reading failed).
// Nothing is written, asked or shown on a worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/archive_format.h"
#include "engine/core/core.h"
#include "engine/core/decompressor.h"
#include "platform/dos/dos.h"

namespace engine {

// What a worker's core asked its host, in order.
struct DecodedStep {
    enum class Kind : std::uint8_t { Write, Bar, FileDone } kind;
    std::uint32_t count = 0;  // bytes written from the data, or the bar's bytes
};

// One entry decoded ahead.
struct DecodedEntry {
    DecodedEntry() = default;
    ~DecodedEntry();
    DecodedEntry(const DecodedEntry&) = delete;
    DecodedEntry& operator=(const DecodedEntry&) = delete;

    std::uint64_t offset = 0;
    bool usable = false;  // decoded whole, with nothing the worker could not do
    core::DecompressResult result = core::DecompressResult::Done;
    bool right = false;  // the checksum's verdict
    std::vector<std::uint8_t> data;
    std::vector<DecodedStep> steps;
    // A file with no name holding the data, made in the directory `made`
    // (closed with the entry unless taken), or -1.
    int written = -1;
    dos::FileId made;
    // Takes the file: its handle is the caller's now.
    int takeWritten();

  private:
    friend class DecodeAhead;
    std::atomic<int>* openFiles_ = nullptr;  // counts the files held
};

// The free space a drive keeps while workers write the files they decoded
// there: far more than all the entries ahead hold at once, so that files
// written early never make a disk full sooner than one thread would.
constexpr std::int64_t kRoomForWrittenFiles = 64 << 20;

class DecodeAhead {
  public:
    // `archiveFd`: a handle of the archive of its own, which the workers
    // read at positions and close at the end (-1: nothing is decoded
    // ahead). `like`: the command's core, whose method, password key and
    // test mode the workers' cores take. `workers` 0 decodes nothing ahead.
    DecodeAhead(int archiveFd, std::uint64_t archiveSize, const core::CoreState& like, int workers);
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // The entry at `offset` as a worker decoded it (waiting for one that
    // is at it), or nullptr when none was; either way the walk goes on at
    // `next`, the entry after it, and what lay before is dropped.
    std::unique_ptr<DecodedEntry> take(std::uint64_t offset, std::uint64_t next);

    // Where the workers make files with no name for the entries they decode
    // right, written with the data: the directory `id` through `dirFd`
    // (Directory::handleForUnnamedFiles, closed here), or none for -1.
    void writeInto(int dirFd, dos::FileId id);

  private:
    struct Target {
        int fd = -1;
        dos::FileId id;
        ~Target();
    };
    // Entries one after the other in the archive, decoded by one worker.
    struct Batch {
        std::vector<std::uint64_t> offsets;
        std::vector<qub::EntryHeader> headers;
        std::vector<std::unique_ptr<DecodedEntry>> entries;  // once done
        std::size_t next = 0;                                // the first not yet taken or passed
        bool done = false;
    };
    void work(core::CoreState* core);
    // The headers of up to a batch's entries from `offset` on: where the
    // walk goes on after them (0 when it ends there).
    std::uint64_t scout(std::uint64_t offset, Batch& batch);
    void decode(core::CoreState& core, Batch& batch, const Target* target);

    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    bool stop_ = false;
    bool walking_ = false;   // the walk has an entry to go to, at cursor_
    bool scouting_ = false;  // a worker reads the headers from cursor_ on
    bool waiting_ = false;   // the command waits for a batch
    std::uint64_t cursor_ = 0;
    std::uint64_t aim_ = 0;  // counts the times the walk was started again
    std::size_t most_ = 0;   // how many batches may be ahead
    std::deque<std::shared_ptr<Batch>> batches_;
    std::shared_ptr<Target> target_;
    // The files with no name the entries hold, and how many they may: few
    // enough that the command never runs short of handles for its own.
    std::atomic<int> openFiles_{0};
    int mostOpenFiles_ = 0;
    std::vector<std::unique_ptr<core::CoreState>> cores_;
    std::vector<std::thread> threads_;
};

// How many workers decode ahead for a command whose core may use `threads`
// threads: none for one.
int decodeAheadWorkers(int threads);

}  // namespace engine
