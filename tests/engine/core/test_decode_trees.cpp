// Decoding trees and their fast tables: the table built straight from a
// prefix code gives what the tree walk gives, for every bit pattern.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/core/huffman_codes.h"
#include "engine/core/huffman_decode.h"

namespace core {
namespace {

// B is the number of index bits, so each table is checked over all 1 << B patterns. An ASSERT
// returns from this function only; a caller that loops must look for the fatal failure itself.
template <int N, int B>
void compareTables(const std::vector<std::uint8_t>& lengths, Alphabet alphabet, int symbols) {
    std::vector<std::uint32_t> codes(symbols);
    assignCodes(lengths.data(), codes.data(), symbols);
    auto direct = std::make_unique<DecodingTree<N, B>>();
    auto walked = std::make_unique<DecodingTree<N, B>>();
    const bool fits =
        buildFastTableDirect(lengths.data(), codes.data(), symbols, direct->table, B, alphabet);
    buildDecodingTree(lengths.data(), codes.data(), symbols, *walked, alphabet, true);
    // Kraft sum in units of 2^-32: a code of n bits takes 1 << (32 - n). Lengths 1, 2, 2 give 2^31
    // + 2^30 + 2^30 = 2^32, exactly full; one more code goes over, hence the 64-bit sum.
    std::uint64_t kraft = 0;
    int longest = 0;
    for (int n : lengths) {
        if (n != 0) kraft += 1ull << (32 - n);
        longest = std::max(longest, n);
    }
    // The direct builder must refuse just the oversubscribed codes and those longer than the
    // index. An incomplete code still fits.
    ASSERT_EQ(fits, kraft <= (1ull << 32) && longest <= B);
    if (!fits) return;
    for (std::uint32_t p = 0; p < (1u << B); ++p) {
        const std::uint32_t a = direct->table[p];
        const std::uint32_t b = walked->table[p];
        // Two invalid entries may differ in their other bits; only valid ones must be equal.
        ASSERT_EQ((a & kTableInvalid) != 0, (b & kTableInvalid) != 0) << p;
        if ((a & kTableInvalid) == 0) {
            ASSERT_EQ(a, b) << p;
        }
    }
    // Every symbol is in the tree: walking its code finds it.
    for (int s = 0; s < symbols; ++s) {
        if (lengths[s] == 0) continue;
        // The low bit of a code goes first: bit 8 of a 9-bit code lands in bit 0 of bytes[1].
        std::uint8_t bytes[8] = {};
        for (int k = 0; k < lengths[s]; ++k) {
            if ((codes[s] >> k) & 1) bytes[k / 8] |= static_cast<std::uint8_t>(1 << (k % 8));
        }
        BitReader r{bytes, 8, 0};
        ASSERT_EQ(decodeSymbol(*walked, r), s);
    }
}

TEST(DecodeTrees, DirectTableEqualsTheTreeWalkForEveryPrefixCode) {
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        const int kind = round % 3;
        const int symbols = kind == 0 ? kLitLenSymbols : kind == 1 ? kDistSymbols : kCodeLenSymbols;
        // Up to 14 or 15 bits, more than the 11, 10 and 7 index bits below, so that refusals are
        // met too.
        const int longest = 1 + static_cast<int>(rng() % (kind == 2 ? 15 : 14));
        const int present = 1 + static_cast<int>(rng() % symbols);
        std::vector<std::uint8_t> lengths(symbols, 0);
        for (int k = 0; k < present; ++k) {
            // A symbol can be drawn twice, the later length replacing the earlier, so `present` is
            // an upper bound.
            lengths[rng() % symbols] = static_cast<std::uint8_t>(1 + rng() % longest);
        }
        SCOPED_TRACE(round);
        if (kind == 0) compareTables<1024, 11>(lengths, Alphabet::LitLen, symbols);
        if (kind == 1) compareTables<64, 10>(lengths, Alphabet::Dist, symbols);
        if (kind == 2) compareTables<32, 7>(lengths, Alphabet::CodeLen, symbols);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(DecodeTrees, EntriesCarryLiteralsBasesAndExtraBits) {
    const std::uint32_t literal = symbolEntry('x', 8, Alphabet::LitLen);
    EXPECT_NE(literal & kTableLiteral, 0u);
    EXPECT_EQ(entryValue(literal), 'x');
    EXPECT_EQ(entryBits(literal), 8);
    const std::uint32_t slot12 = symbolEntry(256 + 12, 7, Alphabet::LitLen);
    EXPECT_EQ(entryValue(slot12), 16);
    EXPECT_EQ(entryExtra(slot12), 2);
    const std::uint32_t slot31 = symbolEntry(256 + 31, 8, Alphabet::LitLen);
    EXPECT_EQ(entryValue(slot31), 0);  // the whole index comes in 15 bits
    EXPECT_EQ(entryExtra(slot31), 15);
    // The base needs 16 bits unsigned; with 15 extra bits the range ends at 32769 + 32767 = 65536.
    const std::uint32_t far = symbolEntry(31, 5, Alphabet::Dist);
    EXPECT_EQ(entryValue(far), 32769);
    EXPECT_EQ(entryExtra(far), 15);
}

}  // namespace
}  // namespace core
