// The directory window of QUBSHELL.OVL driven headless: the listing as
// drawn, the selection commands with their totals, and the file operations
// with what they leave on the disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/common/test_programs.h"
#include "tests/shell/shell_harness.h"

namespace shelltest {
namespace {

using qubtest::anyScreenHas;
using qubtest::screenHas;

namespace fs = std::filesystem;

using Screen = std::vector<std::string>;

constexpr int kFirstListRow = 4;  // screen rows of the list: 4 to 21
constexpr int kTotalsRow = 22;

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The text of a list row as the line shows it: the frame and the scroll bar
// taken off, the mark written as "*".
std::string listRow(const Screen& s, int i) {
    std::string row = s.at(static_cast<std::size_t>(kFirstListRow + i));
    const std::string frame = "\u2551";  // ║
    if (row.compare(0, frame.size(), frame) == 0) row.erase(0, frame.size());
    // The last cell is the scroll bar, three bytes of UTF-8.
    if (row.size() >= 3) row.erase(row.size() - 3);
    const std::string diamond = "\u2666";
    for (std::size_t p; (p = row.find(diamond)) != std::string::npos;) row.replace(p, 3, "*");
    if (!row.empty() && row[0] == ' ') row.erase(0, 1);  // the list's own left cell
    return rtrim(row);
}

std::vector<std::string> listRows(const Screen& s) {
    std::vector<std::string> out;
    for (int i = 0; i < 18; ++i) {
        std::string r = listRow(s, i);
        if (r.empty()) break;
        out.push_back(r);
    }
    return out;
}

// A row inside the window: the scroll bar cell (three bytes of UTF-8) at
// its end taken off.
std::string windowRow(const Screen& s, int row) {
    std::string r = s.at(static_cast<std::size_t>(row));
    if (r.size() >= 3) r.erase(r.size() - 3);
    return rtrim(r);
}

std::string totals(const Screen& s) {
    return windowRow(s, kTotalsRow);
}

std::string totalsText(int files, long long bytes) {
    char buf[120];
    std::snprintf(buf, sizeof buf,
                  "\u2551              Selected files: %-5d           Selected bytes: %-9lld",
                  files, bytes);
    return rtrim(buf);
}

class DirWindow : public ::testing::Test {
  protected:
    // A file below the start directory C:\HOME, dated in local time.
    void file(const std::string& rel, const std::string& bytes = "", int year = 2024, int month = 3,
              int day = 9, int hour = 8, int minute = 7, int second = 6) {
        fs::path p = fs::path(box.home) / rel;
        fs::create_directories(p.parent_path());
        Sandbox::writeFile(p.string(), bytes);
        qubtest::setLocalTime(p, year, month, day, hour, minute, second);
    }
    void dir(const std::string& rel) { fs::create_directories(fs::path(box.home) / rel); }
    std::string at(const std::string& rel) const { return box.home + "/" + rel; }

    // Runs the shell with the keys and hands back the last screen. Each run
    // starts without a request file unless told to keep it.
    Screen run(const std::string& keys, bool keepRequest = false) {
        std::error_code ec;
        if (!keepRequest) fs::remove(box.requestPath(), ec);
        RunResult r = box.shell(keys);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        all = box.screens();
        return all.empty() ? Screen(25) : all.back();
    }
    // The numbers record of the request the shell ended with.
    std::string numbers() {
        std::vector<std::string> rec;
        if (!box.readRequest(rec) || rec.size() < 4) return std::string();
        return rec[3];
    }

    Sandbox box;
    std::vector<Screen> all;
};

TEST_F(DirWindow, ListingLinesAsDrawn) {
    dir("DOCS");
    file("README.TXT", "hello\n", 1999, 12, 31, 10, 20, 30);
    file("NEW.DAT", std::string(1234, 'x'), 2000, 1, 1, 0, 0, 0);
    file("BARE", "x", 2026, 2, 3, 4, 5, 7);  // seconds shown even
    file("RO.TXT", "ro", 2010, 5, 6, 7, 8, 10);
    ::chmod(at("RO.TXT").c_str(), 0444);
    file("TEMP.&&&", "work file");
    file(".hidden", "dot file");
    dir(".git");
    Screen s = run("Alt+X");
    ::chmod(at("RO.TXT").c_str(), 0644);
    EXPECT_EQ(windowRow(s, 2), "\u2551Path C:\\HOME");
    EXPECT_EQ(windowRow(s, 3), "\u2551 T Name     Ext     Size Attr   Date     Time");
    // Directories first, then files, each in the host's byte order.
    EXPECT_EQ(listRows(s), (std::vector<std::string>{
                               "  DOCS         <DIR>",
                               "  BARE                1 ...A 03/02/26 04:05:06",
                               "  NEW      DAT     1234 ...A 01/01/00 00:00:00",
                               "  README   TXT        6 ...A 31/12/99 10:20:30",
                               "  RO       TXT        2 ..RA 06/05/10 07:08:10",
                           }));
    EXPECT_EQ(totals(s), totalsText(0, 0));
}

TEST_F(DirWindow, TwoColumnsShowThirtySixLinesAPage) {
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.TXT", i);
        file(name, "x", 2001, 2, 3, 4, 5, 6);
    }
    std::vector<std::string> state = defaultStateRecords();
    state[2] = "    0        0    0    0    0    0    0    1";
    std::vector<std::string> request{"reset"};
    request.insert(request.end(), state.begin(), state.end());
    box.writeRequest(request);
    Screen s = run("Alt+X", true);
    EXPECT_EQ(windowRow(s, 3),
              "\u2551 T Name     Ext     Size Attr   Date     T Name     Ext     Size "
              "Attr   Date");
    // The left column runs down first; 38 characters of a line show.
    EXPECT_EQ(s[kFirstListRow].substr(4, 38), "  F00      TXT        1 ...A 03/02/01 ");
    EXPECT_NE(s[kFirstListRow].find("  F18      TXT        1 ...A 03/02/01"), std::string::npos);
    EXPECT_NE(s[kFirstListRow + 17].find("  F35      TXT"), std::string::npos);
    EXPECT_FALSE(anyScreenHas(all, "F36"));
}

TEST_F(DirWindow, FileMaskKeepsDirectories) {
    dir("SRC");
    dir("OLD.BAK");
    file("A.TXT", "a");
    file("B.DOC", "b");
    Screen s = run("Ctrl+F2 \"*.TXT\" Enter Alt+X");
    EXPECT_EQ(listRows(s), (std::vector<std::string>{
                               "  OLD      BAK <DIR>",
                               "  SRC          <DIR>",
                               "  A        TXT        1 ...A 09/03/24 08:07:06",
                           }));
}

TEST_F(DirWindow, SortDialogRebuildsTheList) {
    file("B.TXT", "bb");
    file("A.TXT", "a");
    file("C.TXT", "ccc");
    dir("D");
    // Marks go with the rescan.
    Screen s = run("F9 Alt+O s n d Enter Alt+X");
    std::vector<std::string> names;
    for (const std::string& r : listRows(s)) names.push_back(rtrim(r.substr(0, 14)));
    EXPECT_EQ(names, (std::vector<std::string>{"  D", "  C        TXT", "  B        TXT",
                                               "  A        TXT"}));
    EXPECT_EQ(totals(s), totalsText(0, 0));
    EXPECT_EQ(numbers().substr(19, 10), "    1    1");
}

TEST_F(DirWindow, MarkedDirectoryCountsTheFilesOfItsWalk) {
    file("DOCS/A.TXT", "aaa");
    file("DOCS/OLD/B.TXT", "bb");
    file("DOCS/TEMP.&&&", "not counted");
    file("DOCS/RO/C.TXT", "not walked");
    ::chmod(at("DOCS/RO").c_str(), 0555);
    file("Z.TXT", "zzzz");
    Screen s = run("Space Alt+X");
    EXPECT_EQ(listRow(s, 0), "* DOCS         <DIR>");
    EXPECT_EQ(totals(s), totalsText(2, 5));
    // Space again takes the mark off; Enter toggles and goes to the next line.
    s = run("Space Space Enter Enter Alt+X");
    ::chmod(at("DOCS/RO").c_str(), 0755);
    EXPECT_EQ(listRows(s),
              (std::vector<std::string>{"* DOCS         <DIR>",
                                        "* Z        TXT        4 ...A 09/03/24 08:07:06"}));
    EXPECT_EQ(totals(s), totalsText(3, 9));
    // A double click on a line toggles it too.
    s = run("DoubleClick:10,5 Alt+X");
    EXPECT_EQ(listRow(s, 1), "* Z        TXT        4 ...A 09/03/24 08:07:06");
    EXPECT_EQ(totals(s), totalsText(1, 4));
}

// One fixture for the Select commands: two directories, five files.
class SelectMenu : public DirWindow {
  protected:
    void SetUp() override {
        dir("SRC");
        dir("NOTES.TXT");
        file("A.TXT", "1", 1997, 12, 31);
        file("B.BAK", "22", 1997, 12, 30);
        file("C.BAT", "333", 1998, 1, 1);
        file("README", "4444", 2000, 1, 1);
        file("D.BA", "55555", 1997, 6, 15);
    }
    // The names of the marked lines of the last screen.
    std::vector<std::string> marked(const Screen& s) {
        std::vector<std::string> out;
        for (const std::string& r : listRows(s))
            if (r[0] == '*') out.push_back(rtrim(r.substr(2, 12)));
        return out;
    }
};

TEST_F(SelectMenu, EveryCommandOnOneFixture) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* keys;
        Names expected;
        int files;
        int bytes;
    };
    // List order: NOTES.TXT, SRC, then A.TXT B.BAK C.BAT D.BA README.
    const Case cases[] = {
        {"F9", {"A        TXT", "B        BAK", "C        BAT", "D        BA", "README"}, 5, 15},
        {"Shift+F9",
         {"NOTES    TXT", "SRC", "A        TXT", "B        BAK", "C        BAT", "D        BA",
          "README"},
         5,
         15},
        {"F9 Alt+F9", {}, 0, 0},
        {"Ctrl+F9 \"*.TXT\" Enter", {"NOTES    TXT", "A        TXT"}, 1, 1},
        {"Ctrl+F9 \"*\" Enter", {"SRC", "README"}, 1, 4},
        {"Ctrl+F9 \"A\" Enter", {}, 0, 0},
        {"Ctrl+F9 \"*.BA?\" Enter", {"B        BAK", "C        BAT", "D        BA"}, 3, 10},
        {"Ctrl+F9 \"*.BA?\" Esc", {}, 0, 0},
        // The date dialogs through the menu's hot letters.
        {"Alt+S b \"31/12/97\" Enter",
         {"A        TXT", "B        BAK", "D        BA", "README"},
         4,
         12},
        {"Alt+S r \"31/12/97\" Enter", {"A        TXT", "C        BAT"}, 2, 4},
        {"Alt+S f \"30/12/97\" Tab \"01/01/98\" Enter",
         {"A        TXT", "B        BAK", "C        BAT"},
         3,
         6},
        {"Alt+S f \"01/01/98\" Tab \"30/12/97\" Enter", {}, 0, 0},
        {"Alt+S b Enter", {}, 0, 0},
        {"Alt+S r Enter",
         {"A        TXT", "B        BAK", "C        BAT", "D        BA", "README"},
         5,
         15},
        {"Alt+S f \"01/01/00\" Tab \"01/01/00\" Enter", {"README"}, 1, 4},
        {"Shift+F4", {}, 0, 0},
        // Around the focus: Down twice puts it on A.TXT.
        {"Down Down Shift+F6", {"NOTES    TXT", "SRC"}, 0, 0},
        {"Shift+F6", {}, 0, 0},
        {"Ctrl+PgDn Shift+F5", {"README"}, 1, 4},
        {"Ctrl+PgDn Enter Enter", {}, 0, 0},  // the last line: toggled twice, focus stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Screen s = run(std::string(c.keys) + " Alt+X");
        EXPECT_EQ(marked(s), c.expected);
        EXPECT_EQ(totals(s), totalsText(c.files, c.bytes));
    }
}

TEST_F(SelectMenu, DateDialogsAsDrawn) {
    // The shell ends with 99 while the dialog waits for a key.
    EXPECT_EQ(box.shell("Alt+S f").exitCode, 99);
    all = box.screens();
    ASSERT_FALSE(all.empty());
    const Screen& s = all.back();
    EXPECT_TRUE(screenHas(s, "Select from ... to ..."));
    EXPECT_TRUE(screenHas(s, "From dd/mm/yy"));
    EXPECT_TRUE(screenHas(s, "To dd/mm/yy"));
    // Both fields start as "  /  /  ", side by side on dialog row 3.
    const std::string& row = s[1 + 8 + 3];
    std::size_t first = row.find("  /  /  ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(row.find("  /  /  ", first + 8), std::string::npos);
}

TEST_F(DirWindow, TodayMarksFilesOfTheSystemDate) {
    file("OLD.TXT", "o", 1999, 1, 1);
    Sandbox::writeFile(at("NOW.TXT"), "now");
    Screen s = run("Shift+F4 Alt+X");
    EXPECT_EQ(listRow(s, 0).substr(0, 14), "* NOW      TXT");
    EXPECT_EQ(listRow(s, 1).substr(0, 14), "  OLD      TXT");
}

TEST_F(DirWindow, DownAndUpDirectory) {
    dir("AAA");
    dir("SRC/INNER");
    dir("ZZZ");
    file("FOO.TXT", "f");
    // Down into SRC, up again: the focus is back on SRC (index 1).
    Screen s = run("Down Grey+ Grey- Alt+X");
    EXPECT_EQ(windowRow(s, 2), "\u2551Path C:\\HOME");
    EXPECT_EQ(numbers().substr(29, 5), "    1");

    s = run("Down Grey+ Alt+X");
    EXPECT_EQ(windowRow(s, 2), "\u2551Path C:\\HOME\\SRC");
    EXPECT_EQ(listRows(s), (std::vector<std::string>{"  INNER        <DIR>"}));

    // A file line is no directory.
    run("Ctrl+PgDn Grey+ Enter Alt+X");
    EXPECT_TRUE(anyScreenHas(all, "      FOO.TXT is not a Directory"));

    // Change dir through the dialog, focus on the first line.
    s = run("Down F5 Ctrl+Y \"C:\\HOME\\SRC\\INNER\" Enter Alt+X");
    EXPECT_EQ(windowRow(s, 2), "\u2551Path C:\\HOME\\SRC\\INNER");
    EXPECT_EQ(numbers().substr(29, 5), "    0");
    EXPECT_TRUE(anyScreenHas(all, "Change Directory"));
    // Cancelled, nothing changes.
    s = run("F5 Esc Alt+X");
    EXPECT_EQ(windowRow(s, 2), "\u2551Path C:\\HOME");

    // Up to the root, and once more.
    s = run("Grey- Grey- Enter Alt+X");
    EXPECT_TRUE(anyScreenHas(all, "  You are in the root Directory"));
    EXPECT_EQ(windowRow(s, 2), "\u2551Path C:\\");
}

TEST_F(DirWindow, CopyMarkedFilesAndStopWithEsc) {
    file("A.TXT", "first", 2001, 1, 2, 3, 4, 6);
    file("B.TXT", "second");
    file("C.TXT", "third");
    dir("DEST");
    Screen s = run("F9 Alt+F4 Ctrl+Y \"DEST\" Enter Alt+X");
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) EXPECT_TRUE(Sandbox::exists(at("DEST/") + n));
    EXPECT_EQ(Sandbox::readFile(at("DEST/a.txt")), "first");
    EXPECT_EQ(fs::last_write_time(at("DEST/a.txt")), fs::last_write_time(at("A.TXT")));
    // The target is remembered for the next copy.
    std::vector<std::string> rec;
    ASSERT_TRUE(box.readRequest(rec));
    EXPECT_EQ(rec[2], "C:\\HOME\\DEST");

    fs::remove_all(at("DEST"));
    dir("DEST");
    // A key that is not Esc lets the first copy run; Esc stops before the second.
    s = run("F9 Alt+F4 Ctrl+Y \"C:\\HOME\\DEST\" Enter !a !Esc Alt+X");
    EXPECT_TRUE(Sandbox::exists(at("DEST/a.txt")));
    EXPECT_FALSE(Sandbox::exists(at("DEST/b.txt")));
    EXPECT_FALSE(Sandbox::exists(at("DEST/c.txt")));
    int marks = 0;
    for (const std::string& r : listRows(s)) marks += r[0] == '*';
    EXPECT_EQ(marks, 3);
}

TEST_F(DirWindow, CopyPassesOverDirectoriesAndEndsOnAFullDisk) {
    file("A.TXT", std::string(3000, 'a'));
    dir("SUB");
    fs::create_directories(box.root + "/floppy");
    box.extraDriveLines = "A: \"" + box.root + "/floppy\" capacity=1000\n";
    // Everything marked, SUB too: the directory is no file to copy.
    RunResult r = box.shell("Shift+F9 Alt+F4 Ctrl+Y \"SUB\" Enter Alt+X");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Sandbox::readFile(at("SUB/a.txt")), std::string(3000, 'a'));
    // A target that fills up: "Disk Full", the shell ends with 1, the
    // source stays whole.
    r = box.shell("F9 Alt+F4 Ctrl+Y \"A:\" Enter Enter");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(anyScreenHas(box.screens(), "Disk Full"));
    EXPECT_EQ(Sandbox::readFile(at("A.TXT")), std::string(3000, 'a'));
}

TEST_F(DirWindow, CopyRefusalsAndTargets) {
    file("A.TXT", "keep me");
    // Nothing marked.
    run("Alt+F4 Enter Alt+X");
    EXPECT_TRUE(anyScreenHas(all, "There is not any Selected file"));
    // A missing target asks again; a single blank means the current
    // directory, where the file is itself and stays whole.
    run("Space Alt+F4 Ctrl+Y \"NOWHERE\" Enter Enter Ctrl+Y \" \" Enter Enter Alt+X");
    EXPECT_TRUE(anyScreenHas(all, "Target directory not found"));
    EXPECT_TRUE(anyScreenHas(all, "A.TXT not copied onto itself"));
    EXPECT_EQ(Sandbox::readFile(at("A.TXT")), "keep me");

    // A target whose paths would pass 79 characters is refused, never cut
    // to some other name: typed relative, the target fits the dialog and
    // the short name still fits the path, the long one does not.
    file("ABCDEFGH.TXT", "long name");
    std::string typed, rel;
    for (const char* part :
         {"DDDDDDDD", "DDDDDDDD", "DDDDDDDD", "DDDDDDDD", "DDDDDDDD", "DDDDDDDD", "DDDDD"}) {
        typed += (typed.empty() ? "" : "\\") + std::string(part);
        rel += (rel.empty() ? "" : "/") + std::string(part);
    }
    dir(rel);
    ASSERT_EQ(typed.size(), 59u);
    run("F9 Alt+F4 Ctrl+Y \"" + typed + "\" Enter Enter Alt+X");
    EXPECT_TRUE(anyScreenHas(all, "Path not found"));
    EXPECT_EQ(Sandbox::readFile(at(rel + "/a.txt")), "keep me");
    EXPECT_FALSE(Sandbox::exists(at(rel + "/abcdefgh.txt")));
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(at(rel))) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1u);
}

TEST_F(DirWindow, DeleteRemovesReadOnlyFilesAndKeepsDirectories) {
    file("RO.TXT", "read only");
    ::chmod(at("RO.TXT").c_str(), 0444);
    file("KEEP.TXT", "keep");
    file("SUB/INSIDE.TXT", "inside");
    // Mark SUB and RO.TXT, then answer No, then Yes.
    Screen s = run("Space Down Down Space Alt+F5 n Alt+X");
    EXPECT_TRUE(Sandbox::exists(at("RO.TXT")));
    EXPECT_TRUE(anyScreenHas(all, "Delete Selected file(s)"));
    s = run("Space Down Down Space Alt+F5 Enter Alt+X");
    EXPECT_FALSE(Sandbox::exists(at("RO.TXT")));
    EXPECT_TRUE(Sandbox::exists(at("SUB/INSIDE.TXT")));
    EXPECT_TRUE(Sandbox::exists(at("KEEP.TXT")));
    EXPECT_EQ(listRows(s).size(), 2u);
    EXPECT_EQ(totals(s), totalsText(0, 0));

    // Esc between two files stops the deletions.
    file("X1.TXT", "1");
    file("X2.TXT", "2");
    run("F9 Alt+F5 Enter !a !Esc Alt+X");
    EXPECT_FALSE(Sandbox::exists(at("KEEP.TXT")));
    EXPECT_TRUE(Sandbox::exists(at("X1.TXT")));
    EXPECT_TRUE(Sandbox::exists(at("X2.TXT")));
}

TEST_F(DirWindow, EditCreatesAMissingFileAndEscClosesWithoutSaving) {
    file("A.TXT", "a");
    // Typed but not saved: Esc closes at once and the new file stays empty.
    Screen s = run("Shift+F8 Ctrl+Y \"NEW.TXT\" Enter \"typed\" Esc Alt+X");
    ASSERT_TRUE(Sandbox::exists(at("new.txt")));
    EXPECT_EQ(fs::file_size(at("new.txt")), 0u);
    bool listed = false;
    for (const std::string& r : listRows(s))
        listed |= r.rfind("  NEW      TXT        0 ...A", 0) == 0;
    EXPECT_TRUE(listed);
    // The editor covers the desktop under the file's name, with its own
    // status line.
    bool shown = false;
    for (const Screen& e : all)
        shown |= screenHas(e, "C:\\HOME\\NEW.TXT") && screenHas(e, "typed") &&
                 rtrim(e[24]) == " Esc to Close  F2 Save";
    EXPECT_TRUE(shown);

    // F2 saves; the file keeps what was typed.
    run("Shift+F8 Ctrl+Y \"A.TXT\" Enter \"b\" F2 Esc Alt+X");
    EXPECT_EQ(Sandbox::readFile(at("A.TXT")), "ba");
    // Cancelling the file dialog opens nothing.
    run("Shift+F8 Esc Alt+X");
}

TEST_F(DirWindow, EditOfAHiddenFileKeepsIt) {
    file(".profile", "keep me");
    std::string alias = dos::baseDosName(".profile");
    run("Shift+F8 Ctrl+Y \"" + alias + "\" Enter Esc Alt+X");
    EXPECT_EQ(Sandbox::readFile(at(".profile")), "keep me");
    EXPECT_TRUE(anyScreenHas(all, "keep me"));  // shown in the editor
}

TEST_F(DirWindow, LowMemoryMessageForEachPass) {
    dir("SUB");
    file("A.TXT", "a");
    box.faults = "memory=100";
    Screen s = run("Enter Enter Alt+X");
    int shown = 0;
    for (const Screen& e : all) shown += screenHas(e, "There is not enough memory for");
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(listRows(s).empty());
}

TEST_F(DirWindow, ViewShowsTheFocusedFileUntilEsc) {
    file("A.TXT", "line one\r\nline two\r\n");
    // Alt+X does nothing while the viewer is open; Esc closes it.
    run("Shift+F7 Alt+X Esc Alt+X");
    ASSERT_GE(all.size(), 2u);
    const Screen& v = all[all.size() - 3];
    EXPECT_NE(v[1].find(" A.TXT "), std::string::npos);
    EXPECT_EQ(windowRow(v, 2), "\u2551line one");
    EXPECT_EQ(windowRow(v, 3), "\u2551line two");
    EXPECT_EQ(rtrim(v[24]), " Esc to Close");

    // A file that cannot be opened: the viewer's message, then ours.
    box.faults = at("A.TXT") + "=5";
    run("Shift+F7 Enter Enter Alt+X");
    EXPECT_TRUE(anyScreenHas(all, "Cannot open file A.TXT"));
    EXPECT_TRUE(anyScreenHas(all, "       File is too big"));
}

TEST_F(DirWindow, MakeDirAndRenameMove) {
    file("A.TXT", "a");
    Screen s = run("Ctrl+F3 \"NEWDIR\" Enter Alt+X");
    EXPECT_TRUE(fs::is_directory(at("newdir")));
    EXPECT_EQ(listRow(s, 0), "  NEWDIR       <DIR>");
    EXPECT_EQ(numbers().substr(29, 5), "    0");  // focused on the new directory

    // Rename the file (focused second), then move it into the directory.
    run("Down Shift+F3 Ctrl+Y \"B.TXT\" Enter Alt+X");
    EXPECT_FALSE(Sandbox::exists(at("A.TXT")));
    EXPECT_EQ(Sandbox::readFile(at("b.txt")), "a");
    run("Down Shift+F3 Ctrl+Y \"NEWDIR\" Enter Alt+X");
    EXPECT_EQ(Sandbox::readFile(at("newdir/b.txt")), "a");

    // Failures say why and change nothing.
    run("Ctrl+F3 \"NEWDIR\" Enter Enter Alt+X");
    EXPECT_TRUE(anyScreenHas(all, "Cannot make directory NEWDIR"));
}

// Ctrl+R reads the directory again: a file made meanwhile by someone else
// (here the printer, a file in the listed directory) shows, and the focus
// and the marks stay with their names although the lines moved down.
TEST_F(DirWindow, CtrlRRescanKeepsFocusAndMarksByName) {
    file("A.TXT", "aa");
    file("B.TXT", "bbb");
    file("C.TXT", "cccc");
    file("D.TXT", "ddddd");
    box.extraDriveLines = "printer: " + at("0print.txt") + "\n";
    Screen s = run("Space Down Down Space Ctrl+F8 Enter Ctrl+R Alt+X");
    std::vector<std::string> rows = listRows(s);
    ASSERT_EQ(rows.size(), 5u) << rows.size();
    EXPECT_EQ(rows[0].substr(0, 14), "  0PRINT   TXT");
    EXPECT_EQ(rows[1].substr(0, 12), "* A        T");
    EXPECT_EQ(rows[2].substr(0, 12), "  B        T");
    EXPECT_EQ(rows[3].substr(0, 12), "* C        T");
    EXPECT_EQ(rows[4].substr(0, 12), "  D        T");
    EXPECT_EQ(totals(s), totalsText(2, 6));
    // C.TXT, focused before, is still focused: now the fourth line.
    EXPECT_EQ(numbers().substr(29, 5), "    3");
}

// Where nothing moves the focus it stays on its line: after closing an
// archive window that showed a damaged archive, after the sort dialog, after
// Ok in the change-directory dialog on the listed directory, and after a new
// file mask that still lists the file.
TEST_F(DirWindow, FocusStaysOnItsLineThroughBoxesDialogsAndRescans) {
    file("A.TXT", "a");
    file("B.QUB", "\xAD\x36\x22" + std::string(9, '\0') + "not an entry header at all");
    file("C.TXT", "c");
    file("D.TXT", "d");
    struct Case {
        const char* what;
        const char* keys;
        const char* focus;
    } cases[] = {
        {"a damaged archive opened and closed", "Down Ins Enter Shift+Ins", "    1"},
        {"sorted by name, descending", "Down Down Alt+O s Down Tab Down Enter", "    1"},
        {"Ok on the directory listed", "Down Down F5 Enter", "    2"},
        {"a file mask that still lists it", "Down Down Ctrl+F2 \"*.TXT\" Enter", "    1"},
    };
    for (const Case& c : cases) {
        run(std::string(c.keys) + " Alt+X");
        EXPECT_EQ(numbers().substr(29, 5), c.focus) << c.what;
    }
}

// A message naming a long path: the box widens for it instead of breaking
// the path across its rows.
TEST_F(DirWindow, ABoxWidensForTheLongPathItNames) {
    const std::string path = "C:\\NOWHERE\\ARCHIVES\\CLIENTS\\LETTERS\\DRAFTS\\OLD\\JAN";
    ASSERT_LE(path.size(), 60u);
    run("Ctrl+F3 \"" + path + "\" Enter Enter Alt+X");
    bool shown = false;
    for (const Screen& sc : all)
        for (const std::string& row : sc)
            shown = shown || row.find("\u2551  " + path + ":") != std::string::npos;
    EXPECT_TRUE(shown) << "the path is not on one row of the box";
    EXPECT_FALSE(fs::exists(at("NOWHERE")));
}

// A selection past 65535 files is counted whole: it is not taken for an
// empty one, the totals show it, and a set or a self-extracting file, whose
// header counts files in 16 bits, is refused in a box before anything is
// asked or written. The files are empty and made directly, so the run stays
// short.
TEST_F(DirWindow, SixtyFiveThousandFiveHundredThirtySixMarkedFilesAreCountedWhole) {
    constexpr int kFiles = 65536;
    for (int i = 0; i < kFiles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/F%05d.TXT", i);
        int fd = ::open((box.home + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    Screen s = run("F9 Alt+F2 Enter Alt+F3 Enter F2 Esc Alt+F5 Esc Alt+X");
    EXPECT_EQ(totals(s), totalsText(kFiles, 0));
    EXPECT_EQ(listRow(s, 0).substr(0, 14), "* F00000   TXT");
    EXPECT_FALSE(anyScreenHas(all, "There is not any Selected file"));
    // (The box may wrap its text.)
    EXPECT_TRUE(anyScreenHas(all, "Multiple volume archive can hold"));
    EXPECT_TRUE(anyScreenHas(all, "Self extracting archive can hold"));
    EXPECT_TRUE(anyScreenHas(all, "Archive Name"));
    EXPECT_TRUE(anyScreenHas(all, "Delete Selected file(s)"));
    // Nothing was written for the refused commands.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(box.home)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, static_cast<std::size_t>(kFiles));
}

}  // namespace
}  // namespace shelltest
