// Start-up: the start check, the request, the archive probe, the dispatch,
// the critical-error prompt, and the progress screen's fixed layout.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/progress_screen.h"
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
    EngineRun run = box.run(r);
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

}  // namespace
}  // namespace enginetest
