// Reading time of the archive window's listing for large archives, for every
// sort key in both orders: the archive is built in memory (entries of one
// byte of data) and read with the listing's reader.
//
//   listing_bench [entries]        (default 65535)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/archive/archive_listing.h"
#include "tests/shell/archive/archive_fixture.h"

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 65535;
    std::vector<arctest::FakeEntry> entries(static_cast<std::size_t>(n > 0 ? n : 1));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%05zu.TXT", (i * 7919) % entries.size());
        entries[i].name = name;
        entries[i].compressed = 1;
        entries[i].size = static_cast<std::uint32_t>((i * 31) % 100000);
        entries[i].time.year = 1990 + static_cast<int>(i % 30);
    }
    const std::string bytes = arctest::archiveBytes(entries);
    for (int key = 0; key <= 6; ++key) {
        for (int order = 0; order <= 1; ++order) {
            auto t0 = std::chrono::steady_clock::now();
            qub::MemorySource src(bytes.data(), bytes.size());
            shell::ArcCollection lines;
            shell::ListingResult r = shell::readListing(src, key, order, lines);
            double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
            std::printf("%zu entries  sort key %d  order %d  %8.1f ms  (%u listed)\n",
                        entries.size(), key, order, ms, r.count);
        }
    }
    return 0;
}
