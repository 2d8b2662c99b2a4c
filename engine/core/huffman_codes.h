// Canonical code values from code lengths (`assign codes`).
//
// Symbols with a non-zero length are ordered by length and then by symbol
// number; the first gets code 0 and each next one (previous + 1) shifted left
// by the difference of lengths. Every code is stored bit-reversed over its
// own length, because the bit sent first is bit 0 of the stored value. A set
// with exactly one symbol gives that symbol code 0. The writer's lengths
// always describe a prefix code; lengths read from damaged data may not, and
// the values are then whatever the rule gives (kept to 32 bits), which the
// decoding-tree builder copes with.
#pragma once

#include <cstdint>

#include "engine/core/core.h"

namespace core {

// The low `count` bits of `value` in reverse order.
std::uint32_t reverseBits(std::uint32_t value, int count);

void assignCodes(const std::uint8_t* lengths, std::uint32_t* codes, int symbols);

template <int N>
void assignCodes(CodeSet<N>& set) {
    assignCodes(set.length.data(), set.code.data(), N);
}

}  // namespace core
