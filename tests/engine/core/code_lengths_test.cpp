// Code lengths: the list order and tie-breaks that decide the bytes, and
// the fallback that keeps skewed codes within what a block can describe.
#include "engine/core/code_lengths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace core {
namespace {

using Construction = void (*)(const std::uint32_t*, int, InsertOrder, std::uint8_t*);

std::vector<int> lengthsOf(const std::vector<std::uint32_t>& freq, InsertOrder order,
                           Construction build = computeCodeLengths) {
    std::vector<std::uint8_t> len(freq.size(), 99);
    build(freq.data(), static_cast<int>(freq.size()), order, len.data());
    return std::vector<int>(len.begin(), len.end());
}

double kraft(const std::vector<std::uint8_t>& len) {
    double k = 0;
    for (int l : len)
        if (l != 0) k += 1.0 / static_cast<double>(1u << l);
    return k;
}

// Frequencies growing like the Fibonacci numbers make the deepest possible
// tree: one more level per symbol.
std::vector<std::uint32_t> fibonacci(int count) {
    std::vector<std::uint32_t> f(count);
    std::uint32_t a = 1, b = 1;
    for (int i = 0; i < count; ++i) {
        f[i] = a;
        std::uint32_t c = a + b;
        a = b;
        b = c;
    }
    return f;
}

TEST(CodeLengths, EqualFrequenciesFollowTheInsertionOrder) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> freq;
        InsertOrder order;
        std::vector<int> lengths;
    };
    const Case cases[] = {
        // Upward insertion lists higher symbols first among equals: C and B
        // are merged first, A stays alone at length 1.
        {"three equal literals", {5, 5, 5}, InsertOrder::Upward, {1, 2, 2}},
        // Downward insertion lists lower symbols first: 0 and 1 merge first.
        {"three equal distances", {5, 5, 5}, InsertOrder::Downward, {2, 2, 1}},
        // A new node goes in front of members of equal frequency: the node
        // of 1 + 1 is merged with the 2 of symbol 3 before symbol 2 is
        // touched. Placing it after its equals would give all four length 2.
        {"node before its equals", {1, 1, 2, 2}, InsertOrder::Upward, {3, 3, 1, 2}},
        {"absent symbols stay 0", {0, 7, 0, 0}, InsertOrder::Upward, {0, 1, 0, 0}},
        {"nothing used", {0, 0, 0}, InsertOrder::Downward, {0, 0, 0}},
        {"two symbols", {1, 1000}, InsertOrder::Downward, {1, 1}},
        {"skewed", {1, 2, 4, 8}, InsertOrder::Upward, {3, 3, 2, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lengthsOf(c.freq, c.order), c.lengths) << c.what;
        EXPECT_EQ(lengthsOf(c.freq, c.order, computeCodeLengthsListed), c.lengths) << c.what;
    }
}

// The queue form against the list form on frequencies full of ties (few
// distinct values, runs of equal nodes), skewed ones, and every alphabet
// size the writer uses, in both insertion orders.
TEST(CodeLengths, QueueFormGivesTheListFormsLengths) {
    std::uint32_t x = 99;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return x >> 8;
    };
    for (int n : {2, 3, 16, 32, 288}) {
        for (int pattern = 0; pattern < 8; ++pattern) {
            for (int round = 0; round < 40; ++round) {
                std::vector<std::uint32_t> freq(static_cast<std::size_t>(n));
                for (int s = 0; s < n; ++s) {
                    const std::uint32_t r = next();
                    switch (pattern) {
                        case 0:
                            freq[s] = r % 2;
                            break;  // 0 or 1
                        case 1:
                            freq[s] = 1 + r % 3;
                            break;  // three values
                        case 2:
                            freq[s] = r % 4 == 0 ? 0 : 1u << (r % 5);
                            break;  // powers of two
                        case 3:
                            freq[s] = r % 300;
                            break;
                        case 4:
                            freq[s] = r % 7 == 0 ? r % 32000 : r % 5;
                            break;
                        case 5:
                            freq[s] = static_cast<std::uint32_t>(s + 1);
                            break;  // a ramp
                        case 6:
                            freq[s] = 5;
                            break;  // all equal
                        default:
                            freq[s] = r % 3 == 0 ? 0 : 1u << (s % 14);
                            break;
                    }
                }
                for (InsertOrder order : {InsertOrder::Upward, InsertOrder::Downward}) {
                    EXPECT_EQ(lengthsOf(freq, order),
                              lengthsOf(freq, order, computeCodeLengthsListed))
                        << "n " << n << " pattern " << pattern << " round " << round;
                }
            }
        }
    }
    const std::vector<std::uint32_t> fib = fibonacci(24);
    for (InsertOrder order : {InsertOrder::Upward, InsertOrder::Downward})
        EXPECT_EQ(lengthsOf(fib, order), lengthsOf(fib, order, computeCodeLengthsListed));
}

TEST(CodeLengths, FullAlphabetGivesACompletePrefixCode) {
    std::vector<std::uint32_t> freq(288);
    std::uint32_t x = 12345;
    for (auto& f : freq) {
        x = x * 1103515245u + 12345u;
        f = (x >> 16) % 300;
    }
    std::vector<std::uint8_t> len(288);
    computeCodeLengths(freq.data(), 288, InsertOrder::Upward, len.data());
    EXPECT_DOUBLE_EQ(kraft(len), 1.0);
    for (int s = 0; s < 288; ++s) EXPECT_EQ(len[s] == 0, freq[s] == 0) << s;
}

TEST(CodeLengths, SkewedFrequenciesExceedTheDescriptionAndAreLimited) {
    // 21 symbols of Fibonacci counts (28656 in all, one block's worth):
    // plain lengths run from 1 to 20.
    constexpr int kUsed = 21;
    std::vector<std::uint32_t> freq(kLitLenSymbols, 0);
    const auto fib = fibonacci(kUsed);
    for (int i = 0; i < kUsed; ++i) freq[40 + i] = fib[i];
    std::vector<std::uint8_t> len(kLitLenSymbols);
    computeCodeLengths(freq.data(), kLitLenSymbols, InsertOrder::Upward, len.data());
    EXPECT_EQ(len[40 + kUsed - 1], 1);
    EXPECT_EQ(len[40], 20);
    EXPECT_FALSE(lengthsFitDescription(len.data(), 0, 256));

    limitCodeLengths(freq.data(), kLitLenSymbols, kLimitedMaxLength, len.data());
    EXPECT_TRUE(lengthsFitDescription(len.data(), 0, 256));
    EXPECT_LE(kraft(len), 1.0);
    EXPECT_DOUBLE_EQ(kraft(len), 1.0) << "the room left over is used again";
    for (int s = 0; s < kLitLenSymbols; ++s) {
        EXPECT_EQ(len[s] == 0, freq[s] == 0) << s;
        EXPECT_LE(len[s], kLimitedMaxLength);
    }
    // Rarer symbols never get shorter codes than more frequent ones.
    for (int i = 1; i < kUsed; ++i) EXPECT_GE(len[40 + i - 1], len[40 + i]) << i;
}

TEST(CodeLengths, DescriptionBoundsPerList) {
    struct Case {
        std::vector<std::uint8_t> lengths;
        bool fits;
    };
    const Case cases[] = {
        {{}, true},       {{0, 0, 0}, true}, {{1, 15}, true},       {{1, 16}, false},
        {{16, 30}, true}, {{17, 20}, false}, {{0, 3, 0, 17}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lengthsFitDescription(c.lengths.data(), 0, static_cast<int>(c.lengths.size())),
                  c.fits)
            << ::testing::PrintToString(std::vector<int>(c.lengths.begin(), c.lengths.end()));
    }
}

}  // namespace
}  // namespace core
