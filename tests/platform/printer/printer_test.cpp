// LPT1 as a file appended to and as a command fed through a pipe: the text
// conversion, one job per open, and the failures a printout can meet.
#include "platform/printer/printer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class PrinterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = qubtest::makeTempDir("qub-printer-test-");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The bytes that reach a printer file for `cp437` written in one go.
    std::string printed(const std::string& cp437) {
        std::string path = dir + "/lpt1.txt";
        fs::remove(path);
        printer::Lpt1 lpt;
        EXPECT_EQ(lpt.open(path), 0);
        EXPECT_EQ(lpt.write(cp437), 0);
        EXPECT_EQ(lpt.close(), 0);
        return readFile(path);
    }
    std::string dir;
};

TEST_F(PrinterTest, CodePage437GoesOutAsUtf8WithHostLineEnds) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain ASCII ~", "plain ASCII ~"},
        {"QUB 2.3\xE1 File", "QUB 2.3\xC3\x9F File"},  // E1h is sharp s
        {"\xC9\xCD\xBB \xFB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE2\x88\x9A"},
        {"one\r\ntwo\r\n", "one\ntwo\n"},  // the DOS line end becomes LF
        {"lf\nalone", "lf\nalone"},
        {"cr\ralone\r", "cr\ralone\r"},  // a lone CR, also at the very end
        {"tab\there\f", "tab\there\f"},
        // An escape byte prints as its glyph, never as a control sequence.
        {"\x1B[2J\x07", "\xE2\x86\x90[2J\xE2\x80\xA2"},
        {std::string("nul\0end", 7),
         "nul\xE2\x80\x87"
         "end"},
        {"\x7F", "\xE2\x8C\x82"},
    };
    for (const Case& c : cases) EXPECT_EQ(printed(c.in), c.out) << c.in;
}

TEST_F(PrinterTest, CrLfSplitAcrossPutsAndLinesEndWithLf) {
    std::string path = dir + "/lpt1.txt";
    printer::Lpt1 lpt;
    ASSERT_EQ(lpt.open(path), 0);
    EXPECT_TRUE(lpt.isOpen());
    EXPECT_EQ(lpt.put('a'), 0);
    EXPECT_EQ(lpt.put('\r'), 0);
    EXPECT_EQ(lpt.put('\n'), 0);
    EXPECT_EQ(lpt.writeLine(), 0);
    EXPECT_EQ(lpt.writeLine("Title"), 0);
    EXPECT_EQ(lpt.close(), 0);
    EXPECT_FALSE(lpt.isOpen());
    EXPECT_EQ(lpt.close(), 0);  // closing twice is harmless
    EXPECT_EQ(readFile(path), "a\n\nTitle\n");
}

TEST_F(PrinterTest, EachPrintoutAppendsToTheFileAndHomeIsExpanded) {
    std::string path = dir + "/lpt1.txt";
    {
        std::ofstream f(path);
        f << "earlier\n";
    }
    for (const char* text : {"first", "second"}) {
        printer::Lpt1 lpt;
        ASSERT_EQ(lpt.open(path), 0);
        lpt.writeLine(text);
        ASSERT_EQ(lpt.close(), 0);
    }
    EXPECT_EQ(readFile(path), "earlier\nfirst\nsecond\n");

    const char* oldHome = getenv("HOME");
    std::string saved = oldHome ? oldHome : "";
    setenv("HOME", dir.c_str(), 1);
    printer::Lpt1 lpt;
    EXPECT_EQ(lpt.open("~/qub-lpt1.txt"), 0);
    lpt.writeLine("home");
    EXPECT_EQ(lpt.close(), 0);
    if (oldHome) setenv("HOME", saved.c_str(), 1);
    EXPECT_EQ(readFile(dir + "/qub-lpt1.txt"), "home\n");
    // A new printer file is private to the user.
    struct stat st {};
    ASSERT_EQ(stat((dir + "/qub-lpt1.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PrinterTest, CommandGetsTheTextThroughAPipeAndItsOutputIsHidden) {
    std::string out = dir + "/job.txt";
    printer::Lpt1 lpt;
    ASSERT_EQ(lpt.open("|cat > '" + out + "'; echo request id is 7; echo oops >&2"), 0);
    // More than one buffer's worth, so several writes reach the pipe.
    std::string big;
    for (int i = 0; i < 2000; ++i) big += "line \xB0\r\n";
    EXPECT_EQ(lpt.write(big), 0);
    EXPECT_EQ(lpt.close(), 0);
    std::string expected;
    for (int i = 0; i < 2000; ++i) expected += "line \xE2\x96\x91\n";
    EXPECT_EQ(readFile(out), expected);
}

TEST_F(PrinterTest, FailuresAreReportedNotFatal) {
    printer::Lpt1 lpt;
    // A printer file in a directory that does not exist: the layer's code
    // for the host's "no such file".
    EXPECT_EQ(lpt.open(dir + "/missing/lpt1.txt"), 2);
    EXPECT_FALSE(lpt.isOpen());
    EXPECT_EQ(lpt.put('x'), printer::kDeviceWriteFault);
    // A directory cannot be a printer file.
    EXPECT_NE(lpt.open(dir), 0);

    // A command that fails without reading: the writes meet a closed pipe
    // (SIGPIPE is ignored, so the shell lives on) or the exit status tells.
    ASSERT_EQ(lpt.open("|exit 3"), 0);
    int rc = 0;
    std::string block(65536, 'x');
    for (int i = 0; i < 20 && rc == 0; ++i) rc = lpt.write(block);
    EXPECT_EQ(lpt.close(), printer::kDeviceWriteFault);

    // A command that reads everything but fails at the end.
    ASSERT_EQ(lpt.open("|cat >/dev/null; exit 1"), 0);
    EXPECT_EQ(lpt.writeLine("text"), 0);
    EXPECT_EQ(lpt.close(), printer::kDeviceWriteFault);

    // After a failed job the next one starts clean.
    std::string path = dir + "/after.txt";
    ASSERT_EQ(lpt.open(path), 0);
    EXPECT_EQ(lpt.writeLine("ok"), 0);
    EXPECT_EQ(lpt.close(), 0);
    EXPECT_EQ(readFile(path), "ok\n");
}

}  // namespace
