// libFuzzer target: decompressEntry over any bytes, with the table-driven
// decoder and with the tree walk. Neither may crash, hang or touch memory
// outside its buffers, and both must restore the same bytes with the same
// verdict.
//
// Input: byte 0 selects the fixed-code flag (bit 0), a size factor (bits
// 1-2) and whether the data is spread over three volumes (bit 3, cut where
// bytes 3-4 and 5-6 say; bit 4 damages the last continuation header); bytes
// 1-2 give the uncompressed size to multiply; the rest is the entry's data.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "engine/core/checksum.h"
#include "engine/core/decompressor.h"
#include "tests/engine/core/memory_host.h"

namespace {

struct Run {
    core::DecompressResult result;
    core::testing::Bytes output;
    std::uint32_t checksum;
};

using Volumes = std::map<std::string, core::testing::Bytes>;

// A volume: archive header, entry header with the given flags, the part.
core::testing::Bytes volume(std::uint8_t flags, const std::uint8_t* part, std::size_t n,
                            bool damaged) {
    core::testing::Bytes v = {0xAD, 0x36, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    qub::EntryHeader h;
    h.flags = flags;
    h.tag = damaged ? 0x1234 : qub::kEntryTag;
    h.entryLength = static_cast<std::uint32_t>(35 + n);
    const qub::EntryHeaderBytes b = qub::buildEntryHeader(h);
    v.insert(v.end(), b.begin(), b.end());
    v.insert(v.end(), part, part + n);
    return v;
}

Run decode(const Volumes& volumes, long long start, const qub::EntryHeader& h, bool simple) {
    static core::CoreState s;
    static bool ready = core::coreSetUp(s, core::kMethodMama, false) == core::kSetUpReady;
    if (!ready) std::abort();
    core::testing::MemoryHost host;
    host.files = volumes;
    host.answers = {true, true, true};
    host.openForReading("A:\\F.QUB", start);
    s.archiveName = s.volumeName = "A:\\F.QUB";
    s.header = h;
    s.simpleDecoder = simple;
    Run r;
    r.result = core::decompressEntry(s, host);
    r.output = std::move(host.output);
    r.checksum = core::lanesValue(s.checksum);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    qub::EntryHeader h;
    h.flags = (data[0] & 1) ? qub::kFlagFixedTables : 0;
    h.size = static_cast<std::uint32_t>(data[1] | (data[2] << 8)) * (((data[0] >> 1) & 3) + 1);
    Volumes volumes;
    long long start = 0;
    if ((data[0] & 8) != 0 && size >= 7) {
        const std::uint8_t* body = data + 7;
        const std::size_t n = size - 7;
        std::size_t a = n == 0 ? 0 : static_cast<std::size_t>(data[3] | (data[4] << 8)) % (n + 1);
        std::size_t b = n == 0 ? 0 : static_cast<std::size_t>(data[5] | (data[6] << 8)) % (n + 1);
        if (a > b) std::swap(a, b);
        h.flags |= qub::kFlagContinuesNext;
        volumes["A:\\F.QUB"] = volume(h.flags, body, a, false);
        volumes["A:\\F.001"] = volume(3, body + a, b - a, false);
        volumes["A:\\F.002"] = volume(2, body + b, n - b, (data[0] & 16) != 0);
        start = 47;
    } else {
        volumes["A:\\F.QUB"] = core::testing::Bytes(data + 3, data + size);
    }
    const Run fast = decode(volumes, start, h, false);
    const Run tree = decode(volumes, start, h, true);
    if (fast.result != tree.result || fast.output != tree.output ||
        fast.checksum != tree.checksum) {
        std::abort();
    }
    return 0;
}
