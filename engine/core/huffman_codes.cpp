// Canonical code assignment.
#include "engine/core/huffman_codes.h"

#include <algorithm>

namespace core {

std::uint32_t reverseBits(std::uint32_t value, int count) {
    if (count <= 0) return 0;
    // Reverse all 32 bits by swapping halves, then keep the top `count`.
    std::uint32_t v = value;
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    v = (v >> 16) | (v << 16);
    return count >= 32 ? v : v >> (32 - count);
}

void assignCodes(const std::uint8_t* lengths, std::uint32_t* codes, int symbols) {
    // Counting the lengths gives the first code of every length directly:
    // the rule "previous + 1, shifted by the difference of lengths" walked
    // over the symbols in (length, symbol) order.
    // Counted without a branch per symbol; lengths above 32 have no code.
    constexpr int kLongest = 32;
    int count[kLongest + 2] = {};
    for (int s = 0; s < symbols; ++s) ++count[std::min<int>(lengths[s], kLongest + 1)];
    const int used = symbols - count[0] - count[kLongest + 1];
    if (used <= 1) {
        for (int s = 0; s < symbols; ++s) codes[s] = 0;
        return;  // the single symbol keeps code 0
    }

    std::uint32_t next[kLongest + 2] = {};
    std::uint32_t code = 0;
    bool first = true;
    int previousLength = 0;
    for (int len = 1; len <= kLongest; ++len) {
        if (count[len] == 0) continue;
        if (first) {
            code = 0;
            first = false;
        } else {
            // After the last code of the previous length.
            code = (code + 1) << (len - previousLength);
        }
        next[len] = code;
        code += static_cast<std::uint32_t>(count[len] - 1);
        previousLength = len;
    }
    // Every symbol takes the next code of its length; absent ones (and those
    // too long) take nothing and get 0.
    for (int s = 0; s < symbols; ++s) {
        const int n = std::min<int>(lengths[s], kLongest + 1);
        const bool coded = n != 0 && n <= kLongest;
        const std::uint32_t c = next[n];
        next[n] = c + (coded ? 1 : 0);
        codes[s] = coded ? reverseBits(c, n) : 0;
    }
}

}  // namespace core
