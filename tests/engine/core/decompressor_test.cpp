// Decompression of hand-worked block records, damaged input, and the
// agreement of the table-driven decoder with the tree walk.
#include <gtest/gtest.h>

#include <random>

#include "engine/core/block_io.h"
#include "tests/engine/core/decode_helpers.h"

namespace core::testing {
namespace {

Bytes repeat(std::uint8_t b, int n) {
    return Bytes(n, b);
}
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes pseudoRandom(int n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}
Bytes storedRecord(const Bytes& data) {
    Bytes r = {0, static_cast<std::uint8_t>(data.size()),
               static_cast<std::uint8_t>(data.size() >> 8)};
    return concat(r, data);
}
std::uint32_t checksumOf(const Bytes& b) {
    Lanes l{};
    addToChecksum(l, b.data(), b.size());
    return lanesValue(l);
}

// Records worked out by hand from the stream format:
//
// Fixed codes, "aaaaaaaaaa": literal 'a' (8-bit code 10010001, sent first bit
// first: byte 89h), then at the second byte the run of nine 'a' as length 9
// distance 1: length slot 7 (7-bit code 0000111, no extra bits) and distance
// slot 0 (00000). 20 bits; the byte holding bit 20 is counted: 6 bytes.
const Bytes kFixedRun = {0x01, 0x0A, 0x00, 0x89, 0x70, 0x00};

// Per-block codes, ten zero bytes as one match of length 10, distance 1 (the
// byte before the block is 0): the only literal/length symbol is length slot
// 8 and the only distance slot 0, each coded with one 0 bit. Description:
// K=1, code-length-code lengths 1 and 1; D=1, Od=0, value 1; L=9, Ol=0,
// eight 0 values and a 1; N=0. Then the tokens: 0 (slot 8), 0 (its extra
// bit), 0 (distance slot 0). 54 bits; next free bit in byte 9.
const Bytes kSingleSymbol = {0x01, 0x0A, 0x00, 0x11, 0x11, 0xC0, 0x04, 0x00, 0x02, 0x00};

// A text block, folded data "A" CR (raw length 2), literals only: K=1 with
// lengths 1, 1; D=0; L=0; N=66, On=0, values 1 for CR (13) and 'A' (65),
// giving CR code 0 and 'A' code 1; tokens 1, 0. Restores "A" CR LF.
const Bytes kTextBlock = {0x03, 0x02, 0x00, 0x11, 0x01, 0x00, 0x42, 0x00, 0x00,
                          0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00};

struct VectorCase {
    const char* what;
    Bytes data;
    std::uint8_t flags;
    Bytes expected;
    int consumed;            // of the last block record
    std::uint32_t checksum;  // every block starts again at lane 0
};

std::vector<VectorCase> vectorCases() {
    const Bytes random32000 = pseudoRandom(32000, 7);
    return {
        {"fixed-code run", kFixedRun, qub::kFlagFixedTables, repeat('a', 10), 6, 0x00006161},
        {"one symbol, one 0 bit each", kSingleSymbol, 0, repeat(0, 10), 10, 0},
        {"text block unfolded", kTextBlock, 0, {'A', 13, 10}, 17, 0x000A0D41},
        {"stored abc", storedRecord({'a', 'b', 'c'}), 0, {'a', 'b', 'c'}, 6, 0x00636261},
        {"stored 32000 bytes", concat({0x00, 0x00, 0x7D}, random32000), 0, random32000, 32003,
         checksumOf(random32000)},
        // A stored block after a text block: its CR is not unfolded.
        {"stored after text",
         concat(kTextBlock, storedRecord({13, 'x'})),
         0,
         {'A', 13, 10, 13, 'x'},
         5,
         0x000A754C},
        // A fixed-code block after a stored one sees the stored bytes as history.
        {"fixed after stored", concat(storedRecord({'q'}), kFixedRun), qub::kFlagFixedTables,
         concat({'q'}, repeat('a', 10)), 6, 0x00006110},
    };
}

TEST(DecodeVectors, HandWorkedRecordsRestoreTheirBytesWithBothDecoders) {
    for (const auto& c : vectorCases()) {
        for (bool simple : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (simple ? " (tree walk)" : " (tables)"));
            const qub::EntryHeader h =
                headerFor(static_cast<std::uint32_t>(c.expected.size()), c.flags, c.checksum);
            const Decoded d = decodeEntry(c.data, h, simple);
            EXPECT_EQ(d.checksum, c.checksum);
            EXPECT_EQ(d.result, DecompressResult::Done);
            EXPECT_EQ(d.output, c.expected);
            EXPECT_TRUE(d.good);
            EXPECT_EQ(d.consumed, c.consumed);
            EXPECT_EQ(d.filesDone, 1);
        }
    }
}

TEST(DecodeVectors, ChecksumOfTheRestoredBytes) {
    EXPECT_EQ(checksumOf({'a', 'b', 'c'}), 0x00636261u);
    EXPECT_EQ(checksumOf(repeat('a', 10)), 0x00006161u);
    EXPECT_EQ(checksumOf({'A', 13, 10}), 0x000A0D41u);
}

TEST(DecodeEntry, EmptyEntryReadsNothingAndHasChecksumZero) {
    const Decoded d = decodeEntry({}, headerFor(0, 0), false);
    EXPECT_EQ(d.result, DecompressResult::Done);
    EXPECT_TRUE(d.output.empty());
    EXPECT_EQ(d.checksum, 0u);
    EXPECT_TRUE(d.good);
    EXPECT_TRUE(d.bars.empty());
    EXPECT_EQ(d.filesDone, 1);
}

TEST(DecodeEntry, TestModeWritesNothingAndGivesTheSameChecksum) {
    const qub::EntryHeader h = headerFor(3, 0, checksumOf({'A', 13, 10}));
    const Decoded extract = decodeEntry(kTextBlock, h, false, false);
    const Decoded test = decodeEntry(kTextBlock, h, false, true);
    EXPECT_TRUE(test.output.empty());
    EXPECT_EQ(test.checksum, extract.checksum);
    EXPECT_TRUE(test.good);
}

TEST(DecodeEntry, ProgressGetsEachBlocksProducedBytesAndEscBreaks) {
    const Bytes data = concat(kTextBlock, storedRecord({1, 2, 3, 4}));
    const Decoded d = decodeEntry(data, headerFor(7, 0), false);
    EXPECT_EQ(d.bars, (std::vector<std::uint32_t>{3, 4}));

    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodMama, false), kSetUpReady);
    MemoryHost host;
    host.files[kArchive] = data;
    host.openForReading(kArchive, 0);
    host.escAfterBars = 1;
    s.header = headerFor(7, 0);
    EXPECT_EQ(decompressEntry(s, host), DecompressResult::Break);
    EXPECT_TRUE(s.userBreak);
    EXPECT_EQ(host.output, (Bytes{'A', 13, 10}));
    EXPECT_EQ(host.filesDone, 0);
}

TEST(DecodeEntry, ReadsAheadAndLeavesTheNextEntryToItsOffset) {
    // Two entries back to back; the caller finds the second by its offset.
    const Bytes first = kFixedRun;
    const Bytes second = kSingleSymbol;
    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodMama, false), kSetUpReady);
    MemoryHost host;
    host.files[kArchive] = concat(first, second);
    host.openForReading(kArchive, 0);
    s.header = headerFor(10, qub::kFlagFixedTables);
    ASSERT_EQ(decompressEntry(s, host), DecompressResult::Done);
    EXPECT_EQ(host.pos, static_cast<long long>(first.size() + second.size()));
    // A non-fixed entry after a fixed one, and a fixed one again.
    host.output.clear();
    host.pos = static_cast<long long>(first.size());
    s.header = headerFor(10, 0);
    ASSERT_EQ(decompressEntry(s, host), DecompressResult::Done);
    EXPECT_EQ(host.output, repeat(0, 10));
    host.output.clear();
    host.pos = 0;
    s.header = headerFor(10, qub::kFlagFixedTables);
    ASSERT_EQ(decompressEntry(s, host), DecompressResult::Done);
    EXPECT_EQ(host.output, repeat('a', 10));
}

TEST(DecodeEntry, DiskFullOnTheOutput) {
    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodMama, false), kSetUpReady);
    MemoryHost host;
    host.files[kArchive] = kFixedRun;
    host.openForReading(kArchive, 0);
    host.outputCapacity = 4;
    s.header = headerFor(10, qub::kFlagFixedTables);
    EXPECT_EQ(decompressEntry(s, host), DecompressResult::Failed);
    EXPECT_EQ(host.diskFulls, 1);
}

// The restored bytes reach the output in writes of whole stages, the rest in
// one write at the end of the entry's data, whatever the blocks' sizes; a
// disk that fills in a later stage ends the entry as on the first.
TEST(DecodeEntry, OutputGoesInWholeStagesAndTheRestAtTheEnd) {
    struct Case {
        const char* what;
        std::vector<int> blocks;  // stored blocks of these sizes
        std::vector<long> writes;
    };
    const long stage = kOutputStageSize;
    const std::vector<Case> cases = {
        {"one short block", {5}, {5}},
        {"blocks filling a stage exactly", {32000, 32000, 1536}, {stage}},
        {"six full blocks and a short one",
         {32000, 32000, 32000, 32000, 32000, 32000, 17},
         {stage, stage, 192017 - 2 * stage}},
        {"a block that ends one byte into the next stage", {32000, 32000, 1537}, {stage, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data, expected;
        for (std::size_t k = 0; k < c.blocks.size(); ++k) {
            const Bytes part = pseudoRandom(c.blocks[k], static_cast<unsigned>(k));
            data = concat(data, storedRecord(part));
            expected = concat(expected, part);
        }
        CoreState s;
        ASSERT_EQ(coreSetUp(s, kMethodMama, false), kSetUpReady);
        MemoryHost host;
        host.files[kArchive] = data;
        host.openForReading(kArchive, 0);
        s.header = headerFor(static_cast<std::uint32_t>(expected.size()), 0, checksumOf(expected));
        ASSERT_EQ(decompressEntry(s, host), DecompressResult::Done);
        EXPECT_EQ(host.output, expected);
        EXPECT_EQ(host.outputWrites, c.writes);
        EXPECT_TRUE(verifyChecksum(s));

        // The disk fills inside the last write.
        CoreState full;
        ASSERT_EQ(coreSetUp(full, kMethodMama, false), kSetUpReady);
        MemoryHost small;
        small.files[kArchive] = data;
        small.openForReading(kArchive, 0);
        small.outputCapacity = static_cast<long long>(expected.size()) - 1;
        full.header = s.header;
        EXPECT_EQ(decompressEntry(full, small), DecompressResult::Failed);
        EXPECT_TRUE(full.failed);
        EXPECT_EQ(small.diskFulls, 1);
        EXPECT_EQ(small.filesDone, 0);
    }
}

// Where the output's drive must meet each block's write at that block (a
// size limit, write protection, a fault), each block is written as it is
// restored, and a disk that fills stops the entry at that very block, before
// its step of the bar: the later stages would show one step more.
TEST(DecodeEntry, OutputThatMayNotGatherIsWrittenBlockByBlock) {
    Bytes data, expected;
    for (unsigned k = 0; k < 3; ++k) {
        const Bytes part = pseudoRandom(32000, k);
        data = concat(data, storedRecord(part));
        expected = concat(expected, part);
    }
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "the disk fills in the second block" : "room for all");
        CoreState s;
        ASSERT_EQ(coreSetUp(s, kMethodMama, false), kSetUpReady);
        MemoryHost host;
        host.outputGathers = false;
        host.files[kArchive] = data;
        host.openForReading(kArchive, 0);
        if (full) host.outputCapacity = 40000;
        s.header = headerFor(static_cast<std::uint32_t>(expected.size()), 0, checksumOf(expected));
        if (!full) {
            ASSERT_EQ(decompressEntry(s, host), DecompressResult::Done);
            EXPECT_EQ(host.output, expected);
            EXPECT_EQ(host.outputWrites, (std::vector<long>{32000, 32000, 32000}));
            continue;
        }
        EXPECT_EQ(decompressEntry(s, host), DecompressResult::Failed);
        EXPECT_EQ(host.outputWrites, (std::vector<long>{32000, 32000}));
        EXPECT_EQ(host.bars.size(), 1u);
        EXPECT_EQ(host.diskFulls, 1);
    }
}

// Damaged records: the entry stops, nothing of the bad block is written, and
// the checksum comparison reports the entry bad even where its lanes match.
struct DamageCase {
    const char* what;
    Bytes data;
    std::uint8_t flags;
    std::uint32_t size;
    Bytes written;  // what reaches the output before the damage
};

std::vector<DamageCase> damageCases() {
    Bytes badSymbol = kSingleSymbol;
    badSymbol[9] = 0x08;  // the token's literal/length bit is 1: no such code
    return {
        {"stored raw length above 32000", concat({0, 0x01, 0x7D}, repeat(1, 32000)), 0, 40000, {}},
        {"block that restores nothing", {0x01, 0x00, 0x00, 0x00}, 0, 5, {}},
        {"stored record past the data", concat({0, 10, 0}, repeat(1, 5)), 0, 10, {}},
        {"data ends before the size", storedRecord({1, 2, 3}), 0, 10, {1, 2, 3}},
        {"data ends inside a record header", concat(storedRecord({1, 2}), {0x00}), 0, 10, {1, 2}},
        {"unset literal/length code", badSymbol, 0, 10, {}},
        // Fixed codes: length 2 with distance slot 31 at the block's first byte.
        {"match before the window",
         {0x01, 0x02, 0x00, 0x80, 0x0F, 0x00, 0x00},
         qub::kFlagFixedTables,
         2,
         {}},
        // Fixed codes: 'a', then length 2 distance 1 with one byte left.
        {"match past the block end",
         {0x01, 0x02, 0x00, 0x89, 0x00, 0x00},
         qub::kFlagFixedTables,
         2,
         {}},
        // K=0, one code-length-code length, then D=63.
        {"more than 32 distance slots", {0x01, 0x05, 0x00, 0x10, 0x3F, 0x00, 0x00}, 0, 5, {}},
        // Fixed codes over zeros: the bit stream runs far past the two bytes there are.
        {"bit stream past the data", {0x01, 0x64, 0x00, 0x89}, qub::kFlagFixedTables, 100, {}},
        // Coded block, literals only, asking for a match: no distance tree.
        // K=1 (lengths 1, 1); D=0; L=1, Ol=0, value 1; N=1, On=0, value 1:
        // literal 0 and length slot 0 with one bit each; the token 1 is a match.
        {"match without distance codes",
         {0x01, 0x05, 0x00, 0x11, 0x01, 0x04, 0x30, 0x00, 0x0C},
         0,
         5,
         {}},
    };
}

TEST(DecodeDamage, StopsTheEntryWithoutCrashingAndReportsItBad) {
    for (const auto& c : damageCases()) {
        for (bool simple : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (simple ? " (tree walk)" : " (tables)"));
            // A stored checksum that matches the written bytes: still bad.
            const Decoded d =
                decodeEntry(c.data, headerFor(c.size, c.flags, checksumOf(c.written)), simple);
            EXPECT_EQ(d.result, DecompressResult::Damaged);
            EXPECT_EQ(d.output, c.written);
            EXPECT_FALSE(d.good);
            EXPECT_EQ(d.filesDone, 1);
        }
    }
}

// Both decoders on the same bytes: same result, output, checksum and
// consumed count.
void expectDecodersAgree(const Bytes& data, const qub::EntryHeader& h) {
    const Decoded fast = decodeEntry(data, h, false);
    const Decoded tree = decodeEntry(data, h, true);
    ASSERT_EQ(fast.result, tree.result);
    ASSERT_EQ(fast.output, tree.output);
    ASSERT_EQ(fast.checksum, tree.checksum);
    if (fast.result == DecompressResult::Done) {
        ASSERT_EQ(fast.consumed, tree.consumed);
    }
}

TEST(DecodeOracle, TablesAndTreeWalkAgreeOnEveryBitFlipOfTheVectors) {
    for (const auto& c : vectorCases()) {
        if (c.data.size() > 100) continue;
        SCOPED_TRACE(c.what);
        const qub::EntryHeader h =
            headerFor(static_cast<std::uint32_t>(c.expected.size()), c.flags);
        for (std::size_t bit = 0; bit < c.data.size() * 8; ++bit) {
            Bytes m = c.data;
            m[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
            expectDecodersAgree(m, h);
        }
    }
}

TEST(DecodeOracle, TablesAndTreeWalkAgreeOnRandomRecords) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        Bytes data =
            pseudoRandom(40 + static_cast<int>(rng() % 3000), static_cast<unsigned>(round));
        data[0] = static_cast<std::uint8_t>(1 + 2 * (rng() % 2));
        const int raw = 1 + static_cast<int>(rng() % 2000);
        data[1] = static_cast<std::uint8_t>(raw);
        data[2] = static_cast<std::uint8_t>(raw >> 8);
        const std::uint8_t flags = rng() % 2 ? qub::kFlagFixedTables : 0;
        expectDecodersAgree(data, headerFor(static_cast<std::uint32_t>(raw) * 2, flags));
    }
}

}  // namespace
}  // namespace core::testing
