// The match finder: turns the current block of the window into literals and
// matches.
//
// Two searches exist. The chained search (methods 3 and 4) visits, newest
// first, the earlier positions of the block's window whose three bytes hash
// like the current ones, up to a candidate limit, then tries a run at
// distance 1 and, for blocks with bytes of 128 and above, two-byte matches
// close behind. The single probe (methods 0 to 2) looks at one hash head
// only and overrides it with a run at distance 1.
//
// The chained search has two forms. The plain one keeps the chains as links
// (a head table and one previous link per position, inserted as the parse
// goes) and compares one byte at a time; the fast one compares words and
// skips what cannot win, over the same links for method 3 and, for method
// 4 with its long chains, over the block's positions sorted by hash once,
// so that every chain is a run of one array (CandidateLists). Every read, limit and tie-break
// decides which match is chosen and so the bytes of the archive: the fast
// form must choose exactly what the plain one chooses. CoreState::
// simpleSearch makes the parsing loops use the plain form; the tests and
// the fuzz targets hold it as the oracle.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/core/core.h"
#include "engine/core/tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {

// Chain limits of the two chained methods.
constexpr int kChainLimitMama = 50;
constexpr int kChainLimitMeia = 3000;
// Two-byte search span of blocks with a byte of 128 or more.
constexpr int kTwoByteSpan = 126;

struct Match {
    int length = 0;  // below 2 (chained) or 3 (probe): no match
    int distance = 0;
};

// Hash of the three bytes at p; reads w[p + 2] even beyond `end`.
inline std::uint32_t hashAt(const std::uint8_t* w, int p) {
    return ((w[p + 1] & 0x7Fu) << 8) + ((static_cast<std::uint8_t>(w[p] + w[p + 2])) ^ w[p + 1]);
}

// The previous links live in the two link arrays as 16-bit numbers: the
// low positions in the first array, the rest in the second (each array
// holds 32016 of them), so that following a chain reads one word a step.
constexpr int kLinksPerArray = kLinkArrayObtained / 2;

inline std::uint16_t* linkAt(const CoreState& s, int p) {
    return p < kLinksPerArray ? reinterpret_cast<std::uint16_t*>(s.linkLow) + p
                              : reinterpret_cast<std::uint16_t*>(s.linkHigh) + (p - kLinksPerArray);
}

// The previous link of window position p.
inline std::uint16_t prevLink(const CoreState& s, int p) {
    return *linkAt(s, p);
}

// The fast form's chains. A block's chained search inserts the positions
// from 0 (32003 in an entry's first block) up to cur - 3, so the chain at
// cur is every such position with cur's hash, newest first. With the
// positions up to end - 3 sorted by hash and, within a hash, by position,
// that chain is the part of cur's run below cur's own rank, read
// backwards, less cur - 1 and cur - 2 (not inserted yet): one contiguous
// array, where following links waits on each load before the next.
//
// The history half is the previous block's current half, slid down, so
// the previous block's sorting still holds for the positions it covered
// (at and above 32003 then, below end - 3 - 32003 now): a block that may
// carry it sorts only the positions after those, and its chains go on
// from its own runs into the previous block's.
struct SortedPositions {
    std::array<std::uint16_t, kWindowSize> positions{};  // by hash, then position
    // Each hash's run: runStart[h] .. runStart[h + 1] - 1, the last entry
    // the count of all; the positions of 32003 and above from keptStart[h].
    std::array<std::uint16_t, kHashSize + 1> runStart{};
    std::array<std::uint16_t, kHashSize> keptStart{};
};

struct CandidateLists {
    std::array<SortedPositions, 2> sets;  // this block's and the previous block's, in turn
    int current = 0;
    std::array<std::uint16_t, kWindowSize> rank{};  // of each position sorted in this block
    int sortedFrom = 0;                             // first position sorted in this block
    int sortedTo = -1;                              // last one; -1: no block sorted yet
    bool carried = false;  // this block's chains go on into the previous set
    // The block's chains are these lists; a block too short to repay the
    // sort walks links like method 3.
    bool inUse = false;
};

// Method 3's fast chains: the same chains as the plain form's head table
// and links, kept so that the walk waits on one load for every two
// candidates and learns from the head alone, most of the time, that no
// position of the chain has cur's three bytes.
//
// The chain at cur is c0, c1, c2, ... (newest first). The head of a hash
// keeps c0 and c1 side by side with the chain's marks, all in one word, so
// that an insertion and the start of a walk each read one entry; every
// position p keeps the one two steps below it (twoBack[c0] = c2), so that
// c2 and c3 load side by side from c0 and c1. The marks are one bit of
// sixteen for each position of the chain, a function of its three bytes
// (markOf): positions whose bit is not there cannot have cur's bytes. Bits
// 32-47 of a head: positions below 32003; bits 48-63: those of the current
// block. The slide moves the current block's marks down, and no bit stays
// of the positions that leave the window after two slides.
struct LinkedChains {
    static constexpr std::uint64_t kEmptyHead = kNoPosition | std::uint64_t{kNoPosition} << 16;
    std::array<std::uint64_t, kHashSize> heads{};  // newest, second, marks
    std::array<std::uint16_t, kWindowSize> twoBack{};
    // The hash of each position a block inserts or searches, worked out for
    // all of them at the block's start.
    std::array<std::uint16_t, kWindowSize> hashes{};
};

// Sorts the current block's positions into s.candidates (carrying the
// previous block's when s.carryHistory says so); the lazy loop's fast form
// calls it first.
void buildCandidateLists(CoreState& s);

// Whether the fast chained search of the current block walks the sorted
// lists (method 4, blocks long enough) or links.
bool sortedChains(const CoreState& s);

// Head table at the start of a block, by method and by s.firstBlock; also
// sets the insertion mark of the chained methods. For method 3's fast form
// with s.carryHistory, the previous block's heads and links are moved down
// with the slide instead of being inserted again (the same chains).
void prepareHeadTable(CoreState& s);

// Plain form: inserts s.insertionMark .. cur - 3 with their links.
void insertUpTo(CoreState& s, int cur);

// Chained search at cur with the given candidate limit, s.end and
// s.twoByteSpan, over the lists buildCandidateLists made (sortedChains) or
// the links insertUpTo(s, cur) made. A caller to whom
// every result of length `enough` or less means the same may say so: such
// results then come back as some length up to `enough`, found faster;
// longer results are always exact.
Match chainedSearch(CoreState& s, int cur, int limit, int enough = 0);

// The same search in its plain form, over the links insertUpTo(s, cur)
// made, one candidate and one byte at a time.
Match plainChainedSearch(const CoreState& s, int cur, int limit);

inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Number of equal leading bytes of a and b, at most max.
inline int equalBytes(const std::uint8_t* a, const std::uint8_t* b, int max) {
    int n = 0;
    while (n + 8 <= max) {
        const std::uint64_t x = load64(a + n) ^ load64(b + n);
        if (x != 0) return n + std::countr_zero(x) / 8;  // little-endian host
        n += 8;
    }
    while (n < max && a[n] == b[n]) ++n;
    return n;
}

// Number of leading bytes of p equal to v, at most max.
inline int runBytes(const std::uint8_t* p, std::uint8_t v, int max) {
    const std::uint64_t pattern = 0x0101010101010101ull * v;
    int n = 0;
    while (n + 8 <= max) {
        const std::uint64_t x = load64(p + n) ^ pattern;
        if (x != 0) return n + std::countr_zero(x) / 8;
        n += 8;
    }
    while (n < max && p[n] == v) ++n;
    return n;
}

// hashAt from the bytes at p read as one little-endian word (the fourth
// byte is ignored): w[p + 1]'s low seven bits stand as they are in the
// word's second byte, and the low byte of w[p] + w[p + 2] is that of the
// word plus the word shifted down by 16.
inline std::uint32_t hashOfWord(std::uint32_t v) {
    return (v & 0x7F00u) | (((v + (v >> 16)) ^ (v >> 8)) & 0xFFu);
}

// The hashes of the sixteen positions q .. q + 15 into out; reads w[q] to
// w[q + 17].
inline void hashSixteen(const std::uint8_t* w, int q, std::uint16_t* out) {
#if defined(__SSE2__)
    const auto at = [&](int k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + q + k));
    };
    const __m128i middle = at(1);
    const __m128i low = _mm_xor_si128(_mm_add_epi8(at(0), at(2)), middle);
    const __m128i high = _mm_and_si128(middle, _mm_set1_epi8(0x7F));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(low, high));
#else
    for (int k = 0; k < 16; ++k) out[k] = static_cast<std::uint16_t>(hashAt(w, q + k));
#endif
}

// The single probe at cur given the head entry c of cur's hash and
// `around`, the bytes w[cur - 1 .. cur + 2] read as one word; a result
// shorter than 3 is no match.
static_assert(kNoPosition + 4 <= kWindowObtained);
inline Match probeWith(const std::uint8_t* w, unsigned c, int cur, int maxLength,
                       std::uint32_t around) {
    Match r;
    // A candidate gives a match only with its first three bytes equal to
    // cur's; with fewer, the result is no match unless the run stands, as
    // when it is counted out. Both tests are made, with one branch for the
    // two: the head table holds positions of the window or kNoPosition,
    // and the word read for kNoPosition lies within the window's room for
    // wide reads and counts for nothing.
    const bool candidate =
        (c < kNoPosition) & (((load32(w + c) ^ (around >> 8)) & 0x00FFFFFFu) == 0);
    // The run override stands whether or not the head gave a candidate, and
    // replaces it whatever its length: w[cur - 1], w[cur], w[cur + 1] alike.
    const bool run = ((around ^ (around >> 8)) & 0xFFFFu) == 0;
    if (!(candidate | run)) return Match{};  // most bytes of most data
    if (candidate) {
        r.length = equalBytes(w + c, w + cur, std::min(cur - static_cast<int>(c), maxLength));
        r.distance = cur - static_cast<int>(c);
    }
    if (run) {
        r.length = runBytes(w + cur, w[cur], maxLength);
        r.distance = 1;
    }
    if (r.length < 3) return Match{};
    return r;
}

// Single probe at cur (s.end); a result shorter than 3 is no match. The
// plain form, one byte at a time, of what probeWith does with words.
inline Match singleProbe(const CoreState& s, int cur) {
    const std::uint8_t* w = s.window;
    const int maxLength = s.end - cur;
    Match r;
    const unsigned c = s.head[hashAt(w, cur)];
    if (c < kNoPosition && w[c] == w[cur] && w[c + 1] == w[cur + 1] && w[c + 2] == w[cur + 2]) {
        r.length = equalBytes(w + c, w + cur, std::min(cur - static_cast<int>(c), maxLength));
        r.distance = cur - static_cast<int>(c);
    }
    if (w[cur - 1] == w[cur] && w[cur + 1] == w[cur]) {
        r.length = runBytes(w + cur, w[cur], maxLength);
        r.distance = 1;
    }
    if (r.length < 3) return Match{};
    return r;
}

// Single-probe insertion: head[hash(p)] := p for p = from .. to.
inline void insertProbed(CoreState& s, int from, int to) {
    for (int p = from; p <= to; ++p) s.head[hashAt(s.window, p)] = static_cast<std::uint16_t>(p);
}

// head[hash of p] = p for p = from .. to, in order (a later position of a
// hash replaces an earlier one), sixteen hashes worked out at a time where
// they fill sixteen; reads w[from] to w[to + 3].
inline void insertInOrder(std::uint16_t* head, const std::uint8_t* w, int from, int to) {
    int p = from;
    for (; p + 15 <= to; p += 16) {
        std::uint16_t hashes[16];
        hashSixteen(w, p, hashes);
        for (int k = 0; k < 16; ++k) head[hashes[k]] = static_cast<std::uint16_t>(p + k);
    }
    for (; p <= to; ++p) head[hashOfWord(load32(w + p))] = static_cast<std::uint16_t>(p);
}

// The fast form of the single probe's insertion, which lags three positions
// behind the probe: each position is hashed once, from one word of its
// bytes, and a probed position's hash serves its insertion three bytes
// later. Of the positions a match inserts, each one closer than its
// distance to the last has the bytes, and so the hash, of the one a
// distance further on, inserted after it with nothing probing in between:
// only the last `distance` of them are inserted (of a run at distance 1,
// one entry), sixteen hashes at a time where they fill sixteen. The table
// ends as inserting them all one by one leaves it.
class LaggingInsertion {
  public:
    // Before the probe at cur.
    void startAt(const std::uint8_t* w, int cur) {
        behind3_ = hashOfWord(load32(w + cur - 3));
        behind2_ = hashOfWord(load32(w + cur - 2));
        behind1_ = hashOfWord(load32(w + cur - 1));
    }

    // A literal at cur, whose probe hashed to h: inserts cur - 3.
    void afterLiteral(std::uint16_t* head, int cur, unsigned h) {
        head[behind3_] = static_cast<std::uint16_t>(cur - 3);
        behind3_ = behind2_;
        behind2_ = behind1_;
        behind1_ = h;
    }

    // A match m at cur: inserts cur - 3 .. cur + m.length - 4.
    void afterMatch(std::uint16_t* head, const std::uint8_t* w, int cur, Match m) {
        head[behind3_] = static_cast<std::uint16_t>(cur - 3);
        head[behind2_] = static_cast<std::uint16_t>(cur - 2);
        head[behind1_] = static_cast<std::uint16_t>(cur - 1);
        const int last = cur + m.length - 4;
        // Reads up to w[last + 3] = w[cur + m.length - 1], within the match.
        insertInOrder(head, w, std::max(cur, last - m.distance + 1), last);
        startAt(w, cur + m.length);
    }

  private:
    unsigned behind3_ = 0, behind2_ = 0, behind1_ = 0;  // hashes of cur - 3, - 2, - 1
};

// The two-byte search's shortcut: for each of 4096 classes of byte pairs,
// the last position of the block holding a pair of that class, kept as the
// search moves on through a block. Once every position of the span behind
// cur has been entered, the class of cur's pair tells the answer nearly
// always: a last position outside the span means no pair of the span has
// that class, so none equals cur's; one inside it holding cur's pair is the
// nearest such pair (a nearer one would have replaced it). Only a last
// position inside the span holding another pair of the class leaves it
// open. Entries of an earlier block or of before a fresh start may lie
// anywhere, but never in a span whose positions have all been entered
// since: each would have been replaced by its own position's entry.
//
// Where the searches that ask lie far apart, entering the positions between
// them would cost more than scanning: the entering starts afresh from
// there, and answers again once it covers a whole span.
class RecentPairs {
  public:
    static constexpr int kOpen = -2;

    // The nearest p in [cur - span, cur - 2] with w[p], w[p + 1] equal to
    // w[cur], w[cur + 1]; -1 for none, or kOpen when the scan must tell.
    // cur only grows within a block.
    int nearest(const std::uint8_t* w, int cur, int span) {
        const int lo = cur - span;
        const int hi = cur - 1;  // pairs at lo .. cur - 2
        if (hi - hi_ > kFarApart || lo >= hi_) {
            from_ = hi_ = hi;
            return kOpen;
        }
        for (; hi_ < hi; ++hi_) last_[classOf(w, hi_)] = static_cast<std::uint16_t>(hi_);
        if (from_ > lo) return kOpen;
        const int q = last_[classOf(w, cur)];
        if (q < lo || q >= hi) return -1;
        return w[q] == w[cur] && w[q + 1] == w[cur + 1] ? q : kOpen;
    }

  private:
    static constexpr int kFarApart = 4;

    static unsigned classOf(const std::uint8_t* w, int p) {
        return (w[p] << 4 ^ w[p + 1]) & 0xFFFu;
    }

    std::array<std::uint16_t, 4096> last_{};
    int from_ = 0;  // first position entered since the last fresh start
    int hi_ = 0;    // next position to enter
};

// Parsing loops over s.cur .. s.end, filling the match list and the
// frequency tables of s (cleared here). The two-pass loop serves methods 1
// and 2; it probes with probeWith and inserts with LaggingInsertion unless
// s.simpleSearch asks for singleProbe and insertProbed.
void parseGreedy(CoreState& s);
void parseLazy(CoreState& s);
void parseTwoPass(CoreState& s);

// Slot of an index the way s.method finds it: the byte tables of methods 0
// and 1, comparison for method 2, tables of their own for 3 and 4. All give
// the same slot.
int lengthSlotFor(const CoreState& s, int lengthIndex);
int distanceSlotFor(const CoreState& s, int distanceIndex);

// The tables of methods 3 and 4 (their link arrays hold links), filled once
// from the boundaries: the slot of every index as every method finds it,
// for the loops that look up many.
struct SlotTables {
    SlotTables();
    std::uint8_t length[kMaxLengthIndex + 1];
    std::uint8_t distance[kMaxDistanceIndex + 1];
};
const SlotTables& slotTables();

}  // namespace core
