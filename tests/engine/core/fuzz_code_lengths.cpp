// libFuzzer target: frequencies made of the input give the same code
// lengths from the queue construction as from the list one. The first byte
// picks the alphabet's size and the insertion order; each byte after it is
// a frequency, or with its top bit set the high part of a larger one, so
// that ties and wide spreads both come up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/code_lengths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const int kSizes[] = {core::kCodeLenSymbols, core::kDistSymbols, core::kLitLenSymbols, 2,
                                 3};
    const int n = kSizes[data[0] % 5];
    const core::InsertOrder order =
        (data[0] / 5) % 2 == 0 ? core::InsertOrder::Upward : core::InsertOrder::Downward;
    std::uint32_t freq[core::kLitLenSymbols] = {};
    std::size_t at = 1;
    for (int k = 0; k < n && at < size; ++k) {
        std::uint32_t f = data[at++];
        if ((f & 0x80) != 0 && at < size) f = (f & 0x7F) << 8 | data[at++];
        freq[k] = f;
    }
    std::uint8_t fast[core::kLitLenSymbols];
    std::uint8_t listed[core::kLitLenSymbols];
    core::computeCodeLengths(freq, n, order, fast);
    core::computeCodeLengthsListed(freq, n, order, listed);
    if (std::memcmp(fast, listed, static_cast<std::size_t>(n)) != 0) std::abort();
    return 0;
}
