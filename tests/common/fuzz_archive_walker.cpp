// Fuzz target: any bytes as an archive, through the header checks and the
// entry walker. The walk must end and must never read out of bounds.
#include <cstddef>
#include <cstdint>

#include "common/archive_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qub::MemorySource src(data, size);
    qub::ArchiveHeader h;
    if (qub::checkArchiveHeader(src, h) != qub::ArchiveProblem::None) return 0;
    std::uint64_t last = 0;
    qub::walkEntries(
        src, h,
        [&](const qub::ArchiveEntry& e) {
            // Offsets only ever grow: a walker that stood still would hang.
            if (last != 0 && e.offset <= last) __builtin_trap();
            last = e.offset;
            (void)qub::entryFullName(e.header);
            (void)qub::storedPath(e.path + qub::entryFullName(e.header));
            return true;
        },
        /*includeSkipped=*/true);
    return 0;
}
