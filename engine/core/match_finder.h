// The match finder: turns the current block of the window into literals and
// matches.
//
// Two searches exist. The chained search (methods 3 and 4) follows hash
// chains through the previous-link arrays up to a candidate limit, then
// tries a run at distance 1 and, for blocks with bytes of 128 and above,
// two-byte matches close behind. The single probe (methods 0 to 2) looks at
// one hash head only and overrides it with a run at distance 1.
//
// Every read, limit and tie-break here decides which match is chosen and so
// the bytes of the archive. The fast forms (word-at-a-time comparison, early
// exits that cannot change the result) must choose exactly what the plain
// search, one position and one byte at a time, chooses; the tests hold that
// plain search as the oracle.
#pragma once

#include <cstdint>

#include "engine/core/core.h"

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

// Head table at the start of a block, by method and by s.firstBlock; also
// sets the insertion mark of the chained methods.
void prepareHeadTable(CoreState& s);

// Chained variant: inserts s.insertionMark .. cur - 3 with their links.
void insertUpTo(CoreState& s, int cur);

// Chained search at cur with the given candidate limit, s.end and
// s.twoByteSpan. A caller to whom every result of length `enough` or less
// means the same may say so: such results then come back as some length up
// to `enough`, found faster; longer results are always exact.
Match chainedSearch(const CoreState& s, int cur, int limit, int enough = 0);

// Single probe at cur (s.end); a result shorter than 3 is no match.
Match singleProbe(const CoreState& s, int cur);

// Single-probe insertion: head[hash(p)] := p for p = from .. to.
inline void insertProbed(CoreState& s, int from, int to) {
    for (int p = from; p <= to; ++p) s.head[hashAt(s.window, p)] = static_cast<std::uint16_t>(p);
}

// Parsing loops over s.cur .. s.end, filling the match list and the
// frequency tables of s (cleared here). The two-pass loop serves methods 1
// and 2.
void parseGreedy(CoreState& s);
void parseLazy(CoreState& s);
void parseTwoPass(CoreState& s);

// Slot of an index the way s.method finds it: the byte tables of methods 0
// and 1, comparison for method 2, tables of their own for 3 and 4. All give
// the same slot.
int lengthSlotFor(const CoreState& s, int lengthIndex);
int distanceSlotFor(const CoreState& s, int distanceIndex);

// Number of equal leading bytes of a and b, at most max.
int equalBytes(const std::uint8_t* a, const std::uint8_t* b, int max);
// Number of leading bytes of p equal to v, at most max.
int runBytes(const std::uint8_t* p, std::uint8_t v, int max);

}  // namespace core
