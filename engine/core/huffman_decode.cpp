// Building decoding trees and their fast tables.
#include "engine/core/huffman_decode.h"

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

namespace {

struct TableFill {
    const std::uint16_t* child[2];
    std::uint32_t* table;
    int bits;

    void fill(int node, int depth, std::uint32_t prefix) {
        for (int b = 0; b < 2; ++b) {
            const std::uint16_t c = child[b][node];
            const std::uint32_t p = prefix | (static_cast<std::uint32_t>(b) << depth);
            const int d = depth + 1;
            if (c == kUnsetChild || c >= kLeafBase) {
                const std::uint32_t sym = c == kUnsetChild ? kInvalidSymbol : c - kLeafBase;
                const std::uint32_t e = sym | (static_cast<std::uint32_t>(d) << 16);
                for (std::uint32_t i = p; i < (1u << bits); i += 1u << d) table[i] = e;
            } else if (d == bits) {
                table[p] = c | (static_cast<std::uint32_t>(bits) << 16) | kTableGoesOn;
            } else {
                fill(c, d, p);
            }
        }
    }
};

}  // namespace

void buildFastTable(const std::uint16_t* zero, const std::uint16_t* one, std::uint32_t* table,
                    int tableBits) {
    TableFill f{{zero, one}, table, tableBits};
    f.fill(0, 0, 0);
}

}  // namespace core
