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
//   front of the symbols of its frequency too: the nodes form a queue of
//   their own in list order, where a new node only passes the tail's run
//   of equal frequency;
// - the list's head is therefore the lighter of the two queues' heads, the
//   node's on a tie.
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

// Depths: internal nodes were created in order, so walking them from the
// root (the last) downward sees every parent before its children.
void lengthsFromParents(const std::uint32_t* freq, int n, const std::int16_t* parent, int root,
                        std::uint8_t* lengths) {
    std::uint16_t depth[kMaxNodes];
    depth[root] = 0;
    for (int node = root - 1; node >= n; --node) depth[node] = depth[parent[node]] + 1;
    for (int s = 0; s < n; ++s) {
        if (freq[s] != 0) {
            const int d = depth[parent[s]] + 1;
            lengths[s] = static_cast<std::uint8_t>(std::min(d, 255));
        }
    }
}

// Sorts the count members of a by frequency, keeping the order of equals;
// b is as large, for the members in between. Returns whichever holds the
// result. Short lists by insertion, longer ones a byte of the frequency at
// a time from the lowest.
const Member* sortByFrequency(Member* a, Member* b, int count, std::uint32_t highest) {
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

    lengthsFromParents(freq, n, parent, nextNode - 1, lengths);
}

void computeCodeLengths(const std::uint32_t* freq, int n, InsertOrder order,
                        std::uint8_t* lengths) {
    std::memset(lengths, 0, static_cast<std::size_t>(n));
    if (n <= 0 || n > kMaxAlphabet) return;

    // The symbols in list order: gathered in reverse insertion order, then
    // sorted stably by frequency.
    Member gathered[kMaxAlphabet];
    int used = 0;
    std::uint32_t highest = 0;
    for (int k = 0; k < n; ++k) {
        const int s = order == InsertOrder::Upward ? n - 1 - k : k;
        if (freq[s] == 0) continue;
        gathered[used++] = Member{freq[s], static_cast<std::int16_t>(s)};
        highest = std::max(highest, freq[s]);
    }
    if (used == 0) return;
    if (used == 1) {
        lengths[gathered[0].id] = 1;
        return;
    }
    Member spare[kMaxAlphabet];
    const Member* const leaves = sortByFrequency(gathered, spare, used, highest);

    // The nodes' queue in list order, from nodeHead to nodeTail.
    Member node[kMaxAlphabet];
    int nodeHead = 0;
    int nodeTail = 0;
    int leaf = 0;
    std::int16_t parent[kMaxNodes];
    int nextNode = n;
    auto take = [&]() {
        if (nodeHead < nodeTail && (leaf == used || node[nodeHead].freq <= leaves[leaf].freq))
            return node[nodeHead++];
        return leaves[leaf++];
    };
    for (int merges = used - 1; merges > 0; --merges) {
        const Member x = take();
        const Member y = take();
        const Member m{x.freq + y.freq, static_cast<std::int16_t>(nextNode++)};
        parent[x.id] = m.id;
        parent[y.id] = m.id;
        int at = nodeTail;
        while (at > nodeHead && node[at - 1].freq == m.freq) {
            node[at] = node[at - 1];
            --at;
        }
        node[at] = m;
        ++nodeTail;
    }
    lengthsFromParents(freq, n, parent, nextNode - 1, lengths);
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
