// The coder's fast forms against its plain forms: for every method, sources
// laid out to put runs, stored blocks, a CR at a block's end, method 0
// giving up and short blocks on block boundaries give the same archive
// bytes whether the parsing loops use the fast search or the plain one.
// Two entries in a row on one state, so that nothing of one entry's last
// block leaks into the next entry's first.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/compressor.h"
#include "engine/core/tables.h"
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

// After every block, the parse's frequencies against a count of the tokens
// its match list makes: the fast coding pass takes the block's length in
// bits from them, so they must count each token once.
class CountingHost : public enctest::MemoryHost {
  public:
    const CoreState* coder = nullptr;
    int blocks = 0;
    bool percentBar(std::uint32_t bytes) override {
        const CoreState& s = *coder;
        // A stored text block has put its unfolded bytes into the window.
        if (!(s.textFlag && s.block[0] == 0)) {
            std::remove_const_t<decltype(s.litLenFreq)> litLen{};
            std::remove_const_t<decltype(s.distFreq)> dist{};
            int cur = kBlockStart;
            int next = 0;
            while (cur < s.end) {
                if (cur == s.matchPosition[next]) {
                    ++litLen[256 + lengthSlotOf(s.matchLength[next])];
                    ++dist[distanceSlotOf(s.matchDistance[next])];
                    cur += s.matchLength[next] + 2;
                    ++next;
                } else {
                    ++litLen[s.window[cur++]];
                }
            }
            EXPECT_EQ(next, s.matchCount);
            EXPECT_TRUE(litLen == s.litLenFreq);
            EXPECT_TRUE(dist == s.distFreq);
            ++blocks;
        }
        return MemoryHost::percentBar(bytes);
    }
};

TEST(ParsedBlocks, CountEveryTokenOnce) {
    // Every kind of block, and random letters of a small alphabet: more
    // matches than a block may list, so the parse ends in literals. The
    // plain parse's counts need only be right for the codes it builds; the
    // plain coding pass does not measure by them. Method 0 codes as it
    // parses and counts nothing.
    const Bytes sources[] = {pooltest::layout("TRZCBENT5C."), pooltest::layout("EETET"),
                             enctest::pseudoRandomBytes(2 * kMaxRaw + 7, 77, 9),
                             enctest::bytesOf("abcabcabc")};
    for (int method : {kMethodStupid, kMethodLittle, kMethodMama, kMethodMeia}) {
        CoreState s;
        ASSERT_EQ(coreSetUp(s, method, true), kSetUpReady);
        CountingHost host;
        host.coder = &s;
        for (const Bytes& source : sources) {
            host.source = source;
            compressEntry(s, host, "A.DAT");
            ASSERT_FALSE(s.failed || s.userBreak);
        }
        EXPECT_GT(host.blocks, 10) << method;
    }
}

// One block's parse laid out by hand: its bytes, and matches (position from
// the block's start, length index, distance index) that the coding pass
// writes as listed, with the frequencies a parse would count.
struct HandParse {
    enctest::Bytes bytes;
    struct Listed {
        int at;
        int lengthIndex;
        int distanceIndex;
    };
    std::vector<Listed> matches;
};

void layOut(CoreState& s, const HandParse& p) {
    std::copy(p.bytes.begin(), p.bytes.end(), s.window + kBlockStart);
    s.end = kBlockStart + static_cast<int>(p.bytes.size());
    s.litLenFreq.fill(0);
    s.distFreq.fill(0);
    s.matchCount = 0;
    int cur = 0;
    for (const HandParse::Listed& m : p.matches) {
        for (; cur < m.at; ++cur) ++s.litLenFreq[p.bytes[static_cast<std::size_t>(cur)]];
        s.matchPosition[s.matchCount] = static_cast<std::uint16_t>(kBlockStart + m.at);
        s.matchLength[s.matchCount] = static_cast<std::uint16_t>(m.lengthIndex);
        s.matchDistance[s.matchCount] = static_cast<std::uint16_t>(m.distanceIndex);
        ++s.matchCount;
        ++s.litLenFreq[256 + lengthSlotOf(m.lengthIndex)];
        ++s.distFreq[distanceSlotOf(m.distanceIndex)];
        cur = m.at + m.lengthIndex + 2;
    }
    for (; cur < static_cast<int>(p.bytes.size()); ++cur)
        ++s.litLenFreq[p.bytes[static_cast<std::size_t>(cur)]];
    s.matchPosition[s.matchCount] = kMatchEnd;
}

// The plain and the fast coding pass on one hand-made parse: the same
// result, and the same bytes when the block is coded. The result, for the
// caller to see which side of the give-up point the block fell.
int expectBothPassesAlike(CoreState& s, const HandParse& p, const std::string& what) {
    layOut(s, p);
    s.simpleSearch = true;
    const int plain = codeParsedBlock(s);
    const enctest::Bytes plainBytes(s.block, s.block + kBlockBufferObtained);
    std::memset(s.block, 0xA5, kBlockBufferObtained);
    layOut(s, p);
    s.simpleSearch = false;
    const int fast = codeParsedBlock(s);
    EXPECT_EQ(fast, plain) << what;
    if (plain < static_cast<int>(p.bytes.size()) && fast == plain) {
        EXPECT_TRUE(std::equal(plainBytes.begin() + 3, plainBytes.begin() + plain + 1, s.block + 3))
            << what;
    }
    return plain;
}

TEST(FastCodingPass, GivesUpWhereThePlainPassDoes) {
    // Full blocks of literals whose coded length crosses the give-up point
    // in steps of a few bits (a growing share of one byte value), ending in
    // a literal or in a match of few or of many bits, so that blocks fall
    // just before it, right on it, and where only the last token passes it.
    // Matches of two bytes from far behind cost more than their literals:
    // enough of them make up for the bytes a long last match covers.
    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodMama, true), kSetUpReady);
    const enctest::Bytes random = enctest::pseudoRandomBytes(kMaxRaw, 5);
    struct Ending {
        const char* what;
        int lengthIndex;  // -1: a literal
        int distanceIndex;
        int farPairs;
    };
    const Ending endings[] = {{"a literal", -1, 0, 0},
                              {"a short match", 1, 0, 0},
                              {"a long, far match", 800, kMaxDistanceIndex, 2600},
                              {"slot 30, far", 703, 32768, 2600}};
    for (const Ending& e : endings) {
        auto parseOf = [&](int share) {
            HandParse p;
            p.bytes = random;
            for (int i = 0; i < share; ++i)
                p.bytes[static_cast<std::size_t>(i) * 19 % kMaxRaw] = 'e';
            for (int k = 0; k < e.farPairs; ++k)
                p.matches.push_back({10 * k + 3, 0, 24576 + k * 4001 % 39000});
            if (e.lengthIndex >= 0)
                p.matches.push_back({kMaxRaw - e.lengthIndex - 2, e.lengthIndex, e.distanceIndex});
            return p;
        };
        // Where the plain pass stops giving up, by halving; then every
        // share around it through both passes.
        int gives = 0, keeps = 8000;
        while (keeps - gives > 1) {
            const int mid = (gives + keeps) / 2;
            layOut(s, parseOf(mid));
            s.simpleSearch = true;
            (codeParsedBlock(s) == kCodeGaveUp ? gives : keeps) = mid;
        }
        int gaveUp = 0, pastTheIndex = 0, before = 0;
        for (int share = std::max(0, keeps - 16); share <= keeps + 16; ++share) {
            const int result = expectBothPassesAlike(
                s, parseOf(share), std::string(e.what) + ", share " + std::to_string(share));
            if (result == kCodeGaveUp)
                ++gaveUp;
            else if (result >= kGiveUpIndex)
                ++pastTheIndex;
            else
                ++before;
        }
        EXPECT_GT(gaveUp, 0) << e.what;
        EXPECT_GT(before, 0) << e.what;
        EXPECT_GT(pastTheIndex, 0) << e.what << ": only the last token passes it";
    }
}

TEST(FastCodingPass, WritesEverySlotEdge) {
    // Matches at the edges of every length and distance slot, the longest
    // and farthest there are among them, between runs of literals; and
    // blocks that come out no shorter than their bytes (stored), short and
    // full.
    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodMeia, true), kSetUpReady);
    std::vector<int> lengths, distances;
    for (const Slot& slot : kLengthSlots) {
        if (slot.base > 0) lengths.push_back(slot.base - 1);
        lengths.push_back(slot.base);
    }
    lengths.push_back(20000);
    for (const Slot& slot : kDistanceSlots) {
        if (slot.base > 0) distances.push_back(slot.base - 1);
        distances.push_back(slot.base);
    }
    distances.push_back(kMaxDistanceIndex);
    HandParse edges;
    edges.bytes = enctest::pseudoRandomBytes(kMaxRaw, 8, 40);
    int at = 0;
    for (std::size_t i = 0; i < std::max(lengths.size(), distances.size()); ++i) {
        const int li = lengths[i % lengths.size()] % 3000;
        edges.matches.push_back(
            {at + static_cast<int>(i % 3), li, distances[i % distances.size()]});
        at += static_cast<int>(i % 3) + li + 2;
    }
    HandParse longest;
    longest.bytes = edges.bytes;
    longest.matches = {{0, 31998, 0}};
    HandParse farthest;
    farthest.bytes = edges.bytes;
    farthest.matches = {{100, 20000, kMaxDistanceIndex}, {20102, 704, 64000}};
    EXPECT_LT(expectBothPassesAlike(s, edges, "slot edges"), kGiveUpIndex);
    EXPECT_LT(expectBothPassesAlike(s, longest, "the longest match"), 100);
    EXPECT_LT(expectBothPassesAlike(s, farthest, "the farthest matches"), kGiveUpIndex);
    for (std::size_t n : {0u, 1u, 2u, 100u, 5000u, 32000u}) {
        HandParse stored;
        stored.bytes = enctest::pseudoRandomBytes(n, 9);
        const int result = expectBothPassesAlike(s, stored, "random, " + std::to_string(n));
        EXPECT_GE(result, static_cast<int>(n));
    }
}

TEST_P(FastForms, InsertRunsOpeningTheHistoryAlike) {
    // A block's first search inserts the history half's positions still to
    // insert, and method 3's fast form puts a run opening them in at once.
    // They open with a run where the previous block ended in one (its parse
    // stopped inserting where the run's match began, one position before
    // the run's first byte or at it) and, after a stored text block, where
    // that block began with one. Runs of lengths about the shortest put in
    // at once and far longer, of a byte value that hashes with the run's own
    // bytes, of a letter and of a high byte.
    const int method = GetParam();
    const Bytes text = pooltest::piece('T', 8);
    const Bytes stored = pooltest::piece('C', 9);
    struct Case {
        const char* what;
        std::size_t length;
        std::uint8_t value;
        bool before;  // one other byte before the run
    };
    const Case cases[] = {
        {"a run of 17 zeros", 17, 0, false},     {"a run of 18 zeros", 18, 0, false},
        {"a run of 19 zeros", 19, 0, true},      {"a run of 20 letters", 20, 'a', true},
        {"a run of 21 letters", 21, 'a', false}, {"a run of 64 high bytes", 64, 0xC3, true},
        {"a run of 5000 zeros", 5000, 0, true},  {"a run of 31000 letters", 31000, 'a', false},
    };
    for (const Case& c : cases) {
        Bytes run;
        if (c.before) run.push_back(static_cast<std::uint8_t>(c.value ^ 0x55));
        run.insert(run.end(), c.length, c.value);
        // A block ending in the run, then text that copies from it.
        Bytes endsInRun(text.begin(), text.end() - static_cast<long>(run.size()));
        endsInRun.insert(endsInRun.end(), run.begin(), run.end());
        endsInRun.insert(endsInRun.end(), text.begin(), text.end());
        endsInRun.insert(endsInRun.end(), run.begin(), run.end());
        // A stored text block opening with the run, then text.
        Bytes opensStored = run;
        opensStored.insert(opensStored.end(), stored.begin(),
                           stored.end() - static_cast<long>(run.size()));
        opensStored.insert(opensStored.end(), text.begin(), text.end());
        opensStored.insert(opensStored.end(), run.begin(), run.end());
        for (const Bytes* source : {&endsInRun, &opensStored})
            EXPECT_TRUE(archiveOf(method, false, *source, text) ==
                        archiveOf(method, true, *source, text))
                << c.what << (source == &endsInRun ? ", block ending in it" : ", stored block");
    }
    // The chain the run joins goes on below it: a block with an earlier run
    // of the same byte and a later one ending it, copied from the earlier
    // one or found at distance 1, then a block whose best match starts in
    // the earlier run, found through the later run's first positions within
    // the candidate limit.
    for (std::size_t earlier : {23u, 24u, 25u}) {
        for (std::size_t later : {18u, 19u, 20u, 21u}) {
            for (bool copied : {false, true}) {
                Bytes first(text.begin(), text.begin() + 20000);
                Bytes copy(1, 'q');
                copy.insert(copy.end(), earlier, 'a');
                copy.insert(copy.end(), text.begin() + 500, text.begin() + 530);
                first.insert(first.end(), copy.begin(), copy.end());
                first.insert(first.end(), text.begin() + 1000, text.begin() + 1100);
                first.resize(kMaxRaw - later - 1);
                first.push_back(copied ? 'q' : 'a');
                first.insert(first.end(), later, 'a');
                Bytes source = first;
                source.insert(source.end(), text.begin() + 3000, text.begin() + 4000);
                source.push_back('z');
                source.insert(source.end(), copy.begin() + 1, copy.end());
                source.insert(source.end(), text.begin() + 5000, text.end());
                EXPECT_TRUE(archiveOf(method, false, source, text) ==
                            archiveOf(method, true, source, text))
                    << earlier << " then " << later << (copied ? ", copied" : ", a run");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, FastForms,
                         ::testing::Values(kMethodNone, kMethodStupid, kMethodLittle, kMethodMama,
                                           kMethodMeia));

}  // namespace
}  // namespace core
