// Entries stored on several threads: for add and update, a multiple-volume
// set and a self-extracting file, every method, a password, Esc at many
// points and files that are not stored, QUBWORK.OVL on several threads
// leaves every file and draws every screen that it leaves and draws on one
// thread, where the entries are stored one after the other. Entries decoded
// ahead on several threads for extract and test: the same files and screens
// as on one thread, where each entry is decoded at its turn.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/engine_sandbox.h"

namespace enginetest {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;  // below C:, bytes

// Text with CR LF line ends, different for every seed.
std::string text(std::size_t n, unsigned seed) {
    static const char* const words[] = {"archive ", "entry ", "block ", "window ",
                                        "header ",  "\r\n",   "code ",  "volume "};
    std::string s;
    for (unsigned v = seed; s.size() < n; v = v * 1103515245u + 12345u) s += words[(v >> 16) % 8];
    s.resize(n);
    return s;
}

// Many small files of every kind with a few large ones between them: text
// over several blocks, data that does not compress (stored blocks, and
// method 0 giving up), a run, an empty file and a lone CR.
Files mixedTree() {
    Files f;
    for (unsigned i = 0; i < 40; ++i) {
        const std::size_t size = (i * 797) % 5000 + 1;
        const std::string name = "T/F" + std::to_string(i) + ".DAT";
        f.emplace_back(name, i % 5 == 3 ? noise(size, i) : text(size, i));
        if (i == 10) f.emplace_back("BIG.TXT", text(150000, 7));
        if (i == 20) f.emplace_back("BIG.BIN", noise(100000, 9));
        if (i == 30) f.emplace_back("RUN.DAT", std::string(70000, '\0'));
    }
    f.emplace_back("EMPTY.DAT", "");
    f.emplace_back("CR.DAT", "\r");
    return f;
}

std::string dosName(std::string host) {
    for (char& c : host) {
        if (c == '/') c = '\\';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return host;
}

struct Scene {
    Files files;
    std::string verb = "add";
    std::string archive = "C:\\X.QUB";
    int method = 3;
    std::string password;
    std::string keys;
    // QUB_DOSFAULTS with "{C}" standing for drive C:'s host directory.
    std::string faults;
    // Items with no file behind them.
    std::vector<std::string> missing;
    // Files stored in the archive with one thread before the run.
    Files before;
    // Drive A: as this many disks of `capacity` bytes (a set is written
    // there).
    int disks = 0;
    long long capacity = 0;
    bool stub = false;  // the self-extractor stub copied to C:\SETUP.EXE
    // Drive C: with this capacity (0: none).
    long long cCapacity = 0;
    // The time `files` get: newer than the files of `before` unless set.
    long long filesTime = 0;
    // Extract and test: the request names the entries of the archive made
    // from `before` (all of them, or these in this order), after `spoil`
    // changed its bytes; the files go to `target`.
    bool entries = false;
    std::vector<std::size_t> pick;
    std::function<void(std::string&, const std::vector<Listed>&)> spoil;
    std::string target = "C:\\OUT";
    bool query = false;
};

// Everything a run leaves: its exit code, every file in the sandbox but the
// screen dump and the output, and the screens.
struct Left {
    int exitCode = -1;
    std::map<std::string, std::string> files;
    std::vector<std::string> screens;
};

// Every file gets this time, so that runs made one after the other store
// the same dates.
constexpr long long kFileTime = 1700000000;

Left play(const Scene& sc, int threads) {
    Sandbox box(0, sc.cCapacity);
    if (sc.disks > 0) {
        std::string conf = "C: \"" + box.c("") + "\"\nA:";
        for (int i = 1; i <= sc.disks; ++i) {
            const std::string dir = box.root() + "/disk" + std::to_string(i);
            ::mkdir(dir.c_str(), 0755);
            conf += " \"" + dir + "\"";
        }
        box.write(box.root() + "/dos.conf",
                  conf + " capacity=" + std::to_string(sc.capacity) + "\n");
    }
    if (!sc.before.empty()) {
        std::vector<std::string> items;
        for (const auto& [name, data] : sc.before) {
            box.write(box.c(name), data);
            box.touch(box.c(name), kFileTime - 86400);
            items.push_back(dosName(name));
        }
        box.setThreads(1);
        EXPECT_EQ(addFiles(box, sc.archive, items, 'n', sc.password), 0);
    }
    if (sc.stub) {
        box.write(box.c("setup.exe"), box.read(std::string(QUB_BIN_DIR) + "/QUBSFX.OVL"));
        ::chmod(box.c("setup.exe").c_str(), 0755);
    }
    qub::Request r = box.request(sc.verb, sc.archive);
    std::uint32_t total = 0;
    for (const auto& [name, data] : sc.files) {
        box.write(box.c(name), data);
        box.touch(box.c(name), sc.filesTime != 0 ? sc.filesTime : kFileTime);
        r.items.push_back(dosName(name));
        total += static_cast<std::uint32_t>(data.size());
    }
    for (const std::string& item : sc.missing) r.items.push_back(item);
    if (sc.entries) {
        const std::string host = box.c("x.qub");
        std::string bytes = box.read(host);
        const std::vector<Listed> listed = listEntries(bytes);
        if (sc.spoil) {
            sc.spoil(bytes, listed);
            box.write(host, bytes);
        }
        std::vector<Listed> chosen;
        for (std::size_t i : sc.pick) chosen.push_back(listed.at(i));
        r.items = offsetItems(sc.pick.empty() ? listed : chosen);
        r.numbers.count = static_cast<int>(r.items.size());
        r.targetDir = sc.target;
        r.options.queryOverwrite = sc.query;
        ::mkdir(box.c("out").c_str(), 0755);
    }
    r.numbers.count = static_cast<int>(r.items.size());
    r.numbers.bytes = total;
    r.options.method = sc.method;
    r.password = sc.password;
    std::string faults = sc.faults;
    for (std::size_t at; (at = faults.find("{C}")) != std::string::npos;)
        faults.replace(at, 3, box.c(""));
    box.setThreads(threads);
    EngineRun run = box.run(r, sc.keys, faults);

    Left left;
    left.exitCode = run.exitCode;
    left.screens = run.screens;
    namespace fs = std::filesystem;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(box.root())) {
        if (!e.is_regular_file()) continue;
        const std::string rel = e.path().string().substr(box.root().size());
        if (rel == "/screens.txt" || rel == "/stderr.txt" || rel == "/dos.conf") continue;
        left.files[rel] = box.read(e.path().string());
    }
    return left;
}

// The run on one thread, after checking that 3 and 8 threads leave the
// same.
Left expectSameOnThreads(const Scene& sc, const std::string& what) {
    Left one = play(sc, 1);
    for (int threads : {3, 8}) {
        const Left many = play(sc, threads);
        EXPECT_EQ(one.exitCode, many.exitCode) << what << ", " << threads << " threads";
        std::string differ;
        for (const auto& [name, bytes] : one.files) {
            auto it = many.files.find(name);
            if (it == many.files.end()) {
                differ += " -" + name;
            } else if (it->second != bytes) {
                // Where the bytes part.
                std::size_t at = 0;
                while (at < bytes.size() && at < it->second.size() && bytes[at] == it->second[at])
                    ++at;
                differ += " " + name + "@" + std::to_string(at);
            }
        }
        for (const auto& [name, bytes] : many.files)
            if (one.files.count(name) == 0) differ += " +" + name;
        EXPECT_EQ(differ, "") << what << ", " << threads << " threads";
        EXPECT_EQ(one.screens, many.screens) << what << ", " << threads << " threads";
    }
    return one;
}

std::size_t archivesIn(const Left& left, const std::string& suffix) {
    std::size_t n = 0;
    for (const auto& [name, bytes] : left.files)
        if (name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 && !bytes.empty())
            ++n;
    return n;
}

TEST(EntryThreads, EveryMethodWritesTheArchiveOfOneThread) {
    for (int method = 0; method <= 4; ++method) {
        Scene sc;
        sc.files = mixedTree();
        sc.method = method;
        const Left one = expectSameOnThreads(sc, "method " + std::to_string(method));
        EXPECT_EQ(one.exitCode, 0);
        ASSERT_EQ(one.files.count("/c/x.qub"), 1u);
        EXPECT_EQ(listEntries(one.files.at("/c/x.qub")).size(), sc.files.size());
    }
}

TEST(EntryThreads, APasswordAndAnUpdateOfAnArchiveWriteTheSameBytes) {
    Scene sc;
    sc.files = mixedTree();
    sc.password = "Secret";
    expectSameOnThreads(sc, "password");
    // Update: the old entries first (the one replaced by its newer file
    // stays in its place), then the new files.
    Scene up;
    up.verb = "update";
    up.before = {{"OLD.TXT", text(40000, 3)}, {"T/F3.DAT", "an old version"}};
    up.files = mixedTree();
    expectSameOnThreads(up, "update");
}

TEST(EntryThreads, FilesNotStoredAreLoggedInTheirPlaces) {
    Scene sc;
    sc.files = mixedTree();
    sc.missing = {"GONE.TXT", "X.QUB", "T\\NOPE.DAT"};
    // Access denied on one file; a drive not ready on another asks Retry
    // or Cancel, in its place: retried once, then cancelled.
    sc.faults = "{C}/T/F5.DAT=5;{C}/T/F12.DAT=21";
    sc.keys = "\"R\" \"C\" Enter";
    const Left one = expectSameOnThreads(sc, "not stored");
    ASSERT_FALSE(one.screens.empty());
    EXPECT_NE(one.screens.back().find("Files not stored: 5"), std::string::npos)
        << one.screens.back();
}

TEST(EntryThreads, EscAtAnyPointLeavesWhatOneThreadLeaves) {
    for (const char* verb : {"add", "update"}) {
        for (int polls : {0, 1, 2, 5, 11, 17, 30, 41, 47}) {
            Scene sc;
            sc.verb = verb;
            sc.files = mixedTree();
            sc.before = {{"OLD.TXT", text(40000, 3)}};
            for (int i = 0; i < polls; ++i) sc.keys += "!x ";
            sc.keys += "!Esc Enter";
            expectSameOnThreads(sc, std::string(verb) + " Esc after " + std::to_string(polls));
        }
    }
}

TEST(EntryThreads, ASetSpansItsVolumesAndBreaksAsOnOneThread) {
    Scene sc;
    sc.verb = "MVA";
    sc.archive = "A:\\SET.QUB";
    sc.files = mixedTree();
    sc.disks = 12;
    sc.capacity = 60000;
    sc.method = 0;
    std::string swaps;
    for (int i = 0; i < 11; ++i) swaps += "Swap:A Enter ";
    const Left whole = expectSameOnThreads(
        [&] {
            Scene s = sc;
            s.keys = swaps;
            return s;
        }(),
        "set");
    EXPECT_GE(archivesIn(whole, ".qub") + archivesIn(whole, ".001"), 2u);
    // Esc during compression of a later volume, and at a disk prompt.
    for (const char* keys :
         {"Swap:A Enter !x !x !x !Esc", "Swap:A Enter Swap:A Esc", "!x !x !x !x !x !x !x !Esc"}) {
        Scene s = sc;
        s.keys = keys;
        expectSameOnThreads(s, std::string("set, keys ") + keys);
    }
}

TEST(EntryThreads, ASelfExtractingFileIsTheSameAndABreakLeavesNone) {
    Scene sc;
    sc.verb = "SEA";
    sc.archive = "C:\\SETUP.EXE";
    sc.files = mixedTree();
    sc.stub = true;
    const Left one = expectSameOnThreads(sc, "self-extracting");
    EXPECT_EQ(archivesIn(one, "setup.exe"), 1u);
    sc.keys = "!x !x !x !x !x !x !Esc";
    const Left broken = expectSameOnThreads(sc, "self-extracting, Esc");
    EXPECT_EQ(archivesIn(broken, "setup.exe"), 0u);
}

// Archives of many megabytes, synced on a helper thread as they grow when
// more than one thread is allowed: the same bytes, and a break part way
// leaves what it leaves on one thread.
TEST(EntryThreads, ArchivesOfManyMegabytesAreTheSameAndBreakTheSame) {
    Scene sc;
    sc.files = {{"BIG.BIN", noise(5u << 20, 11)}, {"BIG.TXT", text(256u << 10, 12)}};
    sc.method = 0;
    const Left whole = expectSameOnThreads(sc, "large archive");
    ASSERT_EQ(whole.files.count("/c/x.qub"), 1u);
    EXPECT_GT(whole.files.at("/c/x.qub").size(), 5u << 20);
    std::string keys;
    for (int i = 0; i < 150; ++i) keys += "!x ";
    sc.keys = keys + "!Esc Enter";
    const Left broken = expectSameOnThreads(sc, "large archive, Esc");
    EXPECT_EQ(broken.files.count("/c/x.qub"), 0u);
    sc.verb = "SEA";
    sc.archive = "C:\\SETUP.EXE";
    sc.stub = true;
    sc.keys.clear();
    EXPECT_EQ(archivesIn(expectSameOnThreads(sc, "large self-extracting"), "setup.exe"), 1u);
}

// An archive's writes gather into large ones only where every write fails
// where it would have failed alone: a drive with a size limit meets "Disk
// Full" at the same record, and an archive freshened up to a break, whose
// temporary archive stays in the work directory, holds the same bytes.
TEST(EntryThreads, AFullDiskAndABreakWithGatheredWritesGoAsOnOneThread) {
    Scene full;
    full.files = {{"A.TXT", text(300000, 21)}, {"B.BIN", noise(400000, 22)}};
    full.method = 0;
    full.cCapacity = 1000000;
    full.keys = "Enter";
    const Left one = expectSameOnThreads(full, "a full disk");
    EXPECT_EQ(one.exitCode, 1);
    ASSERT_FALSE(one.screens.empty());
    EXPECT_NE(one.screens.front().find("Disk Full"), std::string::npos) << one.screens.front();

    // Freshen asks for Esc three times an entry: before it, while it
    // matches the entry's item, and after the entry is kept.
    for (int polls : {2, 5, 8}) {
        Scene fresh;
        fresh.verb = "freshen";
        fresh.before = {{"A.BIN", noise(700000, 23)},
                        {"B.TXT", text(900000, 24)},
                        {"C.BIN", noise(600000, 25)},
                        {"D.TXT", text(50000, 26)}};
        fresh.files = fresh.before;  // as new as their entries: kept as they are
        fresh.filesTime = kFileTime - 86400;
        for (int i = 0; i < polls; ++i) fresh.keys += "!x ";
        fresh.keys += "!Esc Enter";
        const Left broken =
            expectSameOnThreads(fresh, "freshen, Esc after " + std::to_string(polls));
        EXPECT_EQ(archivesIn(broken, "tmpaqub.&&&"), 1u);
    }
}

// The archive the extraction scenes read: the mixed tree, with a file too big
// to be decoded ahead and one that stands in OUT already.
Scene extraction(const std::string& verb) {
    Scene sc;
    sc.verb = verb;
    sc.before = mixedTree();
    sc.before.emplace_back("HUGE.TXT", text(1200000, 5));
    sc.before.emplace_back("out/T/F7.DAT", "here before");
    sc.entries = true;
    // A test ends with its verdict box, which waits for a key.
    if (verb == "test") sc.keys = "Enter";
    return sc;
}

TEST(EntryThreads, ExtractAndTestDecodingAheadLeaveWhatOneThreadLeaves) {
    for (const char* verb : {"test", "extract", "extractpath"}) {
        const Left one = expectSameOnThreads(extraction(verb), verb);
        EXPECT_EQ(one.exitCode, 0) << verb;
    }
    // Entries named out of their order, some twice, some not at all: the
    // walk ahead starts again where the command goes.
    Scene sc = extraction("extractpath");
    sc.pick = {5, 2, 3, 4, 30, 31, 31, 0, 44, 12, 13, 14, 15, 16, 1};
    expectSameOnThreads(sc, "picked entries");
    // The question before a file that stands there, answered no and yes.
    sc = extraction("extractpath");
    sc.query = true;
    sc.keys = "\"N\" \"Y\"";
    expectSameOnThreads(sc, "overwrite question");
    Scene secret = extraction("test");
    secret.password = "Secret";
    expectSameOnThreads(secret, "password");
}

TEST(EntryThreads, DamagedEntriesAndEscDecodedAheadGoAsOnOneThread) {
    // A byte changed in the data of a few entries (a bad checksum, or data
    // no writer makes), and the archive cut inside its last entry.
    auto spoil = [](std::string& bytes, const std::vector<Listed>& listed) {
        for (std::size_t i : {3u, 9u, 17u, 25u}) {
            const std::size_t data = listed[i].offset + 35 + listed[i].path.size();
            bytes[data + 2] = static_cast<char>(bytes[data + 2] ^ 0x5a);
        }
        bytes.resize(listed.back().offset + 40);
    };
    for (const char* verb : {"test", "extractpath"}) {
        Scene sc = extraction(verb);
        sc.spoil = spoil;
        expectSameOnThreads(sc, std::string(verb) + ", damaged");
        for (int polls : {0, 5, 20}) {
            Scene esc = extraction(verb);
            esc.keys.clear();
            for (int i = 0; i < polls; ++i) esc.keys += "!x ";
            esc.keys += "!Esc Enter";
            expectSameOnThreads(esc, std::string(verb) + " Esc after " + std::to_string(polls));
        }
    }
}

}  // namespace
}  // namespace enginetest
