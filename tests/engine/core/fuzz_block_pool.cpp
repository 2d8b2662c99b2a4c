// libFuzzer target: the block pool and the sequential coder's fast search
// must write the bytes of the sequential coder's plain search, and the
// source cut into several entries fed to the pool (the entries of one
// command coded side by side) the bytes of those entries coded one after
// the other.
// The first byte picks the method and the threads; the rest is a recipe of
// pieces (see block_pool_inputs.h) or, with its top bit set, raw data
// repeated past a few blocks, so that block boundaries fall everywhere.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/block_pool.h"
#include "engine/core/compressor.h"
#include "tests/engine/core/block_pool_inputs.h"
#include "tests/engine/core/roundtrip_host.h"

namespace {

// Threads 0: one thread, the plain search.
core::pooltest::Bytes archiveOf(int method, int threads, const core::pooltest::Bytes& source) {
    static core::CoreState states[5][3];
    static bool ready[5][3] = {};
    const int which = threads > 1 ? 2 : threads;
    core::CoreState& s = states[method][which];
    if (!ready[method][which]) {
        if (core::coreSetUp(s, method, true) != core::kSetUpReady) std::abort();
        ready[method][which] = true;
    }
    s.threads = std::max(threads, 1);
    s.simpleSearch = threads == 0;
    core::enctest::MemoryHost host;
    host.source = source;
    core::compressEntry(s, host, "FUZZ.DAT");
    if (s.failed || s.userBreak) std::abort();
    return host.archive;
}

// The parts as entries of one archive: on one thread one after the other,
// or fed to the pool on `threads`.
core::pooltest::Bytes entriesOf(int method, int threads,
                                const std::vector<core::pooltest::Bytes>& parts) {
    static core::CoreState states[5][2];
    static bool ready[5][2] = {};
    const int which = threads > 1 ? 1 : 0;
    core::CoreState& s = states[method][which];
    if (!ready[method][which]) {
        if (core::coreSetUp(s, method, true) != core::kSetUpReady) std::abort();
        ready[method][which] = true;
    }
    s.threads = threads;
    core::pooltest::MemoryFeed feed;
    feed.sources = parts;
    const bool fed = threads > 1;
    if (fed) {
        if (!core::startBlockPool(s)) std::abort();
        s.pool->attachFeed(&feed);
    }
    core::enctest::MemoryHost host;
    for (const core::pooltest::Bytes& part : parts) {
        host.source = part;
        host.sourcePos = 0;
        core::compressEntry(s, host, "FUZZ.DAT");
        if (s.failed || s.userBreak) std::abort();
    }
    if (fed) s.pool->detachFeed();
    return host.archive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int method = data[0] % 5;
    const int threads = 2 + (data[0] / 5) % 4;
    core::pooltest::Bytes source;
    if ((data[1] & 0x80) != 0) {
        // Raw data, repeated with a growing shift up to about five blocks.
        const std::size_t want = 32000u * (1 + data[1] % 5) + data[1] * 37u;
        std::size_t round = 0;
        while (source.size() < want && size > 2) {
            source.insert(source.end(), data + 2, data + size);
            source.push_back(static_cast<std::uint8_t>(round++));
        }
    } else {
        // A recipe: up to 12 pieces, each byte a kind and a shift.
        static const char kKinds[] = "TCRNZBE";
        std::string recipe;
        for (std::size_t i = 2; i < size && i < 14; ++i) {
            const int shift = data[i] / 7 % 10;
            if (shift != 0) recipe += static_cast<char>('0' + shift);
            recipe += kKinds[data[i] % 7];
        }
        if ((data[1] & 1) != 0) recipe += '.';
        source = core::pooltest::layout(recipe, data[1]);
    }
    const core::pooltest::Bytes plain = archiveOf(method, 0, source);
    if (archiveOf(method, 1, source) != plain) std::abort();
    if (archiveOf(method, threads, source) != plain) std::abort();

    // The same source cut into up to six entries where the input says.
    std::vector<std::size_t> cuts = {0, source.size()};
    for (std::size_t k = 0; k < data[0] % 6u && 2 + k < size; ++k)
        cuts.push_back(source.empty() ? 0 : data[2 + k] * 2654435761u % (source.size() + 1));
    std::sort(cuts.begin(), cuts.end());
    std::vector<core::pooltest::Bytes> parts;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k)
        parts.emplace_back(source.begin() + static_cast<std::ptrdiff_t>(cuts[k]),
                           source.begin() + static_cast<std::ptrdiff_t>(cuts[k + 1]));
    if (entriesOf(method, threads, parts) != entriesOf(method, 1, parts)) std::abort();
    return 0;
}
