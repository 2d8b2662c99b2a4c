// The coder's fast forms against its plain forms: for every method, sources
// laid out to put runs, stored blocks, a CR at a block's end, method 0
// giving up and short blocks on block boundaries give the same archive
// bytes whether the parsing loops use the fast search or the plain one.
// Two entries in a row on one state, so that nothing of one entry's last
// block leaks into the next entry's first.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/core/compressor.h"
#include "tests/engine/core/block_pool_inputs.h"
#include "tests/engine/core/roundtrip_host.h"

namespace core {
namespace {

using pooltest::Bytes;

Bytes archiveOf(int method, bool simple, const Bytes& first, const Bytes& second) {
    CoreState s;
    EXPECT_EQ(coreSetUp(s, method, true), kSetUpReady);
    s.simpleSearch = simple;
    enctest::MemoryHost host;
    for (const Bytes* source : {&first, &second}) {
        host.source = *source;
        compressEntry(s, host, "DIR\\A.DAT");
        EXPECT_FALSE(s.failed || s.userBreak);
    }
    return host.archive;
}

class FastForms : public ::testing::TestWithParam<int> {};

TEST_P(FastForms, WriteThePlainFormsBytes) {
    const int method = GetParam();
    const Bytes tail = pooltest::layout("BT.", 5);
    for (const char* kinds : pooltest::kLayouts) {
        const Bytes source = pooltest::layout(kinds);
        EXPECT_TRUE(archiveOf(method, false, source, tail) == archiveOf(method, true, source, tail))
            << kinds;
    }
}

TEST_P(FastForms, FindTheLastBytesOfThePreviousBlock) {
    // Random blocks, each opened by a copy of the previous block's last k
    // bytes and then the previous block again: the best matches lie in the
    // last positions of the history half, where a block's sorting meets
    // the one carried from the block before. Past a full block's end the
    // window holds zeros, so a copy followed by zeros matches into them.
    const int method = GetParam();
    for (int k : {2, 3, 4, 5, 6, 7, 9, 40}) {
        const Bytes r = pooltest::piece('N', static_cast<std::uint32_t>(k));
        Bytes source = r;
        for (int round = 0; round < 3; ++round) {
            Bytes before(source.end() - k, source.end());
            if (round == 1) before.insert(before.end(), 4, 0);
            source.insert(source.end(), before.begin(), before.end());
            source.insert(source.end(), r.begin(), r.end() - static_cast<long>(before.size()));
        }
        EXPECT_TRUE(archiveOf(method, false, source, source) ==
                    archiveOf(method, true, source, source))
            << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, FastForms,
                         ::testing::Values(kMethodNone, kMethodStupid, kMethodLittle, kMethodMama,
                                           kMethodMeia));

}  // namespace
}  // namespace core
