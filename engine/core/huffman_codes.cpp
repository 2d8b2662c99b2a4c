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
    int used = 0;
    for (int s = 0; s < symbols; ++s) {
        codes[s] = 0;
        if (lengths[s] != 0) ++used;
    }
    if (used <= 1) return;  // the single symbol keeps code 0

    // Walk the lengths in ascending order and the symbols of one length in
    // ascending order: the canonical order, without sorting.
    std::uint32_t code = 0;
    int previousLength = 0;
    bool first = true;
    for (int len = 1; len <= 32; ++len) {
        for (int s = 0; s < symbols; ++s) {
            if (lengths[s] != len) continue;
            if (first) {
                code = 0;
                first = false;
            } else {
                const int shift = len - previousLength;
                code = shift >= 32 ? 0 : (code + 1) << shift;
            }
            previousLength = len;
            codes[s] = reverseBits(code, len);
        }
    }
}

}  // namespace core
