// The demo program's views driven headless through QUB_KEYS on a private
// drive table: the editor creating and saving a file with F2, the viewer
// over a file and over a missing one, the change-directory dialog.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class DemoViews : public ::testing::Test {
  protected:
    std::string root, c;
    void SetUp() override {
        root = qubtest::makeTempDir("qub_uidemo_views_");
        ASSERT_FALSE(root.empty());
        c = root + "/c";
        ::mkdir(c.c_str(), 0755);
        std::ofstream(root + "/dos.conf") << "C: " << c << "\n";
    }
    void TearDown() override { qubtest::removeTree(root); }
    // Runs the demo in C:\ with `keys`; returns its exit code and leaves the
    // screens it dumped, joined, in `screens`.
    int run(const std::string& keys) {
        std::string dump = root + "/screens.txt";
        std::remove(dump.c_str());
        pid_t pid = fork();
        if (pid == 0) {
            setenv("QUB_SCREEN", "headless", 1);
            setenv("QUB_KEYS", keys.c_str(), 1);
            setenv("QUB_SCREENDUMP", dump.c_str(), 1);
            setenv("QUB_DOSCONF", (root + "/dos.conf").c_str(), 1);
            unsetenv("QUB_DOSSESSION");
            unsetenv("QUB_DOSFAULTS");
            if (chdir(c.c_str()) != 0) _exit(126);
            std::string prog = std::string(QUB_BUILD_DIR) + "/tools/uidemo/uidemo";
            execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        int code = -1;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            code = WEXITSTATUS(status);
        screens = slurp(dump);
        return code;
    }
    bool shown(const std::string& s) const { return screens.find(s) != std::string::npos; }
    std::string screens;
};

TEST_F(DemoViews, EditorCreatesAFileAndSavesItWithF2) {
    ASSERT_EQ(run(R"(F8 "notes" Enter "hello" Enter "  world" F2 Esc Alt+X)"), 0);
    EXPECT_EQ(slurp(c + "/notes"), "hello\r\n  world");
    EXPECT_TRUE(shown(" C:\\NOTES "));
    EXPECT_TRUE(shown("Esc Close  F2 Save"));
    EXPECT_TRUE(shown("Edit File"));

    // Edited again: the line ends it has stay; Esc on a changed text asks.
    std::ofstream(c + "/unix.txt") << "a\nb\n";
    ASSERT_EQ(run(R"(F8 "unix.txt" Enter End "!" Esc Alt+Y Alt+X)"), 0);
    EXPECT_EQ(slurp(c + "/unix.txt"), "a!\nb\n");
    EXPECT_TRUE(shown("C:\\UNIX.TXT has been modified."));
    EXPECT_TRUE(shown("Save?"));
}

TEST_F(DemoViews, ViewerShowsAFileAndSaysWhenOneCannotBeOpened) {
    std::ofstream(c + "/read me.txt") << "first line\r\nsecond line\r\n";
    // The long name is listed by its alias; Tab and Enter on the list take
    // the focused file.
    ASSERT_EQ(run("F7 Tab Enter Esc Alt+X"), 0);
    EXPECT_TRUE(shown("second line"));
    EXPECT_TRUE(shown("READM~"));
    ASSERT_EQ(run(R"(F7 "nope.txt" Enter Enter Alt+X)"), 0);
    EXPECT_TRUE(shown("Cannot open file C:\\NOPE.TXT."));
}

TEST_F(DemoViews, ChangeDirectoryMovesWhereTheFileDialogLooks) {
    ::mkdir((c + "/work").c_str(), 0755);
    std::ofstream(c + "/work/inside.txt") << "x";
    ASSERT_EQ(run(R"(F6 "work" Enter F7 Esc Alt+X)"), 0);
    EXPECT_TRUE(shown("Change Directory"));
    EXPECT_TRUE(shown("C:\\WORK\\*.*"));
    EXPECT_TRUE(shown("INSIDE.TXT"));
}

}  // namespace
