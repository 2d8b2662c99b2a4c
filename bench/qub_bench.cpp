// Compression benchmark: QUB methods 0 to 4 against zlib and libdeflate at
// levels 1, 6 and 9, on one corpus, in one run.
//
//   qub_bench [corpus directory] [repetitions]
//   qub_bench --whole FILE QUB [PAIRS]   (whole processes: whole_process.cpp)
//   qub_bench --tree DIR QUB [PAIRS]     (many files, the same)
//
// Every file of the corpus is compressed and decompressed as a whole (QUB:
// one entry through compressEntry / decompressEntry with an in-memory host,
// the way the engine drives the core). Speeds are the corpus size over the
// best of the repetitions, in MB/s (10^6 bytes). Every restored file is
// checked against its original. The table ends with the ratios at matched
// effort and the state of each target.
#include <dirent.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/memory_host.h"
#include "bench/whole_process.h"
#include "engine/core/checksum.h"
#include "engine/core/compressor.h"
#include "engine/core/core.h"
#include "engine/core/decompressor.h"

namespace {

using bench::Bytes;
using bench::MemoryHost;

// Holds the whole file in memory, which keeps disk reading out of the timed parts.
struct CorpusFile {
    std::string name;
    Bytes bytes;
};

// Looks at one directory level and skips names that start with a dot, including the directory's
// own two entries. A directory that cannot be opened gives an empty list, which main reports.
std::vector<CorpusFile> loadCorpus(const std::string& dir) {
    std::vector<CorpusFile> files;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return files;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        if (!in) continue;
        files.push_back({e->d_name, Bytes(std::istreambuf_iterator<char>(in), {})});
    }
    closedir(d);
    // readdir promises no order; sorting keeps the processing order and the printed list the same
    // from run to run.
    std::sort(files.begin(), files.end(),
              [](const CorpusFile& a, const CorpusFile& b) { return a.name < b.name; });
    return files;
}

using Clock = std::chrono::steady_clock;

// Both speeds count original bytes, also for decompression, so rows can be compared whatever their
// ratio. The size is the sum of the compressed files.
struct Row {
    std::string name;
    double compressMBs = 0;
    double decompressMBs = 0;
    std::size_t size = 0;
    bool restored = true;
};

// Runs compress over every file, then decompress over every result, `reps`
// times, keeping the best time of each.
template <typename Compress, typename Decompress>
Row measure(const std::string& name, const std::vector<CorpusFile>& corpus, int reps,
            Compress compress, Decompress decompress) {
    Row row;
    row.name = name;
    std::size_t total = 0;
    for (const auto& f : corpus) total += f.bytes.size();
    // Larger than any real time, so the first repetition replaces both. At least one repetition is
    // needed for the speeds to mean anything.
    double bestC = 1e30, bestD = 1e30;
    std::vector<Bytes> packed(corpus.size());
    std::vector<Bytes> restored(corpus.size());
    for (int r = 0; r < reps; ++r) {
        auto t0 = Clock::now();
        for (std::size_t i = 0; i < corpus.size(); ++i) packed[i] = compress(corpus[i].bytes);
        auto t1 = Clock::now();
        for (std::size_t i = 0; i < corpus.size(); ++i)
            restored[i] = decompress(packed[i], corpus[i].bytes.size());
        auto t2 = Clock::now();
        // Checked outside the timed part.
        for (std::size_t i = 0; i < corpus.size(); ++i)
            row.restored = row.restored && restored[i] == corpus[i].bytes;
        // The two minimums are independent: the best compression and the best decompression may
        // come from different repetitions.
        bestC = std::min(bestC, std::chrono::duration<double>(t1 - t0).count());
        bestD = std::min(bestD, std::chrono::duration<double>(t2 - t1).count());
    }
    // Taken from the results of the last repetition, which packed still holds.
    row.size = 0;
    for (const auto& p : packed) row.size += p.size();
    // For example, 50,000,000 bytes in 0.25 s are 50 / 0.25 = 200 MB/s.
    row.compressMBs = static_cast<double>(total) / 1e6 / bestC;
    row.decompressMBs = static_cast<double>(total) / 1e6 / bestD;
    return row;
}

// One state for each direction is set up before timing and reused for every file and repetition,
// so the speeds leave out the set-up cost. The method must be 0 to 4, as it also indexes the names
// below.
Row qubRow(int method, const std::vector<CorpusFile>& corpus, int reps) {
    core::CoreState enc;
    core::CoreState dec;
    if (core::coreSetUp(enc, method, true) != core::kSetUpReady ||
        core::coreSetUp(dec, method, false) != core::kSetUpReady) {
        std::fprintf(stderr, "core set-up failed\n");
        std::exit(1);
    }
    MemoryHost host;
    auto compress = [&](const Bytes& src) {
        host.source = &src;
        // Keeps the capacity, so the reserve below allocates only when a file needs more room than
        // the ones before it. It does not move archivePos; archiveSeekEnd on the emptied archive
        // brings that to 0.
        host.archive.clear();
        // Room for the input plus 0.2 percent and 64 bytes: 1,000,000 bytes reserve 1,002,064.
        // archiveWrite still grows the buffer if an entry needs more.
        host.archive.reserve(src.size() + src.size() / 500 + 64);
        core::compressEntry(enc, host, "BENCH.DAT");
        return host.archive;
    };
    // Reads the packed bytes in place through readFrom, without copying them into the host.
    auto decompress = [&](const Bytes& archive, std::size_t size) {
        MemoryHost in;
        in.readFrom = &archive;
        in.output.reserve(size);
        // The header has to be parsed first, because its path length tells where to put the read
        // position: just behind the fixed header and the path. decompressEntry starts from there
        // with dec.header already filled.
        qub::parseEntryHeader(archive.data(), archive.size(), dec.header);
        in.archivePos = qub::kEntryHeaderSize + dec.header.pathLength;
        if (core::decompressEntry(dec, in) != core::DecompressResult::Done ||
            !core::verifyChecksum(dec))
            return Bytes{};
        // The explicit move is needed because output is a member of a local object; a plain return
        // would copy it inside the timed part.
        return std::move(in.output);
    };
    static const char* const names[] = {"QUB 0 *NO*", "QUB 1 Stupid", "QUB 2 Little", "QUB 3 Mama",
                                        "QUB 4 Meia"};
    return measure(names[method], corpus, reps, compress, decompress);
}

Row zlibRow(int level, const std::vector<CorpusFile>& corpus, int reps) {
    auto compress = [level](const Bytes& src) {
        // Goes in as the buffer's capacity, zlib's upper bound for this input, and comes back as
        // the length written, to which the buffer is then cut.
        uLongf n = compressBound(static_cast<uLong>(src.size()));
        Bytes out(n);
        compress2(out.data(), &n, src.data(), static_cast<uLong>(src.size()), level);
        out.resize(n);
        return out;
    };
    // The caller supplies the original size because a zlib stream does not record it. A failure
    // returns no bytes, which measure finds unequal to a file that has content.
    auto decompress = [](const Bytes& packed, std::size_t size) {
        Bytes out(size);
        uLongf n = static_cast<uLongf>(size);
        if (uncompress(out.data(), &n, packed.data(), static_cast<uLong>(packed.size())) != Z_OK)
            return Bytes{};
        out.resize(n);
        return out;
    };
    return measure("zlib " + std::to_string(level), corpus, reps, compress, decompress);
}

// Uses raw deflate, with no zlib header or Adler-32 trailer, so neither the 6 bytes per file nor
// the checksum time is in this row. The compressor and decompressor are allocated once outside the
// timing and must live until measure returns, since the lambdas hold their pointers.
Row deflateRow(int level, const std::vector<CorpusFile>& corpus, int reps) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    auto compress = [c](const Bytes& src) {
        Bytes out(libdeflate_deflate_compress_bound(c, src.size()));
        out.resize(libdeflate_deflate_compress(c, src.data(), src.size(), out.data(), out.size()));
        return out;
    };
    auto decompress = [d](const Bytes& packed, std::size_t size) {
        Bytes out(size);
        std::size_t n = 0;
        // Passing n lets a result shorter than the buffer count as success; the resize then
        // exposes the difference to the comparison in measure.
        if (libdeflate_deflate_decompress(d, packed.data(), packed.size(), out.data(), size, &n) !=
            LIBDEFLATE_SUCCESS)
            return Bytes{};
        out.resize(n);
        return out;
    };
    Row row = measure("libdeflate " + std::to_string(level), corpus, reps, compress, decompress);
    libdeflate_free_compressor(c);
    libdeflate_free_decompressor(d);
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    // Shifts the arguments by one, so the called benchmark sees the switch as its argv[0] and the
    // file or directory as argv[1].
    if (argc > 1 && std::strcmp(argv[1], "--whole") == 0)
        return bench::wholeProcessBench(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "--tree") == 0)
        return bench::treeBench(argc - 1, argv + 1);
    const std::string dir = argc > 1 ? argv[1] : "corpus";
    // atoi gives 0 for text that is no number, and the max raises that to the one repetition
    // measure needs.
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const auto corpus = loadCorpus(dir);
    if (corpus.empty()) {
        std::fprintf(stderr, "qub_bench: no corpus in %s (make it with bench/make_corpus.sh)\n",
                     dir.c_str());
        return 1;
    }
    std::size_t total = 0;
    std::printf("Corpus %s:", dir.c_str());
    for (const auto& f : corpus) {
        std::printf(" %s %zu", f.name.c_str(), f.bytes.size());
        total += f.bytes.size();
    }
    std::printf("; %zu bytes, best of %d\n\n", total, reps);

    // The order of filling matters below: qub is indexed by method, zl and ld by 0, 1 and 2 for
    // levels 1, 6 and 9.
    std::vector<Row> qub, zl, ld;
    for (int m = 0; m <= 4; ++m) qub.push_back(qubRow(m, corpus, reps));
    for (int level : {1, 6, 9}) zl.push_back(zlibRow(level, corpus, reps));
    for (int level : {1, 6, 9}) ld.push_back(deflateRow(level, corpus, reps));

    std::printf("%-14s %12s %12s %12s %7s\n", "", "compress", "decompress", "size", "ratio");
    std::printf("%-14s %12s %12s %12s %7s\n", "", "MB/s", "MB/s", "bytes", "");
    bool allRestored = true;
    for (const auto* rows : {&qub, &zl, &ld}) {
        for (const Row& r : *rows) {
            // The ratio is compressed over original size, so 0.250 means a quarter and smaller is
            // better.
            std::printf("%-14s %12.1f %12.1f %12zu %7.3f%s\n", r.name.c_str(), r.compressMBs,
                        r.decompressMBs, r.size, static_cast<double>(r.size) / total,
                        r.restored ? "" : "  NOT RESTORED");
            allRestored = allRestored && r.restored;
        }
    }

    // Matched effort: methods 0 and 1 against level 1, 3 against 6, 4 against 9.
    struct Pair {
        int method;
        int levelIndex;
    };
    // The second number is an index into zl and ld, not a level: {3, 1} sets method 3 against
    // level 6. Method 2 has no pair.
    const Pair pairs[] = {{0, 0}, {1, 0}, {3, 1}, {4, 2}};
    std::printf(
        "\nQUB / other at matched effort (speed ratios above 1: QUB faster; size below 1: "
        "QUB smaller)\n");
    std::printf("%-26s %10s %10s %8s\n", "", "compress", "decompress", "size");
    for (const Pair& p : pairs) {
        for (const auto* other : {&zl, &ld}) {
            const Row& q = qub[p.method];
            const Row& o = (*other)[p.levelIndex];
            std::printf("%-12s / %-11s %10.2f %10.2f %8.3f\n", q.name.c_str(), o.name.c_str(),
                        q.compressMBs / o.compressMBs, q.decompressMBs / o.decompressMBs,
                        static_cast<double>(q.size) / o.size);
        }
    }

    std::printf("\nTargets (against zlib in this run)\n");
    // Only prints: a missed target does not change the exit status.
    auto target = [](const char* what, double got, double need) {
        std::printf("  %-48s %8.1f >= %8.1f  %s\n", what, got, need,
                    got >= need ? "met" : "MISSED");
    };
    target("method 0 compress vs zlib 1 (MB/s)", qub[0].compressMBs, zl[0].compressMBs);
    target("method 1 compress vs zlib 1 (MB/s)", qub[1].compressMBs, zl[0].compressMBs);
    target("method 3 compress vs zlib 6 (MB/s)", qub[3].compressMBs, zl[1].compressMBs);
    target("method 4 compress vs zlib 9 (MB/s)", qub[4].compressMBs, zl[2].compressMBs);
    // Maps a method to its index in zl. The level spelled out in the label below follows the same
    // mapping, so the two must change together.
    const int levelOf[] = {0, 0, 0, 1, 2};
    for (int m = 0; m <= 4; ++m) {
        const std::string what = "method " + std::to_string(m) + " decompress vs 1.5 x zlib " +
                                 std::to_string(m <= 2   ? 1
                                                : m == 3 ? 6
                                                         : 9) +
                                 " inflate";
        // If zlib inflates at 400 MB/s, the method has to reach 600.
        target(what.c_str(), qub[m].decompressMBs, 1.5 * zl[levelOf[m]].decompressMBs);
    }
    // Past the corpus check, failure means that some file did not come back identical, whatever
    // the speeds.
    return allRestored ? 0 : 1;
}
