// Fuzz target: the archive window's listing and the whole-archive scan of
// the extract commands on any bytes. Neither may crash or loop, and every
// line they make must read back as a listing line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/archive_format.h"
#include "common/archive_reader.h"
#include "shell/archive/archive_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (int key = 0; key <= 6; key += 3) {
        qub::MemorySource src(data, size);
        shell::ArcCollection lines;
        shell::readListing(src, key, key == 3 ? 1 : 0, lines);
        for (shell::ArcLine& l : lines) {
            shell::ListingFields f;
            if (!shell::parseListingLine(l.text, f)) std::abort();
        }
        shell::markAllArcLines(lines);
        shell::arcSelection(lines);
    }
    qub::MemorySource src(data, size);
    shell::scanArchiveItems(src);
    return 0;
}
