// Whole-process rows of qub_bench: the `qub` command, with every core and
// with one thread, against libdeflate-gzip, pigz and zstd on one large
// file, as a user meets them.
//
//   qub_bench --whole FILE QUB [PAIRS]
//   qub_bench --tree DIR QUB [PAIRS]
//
// --tree times `qub a -r` of a directory of many files of mixed sizes
// (bench/make_tree.sh) with every core against one thread, against
// `tar -cf - DIR | pigz` and `tar -cf - DIR | gzip -6`, and checks that the
// archives of every core and of one thread are the same.
//
// Each row runs QUB and its peer in turn, A B A B, PAIRS times (default 5),
// every run a fresh process with its output going to a file in a scratch
// directory (removed before each run, outside the timing). A row prints the
// median time of each side, the median of the paired ratios peer time / QUB
// time (above 1: QUB faster), so one noisy moment on a shared machine
// cannot decide it, and the peak resident size of each side. Then come the
// checksums of the archives of each method with every core and with one
// thread, which must be the same.
//
// The peak resident size the kernel reports for a child (ru_maxrss) starts
// from the high-water mark of the process that forked it: this process
// stays small and holds nothing of the file.
#include "bench/whole_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

namespace {

struct Command {
    std::string label;
    std::vector<std::string> args;
    std::string output;       // stdout goes here when set
    std::string removeFirst;  // file or directory removed before each run
};

struct Sample {
    double seconds = 0;
    long peakKb = 0;
    bool ok = false;
};

std::string gScratch;

void removeTree(const std::string& path) {
    if (path.empty()) return;
    const std::string cmd = "rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "qub_bench: %s failed\n", cmd.c_str());
}

Sample runOnce(const Command& c) {
    removeTree(c.removeFirst);
    std::vector<char*> argv;
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Sample s;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return s;
    if (pid == 0) {
        if (!c.output.empty()) {
            const int fd = open(c.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
            close(fd);
        } else {
            const int fd = open("/dev/null", O_WRONLY);
            if (fd >= 0) dup2(fd, STDOUT_FILENO);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return s;
    const auto t1 = std::chrono::steady_clock::now();
    s.seconds = std::chrono::duration<double>(t1 - t0).count();
    s.peakKb = usage.ru_maxrss;
    s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void row(const Command& qub, const Command& peer, int pairs, double need) {
    std::vector<double> tq, tp, ratio;
    long peakQ = 0, peakP = 0;
    bool ok = true;
    for (int i = 0; i < pairs; ++i) {
        const Sample a = runOnce(qub);
        const Sample b = runOnce(peer);
        ok = ok && a.ok && b.ok;
        tq.push_back(a.seconds);
        tp.push_back(b.seconds);
        ratio.push_back(b.seconds / a.seconds);
        peakQ = std::max(peakQ, a.peakKb);
        peakP = std::max(peakP, b.peakKb);
    }
    const double r = median(ratio);
    std::printf("%-22s %7.3f s %7.1f MB | %-24s %7.3f s %7.1f MB | %6.2f", qub.label.c_str(),
                median(tq), peakQ / 1024.0, peer.label.c_str(), median(tp), peakP / 1024.0, r);
    if (need > 0) std::printf("  >= %.2f %s", need, r >= need ? "met" : "MISSED");
    if (!ok) std::printf("  (A RUN FAILED)");
    std::printf("\n");
    std::fflush(stdout);
}

std::string checksumOf(const std::string& path) {
    const std::string cmd = "sha256sum '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return "?";
    char buf[200] = {};
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    pclose(p);
    if (!got) return "?";
    std::string s(buf);
    return s.substr(0, s.find(' '));
}

long long sizeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The run's scratch directory, removed at the end of each bench.
bool makeScratch() {
    char scratchName[] = "/tmp/qub_bench_XXXXXX";
    if (mkdtemp(scratchName) == nullptr) {
        std::perror("qub_bench: mkdtemp");
        return false;
    }
    gScratch = scratchName;
    return true;
}

// Runs the two commands that write `archive` with method m, every core and
// one thread, and prints the sizes and checksums; true when they agree.
bool archivesAgree(char m, const Command& allCores, const Command& oneThread,
                   const std::string& archive) {
    std::string sums[2];
    runOnce(allCores);
    sums[0] = checksumOf(archive);
    runOnce(oneThread);
    sums[1] = checksumOf(archive);
    std::printf("  -m %c  %lld bytes  %s  %s  %s\n", m, sizeOf(archive), sums[0].c_str(),
                sums[1].c_str(), sums[0] == sums[1] ? "same" : "DIFFERENT");
    return sums[0] == sums[1];
}

// The arguments both benches take after their option: what to pack, the
// qub to run and the pairs per row (5 by default).
struct BenchArgs {
    std::string input, qub;
    int pairs = 5;
};

bool parseBenchArgs(int argc, char** argv, const char* usage, BenchArgs& a) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qub_bench %s\n", usage);
        return false;
    }
    a.input = argv[1];
    a.qub = argv[2];
    if (argc > 3) a.pairs = std::max(1, std::atoi(argv[3]));
    return true;
}

}  // namespace

int wholeProcessBench(int argc, char** argv) {
    BenchArgs args;
    if (!parseBenchArgs(argc, argv, "--whole FILE QUB [PAIRS]", args)) return 2;
    const std::string& file = args.input;
    const std::string& qub = args.qub;
    const int pairs = args.pairs;
    if (!makeScratch()) return 1;
    const std::string archive = gScratch + "/bench.qub";
    const std::string gz = gScratch + "/bench.gz";
    const std::string out = gScratch + "/out";
    const long long size = sizeOf(file);
    std::printf("File %s, %lld bytes; %d pairs per row; ratio = median of peer time / QUB time\n\n",
                file.c_str(), size, pairs);

    auto qubAdd = [&](char method, const std::string& threads) {
        Command c;
        c.label = std::string("qub a -m ") + method + " -j " + threads;
        c.args = {qub, "a", archive, file, "-m", std::string(1, method), "-j", threads};
        c.removeFirst = archive;
        return c;
    };
    auto peer = [&](const std::string& label, std::vector<std::string> args) {
        Command c;
        c.label = label;
        c.args = std::move(args);
        c.output = gz;
        return c;
    };
    const std::string all = std::to_string(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    const std::string cores = all;

    std::printf("%-22s %9s %10s | %-24s %9s %10s | %6s\n", "QUB", "time", "peak", "peer", "time",
                "peak", "ratio");
    // Every core against the parallel peers.
    row(qubAdd('s', cores), peer("pigz -1", {"pigz", "-1", "-c", file}), pairs, 1.0);
    row(qubAdd('n', cores), peer("pigz -6", {"pigz", "-6", "-c", file}), pairs, 1.0);
    row(qubAdd('m', cores), peer("pigz -9", {"pigz", "-9", "-c", file}), pairs, 1.0);
    row(qubAdd('n', cores), peer("zstd -3 -T0", {"zstd", "-3", "-T0", "-q", "-c", file}), pairs, 0);
    // One thread against libdeflate.
    row(qubAdd('s', "1"), peer("libdeflate-gzip -1", {"libdeflate-gzip", "-1", "-c", file}), pairs,
        0.9);
    row(qubAdd('n', "1"), peer("libdeflate-gzip -6", {"libdeflate-gzip", "-6", "-c", file}), pairs,
        0.8);
    row(qubAdd('m', "1"), peer("libdeflate-gzip -9", {"libdeflate-gzip", "-9", "-c", file}), pairs,
        0.8);
    // Every core against libdeflate, for the record.
    row(qubAdd('s', cores), peer("libdeflate-gzip -1", {"libdeflate-gzip", "-1", "-c", file}),
        pairs, 0);
    row(qubAdd('n', cores), peer("libdeflate-gzip -6", {"libdeflate-gzip", "-6", "-c", file}),
        pairs, 0);
    row(qubAdd('m', cores), peer("libdeflate-gzip -9", {"libdeflate-gzip", "-9", "-c", file}),
        pairs, 0);

    // Test and extract of a -m n archive against libdeflate's of -6.
    removeTree(archive);
    runOnce(qubAdd('n', cores));
    runOnce(peer("", {"libdeflate-gzip", "-6", "-c", file}));
    Command test;
    test.label = "qub t -j 1";
    test.args = {qub, "t", archive, "-j", "1"};
    Command gzTest;
    gzTest.label = "libdeflate-gzip -t";
    gzTest.args = {"libdeflate-gzip", "-t", gz};
    row(test, gzTest, pairs, 0);
    Command extract;
    extract.label = "qub x -j 1";
    extract.args = {qub, "x", archive, "-d", out, "-y", "-j", "1"};
    extract.removeFirst = out;
    Command gzOut;
    gzOut.label = "libdeflate-gzip -dc";
    gzOut.args = {"libdeflate-gzip", "-dc", gz};
    gzOut.output = gScratch + "/restored";
    row(extract, gzOut, pairs, 1.0);

    // The archives of every method, with every core and with one thread.
    std::printf("\nArchives (sha256), every core / one thread:\n");
    bool same = true;
    for (char m : {'s', 'f', 'l', 'n', 'm'})
        same = archivesAgree(m, qubAdd(m, cores), qubAdd(m, "1"), archive) && same;
    removeTree(gScratch);
    return same ? 0 : 1;
}

int treeBench(int argc, char** argv) {
    BenchArgs args;
    if (!parseBenchArgs(argc, argv, "--tree DIR QUB [PAIRS]", args)) return 2;
    const std::string& dir = args.input;
    const std::string& qub = args.qub;
    const int pairs = args.pairs;
    if (!makeScratch()) return 1;
    const std::string archive = gScratch + "/tree.qub";
    const std::string tgz = gScratch + "/tree.tgz";
    const std::string all = std::to_string(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    std::printf("Tree %s; %d pairs per row; ratio = median of peer time / QUB time\n\n",
                dir.c_str(), pairs);

    auto qubAdd = [&](char method, const std::string& threads) {
        Command c;
        c.label = std::string("qub a -r -m ") + method + " -j " + threads;
        c.args = {qub, "a", archive, dir, "-r", "-q", "-m", std::string(1, method), "-j", threads};
        c.removeFirst = archive;
        return c;
    };
    auto tarInto = [&](const std::string& label, const std::string& compressor) {
        Command c;
        c.label = label;
        c.args = {"sh", "-c", "tar -cf - '" + dir + "' | " + compressor};
        c.output = tgz;
        return c;
    };
    std::printf("%-22s %9s %10s | %-24s %9s %10s | %6s\n", "QUB", "time", "peak", "peer", "time",
                "peak", "ratio");
    row(qubAdd('n', all), qubAdd('n', "1"), pairs, 0);
    row(qubAdd('s', all), tarInto("tar | pigz -1", "pigz -1"), pairs, 1.0);
    row(qubAdd('n', all), tarInto("tar | pigz -6", "pigz -6"), pairs, 1.0);
    row(qubAdd('m', all), tarInto("tar | pigz -9", "pigz -9"), pairs, 1.0);
    row(qubAdd('n', all), tarInto("tar | gzip -6", "gzip -6"), pairs, 0);
    row(qubAdd('n', "1"), tarInto("tar | gzip -6", "gzip -6"), pairs, 0);

    std::printf("\nArchives (sha256), every core / one thread:\n");
    bool same = true;
    for (char m : {'s', 'n', 'm'})
        same = archivesAgree(m, qubAdd(m, all), qubAdd(m, "1"), archive) && same;
    removeTree(gScratch);
    return same ? 0 : 1;
}

}  // namespace bench
