// Decoding trees, the bit readers and the two symbol decoders.
//
// A decoding tree is two child tables (followed on a 0 and on a 1 bit),
// node 0 the root; a child is a node number, a leaf (8000h + symbol) or
// unset (FFFFh). Walking it one bit at a time is the simple decoder, kept as
// the oracle. The fast decoder looks the next TableBits bits up in a table
// derived from the same tree, so both give the same symbol and consume the
// same bits on every input, damaged ones included; codes longer than the
// table continue the walk in the tree from the node the table names.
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

namespace core {

constexpr std::uint16_t kUnsetChild = 0xFFFF;
constexpr std::uint16_t kLeafBase = 0x8000;
constexpr int kInvalidSymbol = 0x7FFF;

template <int Nodes, int TableBits>
struct DecodingTree {
    static constexpr int kNodes = Nodes;
    static constexpr int kTableBits = TableBits;
    std::uint16_t child[2][Nodes];
    // Fast table: symbol or node in bits 0-15, bits consumed in 16-23, bit 31
    // set when the walk goes on in the tree from that node.
    std::uint32_t table[1 << TableBits];
};
using LitLenTree = DecodingTree<1024, 11>;
using DistTree = DecodingTree<64, 10>;
using CodeLenTree = DecodingTree<32, 7>;

constexpr std::uint32_t kTableGoesOn = 0x80000000u;

// The three trees of a coded block, built again for every block of a
// non-fixed entry, and the fixed trees of fixed-code entries.
struct DecoderTables {
    LitLenTree litLen;
    DistTree dist;
    CodeLenTree codeLen;
    LitLenTree fixedLitLen;
    DistTree fixedDist;
};

// Builds the tree (and its fast table).
void buildDecodingTree(const std::uint8_t* lengths, const std::uint32_t* codes, int symbols,
                       std::uint16_t* zero, std::uint16_t* one, int capacity);
void buildFastTable(const std::uint16_t* zero, const std::uint16_t* one, std::uint32_t* table,
                    int tableBits);

template <int N, int B>
void buildDecodingTree(const std::uint8_t* lengths, const std::uint32_t* codes, int symbols,
                       DecodingTree<N, B>& t) {
    buildDecodingTree(lengths, codes, symbols, t.child[0], t.child[1], N);
    buildFastTable(t.child[0], t.child[1], t.table, B);
}

// A tree in which every walk fails (no symbol of the alphabet is present).
template <int N, int B>
void clearDecodingTree(DecodingTree<N, B>& t) {
    buildDecodingTree(nullptr, nullptr, 0, t);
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

// One symbol with the fast table; the buffer must hold 30 bits (refill
// first).
template <int N, int B>
inline int decodeSymbol(const DecodingTree<N, B>& t, FastBitReader& r) {
    const std::uint32_t e = t.table[r.peek(B)];
    if ((e & kTableGoesOn) == 0) {
        r.drop((e >> 16) & 0xFF);
        return static_cast<int>(e & 0xFFFF);
    }
    r.drop(B);
    std::uint16_t node = static_cast<std::uint16_t>(e & 0xFFFF);
    for (;;) {
        node = t.child[r.take(1)][node];
        if (node == kUnsetChild) return kInvalidSymbol;
        if (node >= kLeafBase) return node - kLeafBase;
    }
}

}  // namespace core
