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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/tables.h"

namespace core {

namespace {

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

// The nearest p in [lo, hi] with w[p] = b0 and w[p + 1] = b1, or -1. Reads
// w[lo .. hi + 1] only.
int nearestPair(const std::uint8_t* w, int lo, int hi, std::uint8_t b0, std::uint8_t b1) {
    int q = hi;
#if defined(__SSE2__)
    // Sixteen candidates at a time, from the top down; the highest set bit
    // of the mask is the nearest position.
    const __m128i first = _mm_set1_epi8(static_cast<char>(b0));
    const __m128i second = _mm_set1_epi8(static_cast<char>(b1));
    for (; q - 15 >= lo; q -= 16) {
        const std::uint8_t* base = w + q - 15;
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 1));
        const int mask =
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, first), _mm_cmpeq_epi8(y, second)));
        if (mask != 0) return q - 15 + (31 - std::countl_zero(static_cast<std::uint32_t>(mask)));
    }
#endif
    for (; q >= lo; --q)
        if (w[q] == b0 && w[q + 1] == b1) return q;
    return -1;
}

inline void countLiteral(CoreState& s, int cur) {
    ++s.litLenFreq[s.window[cur]];
}

inline void enterMatch(CoreState& s, int cur, Match m) {
    const int lengthIndex = m.length - 2;
    const int distanceIndex = m.distance - 1;
    s.matchDistance[s.matchCount] = static_cast<std::uint16_t>(distanceIndex);
    s.matchLength[s.matchCount] = static_cast<std::uint16_t>(lengthIndex);
    s.matchPosition[s.matchCount] = static_cast<std::uint16_t>(cur);
    ++s.matchCount;
    ++s.litLenFreq[256 + lengthSlotFor(s, lengthIndex)];
    ++s.distFreq[distanceSlotFor(s, distanceIndex)];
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

namespace {

// The chained methods need their link arrays for links, so their slots come
// from tables of their own, filled once from the same boundaries: the slot
// the comparison gives, found faster.
struct ChainedSlotTables {
    std::uint8_t length[kMaxLengthIndex + 1];
    std::uint8_t distance[kMaxDistanceIndex + 1];
    ChainedSlotTables() {
        fillLengthSlotTable(length);
        fillDistanceSlotTable(distance);
    }
};

const ChainedSlotTables& chainedSlotTables() {
    static const ChainedSlotTables tables;
    return tables;
}

// The last slot whose base is at most index, by halving the ascending list
// of bases: the slot the comparison in ascending order finds, in five steps.
int slotByComparison(const std::array<Slot, kSlots>& slots, int index) {
    int lo = 0;
    for (int step = kSlots / 2; step > 0; step /= 2)
        lo += index >= slots[lo + step].base ? step : 0;
    return lo;
}

}  // namespace

// Methods 0 and 1 look slots up in the tables the set-up put into the link
// arrays, method 2 compares with the boundaries; all give the same slot.
int lengthSlotFor(const CoreState& s, int lengthIndex) {
    switch (s.method) {
        case kMethodNone:
        case kMethodStupid:
            return s.linkLow[lengthIndex];
        case kMethodLittle:
            return slotByComparison(kLengthSlots, lengthIndex);
        default:
            return chainedSlotTables().length[lengthIndex];
    }
}

int distanceSlotFor(const CoreState& s, int distanceIndex) {
    switch (s.method) {
        case kMethodNone:
        case kMethodStupid:
            return s.linkHigh[distanceIndex];
        case kMethodLittle:
            return slotByComparison(kDistanceSlots, distanceIndex);
        default:
            return chainedSlotTables().distance[distanceIndex];
    }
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
            const std::uint16_t h = head[i];
            // Written without branches: the entries come in no useful order.
            const bool keep = h > kBlockStart && h < kNoPosition;
            head[i] = keep ? static_cast<std::uint16_t>(h - kBlockStart) : kNoPosition;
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
        *linkAt(s, p) = old;
        head[h] = static_cast<std::uint16_t>(p);
    }
    if (p > s.insertionMark) s.insertionMark = p;
}

Match chainedSearch(const CoreState& s, int cur, int limit, int enough) {
    const std::uint8_t* w = s.window;
    const int maxLength = s.end - cur;
    const std::uint8_t before = w[cur - 1];
    int b = 0;
    int d = 0;

    // Inside a run (w[cur - 1] = w[cur]) the run test afterwards turns any
    // best length below the run's length r into (r, 1), so candidates with
    // at most r - 1 equal bytes cannot change the outcome: the walk ignores
    // them (`floor`). When the run reaches the block's end and the byte at
    // `end` continues it, nothing can beat the run at all.
    const int run = w[cur] == before ? runBytes(w + cur, before, maxLength) : 0;
    // The caller's `enough` works the same way: it cannot tell results up
    // to that length apart, so candidates of that length are ignored too.
    // A result above both floors is always the plain one: the candidates
    // that make it are recorded exactly as the plain walk records them.
    const int floor = std::max(run > 0 ? run - 1 : 0, enough);
    const bool walk = !(run == maxLength && w[cur + run] == before);

    // Chain walk. A candidate wins with more than T = max(b, floor, 2)
    // equal bytes, at most m = min(cur - c, end - cur) of them. So a
    // candidate is compared in full only when m > T and its bytes T - 3 .. T
    // (bytes 0 .. 2 while T is 2) agree with cur's, and the walk ends once T
    // reaches the bytes left in the block, since nothing can win then. Every
    // candidate still counts against the limit. All of this leaves b and d
    // exactly as the plain walk gives them.
    int counter = limit;
    unsigned c = walk ? s.head[hashAt(w, cur)] : kNoPosition;
    int T = std::max(floor, 2);
    const auto* high = reinterpret_cast<const std::uint16_t*>(s.linkHigh);
    const auto* low = reinterpret_cast<const std::uint16_t*>(s.linkLow);
    // Finds the next candidate from c on that passes the quick test, or
    // ends the walk (false) at the chain's end or the limit.
    auto nextPassing = [&](unsigned offset, std::uint32_t mask, std::uint32_t want,
                           unsigned farEnough) {
        // Positions fall along a chain. Those within T bytes of cur come
        // first and cannot win; then the chain runs through the second link
        // array and then through the first. A link of 64006 or more ends
        // it; in the first array every valid position is below 32016.
        constexpr unsigned kSplit = kLinksPerArray;
        while (c >= farEnough && c < kNoPosition) {
            if (--counter == 0) return false;
            c = prevLink(s, static_cast<int>(c));
        }
        while (c - kSplit < kNoPosition - kSplit) {
            if ((load32(w + c + offset) & mask) == want) return true;
            if (--counter == 0) return false;
            c = high[c - kSplit];
        }
        while (c < kSplit) {
            if ((load32(w + c + offset) & mask) == want) return true;
            if (--counter == 0) return false;
            c = low[c];
        }
        return false;
    };
    while (T < maxLength) {
        // Quick test: bytes T - 3 .. T (0 .. 2 while T is 2), and the
        // candidate more than T bytes back.
        const unsigned offset = T >= 3 ? static_cast<unsigned>(T - 3) : 0;
        const std::uint32_t mask = T >= 3 ? 0xFFFFFFFFu : 0x00FFFFFFu;
        if (!nextPassing(offset, mask, load32(w + cur + offset) & mask,
                         static_cast<unsigned>(cur - T)))
            break;
        const int count =
            equalBytes(w + c, w + cur, std::min(cur - static_cast<int>(c), maxLength));
        if (count > T) {
            b = count;
            d = cur - static_cast<int>(c);
            T = b;
        }
        if (--counter == 0) break;
        c = prevLink(s, static_cast<int>(c));
    }

    // Run test; w[cur + b] may be w[end], the window's real byte there.
    if (before == w[cur + b]) {
        const int count = run > 0 ? run : runBytes(w + cur, before, maxLength);
        if (count >= b) {
            b = count;
            d = 1;
        }
    }

    // Two-byte search close behind cur (blocks with bytes of 128 and more).
    const int span = s.twoByteSpan;
    if (b <= 2 && span > 0 && cur + 2 <= s.end) {
        const int p = nearestPair(w, cur - span, cur - 2, w[cur], w[cur + 1]);
        if (p >= 0) {
            b = 2;
            d = cur - p;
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
            enterMatch(s, cur, m);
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
        // With a match pending, only a strictly longer one changes the
        // parse, so the search need not tell shorter ones apart.
        const Match m = chainedSearch(s, cur, kChainLimitMeia, pending ? pendingMatch.length : 0);
        if (m.length < 2) {
            if (pending) {
                enterMatch(s, pendingPos, pendingMatch);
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
                enterMatch(s, pendingPos, pendingMatch);
                cur = pendingPos + pendingMatch.length;
            } else {
                countLiteral(s, cur - 1);
                enterMatch(s, cur, m);
                cur += m.length;
            }
            pending = false;
        }
    }
    s.cur = cur;
    closeMatchList(s);
}

void parseTwoPass(CoreState& s) {
    startBlockLists(s);
    int cur = s.cur;
    const int end = s.end;
    while (cur < end) {
        const Match m = singleProbe(s, cur);
        if (m.length >= 3 && s.matchCount < kMaxMatches) {
            enterMatch(s, cur, m);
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
