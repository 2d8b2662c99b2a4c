// A multiple-volume set made and read back by QUBWORK.OVL in a real terminal
// (a detached tmux session of its own): the disk of A: is changed with
// Ctrl+F11 at the engine's prompts, as a terminal user changes it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/dos/dos.h"
#include "tests/common/test_programs.h"
#include "tests/engine/engine_sandbox.h"

namespace enginetest {
namespace {

// One tmux server on a socket of its own, ended with the test.
class Terminal {
  public:
    explicit Terminal(std::string socket) : socket_(std::move(socket)) {}
    ~Terminal() {
        // The result is tested only to be ignored. The server ends by itself with its last
        // session, and then there is none left to kill.
        if (std::system((tmux() + " kill-server 2>/dev/null").c_str()) != 0) {
        }
    }

    // The screen is 80 by 25 cells, as the engine expects it. The command is quoted into one
    // argument, so that its own quotes, && and redirections reach the shell inside tmux and not
    // the one started here.
    bool start(const std::string& command) const {
        return std::system((tmux() + " new-session -d -x 80 -y 25 " + qubtest::shellQuote(command))
                               .c_str()) == 0;
    }
    std::string screen() const {
        return qubtest::commandOutput(tmux() + " capture-pane -p 2>/dev/null");
    }
    // The names go into the shell line unquoted, so they must be plain tmux key names such as
    // C-F11 or Enter.
    bool keys(const std::string& names) const {
        return std::system((tmux() + " send-keys " + names).c_str()) == 0;
    }
    // Waits until the screen shows `text` (up to ten seconds).
    bool waitFor(const std::string& text) const {
        for (int i = 0; i < 200; ++i) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    // All commands have to be built from this, or they would reach the user's own tmux server.
    std::string tmux() const { return "tmux -L " + socket_; }
    std::string socket_;
};

// Waits for content and not just for the file, because the shell creates the target of a
// redirection empty before echo writes to it. Gives up after 200 waits of 50 ms, about ten
// seconds.
bool waitForFile(const std::string& path) {
    for (int i = 0; i < 200; ++i) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(MultipleVolumesInATerminal, CtrlF11ChangesTheDiskAtThePrompts) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not there";
    Sandbox box;
    const std::string d1 = box.root() + "/disk1", d2 = box.root() + "/disk2";
    ::mkdir(d1.c_str(), 0755);
    ::mkdir(d2.c_str(), 0755);
    const std::string conf = box.root() + "/dos.conf";
    // Drive A: gets two directories as its disks, each taking 40000 bytes.
    box.write(conf, "C: \"" + box.c("") + "\"\nA: \"" + d1 + "\" \"" + d2 + "\" capacity=40000\n");
    dos::reinit();
    std::string data;
    // 60000 bytes that hardly compress: too many for one disk of 40000, few enough for two, so the
    // disk is changed exactly once.
    for (unsigned seed = 1; data.size() < 60000; seed = seed * 1103515245u + 12345u)
        data += static_cast<char>(seed >> 16);
    box.write(box.c("big.bin"), data);

    const std::string exitFile = box.root() + "/exit";
    // The exit code goes to a file because tmux does not hand it back. The sleep keeps the pane
    // for two more seconds, so that its screen can still be read after the engine has ended.
    const std::string engine =
        "cd " + qubtest::shellQuote(box.c("")) + " && QUB_DOSCONF=" + qubtest::shellQuote(conf) +
        " " + qubtest::shellQuote(std::string(QUB_BIN_DIR) + "/QUBWORK.OVL") + " 'C:\\' " +
        qubtest::shellQuote(kWorkDir) + " 'C:\\PROG\\' QBTK; echo $? > " +
        qubtest::shellQuote(exitFile) + "; sleep 2";
    // The process number keeps the socket apart from that of another run at the same time.
    Terminal term("qub-mva-" + std::to_string(::getpid()));

    qub::Request r = box.request("MVA", "A:\\SET.QUB");
    r.items = {"BIG.BIN"};
    r.numbers.count = 1;
    r.numbers.bytes = static_cast<std::uint32_t>(data.size());
    ASSERT_EQ(qub::writeRequestFile(std::string(kWorkDir) + "rqstfQUB.&&&", r), 0);
    ASSERT_TRUE(term.start(engine));
    ASSERT_TRUE(term.waitFor("Enter next volume A:\\SET.001      Enter to continue"))
        << term.screen();
    // The disk must be changed before Enter, since Enter makes the engine go on with whatever disk
    // is in the drive.
    EXPECT_TRUE(term.keys("C-F11"));
    EXPECT_TRUE(term.keys("Enter"));
    ASSERT_TRUE(waitForFile(exitFile)) << term.screen();
    EXPECT_EQ(box.read(exitFile), "0\n");
    // The first volume fills its disk to the last byte.
    EXPECT_EQ(box.read(d1 + "/set.qub").size(), 40000u);
    EXPECT_TRUE(box.exists(d2 + "/set.001"));

    // Reading it back: the session starts with the first disk again.
    ::unlink(exitFile.c_str());
    ::mkdir(box.c("out").c_str(), 0755);
    // The exit file of the first run was removed above; otherwise waitForFile would return at once
    // with the old result. No items are set here, only the target directory.
    qub::Request x = box.request("extractmva", "A:\\SET.QUB");
    x.targetDir = "C:\\OUT";
    ASSERT_EQ(qub::writeRequestFile(std::string(kWorkDir) + "rqstfQUB.&&&", x), 0);
    ASSERT_TRUE(term.start(engine));
    ASSERT_TRUE(term.waitFor("Enter next volume A:\\SET.001 and press Enter to continue!"))
        << term.screen();
    EXPECT_TRUE(term.keys("C-F11"));
    EXPECT_TRUE(term.keys("Enter"));
    ASSERT_TRUE(waitForFile(exitFile)) << term.screen();
    EXPECT_EQ(box.read(exitFile), "0\n");
    EXPECT_EQ(box.read(box.c("out/big.bin")), data);
}

}  // namespace
}  // namespace enginetest
