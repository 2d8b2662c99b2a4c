// Block-parallel compression: the reader, the workers and the in-order
// writer of one entry's blocks.
#include "engine/core/block_pool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>

#include "engine/core/block_io.h"
#include "engine/core/checksum.h"
#include "engine/core/compressor.h"
#include "engine/core/match_finder.h"
#include "engine/core/source_read.h"

namespace core {

namespace {

bool folds(int method) {
    return method == kMethodMama || method == kMethodMeia;
}

// How far past its own give-up point a method 0 block's second coding
// assumes the block before it gave up (see BlockPool::retry).
constexpr int kRetryReach = 2;

// The last positions of a retry's starting head table whose earlier
// same-hash position is kept (see SameHashTail).
constexpr int kSameHashKept = 256;

// Slots in flight for each worker.
constexpr int kSlotsPerWorker = 4;

// A method 0 block whose bytes would fill the block buffer as literals by
// this window position, after a block that gave up, gives up as well, and
// near where its literals alone reach the give-up point (its chance
// matches cost about what their literals would): measured on random
// bytes, 3 to 17 positions further, as good as never more than 50.
constexpr int kGuessAtMost = kBlockStart + 30900;
constexpr int kGuessReach = 24;

// A slot's placing: its read is under way, done, its bytes past the end
// being placed, placed (the next block may copy from it), or not to be
// placed (its read failed or found the end, or the block before was not
// placed).
constexpr int kReading = 0;
constexpr int kRead = 1;
constexpr int kPlacing = 2;
constexpr int kPlaced = 3;
constexpr int kNotPlaced = 4;

}  // namespace

// For the last positions `from` .. `from` + kSameHashKept - 1 of a head
// table set up from history positions 1 .. n: each one's hash's entry just
// before it was inserted (the hash's previous position, or kNoPosition).
// From it the entry any table of positions 1 .. m, m within that span or
// just below it, holds for such a hash follows without building the table.
struct SameHashTail {
    int from = 1;
    std::array<std::uint16_t, kSameHashKept> previous;
};

// One block on its way: planned by the calling thread, read, placed and
// coded by a worker, written by the calling thread.
struct BlockPool::Slot {
    // The source bytes as read, for the folding read; the raw read reads
    // straight into `image`, where they stay as read.
    std::array<std::uint8_t, kReadBufferSize> raw;
    // The current half after the read: the block's bytes over what the
    // previous block's current half held, as the sequential window has it
    // when no earlier block was a rare case.
    std::array<std::uint8_t, kHalfSize> image;
    std::array<std::uint8_t, kBlockBufferObtained> record;
    // The plan: count bytes of the source from pos.
    BlockSource* source = nullptr;
    std::int64_t pos = 0;
    long count = 0;
    long got = 0;  // what the worker's read gave: bytes, or a negative DOS code
    long n = 0;    // the block's bytes
    PlacedBlock shape;
    bool first = false;
    int headLimit = 0;
    BlockOutput out;
    Lanes sum{};  // the block's checksum lanes, from lane 0
    // Method 0, after a block whose own coding gave up: the block coded
    // again from the head table that give-up leaves (see retry).
    std::array<std::uint8_t, kBlockBufferObtained> retryRecord;
    BlockOutput retryOut;
    SetUpReads retryReads;
    SameHashTail retryTail;
    int retryLimit = 0;
    // Its job (-1: none), and where its placing stands. Set when planned
    // under the pool's mutex; then moved on by its worker, or by the worker
    // that placed the block before (see settle).
    std::atomic<long> job{-1};
    std::atomic<int> placing{kReading};
    // Under the pool's mutex.
    bool coded = false;  // out and record hold its coding
    // Method 0: its worker guessed the block before gives up (giveUpGuess)
    // and coded it only from the table that give-up would leave, into the
    // retry fields, as a second coding would have.
    bool guessed = false;
    bool guessChecked = false;  // against the block before's own coding
    // The head limit the retry fields were checked against by a worker
    // (-1: none): the one of the block before's own coding.
    int checkedLimit = -1;
    bool retryPending = false;
    bool retried = false;
    bool done = false;
};

// The window and block settings the sequential loop has at the start of the
// block `in` describes.
void setUpWindowFrom(CoreState& w, const BlockInput& in) {
    std::uint8_t* window = w.window;
    std::memcpy(window, in.history, kBlockStart);
    window[kHistoryLast] = 0;
    std::memcpy(window + kBlockStart, in.current, kHalfSize);
    if (in.bytes != nullptr)
        std::memcpy(window + kBlockStart, in.bytes, static_cast<std::size_t>(in.end - kBlockStart));
    std::memset(window + kWindowSize, 0, kWindowObtained - kWindowSize);
    const bool folding = folds(w.method);
    if (folding) std::memcpy(w.readBuffer.data(), in.raw, static_cast<std::size_t>(in.n));
    w.end = in.end;
    w.textFlag = in.textFlag;
    w.twoByteSpan = in.twoByteSpan;
    w.firstBlock = in.first;
}

// ... and the head table too; with `tail` given (methods 0 to 2 after the
// first block), what its last positions replaced is noted there.
void setUpBlockFrom(CoreState& w, const BlockInput& in, SameHashTail* tail = nullptr) {
    setUpWindowFrom(w, in);
    if (folds(w.method) || in.first) {
        prepareHeadTable(w);
        return;
    }
    // The table the slide leaves: each hash's last position of the
    // previous block that survives, in insertion order.
    std::fill(w.head, w.head + kHashSize, kNoPosition);
    const int noted =
        tail != nullptr ? std::max(1, in.headLimit - kSameHashKept + 1) : in.headLimit + 1;
    // Some 32000 positions into a table larger than the nearest cache: the
    // stores are what is left of the set-up's time.
    insertInOrder(w.head, w.window, 1, noted - 1);
    if (tail != nullptr) {
        tail->from = noted;
        for (int q = noted; q <= in.headLimit; ++q) {
            std::uint16_t& entry = w.head[hashAt(w.window, q)];
            tail->previous[static_cast<std::size_t>(q - noted)] = entry;
            entry = static_cast<std::uint16_t>(q);
        }
    }
    w.insertionMark = 0;
}

BlockOutput codeBlockFrom(CoreState& w, const BlockInput& in, SetUpReads* reads,
                          SameHashTail* tail) {
    setUpBlockFrom(w, in, tail);
    const int result = codeBlock(w, reads);
    const bool folding = folds(w.method);
    BlockOutput out;
    out.length = makeBlockRecord(w, result, in.n);
    out.insertedTo = w.cur;
    out.storedText = folding && w.textFlag && w.block[0] == 0;
    return out;
}

std::size_t BlockPool::workerBytes(int method) {
    std::size_t coder = sizeof(CoreState) + kWindowObtained + kBlockBufferObtained +
                        2 * kLinkArrayObtained + kHashObtained;
    if (method == kMethodMeia) coder += sizeof(CandidateLists);
    if (method == kMethodMama) coder += sizeof(LinkedChains);
    return coder + kSlotsPerWorker * sizeof(Slot);
}

int BlockPool::workersFor(int method, int threads) {
    // More workers than cores only take turns with the writer's thread, and
    // each holds a coder and its slots: the pool stays within the cores and
    // the budget whatever QUB_THREADS asks.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int budgeted = static_cast<int>(kPoolMemoryBudget / workerBytes(method));
    return std::max(1, std::min({threads, cores, budgeted}));
}

BlockPool::BlockPool(int method, int threads)
    : method_(method), threads_(threads), workerCount_(workersFor(method, threads)) {
    // Enough blocks in flight to keep every worker busy while the calling
    // thread writes, and while it waits for a block slower than the others
    // (with two a worker they often all waited for one): about 128 KB
    // each. Their bytes are all written before they are read, so they are
    // left as obtained and touched as used.
    const int slots = kSlotsPerWorker * workerCount_ + 2;
    for (int i = 0; i < slots; ++i) slots_.push_back(std::unique_ptr<Slot>(new Slot));
    // Each worker sets up its own coder, side by side with the others and
    // with the calling thread's: clearing some 25 MB of buffers one after
    // the other on this thread held every core back at the start of a run.
    try {
        for (int i = 0; i < workerCount_; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // No thread to be had: the workers started so far stop again.
    }
    const bool own = coreSetUp(redo_, method, true) == kSetUpReady;
    std::unique_lock<std::mutex> lock(mutex_);
    jobDone_.wait(lock, [this] { return setUp_ == static_cast<int>(workers_.size()); });
    ready_ = own && setUpFailed_ == 0 && static_cast<int>(workers_.size()) == workerCount_;
}

BlockPool::~BlockPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    workReady_.release(static_cast<std::ptrdiff_t>(workers_.size()));
    for (std::thread& t : workers_) t.join();
}

void BlockPool::work() {
    // The workers run as batch threads: one that wakes does not take the
    // processor from the thread running there, so the writer's thread,
    // which every block waits for in the end, keeps its own when more
    // threads than processors want to run. A host that refuses leaves the
    // worker as it was.
    {
        sched_param none{};
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
    }
    std::unique_ptr<CoreState> state(new (std::nothrow) CoreState);
    const bool ok = state != nullptr && coreSetUp(*state, method_, true) == kSetUpReady;
    std::unique_lock<std::mutex> lock(mutex_);
    ++setUp_;
    if (!ok) ++setUpFailed_;
    jobDone_.notify_all();
    if (!ok) return;  // the pool is not ready and takes no jobs
    CoreState& w = *state;
    for (;;) {
        ++idle_;
        while (!stop_ && next_ >= available_) {
            lock.unlock();
            workReady_.acquire();
            lock.lock();
        }
        --idle_;
        if (stop_) return;
        const long job = next_++;
        ++busy_;
        Slot& slot = slotOf(job);
        const Slot* before = slot.first ? nullptr : &slotOf(job - 1);
        lock.unlock();

        readBlock(slot);
        // The bytes past the block's end come from the block before, so the
        // blocks are placed in turn; the reads and the coding are not. The
        // worker that places a block places the ones after it whose reads
        // are done as well: a chain of workers each woken by the one before
        // took longer than the reads.
        if (before == nullptr) {
            settle(slot, nullptr);
            settleAfter(job);
        } else {
            slot.placing.store(kRead);
            const int b = before->placing.load();
            if ((b == kPlaced || b == kNotPlaced) && claim(slot)) {
                settle(slot, before);
                settleAfter(job);
            }
        }
        int placing;
        while ((placing = slot.placing.load(std::memory_order_acquire)) != kPlaced &&
               placing != kNotPlaced)
            slot.placing.wait(placing, std::memory_order_acquire);
        if (placing == kNotPlaced) {
            // A read that failed or found the source's end, or a block after
            // one not placed: left to the calling thread at its turn.
            lock.lock();
            slot.done = true;
            --busy_;
            if (job == awaited_ || awaited_ < 0) jobDone_.notify_all();
            continue;
        }

        BlockInput in = inputOf(slot);
        in.history = before != nullptr ? before->image.data() : zeros_.data();
        in.current = slot.image.data();
        const int guess = before != nullptr ? giveUpGuess(w, *before) : 0;
        if (guess > 0) {
            in.headLimit =
                std::min(headLimitAfter(guess + kGuessReach), headLimitAfter(before->shape.end));
            slot.retryLimit = in.headLimit;
            slot.retryOut = codeBlockFrom(w, in, &slot.retryReads, &slot.retryTail);
            std::memcpy(slot.retryRecord.data(), w.block,
                        static_cast<std::size_t>(slot.retryOut.length));
        } else {
            slot.out = codeBlockFrom(w, in);
            std::memcpy(slot.record.data(), w.block, static_cast<std::size_t>(slot.out.length));
        }
        const BlockOutput& made = guess > 0 ? slot.retryOut : slot.out;
        lastGaveUp_.store(made.insertedTo < slot.shape.end, std::memory_order_relaxed);

        lock.lock();
        slot.coded = guess == 0;
        slot.guessed = guess > 0;
        slot.retried = guess > 0;
        slot.done = true;
        // The block after one that gave up is coded again once both are
        // done with, by whichever of their workers finishes last: this
        // block, and the next one; so is a guessed block checked, and the
        // one after it once that is settled.
        --busy_;
        if (job == awaited_ || awaited_ < 0) jobDone_.notify_all();
        for (long r = job; r <= job + 1 || (r < available_ && wantsGuessCheck(r)); ++r) {
            if (r >= available_ || !(wantsRetry(r) || wantsGuessCheck(r))) continue;
            Slot& again = slotOf(r);
            const Slot& before = slotOf(r - 1);
            again.retryPending = true;
            ++busy_;
            lock.unlock();
            const int limit = headLimitAfter(ownCoding(before).insertedTo);
            const bool holds = again.guessed && retryCodingHolds(w, again, before, limit);
            if (!holds) retry(w, again, before);
            lock.lock();
            again.retryPending = false;
            again.retried = true;
            if (again.guessed) again.guessChecked = true;
            again.checkedLimit = holds ? limit : -1;
            --busy_;
            if (r == awaited_ || awaited_ < 0) jobDone_.notify_all();
        }
    }
}

// Under the pool's mutex: whether the block of `job` is to be coded again
// now, its own coding and its predecessor's both done, the predecessor
// having given up in its own.
bool BlockPool::wantsRetry(long job) {
    const Slot& slot = slotOf(job);
    if (method_ != kMethodNone || slot.first || !slot.coded || slot.retryPending || slot.retried)
        return false;
    const Slot& before = slotOf(job - 1);
    return codingSettled(before) && ownCoding(before).insertedTo < before.shape.end;
}

// Under the pool's mutex: whether the block of `job`, coded from a guess,
// is to be checked now against the block before's own coding (and coded
// again from it where the guess does not hold), both being done.
bool BlockPool::wantsGuessCheck(long job) {
    const Slot& slot = slotOf(job);
    if (!slot.guessed || slot.guessChecked || slot.retryPending) return false;
    return codingSettled(slotOf(job - 1));
}

// Under the pool's mutex: whether a block's own coding is done and no
// worker will change it (a guessed block's, once checked).
bool BlockPool::codingSettled(const Slot& slot) const {
    return slot.coded || (slot.guessed && slot.guessChecked && !slot.retryPending);
}

// Under the pool's mutex, of a block its worker coded: that coding.
const BlockOutput& BlockPool::ownCoding(const Slot& slot) const {
    return slot.guessed ? slot.retryOut : slot.out;
}

// Method 0, the worker about to code the block after `before` (placed):
// where `before` is guessed to give up, when the last block a worker coded
// gave up and the literals of `before` would fill the block buffer well
// before its end; 0 for no guess. Then the block's only coding assumes
// that give-up, as a second coding would, and is checked as one. A wrong
// guess costs a coding on the calling thread.
int BlockPool::giveUpGuess(const CoreState& w, const Slot& before) const {
    if (method_ != kMethodNone || !lastGaveUp_.load(std::memory_order_relaxed)) return 0;
    const std::uint8_t* const bytes = before.image.data();
    const std::uint8_t* const length = w.fixedLitLen.length.data();
    const int n = before.shape.end - kBlockStart;
    // The output so far in bits: the record's three bytes, then the
    // literals; the coder gives up at the first position whose output has
    // reached the give-up byte.
    long bits = 3 * 8;
    for (int i = 0; i < n; ++i) {
        if (bits >= 8L * kGiveUpIndex) return kBlockStart + i <= kGuessAtMost ? kBlockStart + i : 0;
        bits += length[bytes[i]];
    }
    return 0;
}

// Method 0 stops inserting where it gives up, so the block after one that
// gave up starts from a head table with fewer positions than its own
// coding assumed, and its choices differ now and then (random bytes have
// their chance three-byte matches). Coded again from the table the
// predecessor's own coding leaves, it is mostly right: the give-up point
// moves by a byte or two at most when that coding was not the true one
// itself. The table assumed reaches two positions further, so that a
// give-up point a little later is covered too; the writer then checks
// the reads of the positions the true table lacks (retryHolds).
void BlockPool::retry(CoreState& w, Slot& slot, const Slot& before) {
    BlockInput in = inputOf(slot);
    in.history = before.image.data();
    in.current = slot.image.data();
    in.headLimit = std::min(headLimitAfter(ownCoding(before).insertedTo + kRetryReach),
                            headLimitAfter(before.shape.end));
    slot.retryLimit = in.headLimit;
    slot.retryOut = codeBlockFrom(w, in, &slot.retryReads, &slot.retryTail);
    std::memcpy(slot.retryRecord.data(), w.block, static_cast<std::size_t>(slot.retryOut.length));
}

// Reads the planned block and puts its bytes into the current half as the
// sequential read does (all but the bytes past its end).
void BlockPool::readBlock(Slot& slot) {
    std::uint8_t* into = folds(method_) ? slot.raw.data() : slot.image.data();
    slot.got = slot.source->readAt(slot.pos, into, slot.count);
    shapeBlock(slot);
}

void BlockPool::shapeBlock(Slot& slot) {
    slot.n = std::max(slot.got, 0L);
    const int n = static_cast<int>(slot.n);
    if (folds(method_)) {
        slot.shape = placeBlock(slot.image.data(), slot.raw.data(), n, true);
    } else {
        // The raw read went straight into the image.
        slot.shape = PlacedBlock{};
        slot.shape.end = kBlockStart + n;
    }
    // Lanes restart at 0 every block and combine by XOR: the writer folds
    // this in where the sequential read adds the block.
    slot.sum = Lanes{};
    addToChecksum(slot.sum, rawOf(slot), static_cast<std::size_t>(n));
}

// Whether this thread is to place the slot, its read done.
bool BlockPool::claim(Slot& slot) {
    int read = kRead;
    return slot.placing.compare_exchange_strong(read, kPlacing);
}

// Places the slot, its read done and the block before settled, and lets
// its worker go on.
void BlockPool::settle(Slot& slot, const Slot* before) {
    const bool placeable =
        slot.got > 0 &&
        (before == nullptr || before->placing.load(std::memory_order_acquire) == kPlaced);
    if (placeable) placeTail(slot, before);
    slot.placing.store(placeable ? kPlaced : kNotPlaced);
    slot.placing.notify_all();
}

// After the block of `job` is settled: the blocks of its entry after it,
// as far as their reads are done. A read still under way is not waited
// for: its worker finds the block before settled and places its own.
void BlockPool::settleAfter(long job) {
    for (long next = job + 1;; ++next) {
        Slot& slot = slotOf(next);
        if (slot.job.load(std::memory_order_acquire) != next || slot.first || !claim(slot)) return;
        settle(slot, &slotOf(next - 1));
    }
}

// Past the block's end the window keeps what the previous block's current
// half held (zeros before the first block).
void BlockPool::placeTail(Slot& slot, const Slot* before) {
    const int length = slot.shape.end - kBlockStart;
    std::memcpy(slot.image.data() + length,
                (before != nullptr ? before->image.data() : zeros_.data()) + length,
                static_cast<std::size_t>(kHalfSize - length));
    slot.headLimit = before != nullptr ? headLimitAfter(before->shape.end) : 0;
}

void BlockPool::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    available_ = next_;
    awaited_ = -1;
    jobDone_.wait(lock, [this] { return busy_ == 0; });
}

void BlockPool::waitDone(long job) {
    Slot& slot = slotOf(job);
    std::unique_lock<std::mutex> lock(mutex_);
    awaited_ = job;
    // The job waited for is not left to a worker still busy with another.
    if (job >= next_ && idle_ > 0) workReady_.release();
    jobDone_.wait(lock, [&slot] { return slot.done && !slot.retryPending; });
}

namespace {

// The host's source as the feed of one entry.
class HostFeed : public SourceFeed, public BlockSource {
  public:
    explicit HostFeed(CoreHost& host) : host_(host) {}
    BlockSource* openNext() override {
        if (opened_) return nullptr;
        opened_ = true;
        return this;
    }
    void release(BlockSource*) override {}
    bool readsAgainAtTurn() const override { return true; }
    long readAt(std::int64_t pos, std::uint8_t* buf, long count) override {
        return host_.readSourceAt(pos, buf, count, true);
    }
    long readAtTurn(std::int64_t pos, std::uint8_t* buf, long count) override {
        return host_.readSourceAt(pos, buf, count, false);
    }
    std::int64_t size() override { return host_.sourceSize(); }

  private:
    CoreHost& host_;
    bool opened_ = false;
};

}  // namespace

void BlockPool::attachFeed(SourceFeed* feed) {
    detachFeed();
    feed_ = feed;
}

void BlockPool::detachFeed() {
    drain();
    std::lock_guard<std::mutex> lock(mutex_);
    next_ = 0;
    available_ = 0;
    read_ = 0;
    written_ = 0;
    for (const AheadEntry& e : entries_) feed_->release(e.source);
    for (const std::unique_ptr<Slot>& slot : slots_) slot->job.store(-1);
    entries_.clear();
    feed_ = nullptr;
}

void BlockPool::readAhead() {
    if (feed_ == nullptr) return;
    static_assert(kReadBufferSize == kMaxRaw, "both reads take blocks of one size");
    const long slots = static_cast<long>(slots_.size());
    // A slot is planned again once the block after its own is written:
    // that block's worker read this slot's image.
    while (read_ <= written_ + slots - 2) {
        if (entries_.empty() || entries_.back().readDone) {
            // Entries without blocks take no slot; they are capped too, and
            // so are the sources open.
            if (static_cast<long>(entries_.size()) >= slots) return;
            BlockSource* source = feed_->openNext();
            if (source == nullptr) return;
            AheadEntry next;
            next.firstJob = read_;
            next.source = source;
            entries_.push_back(next);
        }
        AheadEntry& e = entries_.back();
        if (e.planned >= e.size) {
            // Planned up to the size last seen: the sequential loop looks
            // at the source's end again before each read.
            e.size = e.source->size();
            if (e.planned >= e.size) {
                e.readDone = true;
                continue;
            }
        }
        // A whole block, as the sequential loop asks for it: the read of
        // the last one comes back short, and its entry ends there.
        Slot& slot = slotOf(read_);
        slot.source = e.source;
        slot.pos = e.planned;
        slot.count = kMaxRaw;
        slot.first = e.blocks == 0;
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.placing.store(kReading, std::memory_order_relaxed);
            slot.job.store(read_, std::memory_order_release);
            slot.coded = false;
            slot.done = false;
            slot.retryPending = false;
            slot.retried = false;
            slot.guessed = false;
            slot.guessChecked = false;
            slot.checkedLimit = -1;
            available_ = read_ + 1;
            // A worker still at work takes the job when done with its own;
            // one that waits is woken only when jobs are left over. Waking
            // one for every job cost this thread, the one all others wait
            // for, a system call a job.
            wake = idle_ > 0 && (idle_ == workerCount_ || available_ - next_ > 1);
        }
        if (wake) workReady_.release();
        e.planned += slot.count;
        ++e.blocks;
        ++read_;
    }
}

bool BlockPool::codeEntryBlocks(CoreState& s, CoreHost& host) {
    HostFeed feed(host);
    attachFeed(&feed);
    const bool going = writeEntryBlocks(s, host);
    detachFeed();
    return going;
}

bool BlockPool::writeEntryBlocks(CoreState& s, CoreHost& host) {
    const bool folding = folds(method_);
    if (entries_.empty()) readAhead();
    if (entries_.empty()) return true;  // the feed gave no source for this entry
    AheadEntry& e = entries_.front();
    bool imageDiffers = false;
    int trueInsertedTo = 0;
    long k = 0;  // the entry's next block to write

    for (;;) {
        readAhead();
        if (k == e.blocks) {
            if (e.readDone) break;
            continue;  // the planner stands in this entry: it plans on
        }
        const long job = e.firstJob + k;
        Slot& slot = slotOf(job);
        waitDone(job);
        const Slot* before = k == 0 ? nullptr : &slotOf(job - 1);
        // What a worker could not place (its read failed or found the end,
        // or the block before was not placed) is done here, in turn.
        const bool unplaced = !slot.coded && !slot.guessed;
        if (slot.got < 0) {
            // Read again where the sequential loop reads it, so that what
            // the failure shows comes in its place; or reported there.
            if (feed_->readsAgainAtTurn())
                slot.got = e.source->readAtTurn(
                    slot.pos, folding ? slot.raw.data() : slot.image.data(), slot.count);
            if (slot.got < 0) {
                host.ioError(static_cast<int>(-slot.got));
                s.failed = true;
                return false;
            }
            shapeBlock(slot);
        }
        if (slot.n == 0) {
            // The source ended before this block (it shrank meanwhile, or
            // ended where a block did).
            endEntry(e, k);
            break;
        }
        if (unplaced) placeTail(slot, before);
        // The worker assumed the previous block left the window and head
        // table its source alone gives; where that does not hold, the block
        // is coded again from the state the sequential coder has. Until a
        // stored text block makes them differ, the true current half is the
        // speculative one and trueImage_ is not kept.
        if (imageDiffers && before != nullptr &&
            std::memcmp(trueImage_.data(), before->image.data(), kHalfSize) == 0)
            imageDiffers = false;
        const bool headHolds = folding || before == nullptr || trueInsertedTo == before->shape.end;
        BlockOutput out = slot.out;
        std::uint8_t* record = slot.record.data();
        if (!unplaced && !headHolds && retryHolds(slot, *before, headLimitAfter(trueInsertedTo))) {
            out = slot.retryOut;
            record = slot.retryRecord.data();
        } else if (unplaced || !slot.coded || imageDiffers || !headHolds) {
            BlockInput in = inputOf(slot);
            in.history = imageDiffers        ? trueImage_.data()
                         : before != nullptr ? before->image.data()
                                             : zeros_.data();
            in.current = imageDiffers ? trueImage_.data() : slot.image.data();
            in.bytes = imageDiffers ? slot.image.data() : nullptr;
            in.headLimit = headLimitAfter(trueInsertedTo);
            out = codeBlockFrom(redo_, in);
            record = redo_.block;
            ++(slot.guessed ? guessesMissed_ : redone_);
        }
        // The current half this block leaves, as the sequential window has
        // it: kept apart only while it differs from the speculative one.
        if (imageDiffers || out.storedText) {
            if (!imageDiffers) std::memcpy(trueImage_.data(), slot.image.data(), kHalfSize);
            std::memcpy(trueImage_.data(), slot.image.data(),
                        static_cast<std::size_t>(slot.shape.end - kBlockStart));
            if (out.storedText)
                std::memcpy(trueImage_.data(), rawOf(slot), static_cast<std::size_t>(slot.n));
            imageDiffers = true;
        }
        trueInsertedTo = out.insertedTo;

        for (std::size_t i = 0; i < s.checksum.size(); ++i) s.checksum[i] ^= slot.sum[i];
        // The record goes out from where it lies, through the state's block
        // buffer pointer as the sequential loop writes it.
        std::uint8_t* const own = s.block;
        s.block = record;
        putBlockRecord(s, host, out.length);
        s.block = own;
        if (s.userBreak || s.failed) return false;
        s.bytesDone += static_cast<std::uint32_t>(slot.n);
        ++written_;
        ++k;
        if (host.percentBar(static_cast<std::uint32_t>(slot.n))) {
            s.userBreak = true;
            return false;
        }
        s.firstBlock = false;
        if (slot.n < slot.count) {
            // The source ended within the block.
            endEntry(e, k);
            break;
        }
    }
    popEntry();
    return true;
}

// The entry's blocks from fromBlock on are not written: no more are
// planned, and those planned are let go once their workers are done.
void BlockPool::endEntry(AheadEntry& e, long fromBlock) {
    e.readDone = true;
    for (long k = fromBlock; k < e.blocks; ++k) waitDone(e.firstJob + k);
    written_ += e.blocks - fromBlock;
}

void BlockPool::popEntry() {
    feed_->release(entries_.front().source);
    entries_.pop_front();
}

void BlockPool::dropEntry() {
    if (entries_.empty()) readAhead();
    if (entries_.empty()) return;
    endEntry(entries_.front(), 0);
    popEntry();
}

// Whether the block coded again by retry, from a head table holding
// history positions 1 .. retryLimit, comes out the same from the true one,
// holding 1 .. limit (from where the block before, as written, gave up):
// the two differ only for hashes whose last position lies past the limit,
// and the coder makes the same choices, insertions and record as long as
// every probe that read such a position finds the same match with the
// position the true table has for that hash (by induction: the same
// choices before a probe leave the same entries in both tables, but for
// the positions they started with).
bool BlockPool::retryHolds(const Slot& slot, const Slot& before, int limit) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!slot.retried) return false;
        // Checked against this very limit by its worker already.
        if (slot.checkedLimit == limit) {
            ++confirmed_;
            return true;
        }
    }
    if (!retryCodingHolds(redo_, slot, before, limit)) return false;
    ++confirmed_;
    return true;
}

// The check of retryHolds, with `scratch` (a coder of the pool's method)
// for the probes: the calling thread's, or a worker's checking a guess.
bool BlockPool::retryCodingHolds(CoreState& scratch, const Slot& slot, const Slot& before,
                                 int limit) const {
    if (limit > slot.retryLimit) return false;
    if (limit < slot.retryLimit) {
        // Reads below the floor were not noted, nor what positions below
        // the tail replaced.
        const SameHashTail& tail = slot.retryTail;
        if (limit < kSetUpReadFloor - 1 || !slot.retryReads.complete || limit + 1 < tail.from)
            return false;
        BlockInput in = inputOf(slot);
        in.history = before.image.data();
        in.current = slot.image.data();
        // The probes read only their own hash's entry: the window is set
        // up, and each such entry as the true table has it.
        setUpWindowFrom(scratch, in);
        std::uint16_t* head = scratch.head;
        for (const std::uint32_t probe : slot.retryReads.probes) {
            const std::uint16_t read = static_cast<std::uint16_t>(probe & 0xFFFFu);
            if (read <= limit) continue;
            const int cur = static_cast<int>(probe >> 16);
            // The true entry: the last position of the hash up to the limit.
            std::uint16_t kept = read;
            while (kept != kNoPosition && kept > limit)
                kept = tail.previous[static_cast<std::size_t>(kept - tail.from)];
            std::uint16_t& entry = head[hashAt(scratch.window, cur)];
            // The probe as the worker made it, then from the true table.
            entry = read;
            const Match coded = singleProbe(scratch, cur);
            entry = kept;
            const Match truth = singleProbe(scratch, cur);
            if (coded.length != truth.length || coded.distance != truth.distance) return false;
        }
    }
    return true;
}

const std::uint8_t* BlockPool::rawOf(const Slot& slot) const {
    return folds(method_) ? slot.raw.data() : slot.image.data();
}

// The block as read, with the window the worker assumes; callers set the
// history and current halves.
BlockInput BlockPool::inputOf(const Slot& slot) const {
    BlockInput in;
    in.raw = rawOf(slot);
    in.n = slot.n;
    in.end = slot.shape.end;
    in.textFlag = slot.shape.textFlag;
    in.twoByteSpan = slot.shape.twoByteSpan;
    in.first = slot.first;
    in.headLimit = slot.headLimit;
    return in;
}

bool startBlockPool(CoreState& s) {
    if (s.pool && s.pool->method() == s.method && s.pool->threads() == s.threads)
        return s.pool->ready();
    s.pool.reset();
    s.pool = std::make_unique<BlockPool>(s.method, s.threads);
    return s.pool->ready();
}

}  // namespace core
