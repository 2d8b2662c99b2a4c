// qub where a careless or unlucky user breaks things: two writers on one
// archive at once, a user's own files with the names of temporary files,
// and exit codes that must tell the truth.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/request_file.h"
#include "tests/common/control_bytes.h"
#include "tests/engine/engine_sandbox.h"

namespace {

using enginetest::noise;
using enginetest::Sandbox;
using qubtest::controlIn;

using QubResult = qubtest::RunResult;

// Starts build/qub in drive C: of the sandbox, without a terminal; `tag`
// keeps the output files of runs at the same time apart.
qubtest::Started start(const Sandbox& box, const std::vector<std::string>& args,
                       const std::string& tag = "run") {
    qubtest::Launch l = enginetest::qubLaunch(box, args);
    l.tag = tag;
    return qubtest::start(l);
}

QubResult qub(const Sandbox& box, const std::vector<std::string>& args) {
    return qubtest::runProgram(enginetest::qubLaunch(box, args));
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The host names of a directory that end in ".&&&".
std::vector<std::string> workLikeFiles(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (e->d_type == DT_DIR) continue;  // the sandbox's work directory
            if (n.size() > 4 && n.substr(n.size() - 4) == ".&&&") out.push_back(n);
        }
        ::closedir(d);
    }
    return out;
}

TEST(CliSafety, TwoWritersAtOnceLoseNoEntryAndTheLoserKeepsItsFiles) {
    Sandbox box;
    std::string expected;  // names every run that succeeded put in
    for (int round = 0; round < 8; ++round) {
        // Round 0 races two runs that both make the archive new.
        const std::string a = "a" + std::to_string(round) + ".bin";
        const std::string b = "b" + std::to_string(round) + ".bin";
        box.write(box.c(a), noise(300000, 10 + round));
        box.write(box.c(b), noise(300000, 50 + round));
        qubtest::Started first = start(box, {"a", "x.qub", a, "--delete-after"}, "first");
        qubtest::Started second = start(box, {"a", "x.qub", b, "--delete-after"}, "second");
        QubResult r1 = qubtest::finish(first), r2 = qubtest::finish(second);
        for (auto [run, name] : {std::pair{&r1, a}, std::pair{&r2, b}}) {
            if (run->exitCode == 0) {
                EXPECT_FALSE(box.exists(box.c(name))) << "stored and deleted: " << name;
                for (char& ch : name)
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                expected += name + " ";
            } else {
                EXPECT_EQ(run->exitCode, 1) << run->err;
                EXPECT_TRUE(contains(run->err, "is being changed by another QUB run")) << run->err;
                EXPECT_TRUE(box.exists(box.c(name))) << "a file not stored stays: " << name;
            }
        }
        // Every entry a run reported is there, and the archive is whole.
        std::string have = enginetest::names(enginetest::listEntries(box.read(box.c("x.qub"))));
        for (std::size_t at = 0; at < expected.size();) {
            std::size_t end = expected.find(' ', at);
            EXPECT_TRUE(contains(have, expected.substr(at, end - at + 1)))
                << "round " << round << ": " << expected.substr(at, end - at) << " lost";
            at = end + 1;
        }
        EXPECT_EQ(qub(box, {"t", "x.qub"}).exitCode, 0) << "round " << round;
    }
    EXPECT_TRUE(workLikeFiles(box.c("")).empty());
}

TEST(CliSafety, AWriterThatFindsTheArchiveLockedFailsAndChangesNothing) {
    Sandbox box;
    box.write(box.c("a.txt"), "alpha");
    box.write(box.c("b.txt"), "beta");
    ASSERT_EQ(qub(box, {"a", "x.qub", "a.txt"}).exitCode, 0);
    const std::string before = box.read(box.c("x.qub"));
    // Another run holds the archive for longer than a writer waits.
    int fd = ::open(box.c("x.qub").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"a", "x.qub", "b.txt", "--delete-after"}},
        {{"d", "x.qub", "A.TXT"}},
        {{"c", "x.qub", "--set", box.c("b.txt")}},
    };
    for (const Case& c : cases) {
        QubResult r = qub(box, c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[0] << ": " << r.err;
        EXPECT_TRUE(contains(r.err, "X.QUB is being changed by another QUB run: not changed"))
            << c.args[0] << ": " << r.err;
        EXPECT_EQ(box.read(box.c("x.qub")), before) << c.args[0];
        EXPECT_EQ(box.read(box.c("b.txt")), "beta") << c.args[0];
    }
    ::close(fd);
    EXPECT_EQ(qub(box, {"a", "x.qub", "b.txt"}).exitCode, 0);
}

TEST(CliSafety, AUsersOwnAmpersandFilesAreNeverTouched) {
    Sandbox box;
    box.write(box.c("a.txt"), "alpha");
    box.write(box.c("b.txt"), "beta");
    ASSERT_EQ(qub(box, {"a", "x.qub", "a.txt"}).exitCode, 0);
    // Names the temporary files once had: beside the archive and beside an
    // extracted file.
    box.write(box.c("x.&&&"), "mine, beside the archive");
    box.write(box.c("out/a.&&&"), "mine, beside the destination");
    QubResult r = qub(box, {"a", "x.qub", "b.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = qub(box, {"x", "x.qub", "-d", "out", "-y"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(box.read(box.c("out/a.txt")), "alpha");
    EXPECT_EQ(box.read(box.c("out/b.txt")), "beta");
    EXPECT_EQ(box.read(box.c("x.&&&")), "mine, beside the archive");
    EXPECT_EQ(box.read(box.c("out/a.&&&")), "mine, beside the destination");
    EXPECT_EQ(workLikeFiles(box.c("")), std::vector<std::string>{"x.&&&"});
    EXPECT_EQ(workLikeFiles(box.c("out")), std::vector<std::string>{"a.&&&"});
}

// An archive whose entry name, extension, stored path and archive comment
// carry terminal controls: ESC sequences, an OSC 52 clipboard write, BEL, and
// the C1 bytes CSI, OSC and DCS.
std::string hostileArchive(const Sandbox& box) {
    box.write(box.c("abcdefgh/a.txt"), "alpha");
    box.write(box.c("cmt.txt"),
              "\x1b]2;title\x07 \x9b"
              "2J \x9d"
              "0;x\x07 comment");
    qub::Request r = box.request("add", "C:\\X.QUB");
    r.items = {"ABCDEFGH\\A.TXT"};
    r.commentFile = "C:\\CMT.TXT";
    EXPECT_EQ(box.run(r).exitCode, 0);
    std::string b = box.read(box.c("x.qub"));
    const std::size_t entry = 12 + enginetest::le16(b, 10);
    const std::string name("\x1b[31m\x07\x9d\x90", 8), ext("\x9b\x1b\x07", 3);
    const std::string path("\x1b]52;c;\x07\\", 9);
    b.replace(entry + 21, 8, name);
    b.replace(entry + 29, 3, ext);
    b.replace(entry + 35, 9, path);
    return b;
}

TEST(CliSafety, NoControlByteOfAnArchiveReachesTheTerminal) {
    Sandbox box;
    box.write(box.c("x.qub"), hostileArchive(box));
    const std::vector<std::vector<std::string>> commands = {
        {"l", "x.qub"},
        {"l", "-v", "x.qub"},
        {"t", "x.qub"},
        {"x", "x.qub", "-d", "out", "-y"},
        {"e", "x.qub", "-d", "out2", "-y"},
        {"c", "x.qub"},
        {"d", "x.qub", "*.*"},
    };
    for (const auto& args : commands) {
        QubResult r = qub(box, args);
        EXPECT_EQ(controlIn(r.out), "") << args[0] << " stdout: " << r.out;
        EXPECT_EQ(controlIn(r.err), "") << args[0] << " stderr: " << r.err;
    }
}

TEST(CliSafety, StaleWorkDirectoriesOfAKilledRunAreRemoved) {
    Sandbox box;
    box.write(box.c("a.txt"), "alpha");
    // What a run killed outright leaves: its work directory with the request
    // file (which holds the password) and the lock nobody holds now.
    box.write(box.c("QB000007.&&&/lockQUB.&&&"), "");
    box.write(box.c("QB000007.&&&/rqstfQUB.&&&"), std::string(80, 'x'));
    QubResult r = qub(box, {"a", "x.qub", "a.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(box.exists(box.c("QB000007.&&&")));
    // The sandbox's own, locked as a live run's, stays.
    EXPECT_TRUE(box.exists(box.c("qb000001.&&&/lockQUB.&&&")));
}

TEST(CliSafety, AddRecursiveReportsEveryFileAndDirectoryLeftOut) {
    Sandbox box;
    // C:\ and seven levels of nine characters reach column 66; files there
    // fit, one level deeper they pass 79 characters.
    std::string deep = "tree";
    for (int i = 0; i < 6; ++i) deep += "/dddddddd";
    box.write(box.c(deep + "/fits.txt"), "fits");
    box.write(box.c(deep + "/dddddddd/long1.txt"), "one");
    box.write(box.c(deep + "/dddddddd/long2.txt"), "two");
    box.write(box.c(deep + "/dddddddd/eeeeeeee/more.txt"), "more");
    box.write(box.c("elsewhere/b.txt"), "bee");
    ASSERT_EQ(::symlink(box.c("elsewhere").c_str(), box.c("tree/link").c_str()), 0);
    QubResult r = qub(box, {"a", "-r", "x.qub", "tree"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "LONG1.TXT: path longer than 79 characters, left out")) << r.err;
    EXPECT_TRUE(contains(r.err, "LONG2.TXT: path longer than 79 characters, left out")) << r.err;
    EXPECT_TRUE(contains(r.err, "EEEEEEEE: path longer than 79 characters, left out")) << r.err;
    EXPECT_TRUE(contains(r.err, "TREE\\LINK: a link to a directory, not followed, left out"))
        << r.err;
    const std::string have = enginetest::names(enginetest::listEntries(box.read(box.c("x.qub"))));
    EXPECT_TRUE(contains(have, "FITS.TXT")) << have;
    EXPECT_FALSE(contains(have, "LONG1.TXT")) << have;
}

TEST(CliSafety, TheDriveTableBadLinesAreReportedAtEachRun) {
    Sandbox box;
    box.write(box.c("a.txt"), "alpha");
    const std::string conf = box.read(box.root() + "/dos.conf");
    box.write(box.root() + "/dos.conf", conf + "A: /media/floppy capacity=1.44MB\n");
    QubResult r = qub(box, {"a", "x.qub", "a.txt"});
    EXPECT_TRUE(contains(
        r.err, "dos.conf:" + std::to_string(std::count(conf.begin(), conf.end(), '\n') + 1)))
        << r.err;
}

// Text that compresses, for entries of several blocks.
std::string prose(std::size_t n) {
    static const char* words[] = {"volume ", "entry ", "block ", "header ", "stub ", "disk\r\n"};
    std::string s;
    for (unsigned v = 9; s.size() < n; v = v * 69069u + 1u) s += words[(v >> 16) % 6];
    s.resize(n);
    return s;
}

// The hidden files a writer makes beside its names (".qubXXXXXX.&&&").
std::vector<std::string> hiddenSiblings(const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& n : workLikeFiles(dir))
        if (n.size() == 14 && n.compare(0, 4, ".qub") == 0) out.push_back(n);
    return out;
}

// qub with faults injected into the DOS layer (QUB_DOSFAULTS).
QubResult qubWithFaults(const Sandbox& box, const std::vector<std::string>& args,
                        const std::string& faults) {
    ::setenv("QUB_DOSFAULTS", faults.c_str(), 1);
    QubResult r = qub(box, args);
    ::unsetenv("QUB_DOSFAULTS");
    return r;
}

// Every file a writer gives a name is written beside it and takes the name
// when whole: a new archive, a rebuilt one (added to, or an entry deleted),
// a self-extracting file and every volume of a set. Killed at each file
// write and at each rename into place, the writer leaves under every name
// the whole new file, the old one, or (for a new one) nothing; the hidden
// file a kill leaves is removed by the next writer in that directory.
TEST(CliSafety, AKilledWriterLeavesNoPartOfAFileUnderItsName) {
    struct Case {
        const char* what;
        std::vector<std::string> prepare;  // run first: the old files
        std::vector<std::string> args;
        std::vector<std::string> names;  // host names the whole run writes
        const char* beyond;              // one it does not
    } cases[] = {
        {"new archive", {}, {"a", "x.qub", "a.bin", "b.txt"}, {"x.qub"}, "x.001"},
        {"archive added to", {"a", "x.qub", "a.bin"}, {"a", "x.qub", "b.txt"}, {"x.qub"}, "x.001"},
        {"entry deleted",
         {"a", "x.qub", "a.bin", "b.txt"},
         {"d", "x.qub", "A.BIN"},
         {"x.qub"},
         "x.001"},
        {"self-extracting file",
         {},
         {"a", "--sfx", "setup.exe", "a.bin", "b.txt"},
         {"setup.exe"},
         "setup.qub"},
        {"set",
         {},
         {"a", "--volume-size", "30000", "set.qub", "a.bin", "b.txt"},
         {"set.qub", "set.001", "set.002"},
         "set.003"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        box.write(box.c("a.bin"), noise(70000, 4));
        box.write(box.c("b.txt"), prose(120000));
        // The old files (none for a new one) and the new ones of a whole run.
        auto prepare = [&] {
            for (const std::string& name : c.names) ::unlink(box.c(name).c_str());
            if (!c.prepare.empty()) {
                ASSERT_EQ(qub(box, c.prepare).exitCode, 0) << c.what;
            }
        };
        auto contents = [&] {
            std::vector<std::string> out;
            for (const std::string& n : c.names)
                out.push_back(box.exists(box.c(n)) ? box.read(box.c(n)) : std::string());
            return out;
        };
        prepare();
        const std::vector<std::string> old = contents();
        QubResult whole = qub(box, c.args);
        ASSERT_EQ(whole.exitCode, 0) << c.what << ": " << whole.err;
        const std::vector<std::string> expected = contents();
        for (std::size_t i = 0; i < c.names.size(); ++i)
            ASSERT_FALSE(expected[i].empty()) << c.what << ": " << c.names[i];
        // The names are all the run wrote.
        ASSERT_FALSE(box.exists(box.c(c.beyond))) << c.what;
        // Kills that left a new file under a name, left none, left a hidden
        // file.
        int sawNew = 0, sawNone = 0, sawHidden = 0;
        for (const char* point : {"killwrite", "killplace"}) {
            bool ranThrough = false;
            for (int n = 1; n < 400 && !ranThrough; ++n) {
                prepare();
                const std::string when =
                    std::string(c.what) + ", " + point + "=" + std::to_string(n);
                QubResult r =
                    qubWithFaults(box, c.args, std::string(point) + "=" + std::to_string(n));
                ranThrough = r.exitCode != 128 + SIGKILL;
                if (ranThrough) {
                    EXPECT_EQ(r.exitCode, 0) << when << ": " << r.err;
                }
                const std::vector<std::string> now = contents();
                int fresh = 0;
                for (std::size_t i = 0; i < c.names.size(); ++i) {
                    if (now[i] == expected[i])
                        ++fresh;
                    else
                        EXPECT_EQ(now[i], old[i]) << when << ": " << c.names[i] << " is not whole";
                }
                // The one a kill left at most: each run removed the one
                // before.
                const std::size_t hidden = hiddenSiblings(box.c("")).size();
                EXPECT_LE(hidden, ranThrough ? 0u : 1u) << when;
                if (!ranThrough) {
                    sawNew += fresh > 0;
                    sawNone += fresh == 0;
                    sawHidden += hidden > 0;
                }
            }
            EXPECT_TRUE(ranThrough) << c.what << ": " << point;
        }
        EXPECT_GT(sawNone, 0) << c.what;
        EXPECT_GT(sawHidden, 0) << c.what;
        // A set's first volumes are in place while the next is written.
        if (c.names.size() > 1) {
            EXPECT_GT(sawNew, 0) << c.what;
        }
    }
}

}  // namespace
