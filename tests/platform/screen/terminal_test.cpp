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
    std::string socket, dir;
};

TEST_F(Tmux, DemoDrawsItsFrameAndGetsFunctionAltAndGreyKeys) {
    const std::string demo = std::string(QUB_BUILD_DIR) + "/tools/screendemo/screendemo";
    // The shell around the demo stays to show what the demo left behind.
    ASSERT_EQ(tmux("-f /dev/null new-session -d -s qub -x 80 -y 25 "
                   "'env -u QUB_SCREEN -u QUB_ALTSCREEN -u QUB_DOSSESSION LC_ALL=C.UTF-8 " +
                   demo + "; echo exit code $?; sleep 60'"),
              0);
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
    const std::string demo = std::string(QUB_BUILD_DIR) + "/tools/screendemo/screendemo";
    ASSERT_EQ(tmux("-f /dev/null new-session -d -s qub -x 60 -y 20 "
                   "\"env -u QUB_SCREEN -u QUB_ALTSCREEN -u QUB_DOSSESSION LC_ALL=C.UTF-8 " +
                   demo + "\""),
              0);
    ASSERT_TRUE(waitFor("Please enlarge this window to 80 x 25.")) << capture();
    EXPECT_NE(capture().find("It is now 60 x 20."), std::string::npos);
    tmux("resize-window -t qub -x 80 -y 25");
    ASSERT_TRUE(waitFor("QUB screen demo")) << capture();
    // Keys wait while the request shows, and come through afterwards.
    tmux("send-keys -t qub F3");
    ASSERT_TRUE(waitFor("3D00h")) << capture();
}

}  // namespace
