// Round trips: every method over a table of inputs, restored by the
// decompressor (fast and simple decoders alike) with a good checksum.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/checksum.h"
#include "engine/core/compressor.h"
#include "engine/core/core.h"
#include "engine/core/decompressor.h"
#include "tests/engine/core/header_at.h"
#include "tests/engine/core/roundtrip_host.h"

namespace core {
namespace {

using enctest::Bytes;
using enctest::bytesOf;
using enctest::MemoryHost;
using enctest::pseudoRandomBytes;

Bytes crlfText(std::size_t n, std::uint32_t seed) {
    static const char* const words[] = {"int ", "main", "(void)",     " {",      "return 0;",
                                        "\r\n", "    ", "#include <", "vector>", "\r\n\r\n"};
    std::string out;
    while (out.size() < n) {
        seed = seed * 1103515245u + 12345u;
        out += words[(seed >> 16) % 10];
    }
    out.resize(n);
    if (!out.empty() && out.back() == '\r') out.back() = ';';
    return bytesOf(out);
}

// Random bytes in which every carriage return is followed by a line feed.
Bytes randomWithCrLf(std::size_t n, std::uint32_t seed) {
    Bytes out;
    while (out.size() < n) {
        seed = seed * 1103515245u + 12345u;
        const auto b = static_cast<std::uint8_t>(seed >> 23);
        out.push_back(b);
        if (b == 13) out.push_back(10);
    }
    out.resize(n);
    if (out.back() == 13) out.back() = 0;
    return out;
}

Bytes compressed(int method, const Bytes& source, const std::string& password = "") {
    CoreState s;
    EXPECT_EQ(coreSetUp(s, method, true), kSetUpReady);
    setPassword(s, password);
    MemoryHost host;
    host.source = source;
    compressEntry(s, host, "A.TXT");
    EXPECT_FALSE(s.failed);
    return host.archive;
}

struct Restored {
    DecompressResult result;
    bool good;
    Bytes output;
};

// Restores the entry at the start of `archive`.
Restored restore(const Bytes& archive, bool simple, const std::string& password = "") {
    CoreState d;
    EXPECT_EQ(coreSetUp(d, kMethodMama, false), kSetUpReady);
    setPassword(d, password);
    d.simpleDecoder = simple;
    MemoryHost host;
    host.archive = archive;
    d.header = testing::headerAt(archive);
    host.archivePos = qub::kEntryHeaderSize + d.header.pathLength + d.header.commentLength;
    Restored r;
    r.result = decompressEntry(d, host);
    r.good = r.result == DecompressResult::Done && verifyChecksum(d);
    r.output = host.output;
    return r;
}

struct Input {
    const char* what;
    Bytes bytes;
};

std::vector<Input> inputs() {
    Bytes blockEndsInCr = crlfText(kMaxRaw, 4);
    blockEndsInCr[kMaxRaw - 1] = '\r';  // the line feed begins the next read
    blockEndsInCr.push_back('\n');
    blockEndsInCr.insert(blockEndsInCr.end(), 5000, 'x');
    Bytes high = crlfText(50000, 8);
    for (std::size_t i = 0; i < high.size(); i += 97)
        high[i] = static_cast<std::uint8_t>(0x80 + i % 100);
    Bytes runs;
    for (int i = 0; i < 300; ++i)
        runs.insert(runs.end(), static_cast<std::size_t>(i * 7 % 400),
                    static_cast<std::uint8_t>(i % 3));
    Bytes several = crlfText(100000, 12);
    const Bytes rnd = pseudoRandomBytes(40000, 13);
    several.insert(several.end(), rnd.begin(), rnd.end());
    several.insert(several.end(), 33000, 0);
    return {
        {"empty", {}},
        {"one byte", {'a'}},
        {"two bytes", {0, 0}},
        {"three bytes", {'a', 'b', 'c'}},
        {"four equal bytes", {'x', 'x', 'x', 'x'}},
        {"CR LF text", crlfText(20000, 1)},
        {"a lone CR", bytesOf("line\r\nline\rline\r\n")},
        {"ends with CR", bytesOf("abcabcabcabc\r")},
        {"block ending in CR", blockEndsInCr},
        {"bytes of 128 and above", high},
        {"runs", runs},
        {"random", pseudoRandomBytes(50000, 2)},
        {"small alphabet, many matches", pseudoRandomBytes(64000, 3, 5)},
        {"exactly 32000 bytes", crlfText(32000, 5)},
        {"exactly 32001 bytes", crlfText(32001, 6)},
        {"several blocks", several},
        {"text stored then repeated",
         [] {
             Bytes b = randomWithCrLf(kMaxRaw, 21);
             Bytes twice = b;
             twice.insert(twice.end(), b.begin(), b.end());
             return twice;
         }()},
    };
}

TEST(RoundTrip, EveryMethodRestoresEveryInput) {
    for (const Input& in : inputs()) {
        for (int method = kMethodNone; method <= kMethodMeia; ++method) {
            const Bytes archive = compressed(method, in.bytes);
            for (bool simple : {false, true}) {
                const Restored r = restore(archive, simple);
                EXPECT_TRUE(r.good)
                    << in.what << ", method " << method << (simple ? ", simple" : "");
                EXPECT_TRUE(r.output == in.bytes)
                    << in.what << ", method " << method << (simple ? ", simple" : "") << ": "
                    << r.output.size() << " bytes restored of " << in.bytes.size();
            }
        }
    }
}

// Entries of several blocks as the coder writes them, cut short anywhere
// (inside a symbol, a code-length description or a record header) or with
// one bit flipped (code lengths that describe no prefix code, a match that
// reaches before the window or past its block): the table-driven decoder
// restores the same bytes with the same verdict as the tree walk.
TEST(RoundTrip, DamagedEntriesGiveBothDecodersTheSameBytesAndVerdict) {
    Bytes source = crlfText(70000, 31);
    const Bytes small = pseudoRandomBytes(30000, 32, 7);
    source.insert(source.end(), small.begin(), small.end());
    source.insert(source.end(), 5000, 0);
    const Bytes tail = crlfText(3000, 33);
    source.insert(source.end(), tail.begin(), tail.end());
    for (int method = kMethodNone; method <= kMethodMeia; ++method) {
        const Bytes archive = compressed(method, source);
        const qub::EntryHeader h = testing::headerAt(archive);
        const std::size_t data = qub::kEntryHeaderSize + h.pathLength + h.commentLength;
        ASSERT_LT(data, archive.size());
        std::mt19937 rng(static_cast<unsigned>(method) + 40);
        for (int round = 0; round < 80; ++round) {
            Bytes damaged = archive;
            const std::size_t at = data + rng() % (archive.size() - data);
            if (round % 2 == 0) {
                damaged.resize(at);
            } else {
                damaged[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            }
            const Restored fast = restore(damaged, false);
            const Restored tree = restore(damaged, true);
            const std::string what = "method " + std::to_string(method) +
                                     (round % 2 == 0 ? ", cut at " : ", bit flipped at ") +
                                     std::to_string(at);
            ASSERT_EQ(fast.result, tree.result) << what;
            ASSERT_EQ(fast.good, tree.good) << what;
            ASSERT_EQ(fast.output, tree.output) << what;
        }
    }
}

TEST(RoundTrip, StoredTextBlockThenARepeatIsRestored) {
    // Every CR is followed by LF, so the first block is a text block; its
    // folded bytes are incompressible and it is stored unfolded. The second
    // block repeats it and is coded from that history: the history must be
    // what the decoder holds, the stored (unfolded) bytes.
    const Bytes block = randomWithCrLf(kMaxRaw, 21);
    Bytes source = block;
    source.insert(source.end(), block.begin(), block.end());
    for (int method : {kMethodMama, kMethodMeia}) {
        const Bytes archive = compressed(method, source);
        ASSERT_GT(archive.size(), 35u + 32003 + 3);
        EXPECT_EQ(archive[35], 0x00) << "first block stored";
        EXPECT_EQ(archive[35 + 32003], 0x03) << "second block coded as text";
        EXPECT_LT(archive.size(), 35u + 2 * 32003) << "the repeat was found";
        const Restored r = restore(archive, false);
        EXPECT_TRUE(r.good) << method;
        EXPECT_TRUE(r.output == source) << method;
    }
}

TEST(RoundTrip, PasswordKeysOnlyTheChecksum) {
    const Bytes source = crlfText(5000, 9);
    const Bytes plain = compressed(kMethodMeia, source);
    const Bytes keyed = compressed(kMethodMeia, source, "secret");
    EXPECT_EQ(Bytes(plain.begin() + 35, plain.end()), Bytes(keyed.begin() + 35, keyed.end()))
        << "the data is the same";
    EXPECT_EQ(keyed[15], qub::kFlagPassword);
    EXPECT_TRUE(restore(keyed, false, "secret").good);
    EXPECT_FALSE(restore(keyed, false, "wrong").good);
    EXPECT_FALSE(restore(keyed, false, "").good);
}

// Fibonacci counts of 21 literals: plain code lengths run up to 20, more
// than a block can describe, so the coder limits them; the decoder must
// restore the block from the limited code.
TEST(RoundTrip, LimitedCodeLengthsAreRestored) {
    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodMama, true), kSetUpReady);
    Bytes raw;
    std::uint32_t a = 1, b = 1;
    for (int i = 0; i < 21; ++i) {
        raw.insert(raw.end(), a, static_cast<std::uint8_t>('A' + i));
        const std::uint32_t c = a + b;
        a = b;
        b = c;
    }
    ASSERT_LE(raw.size(), static_cast<std::size_t>(kMaxRaw));
    std::memcpy(s.window + kBlockStart, raw.data(), raw.size());
    std::memcpy(s.readBuffer.data(), raw.data(), raw.size());
    s.end = kBlockStart + static_cast<int>(raw.size());
    s.textFlag = false;
    // Literals only: no matches listed.
    s.matchCount = 0;
    s.matchPosition[0] = kMatchEnd;
    s.litLenFreq.fill(0);
    s.distFreq.fill(0);
    for (std::uint8_t byte : raw) ++s.litLenFreq[byte];

    BlockCodes codes;
    buildBlockCodes(s, codes);
    EXPECT_TRUE(codes.limited);
    const int result = codeParsedBlock(s);
    ASSERT_LT(result, static_cast<int>(raw.size()));
    const int length = makeBlockRecord(s, result, static_cast<long>(raw.size()));

    qub::EntryHeader h;
    h.size = static_cast<std::uint32_t>(raw.size());
    h.entryLength = static_cast<std::uint32_t>(qub::kEntryHeaderSize + length);
    Lanes lanes{};
    addToChecksum(lanes, raw.data(), raw.size());
    h.checksum = lanesValue(lanes);
    const qub::EntryHeaderBytes hb = qub::buildEntryHeader(h);
    Bytes archive(qub::kEntryHeaderSize + static_cast<std::size_t>(length));
    std::memcpy(archive.data(), hb.data(), qub::kEntryHeaderSize);
    std::memcpy(archive.data() + qub::kEntryHeaderSize, s.block, static_cast<std::size_t>(length));
    for (bool simple : {false, true}) {
        const Restored r = restore(archive, simple);
        EXPECT_TRUE(r.good);
        EXPECT_TRUE(r.output == raw);
    }
}

}  // namespace
}  // namespace core
