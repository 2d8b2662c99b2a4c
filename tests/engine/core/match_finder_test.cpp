// Match finder: the fast searches against a plain search one position and
// one byte at a time, and the cases whose choice decides the bytes.
#include "engine/core/match_finder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/tables.h"

namespace core {
namespace {

// ---- The plain rules, byte by byte (the oracle) ----------------------------

Match plainSingleProbe(const CoreState& s, int cur) {
    const std::uint8_t* w = s.window;
    int n = 0, d = 0;
    const unsigned c = s.head[hashAt(w, cur)];
    if (c < kNoPosition && w[c] == w[cur] && w[c + 1] == w[cur + 1]) {
        const int m = std::min<int>(cur - c, s.end - cur);
        while (n < m && w[c + n] == w[cur + n]) ++n;
        d = cur - c;
    }
    if (w[cur - 1] == w[cur] && w[cur + 1] == w[cur]) {
        n = 0;
        while (n < s.end - cur && w[cur + n] == w[cur]) ++n;
        d = 1;
    }
    return n >= 3 ? Match{n, d} : Match{};
}

// ---- Fixtures ----------------------------------------------------------------

struct Finder {
    CoreState s;
    explicit Finder(int method) { EXPECT_EQ(coreSetUp(s, method, true), kSetUpReady); }

    // Puts `block` at 32003 (and `history` just before it) for a block of the
    // given kind; the bytes past `end` stay what they were.
    void load(const std::string& block, bool firstBlock, const std::string& history = "") {
        std::memcpy(s.window + kBlockStart - history.size(), history.data(), history.size());
        std::memcpy(s.window + kBlockStart, block.data(), block.size());
        s.window[kHistoryLast] = 0;
        s.end = kBlockStart + static_cast<int>(block.size());
        s.cur = kBlockStart;
        s.firstBlock = firstBlock;
        prepareHeadTable(s);
    }
};

std::string pseudoRandom(std::size_t n, std::uint32_t seed, int alphabet) {
    std::string out(n, '\0');
    for (auto& ch : out) {
        seed = seed * 1103515245u + 12345u;
        ch = static_cast<char>('a' + (seed >> 16) % alphabet);
    }
    return out;
}

// Text with long and short repeats, runs, and bytes above 127 sprinkled in.
std::string mixedText(std::size_t n, std::uint32_t seed, bool high) {
    std::string words[] = {"alpha ", "beta ", "gamma\r\n", "aaaaaaa", "ab", "zz", "delta "};
    std::string out;
    while (out.size() < n) {
        seed = seed * 1103515245u + 12345u;
        out += words[(seed >> 16) % 7];
        if (high && (seed >> 8) % 17 == 0) out += static_cast<char>(0x80 + (seed >> 20) % 8);
    }
    out.resize(n);
    return out;
}

// Three-byte groups that all hash alike: the middle byte fixed, the first
// and last summing to one value (and the same with the middle byte's top
// bit flipped), drawn from a few first bytes, so that chains hold many
// positions whose bytes differ, some with the mark of the bytes searched.
std::string oneHash(std::size_t n, std::uint32_t seed) {
    std::string out;
    const std::uint8_t firsts[] = {'a', 'b', 'q', 'r', 0x90, 'a' + 8, 'a' + 64};
    while (out.size() < n) {
        seed = seed * 1103515245u + 12345u;
        const std::uint8_t first = firsts[(seed >> 16) % 7];
        const bool flip = (seed >> 24) % 5 == 0;
        const std::uint8_t middle = flip ? 'x' ^ 0x80 : 'x';
        const std::uint8_t sum = flip ? 0xC5 ^ 0x80 : 0xC5;
        out += static_cast<char>(first);
        out += static_cast<char>(middle);
        out += static_cast<char>(static_cast<std::uint8_t>(sum - first));
    }
    out.resize(n);
    return out;
}

// Bytes of every value: pairs are rare, so the two-byte search mostly finds
// none; every `stretch` bytes a stretch of text, whose matches make the
// searches far apart.
std::string randomBytes(std::size_t n, std::uint32_t seed, std::size_t stretch) {
    std::string out;
    while (out.size() < n) {
        seed = seed * 1103515245u + 12345u;
        out += static_cast<char>(seed >> 16);
        if (stretch != 0 && out.size() % stretch == 0) out += mixedText(300, seed, false);
    }
    out.resize(n);
    return out;
}

TEST(MatchFinder, ChainedSearchAgreesWithThePlainRules) {
    struct Case {
        const char* what;
        std::string block;
        bool firstBlock;
        int span;
        bool runPastEnd = false;  // the byte at `end` continues the block's last run
    };
    const std::string runs = pseudoRandom(3000, 17, 2) + std::string(300, 'a') +
                             pseudoRandom(3000, 19, 2) + std::string(500, 'a');
    const Case cases[] = {
        {"small alphabet, first block", pseudoRandom(6000, 7, 3), true, 0},
        {"small alphabet, later block", pseudoRandom(32000, 9, 4), false, 0},
        {"text with high bytes", mixedText(20000, 3, true), false, 126},
        {"text, first block", mixedText(12000, 5, false), true, 0},
        {"short block over stale bytes", pseudoRandom(700, 11, 2), false, 126},
        {"run to the end, other byte after", runs, false, 0, false},
        {"run to the end, same byte after", runs, false, 0, true},
        {"first block of runs", runs, true, 126, true},
        {"many bytes of one hash", oneHash(20000, 61), false, 126},
        {"many bytes of one hash, first block", oneHash(9000, 67), true, 0},
        {"bytes of every value", randomBytes(20000, 71, 0), false, 126},
    };
    for (const auto& c : cases) {
        for (int limit : {kChainLimitMama, kChainLimitMeia})
            for (int method : {kMethodMama, kMethodMeia}) {
                Finder f(method);
                // History and the bytes past a short block's end: earlier data.
                const std::string history = pseudoRandom(kBlockStart, 13, 3);
                std::memcpy(f.s.window + kBlockStart, history.data(), kWindowSize - kBlockStart);
                f.load(c.block, c.firstBlock, c.firstBlock ? "" : history.substr(0, kBlockStart));
                f.s.twoByteSpan = c.span;
                f.s.window[f.s.end] = c.runPastEnd ? c.block.back() : 'z';
                if (method == kMethodMeia) buildCandidateLists(f.s);
                int mismatches = 0;
                for (int cur = kBlockStart; cur < f.s.end; ++cur) {
                    insertUpTo(f.s, cur);
                    const Match fast = chainedSearch(f.s, cur, limit);
                    const Match plain = plainChainedSearch(f.s, cur, limit);
                    if (fast.length != plain.length || fast.distance != plain.distance) {
                        if (++mismatches < 5)
                            ADD_FAILURE()
                                << c.what << " method " << method << " limit " << limit << " at "
                                << cur << ": " << fast.length << "/" << fast.distance << " against "
                                << plain.length << "/" << plain.distance;
                    }
                }
                EXPECT_EQ(mismatches, 0) << c.what;
            }
    }
}

TEST(MatchFinder, TheHashOfAWordIsTheHashOfItsThreeBytes) {
    std::uint8_t w[4] = {};
    int mismatches = 0;
    for (std::uint32_t v = 0; v < 1u << 24; ++v) {
        w[0] = static_cast<std::uint8_t>(v);
        w[1] = static_cast<std::uint8_t>(v >> 8);
        w[2] = static_cast<std::uint8_t>(v >> 16);
        w[3] = static_cast<std::uint8_t>(v * 7);  // the fourth byte counts for nothing
        if (hashOfWord(load32(w)) != hashAt(w, 0)) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(MatchFinder, SingleProbeAgreesWithThePlainRules) {
    for (bool first : {true, false}) {
        Finder f(kMethodLittle);
        const std::string block = first ? mixedText(9000, 21, true) : pseudoRandom(32000, 23, 3);
        f.load(block, first, pseudoRandom(kBlockStart, 29, 3));
        int mismatches = 0;
        for (int cur = kBlockStart; cur < f.s.end; ++cur) {
            const Match fast = singleProbe(f.s, cur);
            const Match plain = plainSingleProbe(f.s, cur);
            if (fast.length != plain.length || fast.distance != plain.distance) ++mismatches;
            // The word form method 0's fast coder probes with.
            const std::uint8_t* w = f.s.window;
            const Match word = probeWith(w, f.s.head[hashOfWord(load32(w + cur))], cur,
                                         f.s.end - cur, load32(w + cur - 1));
            if (word.length != plain.length || word.distance != plain.distance) ++mismatches;
            insertProbed(f.s, cur - 3, cur - 3);
        }
        EXPECT_EQ(mismatches, 0) << (first ? "first block" : "later block");
    }
}

// The tokens of one parsed block: (position, length, distance) of each match.
struct Token {
    int position, length, distance;
    bool operator==(const Token&) const = default;
};
std::vector<Token> matchesOf(const CoreState& s) {
    std::vector<Token> out;
    for (int i = 0; i < s.matchCount; ++i)
        out.push_back({s.matchPosition[i], s.matchLength[i] + 2, s.matchDistance[i] + 1});
    return out;
}

// The greedy and lazy loops in their plainest form, over the plain search.
struct PlainParse {
    std::vector<int> positions, lengths, distances;
    std::vector<std::uint32_t> litLen, dist;
};

PlainParse plainParse(CoreState& s, bool lazy) {
    PlainParse out;
    out.litLen.assign(290, 0);
    out.dist.assign(32, 0);
    const int limit = lazy ? kChainLimitMeia : kChainLimitMama;
    int count = 0;
    auto enter = [&](int pos, Match m) {
        out.positions.push_back(pos);
        out.lengths.push_back(m.length);
        out.distances.push_back(m.distance);
        ++out.litLen[256 + lengthSlotFor(s, m.length - 2)];
        ++out.dist[distanceSlotFor(s, m.distance - 1)];
        ++count;
    };
    int cur = kBlockStart;
    bool pending = false;
    int pendingPos = 0;
    Match pendingMatch;
    for (;;) {
        insertUpTo(s, cur);
        if (cur >= s.end) break;
        if (count >= kMaxMatches) {
            ++out.litLen[s.window[cur++]];
            pending = false;
            continue;
        }
        const Match m = plainChainedSearch(s, cur, limit);
        if (!lazy) {
            if (m.length >= 2) {
                enter(cur, m);
                cur += m.length;
            } else {
                ++out.litLen[s.window[cur++]];
            }
        } else if (m.length < 2) {
            if (pending) {
                enter(pendingPos, pendingMatch);
                cur = pendingPos + pendingMatch.length;
                pending = false;
            } else {
                ++out.litLen[s.window[cur++]];
            }
        } else if (!pending) {
            pending = true;
            pendingPos = cur++;
            pendingMatch = m;
        } else {
            if (pendingMatch.length >= m.length) {
                enter(pendingPos, pendingMatch);
                cur = pendingPos + pendingMatch.length;
            } else {
                ++out.litLen[s.window[cur - 1]];
                enter(cur, m);
                cur += m.length;
            }
            pending = false;
        }
    }
    return out;
}

TEST(MatchFinder, ParsingLoopsAgreeWithThePlainLoops) {
    const std::string runs = pseudoRandom(2000, 31, 2) + std::string(400, 'a') +
                             mixedText(6000, 37, true) + std::string(300, 'b');
    // The fourth: a block too short for method 4 to sort, which walks links.
    // The random bytes: a two-byte search at nearly every position, and in
    // the last two, stretches of text between, after which the searches
    // come far apart.
    const std::string inputs[] = {
        mixedText(32000, 41, true),  pseudoRandom(32000, 43, 4), runs,
        mixedText(1500, 53, true),   oneHash(32000, 59),         randomBytes(32000, 73, 0),
        randomBytes(32000, 79, 700), randomBytes(32000, 83, 130)};
    for (const std::string& block : inputs) {
        for (bool lazy : {false, true}) {
            for (bool first : {true, false}) {
                const int method = lazy ? kMethodMeia : kMethodMama;
                const std::string history = mixedText(kBlockStart, 47, false);
                Finder fast(method), plain(method);
                for (Finder* f : {&fast, &plain}) {
                    f->load(block, first, first ? "" : history);
                    f->s.twoByteSpan = kTwoByteSpan;
                }
                if (lazy)
                    parseLazy(fast.s);
                else
                    parseGreedy(fast.s);
                const PlainParse want = plainParse(plain.s, lazy);
                std::vector<int> positions, lengths, distances;
                for (const Token& t : matchesOf(fast.s)) {
                    positions.push_back(t.position);
                    lengths.push_back(t.length);
                    distances.push_back(t.distance);
                }
                const std::string what = std::string(lazy ? "lazy" : "greedy") +
                                         (first ? ", first block" : ", later block");
                EXPECT_EQ(positions, want.positions) << what;
                EXPECT_EQ(lengths, want.lengths) << what;
                EXPECT_EQ(distances, want.distances) << what;
                EXPECT_EQ(
                    std::vector<std::uint32_t>(fast.s.litLenFreq.begin(), fast.s.litLenFreq.end()),
                    want.litLen)
                    << what;
            }
        }
    }
}

TEST(MatchFinder, RunOverrideWinsOverALongerCandidate) {
    // The head names a candidate that matches 7 bytes; three equal bytes
    // before and at cur still give the run at distance 1.
    struct Case {
        const char* what;
        bool candidate;
        std::string atCur;  // w[cur - 1] is 'a'
        Match expected;
    };
    const Case cases[] = {
        {"candidate and run", true, "aaaXYZW", {3, 1}},
        {"run without candidate", false, "aaaXYZW", {3, 1}},
        {"two equal bytes are no run", true, "aXYZWVU", {0, 0}},
    };
    for (const auto& c : cases) {
        Finder f(kMethodStupid);
        const std::string block = "Q" + c.atCur + "--" + "a" + c.atCur + "==";
        f.load(block, true);
        const int cur = kBlockStart + 10 + 1;  // the second copy, after its 'a'
        if (c.candidate) f.s.head[hashAt(f.s.window, cur)] = kBlockStart + 1;
        const Match m = singleProbe(f.s, cur);
        if (c.expected.length == 0 && c.candidate) {
            EXPECT_EQ(m.length, 7) << c.what << ": the candidate stands";
            EXPECT_EQ(m.distance, 10) << c.what;
        } else {
            EXPECT_EQ(m.length, c.expected.length) << c.what;
            EXPECT_EQ(m.distance, c.expected.distance) << c.what;
        }
    }
}

void parse(CoreState& s) {
    if (s.method == kMethodMama)
        parseGreedy(s);
    else if (s.method == kMethodMeia)
        parseLazy(s);
    else
        parseTwoPass(s);
}

TEST(MatchFinder, EveryMethodFindsTheSameSlots) {
    Finder m0(kMethodNone), m1(kMethodStupid), m2(kMethodLittle), m3(kMethodMama), m4(kMethodMeia);
    for (Finder* f : {&m0, &m1, &m2, &m3, &m4}) {
        for (int i = 0; i <= kMaxLengthIndex; ++i)
            ASSERT_EQ(lengthSlotFor(f->s, i), lengthSlotOf(i)) << f->s.method << " length " << i;
        for (int i = 0; i <= kMaxDistanceIndex; ++i)
            ASSERT_EQ(distanceSlotFor(f->s, i), distanceSlotOf(i))
                << f->s.method << " distance " << i;
    }
}

TEST(MatchFinder, RunsAreFoundAtDistanceOne) {
    for (int method : {kMethodStupid, kMethodLittle, kMethodMama, kMethodMeia}) {
        // A run after other bytes: one literal, then the rest at distance 1.
        Finder f(method);
        f.load("xyz" + std::string(100, 'q'), true);
        parse(f.s);
        EXPECT_EQ(matchesOf(f.s), (std::vector<Token>{{kBlockStart + 4, 99, 1}}))
            << "method " << method;

        // A run that opens a block matches from its first byte only when the
        // byte before the block (always 0) equals it.
        Finder zero(method);
        zero.load(std::string(50, '\0'), true);
        parse(zero.s);
        EXPECT_EQ(matchesOf(zero.s), (std::vector<Token>{{kBlockStart, 50, 1}})) << method;
        Finder q(method);
        q.load(std::string(50, 'q'), false, std::string(10, 'r'));
        parse(q.s);
        EXPECT_EQ(matchesOf(q.s), (std::vector<Token>{{kBlockStart + 1, 49, 1}})) << method;
    }
}

TEST(MatchFinder, TwoByteMatchesOnlyWithHighBytes) {
    // Pairs repeat three bytes apart but no three bytes repeat.
    std::string block;
    for (int i = 0; i < 60; ++i) block += std::string("ab") + static_cast<char>('0' + i);
    for (int method : {kMethodMama, kMethodMeia}) {
        for (int span : {0, kTwoByteSpan}) {
            Finder f(method);
            f.load(block, true);
            f.s.twoByteSpan = span;
            parse(f.s);
            int pairs = 0;
            for (const Token& t : matchesOf(f.s)) {
                if (t.length == 2) {
                    ++pairs;
                    EXPECT_LE(t.distance, kTwoByteSpan);
                    EXPECT_GE(t.distance, 2);
                }
            }
            if (span == 0)
                EXPECT_EQ(pairs, 0) << method;
            else
                EXPECT_GT(pairs, 50) << method;
        }
    }
}

TEST(MatchFinder, TwoByteSearchTakesTheNearestPairWithinTheSpan) {
    // Bytes whose pairs all differ, with cur's pair planted once (or twice)
    // behind it: found from distance 2 to 126, the nearer of two winning,
    // and never beyond the span.
    struct Case {
        int distance;
        int nearer;  // a second plant, 0 for none
        int found;   // the distance the search gives, 0 for none
    };
    const Case cases[] = {{2, 0, 2},   {3, 0, 3},     {16, 0, 16},   {17, 0, 17},     {18, 0, 18},
                          {33, 0, 33}, {111, 0, 111}, {125, 0, 125}, {126, 0, 126},   {127, 0, 0},
                          {128, 0, 0}, {130, 0, 0},   {126, 40, 40}, {127, 126, 126}, {90, 17, 17}};
    for (const Case& c : cases) {
        for (int method : {kMethodMama, kMethodMeia}) {
            std::string block(400, '\0');
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 251);
            const int at = 300;  // cur, as an index into the block
            const auto plant = [&](int i) {
                block[static_cast<std::size_t>(i)] = static_cast<char>(0xFD);
                block[static_cast<std::size_t>(i) + 1] = static_cast<char>(0xFE);
            };
            plant(at);
            block[at + 2] = static_cast<char>(0xFF);
            plant(at - c.distance);
            if (c.nearer != 0) plant(at - c.nearer);
            Finder f(method);
            f.load(block, true);
            f.s.twoByteSpan = kTwoByteSpan;
            if (method == kMethodMeia) buildCandidateLists(f.s);
            const int cur = kBlockStart + at;
            insertUpTo(f.s, cur);
            const Match fast = chainedSearch(f.s, cur, kChainLimitMeia);
            const Match plain = plainChainedSearch(f.s, cur, kChainLimitMeia);
            EXPECT_EQ(fast.length, plain.length) << c.distance << " method " << method;
            EXPECT_EQ(fast.distance, plain.distance) << c.distance << " method " << method;
            EXPECT_EQ(plain.length, c.found != 0 ? 2 : 0) << c.distance;
            if (c.found != 0) {
                EXPECT_EQ(plain.distance, c.found) << c.distance;
            }
        }
    }
}

TEST(MatchFinder, RecentPairsGiveTheNearestPairOrLeaveItToTheScan) {
    // Searches that ask one after the other, a few apart and far apart, in
    // turns, over bytes of a small alphabet (pairs at every distance) and
    // of every value (pairs rare): every answer is the nearest pair of the
    // span, or none, as the plain scan finds it, unless left open.
    struct Case {
        const char* what;
        int alphabet;
        std::vector<int> steps;  // from one search to the next, in turn
    };
    const Case cases[] = {
        {"every position, few values", 3, {1}},
        {"every position, every value", 256, {1}},
        {"gaps up to the fresh start and past it", 64, {1, 1, 4, 5, 1, 2, 130, 1, 3}},
        {"a fresh start, then a whole span of searches", 40, {300, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"far apart only", 16, {127, 126, 200, 6}},
    };
    for (const Case& c : cases) {
        std::string block;
        std::uint32_t seed = 5;
        for (int i = 0; i < 32000; ++i) {
            seed = seed * 1103515245u + 12345u;
            block += static_cast<char>((seed >> 16) % c.alphabet * (256 / c.alphabet));
        }
        Finder f(kMethodMama);
        f.load(block, false, std::string(kBlockStart, 'h'));
        const std::uint8_t* w = f.s.window;
        RecentPairs pairs;
        int wrong = 0;
        int answered = 0;
        std::size_t turn = 0;
        for (int cur = kBlockStart; cur + 2 <= f.s.end; cur += c.steps[turn++ % c.steps.size()]) {
            int nearest = -1;
            for (int p = cur - 2; p >= cur - kTwoByteSpan && nearest < 0; --p)
                if (w[p] == w[cur] && w[p + 1] == w[cur + 1]) nearest = p;
            const int got = pairs.nearest(w, cur, kTwoByteSpan);
            if (got != RecentPairs::kOpen) {
                ++answered;
                if (got != nearest) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << c.what;
        // Searches at every position are answered without the scan.
        if (c.steps.size() == 1) {
            EXPECT_GT(answered, 30000) << c.what;
        }
    }
}

TEST(MatchFinder, RecentPairsFindTheOnePairAtAnyDistance) {
    // Bytes whose pairs never repeat within the span but for one pair
    // planted at a distance behind the k-th of searches at every position
    // after a first one (which starts afresh): near the span's edges, while
    // what was entered does not yet cover a whole span and once it does.
    for (int distance : {2, 3, 64, 125, 126}) {
        for (int k = 0; k <= kTwoByteSpan + 4; ++k) {
            std::string block;
            for (int i = 0; i < 2000; ++i) block += static_cast<char>(i % 251);
            Finder f(kMethodMama);
            f.load(block, false, std::string(kBlockStart, 'h'));
            std::uint8_t* w = f.s.window;
            const int first = kBlockStart + 400;
            const int cur = first + k;
            w[cur] = w[cur - distance];
            w[cur + 1] = w[cur - distance + 1];
            RecentPairs pairs;
            for (int at = first; at < cur; ++at) pairs.nearest(w, at, kTwoByteSpan);
            const int got = pairs.nearest(w, cur, kTwoByteSpan);
            if (k >= kTwoByteSpan - 1) {
                EXPECT_EQ(got, cur - distance) << distance << " " << k;
            } else {
                EXPECT_TRUE(got == RecentPairs::kOpen || got == cur - distance)
                    << distance << " " << k << ": " << got;
            }
        }
    }
}

TEST(MatchFinder, NoMatchAtTheLastByte) {
    for (int method : {kMethodNone, kMethodStupid, kMethodLittle, kMethodMama, kMethodMeia}) {
        Finder f(method);
        f.load("aaaa", false, "aaaa");
        f.s.twoByteSpan = kTwoByteSpan;
        const int cur = f.s.end - 1;
        Match m;
        if (method >= kMethodMama) {
            if (method == kMethodMeia) buildCandidateLists(f.s);
            m = chainedSearch(f.s, cur, kChainLimitMeia);
            EXPECT_LT(m.length, 2) << method;
        } else {
            m = singleProbe(f.s, cur);
            EXPECT_LT(m.length, 3) << method;
        }
    }
}

TEST(MatchFinder, AtMost5999MatchesPerBlock) {
    // Random letters of a small alphabet: matches are short and many. The
    // single probe finds fewer, so it gets fewer letters.
    struct Case {
        int method;
        int letters;
    };
    for (const Case& c : {Case{kMethodStupid, 3}, Case{kMethodMama, 9}, Case{kMethodMeia, 9}}) {
        const int method = c.method;
        const std::string block = pseudoRandom(kMaxRaw, 77, c.letters);
        Finder f(method);
        f.load(block, true);
        parse(f.s);
        ASSERT_EQ(f.s.matchCount, kMaxMatches) << method;
        EXPECT_EQ(f.s.matchPosition[kMaxMatches], kMatchEnd);
        // Every byte is one literal or inside one match; after the last
        // match only literals follow.
        long covered = 0;
        for (int i = 0; i < 256; ++i) covered += f.s.litLenFreq[i];
        for (const Token& t : matchesOf(f.s)) covered += t.length;
        EXPECT_EQ(covered, kMaxRaw) << method;
        const Token last = matchesOf(f.s).back();
        EXPECT_LT(last.position + last.length, kBlockStart + kMaxRaw) << method;
    }
}

}  // namespace
}  // namespace core
