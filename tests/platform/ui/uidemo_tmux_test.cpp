// The demo program in a real terminal: tmux runs it in an 80 x 25 pane,
// keys go in as a terminal sends them and the pane's text comes back.
// Skipped where tmux is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

class Tmux {
  public:
    Tmux() : socket_("qub_ui_" + std::to_string(getpid())) {}
    ~Tmux() { run(tmux() + " kill-server 2>/dev/null"); }
    std::string tmux() const { return "tmux -L " + socket_; }
    bool start(const std::string& program) {
        std::string cmd = tmux() + " new-session -d -s demo -x 80 -y 25 'TERM=tmux-256color " +
                          program + "; echo DEMO-ENDED=$?; sleep 60' 2>&1";
        return run(cmd).empty();
    }
    void keys(const std::string& k) { run(tmux() + " send-keys -t demo " + k); }
    std::string pane() { return run(tmux() + " capture-pane -p -t demo"); }
    // Waits (up to a few seconds) until the pane shows `text`.
    bool waitFor(const std::string& text) {
        for (int i = 0; i < 100; ++i) {
            if (pane().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    std::string socket_;
};

TEST(UiDemoInTmux, MenusDialogAndKeysInARealTerminal) {
    if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    Tmux t;
    ASSERT_TRUE(t.start(std::string(QUB_BUILD_DIR) + "/tools/uidemo/uidemo"));
    ASSERT_TRUE(t.waitFor("F4 Dialog")) << t.pane();
    // Alt+F opens the File menu; its box shows the items with their keys.
    t.keys("M-f");
    ASSERT_TRUE(t.waitFor("Message box  F5")) << t.pane();
    t.keys("Escape");
    ASSERT_TRUE(t.waitFor("F4 Dialog")) << t.pane();
    // F4: the dialog; type a name and a password, Enter: the result box.
    t.keys("F4");
    ASSERT_TRUE(t.waitFor("Every control")) << t.pane();
    t.keys("Ann Tab secret");
    ASSERT_TRUE(t.waitFor("******")) << t.pane();
    EXPECT_EQ(t.pane().find("secret"), std::string::npos);
    t.keys("Enter");
    ASSERT_TRUE(t.waitFor("Name: Ann")) << t.pane();
    EXPECT_NE(t.pane().find("Password: 6 characters"), std::string::npos);
    t.keys("Enter");
    // Alt+X ends the program normally.
    t.keys("M-x");
    EXPECT_TRUE(t.waitFor("DEMO-ENDED=0")) << t.pane();
}

}  // namespace
