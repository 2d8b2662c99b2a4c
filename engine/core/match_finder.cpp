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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {

namespace {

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

namespace {

// The last slot whose base is at most index, by halving the ascending list
// of bases: the slot the comparison in ascending order finds, in five steps.
int slotByComparison(const std::array<Slot, kSlots>& slots, int index) {
    int lo = 0;
    for (int step = kSlots / 2; step > 0; step /= 2)
        lo += index >= slots[lo + step].base ? step : 0;
    return lo;
}

}  // namespace

SlotTables::SlotTables() {
    fillLengthSlotTable(length);
    fillDistanceSlotTable(distance);
}

const SlotTables& slotTables() {
    static const SlotTables tables;
    return tables;
}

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
            return slotTables().length[lengthIndex];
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
            return slotTables().distance[distanceIndex];
    }
}

namespace {

// A position of the previous block as the slide moves it: those below 32003
// (the previous block's history) are gone.
inline std::uint16_t slid(std::uint16_t p) {
    const auto moved = static_cast<std::uint16_t>(p - kBlockStart);
    return moved < kNoPosition - kBlockStart ? moved : kNoPosition;
}

// The mark of the three bytes at p (see LinkedChains): one bit of sixteen,
// from what the hash leaves open of them (w[p] and the top bit of
// w[p + 1]), so that bytes of one hash mostly differ in their marks.
inline unsigned markOf(const std::uint8_t* w, int p) {
    std::uint16_t two;
    std::memcpy(&two, w + p, sizeof two);
    const unsigned open = two & 0x80FFu;  // little-endian host
    return 1u << ((open * 0x9E3779B1u) >> 28);
}

// The heads of method 3's fast chains moved with the slide: both positions
// as slid() moves them, the current block's marks to the history's place.
void slideHeads(LinkedChains& chains) {
    std::uint64_t* heads = chains.heads.data();
    int i = 0;
#if defined(__SSE2__)
    // Two heads a step, as eight 16-bit lanes: positions in lanes 0, 1, 4
    // and 5. A position p stays, as p - 32003, when that is below 32003:
    // with the bias of 32768 a signed compare tells it.
    const __m128i start = _mm_set1_epi16(static_cast<short>(kBlockStart));
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i bound = _mm_set1_epi16(static_cast<short>(kNoPosition - kBlockStart - 0x8000));
    const __m128i none = _mm_set1_epi16(static_cast<short>(kNoPosition));
    const __m128i positions = _mm_set_epi16(0, 0, -1, -1, 0, 0, -1, -1);
    for (; i + 2 <= kHashSize; i += 2) {
        auto* at = reinterpret_cast<__m128i*>(heads + i);
        const __m128i e = _mm_loadu_si128(at);
        const __m128i moved = _mm_sub_epi16(e, start);
        const __m128i keep = _mm_cmplt_epi16(_mm_xor_si128(moved, bias), bound);
        const __m128i slidAll =
            _mm_or_si128(_mm_and_si128(keep, moved), _mm_andnot_si128(keep, none));
        const __m128i marks = _mm_srli_epi64(e, 16);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(positions, slidAll),
                                          _mm_andnot_si128(positions, marks)));
    }
#endif
    for (; i < kHashSize; ++i) {
        const std::uint64_t e = heads[i];
        heads[i] = slid(static_cast<std::uint16_t>(e)) |
                   std::uint64_t{slid(static_cast<std::uint16_t>(e >> 16))} << 16 | (e >> 48) << 32;
    }
}

// Method 3 from its second block on: the chains the previous block left,
// moved down with the slide. The previous block inserted every position
// from 32003 (or from 0) up to its insertion mark, so the positions of this
// block's history half up to the mark less 32003 have, as chains, exactly
// what inserting them again from 0 would give: the earlier positions of
// their hash, as far as those lie in this window. Plain loops over plain
// arrays, so that the compiler can work on many entries at once.
void carryLinkedChains(CoreState& s) {
    LinkedChains& chains = *s.chains;
    const int count = std::max(0, s.insertionMark - kBlockStart);
    std::uint16_t* twoBack = chains.twoBack.data();
    for (int p = 0; p < count; ++p) twoBack[p] = slid(twoBack[p + kBlockStart]);
    slideHeads(chains);
    s.insertionMark = count;
}

}  // namespace

void prepareHeadTable(CoreState& s) {
    std::uint16_t* head = s.head;
    const bool chained = s.method == kMethodMama || s.method == kMethodMeia;
    const bool linked = s.method == kMethodMama && s.chains != nullptr;
    if (linked && !s.simpleSearch && s.carryHistory && !s.firstBlock) {
        carryLinkedChains(s);
        return;
    }
    if (linked) s.chains->heads.fill(LinkedChains::kEmptyHead);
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

namespace {

// insertUpTo, inlined into the fast loops.
[[gnu::always_inline]] inline void insertChains(CoreState& s, int cur) {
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

// Inserts p into method 3's fast chains; `half` is 48 for a position of the
// current block, else 32 (see LinkedChains).
[[gnu::always_inline]] inline void insertLinked(LinkedChains& chains, const std::uint8_t* w, int p,
                                                std::uint32_t h, int half) {
    std::uint64_t& head = chains.heads[h];
    const std::uint64_t e = head;
    chains.twoBack[static_cast<std::size_t>(p)] = static_cast<std::uint16_t>(e >> 16);
    head = (e & 0xFFFFFFFF00000000u) | (e & 0xFFFFu) << 16 | static_cast<std::uint64_t>(p) |
           std::uint64_t{markOf(w, p)} << half;
}

// chains.hashes[p] := hashAt(w, p) for p = from .. to. Where SSE2 is there,
// sixteen positions a step: the low byte of a hash is (w[p] + w[p + 2]) ^
// w[p + 1], its high byte w[p + 1] & 127.
void hashPositions(LinkedChains& chains, const std::uint8_t* w, int from, int to) {
    std::uint16_t* out = chains.hashes.data();
    int p = from;
#if defined(__SSE2__)
    const __m128i low7 = _mm_set1_epi8(0x7F);
    for (; p + 15 <= to; p += 16) {
        const auto at = [&](int k) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + p + k));
        };
        const __m128i middle = at(1);
        const __m128i low = _mm_xor_si128(_mm_add_epi8(at(0), at(2)), middle);
        const __m128i high = _mm_and_si128(middle, low7);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + p), _mm_unpacklo_epi8(low, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + p + 8), _mm_unpackhi_epi8(low, high));
    }
#endif
    for (; p <= to; ++p) out[p] = static_cast<std::uint16_t>(hashAt(w, p));
}

// A run of one byte value in the history half inserted at once: the
// positions from .. to, whose three bytes are all that value, so that they
// share one hash and one mark. One by one, each would read the head the one
// before it wrote; together they leave the chains as that would: the first
// two positions link two below them to what the head held, every later one
// to the position two below it, and the head ends with the last two and the
// run's mark among the history's.
void insertRun(LinkedChains& chains, const std::uint8_t* w, int from, int to, std::uint32_t h) {
    std::uint64_t& head = chains.heads[h];
    const std::uint64_t e = head;
    std::uint16_t* twoBack = chains.twoBack.data();
    twoBack[from] = static_cast<std::uint16_t>(e >> 16);
    twoBack[from + 1] = static_cast<std::uint16_t>(e);
    for (int p = from + 2; p <= to; ++p) twoBack[p] = static_cast<std::uint16_t>(p - 2);
    head = (e & 0xFFFFFFFF00000000u) | std::uint64_t{markOf(w, from)} << 32 |
           static_cast<std::uint64_t>(to) | static_cast<std::uint64_t>(to - 1) << 16;
}

// Runs shorter than this are inserted one position at a time.
constexpr int kRunInsertedAtOnce = 16;

// The run that may open the history half's positions p .. last still to
// insert, inserted at once; the first position left to insert. The previous
// block's parse stopped inserting two positions before the search of its
// last match, so a run it ended in begins at p, p + 1 or p + 2 here; the
// positions before it go in one by one.
int insertOpeningRun(LinkedChains& chains, const std::uint8_t* w, int p, int last) {
    int from = p;
    while (from < p + 2 && !(w[from] == w[from + 1] && w[from] == w[from + 2])) ++from;
    // Bytes equal to w[from] up to w[last + 2], the last byte the positions
    // to insert hash; positions from .. from + n - 3 have three of them.
    const int n = runBytes(w + from, w[from], last + 3 - from);
    if (n - 2 < kRunInsertedAtOnce) return p;
    const std::uint16_t* hashes = chains.hashes.data();
    for (int q = p; q < from; ++q) insertLinked(chains, w, q, hashes[q], 32);
    const int to = from + n - 3;
    insertRun(chains, w, from, to, hashes[from]);
    return to + 1;
}

// insertChains for method 3's fast chains, with the hashes hashPositions
// worked out.
[[gnu::always_inline]] inline void insertLinkedUpTo(CoreState& s, int cur) {
    LinkedChains& chains = *s.chains;
    const std::uint8_t* w = s.window;
    const std::uint16_t* hashes = chains.hashes.data();
    int p = s.insertionMark;
    const int last = cur - 3;
    if (p > last) return;
    for (; p <= std::min(last, kBlockStart - 1); ++p) insertLinked(chains, w, p, hashes[p], 32);
    for (; p <= last; ++p) insertLinked(chains, w, p, hashes[p], 48);
    s.insertionMark = p;
}

}  // namespace

void insertUpTo(CoreState& s, int cur) {
    // Method 3 keeps both forms of its chains here, for the searches of
    // both forms.
    if (s.method == kMethodMama && s.chains != nullptr)
        for (int p = s.insertionMark; p <= cur - 3; ++p)
            insertLinked(*s.chains, s.window, p, hashAt(s.window, p), p >= kBlockStart ? 48 : 32);
    insertChains(s, cur);
}

bool sortedChains(const CoreState& s) {
    return s.method == kMethodMeia && s.candidates->inUse;
}

void buildCandidateLists(CoreState& s) {
    CandidateLists& lists = *s.candidates;
    lists.inUse = true;
    const std::uint8_t* w = s.window;
    // The previous block must have been sorted here too.
    const bool carried = s.carryHistory && !s.firstBlock && lists.sortedTo >= 0;
    lists.carried = carried;
    lists.current ^= 1;
    SortedPositions& now = lists.sets[static_cast<std::size_t>(lists.current)];
    std::uint16_t* sorted = now.positions.data();
    std::uint16_t* rank = lists.rank.data();
    std::uint16_t* runStart = now.runStart.data();

    int from = s.firstBlock ? kBlockStart : 0;
    if (carried) {
        // The previous set, moved down with the slide. Its positions below
        // 32003 come first in each run and are no longer read.
        SortedPositions& previous = lists.sets[static_cast<std::size_t>(lists.current ^ 1)];
        std::uint16_t* moved = previous.positions.data();
        const int count = previous.runStart[kHashSize];
        for (int i = 0; i < count; ++i)
            moved[i] = static_cast<std::uint16_t>(moved[i] - kBlockStart);
        from = std::max(0, lists.sortedTo - kBlockStart + 1);
    }
    // A walk needs three bytes left in the block, so no search past end - 3
    // looks for candidates, and none is found beyond cur - 3.
    const int to = s.end - 3;
    lists.sortedFrom = from;
    lists.sortedTo = to;

    // Counting sort: hashes (kept in `rank` meanwhile) and their counts,
    // then each run's end, then positions placed from the last down, so
    // that they ascend within a run and each run's counter ends at its
    // start. 64001 positions at most: the counts fit 16 bits.
    std::fill(runStart, runStart + kHashSize + 1, 0);
    for (int p = from; p <= to; ++p) {
        const std::uint32_t h = hashAt(w, p);
        rank[p] = static_cast<std::uint16_t>(h);
        ++runStart[h];
    }
    std::uint16_t sum = 0;
    for (int h = 0; h < kHashSize; ++h) {
        sum = static_cast<std::uint16_t>(sum + runStart[h]);
        runStart[h] = sum;
    }
    runStart[kHashSize] = sum;
    const auto place = [&](int p) {
        const std::uint16_t i = --runStart[rank[p]];
        sorted[i] = static_cast<std::uint16_t>(p);
        rank[p] = i;
    };
    int p = to;
    for (; p >= from && p >= kBlockStart; --p) place(p);
    std::copy(runStart, runStart + kHashSize, now.keptStart.data());
    for (; p >= from; --p) place(p);
}

namespace {

// The nearest p in [cur - span, cur - 2] with w[p], w[p + 1] equal to
// w[cur], w[cur + 1], or -1. Where SSE2 is there (every x86-64), sixteen
// positions a compare from cur - 2 down, in groups: the highest marked
// position of the first group with a mark is the nearest. The span is 126
// or 0, so eight groups cover it; most searches find no pair at all, and
// they learn it from all eight groups at once, without a branch between.
int nearestPairBefore(const std::uint8_t* w, int cur, int span) {
    const int lo = cur - span;
#if defined(__SSE2__)
    constexpr int kGroups = (kTwoByteSpan - 1 + 15) / 16;
    if (span == kTwoByteSpan) {
        const __m128i first = _mm_set1_epi8(static_cast<char>(w[cur]));
        const __m128i second = _mm_set1_epi8(static_cast<char>(w[cur + 1]));
        // Group g covers base(g) .. base(g) + 15, base(g) = cur - 17 - 16 g;
        // the last one reaches below the span (never below the window: cur
        // is at least 32003).
        unsigned marks[kGroups];
        unsigned any = 0;
        for (int g = 0; g < kGroups; ++g) {
            const std::uint8_t* base = w + cur - 17 - 16 * g;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 1));
            marks[g] = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
            any |= marks[g];
        }
        const int below = lo - (cur - 17 - 16 * (kGroups - 1));
        marks[kGroups - 1] &= ~0u << below;
        if (any == 0) return -1;
        for (int g = 0; g < kGroups; ++g)
            if (marks[g] != 0) return cur - 17 - 16 * g + 31 - std::countl_zero(marks[g]);
        return -1;
    }
#endif
    for (int p = cur - 2; p >= lo; --p)
        if (w[p] == w[cur] && w[p + 1] == w[cur + 1]) return p;
    return -1;
}

// The chain walk of methods 4 and 3 (see chainedSearch): T, b and d as
// there, updated.
void walkLists(const CoreState& s, int cur, int limit, int maxLength, int& T, int& b, int& d) {
    const std::uint8_t* w = s.window;
    // The chain: this block's run below cur's rank, newest first, then the
    // previous block's, as far as the limit reaches. Positions cur - 1 and
    // cur - 2 come first when they share the hash; they are not inserted
    // yet and do not count.
    struct Span {
        const std::uint16_t* positions;
        int j;     // next entry, walking down
        int stop;  // last entry the walk may reach
    };
    Span spans[2];
    int spanCount = 0;
    {
        const CandidateLists& lists = *s.candidates;
        const std::uint32_t h = hashAt(w, cur);
        const SortedPositions& now = lists.sets[static_cast<std::size_t>(lists.current)];
        const std::uint16_t* sorted = now.positions.data();
        const int lo = now.runStart[h];
        int j = lists.rank[cur] - 1;
        while (j >= lo && sorted[j] > cur - 3) --j;
        int left = limit;
        const int take = std::min(j - lo + 1, left);
        spans[spanCount++] = Span{sorted, j, j - take + 1};
        left -= take;
        if (lists.carried && left > 0) {
            const SortedPositions& previous =
                lists.sets[static_cast<std::size_t>(lists.current ^ 1)];
            const int k = previous.runStart[h + 1] - 1;
            const int more = std::min(k - previous.keptStart[h] + 1, left);
            spans[spanCount++] = Span{previous.positions.data(), k, k - more + 1};
        }
    }

    for (int k = 0; k < spanCount; ++k) {
        const std::uint16_t* chain = spans[k].positions;
        int j = spans[k].j;
        const int stop = spans[k].stop;
        while (T < maxLength) {
            const unsigned offset = T >= 3 ? static_cast<unsigned>(T - 3) : 0;
            const std::uint32_t mask = T >= 3 ? 0xFFFFFFFFu : 0x00FFFFFFu;
            const std::uint32_t want = load32(w + cur + offset) & mask;
            // Positions fall along the chain: those within T bytes of cur
            // come first and cannot win.
            const unsigned farEnough = static_cast<unsigned>(cur - T);
            while (j >= stop && chain[j] >= farEnough) --j;
            // Most candidates fail the quick test: four at a time, side by
            // side in one register with one branch for the four, then one by
            // one from the first of a four that holds a passing one.
            const auto fails = [&](int i) {
                return int{(load32(w + chain[i] + offset) & mask) != want};
            };
#if defined(__SSE2__)
            const __m128i wantAll = _mm_set1_epi32(static_cast<int>(want));
            const __m128i maskAll = _mm_set1_epi32(static_cast<int>(mask));
            const std::uint8_t* at = w + offset;
            const auto word = [&](int i) { return static_cast<int>(load32(at + chain[i])); };
            const auto sameOfFour = [&](int i) {
                const __m128i four = _mm_set_epi32(word(i - 3), word(i - 2), word(i - 1), word(i));
                return _mm_cmpeq_epi32(_mm_and_si128(four, maskAll), wantAll);
            };
            while (j - 3 >= stop && _mm_movemask_epi8(sameOfFour(j)) == 0) j -= 4;
#else
            while (j - 3 >= stop && fails(j) & fails(j - 1) & fails(j - 2) & fails(j - 3)) j -= 4;
#endif
            while (j >= stop && fails(j)) --j;
            if (j < stop) break;
            const int c = chain[j--];
            const int count = equalBytes(w + c, w + cur, std::min(cur - c, maxLength));
            if (count > T) {
                b = count;
                d = cur - c;
                T = b;
            }
        }
    }
}

// Method 4's walk over the plain links, in the blocks too short to sort.
void walkLinks(const CoreState& s, int cur, int limit, int maxLength, int& T, int& b, int& d) {
    const std::uint8_t* w = s.window;
    int counter = limit;
    unsigned c = s.head[hashAt(w, cur)];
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
}

// Method 3's walk over its fast chains (see LinkedChains), the same
// candidates in the same order as walkLinks.
[[gnu::always_inline]] inline void walkTwoBack(const CoreState& s, int cur, std::uint32_t h,
                                               int limit, int maxLength, int& T, int& b, int& d) {
    const std::uint8_t* w = s.window;
    const LinkedChains& chains = *s.chains;
    // No position of the chain has cur's mark, so none has its three bytes
    // and none gives a match.
    const std::uint64_t e = chains.heads[h];
    const auto marks = static_cast<std::uint32_t>(e >> 32);
    if (((marks | marks >> 16) & markOf(w, cur)) == 0) return;
    const std::uint16_t* twoBack = chains.twoBack.data();
    unsigned offset = 0;
    std::uint32_t mask = 0x00FFFFFFu;
    std::uint32_t want = load32(w + cur) & mask;
    unsigned farEnough = static_cast<unsigned>(cur - T);
    const auto aim = [&] {
        offset = T >= 3 ? static_cast<unsigned>(T - 3) : 0;
        mask = T >= 3 ? 0xFFFFFFFFu : 0x00FFFFFFu;
        want = load32(w + cur + offset) & mask;
        farEnough = static_cast<unsigned>(cur - T);
    };
    aim();
    // A candidate within T bytes of cur cannot win, nor one whose bytes
    // T - 3 .. T (0 .. 2 while T is 2) differ from cur's. False: nothing
    // can win any more.
    const auto visit = [&](unsigned c) {
        if (c >= farEnough || (load32(w + c + offset) & mask) != want) return true;
        const int count =
            equalBytes(w + c, w + cur, std::min(cur - static_cast<int>(c), maxLength));
        if (count <= T) return true;
        b = count;
        d = cur - static_cast<int>(c);
        T = b;
        if (T >= maxLength) return false;
        aim();
        return true;
    };
    unsigned x = e & 0xFFFFu;
    unsigned y = (e >> 16) & 0xFFFFu;
    int counter = limit;
    while (x < kNoPosition) {
        const unsigned nextX = twoBack[x];
        if (!visit(x) || --counter == 0 || y >= kNoPosition) return;
        const unsigned nextY = twoBack[y];
        if (!visit(y) || --counter == 0) return;
        x = nextX;
        y = nextY;
    }
}

enum class ChainForm { kLists, kLinks, kTwoBack };

// The fast chained search over sorted lists or links; inlined into the
// parsing loops, where it runs at every position that is not inside a match.
// `hash`: cur's, for the walk over method 3's chains.
template <ChainForm kForm>
[[gnu::always_inline]] inline Match searchChains(const CoreState& s, int cur, int limit, int enough,
                                                 RecentPairs* pairs, std::uint32_t hash) {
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
    int T = std::max(floor, 2);

    // A candidate c wins with more than T = max(b, floor, 2) equal bytes,
    // at most m = min(cur - c, end - cur) of them. So a candidate is
    // compared in full only when m > T and its bytes T - 3 .. T (bytes
    // 0 .. 2 while T is 2) agree with cur's, and the walk ends once T
    // reaches the bytes left in the block, since nothing can win then.
    // Every candidate still counts against the limit. All of this leaves b
    // and d exactly as the plain walk gives them.
    if (walk && T < maxLength) {
        if constexpr (kForm == ChainForm::kLists)
            walkLists(s, cur, limit, maxLength, T, b, d);
        else if constexpr (kForm == ChainForm::kTwoBack)
            walkTwoBack(s, cur, hash, limit, maxLength, T, b, d);
        else
            walkLinks(s, cur, limit, maxLength, T, b, d);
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
        int p = pairs != nullptr ? pairs->nearest(w, cur, span) : RecentPairs::kOpen;
        if (p == RecentPairs::kOpen) p = nearestPairBefore(w, cur, span);
        if (p >= 0) {
            b = 2;
            d = cur - p;
        }
    }
    return Match{b, d};
}

}  // namespace

Match chainedSearch(CoreState& s, int cur, int limit, int enough) {
    if (sortedChains(s)) return searchChains<ChainForm::kLists>(s, cur, limit, enough, nullptr, 0);
    if (s.method == kMethodMama && s.chains != nullptr)
        return searchChains<ChainForm::kTwoBack>(s, cur, limit, enough, nullptr,
                                                 hashAt(s.window, cur));
    return searchChains<ChainForm::kLinks>(s, cur, limit, enough, nullptr, 0);
}

Match plainChainedSearch(const CoreState& s, int cur, int limit) {
    const std::uint8_t* w = s.window;
    int b = 0;
    int d = 0;
    // The chain, newest first: a candidate counts with more than two equal
    // bytes and more than the best so far, at most as many as lie between
    // it and cur and as are left in the block.
    unsigned c = s.head[hashAt(w, cur)];
    int counter = limit;
    while (c < kNoPosition) {
        if (w[c + b] == w[cur + b]) {
            const int m = std::min<int>(static_cast<int>(cur - c), s.end - cur);
            int count = 0;
            while (count < m && w[c + count] == w[cur + count]) ++count;
            if (count > 2 && count > b) {
                b = count;
                d = cur - static_cast<int>(c);
            }
        }
        if (--counter == 0) break;
        c = prevLink(s, static_cast<int>(c));
    }
    // A run at distance 1 as long as the best wins the tie.
    if (w[cur - 1] == w[cur + b]) {
        int count = 0;
        while (count < s.end - cur && w[cur + count] == w[cur - 1]) ++count;
        if (count >= b) {
            b = count;
            d = 1;
        }
    }
    // The nearest pair within the span behind cur.
    if (b <= 2 && cur + 2 <= s.end) {
        for (int p = cur - 2; p >= cur - s.twoByteSpan; --p) {
            if (w[p] == w[cur] && w[p + 1] == w[cur + 1]) {
                b = 2;
                d = cur - p;
                break;
            }
        }
    }
    return Match{b, d};
}

namespace {

// The searches of the two chained loops, each a loop of its own: the plain
// form (the oracle), and the fast one over links or over sorted lists.
// Each inserts what its chains need first.
struct PlainSearch {
    Match operator()(CoreState& s, int cur, int limit, int, RecentPairs&) const {
        insertUpTo(s, cur);
        return plainChainedSearch(s, cur, limit);
    }
};
struct LinkedSearch {
    [[gnu::always_inline]] Match operator()(CoreState& s, int cur, int limit, int enough,
                                            RecentPairs& pairs) const {
        insertChains(s, cur);
        return searchChains<ChainForm::kLinks>(s, cur, limit, enough, &pairs, 0);
    }
};
struct TwoBackSearch {
    [[gnu::always_inline]] Match operator()(CoreState& s, int cur, int limit, int enough,
                                            RecentPairs& pairs) const {
        insertLinkedUpTo(s, cur);
        // The head cur's insertion will change, and the marks the search at
        // cur + 1 reads, asked for ahead of their use.
        LinkedChains& chains = *s.chains;
        const std::uint16_t* hashes = chains.hashes.data();
        const std::uint32_t hash = hashes[cur];
        __builtin_prefetch(&chains.heads[hash], 1);
        __builtin_prefetch(&chains.heads[hashes[cur + 1]]);
        return searchChains<ChainForm::kTwoBack>(s, cur, limit, enough, &pairs, hash);
    }
};
struct SortedSearch {
    [[gnu::always_inline]] Match operator()(CoreState& s, int cur, int limit, int enough,
                                            RecentPairs& pairs) const {
        return searchChains<ChainForm::kLists>(s, cur, limit, enough, &pairs, 0);
    }
};

// Sorting has a cost of its own beside its cost per position (its tables
// of every hash): below this many bytes a block of method 4 walks links.
// Only an entry's last block is ever that short.
constexpr int kSortedBlockFrom = 4096;

void startChainedBlock(CoreState& s) {
    startBlockLists(s);
    if (s.simpleSearch || s.method != kMethodMeia) return;
    if (s.end - kBlockStart >= kSortedBlockFrom) {
        buildCandidateLists(s);
    } else {
        // Nothing sorted here for the next block to carry.
        s.candidates->inUse = false;
        s.candidates->sortedTo = -1;
    }
}

}  // namespace

namespace {

template <class Search>
void greedyLoop(CoreState& s, Search search) {
    RecentPairs pairs;
    int cur = s.cur;
    const int end = s.end;
    while (cur < end) {
        if (s.matchCount >= kMaxMatches) {
            countLiteral(s, cur);
            ++cur;
            continue;
        }
        const Match m = search(s, cur, kChainLimitMama, 0, pairs);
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

template <class Search>
void lazyLoop(CoreState& s, Search search) {
    RecentPairs pairs;
    int cur = s.cur;
    const int end = s.end;
    bool pending = false;
    int pendingPos = 0;
    Match pendingMatch;
    while (cur < end) {
        if (s.matchCount >= kMaxMatches) {
            countLiteral(s, cur);
            ++cur;
            pending = false;
            continue;
        }
        // With a match pending, only a strictly longer one changes the
        // parse, so the search need not tell shorter ones apart.
        const Match m = search(s, cur, kChainLimitMeia, pending ? pendingMatch.length : 0, pairs);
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

}  // namespace

void parseGreedy(CoreState& s) {
    startChainedBlock(s);
    if (s.simpleSearch) {
        greedyLoop(s, PlainSearch{});
    } else {
        // Every position from the insertion mark on is inserted or searched,
        // the last searched at end - 1 with its successor's hash asked for.
        hashPositions(*s.chains, s.window, s.insertionMark, s.end);
        // The block's first search inserts the history half's positions
        // left to insert (up to 32000); a run opening them (after a block
        // of one byte value, or one ending in a run) goes in at once.
        const int last = s.cur - 3;
        if (s.cur < s.end && last - s.insertionMark >= kRunInsertedAtOnce)
            s.insertionMark = insertOpeningRun(*s.chains, s.window, s.insertionMark, last);
        greedyLoop(s, TwoBackSearch{});
    }
}

void parseLazy(CoreState& s) {
    startChainedBlock(s);
    if (s.simpleSearch)
        lazyLoop(s, PlainSearch{});
    else if (sortedChains(s))
        lazyLoop(s, SortedSearch{});
    else
        lazyLoop(s, LinkedSearch{});
}

namespace {

// parseTwoPass's loop with the word probe and LaggingInsertion: the same
// matches and insertions.
void twoPassFast(CoreState& s) {
    startBlockLists(s);
    const std::uint8_t* const w = s.window;
    std::uint16_t* const head = s.head;
    int cur = s.cur;
    const int end = s.end;
    LaggingInsertion insertion;
    insertion.startAt(w, cur);
    while (cur < end) {
        const std::uint32_t around = load32(w + cur - 1);
        const unsigned h = hashOfWord(around >> 8);
        const Match m = probeWith(w, head[h], cur, end - cur, around);
        if (m.length >= 3 && s.matchCount < kMaxMatches) {
            enterMatch(s, cur, m);
            insertion.afterMatch(head, w, cur, m);
            cur += m.length;
        } else {
            countLiteral(s, cur);
            insertion.afterLiteral(head, cur, h);
            ++cur;
        }
    }
    s.cur = cur;
    closeMatchList(s);
}

}  // namespace

void parseTwoPass(CoreState& s) {
    if (!s.simpleSearch) {
        twoPassFast(s);
        return;
    }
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
            // The next probe's head entry, asked for ahead of its use.
            __builtin_prefetch(s.head + hashAt(s.window, cur + 1));
            countLiteral(s, cur);
            insertProbed(s, cur - 3, cur - 3);
            ++cur;
        }
    }
    s.cur = cur;
    closeMatchList(s);
}

}  // namespace core
