// The compress driver on a multiple-volume set: an entry split over two
// disks, then an entry whose header no longer fits and so starts whole on
// the next disk; both restored across the volumes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/core/checksum.h"
#include "engine/core/compressor.h"
#include "engine/core/decompressor.h"
#include "tests/engine/core/header_at.h"
#include "tests/engine/core/memory_host.h"

namespace core::testing {
namespace {

const std::string kSet = "A:\\SET.QUB";
const std::array<std::uint8_t, 12> kSetHeader = {0xAD, 0x36, 0x22, 0x00, 2, 0, 0, 0, 0, 0, 0, 0};
constexpr long long kDisk = 30000;

Bytes restoreFrom(const MemoryHost& written, const std::string& volume, long long headerOffset,
                  bool& good) {
    CoreState d;
    EXPECT_EQ(coreSetUp(d, kMethodMama, false), kSetUpReady);
    MemoryHost reader;
    reader.files = written.files;
    d.header = headerAt(reader.files[volume], static_cast<std::size_t>(headerOffset));
    reader.openForReading(volume, headerOffset + 35 + d.header.pathLength);
    reader.answers = std::deque<bool>(5, true);
    d.archiveName = kSet;
    d.volumeName = volume;
    good = decompressEntry(d, reader) == DecompressResult::Done && verifyChecksum(d);
    return reader.output;
}

TEST(RoundTripVolumes, EntriesSplitAndMovedToTheNextDiskAreRestored) {
    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodMama, true), kSetUpReady);
    MemoryHost host;
    host.freeDefault = kDisk;
    host.answers = std::deque<bool>(5, true);
    s.multipleVolume = true;
    s.archiveName = s.volumeName = kSet;
    s.archiveHeader = kSetHeader;
    host.createVolume(kSet);
    host.archiveWrite(kSetHeader.data(), 12);
    s.remainingSpace = static_cast<std::int32_t>(kDisk - 12);

    // Entry 1, stored: 39 header bytes, then 29949 of the first record on
    // the first disk; the rest (2054) and a second record of 27876 + 3
    // after the continuation header on the second, leaving it 20 bytes.
    Bytes one(32000 + 27876);
    std::mt19937 rng(5);
    for (auto& b : one) b = static_cast<std::uint8_t>(rng());
    host.source = one;
    compressEntry(s, host, "SUB\\ONE.BIN");
    ASSERT_FALSE(s.failed || s.userBreak);
    EXPECT_EQ(s.remainingSpace, 20);

    // Entry 2 needs 35 header bytes: it starts on the third disk.
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "entry two, line\r\n";
    const Bytes two(text.begin(), text.end());
    host.source = two;
    compressEntry(s, host, "TWO.TXT");
    ASSERT_FALSE(s.failed || s.userBreak);

    ASSERT_EQ(host.files.size(), 3u);
    EXPECT_EQ(host.prompts,
              (std::vector<std::string>{"Enter next volume A:\\SET.001      Enter to continue ",
                                        "Enter next volume A:\\SET.002      Enter to continue "}));
    const qub::EntryHeader first = headerAt(host.files[kSet], 12);
    const qub::EntryHeader cont = headerAt(host.files["A:\\SET.001"], 12);
    const qub::EntryHeader moved = headerAt(host.files["A:\\SET.002"], 12);
    EXPECT_EQ(first.flags, qub::kFlagContinuesNext);
    EXPECT_EQ(first.checksum, 0u);
    EXPECT_EQ(first.pathLength, 4);
    EXPECT_EQ(cont.flags, qub::kFlagContinuesPrev);
    EXPECT_EQ(cont.pathLength, 0);
    EXPECT_EQ(cont.entryLength, 35u + 2054 + 27879);
    EXPECT_EQ(moved.flags, 0);
    EXPECT_EQ(std::string(moved.name.begin(), moved.name.begin() + 3), "TWO");
    EXPECT_EQ(moved.entryLength + 12, host.files["A:\\SET.002"].size());
    for (const auto& [name, bytes] : host.files)
        EXPECT_LE(static_cast<long long>(bytes.size()), kDisk) << name;
    // The continuation volumes begin with the header without count and total.
    EXPECT_EQ(Bytes(host.files["A:\\SET.002"].begin(), host.files["A:\\SET.002"].begin() + 12),
              (Bytes{0xAD, 0x36, 0x22, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));

    bool good = false;
    EXPECT_TRUE(restoreFrom(host, kSet, 12, good) == one);
    EXPECT_TRUE(good);
    EXPECT_TRUE(restoreFrom(host, "A:\\SET.002", 12, good) == two);
    EXPECT_TRUE(good);
}

}  // namespace
}  // namespace core::testing
