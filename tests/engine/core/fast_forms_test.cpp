// The coder's fast forms against its plain forms: for every method, sources
// laid out to put runs, stored blocks, a CR at a block's end, method 0
// giving up and short blocks on block boundaries give the same archive
// bytes whether the parsing loops use the fast search or the plain one.
// Two entries in a row on one state, so that nothing of one entry's last
// block leaks into the next entry's first.
#include <gtest/gtest.h>

#include <algorithm>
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

// Byte k occurring as often as the k-th Fibonacci number, in a scrambled
// order: the codes' lengths spread from 1 to the 15 bits of a description's
// range, so the coding pass writes codes of every length.
TEST_P(FastForms, WriteTheLongestCodesAlike) {
    const int method = GetParam();
    Bytes source;
    std::uint32_t a = 1, b = 1;
    for (int k = 0; k < 21; ++k) {
        source.insert(source.end(), a, static_cast<std::uint8_t>(k * 11));
        const std::uint32_t n = a + b;
        a = b;
        b = n;
    }
    std::uint32_t seed = 7;
    for (std::size_t i = source.size() - 1; i > 0; --i) {
        seed = seed * 1103515245u + 12345u;
        std::swap(source[i], source[(seed >> 8) % (i + 1)]);
    }
    const Bytes tail = pooltest::layout("BT.", 5);
    EXPECT_TRUE(archiveOf(method, false, source, tail) == archiveOf(method, true, source, tail));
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

TEST_P(FastForms, CarryTheChainsAcrossEveryKindOfBlockEnd) {
    // What the next block takes over depends on where the previous block's
    // parse stopped inserting: a long match or run up to its end stops it
    // early, a literal at its end late. The last block ranges from one byte
    // to a full one, and chains pass the candidate limit.
    const int method = GetParam();
    const Bytes text = pooltest::piece('T', 3);
    const Bytes random = pooltest::piece('N', 4);
    struct Case {
        const char* what;
        Bytes first;
    };
    Bytes runToEnd(text.begin(), text.end() - 5000);
    runToEnd.insert(runToEnd.end(), 5000, 'a');
    Bytes copyToEnd = text;
    std::copy(text.begin(), text.begin() + 700, copyToEnd.end() - 700);
    Bytes literalAtEnd = random;
    literalAtEnd.back() = 0xFF;
    // One three-byte pattern over and over: chains far longer than the
    // limit, and the longest matches there are.
    Bytes repeats;
    while (repeats.size() < static_cast<std::size_t>(kMaxRaw)) {
        for (std::uint8_t b : {0x41, 0x42, 0x43}) repeats.push_back(b);
        if (repeats.size() % 997 == 0) repeats.push_back(0x80);
    }
    repeats.resize(kMaxRaw);
    // Random letters of a small alphabet: more matches than a block may
    // list, so the parse ends in literals it searches no more.
    const Bytes letters = enctest::pseudoRandomBytes(kMaxRaw, 77, 9);
    // Three-byte strings that all hash alike (the same second byte but for
    // its top bit, the first and third bytes summing alike): one chain of
    // many strings, each third of a block drawing on a few of its own and of
    // the third before, so that a search often finds its string only far
    // behind, in the history half on the block's second round, or nowhere in
    // the chain at all.
    Bytes oneHash;
    for (std::size_t t = 0; oneHash.size() < static_cast<std::size_t>(kMaxRaw); ++t) {
        const std::size_t block = oneHash.size() / (kMaxRaw / 3);
        const auto id = static_cast<unsigned>((t * 7 % 5 + 3 * block) % 512);
        const auto second = static_cast<std::uint8_t>(id & 1 ? 0xC1 : 0x41);
        const auto first = static_cast<std::uint8_t>(id >> 1);
        oneHash.push_back(first);
        oneHash.push_back(second);
        oneHash.push_back(static_cast<std::uint8_t>((0x5A ^ second) - first));
    }
    oneHash.resize(kMaxRaw);
    const Case cases[] = {{"a run to the end", runToEnd},
                          {"a copy to the end", copyToEnd},
                          {"a literal at the end", literalAtEnd},
                          {"chains past the limit", repeats},
                          {"more matches than a block lists", letters},
                          {"one hash, many strings", oneHash}};
    for (const Case& c : cases) {
        for (std::size_t more : {1u, 2u, 3u, 4u, 5u, 700u, 31999u, 32000u}) {
            // Two blocks ending alike, then the short or full last one.
            Bytes source = c.first;
            source.insert(source.end(), c.first.begin(), c.first.end());
            for (std::size_t i = 0; i < more; ++i) source.push_back(c.first[i % 1000]);
            EXPECT_TRUE(archiveOf(method, false, source, text) ==
                        archiveOf(method, true, source, text))
                << c.what << ", " << more << " bytes more";
        }
    }
}

TEST_P(FastForms, InsertTheInsideOfShortRunsAlike) {
    // A run of b, then x, and later a copy of it one b short behind another
    // byte: the copy's probe finds whichever position of the run the head
    // table kept for b b b. The run's inner positions all hash alike and
    // method 0's fast form inserts them as one entry, its ends one by one.
    const int method = GetParam();
    const Bytes random = pooltest::piece('N', 6);
    Bytes source;
    std::size_t from = 0;
    auto someRandom = [&](std::size_t n) {
        source.insert(source.end(), random.begin() + static_cast<long>(from % 30000),
                      random.begin() + static_cast<long>(from % 30000 + n));
        from += 97;
    };
    while (source.size() < 3u * kMaxRaw) {
        for (int run = 2; run <= 40; ++run) {
            const auto b = static_cast<std::uint8_t>(run % 3 == 0 ? 0 : run * 37);
            const auto x = static_cast<std::uint8_t>(b + 1);
            someRandom(static_cast<std::size_t>(run % 7 + 1));
            source.insert(source.end(), static_cast<std::size_t>(run), b);
            source.push_back(x);
            someRandom(20);
            source.push_back(static_cast<std::uint8_t>(b + 2));
            source.insert(source.end(), static_cast<std::size_t>(run - 1), b);
            source.push_back(x);
        }
    }
    EXPECT_TRUE(archiveOf(method, false, source, source) ==
                archiveOf(method, true, source, source));
}

INSTANTIATE_TEST_SUITE_P(Methods, FastForms,
                         ::testing::Values(kMethodNone, kMethodStupid, kMethodLittle, kMethodMama,
                                           kMethodMeia));

}  // namespace
}  // namespace core
