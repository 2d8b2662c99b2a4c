// The block pool against the sequential coder: for every method, sources
// laid out to put the rare cases (stored text blocks, method 0 giving up),
// runs, CRs and short blocks on block boundaries give the same archive
// bytes and the same progress calls on any number of threads, and breaks,
// read errors and volume sets end where the sequential coder ends them.
#include "engine/core/block_pool.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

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

// A host whose source fails with a read fault once `failAt` bytes are read.
class FailingHost : public enctest::MemoryHost {
  public:
    std::size_t failAt = ~std::size_t{0};
    std::vector<int> ioErrorCodes;
    long readSource(std::uint8_t* buf, long count) override {
        if (sourcePos >= failAt) return -30;
        return MemoryHost::readSource(
            buf, static_cast<long>(
                     std::min<std::size_t>(static_cast<std::size_t>(count), failAt - sourcePos)));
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
                     std::size_t failAt = ~std::size_t{0}, long readChunk = 0) {
    CoreState s;
    EXPECT_EQ(coreSetUp(s, method, true), kSetUpReady);
    s.threads = threads;
    setPassword(s, "key");
    FailingHost host;
    host.source = source;
    host.escAfterBars = escAt;
    host.failAt = failAt;
    host.readChunk = readChunk;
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
    // stored text blocks that folded shorter (methods 3 and 4) and method 0
    // giving up make the pool code the following block again.
    struct Case {
        const char* kinds;
        int method;
        bool redone;
    };
    const Case cases[] = {
        {"CTCTCCT", kMethodMama, true},    {"CTCTCCT", kMethodMeia, true},
        {"RTRRTRRRT", kMethodNone, true},  {"RTRRTRRRT", kMethodStupid, false},
        {"TTTTTTTT.", kMethodMeia, false}, {"BBRBNBNN", kMethodMama, false},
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
        EXPECT_EQ(s.pool->redoneBlocks() > 0, c.redone) << c.kinds << " method " << c.method;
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

}  // namespace
}  // namespace core
