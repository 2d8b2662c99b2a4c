// The terminal backend: what it sends for a screen (in-process, into a
// pipe), and the demo program in a real terminal under tmux.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen/crt.h"
#include "platform/screen/screen.h"
#include "run_program.h"

namespace {

// Everything written to the pipe so far.
std::string drain(int fd) {
    std::string out;
    char buf[65536];
    while (true) {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, 50) <= 0) break;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::string visible(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\x1b' ? std::string("\\e") : std::string(1, c);
    return out;
}

TEST(TerminalOutput, SendsOnlyWhatChangedInColourAndAsGlyphs) {
    struct Case {
        int col, row;
        screen::Cell cell;
        const char* sent;
    };
    const Case cases[] = {
        {10, 5, {'X', 0x1E}, "\x1b[6;11H\x1b[0;93;44mX"},
        {79, 24, {0xBC, 0x8C}, "\x1b[25;80H\x1b[0;91;40;5m╝"},
        {0, 0, {0x1B, 0x70}, "\x1b[1;1H\x1b[0;30;47m←"},
        {40, 12, {0x07, 0x02}, "\x1b[13;41H\x1b[0;32;40m•"},
    };

    // Standard output goes into a pipe while the screen is active; the
    // checks come after it is back, since the test's own report goes there.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    int savedOut = ::dup(1);
    ASSERT_EQ(::dup2(fds[1], 1), 1);
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("QUB_SCREEN");
    ::unsetenv("QUB_ALTSCREEN");
    ::unsetenv("QUB_DOSSESSION");

    screen::init(true);
    const char* shared = std::getenv("QUB_ALTSCREEN");
    const std::string marked = shared ? shared : "";
    screen::flush();
    const std::string first = drain(fds[0]);
    screen::flush();
    const std::string again = drain(fds[0]);
    screen::showCursor(false);
    screen::flush();
    const std::string hidden = drain(fds[0]);
    std::vector<std::string> sent;
    for (const Case& c : cases) {
        screen::cell(c.col, c.row) = c.cell;
        screen::flush();
        sent.push_back(drain(fds[0]));
    }
    screen::putText(20, 3, "abc", 0x1F);
    screen::flush();
    const std::string run = drain(fds[0]);
    screen::setCursor(5, 6);
    screen::showCursor(true);
    screen::flush();
    const std::string cursor = drain(fds[0]);
    screen::shutdown();
    const std::string last = drain(fds[0]);
    const bool unmarked = std::getenv("QUB_ALTSCREEN") == nullptr;
    crt::writeLn("bye \xE1");
    const std::string after = drain(fds[0]);

    ::dup2(savedOut, 1);
    ::close(savedOut);
    ::close(fds[0]);
    ::close(fds[1]);

    EXPECT_EQ(marked, "1");  // what a child program looks for
    EXPECT_EQ(first.rfind("\x1b[?1049h", 0), 0u) << visible(first.substr(0, 40));
    EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
    EXPECT_GT(first.size(), 2000u);  // the first flush draws every cell
    EXPECT_EQ(again, "");            // nothing changed, nothing sent
    EXPECT_EQ(visible(hidden), visible("\x1b[?25l"));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(visible(sent[i]), visible(cases[i].sent)) << i;
    }
    // Neighbouring cells of one colour go in one run.
    EXPECT_EQ(visible(run), visible("\x1b[4;21H\x1b[0;97;44mabc"));
    // The cursor goes where it is shown.
    EXPECT_EQ(visible(cursor), visible("\x1b[7;6H\x1b[?25h"));
    EXPECT_NE(last.find("\x1b[?1049l"), std::string::npos) << visible(last);
    EXPECT_TRUE(unmarked);
    // After the screen is left, text goes out as plain lines.
    EXPECT_EQ(after, "bye ß\n");
}

// The demo in tmux, on a private server that the test kills at its end.
class Tmux : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
        socket = "qub-screen-" + std::to_string(::getpid());
        dir = screen_test::makeTempDir();
    }
    void TearDown() override {
        if (!socket.empty()) tmux("kill-server");
        screen_test::removeTree(dir);
    }
    int tmux(const std::string& args) {
        return std::system(("tmux -L " + socket + " " + args + " >/dev/null 2>&1").c_str());
    }
    std::string capture() {
        std::string file = dir + "/pane";
        std::system(
            ("tmux -L " + socket + " capture-pane -p -t qub > " + file + " 2>/dev/null").c_str());
        return screen_test::readFile(file);
    }
    // Waits until the pane shows `text` (up to ten seconds).
    bool waitFor(const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            if (capture().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Starts the demo (with `args`) in a shell that stays to show what the
    // demo left behind and its exit code.
    bool start(const std::string& args, int cols = 80, int rows = 25) {
        const std::string demo = std::string(QUB_BUILD_DIR) + "/tools/screendemo/screendemo";
        return tmux("-f /dev/null new-session -d -s qub -x " + std::to_string(cols) + " -y " +
                    std::to_string(rows) +
                    " 'env -u QUB_SCREEN -u QUB_ALTSCREEN -u QUB_DOSSESSION LC_ALL=C.UTF-8 "
                    "XDG_RUNTIME_DIR=" +
                    dir + " " + demo + " " + args + "; echo exit code $?; sleep 60'") == 0;
    }
    // The demo's process id: the child of the pane's shell.
    std::string demoPid() {
        std::string file = dir + "/pid";
        std::system(
            ("pgrep -P $(tmux -L " + socket + " display-message -p -t qub '#{pane_pid}') > " + file)
                .c_str());
        std::string pid = screen_test::readFile(file);
        while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
        return pid;
    }
    std::string socket, dir;
};

TEST_F(Tmux, DemoDrawsItsFrameAndGetsFunctionAltAndGreyKeys) {
    ASSERT_TRUE(start(""));
    ASSERT_TRUE(waitFor("QUB screen demo")) << capture();
    std::string pane = capture();
    EXPECT_NE(pane.find("╔═ QUB screen demo ═"), std::string::npos) << pane;
    EXPECT_NE(pane.find("╚══"), std::string::npos) << pane;

    tmux("send-keys -t qub F2");
    tmux("send-keys -t qub M-x");
    tmux("send-keys -t qub KP+");
    tmux("send-keys -t qub S-F4");
    ASSERT_TRUE(waitFor("Shift+F4")) << capture();
    pane = capture();
    EXPECT_NE(pane.find("║ F2             3C00h"), std::string::npos) << pane;
    EXPECT_NE(pane.find("║ Alt+X          2D00h"), std::string::npos) << pane;
    EXPECT_NE(pane.find("║ Grey+          4E2Bh"), std::string::npos) << pane;
    EXPECT_NE(pane.find("║ Shift+F4       5700h"), std::string::npos) << pane;

    // Ctrl+C is a key: the demo ends on it, leaving the alternate screen
    // with its last words on the normal one.
    tmux("send-keys -t qub C-c");
    ASSERT_TRUE(waitFor("exit code 0")) << capture();
    pane = capture();
    EXPECT_EQ(pane.rfind("screendemo ended\nexit code 0\n", 0), 0u) << pane;
    EXPECT_EQ(pane.find("QUB screen demo"), std::string::npos) << pane;
}

TEST_F(Tmux, ASmallTerminalAsksToBeEnlarged) {
    ASSERT_TRUE(start("", 60, 20));
    ASSERT_TRUE(waitFor("Please enlarge this window to 80 x 25.")) << capture();
    EXPECT_NE(capture().find("It is now 60 x 20."), std::string::npos);
    tmux("resize-window -t qub -x 80 -y 25");
    ASSERT_TRUE(waitFor("QUB screen demo")) << capture();
    // Keys wait while the request shows, and come through afterwards.
    tmux("send-keys -t qub F3");
    ASSERT_TRUE(waitFor("3D00h")) << capture();
}

TEST_F(Tmux, ALargerTerminalShowsTheScreenAtItsTopLeft) {
    ASSERT_TRUE(start("", 100, 30));
    ASSERT_TRUE(waitFor("QUB screen demo")) << capture();
    std::vector<std::string> lines;
    std::string pane = capture(), line;
    for (char c : pane) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    ASSERT_EQ(lines.size(), 30u) << pane;
    EXPECT_EQ(lines[0].rfind("╔═ QUB screen demo", 0), 0u) << pane;
    EXPECT_EQ(lines[24].rfind("╚═", 0), 0u) << pane;
    // Right of column 80 and below row 25 nothing is drawn.
    EXPECT_EQ(lines[24].substr(lines[24].size() - 3), "╝") << pane;
    for (std::size_t i = 25; i < 30; ++i) EXPECT_EQ(lines[i], "") << i;
}

TEST_F(Tmux, AnExitWithoutShutdownStillRestoresTheTerminal) {
    ASSERT_TRUE(start(""));
    ASSERT_TRUE(waitFor("QUB screen demo")) << capture();
    tmux("send-keys -t qub q");
    ASSERT_TRUE(waitFor("exit code 3")) << capture();
    EXPECT_EQ(capture().find("QUB screen demo"), std::string::npos) << capture();
    // The terminal is back in line mode: the shell's text starts at the left.
    EXPECT_EQ(capture().rfind("exit code 3\n", 0), 0u) << capture();
}

TEST_F(Tmux, MouseClicksArriveAsEvents) {
    ASSERT_TRUE(start(""));
    ASSERT_TRUE(waitFor("QUB screen demo")) << capture();
    // SGR reports: a press and a release of the left button at column 11,
    // row 6 (1-based), a wheel step down.
    tmux("send-keys -t qub -H 1b 5b 3c 30 3b 31 31 3b 36 4d 1b 5b 3c 30 3b 31 31 3b 36 6d");
    tmux("send-keys -t qub -H 1b 5b 3c 36 35 3b 31 3b 31 4d");
    ASSERT_TRUE(waitFor("mouse wheel down")) << capture();
    std::string pane = capture();
    EXPECT_NE(pane.find("mouse press button 0 at 10,5"), std::string::npos) << pane;
    EXPECT_NE(pane.find("mouse release button 0 at 10,5"), std::string::npos) << pane;
}

TEST_F(Tmux, ProgramsOfOneRunShareTheAlternateScreen) {
    ASSERT_TRUE(start("--launch 2"));
    ASSERT_TRUE(waitFor(" run 1 ")) << capture();
    tmux("send-keys -t qub F2");
    ASSERT_TRUE(waitFor("3C00h")) << capture();
    tmux("send-keys -t qub C-c");
    ASSERT_TRUE(waitFor(" run 2 ")) << capture();
    std::string pane = capture();
    EXPECT_EQ(pane.find("3C00h"), std::string::npos) << pane;
    tmux("send-keys -t qub F3");
    ASSERT_TRUE(waitFor("3D00h")) << capture();
    tmux("send-keys -t qub C-c");
    ASSERT_TRUE(waitFor("exit code 0")) << capture();
    pane = capture();
    EXPECT_EQ(pane.rfind("launcher ended\nexit code 0\n", 0), 0u) << pane;
}

TEST_F(Tmux, SignalsRestoreTheTerminal) {
    ASSERT_TRUE(start(""));
    ASSERT_TRUE(waitFor("QUB screen demo")) << capture();
    const std::string pid = demoPid();
    ASSERT_FALSE(pid.empty());

    // Stopped, the demo leaves the screen; continued, it draws it again and
    // takes keys as before.
    std::system(("kill -TSTP " + pid).c_str());
    ASSERT_TRUE([&] {
        for (int i = 0; i < 100; ++i) {
            if (capture().find("QUB screen demo") == std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }()) << capture();
    std::system(("kill -CONT " + pid).c_str());
    ASSERT_TRUE(waitFor("QUB screen demo")) << capture();
    tmux("send-keys -t qub F5");
    ASSERT_TRUE(waitFor("3F00h")) << capture();

    // Terminated, it puts the terminal back and ends by the signal.
    std::system(("kill -TERM " + pid).c_str());
    ASSERT_TRUE(waitFor("exit code 143")) << capture();
    std::string pane = capture();
    EXPECT_EQ(pane.find("QUB screen demo"), std::string::npos) << pane;
    EXPECT_EQ(pane.find("screendemo ended"), std::string::npos) << pane;
}

}  // namespace
