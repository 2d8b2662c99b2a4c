// libFuzzer target: decompressEntry over any bytes, with the table-driven
// decoder and with the tree walk. Neither may crash, hang or touch memory
// outside its buffers, and both must restore the same bytes with the same
// verdict.
//
// Input: byte 0 selects the fixed-code flag (bit 0) and a size factor (bits
// 1-2); bytes 1-2 give the uncompressed size to multiply; the rest is the
// entry's data in the archive.
#include <cstdint>
#include <cstdlib>

#include "engine/core/checksum.h"
#include "engine/core/decompressor.h"
#include "tests/engine/core/memory_host.h"

namespace {

struct Run {
    core::DecompressResult result;
    core::testing::Bytes output;
    std::uint32_t checksum;
};

Run decode(const core::testing::Bytes& data, const core::EntryHeader& h, bool simple) {
    static core::CoreState s;
    static bool ready = core::coreSetUp(s, core::kMethodMama, false) == core::kSetUpReady;
    if (!ready) std::abort();
    core::testing::MemoryHost host;
    host.files["A:\\F.QUB"] = data;
    host.openForReading("A:\\F.QUB", 0);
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
    core::EntryHeader h;
    h.flags = (data[0] & 1) ? core::kFlagFixedTables : 0;
    h.size = static_cast<std::uint32_t>(data[1] | (data[2] << 8)) * (((data[0] >> 1) & 3) + 1);
    const core::testing::Bytes entry(data + 3, data + size);
    const Run fast = decode(entry, h, false);
    const Run tree = decode(entry, h, true);
    if (fast.result != tree.result || fast.output != tree.output ||
        fast.checksum != tree.checksum) {
        std::abort();
    }
    return 0;
}
