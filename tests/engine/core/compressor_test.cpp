// The compress driver and the block coder: entries byte for byte, worked
// out by hand from the format's rules, and the driver's header and progress
// behaviour.
#include "engine/core/compressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/checksum.h"
#include "engine/core/core.h"
#include "engine/core/match_finder.h"
#include "tests/engine/core/roundtrip_host.h"

namespace core {
namespace {

using enctest::Bytes;
using enctest::bytesOf;
using enctest::MemoryHost;

// Packs (value, bit count) fields the way the stream does: least
// significant bit first, bytes filled from bit 0.
Bytes packFields(const std::vector<std::pair<std::uint32_t, int>>& fields) {
    Bytes out;
    int bit = 0;
    for (const auto& [value, count] : fields) {
        for (int k = 0; k < count; ++k, ++bit) {
            if (bit % 8 == 0) out.push_back(0);
            if ((value >> k) & 1) out.back() |= static_cast<std::uint8_t>(1 << (bit % 8));
        }
    }
    if (bit % 8 == 0) out.push_back(0);  // the byte holding the next free bit
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Compressed {
    Bytes archive;
    MemoryHost host;
    qub::EntryHeader header;
    bool userBreak = false;
};

Compressed compress(int method, const Bytes& source, const std::string& name = "A.TXT",
                    const std::string& password = "") {
    Compressed r;
    CoreState s;
    EXPECT_EQ(coreSetUp(s, method, true), kSetUpReady);
    setPassword(s, password);
    r.host.source = source;
    r.host.info.dateTime = 0x5A215C84;
    r.host.info.attr = 0x20;
    compressEntry(s, r.host, name);
    EXPECT_FALSE(s.failed);
    r.userBreak = s.userBreak;
    r.archive = r.host.archive;
    r.header = s.header;
    return r;
}

// The 35-byte header the driver writes for "A.TXT" in the current directory.
Bytes headerBytes(std::uint32_t entryLength, std::uint32_t size, std::uint8_t flags,
                  std::uint32_t checksum) {
    auto le = [](std::uint32_t v, int n) {
        Bytes b;
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return b;
    };
    return concat({{0x94, 0x1C},
                   le(entryLength, 4),
                   le(size, 4),
                   {0x84, 0x5C, 0x21, 0x5A},  // time, date
                   {0x20, flags, 0x00},
                   le(checksum, 4),
                   {'A', 0, 0, 0, 0, 0, 0, 0},
                   {'T', 'X', 'T'},
                   {0x00, 0x00, 0x00}});
}

Bytes pseudoRandomBytes(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 23);
    }
    return out;
}

TEST(Encode, ShortTextWithMethod0UsesTheFixedCodesAndNoDescription) {
    // a b c a b c as literals (fixed codes 30h + byte, 8 bits), then the
    // probe finds "abcabc" 6 back: length index 4 = symbol 260 (7 bits,
    // code 4), distance index 5 = slot 5 (5 bits, code 5) with one extra bit
    // 0. 61 bits: the record ends with the byte holding bit 61.
    const Bytes record = {0x01, 0x0C, 0x00, 0x89, 0x49, 0xC9, 0x89, 0x49, 0xC9, 0x10, 0x0A};
    const Compressed c = compress(kMethodNone, bytesOf("abcabcabcabc"));
    EXPECT_EQ(c.archive,
              concat({headerBytes(35 + 11, 12, qub::kFlagFixedTables, 0x60606060), record}));
}

TEST(Encode, RandomBlockIsStored) {
    const Bytes source = pseudoRandomBytes(32000, 99);
    for (int method = kMethodNone; method <= kMethodMeia; ++method) {
        const Compressed c = compress(method, source);
        ASSERT_EQ(c.archive.size(), 35u + 3 + 32000) << method;
        EXPECT_EQ(Bytes(c.archive.begin() + 35, c.archive.begin() + 38), (Bytes{0x00, 0x00, 0x7D}))
            << method;
        EXPECT_TRUE(std::equal(source.begin(), source.end(), c.archive.begin() + 38)) << method;
        EXPECT_EQ(c.header.entryLength, 35u + 32003) << method;
    }
}

TEST(Encode, SingleLengthSymbolIsCodedAsOneZeroBit) {
    // 200 zero bytes: the byte before the block is 0, so the run test makes
    // the whole block one match of length 200 at distance 1. Length index
    // 198 is slot 26 (base 192, 5 extra bits), symbol 282; it is the only
    // literal/length symbol and distance slot 0 the only distance symbol:
    // both get length 1 and code 0.
    //
    // Description: lists D = 1 (slot 0 value 1), L = 27 (26 absent, then
    // value 1), N = 0; values 0 (26 times) and 1 (twice) make a code-length
    // code of two 1-bit codes, value 0 -> 0, value 1 -> 1; K = 1.
    std::vector<std::pair<std::uint32_t, int>> fields = {
        {1, 4},  {1, 4}, {1, 4},  // K, lengths of values 0 and 1
        {1, 6},  {0, 4}, {1, 1},  // D, Od, slot 0
        {27, 6}, {0, 4},          // L, Ol
    };
    for (int i = 0; i < 26; ++i) fields.push_back({0, 1});
    fields.push_back({1, 1});  // slot 26
    fields.push_back({0, 9});  // N
    fields.push_back({0, 1});  // symbol 282
    fields.push_back({6, 5});  // 198 - 192
    fields.push_back({0, 1});  // distance slot 0
    const Bytes stream = packFields(fields);

    for (int method : {kMethodMama, kMethodMeia}) {
        const Compressed c = compress(method, Bytes(200, 0));
        // No carriage return: a text block (flags 3) of raw length 200.
        const Bytes expected =
            concat({headerBytes(35 + 3 + static_cast<std::uint32_t>(stream.size()), 200, 0, 0),
                    {0x03, 0xC8, 0x00},
                    stream});
        EXPECT_EQ(c.archive, expected) << method;
    }
    // The raw reads of methods 1 and 2 make the same block non-text.
    for (int method : {kMethodStupid, kMethodLittle}) {
        const Compressed c = compress(method, Bytes(200, 0));
        ASSERT_GT(c.archive.size(), 38u);
        EXPECT_EQ(c.archive[35], 0x01) << method;
        EXPECT_EQ(Bytes(c.archive.begin() + 38, c.archive.end()), stream) << method;
    }
}

TEST(Encode, TextBlockRawLengthLeavesOutTheLineFeeds) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += "line ";
        text += std::to_string(i % 7);
        text += "\r\n";
    }
    const Bytes source = bytesOf(text);
    for (int method : {kMethodMama, kMethodMeia}) {
        const Compressed c = compress(method, source);
        ASSERT_GT(c.archive.size(), 38u);
        EXPECT_EQ(c.archive[35], 0x03) << method;
        const unsigned raw = c.archive[36] | (c.archive[37] << 8);
        EXPECT_EQ(raw, text.size() - 300) << method;
    }
    // With one lone carriage return the block is not a text block.
    const Compressed lone = compress(kMethodMama, bytesOf(text + "x\ry" + text));
    EXPECT_EQ(lone.archive[35], 0x01);
    EXPECT_EQ(lone.archive[36] | (lone.archive[37] << 8), 2 * text.size() + 3);
}

TEST(Encode, Method0StopsAtTheGiveUpMarkAndKeepsItsHeads) {
    // Random bytes cost more than 8 bits each in fixed codes: the one-pass
    // loop reaches output byte 31997 before the block's end and stops
    // there; the head table holds only what was inserted until then.
    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodNone, true), kSetUpReady);
    const Bytes block = pseudoRandomBytes(kMaxRaw, 17);
    std::memcpy(s.window + kBlockStart, block.data(), block.size());
    s.end = kBlockStart + kMaxRaw;
    s.firstBlock = true;
    prepareHeadTable(s);
    EXPECT_EQ(codeBlock(s), kCodeGaveUp);
    EXPECT_LT(s.cur, s.end);
    EXPECT_GT(s.cur, kBlockStart + 28000);
    int highest = 0;
    for (int i = 0; i < kHashSize; ++i)
        if (s.head[i] < kNoPosition) highest = std::max<int>(highest, s.head[i]);
    EXPECT_LE(highest, s.cur - 4);
    EXPECT_GE(highest, s.cur - 40) << "positions up to the stop were inserted";

    // The next block goes on from that head table, moved with the slide.
    std::vector<std::uint16_t> before(s.head, s.head + kHashSize);
    s.firstBlock = false;
    prepareHeadTable(s);
    for (int i = 0; i < kHashSize; ++i) {
        const int h = before[i];
        const int want = h < kNoPosition && h > kBlockStart ? h - kBlockStart : kNoPosition;
        ASSERT_EQ(s.head[i], want) << i;
    }
}

TEST(Encode, TinyAndEmptyFiles) {
    for (int method = kMethodNone; method <= kMethodMeia; ++method) {
        // An empty file: header only, checksum 0 (the key with a password).
        const Compressed empty = compress(method, {});
        const std::uint8_t fixed = method == kMethodNone ? qub::kFlagFixedTables : 0;
        EXPECT_EQ(empty.archive, headerBytes(35, 0, fixed, 0)) << method;
        EXPECT_EQ(empty.host.endLines, 1);
        EXPECT_EQ(empty.host.endUncompressed, 0u);
        EXPECT_EQ(empty.host.endStored, 0u);
        const Compressed keyed = compress(method, {}, "A.TXT", "ab");
        EXPECT_EQ(keyed.archive, headerBytes(35, 0, fixed | qub::kFlagPassword, 0x00006261))
            << method;

        // Three bytes or fewer are always stored.
        for (const Bytes& src : {Bytes{'a'}, Bytes{0, 0}, Bytes{'a', 'a', 'a'}}) {
            const Compressed c = compress(method, src);
            EXPECT_EQ(c.archive[35], 0x00) << method;
            EXPECT_EQ(c.archive.size(), 35 + 3 + src.size()) << method;
        }
    }
}

TEST(Encode, NamesAndStoredPaths) {
    struct Case {
        const char* source;
        const char* path;
        const char* name;
        const char* ext;
    };
    const Case cases[] = {
        {"A.TXT", "", "A", "TXT"},
        {"SUB\\DIR\\FILE.TXT", "SUB\\DIR\\", "FILE", "TXT"},
        {"C:\\X\\Y\\B.TXT", "X\\Y\\", "B", "TXT"},
        {"..\\SRC\\A.C", "SRC\\", "A", "C"},
        {".\\.\\SRC\\README", "SRC\\", "README", ""},
        {"C:FILE.TXT", "", "FILE", "TXT"},
        {"LONGNAMES.TEXT", "", "LONGNAME", "TEX"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(storedPathOf(c.source), c.path) << c.source;
        qub::EntryHeader h;
        setHeaderName(h, c.source);
        std::string name(h.name.begin(), h.name.end());
        std::string ext(h.ext.begin(), h.ext.end());
        EXPECT_EQ(name.substr(0, name.find('\0')), c.name) << c.source;
        EXPECT_EQ(ext.substr(0, ext.find('\0')), c.ext) << c.source;
    }
    // A long directory keeps 67 characters, and the path follows the header.
    std::string deep;
    while (deep.size() < 90) deep += "ABCDEFGH\\";
    EXPECT_EQ(storedPathOf(deep + "F.C").size(), 67u);
    const Compressed c = compress(kMethodMama, bytesOf("hello"), "SUB\\F.C");
    EXPECT_EQ(c.archive[32], 4);
    EXPECT_EQ(std::string(c.archive.begin() + 35, c.archive.begin() + 39), "SUB\\");
    EXPECT_EQ(c.header.entryLength, c.archive.size());
}

TEST(Encode, SameFileTwiceGivesIdenticalEntries) {
    const Bytes first = pseudoRandomBytes(40000, 5);
    std::string text;
    for (int i = 0; i < 4000; ++i) {
        text += "word";
        text += std::to_string(i % 97);
        text += i % 9 ? " " : "\r\n";
    }
    const Bytes second = bytesOf(text);
    for (int method = kMethodNone; method <= kMethodMeia; ++method) {
        CoreState s;
        ASSERT_EQ(coreSetUp(s, method, true), kSetUpReady);
        std::vector<Bytes> entries;
        for (const Bytes* src : {&second, &first, &second}) {
            MemoryHost host;
            host.source = *src;
            compressEntry(s, host, "A.TXT");
            entries.push_back(host.archive);
        }
        EXPECT_EQ(entries[0], entries[2]) << method;
    }
}

TEST(Encode, Methods1And2WriteIdenticalBytes) {
    std::string text;
    for (int i = 0; i < 9000; ++i) {
        text += 'x';
        text += std::to_string(i * 7919 % 1000);
        text += ',';
    }
    for (const Bytes& src : {bytesOf(text), Bytes(70000, 'z'), pseudoRandomBytes(5000, 3)}) {
        EXPECT_EQ(compress(kMethodStupid, src).archive, compress(kMethodLittle, src).archive);
    }
}

TEST(Encode, ProgressPerBlockAndEscStopsTheEntry) {
    const Bytes source(70000, 'q');
    const Compressed c = compress(kMethodMama, source);
    EXPECT_EQ(c.host.lines, (std::vector<std::string>{"A.TXT"}));
    EXPECT_EQ(c.host.bars, (std::vector<std::uint32_t>{32000, 32000, 6000}));
    EXPECT_EQ(c.host.endUncompressed, 70000u);
    EXPECT_EQ(c.host.endStored, c.header.entryLength - 35);
    EXPECT_EQ(c.host.closes, 1);

    // Esc after the first block: the provisional header (entry length 0)
    // and the first record stay; no final header, no end line.
    MemoryHost host;
    host.source = source;
    host.escAfterBars = 0;
    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodMama, true), kSetUpReady);
    compressEntry(s, host, "A.TXT");
    EXPECT_TRUE(s.userBreak);
    EXPECT_EQ(host.endLines, 0);
    EXPECT_EQ(host.archive[2], 0);
    EXPECT_EQ(host.archive.size(), 35 + s.compressedBytes);
}

TEST(Encode, HeaderCarriesTheBytesActuallyRead) {
    // The directory said 10 bytes; the file has 50000 by the time it is read.
    MemoryHost host;
    host.source = Bytes(50000, 'k');
    host.reportedSize = 10;
    host.readChunk = 999;  // short reads are read on until the block is full
    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodMeia, true), kSetUpReady);
    compressEntry(s, host, "A.TXT");
    EXPECT_EQ(s.header.size, 50000u);
    EXPECT_EQ(host.bars, (std::vector<std::uint32_t>{32000, 18000}));
}

TEST(Encode, FailuresOfTheHostStopTheEntry) {
    {
        // A state set up for extraction has no hash table: nothing written.
        MemoryHost host;
        host.source = bytesOf("data");
        CoreState s;
        ASSERT_EQ(coreSetUp(s, kMethodMama, false), kSetUpReady);
        compressEntry(s, host, "A.TXT");
        EXPECT_TRUE(s.failed);
        EXPECT_TRUE(host.archive.empty());
    }
    {
        // The source cannot be opened: the I/O error report.
        MemoryHost host;
        host.source = bytesOf("data");
        host.openError = 2;
        CoreState s;
        ASSERT_EQ(coreSetUp(s, kMethodMama, true), kSetUpReady);
        compressEntry(s, host, "A.TXT");
        EXPECT_TRUE(s.failed);
        EXPECT_EQ(host.ioErrors, 1);
        EXPECT_EQ(host.endLines, 0);
    }
    // The disk fills in the header, in the path, in the first or in the
    // second block record: "Disk Full", once, and nothing more written.
    for (long long limit : {10, 37, 35 + 4 + 1000, 35 + 4 + 32003 + 100}) {
        MemoryHost host;
        host.source = pseudoRandomBytes(40000, 8);
        host.writeLimit = limit;
        CoreState s;
        ASSERT_EQ(coreSetUp(s, kMethodMeia, true), kSetUpReady);
        compressEntry(s, host, "SUB\\A.TXT");
        EXPECT_TRUE(s.failed) << limit;
        EXPECT_EQ(host.diskFulls, 1) << limit;
        EXPECT_EQ(host.endLines, 0) << limit;
        EXPECT_LE(static_cast<long long>(host.archive.size()), limit);
    }
}

}  // namespace
}  // namespace core
