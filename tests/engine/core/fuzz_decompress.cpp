// libFuzzer target: decompressEntry over any bytes, with the table-driven
// decoder and with the tree walk. Neither may crash, hang or touch memory
// outside its buffers, and both must restore the same bytes with the same
// verdict; so must the table-driven decoder when the entry's first refill
// is bounded by its length. The input format is described in
// fuzz_decompress_input.h; the seed corpus is tests/fuzz/corpus/fuzz_decompress/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/engine/core/fuzz_decompress_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const core::testing::FuzzOutcome o = core::testing::runFuzzInput(data, size);
    if (o.fast.result != o.tree.result || o.fast.output != o.tree.output ||
        o.fast.checksum != o.tree.checksum) {
        std::abort();
    }
    if (o.bounded.result != o.fast.result || o.bounded.output != o.fast.output ||
        o.bounded.checksum != o.fast.checksum) {
        std::abort();
    }
    return 0;
}
