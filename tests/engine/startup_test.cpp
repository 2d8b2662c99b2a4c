// Start-up: the start check, the request, the archive probe, the dispatch,
// the critical-error prompt, and the progress screen's fixed layout.
#include "engine/startup.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/engine_state.h"
#include "engine/progress_screen.h"
#include "platform/screen/crt.h"
#include "platform/screen/screen.h"
#include "tests/engine/engine_sandbox.h"

namespace enginetest {
namespace {

// A screen row as its 80 characters (code points), so columns can be
// counted.
std::u32string cellsOf(const std::string& utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + k < utf8.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += cp;
        i += n;
    }
    return out;
}

std::string ascii(const std::u32string& cells, int col, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n && col - 1 + i < cells.size(); ++i)
        s += static_cast<char>(cells[col - 1 + i] < 0x80 ? cells[col - 1 + i] : '#');
    return s;
}

// The screen of this test process, headless, with the keys of `keys`.
void startHeadlessScreen(const char* keys) {
    ::setenv("QUB_SCREEN", "headless", 1);
    ::setenv("QUB_KEYS", keys, 1);
    ::unsetenv("QUB_SCREENDUMP");
    ::unsetenv("QUB_DOSSESSION");
    screen::init(false);
}

// The attribute of a cell, 1-based as the text-window routines count.
int attrAt(int col, int row) {
    return screen::attrAt(col - 1, row - 1);
}

TEST(Startup, AWrongStartIsRefused) {
    Sandbox box;
    const std::vector<std::vector<std::string>> cases = {
        {"C:\\", kWorkDir, "C:\\PROG\\"},
        {"C:\\", kWorkDir, "C:\\PROG\\", "qbtk"},
        {"C:\\", kWorkDir, "C:\\PROG\\", "QBTK", "extra"},
        {},
    };
    for (const auto& args : cases) {
        EngineRun run = box.runWithArgs(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, "\n Incorect start of program!\n");
    }
}

TEST(Startup, AMissingRequestFileEndsWithTheIoErrorBox) {
    Sandbox box;
    EngineRun run = box.runWithArgs({"C:\\", kWorkDir, "C:\\PROG\\", "QBTK"});
    EXPECT_EQ(run.exitCode, 99);  // the box waits for a key the script does not have
    ASSERT_FALSE(run.screens.empty());
    EXPECT_NE(EngineRun::row(run.screens[0], 10).find("IO Error File not found"), std::string::npos)
        << run.screens[0];
}

TEST(Startup, AnUnknownVerbDoesNothing) {
    Sandbox box;
    qub::Request r = box.request("Add", "C:\\X.QUB");
    r.items = {"A.TXT"};
    EngineRun run = box.run(r);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(box.exists(box.c("x.qub")));
}

TEST(Startup, MultipleVolumeAndSelfExtractingVerbsReachTheirCommands) {
    Sandbox box;
    // Without items, "MVA" and "SEA" leave an archive of the header alone.
    const std::string header("\xAD\x36\x22\x00\0\0\0\0\0\0\0\0", 12);
    for (const char* verb : {"MVA", "SEA"}) {
        qub::Request r = box.request(verb, "C:\\X.QUB");
        EngineRun run = box.run(r);
        EXPECT_EQ(run.exitCode, 0) << verb;
        EXPECT_EQ(box.read(box.c("x.qub")), header) << verb;
        ::unlink(box.c("x.qub").c_str());
    }
    box.write(box.c("x.qub"), header);
    EngineRun run = box.run(box.request("extractmva", "C:\\X.QUB"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(box.read(box.c("x.qub")), header);
}

TEST(Startup, ACriticalErrorIsAnsweredRetryThenCancel) {
    Sandbox box;
    box.write(box.c("a.txt"), "a");
    qub::Request r = box.request("add", "E:\\X.QUB");
    r.items = {"A.TXT"};
    EngineRun run = box.run(r, "r C");
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_GE(run.screens.size(), 2u);
    std::string prompt = "Disk is write protected     <R>etry or <C>ancel";
    prompt.append(78 - prompt.size(), ' ');
    EXPECT_EQ(EngineRun::row(run.screens[0], 25).substr(0, 78), prompt);
    EXPECT_EQ(EngineRun::row(run.screens[1], 25).substr(0, 78), prompt);
    // Cancel: the I/O error exit shows no second box.
    EXPECT_EQ(run.last().find("IO Error"), std::string::npos);
    EXPECT_FALSE(box.exists(box.e("x.qub")));

    // Retry after the protection ended goes on with the command.
    run = box.run(r, "Unprotect:E r");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(box.exists(box.e("x.qub")));
}

TEST(Startup, CriticalErrorTextsArePaddedTo78) {
    EXPECT_EQ(engine::criticalErrorText(2).size(), 78u);
    EXPECT_EQ(engine::criticalErrorText(2).substr(0, 45),
              "Disk drive not ready     <R>etry or <C>ancel ");
    EXPECT_EQ(engine::criticalErrorText(13).substr(0, 18), "Input/Output Error");
}

TEST(Startup, TheCriticalErrorPromptRestoresTheLogWindowAndItsCursor) {
    startHeadlessScreen("r c");
    engine::EngineState s;
    s.archiveShortName = "X.QUB";
    engine::ProgressScreen progress(s);
    progress.begin(" Adding to ", 36, true);
    crt::gotoXY(9, 4);

    // "r" is taken in upper case: Retry. The log window comes back with the
    // cursor where it was and visible.
    EXPECT_TRUE(progress.askRetry(dos::kCritWriteProtected));
    EXPECT_FALSE(s.criticalCancelled);
    EXPECT_EQ(crt::whereX(), 9);
    EXPECT_EQ(crt::whereY(), 4);
    EXPECT_EQ(crt::textAttr(), 0x1F);
    EXPECT_TRUE(screen::cursorVisible());
    // 64 blanks in black on black cover the prompt; the rest of its 78
    // characters are blanks left in blinking light red.
    EXPECT_EQ(EngineRun::row(screen::dumpText(), 25), std::string(80, ' '));
    for (int col : {1, 30, 64}) EXPECT_EQ(attrAt(col, 25), 0x00) << col;
    for (int col : {65, 78}) EXPECT_EQ(attrAt(col, 25), 0x8C) << col;

    // Asked while the whole screen is the window and the cursor is on row
    // 23, the prompt keeps the position saved before; "c" cancels.
    crt::gotoXY(12, 6);
    progress.leaveLog();
    crt::gotoXY(1, 23);
    EXPECT_FALSE(progress.askRetry(dos::kCritNotReady));
    EXPECT_TRUE(s.criticalCancelled);
    EXPECT_EQ(crt::whereX(), 12);
    EXPECT_EQ(crt::whereY(), 6);
}

TEST(ProgressScreen, ColoursOfTheScreenTheCountersAndTheBar) {
    startHeadlessScreen("");
    engine::EngineState s;
    s.archiveShortName = "X.QUB";
    s.selectedBytes = 100;
    engine::ProgressScreen progress(s);
    progress.begin(" Adding to ", 36, true);
    EXPECT_FALSE(progress.percentBar(50));  // 50 x 41 / 100: 20 cells
    // Blank cells show only their background; text cells their colours.
    struct Case {
        int col, row, attr;
        const char* what;
        bool blank = false;
    };
    const Case cases[] = {
        {2, 1, 0x70, "banner"},
        {80, 1, 0x70, "row 1", true},
        {1, 2, 0x1F, "frame"},
        {34, 2, 0x1F, "title"},
        {1, 10, 0x1F, "side frame"},
        {40, 10, 0x10, "log window", true},
        {2, 19, 0x30, "left box"},
        {5, 19, 0x30, "Selected"},
        {40, 19, 0x30, "status area", true},
        {20, 20, 0x30, "scale"},
        {20, 21, 0x3E, "first cell"},
        {39, 21, 0x3E, "20th cell"},
        {40, 21, 0x30, "empty bar"},
        {69, 21, 0x3F, "processed bytes"},
        {69, 20, 0x30, "files drawn"},
        {2, 24, 0x70, "Esc Break"},
        {79, 24, 0x70, "method text"},
        {1, 25, 0x00, "prompt row", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attrAt(c.col, c.row) & (c.blank ? 0xF0 : 0xFF), c.attr) << c.what;
    std::string dump = screen::dumpText();
    EXPECT_EQ(cellsOf(EngineRun::row(dump, 21)).substr(19, 21),
              std::u32string(20, U'\u2588') + U'\u25A0');
    EXPECT_EQ(ascii(cellsOf(EngineRun::row(dump, 21)), 63, 9), "Bytes:50 ");
    // Back in the log window with its colours.
    EXPECT_EQ(crt::textAttr(), 0x1F);
}

TEST(ProgressScreen, AddScreenRowsAreExact) {
    Sandbox box;
    box.write(box.c("a.txt"), std::string(100, 'a'));
    qub::Request r = box.request("add", "C:\\ABCDEFGH.QUB");
    r.items = {"A.TXT"};
    r.numbers.count = 1;
    r.numbers.bytes = 100;
    r.options.method = 4;
    EngineRun run = box.run(r);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& s = run.last();
    std::u32string title = cellsOf(EngineRun::row(s, 2));
    ASSERT_EQ(title.size(), 80u);
    // A 12-character archive name puts the title at column 36 - 6.
    EXPECT_EQ(title[28], U'\u2550');
    EXPECT_EQ(ascii(title, 30, 24), " Adding to ABCDEFGH.QUB ");
    EXPECT_EQ(EngineRun::row(s, 19),
              "║┌── Selected ───┐                                           ┌── Processed ───┐║");
    EXPECT_EQ(EngineRun::row(s, 20),
              "║║Files:1        ║ 0%       25%       50%       75%     100% ║Files:1         ║║");
    EXPECT_EQ(EngineRun::row(s, 22),
              "║└───────────────┘                                           └────────────────┘║");
    EXPECT_EQ(EngineRun::row(s, 24),
              " Esc Break                                        Method: Mama Meia Compression ");
    EXPECT_EQ(EngineRun::row(s, 1).substr(0, 8), " QUB 2.3");
}

TEST(ProgressScreen, TheRatioColumnDependsOnTheNameLength) {
    Sandbox box;
    // 37 and 38 characters with the directory.
    std::string dir = "ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\";
    std::string shortItem = dir + "ABCDEFG.TX";
    std::string longItem = dir + "ABCDEFGH.TX";
    ASSERT_EQ(shortItem.size(), 37u);
    ASSERT_EQ(longItem.size(), 38u);
    box.write(box.c("abcdefgh/abcdefgh/abcdefgh/abcdefg.tx"), "short");
    box.write(box.c("abcdefgh/abcdefgh/abcdefgh/abcdefgh.tx"), "long");
    qub::Request r = box.request("add", "C:\\X.QUB");
    r.items = {shortItem, longItem};
    EngineRun run = box.run(r);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::u32string first = cellsOf(EngineRun::row(run.last(), 4));
    std::u32string second = cellsOf(EngineRun::row(run.last(), 5));
    // Log columns 40 and 65 are screen columns 41 and 66.
    EXPECT_EQ(ascii(first, 41, 8), " Ratio: ");
    EXPECT_EQ(ascii(second, 66, 8), " Ratio: ");
}

TEST(ProgressScreen, ReadingCommandsShowNoMethodAndTheirTitle) {
    Sandbox box;
    box.write(box.c("a.txt"), "a");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    qub::Request r = box.request("test", "C:\\X.QUB");
    r.items = offsetItems(listEntries(box.read(box.c("x.qub"))));
    EngineRun run = box.run(r, "Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::string row24 = EngineRun::row(run.last(), 24);
    EXPECT_EQ(row24, " Esc Break" + std::string(70, ' '));
    std::u32string title = cellsOf(EngineRun::row(run.last(), 2));
    EXPECT_EQ(ascii(title, 30 - 2, 28), " Testing Integrity of X.QUB ");
}

TEST(ProgressScreen, BarAndRatioArithmetic) {
    EXPECT_EQ(engine::barCells(0, 0), 0);
    EXPECT_EQ(engine::barCells(50, 100), 20);
    EXPECT_EQ(engine::barCells(100, 100), 41);
    EXPECT_EQ(engine::barCells(500, 100), 41);
    EXPECT_EQ(engine::barCells(4000000000u, 4100000000u), 40);  // no 32-bit overflow
    EXPECT_EQ(engine::ratioText(0, 0), "0.000");
    EXPECT_EQ(engine::ratioText(1000, 456), "0.456");
    EXPECT_EQ(engine::titleColumn(36, "ABCDEFGH.QUB"), 30);
}

// The engine reading a request that carries a password keeps out of core
// dumps from then on; one without a password changes nothing. Seen from a
// child that reads the request.
TEST(Startup, TheEngineHoldingAPasswordIsNotDumpable) {
    Sandbox box;
    for (const char* password : {"SECRET", ""}) {
        qub::Request r = box.request("add", "C:\\X.QUB");
        r.password = password;
        ASSERT_EQ(qub::writeRequestFile(std::string(kWorkDir) + "rqstfQUB.&&&", r), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            engine::EngineState s;
            s.workDir = kWorkDir;
            engine::deriveNames(s);
            if (engine::readRequest(s) != 0 || s.password != password) _exit(9);
            _exit(::prctl(PR_GET_DUMPABLE));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), *password ? 0 : 1) << "password \"" << password << '"';
    }
}

}  // namespace
}  // namespace enginetest
