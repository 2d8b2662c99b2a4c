// The demo program driven headless through QUB_KEYS: every control of its
// dialog, a message box, the list window, and the screens it dumps.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace {

struct DemoRun {
    int exitCode = -1;
    std::vector<std::string> screens;  // each 25 lines of UTF-8
};

// Runs the demo with `keys` in a fresh temporary directory.
DemoRun runDemo(const std::string& keys) {
    DemoRun r;
    qubtest::TempDir temp("qub_uidemo_");
    if (temp.path().empty()) return r;
    const std::string& dir = temp.path();
    std::string dump = dir + "/screens.txt";
    pid_t pid = fork();
    if (pid == 0) {
        setenv("QUB_SCREEN", "headless", 1);
        setenv("QUB_KEYS", keys.c_str(), 1);
        setenv("QUB_SCREENDUMP", dump.c_str(), 1);
        unsetenv("QUB_DOSSESSION");
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::string prog = std::string(QUB_BUILD_DIR) + "/tools/uidemo/uidemo";
        execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    std::ifstream in(dump);
    std::string line, screen;
    while (std::getline(in, line)) {
        if (line == "----") {
            r.screens.push_back(screen);
            screen.clear();
        } else {
            screen += line + "\n";
        }
    }
    return r;
}

TEST(UiDemo, EveryControlOfTheDialogAndTheResultBox) {
    // Name, password, method Down, Delete checked, Target Down, Ok; the
    // result box shows what the dialog gave back.
    DemoRun r = runDemo(R"(F4 "Joe" Tab "pw12" Tab Down Tab Space Tab Down Enter Enter Alt+X)");
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_GE(r.screens.size(), 3u);
    std::string all;
    for (const auto& s : r.screens) all += s;
    EXPECT_NE(all.find("Name: Joe"), std::string::npos);
    EXPECT_NE(all.find("Password: 4 characters"), std::string::npos);
    EXPECT_NE(all.find("Method 4, flags 3, target 1"), std::string::npos);
    // The password shows as its mask and nowhere in clear.
    EXPECT_NE(all.find("****  "), std::string::npos);
    EXPECT_EQ(all.find("pw12"), std::string::npos);
}

TEST(UiDemo, MenusListWindowAndMessageBox) {
    DemoRun r =
        runDemo("F10 Down Enter Space Down Space Esc Alt+F Down Down Enter Tab Enter Alt+X");
    ASSERT_EQ(r.exitCode, 0);
    std::string all;
    for (const auto& s : r.screens) all += s;
    EXPECT_NE(all.find("Marked: 2"), std::string::npos);
    EXPECT_NE(all.find("Delete Selected file(s)"), std::string::npos);
    EXPECT_NE(all.find("Esc Close  Space marks a line"), std::string::npos);
    // The last screen is the desktop alone again.
    EXPECT_EQ(r.screens.back().find("Line 01 of the list"), std::string::npos);
}

TEST(UiDemo, EndsWhenTheKeysRunOut) {
    DemoRun r = runDemo("F4 Tab");
    EXPECT_EQ(r.exitCode, 99);
}

}  // namespace
