// Decoding trees, the bit readers and the two symbol decoders.
//
// A decoding tree is two child tables (followed on a 0 and on a 1 bit),
// node 0 the root; a child is a node number, a leaf (8000h + symbol) or
// unset (FFFFh). Walking it one bit at a time is the simple decoder, kept as
// the oracle. The fast decoder looks the next TableBits bits up in a table
// whose entries carry what the symbol means (literal, or base and extra
// bits); codes longer than the table go on in a tree from the node the entry
// names. Both give the same symbol and consume the same bits on every input,
// damaged ones included: for a prefix code the table is built straight from
// the codes, with a small tree for the long ones only; for any other set of
// lengths it is derived from the whole tree.
//
// Trees are built from the lengths and codes as given; lengths read from
// damaged data may describe no prefix code, so the builder never descends
// through a leaf and never makes more nodes than the table holds (such a
// symbol is left out). A walk that meets an unset child ends with 7FFFh,
// which no alphabet contains.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/core/core.h"
#include "engine/core/huffman_codes.h"

namespace core {

constexpr std::uint16_t kUnsetChild = 0xFFFF;
constexpr std::uint16_t kLeafBase = 0x8000;
constexpr int kInvalidSymbol = 0x7FFF;

// What a table entry stands for, baked in so that the fast decoder needs no
// second lookup: bits 0-4 the code bits to drop, bits 5-8 the extra bits
// that follow, bits 12-28 the value (a literal byte, a length or distance
// base, a code-length value, or the tree node to go on from), and flags.
constexpr std::uint32_t kTableGoesOn = 0x80000000u;   // walk on in the tree from the node
constexpr std::uint32_t kTableInvalid = 0x40000000u;  // no symbol has this code
constexpr std::uint32_t kTableLiteral = 0x20000000u;  // literal/length code: a byte
constexpr int kTableValueShift = 12;

inline int entryBits(std::uint32_t e) {
    return static_cast<int>(e & 31);
}
inline int entryExtra(std::uint32_t e) {
    return static_cast<int>((e >> 5) & 15);
}
inline int entryValue(std::uint32_t e) {
    return static_cast<int>((e >> kTableValueShift) & 0x1FFFF);
}

enum class Alphabet { LitLen, Dist, CodeLen };

template <int Nodes, int TableBits>
struct DecodingTree {
    static constexpr int kNodes = Nodes;
    static constexpr int kTableBits = TableBits;
    std::uint16_t child[2][Nodes];
    std::uint32_t table[1 << TableBits];
    bool treeBuilt = false;  // the whole tree; else only the paths of long codes
};
using LitLenTree = DecodingTree<1024, 11>;
using DistTree = DecodingTree<64, 10>;
using CodeLenTree = DecodingTree<32, 7>;

// The three trees of a coded block, built again for every block of a
// non-fixed entry, and the fixed trees of fixed-code entries.
struct DecoderTables {
    LitLenTree litLen;
    DistTree dist;
    CodeLenTree codeLen;
    LitLenTree fixedLitLen;
    DistTree fixedDist;
    bool fixedBuilt = false;
};

// The tree itself.
void buildDecodingTree(const std::uint8_t* lengths, const std::uint32_t* codes, int symbols,
                       std::uint16_t* zero, std::uint16_t* one, int capacity);
// The fast table derived from the tree, so that both agree on every input.
void buildFastTable(const std::uint16_t* zero, const std::uint16_t* one, std::uint32_t* table,
                    int tableBits, Alphabet alphabet);
// The fast table straight from the codes, for a prefix code (lengths not
// oversubscribed): it gives what the full tree would. Codes longer than the
// table go on in a small tree (in zero/one) that holds only their paths below
// the table's bits. False, with nothing usable built, for any other set.
// With `codes` null the codes are the canonical ones of the lengths, those
// assignCodes gives.
bool buildFastTableDirect(const std::uint8_t* lengths, const std::uint32_t* codes, int symbols,
                          std::uint32_t* table, int tableBits, Alphabet alphabet,
                          std::uint16_t* zero, std::uint16_t* one, int capacity);
// The entry of a symbol found by walking the tree.
std::uint32_t symbolEntry(int symbol, int bits, Alphabet alphabet);

// Builds the table, and the tree when `needTree` (the simple decoder walks
// it) or when the table alone cannot serve the set.
template <int N, int B>
void buildDecodingTree(const std::uint8_t* lengths, const std::uint32_t* codes, int symbols,
                       DecodingTree<N, B>& t, Alphabet alphabet, bool needTree = true) {
    if (!needTree && buildFastTableDirect(lengths, codes, symbols, t.table, B, alphabet, t.child[0],
                                          t.child[1], N)) {
        t.treeBuilt = false;
        return;
    }
    buildDecodingTree(lengths, codes, symbols, t.child[0], t.child[1], N);
    buildFastTable(t.child[0], t.child[1], t.table, B, alphabet);
    t.treeBuilt = true;
}

// The table alone, for the table-driven decoder: straight from the lengths
// when they are a prefix code; otherwise the codes are assigned into `set`
// and the table derived from the whole tree.
template <int N, int B, int S>
void buildDecodingTable(CodeSet<S>& set, DecodingTree<N, B>& t, Alphabet alphabet) {
    if (buildFastTableDirect(set.length.data(), nullptr, S, t.table, B, alphabet, t.child[0],
                             t.child[1], N)) {
        t.treeBuilt = false;
        return;
    }
    assignCodes(set);
    buildDecodingTree(set.length.data(), set.code.data(), S, t, alphabet, true);
}

// A tree in which every walk fails (no symbol of the alphabet is present).
template <int N, int B>
void clearDecodingTree(DecodingTree<N, B>& t, Alphabet alphabet) {
    buildDecodingTree(nullptr, nullptr, 0, t, alphabet, true);
}

// ---- Simple bit reader: byte index and mask --------------------------------

// Reads bit 0 of each byte first. Bytes at or past `limit` read as zero and
// are never touched.
struct BitReader {
    const std::uint8_t* bytes;
    int limit;
    int index;
    std::uint8_t mask = 1;

    int readBit() {
        const int bit = index < limit && (bytes[index] & mask) != 0 ? 1 : 0;
        mask = static_cast<std::uint8_t>(mask << 1);
        if (mask == 0) {
            mask = 1;
            ++index;
        }
        return bit;
    }
    std::uint32_t readBits(int count) {
        std::uint32_t v = 0;
        for (int k = 0; k < count; ++k) v |= static_cast<std::uint32_t>(readBit()) << k;
        return v;
    }
    // Bits consumed from the start of the buffer.
    long long bitPosition() const {
        int bit = 0;
        while ((1 << bit) != mask) ++bit;
        return static_cast<long long>(index) * 8 + bit;
    }
};

template <int N, int B>
int decodeSymbol(const DecodingTree<N, B>& t, BitReader& r) {
    std::uint16_t node = 0;
    for (;;) {
        node = t.child[r.readBit()][node];
        if (node == kUnsetChild) return kInvalidSymbol;
        if (node >= kLeafBase) return node - kLeafBase;
    }
}

// ---- Fast bit reader: a 64-bit buffer -----------------------------------------

struct FastBitReader {
    const std::uint8_t* bytes;
    int limit;  // bytes at or past it read as zero
    int next;   // next byte to load
    std::uint64_t buf = 0;
    int count = 0;  // valid bits in buf

    FastBitReader(const std::uint8_t* b, int lim, int start) : bytes(b), limit(lim), next(start) {}

    // At least 56 bits in the buffer afterwards.
    void refill() {
        if (next + 8 <= limit) {
            std::uint64_t w;
            std::memcpy(&w, bytes + next, 8);
            w = toLittle(w);
            buf |= w << count;
            const int n = (63 - count) >> 3;
            next += n;
            count += n * 8;
        } else {
            while (count <= 56) {
                const std::uint64_t b = next < limit ? bytes[next] : 0;
                buf |= b << count;
                ++next;
                count += 8;
            }
        }
    }
    std::uint32_t peek(int n) const { return static_cast<std::uint32_t>(buf & ((1ull << n) - 1)); }
    void drop(int n) {
        buf >>= n;
        count -= n;
    }
    // Up to 32 bits; the buffer must hold them (refill first).
    std::uint32_t take(int n) {
        const std::uint32_t v = peek(n);
        drop(n);
        return v;
    }
    long long bitPosition() const { return static_cast<long long>(next) * 8 - count; }

    static std::uint64_t toLittle(std::uint64_t w) {
        if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(w);
        return w;
    }
};

// Walks on from a tree node, one bit at a time.
template <int N, int B>
inline int walkFrom(const DecodingTree<N, B>& t, std::uint16_t node, FastBitReader& r) {
    for (;;) {
        node = t.child[r.take(1)][node];
        if (node == kUnsetChild) return kInvalidSymbol;
        if (node >= kLeafBase) return node - kLeafBase;
    }
}

// One code-length value with the fast table; the buffer must hold 15 bits.
inline int decodeCodeLength(const CodeLenTree& t, FastBitReader& r) {
    const std::uint32_t e = t.table[r.peek(CodeLenTree::kTableBits)];
    if ((e & kTableGoesOn) != 0) {
        r.drop(CodeLenTree::kTableBits);
        return walkFrom(t, static_cast<std::uint16_t>(entryValue(e)), r);
    }
    r.drop(entryBits(e));
    return (e & kTableInvalid) != 0 ? kInvalidSymbol : entryValue(e);
}

}  // namespace core
