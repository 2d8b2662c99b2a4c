// The block pool against the sequential coder: for every method, sources
// laid out to put the rare cases (stored text blocks, method 0 giving up),
// runs, CRs and short blocks on block boundaries give the same archive
// bytes and the same progress calls on any number of threads, and breaks,
// read errors and volume sets end where the sequential coder ends them.
#include "engine/core/block_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <thread>

#include "engine/core/checksum.h"
#include "engine/core/compressor.h"
#include "engine/core/decompressor.h"
#include "tests/engine/core/block_pool_inputs.h"
#include "tests/engine/core/header_at.h"
#include "tests/engine/core/memory_host.h"
#include "tests/engine/core/roundtrip_host.h"

namespace core {
namespace {

using pooltest::Bytes;
using pooltest::kLayouts;
using pooltest::layout;

// A host whose source fails with a read fault once `failAt` bytes are read
// (with `failOnlyQuiet`, only in the pool's quiet reads ahead of the turn),
// or says it has `claimed` bytes where it has fewer (it shrank).
class FailingHost : public enctest::MemoryHost {
  public:
    std::size_t failAt = ~std::size_t{0};
    bool failOnlyQuiet = false;
    std::size_t claimed = 0;
    std::vector<int> ioErrorCodes;
    std::size_t claimedSize() const { return claimed != 0 ? claimed : source.size(); }
    bool sourceAtEnd() override { return sourcePos >= claimedSize(); }
    std::int64_t sourceSize() override { return static_cast<std::int64_t>(claimedSize()); }
    long readSource(std::uint8_t* buf, long count) override {
        if (failOnlyQuiet) return MemoryHost::readSource(buf, count);
        if (sourcePos >= failAt) return -30;
        return MemoryHost::readSource(
            buf, static_cast<long>(
                     std::min<std::size_t>(static_cast<std::size_t>(count), failAt - sourcePos)));
    }
    // As the sequential loop's reads of the same block fail: the one that
    // reaches failAt fails, unless the block ends before it.
    long readSourceAt(std::int64_t pos, std::uint8_t* buf, long count, bool quiet) override {
        const std::size_t at = static_cast<std::size_t>(pos);
        const bool fails = at >= failAt || (at + static_cast<std::size_t>(count) > failAt &&
                                            failAt <= source.size());
        if (fails && (quiet || !failOnlyQuiet)) return -30;
        return MemoryHost::readSourceAt(pos, buf, count, quiet);
    }
    void ioError(int code) override { ioErrorCodes.push_back(code); }
};

struct Outcome {
    Bytes archive;
    std::vector<std::uint32_t> bars;
    std::vector<int> ioErrors;
    std::uint32_t endUncompressed = 0, endStored = 0;
    int endLines = 0;
    bool userBreak = false, failed = false;
};

Outcome compressWith(int method, int threads, const Bytes& source, int escAt = -1,
                     std::size_t failAt = ~std::size_t{0}, long readChunk = 0,
                     bool failOnlyQuiet = false, std::size_t claimed = 0) {
    CoreState s;
    EXPECT_EQ(coreSetUp(s, method, true), kSetUpReady);
    s.threads = threads;
    setPassword(s, "key");
    FailingHost host;
    host.source = source;
    host.escAfterBars = escAt;
    host.failAt = failAt;
    host.readChunk = readChunk;
    host.failOnlyQuiet = failOnlyQuiet;
    host.claimed = claimed;
    compressEntry(s, host, "DIR\\A.DAT");
    Outcome r;
    r.archive = host.archive;
    r.bars = host.bars;
    r.ioErrors = host.ioErrorCodes;
    r.endUncompressed = host.endUncompressed;
    r.endStored = host.endStored;
    r.endLines = host.endLines;
    r.userBreak = s.userBreak;
    r.failed = s.failed;
    return r;
}

void expectSame(const Outcome& seq, const Outcome& par, const std::string& what) {
    EXPECT_TRUE(seq.archive == par.archive) << what;
    EXPECT_EQ(seq.bars, par.bars) << what;
    EXPECT_EQ(seq.ioErrors, par.ioErrors) << what;
    EXPECT_EQ(seq.endUncompressed, par.endUncompressed) << what;
    EXPECT_EQ(seq.endStored, par.endStored) << what;
    EXPECT_EQ(seq.endLines, par.endLines) << what;
    EXPECT_EQ(seq.userBreak, par.userBreak) << what;
    EXPECT_EQ(seq.failed, par.failed) << what;
}

// One method per test, so that the methods run side by side.
class BlockPoolMethod : public ::testing::TestWithParam<int> {};

TEST_P(BlockPoolMethod, WritesTheSequentialBytesOnAnyNumberOfThreads) {
    const int method = GetParam();
    for (const char* kinds : kLayouts) {
        const Bytes source = layout(kinds);
        const Outcome seq = compressWith(method, 1, source);
        ASSERT_FALSE(seq.failed || seq.userBreak);
        for (int threads : {2, 3, 8}) {
            expectSame(seq, compressWith(method, threads, source),
                       std::string(kinds) + " threads " + std::to_string(threads));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, BlockPoolMethod,
                         ::testing::Values(kMethodNone, kMethodStupid, kMethodLittle, kMethodMama,
                                           kMethodMeia));

TEST(BlockPool, TheRareCasesAreMetAndCodedAgain) {
    // The layouts are only worth their time if the cases they aim at occur:
    // stored text blocks that folded shorter (methods 3 and 4) make the
    // calling thread code the following block again; after a method 0
    // block that gave up, the following one is taken from its second coding
    // on a worker (confirmed) or coded again.
    struct Case {
        const char* kinds;
        int method;
        bool redone;
        bool confirmed;
    };
    const Case cases[] = {
        {"CTCTCCT", kMethodMama, true, false},      {"CTCTCCT", kMethodMeia, true, false},
        {"RTRRTRRRT", kMethodNone, false, true},    {"RRRRRRRRRR.", kMethodNone, false, true},
        {"RTRRTRRRT", kMethodStupid, false, false}, {"TTTTTTTT.", kMethodMeia, false, false},
        {"BBRBNBNN", kMethodMama, false, false},
    };
    for (const Case& c : cases) {
        const Bytes source = layout(c.kinds);
        CoreState s;
        ASSERT_EQ(coreSetUp(s, c.method, true), kSetUpReady);
        s.threads = 3;
        setPassword(s, "key");
        enctest::MemoryHost host;
        host.source = source;
        compressEntry(s, host, "DIR\\A.DAT");
        ASSERT_TRUE(s.pool);
        if (c.method == kMethodNone) {
            // Whether a worker guesses that the block before gives up
            // depends on which block a worker coded last, so the second
            // coding is confirmed from a worker's or made again here as
            // the threads happen to run; that one is needed is fixed.
            const long second =
                s.pool->confirmedBlocks() + s.pool->redoneBlocks() + s.pool->missedGuesses();
            EXPECT_EQ(second > 0, c.confirmed) << c.kinds;
        } else {
            EXPECT_EQ(s.pool->redoneBlocks() > 0, c.redone) << c.kinds << " method " << c.method;
            EXPECT_EQ(s.pool->confirmedBlocks() > 0, c.confirmed)
                << c.kinds << " method " << c.method;
        }
        EXPECT_TRUE(host.archive == compressWith(c.method, 1, source).archive);
    }
}

TEST(BlockPool, AnEscBreakLeavesWhatTheSequentialCoderLeaves) {
    const Bytes source = layout("TCRTZTBTCT");
    for (int method = kMethodNone; method <= kMethodMeia; ++method) {
        for (int esc : {0, 1, 4, 9}) {
            const Outcome seq = compressWith(method, 1, source, esc);
            EXPECT_TRUE(seq.userBreak);
            expectSame(seq, compressWith(method, 4, source, esc),
                       "method " + std::to_string(method) + " esc " + std::to_string(esc));
        }
    }
}

TEST(BlockPool, AReadErrorIsReportedAfterTheBlocksBeforeIt) {
    const Bytes source = layout("TTRTTTTT");
    for (int method : {kMethodNone, kMethodMama}) {
        for (std::size_t at :
             {std::size_t{0}, std::size_t{kMaxRaw}, std::size_t{5 * kMaxRaw + 17}}) {
            const Outcome seq = compressWith(method, 1, source, -1, at);
            EXPECT_TRUE(seq.failed);
            EXPECT_EQ(seq.ioErrors, std::vector<int>{30});
            expectSame(seq, compressWith(method, 3, source, -1, at),
                       "method " + std::to_string(method) + " at " + std::to_string(at));
            // An Esc before the failing block: the error is never met.
            const Outcome brk = compressWith(method, 1, source, 0, at);
            expectSame(brk, compressWith(method, 3, source, 0, at), "esc before the error");
        }
    }
}

TEST(BlockPool, AReadThatFailsOnlyOnAWorkerIsMadeAgainAtItsTurn) {
    // The blocks after it wait for the calling thread too, which places and
    // codes them in turn.
    const Bytes source = layout("TTRTCTTT");
    for (int method = kMethodNone; method <= kMethodMeia; ++method) {
        const Outcome seq = compressWith(method, 1, source);
        for (std::size_t at :
             {std::size_t{0}, std::size_t{kMaxRaw}, std::size_t{5 * kMaxRaw + 17}}) {
            const Outcome par = compressWith(method, 3, source, -1, at, 0, true);
            EXPECT_TRUE(par.ioErrors.empty());
            expectSame(seq, par, "method " + std::to_string(method) + " at " + std::to_string(at));
        }
    }
}

TEST(BlockPool, ASourceShorterThanItsSizeEndsItsEntryWhereItsReadsEnd) {
    // It shrank after its size was taken: the entry holds what the reads
    // found, whether they end within a block or where one ends.
    const Bytes whole = layout("TRTTC");
    for (std::size_t length : {std::size_t{2 * kMaxRaw}, std::size_t{2 * kMaxRaw + 500}}) {
        const Bytes source(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        for (std::size_t claimed : {length + 1, length + 3 * kMaxRaw}) {
            for (int method : {kMethodNone, kMethodLittle, kMethodMama}) {
                const Outcome seq =
                    compressWith(method, 1, source, -1, ~std::size_t{0}, 0, false, claimed);
                EXPECT_FALSE(seq.failed || seq.userBreak);
                EXPECT_EQ(seq.endUncompressed, length);
                expectSame(
                    seq, compressWith(method, 3, source, -1, ~std::size_t{0}, 0, false, claimed),
                    "length " + std::to_string(length) + " claimed " + std::to_string(claimed));
            }
        }
    }
}

TEST(BlockPool, ShortReadsFromTheSourceChangeNothing) {
    const Bytes source = layout("TCTR5T.");
    for (int method = kMethodNone; method <= kMethodMeia; ++method)
        expectSame(compressWith(method, 1, source),
                   compressWith(method, 5, source, -1, ~std::size_t{0}, 777),
                   "method " + std::to_string(method));
}

TEST(BlockPool, AVolumeSetIsSplitAndPromptedAsSequentially) {
    const Bytes source = layout("TRTCTTRR.");
    const std::string set = "A:\\SET.QUB";
    const std::array<std::uint8_t, 12> setHeader = {0xAD, 0x36, 0x22, 0x00, 2, 0, 0, 0, 0, 0, 0, 0};
    auto run = [&](int method, int threads, int answers) {
        CoreState s;
        EXPECT_EQ(coreSetUp(s, method, true), kSetUpReady);
        s.threads = threads;
        testing::MemoryHost host;
        host.freeDefault = 30000;
        host.answers = std::deque<bool>(static_cast<std::size_t>(answers), true);
        s.multipleVolume = true;
        s.archiveName = s.volumeName = set;
        s.archiveHeader = setHeader;
        host.createVolume(set);
        host.archiveWrite(setHeader.data(), 12);
        s.remainingSpace = 30000 - 12;
        host.source = source;
        compressEntry(s, host, "SUB\\ONE.BIN");
        return std::make_tuple(host.files, host.prompts, host.bars, s.userBreak, s.failed);
    };
    for (int method = kMethodNone; method <= kMethodMeia; ++method) {
        for (int answers : {2, 100}) {  // Esc at the third prompt, or Enter to the end
            EXPECT_TRUE(run(method, 1, answers) == run(method, 4, answers))
                << "method " << method << " answers " << answers;
        }
    }
}

TEST(BlockPool, ThePoolIsReusedAcrossEntriesAndMethods) {
    CoreState s;
    const Bytes a = layout("TCTRT");
    const Bytes b = layout("RRZT.");
    for (int method : {kMethodMeia, kMethodNone, kMethodMeia}) {
        ASSERT_EQ(coreSetUp(s, method, true), kSetUpReady);
        s.threads = 3;
        for (const Bytes* src : {&a, &b, &a}) {
            enctest::MemoryHost host;
            host.source = *src;
            compressEntry(s, host, "A.DAT");
            CoreState one;
            ASSERT_EQ(coreSetUp(one, method, true), kSetUpReady);
            enctest::MemoryHost oneHost;
            oneHost.source = *src;
            compressEntry(one, oneHost, "A.DAT");
            EXPECT_TRUE(host.archive == oneHost.archive) << "method " << method;
        }
    }
}

TEST(BlockPool, ThreadsComeFromTheEnvironment) {
    const char* saved = std::getenv("QUB_THREADS");
    const std::string keep = saved ? saved : "";
    struct Case {
        const char* text;
        int expected;  // 0: every online core
    };
    const Case cases[] = {{"1", 1}, {"4", 4},  {"64", 64}, {"1000", kMaxThreads},
                          {"0", 0}, {"-2", 0}, {"3x", 0},  {"", 0}};
    for (const Case& c : cases) {
        setenv("QUB_THREADS", c.text, 1);
        const int got = threadsFromEnvironment();
        if (c.expected > 0) {
            EXPECT_EQ(got, c.expected) << c.text;
        } else {
            EXPECT_GE(got, 1) << c.text;
        }
    }
    if (saved) {
        setenv("QUB_THREADS", keep.c_str(), 1);
    } else {
        unsetenv("QUB_THREADS");
    }
}

TEST(BlockPool, ManyThreadsStartNoMoreWorkersThanCoresAndTheMemoryBudget) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int method : {kMethodNone, kMethodStupid, kMethodLittle, kMethodMama, kMethodMeia}) {
        for (int threads : {2, 8, 32, kMaxThreads}) {
            const int workers = BlockPool::workersFor(method, threads);
            EXPECT_GE(workers, 1);
            EXPECT_LE(workers, std::min(threads, cores)) << method << " " << threads;
            EXPECT_LE(static_cast<std::size_t>(workers) * BlockPool::workerBytes(method),
                      kPoolMemoryBudget)
                << method << " " << threads;
        }
    }
    // A pool keeps the threads asked for as its key and starts its workers.
    BlockPool pool(kMethodMeia, kMaxThreads);
    ASSERT_TRUE(pool.ready());
    EXPECT_EQ(pool.threads(), kMaxThreads);
    EXPECT_EQ(pool.workers(), BlockPool::workersFor(kMethodMeia, kMaxThreads));
}

// ---- Entries fed to the pool ------------------------------------------------

using pooltest::MemoryFeed;

// Sources of many sizes: empty, a few bytes, one block, the rare cases of
// several blocks; small ones between the large.
std::vector<Bytes> entrySources() {
    std::vector<Bytes> out;
    out.push_back({});
    out.push_back(layout("T."));
    out.push_back(layout("CTCTC"));
    for (std::uint32_t i = 0; i < 6; ++i) {
        Bytes small = pooltest::piece("TRBC"[i % 4], i, 1 + i * 997);
        out.push_back(small);
    }
    out.push_back(layout("RTRRT."));
    out.push_back(layout("ZZ5ZTE"));
    out.push_back({13});
    out.push_back(layout("BBRBN"));
    return out;
}

struct Entries {
    Bytes archive;
    std::vector<std::uint32_t> bars;
    std::vector<int> ioErrors;
    int endLines = 0;
    int entries = 0;  // compressEntry calls that ended whole
    bool userBreak = false, failed = false;
    bool operator==(const Entries&) const = default;
};

// Every source, but the one numbered `skip`, as an entry: one after the
// other on one thread, or fed to the pool on `threads`. The run stops at
// the first entry that breaks or fails.
Entries compressEntries(int method, int threads, MemoryFeed feed, int escAt = -1,
                        std::size_t skip = ~std::size_t{0}, int* aheadFailures = nullptr) {
    CoreState s;
    EXPECT_EQ(coreSetUp(s, method, true), kSetUpReady);
    s.threads = threads;
    setPassword(s, "key");
    FailingHost host;
    host.escAfterBars = escAt;
    const bool fed = threads > 1;
    if (fed) {
        EXPECT_TRUE(startBlockPool(s));
        s.pool->attachFeed(&feed);
    }
    Entries r;
    for (std::size_t i = 0; i < feed.sources.size(); ++i) {
        if (i == skip) {
            if (fed) s.pool->dropEntry();
            continue;
        }
        host.source = feed.sources[i];
        host.sourcePos = 0;
        host.failAt = i == feed.failSource && !feed.failOnlyAhead ? feed.failAt : ~std::size_t{0};
        compressEntry(s, host, "DIR\E" + std::to_string(i) + ".DAT");
        if (s.userBreak || s.failed) break;
        ++r.entries;
    }
    if (fed) s.pool->detachFeed();
    if (aheadFailures != nullptr) *aheadFailures = feed.aheadFailures;
    r.archive = host.archive;
    r.bars = host.bars;
    r.ioErrors = host.ioErrorCodes;
    r.endLines = host.endLines;
    r.userBreak = s.userBreak;
    r.failed = s.failed;
    return r;
}

class FedEntriesMethod : public ::testing::TestWithParam<int> {};

TEST_P(FedEntriesMethod, WriteTheArchiveOfTheEntriesCodedOneAfterTheOther) {
    const int method = GetParam();
    MemoryFeed feed;
    feed.sources = entrySources();
    const Entries seq = compressEntries(method, 1, feed);
    ASSERT_EQ(seq.entries, static_cast<int>(feed.sources.size()));
    for (int threads : {2, 3, 8}) {
        EXPECT_TRUE(seq == compressEntries(method, threads, feed)) << "threads " << threads;
    }
    // An entry let go (an item the command skips) leaves no trace.
    for (std::size_t skip : {std::size_t{0}, std::size_t{2}, feed.sources.size() - 1})
        EXPECT_TRUE(compressEntries(method, 1, feed, -1, skip) ==
                    compressEntries(method, 4, feed, -1, skip))
            << "skip " << skip;
}

INSTANTIATE_TEST_SUITE_P(Methods, FedEntriesMethod,
                         ::testing::Values(kMethodNone, kMethodStupid, kMethodLittle, kMethodMama,
                                           kMethodMeia));

TEST(FedEntries, AnEscBreakStopsWhereTheSequentialLoopStops) {
    MemoryFeed feed;
    feed.sources = entrySources();
    for (int method : {kMethodNone, kMethodMeia}) {
        for (int esc : {0, 1, 2, 5, 9, 14}) {
            const Entries seq = compressEntries(method, 1, feed, esc);
            EXPECT_TRUE(seq.userBreak);
            EXPECT_TRUE(seq == compressEntries(method, 3, feed, esc))
                << "method " << method << " esc " << esc;
        }
    }
}

TEST(FedEntries, AReadThatFailsAheadOfItsTurnIsMadeAgainAtItsTurn) {
    MemoryFeed feed;
    feed.sources = entrySources();
    feed.failSource = 9;  // RTRRT.
    feed.failAt = 3 * kMaxRaw + 5;
    for (int method : {kMethodNone, kMethodMama}) {
        // A failure that lasts is reported after the blocks before it, where
        // the sequential loop meets it, whether or not the read is made again.
        for (bool again : {false, true}) {
            feed.readsAgain = again;
            feed.failOnlyAhead = false;
            const Entries seq = compressEntries(method, 1, feed);
            EXPECT_TRUE(seq.failed);
            EXPECT_EQ(seq.ioErrors, std::vector<int>{30});
            EXPECT_TRUE(seq == compressEntries(method, 3, feed)) << "again " << again;
        }
        // One that fails only ahead of its turn does not fail at its turn.
        feed.readsAgain = true;
        feed.failOnlyAhead = true;
        MemoryFeed whole = feed;
        whole.failSource = ~std::size_t{0};
        int failures = 0;
        EXPECT_TRUE(compressEntries(method, 1, whole) ==
                    compressEntries(method, 3, feed, -1, ~std::size_t{0}, &failures));
        EXPECT_GT(failures, 0);
    }
}

}  // namespace
}  // namespace core
