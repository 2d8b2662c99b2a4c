// Match finder: hash chains, the single probe and the parsing loops.
//
// Window facts the code relies on (kept by the reads and the slide):
// - the current block is cur = 32003 .. end - 1 with end at most 64003, so
//   every read below, up to w[end + 1], stays inside the 64006-byte window;
// - positions past `end` hold what earlier blocks left there, never noise:
//   the run test reads w[end] and that byte decides between a chain's
//   distance and distance 1, so the window must be exact, not just "valid".
#include "engine/core/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/core/tables.h"

namespace core {

namespace {

inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void countLiteral(CoreState& s, int cur) {
    ++s.litLenFreq[s.window[cur]];
}

inline void enterMatch(CoreState& s, int cur, Match m, bool useSlotTables) {
    const int lengthIndex = m.length - 2;
    const int distanceIndex = m.distance - 1;
    s.matchDistance[s.matchCount] = static_cast<std::uint16_t>(distanceIndex);
    s.matchLength[s.matchCount] = static_cast<std::uint16_t>(lengthIndex);
    s.matchPosition[s.matchCount] = static_cast<std::uint16_t>(cur);
    ++s.matchCount;
    ++s.litLenFreq[256 + lengthSlotFor(s, lengthIndex, useSlotTables)];
    ++s.distFreq[distanceSlotFor(s, distanceIndex, useSlotTables)];
}

void startBlockLists(CoreState& s) {
    s.matchCount = 0;
    s.litLenFreq.fill(0);
    s.distFreq.fill(0);
    s.codeLenFreq.fill(0);
}

// After parsing, the position list ends with the marker.
void closeMatchList(CoreState& s) {
    s.matchPosition[s.matchCount] = kMatchEnd;
}

}  // namespace

int equalBytes(const std::uint8_t* a, const std::uint8_t* b, int max) {
    int n = 0;
    while (n + 8 <= max) {
        std::uint64_t x = load64(a + n) ^ load64(b + n);
        if (x != 0) return n + std::countr_zero(x) / 8;  // little-endian host
        n += 8;
    }
    while (n < max && a[n] == b[n]) ++n;
    return n;
}

int runBytes(const std::uint8_t* p, std::uint8_t v, int max) {
    const std::uint64_t pattern = 0x0101010101010101ull * v;
    int n = 0;
    while (n + 8 <= max) {
        std::uint64_t x = load64(p + n) ^ pattern;
        if (x != 0) return n + std::countr_zero(x) / 8;
        n += 8;
    }
    while (n < max && p[n] == v) ++n;
    return n;
}

int lengthSlotFor(const CoreState& s, int lengthIndex, bool useSlotTables) {
    return useSlotTables ? s.linkLow[lengthIndex] : lengthSlotOf(lengthIndex);
}

int distanceSlotFor(const CoreState& s, int distanceIndex, bool useSlotTables) {
    return useSlotTables ? s.linkHigh[distanceIndex] : distanceSlotOf(distanceIndex);
}

void prepareHeadTable(CoreState& s) {
    std::uint16_t* head = s.head;
    const bool chained = s.method == kMethodMama || s.method == kMethodMeia;
    if (chained || s.firstBlock) {
        std::fill(head, head + kHashSize, kNoPosition);
    } else {
        // Carried over and moved with the slide. An entry of exactly 32003
        // would become position 0; the rule drops it with the others.
        for (int i = 0; i < kHashSize; ++i) {
            std::uint16_t h = head[i];
            if (h >= kNoPosition) continue;
            head[i] = h <= kBlockStart ? kNoPosition : static_cast<std::uint16_t>(h - kBlockStart);
        }
    }
    // From the second block on the whole history half is inserted again.
    s.insertionMark = s.firstBlock ? kBlockStart : 0;
}

void insertUpTo(CoreState& s, int cur) {
    const std::uint8_t* w = s.window;
    std::uint16_t* head = s.head;
    int p = s.insertionMark;
    for (; p <= cur - 3; ++p) {
        const std::uint32_t h = hashAt(w, p);
        const std::uint16_t old = head[h];
        s.linkLow[p] = static_cast<std::uint8_t>(old);
        s.linkHigh[p] = static_cast<std::uint8_t>(old >> 8);
        head[h] = static_cast<std::uint16_t>(p);
    }
    if (p > s.insertionMark) s.insertionMark = p;
}

Match chainedSearch(const CoreState& s, int cur, int limit) {
    const std::uint8_t* w = s.window;
    const int maxLength = s.end - cur;
    int b = 0;
    int d = 0;

    // Chain walk. A candidate can only win with more than max(b, 2) equal
    // bytes, at most m of them; so a candidate with m <= b is not compared
    // (the plain rule would compare and reject it), and once b reaches the
    // bytes left in the block no later candidate can win. Both exits leave
    // b and d exactly as the plain walk would.
    int counter = limit;
    unsigned c = s.head[hashAt(w, cur)];
    while (c < kNoPosition) {
        const int m = std::min(cur - static_cast<int>(c), maxLength);
        if (m > b && w[c + b] == w[cur + b]) {
            const int count = equalBytes(w + c, w + cur, m);
            if (count > 2 && count > b) {
                b = count;
                d = cur - static_cast<int>(c);
                if (b == maxLength) break;
            }
        }
        if (--counter == 0) break;
        c = prevLink(s, static_cast<int>(c));
    }

    // Run test; w[cur + b] may be w[end], the window's real byte there.
    const std::uint8_t before = w[cur - 1];
    if (before == w[cur + b]) {
        const int count = runBytes(w + cur, before, maxLength);
        if (count >= b) {
            b = count;
            d = 1;
        }
    }

    // Two-byte search close behind cur (blocks with bytes of 128 and more).
    const int span = s.twoByteSpan;
    if (b <= 2 && span > 0 && cur + 2 <= s.end) {
        const std::uint8_t b0 = w[cur];
        const std::uint8_t b1 = w[cur + 1];
        for (int p = cur - 2; p >= cur - span; --p) {
            if (w[p] == b0 && w[p + 1] == b1) {
                b = 2;
                d = cur - p;
                break;
            }
        }
    }
    return Match{b, d};
}

Match singleProbe(const CoreState& s, int cur) {
    const std::uint8_t* w = s.window;
    const int maxLength = s.end - cur;
    Match r;
    const unsigned c = s.head[hashAt(w, cur)];
    if (c < kNoPosition && w[c] == w[cur] && w[c + 1] == w[cur + 1]) {
        r.length = equalBytes(w + c, w + cur, std::min(cur - static_cast<int>(c), maxLength));
        r.distance = cur - static_cast<int>(c);
    }
    // The run override stands whether or not the head gave a candidate, and
    // replaces it whatever its length.
    if (w[cur - 1] == w[cur] && w[cur + 1] == w[cur]) {
        r.length = runBytes(w + cur, w[cur], maxLength);
        r.distance = 1;
    }
    if (r.length < 3) return Match{};
    return r;
}

void parseGreedy(CoreState& s) {
    startBlockLists(s);
    int cur = s.cur;
    const int end = s.end;
    while (cur < end) {
        insertUpTo(s, cur);
        if (s.matchCount >= kMaxMatches) {
            countLiteral(s, cur);
            ++cur;
            continue;
        }
        const Match m = chainedSearch(s, cur, kChainLimitMama);
        if (m.length >= 2) {
            enterMatch(s, cur, m, false);
            cur += m.length;
        } else {
            countLiteral(s, cur);
            ++cur;
        }
    }
    s.cur = cur;
    closeMatchList(s);
}

void parseLazy(CoreState& s) {
    startBlockLists(s);
    int cur = s.cur;
    const int end = s.end;
    bool pending = false;
    int pendingPos = 0;
    Match pendingMatch;
    for (;;) {
        insertUpTo(s, cur);
        if (cur >= end) break;
        if (s.matchCount >= kMaxMatches) {
            countLiteral(s, cur);
            ++cur;
            pending = false;
            continue;
        }
        const Match m = chainedSearch(s, cur, kChainLimitMeia);
        if (m.length < 2) {
            if (pending) {
                enterMatch(s, pendingPos, pendingMatch, false);
                cur = pendingPos + pendingMatch.length;
                pending = false;
            } else {
                countLiteral(s, cur);
                ++cur;
            }
        } else if (!pending) {
            pending = true;
            pendingPos = cur;
            pendingMatch = m;
            ++cur;
        } else {
            // The pending match sits at cur - 1. Ties keep it.
            if (pendingMatch.length >= m.length) {
                enterMatch(s, pendingPos, pendingMatch, false);
                cur = pendingPos + pendingMatch.length;
            } else {
                countLiteral(s, cur - 1);
                enterMatch(s, cur, m, false);
                cur += m.length;
            }
            pending = false;
        }
    }
    s.cur = cur;
    closeMatchList(s);
}

void parseTwoPass(CoreState& s, bool useSlotTables) {
    startBlockLists(s);
    int cur = s.cur;
    const int end = s.end;
    while (cur < end) {
        const Match m = singleProbe(s, cur);
        if (m.length >= 3 && s.matchCount < kMaxMatches) {
            enterMatch(s, cur, m, useSlotTables);
            // Insertion lags three positions behind the probe.
            insertProbed(s, cur - 3, cur + m.length - 4);
            cur += m.length;
        } else {
            countLiteral(s, cur);
            insertProbed(s, cur - 3, cur - 3);
            ++cur;
        }
    }
    s.cur = cur;
    closeMatchList(s);
}

}  // namespace core
