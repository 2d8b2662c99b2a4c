// Running decompressEntry over block records held in memory.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/core/checksum.h"
#include "engine/core/decompressor.h"
#include "tests/engine/core/memory_host.h"

namespace core::testing {

// Each decodeEntry call sets up its own core and host, decodes one entry and copies the results
// into a Decoded, so nothing carries over between calls.
inline const std::string kArchive = "A:\\T.QUB";

struct Decoded {
    DecompressResult result;
    Bytes output;
    std::uint32_t checksum;
    bool good;  // verifyChecksum
    // Bytes of the last block record alone, not of the whole entry.
    int consumed;
    int filesDone;
    // One element per block, the bytes it restored: a text block giving 3 and a stored one of 4
    // leave {3, 4}.
    std::vector<std::uint32_t> bars;
};

// The size is that of the restored bytes, not of the records: kFixedRun takes 6 bytes but needs
// size 10.
inline qub::EntryHeader headerFor(std::uint32_t size, std::uint8_t flags,
                                  std::uint32_t checksum = 0) {
    qub::EntryHeader h;
    h.size = size;
    h.flags = flags;
    h.checksum = checksum;
    return h;
}

// Decodes `data` (the entry's block records) as the entry of header `h`.
inline Decoded decodeEntry(const Bytes& data, const qub::EntryHeader& h, bool simple,
                           bool testMode = false) {
    CoreState s;
    // ASSERT_EQ would not compile here, since it returns without a value; after a failed set-up
    // the decoding still runs.
    EXPECT_EQ(coreSetUp(s, kMethodMama, false), kSetUpReady);
    MemoryHost host;
    host.files[kArchive] = data;
    host.openForReading(kArchive, 0);
    s.archiveName = s.volumeName = kArchive;
    s.header = h;
    s.simpleDecoder = simple;
    s.testMode = testMode;
    Decoded d;
    d.result = decompressEntry(s, host);
    d.output = host.output;
    d.checksum = lanesValue(s.checksum);
    d.good = verifyChecksum(s);
    d.consumed = s.consumed;
    d.filesDone = host.filesDone;
    d.bars = host.bars;
    return d;
}

}  // namespace core::testing
