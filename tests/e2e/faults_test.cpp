// Faults as a user meets them, driven through the real QUBWORK.OVL headless
// in a temporary drive table: a disk that fills up under an existing
// archive, a source file that went away after it was marked, the engine
// killed at any moment of a rebuild, and damaged archives of every kind.
// The cases the engine's own tests already hold (a full disk under a new
// archive, the write-protected drive's Retry and Cancel, an unreadable file
// counted in the closing box) are not repeated here.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/request_file.h"
#include "tests/engine/engine_sandbox.h"

namespace enginetest {
namespace {

using Clock = std::chrono::steady_clock;

// Text that compresses well but not trivially.
std::string prose(std::size_t n) {
    static const char* words[] = {"archive ", "volume ",   "entry ", "block ", "header ",
                                  "window ",  "match ",    "code ",  "disk ",  "file ",
                                  "DOS ",     "shell\r\n", "QUB ",   "menu ",  "key "};
    std::string s;
    for (unsigned v = 7; s.size() < n; v = v * 69069u + 1u) s += words[(v >> 16) % 15];
    s.resize(n);
    return s;
}

bool screensHave(const EngineRun& run, const std::string& text) {
    for (const std::string& s : run.screens)
        if (s.find(text) != std::string::npos) return true;
    return false;
}

std::string allScreens(const EngineRun& run) {
    std::string out;
    for (const std::string& s : run.screens) out += s + "----\n";
    return out;
}

TEST(DiskFull, AddingToAnExistingArchiveOnAFullDiskKeepsTheOldArchive) {
    // 300000 bytes on C:, the old archive and a file that can never fit
    // beside the old archive and the temporary archive.
    Sandbox box(0, 300000);
    box.write(box.c("a.txt"), prose(20000));
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    const std::string before = box.read(box.c("x.qub"));
    box.write(box.c("big.bin"), noise(200000, 3));

    qub::Request r = box.request("add", "C:\\X.QUB");
    r.items = {"BIG.BIN"};
    EngineRun run = box.run(r, "Enter");
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    EXPECT_TRUE(screensHave(run, "Disk Full")) << allScreens(run);
    EXPECT_EQ(box.read(box.c("x.qub")), before);
    EXPECT_FALSE(box.exists(box.work("tmpaQUB.&&&")));
    EXPECT_FALSE(box.exists(box.c("x.&&&")));
    EXPECT_TRUE(box.exists(box.c("big.bin")));
}

TEST(GoneSource, AFileRemovedAfterMarkingIsSkippedAndItsOldEntryKept) {
    Sandbox box;
    box.write(box.c("a.txt"), "first a");
    box.write(box.c("b.txt"), "first b");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT", "B.TXT"}), 0);
    const std::string before = box.read(box.c("x.qub"));
    const std::vector<Listed> old = listEntries(before);
    ASSERT_EQ(old.size(), 2u);

    // Both were marked; A.TXT goes before the engine reaches it.
    box.write(box.c("b.txt"), "second b, longer than the first");
    ASSERT_EQ(::unlink(box.c("a.txt").c_str()), 0);
    qub::Request r = box.request("add", "C:\\X.QUB");
    r.items = {"A.TXT", "B.TXT"};
    r.options.deleteAfter = true;
    EngineRun run = box.run(r, "Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    const std::string after = box.read(box.c("x.qub"));
    const std::vector<Listed> now = listEntries(after);
    ASSERT_EQ(names(now), "A.TXT B.TXT ");
    // The entry of A.TXT is the old one, byte for byte.
    EXPECT_EQ(after.substr(now[0].offset, now[1].offset - now[0].offset),
              before.substr(old[0].offset, old[1].offset - old[0].offset));
    EXPECT_NE(after.substr(now[1].offset), before.substr(old[1].offset));
    const std::string& screen = run.last();
    EXPECT_NE(screen.find("A.TXT   IO Error File not found"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Files not stored: 1"), std::string::npos) << screen;
    // Only what was stored is deleted afterwards.
    EXPECT_FALSE(box.exists(box.c("b.txt")));
}

// ---- The engine killed during a rebuild -------------------------------------

// The files a run writes beside an archive or a destination before they take
// its name (hidden host names ending in ".&&&", see dos::File::createSibling).
std::vector<std::string> siblings(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 8 && n.compare(0, 4, ".qub") == 0 && n.substr(n.size() - 4) == ".&&&")
                out.push_back(n);
        }
        ::closedir(d);
    }
    return out;
}

class KilledRebuild : public ::testing::Test {
  protected:
    void SetUp() override {
        box.write(box.c("a.txt"), prose(300000));
        box.write(box.c("b.bin"), noise(200000, 11));
        ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT", "B.BIN"}), 0);
        before = box.read(box.c("x.qub"));
        // The rebuild replaces A.TXT and adds two files.
        box.write(box.c("a.txt"), prose(500000) + "changed");
        box.write(box.c("c.bin"), noise(400000, 5));
        box.write(box.c("d.txt"), prose(250000));
        request = box.request("add", "C:\\X.QUB");
        request.items = {"A.TXT", "C.BIN", "D.TXT"};
    }

    // Starts the engine on the rebuild request and returns its process.
    pid_t start() const {
        if (qub::writeRequestFile(std::string(kWorkDir) + "rqstfQUB.&&&", request) != 0) return -1;
        const std::string program = std::string(QUB_BIN_DIR) + "/QUBWORK.OVL";
        const std::string conf = box.root() + "/dos.conf";
        const std::string cDir = box.c("");
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(cDir.c_str()) != 0) _exit(120);
            ::setenv("QUB_DOSCONF", conf.c_str(), 1);
            ::setenv("QUB_SCREEN", "headless", 1);
            ::setenv("QUB_KEYS", "Enter", 1);
            ::unsetenv("QUB_SCREENDUMP");
            ::unsetenv("QUB_DOSSESSION");
            ::unsetenv("QUB_DOSFAULTS");
            if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(121);
            if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(121);
            ::execl(program.c_str(), program.c_str(), "C:\\", kWorkDir, "C:\\PROG\\", "QBTK",
                    static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }

    static int wait(pid_t pid) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

    // Puts the old archive back (none when `before` is empty) and clears
    // what a killed run left.
    void restore() const {
        if (before.empty())
            ::unlink(box.c("x.qub").c_str());
        else
            box.write(box.c("x.qub"), before);
        ::unlink(box.work("tmpaQUB.&&&").c_str());
        for (const std::string& n : siblings(box.c(""))) ::unlink(box.c(n).c_str());
    }

    Sandbox box;
    std::string before;
    qub::Request request;
};

TEST_F(KilledRebuild, SigkillAtAnyMomentLeavesTheOldOrTheNewArchive) {
    // The uninterrupted rebuild gives the one correct new archive; the
    // rebuild is deterministic, so every completed run writes these bytes.
    const Clock::time_point t0 = Clock::now();
    pid_t pid = start();
    ASSERT_GT(pid, 0);
    int status = wait(pid);
    const auto full = Clock::now() - t0;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string after = box.read(box.c("x.qub"));
    ASSERT_EQ(names(listEntries(after)), "A.TXT B.BIN C.BIN D.TXT ");
    ASSERT_NE(after, before);

    // Kill points spread over the whole run, and one each at the moments the
    // finished archive is being put in place (the sibling file appears).
    std::vector<std::chrono::nanoseconds> delays;
    constexpr int kPoints = 30;
    for (int i = 0; i <= kPoints; ++i) delays.push_back(full * i / kPoints);
    int sawOld = 0, sawNew = 0;
    auto check = [&](const std::string& when) {
        const std::string now = box.read(box.c("x.qub"));
        if (now == before)
            ++sawOld;
        else if (now == after)
            ++sawNew;
        else
            ADD_FAILURE() << "killed " << when
                          << ": the archive is neither the old nor the new one (" << now.size()
                          << " bytes; old " << before.size() << ", new " << after.size() << ")";
    };
    for (auto delay : delays) {
        restore();
        pid = start();
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        wait(pid);
        check("after " + std::to_string(delay.count() / 1000) + " us");
    }
    for (int spin = 0; spin < 3; ++spin) {
        restore();
        pid = start();
        ASSERT_GT(pid, 0);
        const Clock::time_point limit = Clock::now() + full * 4 + std::chrono::seconds(2);
        while (siblings(box.c("")).empty() && Clock::now() < limit &&
               ::waitpid(pid, nullptr, WNOHANG) == 0) {
        }
        for (int i = 0; i < spin * 200; ++i) asm volatile("");  // a little later each time
        ::kill(pid, SIGKILL);
        wait(pid);
        check("while the new archive was put in place");
    }
    // Killed at once, the engine has not replaced anything yet. Which later
    // points still see the old archive depends on the machine's load, so
    // only the rule "old or new, never anything else" is checked for them.
    EXPECT_GT(sawOld, 0);
    EXPECT_EQ(sawNew + sawOld, kPoints + 1 + 3);
}

// A new archive is written beside its name and renamed into place when it is
// complete: killed at any moment, the name holds nothing or the whole archive.
TEST_F(KilledRebuild, SigkillWhileANewArchiveIsMadeLeavesNoArchiveOrAWholeOne) {
    before.clear();
    restore();
    const Clock::time_point t0 = Clock::now();
    pid_t pid = start();
    ASSERT_GT(pid, 0);
    int status = wait(pid);
    const auto full = Clock::now() - t0;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string after = box.read(box.c("x.qub"));
    ASSERT_EQ(names(listEntries(after)), "A.TXT C.BIN D.TXT ");
    constexpr int kPoints = 20;
    int sawNone = 0;
    for (int i = 0; i <= kPoints; ++i) {
        restore();
        pid = start();
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(full * i / kPoints);
        ::kill(pid, SIGKILL);
        wait(pid);
        if (!box.exists(box.c("x.qub")))
            ++sawNone;
        else
            EXPECT_EQ(box.read(box.c("x.qub")), after) << "killed at point " << i;
    }
    EXPECT_GT(sawNone, 0);
}

// SIGTERM ends the engine as a break does: the new archive being written
// beside its name goes with it, and the name holds nothing or the whole one.
TEST_F(KilledRebuild, SigtermWhileANewArchiveIsMadeRemovesThePartOfIt) {
    before.clear();
    restore();
    const Clock::time_point t0 = Clock::now();
    pid_t pid = start();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(wait(pid), 0);
    const auto full = Clock::now() - t0;
    const std::string after = box.read(box.c("x.qub"));
    constexpr int kPoints = 10;
    for (int i = 0; i <= kPoints; ++i) {
        restore();
        pid = start();
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(full * i / kPoints);
        ::kill(pid, SIGTERM);
        int st = wait(pid);
        if (WIFSIGNALED(st)) {
            EXPECT_EQ(WTERMSIG(st), SIGTERM);
        }
        if (box.exists(box.c("x.qub"))) {
            EXPECT_EQ(box.read(box.c("x.qub")), after) << i;
        }
        EXPECT_TRUE(siblings(box.c("")).empty()) << "point " << i;
    }
}

// ---- Damaged archives ---------------------------------------------------------

struct Damage {
    const char* what;
    // Changes the archive image; `second` is the offset of the second entry
    // and `data` that of the first entry's compressed data.
    void (*apply)(std::string& b, std::size_t second, std::size_t data);
};

const Damage kDamages[] = {
    {"cut inside the first entry's data",
     [](std::string& b, std::size_t, std::size_t data) { b.resize(data + 40); }},
    {"cut inside the second entry's header",
     [](std::string& b, std::size_t second, std::size_t) { b.resize(second + 20); }},
    {"cut to the archive header alone",
     [](std::string& b, std::size_t, std::size_t) { b.resize(12); }},
    {"cut shorter than the archive header",
     [](std::string& b, std::size_t, std::size_t) { b.resize(7); }},
    {"flipped byte in the second entry's tag",
     [](std::string& b, std::size_t second, std::size_t) { b[second + 1] ^= 0x40; }},
    {"flipped byte in the first entry's length",
     [](std::string& b, std::size_t, std::size_t) { b[12 + 4] ^= 0x7F; }},
    {"first entry's length below its header",
     [](std::string& b, std::size_t, std::size_t) {
         b[12 + 2] = 3;
         b[12 + 3] = b[12 + 4] = b[12 + 5] = 0;
     }},
    {"flipped byte in the first entry's size",
     [](std::string& b, std::size_t, std::size_t) { b[12 + 7] ^= 0x10; }},
    {"flipped byte in the first entry's path length",
     [](std::string& b, std::size_t, std::size_t) { b[12 + 32] ^= 0x55; }},
    {"flipped byte in the first entry's compressed data",
     [](std::string& b, std::size_t, std::size_t data) { b[data + 200] ^= 0x08; }},
    {"flipped byte at the end of the first entry's data",
     [](std::string& b, std::size_t second, std::size_t) { b[second - 3] ^= 0x01; }},
    {"the first block's flags and length",
     [](std::string& b, std::size_t, std::size_t data) {
         for (std::size_t i = data; i < data + 4; ++i) b[i] = '\xFF';
     }},
};

class DamagedArchive : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedArchive, IsReportedAndNeverCrashesAnyCommand) {
    Sandbox box;
    box.write(box.c("a.txt"), prose(50000));
    box.write(box.c("b.txt"), prose(3000));
    box.write(box.c("n.txt"), "new file");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT", "B.TXT"}, 'm'), 0);
    std::string image = box.read(box.c("x.qub"));
    const std::vector<Listed> entries = listEntries(image);
    ASSERT_EQ(entries.size(), 2u);
    const std::size_t data = 12 + 35 + entries[0].path.size();
    GetParam().apply(image, entries[1].offset, data);
    const std::vector<std::string> items = offsetItems(entries);
    ::mkdir(box.c("out").c_str(), 0755);

    struct Command {
        const char* verb;
        bool reads;
    };
    const Command commands[] = {{"test", true},
                                {"extract", true},
                                {"extractpath", true},
                                {"add", false},
                                {"freshen", false}};
    for (const Command& c : commands) {
        SCOPED_TRACE(std::string(GetParam().what) + ", " + c.verb);
        box.write(box.c("x.qub"), image);
        qub::Request r = box.request(c.verb, "C:\\X.QUB");
        r.targetDir = "C:\\OUT";
        r.items = c.reads ? items : std::vector<std::string>{"N.TXT", "A.TXT"};
        EngineRun run = box.run(r, "Enter Enter Enter Enter");
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << "exit " << run.exitCode << "\n"
                                                            << run.errors << allScreens(run);
        const bool reported = screensHave(run, "Bad CRC!") || screensHave(run, "is damaged") ||
                              screensHave(run, "is not QUB Archive") ||
                              screensHave(run, "IO Error");
        if (c.reads) {
            // A damage the command does not read through (an entry length,
            // when the entries are named by their offsets) may go unseen,
            // but then every file came out right.
            std::size_t ok = 0;
            for (std::size_t at = run.last().find("CRC OK"); at != std::string::npos;
                 at = run.last().find("CRC OK", at + 1))
                ++ok;
            EXPECT_TRUE(reported || ok == 2) << allScreens(run);
            // Nothing bad is left in the target directory: a file there
            // came out with the right checksum.
            for (const char* name : {"a.txt", "b.txt"}) {
                const std::string out = box.c(std::string("out/") + name);
                if (box.exists(out)) {
                    EXPECT_EQ(box.read(out), box.read(box.c(name))) << name;
                }
                ::unlink(out.c_str());
            }
        }
        // A rebuild that found the damage leaves the archive as it was.
        if (run.exitCode != 0 || screensHave(run, "is damaged")) {
            EXPECT_EQ(box.read(box.c("x.qub")), image) << allScreens(run);
        }
        EXPECT_FALSE(box.exists(box.work("tmpaQUB.&&&")));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedArchive, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             std::string n;
                             for (const char* p = info.param.what; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

}  // namespace
}  // namespace enginetest
