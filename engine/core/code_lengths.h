// Code lengths from symbol frequencies.
//
// computeCodeLengths is the one Huffman construction the format's writer
// uses: its list order and tie-breaks decide the code lengths and therefore
// the bytes of every coded block, so they are kept exactly (see the .cpp).
//
// The transmitted form of a code can only carry, per described list, lengths
// from offset + 1 to offset + 15 with an offset of at most 15. When plain
// construction breaks that (it takes very skewed frequencies), the writer
// falls back to limitCodeLengths, which keeps a valid prefix code with every
// length at most 15; plain lengths are kept whenever they fit.
#pragma once

#include <cstdint>

#include "engine/core/core.h"

namespace core {

// Which insertion order the construction uses: the literal/length alphabet
// inserts symbols 0 upward, the distance and code-length alphabets N - 1
// downward. Among equal frequencies the first therefore lists higher symbols
// first and the others lower symbols first.
enum class InsertOrder { Upward, Downward };

// Fills lengths[0..n-1] (0 = absent) from freq[0..n-1]. n is at most 288.
// A single used symbol gets length 1. No limit is applied; lengths can
// exceed 15 for extreme frequency patterns.
void computeCodeLengths(const std::uint32_t* freq, int n, InsertOrder order, std::uint8_t* lengths);

// The same lengths, built by inserting into one sorted list as the
// discipline is told: the plain form computeCodeLengths must match, used
// under simpleSearch and by the tests.
void computeCodeLengthsListed(const std::uint32_t* freq, int n, InsertOrder order,
                              std::uint8_t* lengths);

// The longest code the fallback produces.
constexpr int kLimitedMaxLength = 15;

// Rewrites lengths[0..n-1] so that no length exceeds maxLength and the code
// stays a valid prefix code (Kraft sum at most 1), giving the longer codes
// to the rarer symbols. Used symbols keep a non-zero length and absent ones
// stay absent. Needs at most 2^maxLength used symbols.
void limitCodeLengths(const std::uint32_t* freq, int n, int maxLength, std::uint8_t* lengths);

// True when the lengths of symbols [first, first + count) can be described
// with one offset: the shortest used length at most 16 and the longest at
// most 14 above it. An empty list always fits.
bool lengthsFitDescription(const std::uint8_t* lengths, int first, int count);

}  // namespace core
