// Many entries decoded one after the other through one core, as test and
// extract do: the first refill of an entry reads only as far as its header
// says the records go, and the window and block buffer are cleared only
// where the last entry wrote. Every entry, intact or damaged, and whatever
// its header claims, must restore what a fresh core gives reading whole
// buffers (the oracle: an entry length of 0 asks for no bound).
#include <gtest/gtest.h>

#include <cstdint>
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
using enctest::MemoryHost;
using enctest::pseudoRandomBytes;

Bytes crlfText(std::size_t n, std::uint32_t seed) {
    static const char* const words[] = {"archive ", "volume ", "entry ", "block\r\n", "code "};
    Bytes out;
    while (out.size() < n) {
        seed = seed * 1103515245u + 12345u;
        for (const char* w = words[(seed >> 16) % 5]; *w != 0; ++w) out.push_back(*w);
    }
    out.resize(n);
    if (!out.empty() && out.back() == '\r') out.back() = ';';
    return out;
}

Bytes compressed(int method, const Bytes& source) {
    CoreState s;
    EXPECT_EQ(coreSetUp(s, method, true), kSetUpReady);
    MemoryHost host;
    host.source = source;
    compressEntry(s, host, "A.TXT");
    EXPECT_FALSE(s.failed);
    return host.archive;
}

struct Restored {
    DecompressResult result;
    bool good;
    bool damaged;
    std::array<std::uint8_t, 4> checksum;
    Bytes output;
    std::vector<std::uint32_t> bars;
    int filesDone;
    bool operator==(const Restored&) const = default;
};

// Decodes the entry at `at` of `archive` with `s`; `entryLength` replaces
// the header's claim.
Restored restoreWith(CoreState& s, const Bytes& archive, std::size_t at, std::uint32_t entryLength,
                     bool testMode) {
    MemoryHost host;
    host.archive = archive;
    s.header = testing::headerAt(archive, at);
    s.header.entryLength = entryLength;
    s.headerSize = qub::kEntryHeaderSize + s.header.pathLength + s.header.commentLength;
    s.testMode = testMode;
    host.archivePos = at + s.headerSize;
    Restored r;
    r.result = decompressEntry(s, host);
    r.good = verifyChecksum(s);
    r.damaged = s.damaged;
    r.checksum = s.checksum;
    r.output = host.output;
    r.bars = host.bars;
    r.filesDone = host.filesDone;
    return r;
}

Restored restoreFresh(const Bytes& archive, std::size_t at, bool simple, bool testMode) {
    CoreState s;
    EXPECT_EQ(coreSetUp(s, kMethodMama, false), kSetUpReady);
    s.simpleDecoder = simple;
    return restoreWith(s, archive, at, 0, testMode);
}

TEST(EntrySequence, EveryEntryRestoresWhatAFullBufferGivesIntactDamagedOrLyingAboutItsLength) {
    // Entries as a tree of small files holds them, and some larger ones
    // whose blocks share one buffer; each method.
    struct Source {
        int method;
        Bytes bytes;
    };
    const std::vector<Source> sources = {
        {kMethodMama, crlfText(1000, 1)},
        {kMethodMama, crlfText(1000, 2)},
        {kMethodNone, crlfText(1000, 3)},
        {kMethodStupid, pseudoRandomBytes(1000, 4, 40)},
        {kMethodLittle, crlfText(3000, 5)},
        {kMethodMeia, crlfText(70000, 6)},
        {kMethodMama, Bytes(100000, 'z')},
        {kMethodMama, pseudoRandomBytes(1000, 7)},  // stored
        {kMethodNone, pseudoRandomBytes(40000, 8)},
        {kMethodMama, {'a'}},
        {kMethodMeia, crlfText(33000, 9)},
    };
    std::vector<Bytes> entries;
    for (const Source& src : sources) entries.push_back(compressed(src.method, src.bytes));

    // Damaged copies: a byte changed near the start of the records, in the
    // middle and at the end, the record header itself, and the records cut.
    std::vector<Bytes> damaged;
    for (const Bytes& e : entries) {
        const std::size_t data = qub::kEntryHeaderSize + e[33];  // path length
        const std::size_t n = e.size();
        for (std::size_t at :
             {data, data + 1, data + 3, data + 5, data + (n - data) / 2, n - 2, n - 1}) {
            if (at >= n) continue;
            for (std::uint8_t flip : {0x01, 0x40, 0xFF}) {
                Bytes d = e;
                d[at] ^= flip;
                damaged.push_back(d);
            }
        }
        damaged.push_back(Bytes(e.begin(), e.begin() + static_cast<long>(data + (n - data) / 2)));
    }
    entries.insert(entries.end(), damaged.begin(), damaged.end());

    // One archive of them all, so that the bytes after an entry are the
    // next one's; a cut entry is put last.
    for (bool simple : {false, true}) {
        for (bool testMode : {true, false}) {
            CoreState shared;
            ASSERT_EQ(coreSetUp(shared, kMethodMama, false), kSetUpReady);
            shared.simpleDecoder = simple;
            for (std::size_t k = 0; k < entries.size(); ++k) {
                Bytes archive;
                std::vector<std::size_t> offsets;
                for (std::size_t j = 0; j < entries.size(); ++j) {
                    const std::size_t i = (k + j) % entries.size();
                    offsets.push_back(archive.size());
                    archive.insert(archive.end(), entries[i].begin(), entries[i].end());
                }
                const std::size_t at = offsets[0];
                const Restored oracle = restoreFresh(archive, at, simple, testMode);
                const qub::EntryHeader h = testing::headerAt(archive, at);
                const std::uint32_t head = qub::kEntryHeaderSize + h.pathLength;
                for (std::uint32_t claim : {h.entryLength, head + 1, head + 9, h.entryLength - 17,
                                            h.entryLength + 40000}) {
                    const Restored got = restoreWith(shared, archive, at, claim, testMode);
                    ASSERT_TRUE(got == oracle)
                        << "entry " << k << " claiming " << claim << (simple ? " simple" : "")
                        << (testMode ? " testing" : "");
                }
            }
        }
    }
}

}  // namespace
}  // namespace core
