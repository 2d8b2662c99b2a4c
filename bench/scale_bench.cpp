// Scale figures of QUB as a user meets it: rescanning a directory of 20000
// files through the shell's directory-listing code (listing, sorting and
// selecting), opening an archive of 10000 entries through the shell's
// archive-listing code, adding a 200 MB tree with the real QUBWORK.OVL
// against the core's own speed on the same data in memory, and the engine's
// peak memory while it adds one large file; then many small files with the
// qub command: appending N new files to an archive of N entries, extracting
// N files into one directory, a tree of 100,000 files added, tested and
// extracted beside tar and gzip on the same tree, and the status calls per
// added and per extracted file (strace -c -f).
//
//   scale_bench [--quick] [--keep DIR] [--files-only] [--qub PROGRAM]
//
// Everything happens in a temporary directory under /tmp (or DIR); --quick
// uses a tenth of every size for a fast look; --files-only runs the
// many-files part alone; --qub measures another build of qub there.
//
// The engine is started by a small process forked before the benchmark
// holds any large buffer: the peak resident size the kernel reports for a
// program includes the high-water mark of the process it was started from
// (it survives exec, and posix_spawn runs the child in the parent's memory
// until then), so an engine started straight from here would be charged
// with the hundreds of megabytes this process held for the tree.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/memory_host.h"
#include "common/archive_format.h"
#include "common/request_file.h"
#include "engine/core/compressor.h"
#include "engine/core/core.h"
#include "platform/dos/dos.h"
#include "shell/archive/archive_listing.h"
#include "shell/dir_listing.h"
#include "shell/selection.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::Bytes;
using bench::MemoryHost;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <class F>
double bestOf(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point t0 = Clock::now();
        f();
        best = std::min(best, seconds(Clock::now() - t0));
    }
    return best;
}

// Mixed data as a user's tree holds it: text that compresses well and
// stretches of bytes that do not.
Bytes fileBytes(std::size_t n, unsigned seed) {
    static const char* words[] = {"archive ", "volume ", "entry ", "block ", "header ",
                                  "window ",  "match ",  "code ",  "disk ",  "file\r\n"};
    Bytes b;
    b.reserve(n);
    unsigned v = seed * 2654435761u + 1;
    while (b.size() < n) {
        v = v * 1103515245u + 12345u;
        if ((v >> 28) < 3) {
            for (int i = 0; i < 4096 && b.size() < n; ++i, v = v * 69069u + 1u)
                b.push_back(static_cast<std::uint8_t>(v >> 24));
        } else {
            for (int i = 0; i < 600 && b.size() < n; ++i, v = v * 69069u + 1u)
                for (const char* w = words[(v >> 16) % 10]; *w && b.size() < n; ++w)
                    b.push_back(static_cast<std::uint8_t>(*w));
        }
    }
    return b;
}

void writeFile(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// ---- The engine as the launcher runs it -----------------------------------------

// The high-water mark of this process's resident size, in KB.
long ownPeakKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

struct EngineRun {
    int status = -1;
    double seconds = 0;
    long maxRssKb = 0;
    long starterKb = 0;  // the peak of the process that started it
};

// The process that starts QUBWORK.OVL: forked early, it waits for a byte on
// its command pipe, runs the engine once in the drive table's C: directory
// and answers with an EngineRun; the end of the pipe ends it.
class EngineStarter {
  public:
    // False when the process could not be made.
    bool start(const std::string& root, const std::string& conf) {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0) return false;
        if (::pipe(fromChild) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return false;
        }
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) {
            for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
            return false;
        }
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            serve(toChild[0], fromChild[1], root, conf);
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        command_ = toChild[1];
        answer_ = fromChild[0];
        return true;
    }

    EngineRun run() {
        EngineRun out;
        const char go = 'r';
        if (command_ < 0 || ::write(command_, &go, 1) != 1) return out;
        if (!readAll(answer_, &out, sizeof out)) out = EngineRun{};
        return out;
    }

    ~EngineStarter() {
        if (command_ >= 0) ::close(command_);
        if (answer_ >= 0) ::close(answer_);
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

  private:
    static bool readAll(int fd, void* buf, std::size_t n) {
        auto* p = static_cast<char*>(buf);
        while (n > 0) {
            const ssize_t got = ::read(fd, p, n);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            p += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

    static void serve(int commands, int answers, const std::string& root, const std::string& conf) {
        const std::string program = std::string(QUB_BIN_DIR) + "/QUBWORK.OVL";
        std::vector<std::string> env = {"QUB_DOSCONF=" + conf, "QUB_SCREEN=headless",
                                        "QUB_KEYS=Enter", "HOME=" + root};
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string a0 = program, a1 = "C:\\", a2 = "C:\\QB000001.&&&\\", a3 = "C:\\PROG\\",
                    a4 = "QBTK";
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
        const std::string cwd = root + "/c";
        char go = 0;
        while (readAll(commands, &go, 1)) {
            EngineRun out;
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
            const Clock::time_point t0 = Clock::now();
            pid_t pid;
            if (::chdir(cwd.c_str()) == 0 &&
                ::posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, envp.data()) == 0) {
                int status = 0;
                rusage ru{};
                while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
                }
                out.seconds = seconds(Clock::now() - t0);
                out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                out.maxRssKb = ru.ru_maxrss;
            }
            out.starterKb = ownPeakKb();
            posix_spawn_file_actions_destroy(&fa);
            const char* p = reinterpret_cast<const char*>(&out);
            for (std::size_t left = sizeof out; left > 0;) {
                const ssize_t put = ::write(answers, p, left);
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) return;
                p += put;
                left -= static_cast<std::size_t>(put);
            }
        }
    }

    pid_t pid_ = -1;
    int command_ = -1, answer_ = -1;
};

EngineRun runEngine(EngineStarter& starter, const qub::Request& r) {
    if (qub::writeRequestFile("C:\\QB000001.&&&\\rqstfQUB.&&&", r) != 0) {
        std::fprintf(stderr, "cannot write the request file\n");
        return EngineRun{};
    }
    EngineRun out = starter.run();
    if (out.status < 0) std::fprintf(stderr, "cannot start QUBWORK.OVL\n");
    return out;
}

// ---- Many small files with the qub command ----------------------------------------

// The qub program measured: the one built beside this benchmark, or --qub.
std::string gQubProgram = QUB_PROGRAM;

// Runs a shell command line; its wall time in seconds, negative when it
// failed.
double timedShell(const std::string& line) {
    const Clock::time_point t0 = Clock::now();
    const int rc = std::system(line.c_str());
    const double t = seconds(Clock::now() - t0);
    return rc == 0 ? t : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

// `count` files of 1000 bytes of mixed data in `dir` (made with its
// parents), named f000000.txt upward from `first`.
void makeSmallFiles(const std::string& dir, int first, int count) {
    fs::create_directories(dir);
    for (int i = first; i < first + count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%06d.txt", i);
        writeFile(dir + name, fileBytes(1000, static_cast<unsigned>(i)));
    }
}

// The status calls (stat, lstat, fstat and their *at forms) that the
// program makes with these arguments in `dir`, from strace -c -f; -1
// without strace.
long statusCalls(const std::string& dir, const std::string& program, const std::string& args,
                 const std::string& report) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) return -1;
    if (std::system(("cd " + quoted(dir) + " && strace -c -f -o " + quoted(report) + " " +
                     quoted(program) + " " + args + " >/dev/null 2>&1")
                        .c_str()) != 0)
        return -1;
    std::ifstream in(report);
    std::string row;
    long calls = 0;
    while (std::getline(in, row)) {
        std::istringstream fields(row);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        if (f.size() < 5) continue;
        const std::string& name = f.back();
        if (name == "newfstatat" || name == "statx" || name == "stat" || name == "lstat" ||
            name == "fstat" || name == "fstatat64") {
            // % time, seconds, usecs/call, calls[, errors], syscall
            calls += std::strtol(f[3].c_str(), nullptr, 10);
        }
    }
    return calls;
}

void perFileRow(const char* what, int files, double t) {
    std::printf("  %-44s %7d files %8.3f s %8.1f us/file\n", what, files, t, t / files * 1e6);
}

int manyFiles(const std::string& root, bool quick) {
    const std::string qub = gQubProgram;
    const std::string q = quoted(qub);
    const std::string base = root + "/many";
    const int reps = 3;
    std::printf("Many files of 1 KB with the qub command (median of %d runs):\n", reps);

    // Appending N new files to an archive of N entries.
    std::vector<double> perFile;
    for (int n : {1000, 4000, 16000}) {
        if (quick) n /= 10;
        const std::string d = base + "/append" + std::to_string(n);
        makeSmallFiles(d + "/old", 0, n);
        makeSmallFiles(d + "/new", n, n);
        const std::string cd = "cd " + quoted(d) + " && ";
        if (timedShell(cd + q + " a old.qub -r old >/dev/null 2>&1") < 0) return 1;
        std::vector<double> t;
        for (int i = 0; i < reps; ++i) {
            fs::copy_file(d + "/old.qub", d + "/a.qub", fs::copy_options::overwrite_existing);
            t.push_back(timedShell(cd + q + " a a.qub -r new >/dev/null 2>&1"));
        }
        const double m = median(t);
        if (m < 0) return 1;
        perFile.push_back(m / n);
        perFileRow(
            ("append " + std::to_string(n) + " to " + std::to_string(n) + " entries").c_str(), n,
            m);
        if (n == (quick ? 100 : 1000)) {
            fs::copy_file(d + "/old.qub", d + "/a.qub", fs::copy_options::overwrite_existing);
            const long calls = statusCalls(d, qub, "a a.qub -r new", d + "/strace-add.txt");
            if (calls >= 0)
                std::printf("  status calls per added file (strace -c -f): %.1f\n",
                            static_cast<double>(calls) / n);
        }
        fs::remove_all(d);
    }
    std::printf("  append: time per file at the largest / the smallest: %.2f (target 1.5)\n",
                perFile.back() / perFile.front());

    // Extracting N files into one directory.
    perFile.clear();
    for (int n : {1000, 4000, 16000}) {
        if (quick) n /= 10;
        const std::string d = base + "/extract" + std::to_string(n);
        makeSmallFiles(d + "/src", 0, n);
        const std::string cd = "cd " + quoted(d) + " && ";
        if (timedShell("cd " + quoted(d + "/src") + " && " + q +
                       " a ../x.qub f*.txt >/dev/null 2>&1") < 0)
            return 1;
        std::vector<double> t;
        for (int i = 0; i < reps; ++i) {
            fs::remove_all(d + "/out");
            t.push_back(timedShell(cd + q + " e x.qub -d out -y >/dev/null 2>&1"));
        }
        const double m = median(t);
        if (m < 0) return 1;
        perFile.push_back(m / n);
        perFileRow(("extract " + std::to_string(n) + " into one directory").c_str(), n, m);
        if (n == (quick ? 100 : 1000)) {
            fs::remove_all(d + "/out");
            const long calls = statusCalls(d, qub, "e x.qub -d out -y", d + "/strace-x.txt");
            if (calls >= 0)
                std::printf("  status calls per extracted file (strace -c -f): %.1f\n",
                            static_cast<double>(calls) / n);
        }
        fs::remove_all(d);
    }
    std::printf("  extract: time per file at the largest / the smallest: %.2f (target 1.5)\n",
                perFile.back() / perFile.front());

    // A tree of 100,000 files in 100 directories, beside tar and gzip -6.
    const int treeFiles = quick ? 10000 : 100000;
    const std::string d = base + "/tree";
    for (int k = 0; k < 100; ++k) {
        char sub[32];
        std::snprintf(sub, sizeof sub, "/tree/d%03d", k);
        makeSmallFiles(d + sub, k * (treeFiles / 100), treeFiles / 100);
    }
    const std::string cd = "cd " + quoted(d) + " && ";
    struct Pair {
        const char* what;
        std::string qubLine, peerLine, peerName;
        std::function<void()> before;
    };
    const Pair pairs[] = {
        {"qub a -r", cd + "rm -f t.qub && " + q + " a t.qub -r tree >/dev/null",
         cd + "tar -cf - tree | gzip -6 > t.tgz", "tar -cf - | gzip -6", [] {}},
        {"qub t", cd + q + " t t.qub >/dev/null", cd + "gzip -dc t.tgz | tar -tf - >/dev/null",
         "gzip -dc | tar -tf -", [] {}},
        {"qub x", cd + "mkdir -p xq && " + q + " x t.qub -d xq -y >/dev/null",
         cd + "mkdir -p xt && gzip -dc t.tgz | tar -xf - -C xt", "gzip -dc | tar -xf -",
         [&d] {
             fs::remove_all(d + "/xq");
             fs::remove_all(d + "/xt");
         }},
    };
    std::printf("A tree of %d files of 1 KB in 100 directories (A B pairs, medians):\n", treeFiles);
    for (const Pair& p : pairs) {
        std::vector<double> a, b;
        for (int i = 0; i < reps; ++i) {
            p.before();
            a.push_back(timedShell(p.qubLine));
            b.push_back(timedShell(p.peerLine));
        }
        const double ma = median(a), mb = median(b);
        if (ma < 0 || mb < 0) {
            std::printf("  %-10s failed\n", p.what);
            continue;
        }
        std::printf("  %-10s %8.3f s %7.1f us/file   %-22s %8.3f s   ratio %.2f (target 2)\n",
                    p.what, ma, ma / treeFiles * 1e6, p.peerName.c_str(), mb, ma / mb);
    }
    fs::remove_all(base);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false, filesOnly = false;
    std::string base = "/tmp";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--files-only") == 0)
            filesOnly = true;
        else if (std::strcmp(argv[i], "--qub") == 0 && i + 1 < argc)
            gQubProgram = argv[++i];
        else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
            base = argv[++i];
    }
    const int scale = quick ? 10 : 1;
    const int dirFiles = 20000 / scale, arcEntries = 10000 / scale;
    const std::size_t treeBytes = std::size_t{200} * 1000 * 1000 / scale;
    const std::size_t treeFileBytes = 1000 * 1000;
    const std::size_t bigFileBytes = std::size_t{200} * 1000 * 1000 / scale;

    std::string tmpl = base + "/qub-scale-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = tmpl, c = root + "/c";
    fs::create_directories(c + "/qb000001.&&&");
    fs::create_directories(c + "/prog");
    const std::string conf = root + "/dos.conf";
    std::ofstream(conf) << "C: \"" << c << "\"\n";
    ::setenv("QUB_DOSCONF", conf.c_str(), 1);
    ::unsetenv("QUB_DOSSESSION");
    EngineStarter starter;
    if (!starter.start(root, conf)) {
        std::perror("fork");
        return 1;
    }
    dos::reinit();
    if (dos::changeDir("C:\\") != 0) {
        std::fprintf(stderr, "drive table not usable\n");
        return 1;
    }

    if (filesOnly) {
        const int rc = manyFiles(c, quick);
        std::error_code ec;
        fs::remove_all(root, ec);
        return rc;
    }

    // 1. A directory of many files: scan (two passes), sort, select all.
    fs::create_directories(c + "/big");
    for (int i = 0; i < dirFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/big/f%05d.t%02d", (i * 7919) % dirFiles, i % 37);
        std::ofstream(c + name) << std::string(static_cast<std::size_t>(i % 97), 'x');
    }
    struct SortCase {
        const char* what;
        int key, order;
    };
    const SortCase sorts[] = {
        {"unsorted", 0, 0}, {"by name", 1, 0}, {"by size", 3, 1}, {"by date", 5, 0}};
    std::printf("Rescan of a directory of %d files (scan, sort, select all), best of 5:\n",
                dirFiles);
    for (const SortCase& sc : sorts) {
        std::size_t listed = 0;
        const double t = bestOf(5, [&] {
            shell::ScanSettings settings;
            settings.directory = "C:\\BIG";
            settings.sortKey = sc.key;
            settings.sortOrder = sc.order;
            shell::LineCollection lines = shell::makeLineCollection(sc.key, sc.order);
            shell::scanDirectory(settings, lines, [] {});
            shell::markAllFiles(lines);
            listed = lines.size();
        });
        std::printf("  %-10s %6zu lines  %7.3f s%s\n", sc.what, listed, t,
                    t < 0.5 ? "" : "   (target 0.5 s missed)");
    }

    // 2. An archive of many entries: the archive window's listing.
    {
        Bytes image;
        qub::ArchiveHeader ah;
        const auto hb = qub::buildArchiveHeader(ah);
        image.insert(image.end(), hb.begin(), hb.end());
        for (int i = 0; i < arcEntries; ++i) {
            qub::EntryHeader eh;
            const std::string data(static_cast<std::size_t>(10 + i % 50), 'd');
            eh.entryLength = static_cast<std::uint32_t>(qub::kEntryHeaderSize + data.size());
            eh.size = static_cast<std::uint32_t>(data.size() * 3);
            eh.dateTime = 0x58A96000u + static_cast<std::uint32_t>(i % 500);
            eh.attr = 0x20;
            char name[16];
            std::snprintf(name, sizeof name, "E%07d", (i * 7919) % arcEntries);
            std::memcpy(eh.name.data(), name, 8);
            std::memcpy(eh.ext.data(), "DAT", 3);
            const auto eb = qub::buildEntryHeader(eh);
            image.insert(image.end(), eb.begin(), eb.end());
            image.insert(image.end(), data.begin(), data.end());
        }
        writeFile(c + "/many.qub", image);
        std::printf("Opening an archive of %d entries (read, sort, select all), best of 5:\n",
                    arcEntries);
        for (const SortCase& sc : sorts) {
            std::size_t listed = 0;
            const double t = bestOf(5, [&] {
                dos::File f;
                if (f.open("C:\\MANY.QUB", dos::OpenMode::Read) != 0) return;
                shell::ArcCollection lines = shell::makeArcCollection(sc.key, sc.order);
                shell::readListing(f, lines);
                shell::markAllArcLines(lines);
                listed = lines.size();
            });
            std::printf("  %-10s %6zu lines  %7.3f s%s\n", sc.what, listed, t,
                        t < 0.5 ? "" : "   (target 0.5 s missed)");
        }
    }

    // 3. Adding a tree: the engine against the core on the same data.
    {
        std::vector<std::string> items;
        std::vector<Bytes> contents;
        for (std::size_t i = 0, made = 0; made < treeBytes; ++i, made += treeFileBytes) {
            char rel[64];
            std::snprintf(rel, sizeof rel, "TREE\\D%02zu\\F%03zu.DAT", i / 50, i);
            char host[64];
            std::snprintf(host, sizeof host, "/tree/d%02zu", i / 50);
            fs::create_directories(c + host);
            std::snprintf(host, sizeof host, "/tree/d%02zu/f%03zu.dat", i / 50, i);
            contents.push_back(fileBytes(treeFileBytes, static_cast<unsigned>(i)));
            writeFile(c + host, contents.back());
            items.push_back(rel);
        }
        std::printf("Adding a tree of %zu files, %zu MB (method Normal):\n", items.size(),
                    treeBytes / 1000000);
        // The core alone, from memory to memory.
        core::CoreState state;
        if (core::coreSetUp(state, core::kMethodMama, true) != core::kSetUpReady) {
            std::fprintf(stderr, "core set-up failed\n");
            return 1;
        }
        std::size_t coreBytes = 0;
        const double coreTime = bestOf(3, [&] {
            MemoryHost host;
            host.archive.reserve(treeBytes);
            for (std::size_t i = 0; i < contents.size(); ++i) {
                host.source = &contents[i];
                core::compressEntry(state, host, items[i]);
            }
            coreBytes = host.archive.size();
        });
        std::printf("  core from memory:   %7.3f s  %6.1f MB/s  (%zu bytes out)\n", coreTime,
                    static_cast<double>(treeBytes) / 1e6 / coreTime, coreBytes);
        double best = 1e30;
        long treePeakKb = 0;
        EngineRun run;
        for (int i = 0; i < 3; ++i) {
            fs::remove(c + "/tree.qub");
            qub::Request r;
            r.verb = "add";
            r.archive = "C:\\TREE.QUB";
            r.targetDir = "C:\\";
            r.options.method = core::kMethodMama;
            r.options.queryOverwrite = false;
            r.items = items;
            r.numbers.count = static_cast<std::uint16_t>(items.size());
            r.numbers.bytes = static_cast<std::uint32_t>(treeBytes);
            run = runEngine(starter, r);
            if (run.status != 0) {
                std::fprintf(stderr, "QUBWORK.OVL ended with %d\n", run.status);
                return 1;
            }
            best = std::min(best, run.seconds);
            treePeakKb = std::max(treePeakKb, run.maxRssKb);
        }
        const double ratio = best / coreTime;
        std::printf(
            "  QUBWORK.OVL add:    %7.3f s  %6.1f MB/s  (%ju bytes out)  %.1f%% of the "
            "core's time%s\n",
            best, static_cast<double>(treeBytes) / 1e6 / best,
            static_cast<std::uintmax_t>(fs::file_size(c + "/tree.qub")), ratio * 100,
            ratio <= 1.10 ? "" : "   (target 110% missed)");
        std::printf("  peak RSS of QUBWORK.OVL adding the tree: %ld KB\n", treePeakKb);
        fs::remove_all(c + "/tree");
        fs::remove(c + "/tree.qub");
    }

    // 4. Memory: the engine adding one large file.
    {
        Bytes chunk = fileBytes(10 * 1000 * 1000, 99);
        {
            std::ofstream out(c + "/big.dat", std::ios::binary);
            for (std::size_t made = 0; made < bigFileBytes; made += chunk.size())
                out.write(reinterpret_cast<const char*>(chunk.data()),
                          static_cast<std::streamsize>(chunk.size()));
        }
        qub::Request r;
        r.verb = "add";
        r.archive = "C:\\BIG.QUB";
        r.targetDir = "C:\\";
        r.options.method = core::kMethodMama;
        r.options.queryOverwrite = false;
        r.items = {"BIG.DAT"};
        r.numbers.count = 1;
        r.numbers.bytes = static_cast<std::uint32_t>(bigFileBytes);
        EngineRun run = runEngine(starter, r);
        std::printf("Adding one file of %zu MB: %.3f s, peak RSS of QUBWORK.OVL %ld KB%s\n",
                    bigFileBytes / 1000000, run.seconds, run.maxRssKb,
                    run.status == 0 ? "" : "   (the engine failed)");
        std::printf(
            "  (started from a process of %ld KB at most; this benchmark peaked at %ld KB)\n",
            run.starterKb, ownPeakKb());
    }

    const int rc = manyFiles(c, quick);
    std::error_code ec;
    fs::remove_all(root, ec);
    return rc;
}
