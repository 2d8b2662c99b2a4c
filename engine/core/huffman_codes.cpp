// Canonical code assignment.
#include "engine/core/huffman_codes.h"

namespace core {

std::uint32_t reverseBits(std::uint32_t value, int count) {
    std::uint32_t r = 0;
    for (int i = 0; i < count; ++i) {
        r = (r << 1) | (value & 1);
        value >>= 1;
    }
    return r;
}

void assignCodes(const std::uint8_t* lengths, std::uint32_t* codes, int symbols) {
    // Counting the lengths gives the first code of every length directly:
    // the rule "previous + 1, shifted by the difference of lengths" walked
    // over the symbols in (length, symbol) order.
    constexpr int kLongest = 32;
    int count[kLongest + 1] = {};
    int used = 0;
    for (int s = 0; s < symbols; ++s) {
        codes[s] = 0;
        const int n = lengths[s];
        if (n != 0 && n <= kLongest) {
            ++count[n];
            ++used;
        }
    }
    if (used <= 1) return;  // the single symbol keeps code 0

    std::uint32_t next[kLongest + 1] = {};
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
    for (int s = 0; s < symbols; ++s) {
        const int n = lengths[s];
        if (n != 0 && n <= kLongest) codes[s] = reverseBits(next[n]++, n);
    }
}

}  // namespace core
