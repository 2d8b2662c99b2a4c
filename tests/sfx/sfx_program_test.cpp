// QUBSFX.OVL run as a self-extracting file on a pseudo-terminal: the
// password typed without echo, the replace question answered with keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "tests/common/control_bytes.h"
#include "tests/sfx/sfx_fixture.h"

namespace sfxtest {
namespace {

struct Session {
    int exitCode = -1;
    std::string output;
};

// Runs `program` in the current directory on a new pseudo-terminal. Each
// (expected text, reply) step waits for the text to appear in the output
// and then types the reply. Gives up after ten seconds.
Session runOnTerminal(const std::string& program,
                      const std::vector<std::pair<std::string, std::string>>& steps) {
    Session session;
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return session;
    const std::string slave = ::ptsname(master);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        int fd = ::open(slave.c_str(), O_RDWR);
        if (fd < 0) _exit(120);
        ::dup2(fd, 0);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t step = 0, seen = 0;
    for (;;) {
        if (step < steps.size()) {
            std::size_t at = session.output.find(steps[step].first, seen);
            if (at != std::string::npos) {
                seen = at + steps[step].first.size();
                const std::string& reply = steps[step].second;
                if (::write(master, reply.data(), reply.size()) < 0) break;
                ++step;
                continue;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[1024];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the program has ended
        session.output.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(master);
    session.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return session;
}

std::string makeSelfExtractor(const Scratch& scratch, const std::vector<Item>& items) {
    const std::string path = scratch.root + "/setup.exe";
    writeFile(path, readFile(std::string(QUB_BIN_DIR) + "/QUBSFX.OVL") + buildArchive(items));
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(SelfExtractorOnATerminal, AsksForThePasswordWithoutEcho) {
    struct Case {
        std::string typed;
        int exit;
        bool restored;
        std::string verdict;
    };
    const Case cases[] = {
        {"opensesame", 0, true, "secret.txt   CRC OK"},
        {"guess", 1, false, "secret.txt   Bad CRC! File not extracted."},
        // Typed as UTF-8, keyed as code page 437 (82h is e acute), as the
        // shell's dialog keys it.
        {"ab\u00e9", 0, true, "secret.txt   CRC OK"},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        const std::string pw = c.typed == "ab\u00e9" ? "ab\x82" : "opensesame";
        const std::string exe =
            makeSelfExtractor(scratch, {{"SECRET", "TXT", "", "the treasure", pw}});
        Session s = runOnTerminal(exe, {{"Password: ", c.typed + "\n"}});
        EXPECT_EQ(s.exitCode, c.exit) << s.output;
        EXPECT_EQ(exists("secret.txt"), c.restored);
        EXPECT_NE(s.output.find(c.verdict), std::string::npos) << s.output;
        // The terminal never shows what was typed.
        EXPECT_EQ(s.output.find(c.typed), std::string::npos) << s.output;
        EXPECT_TRUE(hiddenSiblings().empty());
    }
}

TEST(SelfExtractorOnATerminal, AsksBeforeReplacingAFile) {
    Scratch scratch;
    writeFile("a.txt", "old a");
    writeFile("b.txt", "old b");
    writeFile("c.txt", "old c");
    const std::string exe = makeSelfExtractor(
        scratch, {{"A", "TXT", "", "new a"}, {"B", "TXT", "", "new b"}, {"C", "TXT", "", "new c"}});
    Session s = runOnTerminal(exe, {{"Replace a.txt? (Y)es, (N)o, (A)ll: ", "n\n"},
                                    {"Replace b.txt? (Y)es, (N)o, (A)ll: ", "a\n"}});
    EXPECT_EQ(s.exitCode, 0) << s.output;
    EXPECT_EQ(readFile("a.txt"), "old a");
    EXPECT_EQ(readFile("b.txt"), "new b");
    EXPECT_EQ(readFile("c.txt"), "new c");
    EXPECT_EQ(s.output.find("Replace c.txt"), std::string::npos) << s.output;
}

// No byte of an archive's names, paths or comment reaches the terminal as
// a control: every line and question of the self-extractor goes through the
// code page 437 mapping. Entry names, extensions, stored paths and the
// archive comment carry ESC sequences, an OSC 52 clipboard write, BEL and
// the C1 bytes CSI, OSC and DCS; the run meets the replace question, the
// password question, a bad checksum and the lines of restored files.
TEST(SelfExtractorOnATerminal, NoControlByteOfTheArchiveReachesTheTerminal) {
    const std::string name("\x1b[31m\x07\x9d\x90", 8), ext("\x9b\x1b\x07", 3);
    const std::string path("\x1b]52;c;\x07\\", 9);
    const std::string comment(
        "\x1b]2;title\x07 \x9b"
        "2J \x9d"
        "0;x\x07 comment");
    Scratch scratch;
    std::vector<Item> items = {{name, ext, "", "one"},
                               {"B\x1b", "\x9bT", path, "two"},
                               {"C\x07\x90", "T\x9d", "", "three", "pw"},
                               {"D\x9b", "\x1b]", "", "four"}};
    items[3].breakChecksum = true;
    const std::string exe = scratch.root + "/setup.exe";
    writeFile(exe,
              readFile(std::string(QUB_BIN_DIR) + "/QUBSFX.OVL") + buildArchive(items, comment));
    ::chmod(exe.c_str(), 0755);
    // The second run finds the files there: the replace question.
    Session first = runOnTerminal(exe, {{"Password: ", "pw\n"}});
    ASSERT_NE(first.exitCode, -1);
    Session s = runOnTerminal(exe, {{"? (Y)es, (N)o, (A)ll: ", "a\n"}, {"Password: ", "pw\n"}});
    for (const Session* run : {&first, &s}) {
        EXPECT_NE(run->output.find("comment"), std::string::npos) << run->output;
        EXPECT_NE(run->output.find("CRC OK"), std::string::npos) << run->output;
        EXPECT_NE(run->output.find("Bad CRC!"), std::string::npos) << run->output;
        EXPECT_EQ(qubtest::controlIn(run->output, true), "") << run->output;
    }
    EXPECT_NE(s.output.find("(A)ll"), std::string::npos) << s.output;

    // Without a terminal: the refused password entry's line, with -y.
    std::string plain;
    if (FILE* p = ::popen((exe + " -y </dev/null 2>&1").c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) plain.append(buf, n);
        ::pclose(p);
    }
    EXPECT_NE(plain.find("no terminal"), std::string::npos) << plain;
    EXPECT_EQ(qubtest::controlIn(plain), "") << plain;
}

}  // namespace
}  // namespace sfxtest
