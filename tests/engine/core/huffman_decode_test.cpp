// Decoding trees and their fast tables: the table built straight from a
// prefix code gives what the tree walk gives, for every bit pattern.
#include "engine/core/huffman_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "engine/core/huffman_codes.h"

namespace core {
namespace {

// One symbol by the fast table (and the small tree of long codes): its entry
// without the bit count, and the bits it took; 0 for no symbol.
template <int N, int B>
std::pair<std::uint32_t, long long> fastDecode(const DecodingTree<N, B>& t, Alphabet a,
                                               const std::uint8_t* bytes) {
    FastBitReader r(bytes, 8, 0);
    r.refill();
    const std::uint32_t e = t.table[r.peek(B)];
    if ((e & kTableInvalid) != 0) return {0, 0};
    if ((e & kTableGoesOn) == 0) {
        r.drop(entryBits(e));
        return {e & ~31u, r.bitPosition()};
    }
    r.drop(B);
    const int sym = walkFrom(t, static_cast<std::uint16_t>(entryValue(e)), r);
    if (sym == kInvalidSymbol) return {0, 0};
    return {symbolEntry(sym, 0, a), r.bitPosition()};
}

// The same by walking the whole tree bit by bit.
template <int N, int B>
std::pair<std::uint32_t, long long> treeDecode(const DecodingTree<N, B>& t, Alphabet a,
                                               const std::uint8_t* bytes) {
    BitReader r{bytes, 8, 0};
    const int sym = decodeSymbol(t, r);
    if (sym == kInvalidSymbol) return {0, 0};
    return {symbolEntry(sym, 0, a), r.bitPosition()};
}

template <int N, int B>
void compareDecoders(const std::vector<std::uint8_t>& lengths, Alphabet alphabet, int symbols,
                     std::mt19937& rng) {
    std::vector<std::uint32_t> codes(symbols);
    assignCodes(lengths.data(), codes.data(), symbols);
    auto direct = std::make_unique<DecodingTree<N, B>>();
    auto walked = std::make_unique<DecodingTree<N, B>>();
    // What an earlier block left in the table must not matter.
    for (auto& e : direct->table) e = kTableGoesOn | static_cast<std::uint32_t>(rng() & 0xFFFFFF);
    for (auto& c : direct->child[0]) c = static_cast<std::uint16_t>(rng());
    // The same build from the lengths alone, on the same leftovers: the
    // codes it counts up are those assignCodes gives, so it must make the
    // same table and small tree, node for node.
    auto counted = std::make_unique<DecodingTree<N, B>>(*direct);
    const bool fits = buildFastTableDirect(lengths.data(), codes.data(), symbols, direct->table, B,
                                           alphabet, direct->child[0], direct->child[1], N);
    const bool countedFits =
        buildFastTableDirect(lengths.data(), nullptr, symbols, counted->table, B, alphabet,
                             counted->child[0], counted->child[1], N);
    ASSERT_EQ(countedFits, fits);
    if (fits) {
        ASSERT_EQ(std::memcmp(counted->table, direct->table, sizeof direct->table), 0);
        ASSERT_EQ(std::memcmp(counted->child, direct->child, sizeof direct->child), 0);
    }
    buildDecodingTree(lengths.data(), codes.data(), symbols, *walked, alphabet, true);
    std::uint64_t kraft = 0;
    for (int n : lengths) {
        if (n != 0) kraft += 1ull << (30 - n);
    }
    // An oversubscribed set is left to the tree; so is a prefix code whose
    // long codes would need more nodes than the tree has.
    if (kraft > (1ull << 30)) {
        ASSERT_FALSE(fits);
    }
    if (!fits) return;
    // Every symbol's code, followed by random bits, and random bit strings.
    for (int round = 0; round < symbols * 4; ++round) {
        std::uint64_t bits = (static_cast<std::uint64_t>(rng()) << 32) | rng();
        const int s = round / 4;
        if (round % 2 == 0 && lengths[s] != 0) {
            bits = (bits << lengths[s]) | codes[s];
        }
        std::uint8_t bytes[8];
        for (int k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(bits >> (8 * k));
        ASSERT_EQ(fastDecode(*direct, alphabet, bytes), treeDecode(*walked, alphabet, bytes))
            << "pattern " << bits;
        if (round % 2 == 0 && lengths[s] != 0) {
            ASSERT_EQ(treeDecode(*walked, alphabet, bytes).second, lengths[s]) << "symbol " << s;
        }
    }
}

TEST(DecodeTrees, DirectTableDecodesAsTheTreeWalkForEveryPrefixCode) {
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        const int kind = round % 3;
        const int symbols = kind == 0 ? kLitLenSymbols : kind == 1 ? kDistSymbols : kCodeLenSymbols;
        const int longest = 1 + static_cast<int>(rng() % (kind == 2 ? 15 : 30));
        const int present = 1 + static_cast<int>(rng() % symbols);
        std::vector<std::uint8_t> lengths(symbols, 0);
        if (round % 4 == 0) {
            // Any lengths: mostly no prefix code at all.
            for (int k = 0; k < present; ++k) {
                lengths[rng() % symbols] = static_cast<std::uint8_t>(1 + rng() % longest);
            }
        } else {
            // A prefix code, complete or not, with codes up to 30 bits.
            std::uint64_t budget = 1ull << 30;
            for (int k = 0; k < present; ++k) {
                int n = 1 + static_cast<int>(rng() % longest);
                while (n <= 30 && (1ull << (30 - n)) > budget) ++n;
                if (n > 30) break;
                const int sym = static_cast<int>(rng() % symbols);
                if (lengths[sym] != 0) continue;
                lengths[sym] = static_cast<std::uint8_t>(n);
                budget -= 1ull << (30 - n);
            }
            // Every other round the code is made complete with free symbols.
            for (int sym = 0; round % 2 == 1 && sym < symbols && budget != 0; ++sym) {
                if (lengths[sym] != 0) continue;
                int n = 1;
                while ((1ull << (30 - n)) > budget) ++n;
                lengths[sym] = static_cast<std::uint8_t>(n);
                budget -= 1ull << (30 - n);
            }
        }
        SCOPED_TRACE(round);
        if (kind == 0) compareDecoders<1024, 11>(lengths, Alphabet::LitLen, symbols, rng);
        if (kind == 1) compareDecoders<64, 10>(lengths, Alphabet::Dist, symbols, rng);
        if (kind == 2) compareDecoders<32, 7>(lengths, Alphabet::CodeLen, symbols, rng);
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
    const std::uint32_t far = symbolEntry(31, 5, Alphabet::Dist);
    EXPECT_EQ(entryValue(far), 32769);
    EXPECT_EQ(entryExtra(far), 15);
}

}  // namespace
}  // namespace core
