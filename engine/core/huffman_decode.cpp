// Building decoding trees and their fast tables.
#include "engine/core/huffman_decode.h"

#include <algorithm>
#include <cstring>

#include "engine/core/huffman_codes.h"
#include "engine/core/tables.h"

namespace core {

void buildDecodingTree(const std::uint8_t* lengths, const std::uint32_t* codes, int symbols,
                       std::uint16_t* zero, std::uint16_t* one, int capacity) {
    for (int i = 0; i < capacity; ++i) zero[i] = one[i] = kUnsetChild;
    std::uint16_t* child[2] = {zero, one};
    int nextFree = 1;
    for (int s = 0; s < symbols; ++s) {
        const int n = lengths[s];
        if (n == 0) continue;
        const std::uint32_t v = codes[s];
        int node = 0;
        for (int k = 0; k < n; ++k) {
            const int b = (v >> k) & 1;
            std::uint16_t& slot = child[b][node];
            if (k == n - 1) {
                slot = static_cast<std::uint16_t>(kLeafBase + s);
                break;
            }
            if (slot == kUnsetChild) {
                if (nextFree >= capacity) break;  // no room: the symbol is left out
                slot = static_cast<std::uint16_t>(nextFree++);
            } else if (slot >= kLeafBase) {
                break;  // the path runs into a leaf: not a prefix code
            }
            node = slot;
        }
    }
}

std::uint32_t symbolEntry(int symbol, int bits, Alphabet alphabet) {
    const std::uint32_t b = static_cast<std::uint32_t>(bits);
    std::uint32_t value = static_cast<std::uint32_t>(symbol);
    std::uint32_t extra = 0;
    std::uint32_t flags = 0;
    switch (alphabet) {
        case Alphabet::LitLen:
            if (symbol < 256) {
                flags = kTableLiteral;
            } else {
                const int slot = symbol - 256;
                // The long slot carries the whole index in its extra bits.
                value = slot == kLongLengthSlot ? 0 : kLengthSlots[slot].base;
                extra = slot == kLongLengthSlot ? kLongSlotBits : kLengthSlots[slot].extraBits;
            }
            break;
        case Alphabet::Dist:
            value = kDistanceSlots[symbol].base;
            extra = kDistanceSlots[symbol].extraBits;
            break;
        case Alphabet::CodeLen:
            break;
    }
    return b | (extra << 5) | (value << kTableValueShift) | flags;
}

namespace {

std::uint32_t invalidEntry(int bits) {
    return static_cast<std::uint32_t>(bits) | kTableInvalid;
}

struct TableFill {
    const std::uint16_t* child[2];
    std::uint32_t* table;
    int bits;
    Alphabet alphabet;

    void fill(int node, int depth, std::uint32_t prefix) {
        for (int b = 0; b < 2; ++b) {
            const std::uint16_t c = child[b][node];
            const std::uint32_t p = prefix | (static_cast<std::uint32_t>(b) << depth);
            const int d = depth + 1;
            if (c == kUnsetChild || c >= kLeafBase) {
                const std::uint32_t e =
                    c == kUnsetChild ? invalidEntry(d) : symbolEntry(c - kLeafBase, d, alphabet);
                for (std::uint32_t i = p; i < (1u << bits); i += 1u << d) table[i] = e;
            } else if (d == bits) {
                table[p] = static_cast<std::uint32_t>(bits) |
                           (static_cast<std::uint32_t>(c) << kTableValueShift) | kTableGoesOn;
            } else {
                fill(c, d, p);
            }
        }
    }
};

}  // namespace

void buildFastTable(const std::uint16_t* zero, const std::uint16_t* one, std::uint32_t* table,
                    int tableBits, Alphabet alphabet) {
    TableFill f{{zero, one}, table, tableBits, alphabet};
    f.fill(0, 0, 0);
}

bool buildFastTableDirect(const std::uint8_t* lengths, const std::uint32_t* codes, int symbols,
                          std::uint32_t* table, int tableBits, Alphabet alphabet,
                          std::uint16_t* zero, std::uint16_t* one, int capacity) {
    // Canonical codes of lengths whose Kraft sum is at most 1 form a prefix
    // code: no code is the beginning of another.
    if (symbols > kLitLenSymbols) return false;
    // Counted without a branch per symbol: lengths above 30 (which no
    // description gives) share the last counter and refuse the set.
    constexpr int kTooLong = kMaxCodeLength + 1;
    // Two sets of counters, for even and odd symbols, so that neighbours of
    // one length do not wait on each other's increment.
    int count[kTooLong + 1] = {};
    {
        int odd[kTooLong + 1] = {};
        int s = 0;
        for (; s + 2 <= symbols; s += 2) {
            ++count[std::min<int>(lengths[s], kTooLong)];
            ++odd[std::min<int>(lengths[s + 1], kTooLong)];
        }
        if (s < symbols) ++count[std::min<int>(lengths[s], kTooLong)];
        for (int n = 0; n <= kTooLong; ++n) count[n] += odd[n];
    }
    if (count[kTooLong] != 0) return false;
    std::uint64_t kraft = 0;
    for (int n = 1; n <= kMaxCodeLength; ++n)
        kraft += static_cast<std::uint64_t>(count[n]) << (kMaxCodeLength - n);
    if (kraft > (1ull << kMaxCodeLength)) return false;
    const std::uint32_t size = 1u << tableBits;

    // Every symbol by length, then by symbol (the absent ones first; eight
    // absent ones in a row are passed over at once).
    int first[kTooLong + 1] = {};
    for (int n = 0; n < kTooLong; ++n) first[n + 1] = first[n] + count[n];
    std::uint16_t byLength[kLitLenSymbols];
    {
        int at[kTooLong];
        for (int n = 0; n < kTooLong; ++n) at[n] = first[n];
        int s = 0;
        for (; s + 8 <= symbols; s += 8) {
            std::uint64_t eight;
            std::memcpy(&eight, lengths + s, 8);
            if (eight == 0) continue;
            for (int k = s; k < s + 8; ++k)
                byLength[at[lengths[k]]++] = static_cast<std::uint16_t>(k);
        }
        for (; s < symbols; ++s) byLength[at[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
    // The table grows one bit at a time: an entry of the table for n bits
    // holds the code of at most n bits that its index begins with (bits read
    // first in the low bits), or "no code" when none does. Doubling the table
    // repeats every entry for the new high bit, since a code of fewer bits
    // ignores it; the codes of exactly n + 1 bits then take their one entry
    // each. So the build costs the table's size in block copies plus one
    // store per code, instead of a store for every entry a short code fills.
    // Where no code leads, the tree walk would fail; the bits it would have
    // read do not matter, since the entry ends there.
    // Without `codes` the canonical codes of the lengths are worked out here,
    // in the order byLength holds them: the codes of one length are
    // consecutive in that order, and a code read first bit first is the
    // canonical value with its bits reversed, so the reversed value is
    // counted up directly (add one at the top bit, carrying downwards).
    std::uint32_t reversed[kTooLong + 1] = {};
    if (codes == nullptr) {
        // The first code of each length: after the codes of all shorter ones.
        std::uint32_t code = 0;
        for (int n = 1; n <= kMaxCodeLength; ++n) {
            code = (code + static_cast<std::uint32_t>(n > 1 ? count[n - 1] : 0)) << 1;
            if (count[n] != 0) reversed[n] = reverseBits(code, n);
        }
    }
    auto codeOf = [&](int s, int n) -> std::uint32_t {
        if (codes != nullptr) return codes[s];
        const std::uint32_t c = reversed[n];
        // The next code of this length, reversed: the carry runs from the
        // top bit (the last one read) down.
        std::uint32_t bit = 1u << (n - 1);
        std::uint32_t r = c;
        while ((r & bit) != 0) {
            r ^= bit;
            bit >>= 1;
        }
        reversed[n] = r | bit;
        return c;
    };

    table[0] = table[1] = invalidEntry(1);
    for (int n = 1; n <= tableBits; ++n) {
        const std::uint32_t half = 1u << (n - 1);
        if (n > 1) std::memcpy(table + half, table, half * sizeof(std::uint32_t));
        for (int k = first[n]; k < first[n + 1]; ++k) {
            const int s = byLength[k];
            const std::uint32_t code = codeOf(s, n);
            // assignCodes gives every code within its length; anything else
            // would land on an entry no such code can lead to.
            if ((code >> n) != 0) continue;
            table[code] = symbolEntry(s, n, alphabet);
        }
    }

    std::uint16_t* child[2] = {zero, one};
    int nextFree = 0;
    auto newNode = [&]() -> int {
        if (nextFree >= capacity) return -1;
        zero[nextFree] = one[nextFree] = kUnsetChild;
        return nextFree++;
    };
    for (int k = first[tableBits + 1]; k < first[kTooLong]; ++k) {
        const int s = byLength[k];
        const int n = lengths[s];
        const std::uint32_t code = codeOf(s, n);
        // A long code: its first tableBits bits name the table entry, the
        // rest a path in the small tree.
        std::uint32_t& e = table[code & (size - 1)];
        if ((e & kTableGoesOn) == 0) {
            const int node = newNode();
            if (node < 0) return false;
            e = static_cast<std::uint32_t>(tableBits) |
                (static_cast<std::uint32_t>(node) << kTableValueShift) | kTableGoesOn;
        }
        int node = entryValue(e);
        for (int k = tableBits; k < n; ++k) {
            const int b = (code >> k) & 1;
            std::uint16_t& slot = child[b][node];
            if (k == n - 1) {
                slot = static_cast<std::uint16_t>(kLeafBase + s);
                break;
            }
            if (slot == kUnsetChild) {
                const int fresh = newNode();
                if (fresh < 0) return false;
                slot = static_cast<std::uint16_t>(fresh);
            }
            node = slot;
        }
    }
    return true;
}

}  // namespace core
