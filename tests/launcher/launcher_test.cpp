// QUBSTART run for real, headless, in a temporary drive table, with stand-in
// overlays in a temporary program directory that follow a plan and record
// how they were started.
#include <dirent.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/common/test_programs.h"

namespace {

using qubtest::RunResult;
using qubtest::TempTree;

// Tests compare the whole of stdout with this, so a normal run may print nothing else there.
// \xC3\x9F is one character in UTF-8; the blank after it also ends the hex escape, which would
// swallow a hex digit placed there.
const std::string kBanner =
    "\n\nQUB 2.3\xC3\x9F File Compression Archiver Utility\n"
    "Your files and archives are where you left them.\n";

// P: holds the program directory and is never a work-drive candidate unless
// the run starts there; C: holds the start directory C:\WORK.
class Launcher : public ::testing::Test {
  protected:
    void SetUp() override {
        t.mkdirs("p/qub");
        t.mkdirs("c/work");
        t.mkdirs("run");
        ASSERT_TRUE(
            qubtest::copyFile(std::string(QUB_BIN_DIR) + "/QUBSTART", t.path("p/qub/QUBSTART")));
        const std::string standIn = std::string(QUB_BUILD_DIR) + "/tests/launcher/stand_in_overlay";
        ASSERT_TRUE(qubtest::copyFile(standIn, t.path("p/qub/QUBSHELL.OVL")));
        ASSERT_TRUE(qubtest::copyFile(standIn, t.path("p/qub/QUBWORK.OVL")));
        table("C: " + t.path("c") + "\n");
    }

    // The drive table: P: always, plus the given lines.
    void table(const std::string& lines) {
        t.write("dos.conf", "P: " + t.path("p") + "\n" + lines);
    }

    // Each line serves one overlay start: the role, the exit code, and what to do with the request
    // file. "SHELL 0 write:add" is a shell that leaves the request add and ends with 0; "WORK 1
    // keep" is an engine that fails and leaves the request as it is.
    void plan(const std::vector<std::string>& lines) {
        std::string s;
        for (const std::string& l : lines) s += l + "\n";
        t.write("p/qub/plan.txt", s);
    }

    RunResult start(const std::string& keys = "", const std::string& cwd = "c/work") {
        std::vector<std::string> env = {"QUB_SCREEN=headless", "QUB_DOSCONF=" + t.path("dos.conf"),
                                        "QUB_SCREENDUMP=" + t.path("screen.dump"),
                                        "XDG_RUNTIME_DIR=" + t.path("run"), "HOME=" + t.path("c")};
        if (!keys.empty()) env.push_back("QUB_KEYS=" + keys);
        return qubtest::run(t.path("p/qub/QUBSTART"), {}, env, t.path(cwd), t.root());
    }

    // The roles of the overlay runs in order ("SHELL", "WORK").
    std::vector<std::string> roles() {
        std::vector<std::string> r;
        std::stringstream ss(t.read("p/qub/calls.log"));
        for (std::string l; std::getline(ss, l);) r.push_back(l.substr(0, l.find(' ')));
        return r;
    }
    std::vector<std::string> calls() {
        std::vector<std::string> r;
        std::stringstream ss(t.read("p/qub/calls.log"));
        for (std::string l; std::getline(ss, l);) r.push_back(l);
        return r;
    }
    std::vector<std::string> lastScreen() {
        auto all = qubtest::screens(t.read("screen.dump"));
        return all.empty() ? std::vector<std::string>{} : all.back();
    }
    // Work directories left in a drive's root.
    std::vector<std::string> workDirsIn(const std::string& rel) {
        // Work directories are recognised by the ending .&&& alone. A directory that cannot be
        // opened also gives an empty list, so an empty result proves something only when rel
        // exists.
        std::vector<std::string> r;
        if (DIR* d = ::opendir(t.path(rel).c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n.size() > 4 && n.compare(n.size() - 4, 4, ".&&&") == 0) r.push_back(n);
            }
            ::closedir(d);
        }
        return r;
    }

    TempTree t;
};

TEST_F(Launcher, RunsShellThenEngineThenShellUntilQuit) {
    plan({"SHELL 0 write:add", "WORK 0 keep", "SHELL 0 write:quit"});
    RunResult r = start();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(roles(), (std::vector<std::string>{"SHELL", "WORK", "SHELL"}));
    // Both overlays get the same four arguments: start directory, the run's
    // private work directory, the program directory and the start token.
    std::vector<std::string> c = calls();
    // The size is asserted before c[0] to c[2] are used. The vector also has to outlive m, because
    // an smatch keeps iterators into the string it matched.
    ASSERT_EQ(c.size(), 3u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        c[0], m,
        std::regex(
            R"(SHELL 4 \[C:\\WORK\] \[(C:\\QB[0-9]{6}\.&&&\\)\] \[P:\\QUB\\\] \[QBTK\] request=absent)")))
        << c[0];
    const std::string workDir = m[1];
    // The request written by the first shell stays in the work directory, and the engine's step is
    // keep, so both later starts see it.
    EXPECT_EQ(c[1], "WORK 4 [C:\\WORK] [" + workDir + "] [P:\\QUB\\] [QBTK] request=present");
    EXPECT_EQ(c[2], "SHELL 4 [C:\\WORK] [" + workDir + "] [P:\\QUB\\] [QBTK] request=present");
    // The work directory and the session go with the run.
    EXPECT_TRUE(workDirsIn("c").empty());
}

TEST_F(Launcher, LoopFollowsExitCodesAndFirstRecord) {
    // A run goes on with another overlay, ends with 0 and the banner, or ends with 99 and no
    // banner. Words are matched by their beginning and with case, so "quitter" ends the run while
    // "Quit" goes to the engine. An engine code such as 137 is not passed on, but 99 is. In the
    // last case three failures in a row do not stop the run, because each shell wrote a new
    // request.
    struct Case {
        const char* what;
        std::vector<std::string> plan;
        std::vector<std::string> roles;
        int exitCode;
        bool banner;
    } cases[] = {
        {"a failing shell is started again",
         {"SHELL 3 keep", "SHELL 0 write:quit"},
         {"SHELL", "SHELL"},
         0,
         true},
        {"reset and longer words starting with it restart the shell",
         {"SHELL 0 write:reset", "SHELL 0 write:resetting", "SHELL 0 write:quit"},
         {"SHELL", "SHELL", "SHELL"},
         0,
         true},
        {"a word starting with quit ends the run", {"SHELL 0 write:quitter"}, {"SHELL"}, 0, true},
        {"Quit with a capital is not quit",
         {"SHELL 0 write:Quit", "WORK 0 keep", "SHELL 0 write:quit"},
         {"SHELL", "WORK", "SHELL"},
         0,
         true},
        {"an engine failure ends the run",
         {"SHELL 0 write:add", "WORK 1 keep"},
         {"SHELL", "WORK"},
         0,
         true},
        {"any nonzero engine code ends the run",
         {"SHELL 0 write:test", "WORK 137 keep"},
         {"SHELL", "WORK"},
         0,
         true},
        {"keys used up in the engine end the run at once",
         {"SHELL 0 write:add", "WORK 99 keep"},
         {"SHELL", "WORK"},
         99,
         false},
        {"keys used up in the shell end the run at once", {"SHELL 99 keep"}, {"SHELL"}, 99, false},
        {"a failing shell that writes new requests keeps being restarted",
         {"SHELL 1 write:add", "SHELL 1 write:add", "SHELL 1 write:add", "SHELL 0 write:quit"},
         {"SHELL", "SHELL", "SHELL", "SHELL"},
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(t.path("p/qub/calls.log").c_str());
        ::unlink(t.path("p/qub/plan.pos").c_str());
        // With the log and the plan position removed, this case starts at its first plan line and
        // roles() holds nothing from the case before.
        plan(c.plan);
        RunResult r = start();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(roles(), c.roles);
        EXPECT_EQ(r.out, c.banner ? kBanner : "");
        EXPECT_TRUE(workDirsIn("c").empty());
    }
}

// The box of the launcher: a double frame from column 10 to 70, rows 8 to
// 12, the text on row 10 from column 40 minus half its length.
void expectBox(const std::vector<std::string>& screen, const std::string& text) {
    // A fatal check here leaves only this helper, not the calling test. Rows count from 1 and
    // indexes from 0, so screen[7] is row 8.
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(qubtest::columns(screen[7], 10, 70), "╔" + qubtest::repeat("═", 59) + "╗");
    EXPECT_EQ(qubtest::columns(screen[11], 10, 70), "╚" + qubtest::repeat("═", 59) + "╝");
    for (int row : {8, 10})
        EXPECT_EQ(qubtest::columns(screen[row], 10, 70), "║" + std::string(59, ' ') + "║");
    // Columns 10 to 70 are 61 cells, 59 of them inside the frame, starting at column 11. "IO Error
    // File not found" has 24 characters, so it starts at 40 - 12 = 28, after 17 blanks, and 18
    // follow it. The text must be ASCII, since size() counts bytes, and at most 59 characters
    // long, or the unsigned blank counts wrap round.
    const int start = 40 - static_cast<int>(text.size()) / 2;
    std::string inner = std::string(static_cast<std::size_t>(start - 11), ' ') + text;
    inner += std::string(59 - inner.size(), ' ');
    EXPECT_EQ(qubtest::columns(screen[9], 10, 70), "║" + inner + "║");
}

TEST_F(Launcher, MissingRequestFileShowsIoErrorBox) {
    plan({"SHELL 0 delete"});
    RunResult r = start("Enter");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "") << "no banner after the error box";
    EXPECT_EQ(roles(), (std::vector<std::string>{"SHELL"}));
    auto all = qubtest::screens(t.read("screen.dump"));
    // The last screen is the one after the key and the one before it still shows the box, so two
    // are needed.
    ASSERT_GE(all.size(), 2u);
    // The screen while the box waits for its key: two blanks between the words.
    expectBox(all[all.size() - 2], "IO Error  File not found");
    // After the key the screen is cleared.
    for (const std::string& line : all.back())
        EXPECT_EQ(line.find_first_not_of(' '), std::string::npos);
}

TEST_F(Launcher, ShellFailingThreeTimesWithoutNewRequestEndsTheRun) {
    // The failure codes differ but count alike. The fourth line would end the run with 0, so exit
    // code 1 and three roles show that the shell was not started again.
    plan({"SHELL 1 keep", "SHELL 2 keep", "SHELL 1 keep", "SHELL 0 write:quit"});
    RunResult r = start("Enter");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(roles(), (std::vector<std::string>{"SHELL", "SHELL", "SHELL"}));
    auto all = qubtest::screens(t.read("screen.dump"));
    ASSERT_GE(all.size(), 2u);
    expectBox(all[all.size() - 2], "QUBSHELL.OVL failed 3 times in a row; the run ends");
    EXPECT_TRUE(workDirsIn("c").empty());
}

TEST_F(Launcher, OverlayThatCannotBeStartedEndsTheRunWithABox) {
    ::chmod(t.path("p/qub/QUBSHELL.OVL").c_str(), 0644);  // not executable, even for root
    plan({"SHELL 0 write:quit"});
    RunResult r = start("Enter");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(t.exists("p/qub/calls.log"));
    auto all = qubtest::screens(t.read("screen.dump"));
    ASSERT_GE(all.size(), 2u);
    expectBox(all[all.size() - 2], "Cannot start P:\\QUB\\QUBSHELL.ovl: Access denied");
    EXPECT_TRUE(workDirsIn("c").empty());
}

TEST_F(Launcher, MissingOverlaysAreReported) {
    struct Case {
        const char* file;
        const char* text;
    } cases[] = {
        {"p/qub/QUBWORK.OVL", "\nQUBWORK.OVL is not found in QUB directory!\n"},
        {"p/qub/QUBSHELL.OVL", "\nQUBSHELL.OVL is not found in QUB directory!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string standIn = std::string(QUB_BUILD_DIR) + "/tests/launcher/stand_in_overlay";
        // Both overlays are put back for each case, because the case before deleted one of them.
        ASSERT_TRUE(qubtest::copyFile(standIn, t.path("p/qub/QUBSHELL.OVL")));
        ASSERT_TRUE(qubtest::copyFile(standIn, t.path("p/qub/QUBWORK.OVL")));
        ::unlink(t.path(c.file).c_str());
        plan({"SHELL 0 write:quit"});
        RunResult r = start();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.text);
        EXPECT_FALSE(t.exists("p/qub/calls.log"));
        EXPECT_TRUE(workDirsIn("c").empty());
    }
}

TEST_F(Launcher, WorkDriveHasTheMostFreeSpaceAndTiesGoToTheEarlier) {
    // The drive with the most room wins. On a tie the start drive comes first, so D: beats C: when
    // the run starts there; otherwise C: goes before D:. A lead of one, 300001 against 300000, is
    // enough, and 900000 on a read-only drive loses to 300000.
    struct Case {
        const char* what;
        std::string table;
        const char* cwd;
        const char* startDir;
        char workDrive;
    } cases[] = {
        {"start on A: with little space, C: with plenty",
         "A: " + t.path("a") + " capacity=10000\nC: " + t.path("c") + " capacity=5000000\n", "a",
         "A:\\", 'C'},
        {"start drive and C: equal: the start drive wins",
         "D: " + t.path("d") + " capacity=300000\nC: " + t.path("c") + " capacity=300000\n", "d",
         "D:\\", 'D'},
        {"C: and D: equal: C: wins over the later D:",
         "A: " + t.path("a") + " capacity=50000\nC: " + t.path("c") +
             " capacity=300000\nD: " + t.path("d") + " capacity=300000\n",
         "a", "A:\\", 'C'},
        {"E: with the most",
         "C: " + t.path("c") + " capacity=300000\nE: " + t.path("e") + " capacity=300001\n",
         "c/work", "C:\\WORK", 'E'},
        {"a read-only drive counts as no space",
         "C: " + t.path("c") + " capacity=300000\nD: " + t.path("d") +
             " capacity=900000 readonly\n",
         "c/work", "C:\\WORK", 'C'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* d : {"a", "d", "e"}) t.mkdirs(d);
        ::unlink(t.path("p/qub/calls.log").c_str());
        ::unlink(t.path("p/qub/plan.pos").c_str());
        table(c.table);
        plan({"SHELL 0 write:quit"});
        RunResult r = start("", c.cwd);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> cl = calls();
        ASSERT_EQ(cl.size(), 1u);
        // Only the fixed part of the line is compared, since the digits after QB are not known
        // beforehand. For the first case it is "SHELL 4 [A:\] [C:\QB".
        const std::string prefix =
            std::string("SHELL 4 [") + c.startDir + "] [" + c.workDrive + ":\\QB";
        EXPECT_EQ(cl[0].substr(0, prefix.size()), prefix) << cl[0];
    }
}

TEST_F(Launcher, NotEnoughFreeSpaceOnEveryCandidate) {
    // P: stands in the table without a capacity limit, but it is no candidate because the run
    // starts on C:, so the run must still fail.
    table("C: " + t.path("c") + " capacity=19999\n");
    plan({"SHELL 0 write:quit"});
    RunResult r = start();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "\nNot enough free disk space to start the program!\n");
    EXPECT_FALSE(t.exists("p/qub/calls.log"));
}

TEST_F(Launcher, ProgramOrStartDirectoryOnNoDriveIsReported) {
    // Without P: in the table the program directory cannot be named.
    t.write("dos.conf", "C: " + t.path("c") + "\n");
    plan({"SHELL 0 write:quit"});
    RunResult r = start();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "\nThe QUB directory is on no drive of the drive table!\n");

    // table() puts P: back, so only the start directory is without a drive now: elsewhere lies
    // beside p and c, under neither of them.
    table("C: " + t.path("c") + "\n");
    t.mkdirs("elsewhere");
    r = start("", "elsewhere");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "\nThe current directory is on no drive of the drive table!\n");
    EXPECT_FALSE(t.exists("p/qub/calls.log"));
}

TEST_F(Launcher, StaleWorkDirectoriesAreRemovedBeforeTheShellRuns) {
    t.mkdirs("c/QB000007.&&&");
    // A request left by an earlier run must not reach the new shell, which therefore has to report
    // request=absent. The directory name has the form of a real one: QB, six digits and .&&&.
    t.write("c/QB000007.&&&/rqstfQUB.&&&", std::string(80, 'x'));
    t.write("c/QB000007.&&&/tmpaQUB.&&&", "old");
    plan({"SHELL 0 write:quit"});
    RunResult r = start();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> c = calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NE(c[0].find("request=absent"), std::string::npos) << c[0];
    EXPECT_FALSE(t.exists("c/QB000007.&&&"));
    EXPECT_TRUE(workDirsIn("c").empty());
}

// A bad line of the drive table is reported with its file and line before
// the screen starts; without a terminal nothing waits for Enter, and the
// run goes on with the lines that were good.
TEST_F(Launcher, BadDriveTableLinesAreReportedBeforeTheScreenWithoutWaiting) {
    table("C: " + t.path("c") + "\nA: /media/floppy capacity=1.44MB\nQ:\n");
    plan({"SHELL 0 write:quit"});
    RunResult r = start();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string file = t.path("dos.conf");
    EXPECT_NE(r.err.find("QUBSTART: " + file + ":3: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("QUBSTART: " + file + ":4: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Press Enter"), std::string::npos) << r.err;
    EXPECT_EQ(roles(), std::vector<std::string>{"SHELL"});
}

}  // namespace
