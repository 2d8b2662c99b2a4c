// Fuzz target: any bytes as an archive, through the archive reader: the
// header checks, the entry walker, and the judgement of an entry header at
// every offset under each fit rule. The walk must end, nothing may read out
// of bounds, and every verdict must agree with the bytes it judged.
#include <cstddef>
#include <cstdint>

#include "common/archive_format.h"
#include "common/archive_reader.h"

namespace {

// A judgement of None must mean what the reader promises about the entry.
void checkVerdict(qub::ArchiveProblem p, const qub::EntryHeader& h, std::uint64_t offset,
                  std::uint64_t end, qub::EntryFit fit) {
    if (p != qub::ArchiveProblem::None) return;
    if (!qub::hasEntryTag(h)) __builtin_trap();
    if (h.entryLength < qub::minimumEntryLength(h)) __builtin_trap();
    const bool mustFit = fit == qub::EntryFit::Whole ||
                         (fit == qub::EntryFit::WholeUnlessSkipped && !qub::isSkipped(h));
    if (mustFit && offset + h.entryLength > end) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qub::MemorySource src(data, size);

    // Each entry header the input could hold, judged under every rule; the
    // rules differ only in how far the entry must fit, so a looser rule
    // never finds more wrong than a stricter one.
    const std::size_t probes = size < 512 ? size : 512;
    for (std::size_t at = 0; at < probes; ++at) {
        qub::EntryHeader whole, unlessSkipped, headerOnly;
        const auto p1 = qub::readEntryHeaderAt(src, at, qub::EntryFit::Whole, whole);
        const auto p2 =
            qub::readEntryHeaderAt(src, at, qub::EntryFit::WholeUnlessSkipped, unlessSkipped);
        const auto p3 = qub::readEntryHeaderAt(src, at, qub::EntryFit::HeaderOnly, headerOnly);
        checkVerdict(p1, whole, at, size, qub::EntryFit::Whole);
        checkVerdict(p2, unlessSkipped, at, size, qub::EntryFit::WholeUnlessSkipped);
        checkVerdict(p3, headerOnly, at, size, qub::EntryFit::HeaderOnly);
        if (p3 != qub::ArchiveProblem::None && (p1 != p3 || p2 != p3)) __builtin_trap();
        if (p2 != qub::ArchiveProblem::None && p1 != p2) __builtin_trap();
        // The bytes already in hand give the same verdict as the source.
        const std::size_t got =
            size - at < qub::kEntryHeaderSize ? size - at : qub::kEntryHeaderSize;
        qub::EntryHeader direct;
        if (qub::judgeEntryHeader(data + at, got, at, size, qub::EntryFit::Whole, direct) != p1)
            __builtin_trap();
    }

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
