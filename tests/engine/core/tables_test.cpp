// Slot tables, canonical code assignment and the fixed code set.
#include "engine/core/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/core/huffman_codes.h"

namespace core {
namespace {

// Checks the tables by reaching each answer in more than one way. The slot tests compare lookup
// tables with the comparison functions, first at hand-written boundaries and then over the full
// index range, and check that the slot bases and extra bits join up. The code tests compare
// assignCodes with known codes and with a slower sorting version. Codes are stored bit-reversed,
// so plain() turns them back before they are compared with written-out values.
struct SlotCase {
    int index;
    int slot;
};

TEST(SlotTables, LengthBoundariesByComparisonAndByTable) {
    // The pairs sit on both sides of slot edges: 255 is the last index of slot 27, 256 to 319 make
    // up slot 28, and 320 opens slot 29.
    const SlotCase cases[] = {{0, 0},    {7, 7},    {8, 8},    {9, 8},    {10, 9},
                              {31, 15},  {32, 16},  {63, 19},  {64, 20},  {127, 23},
                              {128, 24}, {255, 27}, {256, 28}, {319, 28}, {320, 29},
                              {447, 29}, {448, 30}, {703, 30}, {704, 31}, {32002, 31}};
    // One more than the highest index, since that index is itself valid and is looked up.
    std::vector<std::uint8_t> table(kMaxLengthIndex + 1);
    fillLengthSlotTable(table.data());
    for (const auto& c : cases) {
        EXPECT_EQ(lengthSlotOf(c.index), c.slot) << c.index;
        EXPECT_EQ(table[c.index], c.slot) << c.index;
    }
    // Covers the indexes between the boundaries too. ASSERT stops at the first mismatch instead of
    // reporting thousands.
    for (int i = 0; i <= kMaxLengthIndex; ++i) ASSERT_EQ(table[i], lengthSlotOf(i)) << i;
}

TEST(SlotTables, DistanceBoundariesByComparisonAndByTable) {
    const SlotCase cases[] = {{0, 0},      {4, 4},      {5, 5},      {6, 5},
                              {7, 6},      {12, 7},     {13, 8},     {192, 15},
                              {193, 16},   {1024, 20},  {1025, 21},  {24576, 29},
                              {24577, 30}, {32768, 30}, {32769, 31}, {64005, 31}};
    std::vector<std::uint8_t> table(kMaxDistanceIndex + 1);
    fillDistanceSlotTable(table.data());
    for (const auto& c : cases) {
        EXPECT_EQ(distanceSlotOf(c.index), c.slot) << c.index;
        EXPECT_EQ(table[c.index], c.slot) << c.index;
    }
    for (int i = 0; i <= kMaxDistanceIndex; ++i) ASSERT_EQ(table[i], distanceSlotOf(i)) << i;
}

TEST(SlotTables, EverySlotEndsWhereTheNextBegins) {
    // A slot's extra bits cover exactly its range, except the two last slots
    // whose ranges are cut by the window (15 bits hold more than they use).
    for (int s = 0; s + 1 < kSlots; ++s) {
        // Extra bits count upward from the base, so a gap or overlap would leave some index with
        // no encoding or with two. Length slot 28 starts at 256 with 6 extra bits, and 256 + 64 =
        // 320 is the base of slot 29.
        EXPECT_EQ(kLengthSlots[s].base + (1 << kLengthSlots[s].extraBits), kLengthSlots[s + 1].base)
            << "length slot " << s;
        EXPECT_EQ(kDistanceSlots[s].base + (1 << kDistanceSlots[s].extraBits),
                  kDistanceSlots[s + 1].base)
            << "distance slot " << s;
    }
    EXPECT_LE(kMaxDistanceIndex - kDistanceSlots[31].base, (1 << 15) - 1);
    // Tests the whole index without subtracting the last slot's base, which is stricter than
    // needed: if the index fits in 15 bits, so does its offset.
    EXPECT_LE(kMaxLengthIndex, (1 << 15) - 1);
}

// The canonical codes, written most significant bit first as in RFC 1951.
std::uint32_t plain(const std::uint32_t stored, int length) {
    // Reversing the same number of bits twice gives back the original, so the stored 0111 of
    // length 4 becomes 1110.
    return reverseBits(stored, length);
}

TEST(AssignCodes, CanonicalExampleOfRfc1951) {
    // Lengths 3,3,3,3,3,2,4,4 give 010 011 100 101 110 00 1110 1111.
    const std::uint8_t lengths[8] = {3, 3, 3, 3, 3, 2, 4, 4};
    const std::uint32_t expected[8] = {0b010, 0b011, 0b100, 0b101, 0b110, 0b00, 0b1110, 0b1111};
    std::uint32_t codes[8];
    // The first code of each length follows from the counts: one 2-bit code makes the 3-bit codes
    // start at (0 + 1) * 2 = 010, and five of those make the 4-bit codes start at (2 + 5) * 2 =
    // 1110.
    assignCodes(lengths, codes, 8);
    for (int s = 0; s < 8; ++s) EXPECT_EQ(plain(codes[s], lengths[s]), expected[s]) << s;
    // Stored bit-reversed: the first bit sent is bit 0.
    EXPECT_EQ(codes[6], 0b0111u);
}

TEST(AssignCodes, SingleSymbolGetsCodeZeroInEveryAlphabet) {
    for (int symbols : {kLitLenSymbols, kDistSymbols, kCodeLenSymbols}) {
        std::vector<std::uint8_t> lengths(symbols, 0);
        // Filled with 99 so that the checks below prove both entries were written: the used last
        // symbol, and symbol 0, whose length is 0 and which must get code 0.
        std::vector<std::uint32_t> codes(symbols, 99);
        lengths[symbols - 1] = 1;
        assignCodes(lengths.data(), codes.data(), symbols);
        EXPECT_EQ(codes[symbols - 1], 0u);
        EXPECT_EQ(codes[0], 0u);
    }
}

TEST(AssignCodes, EqualLengthsOrderedBySymbolNumber) {
    // Two symbols of length 1: the lower symbol gets 0, the higher 1.
    std::uint8_t lengths[5] = {0, 0, 1, 0, 1};
    std::uint32_t codes[5];
    assignCodes(lengths, codes, 5);
    EXPECT_EQ(codes[2], 0u);
    EXPECT_EQ(codes[4], 1u);
}

// Canonical codes the slow way: symbols sorted by (length, symbol), the first code 0,
// each next (previous + 1) shifted by the difference of lengths.
std::vector<std::uint32_t> assignBySorting(const std::vector<std::uint8_t>& lengths) {
    std::vector<int> order;
    for (int s = 0; s < static_cast<int>(lengths.size()); ++s) {
        if (lengths[s] != 0) order.push_back(s);
    }
    // The symbols were collected in ascending order, and a stable sort keeps that order among
    // equal lengths, as canonical codes require.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return lengths[a] < lengths[b]; });
    std::vector<std::uint32_t> codes(lengths.size(), 0);
    if (order.size() <= 1) return codes;
    std::uint32_t code = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        // After the last 3-bit code 110, a 4-bit symbol gets (6 + 1) << 1 = 1110. Equal lengths
        // shift by 0 and simply count up.
        if (k > 0) code = (code + 1) << (lengths[order[k]] - lengths[order[k - 1]]);
        codes[order[k]] = reverseBits(code, lengths[order[k]]);
    }
    return codes;
}

TEST(AssignCodes, CountingEqualsSortingForAnyLengths) {
    std::mt19937 rng(3);
    for (int round = 0; round < 500; ++round) {
        const int symbols = round % 3 == 0 ? 288 : round % 3 == 1 ? 32 : 16;
        std::vector<std::uint8_t> lengths(symbols);
        // Lengths run up to 30 and need not form a valid prefix code: with a maximum of 1, many
        // symbols share the two possible 1-bit codes. Both methods must still agree, and the fixed
        // seed repeats the same rounds on each run.
        const int maxLength = 1 + static_cast<int>(rng() % 30);
        for (auto& l : lengths)
            l = rng() % 3 == 0 ? 0 : static_cast<std::uint8_t>(1 + rng() % maxLength);
        std::vector<std::uint32_t> codes(symbols);
        assignCodes(lengths.data(), codes.data(), symbols);
        ASSERT_EQ(codes, assignBySorting(lengths)) << "round " << round;
    }
}

TEST(FixedCodes, EqualTheFixedCodesOfRfc1951) {
    LitLenCodes litLen;
    DistCodes dist;
    loadFixedCodes(litLen, dist);
    struct Case {
        int symbol, length;
        std::uint32_t code;
    };
    // First and last symbol of each run of equal lengths. Codes rise by one within a run, so 0x30
    // + 143 = 0xBF and 0x190 + 111 = 0x1FF.
    const Case cases[] = {
        {0, 8, 0x30},   {143, 8, 0xBF}, {144, 9, 0x190}, {255, 9, 0x1FF},
        {256, 7, 0x00}, {279, 7, 0x17}, {280, 8, 0xC0},  {287, 8, 0xC7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(litLen.length[c.symbol], c.length) << c.symbol;
        EXPECT_EQ(plain(litLen.code[c.symbol], c.length), c.code) << c.symbol;
    }
    for (int s = 0; s < kDistSymbols; ++s) {
        EXPECT_EQ(dist.length[s], 5);
        // All distance codes have 5 bits, so in canonical order each code equals its symbol number
        // once the bits are turned back.
        EXPECT_EQ(plain(dist.code[s], 5), static_cast<std::uint32_t>(s));
    }
}

}  // namespace
}  // namespace core
