// Block-parallel compression of one entry: the same records as the
// sequential loop, coded side by side.
//
// The blocks of an entry depend on each other only through what the coder
// leaves for the next block:
// - the window: the next block's history half is this block's current
//   half, bytes past its end included (what earlier blocks left there).
//   These follow from the source alone, except after a stored text block,
//   whose unfolded bytes replace the folded ones in the window;
// - the head table of methods 0 to 2: at the next block's start it holds,
//   for each hash, the last position from 32004 up to the last one the
//   probe inserted, moved down by 32003 (the slide drops everything older).
//   The probe inserts every position up to end - 4, except in a method 0
//   block that gives up: there insertion stops where the coder stopped.
// Methods 3 and 4 clear the head table every block and follow only links
// written in the same block; the match list, the frequencies and the block
// buffer start afresh every block; the checksum is the reader's.
//
// So the calling thread plans blocks ahead (a position and a count in the
// source, from its size), and each worker reads its own block from the
// source, puts it into its current half, takes the bytes past its end
// from the block before once that one is placed (a short copy, the only
// step the workers take in order), and codes it on a CoreState of its
// own, assuming neither rare case. The calling thread then takes the
// blocks in order, checks each one's assumptions against the state the
// sequential coder would leave, codes the block again itself when they
// do not hold, and writes the records as the sequential loop does: the
// same records, progress calls, break points, volume prompts and errors,
// in the same order. Only the source is read further ahead: a read that
// fails on a worker asks nothing and is met again at its turn, and a
// source that turns out shorter than planned ends its entry where the
// sequential loop's read finds its end.
//
// Method 0 gives up on every block of incompressible data, so after such
// a block a worker codes the next one a second time, from the head table
// the first block's own give-up leaves; the calling thread takes that
// coding when the true give-up point agrees with it (a cheap check of the
// few head-table reads where they may differ), so a run of random blocks
// is not coded again one after the other on the calling thread. Within
// such a run a worker guesses the give-up point of the block before from
// its literals alone and codes its own block only from the table that
// guess leaves; the guess is checked against the block before's own
// coding once both are done (and coded again from that where it does not
// hold), and by the calling thread against the true one, as a second
// coding is.
//
// Entries are independent: each starts with a fresh window and tables. With
// a SourceFeed attached the calling thread plans on past the end of the
// entry being written into the sources of the entries after it, so that
// the workers code the blocks of many entries side by side (many small
// files keep every core busy as one large file does), and compressEntry
// takes each entry's blocks in turn. The ring of slots caps what is read
// and coded ahead of the writer (and the sources open), whatever the
// entries' sizes.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "engine/core/core.h"

namespace core {

struct SetUpReads;
struct SameHashTail;

// Bytes of one half of the window's current part (32003 .. 64005).
constexpr int kHalfSize = kWindowSize - kBlockStart;

// What the sequential coder has in hand at the start of a block.
struct BlockInput {
    const std::uint8_t* history = nullptr;  // the previous block's current half (zeros at first)
    const std::uint8_t* current = nullptr;  // this block's current half
    const std::uint8_t* bytes = nullptr;    // when set: the block's bytes, laid over `current`
    const std::uint8_t* raw = nullptr;      // the n source bytes as read
    long n = 0;
    int end = kBlockStart;
    bool textFlag = false;
    int twoByteSpan = 0;
    bool first = true;
    // Methods 0 to 2 after the first block: the head table holds history
    // positions 1 .. headLimit.
    int headLimit = 0;
};

struct BlockOutput {
    int length = 0;      // of the record, in the block buffer of the state that coded it
    int insertedTo = 0;  // methods 0 to 2: the probe inserted positions up to insertedTo - 4
    bool storedText = false;
};

// The head limit the next block gets when the probe inserted up to
// insertedTo - 4: positions 32004 and up survive the slide, moved down.
inline int headLimitAfter(int insertedTo) {
    return insertedTo - 4 - kBlockStart;
}

// Codes one block on w (set up for the same method) from `in`, exactly as
// the sequential loop codes it from that state; the record is left in
// w.block. Method 0 notes in `reads`, when given, what it read of the
// block's starting head table, and in `tail` what the last positions of
// that table replaced.
BlockOutput codeBlockFrom(CoreState& w, const BlockInput& in, SetUpReads* reads = nullptr,
                          SameHashTail* tail = nullptr);

// The source of one entry as the pool reads it: each block by its
// position, on the worker that codes it.
class BlockSource {
  public:
    virtual ~BlockSource() = default;
    // Any thread: up to count bytes from pos, fewer only at the source's
    // end; a negative DOS code on a failure, which asks the user nothing.
    virtual long readAt(std::int64_t pos, std::uint8_t* buf, long count) = 0;
    // The calling thread, at the block's turn (every block before it
    // written), after readAt failed: the read as the sequential loop makes
    // it, a failure met as there.
    virtual long readAtTurn(std::int64_t pos, std::uint8_t* buf, long count) = 0;
    // The calling thread: the size as it stands now; negative when it
    // cannot be had (the source then counts as ended).
    virtual std::int64_t size() = 0;
};

// The sources of the entries after the one being written, opened by the
// pool ahead of the writer in the order their entries are written. Each
// stays open until the pool releases it, its blocks all read.
class SourceFeed {
  public:
    virtual ~SourceFeed() = default;
    // Opens the next entry's source; nullptr when there is none for now
    // (the pool asks again once the writer has gone on).
    virtual BlockSource* openNext() = 0;
    // The pool is done with a source openNext gave (in the order given).
    virtual void release(BlockSource* source) = 0;
    // True when a block whose read failed on a worker is read again at
    // its turn (readAtTurn); false when that failure stands and is
    // reported in its place.
    virtual bool readsAgainAtTurn() const { return false; }
};

// What the pool's workers may hold at most, coders and slots together.
constexpr std::size_t kPoolMemoryBudget = std::size_t{48} << 20;

class BlockPool {
  public:
    BlockPool(int method, int threads);
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // False when a worker's buffers or thread could not be had.
    bool ready() const { return ready_; }
    int method() const { return method_; }
    int threads() const { return threads_; }
    // The workers coding blocks (workersFor).
    int workers() const { return workerCount_; }
    // What one worker holds for a method, its coder and its slots.
    static std::size_t workerBytes(int method);
    // The workers a pool for `threads` threads starts: no more than the
    // online cores nor than kPoolMemoryBudget holds, at least one.
    static int workersFor(int method, int threads);
    // Blocks the calling thread coded again since the pool started, and
    // method 0 blocks after a give-up whose second coding by a worker held.
    long redoneBlocks() const { return redone_; }
    long confirmedBlocks() const { return confirmed_; }
    // Method 0 blocks coded only from a guessed give-up of the block before
    // whose guess did not hold (coded again by the calling thread).
    long missedGuesses() const { return guessesMissed_; }

    // The block loop of compressEntry, from the first read to the last
    // record, reading the host's source; false when the entry stops
    // (s.userBreak or s.failed set).
    bool codeEntryBlocks(CoreState& s, CoreHost& host);

    // From attachFeed to detachFeed, compressEntry takes the blocks of each
    // entry from the feed's sources in turn (writeEntryBlocks), and the
    // blocks of the entries after it are read and coded meanwhile.
    // detachFeed drops whatever was read ahead; it must follow a false
    // return of writeEntryBlocks before the pool is used again.
    void attachFeed(SourceFeed* feed);
    void detachFeed();
    bool feeding() const { return feed_ != nullptr; }
    // Reads ahead as far as the ring allows (opening the feed's next
    // sources); the caller's way to ask the feed for its next entries.
    void readAhead();
    // The block loop of the feed's next entry, as codeEntryBlocks.
    bool writeEntryBlocks(CoreState& s, CoreHost& host);
    // The feed's next entry is not written: its blocks are let go.
    void dropEntry();

  private:
    struct Slot;
    // An entry of the feed on its way: its blocks are jobs firstJob ..
    // firstJob + blocks - 1.
    struct AheadEntry {
        long firstJob = 0;
        long blocks = 0;
        bool readDone = false;  // no more blocks are planned
        BlockSource* source = nullptr;
        std::int64_t planned = 0;  // the source's bytes given to blocks so far
        std::int64_t size = 0;     // its size when last looked at
    };
    Slot& slotOf(long job) { return *slots_[static_cast<std::size_t>(job) % slots_.size()]; }
    const std::uint8_t* rawOf(const Slot& slot) const;
    BlockInput inputOf(const Slot& slot) const;
    void work();
    void readBlock(Slot& slot);
    void shapeBlock(Slot& slot);
    void placeTail(Slot& slot, const Slot* before);
    bool claim(Slot& slot);
    void settle(Slot& slot, const Slot* before);
    void settleAfter(long job);
    void endEntry(AheadEntry& e, long fromBlock);
    void popEntry();
    bool wantsRetry(long job);
    const BlockOutput& ownCoding(const Slot& slot) const;
    int giveUpGuess(const CoreState& w, const Slot& before) const;
    void retry(CoreState& w, Slot& slot, const Slot& before);
    bool retryHolds(const Slot& slot, const Slot& before, int limit);
    bool retryCodingHolds(CoreState& scratch, const Slot& slot, const Slot& before,
                          int limit) const;
    bool wantsGuessCheck(long job);
    bool codingSettled(const Slot& slot) const;
    void drain();
    void waitDone(long job);

    int method_;
    int threads_;
    int workerCount_;
    bool ready_ = false;
    long redone_ = 0;
    long confirmed_ = 0;
    long guessesMissed_ = 0;
    // Whether the block a worker coded last gave up (method 0): blocks that
    // give up come in runs.
    std::atomic<bool> lastGaveUp_{false};
    std::vector<std::unique_ptr<Slot>> slots_;
    CoreState redo_;  // the calling thread's
    std::array<std::uint8_t, kHalfSize> zeros_{};
    std::array<std::uint8_t, kHalfSize> trueImage_{};

    std::mutex mutex_;
    // Wakes a waiting worker. A semaphore, not a condition variable: the
    // writer's thread wakes workers for every few jobs, and the signal of
    // a condition variable can make its caller wait until the waiters woken
    // before it have run (10 ms and more on a loaded machine). A wake that
    // finds no worker waiting is kept for the next one to wait, which then
    // looks for a job again.
    std::counting_semaphore<> workReady_{0};
    std::condition_variable jobDone_;
    long next_ = 0;       // next job a worker takes
    long available_ = 0;  // jobs read so far
    int busy_ = 0;        // jobs being coded
    int idle_ = 0;        // workers waiting for a job
    long awaited_ = -1;   // the job the writer waits for (-1: any)
    bool stop_ = false;
    int setUp_ = 0;        // workers whose coder is set up (or failed)
    int setUpFailed_ = 0;  // workers whose coder could not be had
    std::vector<std::thread> workers_;

    // Used by the calling thread alone.
    SourceFeed* feed_ = nullptr;
    std::deque<AheadEntry> entries_;  // read ahead and not yet written
    long read_ = 0;                   // jobs planned
    long written_ = 0;                // jobs written (or let go)
};

// Starts s.pool for s.method and s.threads unless it runs already; false
// when it cannot run (the entry is then coded sequentially).
bool startBlockPool(CoreState& s);

}  // namespace core
