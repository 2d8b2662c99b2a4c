// Core set-up: its three results, the buffers it obtains and their order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/tables.h"

namespace core {
namespace {

// Hands out heap blocks; fails the n-th request (counted from 1) or offsets
// it by one byte, and remembers the sizes asked for.
class ScriptedAllocator : public CoreAllocator {
  public:
    // Zero switches a fault off, since requests are counted from 1.
    int failAt = 0;
    int misalignAt = 0;
    std::vector<std::size_t> sizes;

    void* obtain(std::size_t bytes) override {
        sizes.push_back(bytes);
        const int n = static_cast<int>(sizes.size());
        if (n == failAt) return nullptr;
        // aligned_alloc needs a size that is a multiple of the alignment. The rounding gives at
        // least bytes + 17, so a block handed out one byte further on still has its full length.
        auto* p = static_cast<std::uint8_t*>(std::aligned_alloc(16, (bytes + 32) / 16 * 16));
        if (n == misalignAt) {
            // Only the original address may be freed, so it is kept here for release to find from
            // the shifted one.
            shifted_.push_back(p);
            return p + 1;
        }
        return p;
    }
    void release(void* block) override {
        for (auto* p : shifted_) {
            if (p + 1 == block) {
                std::free(p);
                return;
            }
        }
        std::free(block);
    }

  private:
    std::vector<std::uint8_t*> shifted_;
};

TEST(CoreSetUp, ObtainsTheBuffersInOrderWithTheirSizes) {
    struct Case {
        int method;
        bool compressing;
        std::vector<std::size_t> sizes;
    };
    // Methods Mama and None get two more buffers of 64032 bytes than Little. Without compressing,
    // only the first two buffers are asked for.
    const Case cases[] = {
        {kMethodMama, true, {64016, 32016, 64032, 64032, 65536, 64}},
        {kMethodNone, true, {64016, 32016, 64032, 64032, 65536, 64}},
        {kMethodLittle, true, {64016, 32016, 65536, 64}},
        {kMethodMeia, false, {64016, 32016}},
    };
    for (const auto& c : cases) {
        ScriptedAllocator a;
        CoreState s;
        EXPECT_EQ(coreSetUp(s, c.method, c.compressing, &a), kSetUpReady);
        EXPECT_EQ(a.sizes, c.sizes) << "method " << c.method;
        EXPECT_EQ(s.head != nullptr, c.compressing);
    }
}

TEST(CoreSetUp, FirstUnmetNeedGivesNotEnoughMemoryAndKeepsNothing) {
    // Six covers each request of a compressing set-up. Buffers obtained before the failing one
    // must not stay in the state, so even the first pointer is null again.
    for (int failAt = 1; failAt <= 6; ++failAt) {
        ScriptedAllocator a;
        a.failAt = failAt;
        CoreState s;
        EXPECT_EQ(coreSetUp(s, kMethodMeia, true, &a), kSetUpNoMemory) << failAt;
        EXPECT_EQ(a.sizes.size(), static_cast<std::size_t>(failAt)) << "nothing asked afterwards";
        EXPECT_EQ(s.window, nullptr);
        EXPECT_EQ(s.head, nullptr);
    }
}

TEST(CoreSetUp, MisalignedBufferGivesMisalignedResult) {
    // Tries the first two buffers and a later one, since a set-up that checked only its first
    // buffer would pass with 1 alone.
    for (int at : {1, 2, 5}) {
        ScriptedAllocator a;
        a.misalignAt = at;
        CoreState s;
        EXPECT_EQ(coreSetUp(s, kMethodMama, true, &a), kSetUpMisaligned) << at;
        EXPECT_EQ(s.window, nullptr);
    }
}

TEST(CoreSetUp, PreparesSlotTablesForMethodsZeroAndOneAndFixedCodesForZero) {
    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodNone, true), kSetUpReady);
    // 703 and 704 are neighbours on either side of a slot boundary, so a table filled one place
    // off fails here.
    EXPECT_EQ(s.linkLow[704], 31);
    EXPECT_EQ(s.linkLow[703], 30);
    EXPECT_EQ(s.linkHigh[32769], 31);
    EXPECT_EQ(s.linkHigh[4], 4);
    EXPECT_EQ(s.fixedLitLen.length[256], 7);
    EXPECT_EQ(s.fixedDist.length[31], 5);
    for (int i = 0; i < kHashSize; ++i) ASSERT_EQ(s.head[i], kNoPosition);
    // Set-up again, for another method, gives fresh buffers.
    ASSERT_EQ(coreSetUp(s, kMethodLittle, true), kSetUpReady);
    // Method Little uses no slot tables; a pointer still set would be left over from the earlier
    // set-up.
    EXPECT_EQ(s.linkLow, nullptr);
}

TEST(EntryHeaderLayout, EncodesEveryFieldLittleEndianAtItsOffset) {
    qub::EntryHeader h;
    // The bytes of a multi-byte field differ from one another, so a wrong byte order or a shifted
    // field shows up.
    h.entryLength = 0x01020304;
    h.size = 0x0A0B0C0D;
    h.dateTime = 0x11223344;
    h.attr = 0x20;
    h.flags = qub::kFlagFixedTables | qub::kFlagPassword;
    h.checksum = 0x00636261;
    h.name = {'A', 0, 0, 0, 0, 0, 0, 0};
    h.ext = {'T', 'X', 'T'};
    h.pathLength = 4;
    h.commentLength = 0x0102;
    const qub::EntryHeaderBytes expected = {0x94, 0x1C, 0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B,
                                            0x0A, 0x44, 0x33, 0x22, 0x11, 0x20, 0x0C, 0x00, 0x61,
                                            0x62, 0x63, 0x00, 'A',  0,    0,    0,    0,    0,
                                            0,    0,    'T',  'X',  'T',  4,    0x02, 0x01};
    EXPECT_EQ(qub::buildEntryHeader(h), expected);
    qub::EntryHeader back;
    ASSERT_TRUE(qub::parseEntryHeader(expected.data(), expected.size(), back));
    // Building again from the parsed header shows that parsing loses no field.
    EXPECT_EQ(qub::buildEntryHeader(back), expected);
}

}  // namespace
}  // namespace core
