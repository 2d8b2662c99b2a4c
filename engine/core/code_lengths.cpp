// Huffman code lengths with the writer's exact list discipline.
//
// The construction keeps one list in ascending order of frequency. Every
// member (symbol or internal node) is inserted in front of the first member
// whose frequency is equal or greater, so a newcomer goes before its equals.
// Symbols enter in the alphabet's insertion order; then the first two
// members are merged again and again into internal nodes numbered n, n + 1,
// ... in creation order, each inserted by the same rule. A symbol's length
// is its number of steps up to the last node created (the root).
//
// computeCodeLengthsListed does exactly that on a sorted array (a binary
// search for the insertion point and a memmove each time): the plain form.
// computeCodeLengths reaches the same list without moving it, from three
// facts about it:
// - the symbols stand in ascending frequency, among equals the later
//   inserted first: one stable sort by frequency of the symbols taken in
//   reverse insertion order;
// - no node is lighter than one made before it (the two lightest members
//   are merged each time), so a new node goes behind every older node of
//   smaller frequency and in front of the older ones of its own, and in
//   front of the symbols of its frequency too: in list order the nodes
//   are their creation order with each run of equal frequency reversed,
//   a queue of stacks;
// - the list's head is therefore the lighter of the symbols' head and the
//   nodes', the node on a tie.
#include "engine/core/code_lengths.h"

#include <algorithm>
#include <cstring>

namespace core {

namespace {

constexpr int kMaxAlphabet = kLitLenSymbols;
constexpr int kMaxNodes = 2 * kMaxAlphabet;

struct Member {
    std::uint32_t freq;
    std::int16_t id;  // symbol number, or n + k for the k-th internal node
};

// Inserts m in front of the first member whose frequency is >= m.freq.
void insertMember(Member* list, int& size, Member m) {
    int lo = 0;
    int hi = size;
    while (lo < hi) {  // first index with freq >= m.freq
        int mid = (lo + hi) / 2;
        if (list[mid].freq < m.freq)
            lo = mid + 1;
        else
            hi = mid;
    }
    std::memmove(list + lo + 1, list + lo, sizeof(Member) * static_cast<std::size_t>(size - lo));
    list[lo] = m;
    ++size;
}

// Sorts the count members of a by frequency, keeping the order of equals;
// b is as large, for the members in between. Returns whichever holds the
// result. Short lists by insertion, longer ones a byte of the frequency at
// a time from the lowest.
Member* sortByFrequency(Member* a, Member* b, int count, std::uint32_t highest) {
    if (count <= 32) {
        for (int i = 1; i < count; ++i) {
            const Member m = a[i];
            int j = i;
            for (; j > 0 && a[j - 1].freq > m.freq; --j) a[j] = a[j - 1];
            a[j] = m;
        }
        return a;
    }
    for (int shift = 0; shift < 32 && (highest >> shift) != 0; shift += 8) {
        int start[257] = {};
        for (int i = 0; i < count; ++i) ++start[1 + ((a[i].freq >> shift) & 0xFF)];
        for (int v = 1; v < 256; ++v) start[v] += start[v - 1];
        for (int i = 0; i < count; ++i) b[start[(a[i].freq >> shift) & 0xFF]++] = a[i];
        std::swap(a, b);
    }
    return a;
}

}  // namespace

void computeCodeLengthsListed(const std::uint32_t* freq, int n, InsertOrder order,
                              std::uint8_t* lengths) {
    std::memset(lengths, 0, static_cast<std::size_t>(n));
    if (n <= 0 || n > kMaxAlphabet) return;

    Member list[kMaxNodes];
    int size = 0;
    for (int k = 0; k < n; ++k) {
        int s = order == InsertOrder::Upward ? k : n - 1 - k;
        if (freq[s] != 0) insertMember(list, size, Member{freq[s], static_cast<std::int16_t>(s)});
    }
    if (size == 0) return;
    if (size == 1) {
        lengths[list[0].id] = 1;
        return;
    }

    // parent[] covers symbols and internal nodes.
    std::int16_t parent[kMaxNodes];
    int nextNode = n;
    while (size > 1) {
        Member x = list[0];
        Member y = list[1];
        size -= 2;
        std::memmove(list, list + 2, sizeof(Member) * static_cast<std::size_t>(size));
        int node = nextNode++;
        parent[x.id] = static_cast<std::int16_t>(node);
        parent[y.id] = static_cast<std::int16_t>(node);
        // Frequencies of one block sum to far below 2^32.
        insertMember(list, size, Member{x.freq + y.freq, static_cast<std::int16_t>(node)});
    }

    // Depths: internal nodes were created in order, so walking them from the
    // root (the last) downward sees every parent before its children.
    std::uint16_t depth[kMaxNodes];
    const int root = nextNode - 1;
    depth[root] = 0;
    for (int node = root - 1; node >= n; --node) depth[node] = depth[parent[node]] + 1;
    for (int s = 0; s < n; ++s) {
        if (freq[s] != 0) {
            const int d = depth[parent[s]] + 1;
            lengths[s] = static_cast<std::uint8_t>(std::min(d, 255));
        }
    }
}

void computeCodeLengths(const std::uint32_t* freq, int n, InsertOrder order,
                        std::uint8_t* lengths) {
    std::memset(lengths, 0, static_cast<std::size_t>(n));
    if (n <= 0 || n > kMaxAlphabet) return;

    // The symbols in list order: gathered in reverse insertion order, then
    // sorted stably by frequency. One more member each, for the end mark.
    Member gathered[kMaxAlphabet + 1];
    int used = 0;
    std::uint32_t highest = 0;
    for (int k = 0; k < n; ++k) {
        const int s = order == InsertOrder::Upward ? n - 1 - k : k;
        gathered[used] = Member{freq[s], static_cast<std::int16_t>(s)};
        used += freq[s] != 0 ? 1 : 0;
        highest = std::max(highest, freq[s]);
    }
    if (used == 0) return;
    if (used == 1) {
        lengths[gathered[0].id] = 1;
        return;
    }
    Member spare[kMaxAlphabet + 1];
    Member* const leaves = sortByFrequency(gathered, spare, used, highest);
    // Past the last symbol: heavier than any node, so never taken.
    leaves[used] = Member{~std::uint32_t{0}, 0};

    // The nodes in creation order. Their list order is by frequency, and
    // within a run of equal frequency newest first: each run is a stack.
    // The front run's members not yet taken are [runStart, runTop), the
    // run itself ends at runEnd, the runs after it follow up to nodeTail.
    Member node[kMaxAlphabet];
    int runStart = 0;
    int runTop = 0;
    int runEnd = 0;
    int nodeTail = 0;
    int leaf = 0;
    std::int16_t parent[kMaxNodes];
    int nextNode = n;
    auto take = [&]() {
        if (runTop == runStart && runEnd < nodeTail) {  // the next run comes to the front
            runStart = runEnd;
            runEnd = runStart + 1;
            while (runEnd < nodeTail && node[runEnd].freq == node[runStart].freq) ++runEnd;
            runTop = runEnd;
        }
        // The node on a tie: it went in front of the symbols of its frequency.
        const bool fromNodes = runTop > runStart && node[runTop - 1].freq <= leaves[leaf].freq;
        const Member m = fromNodes ? node[runTop - 1] : leaves[leaf];
        runTop -= fromNodes ? 1 : 0;
        leaf += fromNodes ? 0 : 1;
        return m;
    };
    auto put = [&](Member m) {
        if (runEnd == nodeTail) {
            // The front run is the last: what was taken of it is at the
            // end and goes, so that a new node of its frequency goes on
            // top of its stack.
            nodeTail = runEnd = runTop;
            if (runTop == runStart || node[runStart].freq == m.freq) {
                if (runTop == runStart) runStart = nodeTail;
                node[nodeTail++] = m;
                runTop = runEnd = nodeTail;
                return;
            }
        }
        node[nodeTail++] = m;
    };
    for (int merges = used - 1; merges > 0; --merges) {
        const Member x = take();
        const Member y = take();
        const Member m{x.freq + y.freq, static_cast<std::int16_t>(nextNode++)};
        parent[x.id] = m.id;
        parent[y.id] = m.id;
        put(m);
    }

    // Depths: internal nodes were created in order, so walking them from the
    // root (the last) downward sees every parent before its children.
    std::uint16_t depth[kMaxNodes];
    const int root = nextNode - 1;
    depth[root] = 0;
    for (int k = root - 1; k >= n; --k) depth[k] = depth[parent[k]] + 1;
    for (int i = 0; i < used; ++i) {
        const int s = leaves[i].id;
        lengths[s] = static_cast<std::uint8_t>(std::min(depth[parent[s]] + 1, 255));
    }
}

void limitCodeLengths(const std::uint32_t* freq, int n, int maxLength, std::uint8_t* lengths) {
    // Kraft sum in units of 2^-maxLength: a code of length l uses
    // 2^(maxLength - l) units, a complete code uses exactly 2^maxLength.
    const std::uint64_t full = std::uint64_t{1} << maxLength;
    std::uint64_t kraft = 0;
    int used = 0;
    for (int s = 0; s < n; ++s) {
        if (lengths[s] == 0) continue;
        ++used;
        if (lengths[s] > maxLength) lengths[s] = static_cast<std::uint8_t>(maxLength);
        kraft += std::uint64_t{1} << (maxLength - lengths[s]);
    }
    if (used == 0 || static_cast<std::uint64_t>(used) > full) return;

    // Over-full after clamping: lengthen codes until the sum fits. Lengthening
    // the deepest code that can still grow frees the least room, so the
    // overshoot is removed in the smallest steps; among equally deep codes
    // the rarest symbol pays.
    while (kraft > full) {
        int pick = -1;
        for (int s = 0; s < n; ++s) {
            if (lengths[s] == 0 || lengths[s] >= maxLength) continue;
            if (pick < 0 || lengths[s] > lengths[pick] ||
                (lengths[s] == lengths[pick] && freq[s] < freq[pick]))
                pick = s;
        }
        if (pick < 0) break;  // cannot happen while used <= full
        kraft -= std::uint64_t{1} << (maxLength - lengths[pick] - 1);
        ++lengths[pick];
    }

    // Room left over: shorten the most frequent codes that still fit, so the
    // code is as good as this simple method can make it.
    bool changed = true;
    while (kraft < full && changed) {
        changed = false;
        int pick = -1;
        for (int s = 0; s < n; ++s) {
            if (lengths[s] <= 1) continue;
            std::uint64_t gain = std::uint64_t{1} << (maxLength - lengths[s]);
            if (kraft + gain > full) continue;
            if (pick < 0 || freq[s] > freq[pick] ||
                (freq[s] == freq[pick] && lengths[s] > lengths[pick]))
                pick = s;
        }
        if (pick >= 0) {
            kraft += std::uint64_t{1} << (maxLength - lengths[pick]);
            --lengths[pick];
            changed = true;
        }
    }
}

bool lengthsFitDescription(const std::uint8_t* lengths, int first, int count) {
    int lo = 256;
    int hi = 0;
    for (int s = first; s < first + count; ++s) {
        if (lengths[s] == 0) continue;
        lo = std::min<int>(lo, lengths[s]);
        hi = std::max<int>(hi, lengths[s]);
    }
    if (hi == 0) return true;
    return lo <= 16 && hi - lo <= 14;
}

}  // namespace core
