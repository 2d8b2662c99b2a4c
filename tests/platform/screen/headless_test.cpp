// Headless mode, driving the real demo program: the key script, its busy
// marks, the queue shared by programs run one after the other, the screen
// dump and the end of a script.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "run_program.h"

namespace {

using screen_test::frames;
using screen_test::readFile;
using screen_test::run;

const std::string kDemo = std::string(QUB_BUILD_DIR) + "/tools/screendemo/screendemo";

class Headless : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = screen_test::makeTempDir();
        ASSERT_FALSE(dir.empty());
        dump = dir + "/dump.txt";
    }
    void TearDown() override { screen_test::removeTree(dir); }

    screen_test::Result demo(const std::string& keys) {
        return run(kDemo,
                   {{"QUB_SCREEN", "headless"},
                    {"QUB_KEYS", keys},
                    {"QUB_SCREENDUMP", dump},
                    {"QUB_DOSSESSION", ""}},
                   dir);
    }
    // The echo lines of the last frame (text after the frame's left edge).
    std::vector<std::string> echoed() {
        bool ok = false;
        auto f = frames(readFile(dump), ok);
        std::vector<std::string> lines;
        if (f.empty()) return lines;
        for (int row = 3; row < 23; ++row) {
            std::string l = f.back()[static_cast<std::size_t>(row)];
            // Between "║ " (4 bytes of UTF-8) and the closing "║" (3).
            l = l.substr(4, l.size() - 7);
            l.erase(l.find_last_not_of(' ') + 1);
            if (!l.empty()) lines.push_back(l);
        }
        return lines;
    }

    std::string dir, dump;
};

TEST_F(Headless, KeysArriveAndEveryWaitAndTheEndAppendAScreen) {
    auto r = demo("F2 Alt+X Grey+ Ctrl+C");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "screendemo ended\n");
    bool ok = false;
    auto f = frames(readFile(dump), ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(f.size(), 5u);  // four waits and the end
    auto bars = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "═";
        return s;
    };
    const std::string top = "╔═ QUB screen demo " + bars(51) + " run 1 " + bars(2) + "╗";
    EXPECT_EQ(f[0][0], top);
    EXPECT_EQ(f[0][3], "║" + std::string(78, ' ') + "║");
    EXPECT_EQ(f[4][3], "║ F2             3C00h" + std::string(57, ' ') + "║");
    EXPECT_EQ(f[4][4], "║ Alt+X          2D00h" + std::string(57, ' ') + "║");
    EXPECT_EQ(f[4][5], "║ Grey+          4E2Bh" + std::string(57, ' ') + "║");
    EXPECT_EQ(f[1][3], f[4][3]);
    EXPECT_EQ(f[1][4], f[0][4]);  // the screen as it was at the second wait
    EXPECT_EQ(f[4][24].substr(0, 3), "╚");
    EXPECT_EQ(f[4][24].substr(f[4][24].size() - 3), "╝");
}

TEST_F(Headless, AUsedUpScriptEndsTheProgramWith99) {
    auto r = demo("F2");
    EXPECT_EQ(r.exitCode, 99);
    EXPECT_EQ(r.err, "screendemo: the key script is used up while waiting for a key\n");
    EXPECT_EQ(r.out, "");
    bool ok = false;
    auto f = frames(readFile(dump), ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(f.size(), 2u);  // the wait for F2 and the end

    r = demo("");
    EXPECT_EQ(r.exitCode, 99);
}

TEST_F(Headless, OnlyBusyMarkedKeysReachTheKeyTests) {
    demo("p !Esc Enter Ctrl+C");
    EXPECT_EQ(echoed(), (std::vector<std::string>{"'p'            1970h", "busy: Esc", "busy: none",
                                                  "busy: none", "Enter          1C0Dh"}));
    ::unlink(dump.c_str());
    // A key meant for a later prompt is never eaten by a key test.
    demo("p Enter !Alt+X Ctrl+C");
    EXPECT_EQ(echoed(), (std::vector<std::string>{"'p'            1970h", "busy: none",
                                                  "busy: none", "busy: none",
                                                  "Enter          1C0Dh", "Alt+X          2D00h"}));
}

TEST_F(Headless, ProgramsRunInTurnShareOneKeyQueue) {
    const std::string script = dir + "/keys";
    screen_test::writeFile(script, "F2 \"a\"\nCtrl+C\n  Swap:A F4 Ctrl+C\n");
    auto r = demo("@" + script);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(echoed(), (std::vector<std::string>{"F2             3C00h", "'a'            1E61h"}));
    EXPECT_EQ(readFile(script + ".pos"), "3\n");
    r = demo("@" + script);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(echoed(), (std::vector<std::string>{"F4             3E00h"}));
    r = demo("@" + script);
    EXPECT_EQ(r.exitCode, 99);
}

// The demo's launcher mode runs the demo twice in one DOS session, as the
// launcher runs the shell and the engine.
TEST_F(Headless, ALauncherAndItsProgramsShareQueueAndScreenThroughTheSession) {
    auto launch = [&](const std::string& keys) {
        return run(kDemo,
                   {{"QUB_SCREEN", "headless"},
                    {"QUB_KEYS", keys},
                    {"QUB_SCREENDUMP", dump},
                    {"QUB_DOSSESSION", ""},
                    {"XDG_RUNTIME_DIR", dir}},
                   dir, {"--launch", "2"});
    };
    auto r = launch("F2 Ctrl+C F3 Ctrl+C");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "launcher ended\n");
    bool ok = false;
    auto f = frames(readFile(dump), ok);
    EXPECT_TRUE(ok);
    // Each run: two waits and its end; then the launcher's end.
    ASSERT_EQ(f.size(), 7u);
    EXPECT_NE(f[2][0].find(" run 1 "), std::string::npos) << f[2][0];
    EXPECT_NE(f[3][0].find(" run 2 "), std::string::npos) << f[3][0];
    EXPECT_NE(f[5][3].find("F3             3D00h"), std::string::npos) << f[5][3];
    EXPECT_EQ(f[6], f[5]);  // the launcher took over the screen the last run left
    // The session and what was kept beside it are gone.
    EXPECT_EQ(std::system(("ls " + dir + " | grep -q qub-session").c_str()) == 0, false);

    // A run that finds the script used up ends the whole run with 99.
    r = launch("F2 Ctrl+C F3");
    EXPECT_EQ(r.exitCode, 99);
    EXPECT_EQ(r.err, "screendemo: the key script is used up while waiting for a key\n");
}

// Swap:A puts the next disk into A: when the queue reaches it: at a read,
// or at a key test when it is marked busy; the disk stays in for the next
// program of the run.
TEST_F(Headless, SwapPseudoKeysChangeTheDiskWhereTheQueueReachesThem) {
    const std::string conf = dir + "/dos.conf";
    ::mkdir((dir + "/d1").c_str(), 0700);
    ::mkdir((dir + "/d2").c_str(), 0700);
    screen_test::writeFile(conf, "C: " + dir + "\nA: " + dir + "/d1 " + dir + "/d2\n");
    auto r = run(kDemo,
                 {{"QUB_SCREEN", "headless"},
                  {"QUB_KEYS", "d Swap:A d p !Swap:A d Ctrl+C"},
                  {"QUB_SCREENDUMP", dump},
                  {"QUB_DOSCONF", conf},
                  {"QUB_DOSSESSION", ""}},
                 dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto lines = echoed();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[1], "disk A: 0");
    EXPECT_EQ(lines[3], "disk A: 1");
    EXPECT_EQ(lines[5], "busy: none");  // the busy Swap:A is no key
    EXPECT_EQ(lines[9], "disk A: 0");

    ::unlink(dump.c_str());
    r = run(kDemo,
            {{"QUB_SCREEN", "headless"},
             {"QUB_KEYS", "Swap:A Ctrl+C d Ctrl+C"},
             {"QUB_SCREENDUMP", dump},
             {"QUB_DOSCONF", conf},
             {"QUB_DOSSESSION", ""},
             {"XDG_RUNTIME_DIR", dir}},
            dir, {"--launch", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(echoed(), (std::vector<std::string>{"'d'            2064h", "disk A: 1"}));
}

TEST_F(Headless, BadScriptsAreReported) {
    struct Case {
        std::string keys, message;
    };
    const Case cases[] = {
        {"F2 Bogus", "screendemo: QUB_KEYS: key 2: unknown key name 'Bogus'\n"},
        {"@" + dir + "/missing", "screendemo: QUB_KEYS: cannot read the key script " + dir +
                                     "/missing: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        auto r = demo(c.keys);
        EXPECT_EQ(r.exitCode, 99);
        EXPECT_EQ(r.err, c.message);
    }
}

}  // namespace
