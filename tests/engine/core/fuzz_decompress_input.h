// What the decompressor's fuzz target does with one input, shared with the
// test that holds its seed corpus to sound entries.
//
// Input: byte 0 selects the fixed-code flag (bit 0), a size factor (bits
// 1-2) and whether the data is spread over three volumes (bit 3, cut where
// bytes 3-4 and 5-6 say; bit 4 damages the last continuation header); bytes
// 1-2 give the uncompressed size to multiply; the rest is the entry's data.
// The entry is restored twice, with the table-driven decoder and with the
// tree walk, and once more with the table-driven decoder under an entry
// length (bits 5-7: 0 none, else that many quarters of the data), so that
// its first refill reads only so far: it must restore what the full
// refills give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "engine/core/checksum.h"
#include "engine/core/decompressor.h"
#include "tests/engine/core/memory_host.h"

namespace core::testing {

struct FuzzRun {
    DecompressResult result = DecompressResult::Failed;
    Bytes output;
    std::uint32_t checksum = 0;
};

struct FuzzOutcome {
    bool used = false;  // inputs under 3 bytes are passed over
    std::uint32_t size = 0;
    FuzzRun fast;
    FuzzRun tree;
    FuzzRun bounded;
};

using FuzzVolumes = std::map<std::string, Bytes>;

// A volume: archive header, entry header with the given flags, the part.
inline Bytes fuzzVolume(std::uint8_t flags, const std::uint8_t* part, std::size_t n, bool damaged) {
    Bytes v = {0xAD, 0x36, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    qub::EntryHeader h;
    h.flags = flags;
    h.tag = damaged ? 0x1234 : qub::kEntryTag;
    h.entryLength = static_cast<std::uint32_t>(35 + n);
    const qub::EntryHeaderBytes b = qub::buildEntryHeader(h);
    v.insert(v.end(), b.begin(), b.end());
    v.insert(v.end(), part, part + n);
    return v;
}

inline FuzzRun fuzzDecode(const FuzzVolumes& volumes, long long start, const qub::EntryHeader& h,
                          bool simple) {
    // One set-up for the whole run, as the engine has.
    static CoreState s;
    static const bool ready = coreSetUp(s, kMethodMama, false) == kSetUpReady;
    if (!ready) std::abort();
    MemoryHost host;
    host.files = volumes;
    host.answers = {true, true, true};
    host.openForReading("A:\\F.QUB", start);
    s.archiveName = s.volumeName = "A:\\F.QUB";
    s.header = h;
    s.simpleDecoder = simple;
    FuzzRun r;
    r.result = decompressEntry(s, host);
    r.output = std::move(host.output);
    r.checksum = lanesValue(s.checksum);
    return r;
}

inline FuzzOutcome runFuzzInput(const std::uint8_t* data, std::size_t size) {
    FuzzOutcome out;
    if (size < 3) return out;
    out.used = true;
    qub::EntryHeader h;
    h.flags = (data[0] & 1) ? qub::kFlagFixedTables : 0;
    h.size = static_cast<std::uint32_t>(data[1] | (data[2] << 8)) * (((data[0] >> 1) & 3) + 1);
    out.size = h.size;
    FuzzVolumes volumes;
    long long start = 0;
    if ((data[0] & 8) != 0 && size >= 7) {
        const std::uint8_t* body = data + 7;
        const std::size_t n = size - 7;
        std::size_t a = n == 0 ? 0 : static_cast<std::size_t>(data[3] | (data[4] << 8)) % (n + 1);
        std::size_t b = n == 0 ? 0 : static_cast<std::size_t>(data[5] | (data[6] << 8)) % (n + 1);
        if (a > b) std::swap(a, b);
        h.flags |= qub::kFlagContinuesNext;
        volumes["A:\\F.QUB"] = fuzzVolume(h.flags, body, a, false);
        volumes["A:\\F.001"] = fuzzVolume(3, body + a, b - a, false);
        volumes["A:\\F.002"] = fuzzVolume(2, body + b, n - b, (data[0] & 16) != 0);
        start = 47;
    } else {
        volumes["A:\\F.QUB"] = Bytes(data + 3, data + size);
    }
    out.fast = fuzzDecode(volumes, start, h, false);
    out.tree = fuzzDecode(volumes, start, h, true);
    qub::EntryHeader claimed = h;
    claimed.entryLength = static_cast<std::uint32_t>(
        qub::kEntryHeaderSize + (size - 3) * static_cast<std::size_t>(data[0] >> 5) / 4);
    out.bounded = fuzzDecode(volumes, start, claimed, false);
    return out;
}

}  // namespace core::testing
