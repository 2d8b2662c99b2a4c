// libFuzzer target: any bytes, compressed with the method the first byte
// names, must come back exactly, with a good checksum, from both decoders.
// An odd first byte / 5 repeats the data to 40000 bytes, so that later
// blocks match into the history of earlier ones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/checksum.h"
#include "engine/core/compressor.h"
#include "engine/core/decompressor.h"
#include "tests/engine/core/header_at.h"
#include "tests/engine/core/roundtrip_host.h"

namespace {

core::enctest::Bytes restore(const core::enctest::Bytes& archive, bool simple, bool& good) {
    static core::CoreState d;
    static bool ready = false;
    if (!ready) {
        if (core::coreSetUp(d, core::kMethodMama, false) != core::kSetUpReady) std::abort();
        ready = true;
    }
    d.simpleDecoder = simple;
    core::enctest::MemoryHost host;
    host.archive = archive;
    d.header = core::testing::headerAt(archive);
    host.archivePos = qub::kEntryHeaderSize + d.header.pathLength;
    good =
        core::decompressEntry(d, host) == core::DecompressResult::Done && core::verifyChecksum(d);
    return host.output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int method = data[0] % 5;
    static core::CoreState enc[5];
    static bool ready[5] = {};
    if (!ready[method]) {
        if (core::coreSetUp(enc[method], method, true) != core::kSetUpReady) std::abort();
        ready[method] = true;
    }
    core::enctest::MemoryHost host;
    host.source.assign(data + 1, data + size);
    if ((data[0] / 5) % 2 == 1 && size > 1) {
        while (host.source.size() < 40000)
            host.source.insert(host.source.end(), data + 1, data + size);
    }
    core::compressEntry(enc[method], host, "FUZZ.DAT");
    if (enc[method].failed || enc[method].userBreak) std::abort();
    for (bool simple : {false, true}) {
        bool good = false;
        if (restore(host.archive, simple, good) != host.source || !good) std::abort();
    }
    return 0;
}
