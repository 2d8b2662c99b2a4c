// The archive window and the archive commands driven headless: QUBSHELL.OVL
// alone where the request it writes is the point, and QUBSTART with the real
// overlays for the round trips through the engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/request_file.h"
#include "tests/common/test_programs.h"
#include "tests/shell/archive/archive_fixture.h"
#include "tests/shell/shell_harness.h"

namespace shelltest {
namespace {

using qubtest::screenHas;

namespace fs = std::filesystem;
using arctest::FakeEntry;
using Screen = std::vector<std::string>;

constexpr int kArchivePathRow = 3;
constexpr int kArchiveHeaderRow = 4;
constexpr int kArchiveListRow = 5;  // screen rows 5 to 19
constexpr int kArchiveSelectedRow = 20;
constexpr int kArchiveTotalsRow = 21;

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A row of the archive window without the two frames on each side: the 76
// cells of its content, the check mark as "√".
std::string archiveRow(const Screen& s, int row) {
    std::string r = s.at(static_cast<std::size_t>(row));
    const std::string frames[] = {"\u2502", "\u2551"};  // │ ║
    for (const std::string& f : frames)
        if (r.compare(0, f.size(), f) == 0) r.erase(0, f.size());
    // The scroll bar cell and the outer frame: three bytes each.
    if (r.size() >= 6) r.erase(r.size() - 6);
    // In two columns, the separator of the right column and what follows.
    const std::string separator = "\u2502";
    if (row >= kArchiveListRow && row < kArchiveSelectedRow) {
        std::size_t sep = r.find(separator);
        if (sep != std::string::npos && rtrim(r.substr(sep + separator.size())).empty())
            r.erase(sep);
        // The list's own left cell.
        if (!r.empty() && r[0] == ' ') r.erase(0, 1);
    }
    return rtrim(r);
}

std::vector<std::string> archiveRows(const Screen& s) {
    std::vector<std::string> out;
    for (int i = 0; i < 15; ++i) {
        std::string r = archiveRow(s, kArchiveListRow + i);
        if (r.empty()) break;
        out.push_back(r);
    }
    return out;
}

class ArchiveRun : public ::testing::Test {
  protected:
    // A file below the start directory C:\HOME, dated in local time.
    void file(const std::string& rel, const std::string& bytes, int year = 2024, int month = 3,
              int day = 9, int hour = 8, int minute = 7, int second = 6) {
        fs::path p = fs::path(box.home) / rel;
        fs::create_directories(p.parent_path());
        Sandbox::writeFile(p.string(), bytes);
        qubtest::setLocalTime(p, year, month, day, hour, minute, second);
    }
    std::string at(const std::string& rel) const { return box.home + "/" + rel; }
    std::string read(const std::string& rel) const { return Sandbox::readFile(at(rel)); }

    // QUBSHELL.OVL alone, started afresh (no request file); the screens of
    // this run.
    std::vector<Screen> shell(const std::string& keys, int exitCode = 0) {
        std::error_code ec;
        fs::remove(box.requestPath(), ec);
        return restoring(keys, exitCode);
    }
    // QUBSHELL.OVL restoring from the request file in place.
    std::vector<Screen> restoring(const std::string& keys, int exitCode = 0) {
        std::size_t before = box.screens().size();
        RunResult r = box.shell(keys);
        EXPECT_EQ(r.exitCode, exitCode) << r.out;
        return since(before);
    }
    // QUBSTART with the real overlays.
    std::vector<Screen> launcher(const std::string& keys) {
        std::size_t before = box.screens().size();
        if (!fs::exists(box.prog + "/QUBWORK.OVL"))
            fs::copy_file(fs::path(QUB_BIN_DIR) / "QUBWORK.OVL", box.prog + "/QUBWORK.OVL");
        RunResult r = box.launcher(keys);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return since(before);
    }
    std::vector<Screen> since(std::size_t before) const { return box.screens(before); }
    static bool anyHas(const std::vector<Screen>& all, const std::string& text) {
        return qubtest::anyScreenHas(all, text);
    }
    // The last screen that shows the archive window.
    static Screen lastArchiveScreen(const std::vector<Screen>& all) {
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (screenHas(*it, "Archive contents")) return *it;
        return Screen(25);
    }
    std::vector<std::string> request() {
        std::vector<std::string> rec;
        box.readRequest(rec);
        return rec;
    }
    void skipWithoutLauncher() {
        if (!box.haveLauncher() || !fs::exists(fs::path(QUB_BIN_DIR) / "QUBWORK.OVL"))
            GTEST_SKIP() << "QUBSTART or QUBWORK.OVL is not built";
    }

    Sandbox box;
};

// ---- The archive window ----------------------------------------------------------

TEST_F(ArchiveRun, ListingLinesWithCommentPasswordAndVolumeFlags) {
    FakeEntry a, first, cont, skipped;
    a.name = "NOTES.TXT";
    a.comment = "about";
    a.flags = 0x04;
    a.size = 1000;
    a.compressed = 456;
    a.time = {1999, 12, 31, 0, 23, 59, 58, 0};
    first.name = "BIG.DAT";
    first.flags = 0x01;
    first.attr = 0x21;
    first.size = 0;
    first.compressed = 3;
    cont = first;
    cont.flags = 0x02;
    cont.size = 20;
    skipped.name = "GONE";
    skipped.skip = 0x80;
    Sandbox::writeFile(at("SET.QUB"), arctest::archiveBytes({a, skipped, first, cont}));
    // Ins opens; Space on the continuation line and All files leave it
    // unmarked.
    std::vector<Screen> all = shell("Ins Down Down Space F9 Alt+X");
    Screen s = lastArchiveScreen(all);
    EXPECT_EQ(archiveRow(s, kArchivePathRow), "Archive C:\\HOME\\SET.QUB");
    EXPECT_EQ(archiveRow(s, kArchiveHeaderRow),
              " T Name     Ext      Size Compressed  Ratio    Date      Time    Attr  CPS");
    EXPECT_EQ(archiveRows(s), (std::vector<std::string>{
                                  "√ NOTES    TXT      1000        456  0.456  31/12/99  "
                                  "23:59:58  ...A  YY.",
                                  "√ BIG      DAT         0          3  0.000  09/03/24  "
                                  "08:07:06  ..RA  ..N",
                                  "  BIG      DAT        20          3  0.150  09/03/24  "
                                  "08:07:06  ..RA  ..P",
                              }));
    EXPECT_EQ(archiveRow(s, kArchiveSelectedRow),
              "             Selected files: 2               Selected bytes: 1000");
    EXPECT_EQ(archiveRow(s, kArchiveTotalsRow),
              " Total:     3 file(s)  Size: 1020       Compessed: 462        Ratio: 0.453");
}

// An entry of 4294967280 bytes: its ten-digit size takes the blank before
// its column, so the line keeps its columns and its blank before the scroll
// bar, as the nine-digit one below it does.
TEST_F(ArchiveRun, ATenDigitSizeKeepsItsLineInsideItsColumns) {
    FakeEntry huge, nine;
    huge.name = "HUGE.BIN";
    huge.size = 4294967280u;
    huge.compressed = 10;
    nine.name = "NINE";
    nine.size = 999999999u;
    Sandbox::writeFile(at("BIG.QUB"), arctest::archiveBytes({huge, nine}));
    Screen s = lastArchiveScreen(shell("Ins Alt+X"));
    EXPECT_EQ(s.at(kArchiveHeaderRow),
              "\u2502\u2551 T Name     Ext      Size Compressed  Ratio    Date      Time    Attr"
              "  CPS  \u25A0\u2502");
    EXPECT_EQ(s.at(kArchiveListRow),
              "\u2502\u2551   HUGE     BIN4294967280         10  0.000  09/03/24  08:07:06  ...A"
              "  ...  \u2592\u2502");
    EXPECT_EQ(s.at(kArchiveListRow + 1),
              "\u2502\u2551   NINE         999999999         50  0.000  09/03/24  08:07:06  ...A"
              "  ...  \u2592\u2502");
    EXPECT_EQ(archiveRow(s, kArchiveTotalsRow),
              " Total:     2 file(s)  Size: 5294967279  Compessed: 60         Ratio: 0.000");
}

TEST_F(ArchiveRun, EmptyArchiveAndTwoColumnsWithSortRestoredFromTheRequest) {
    Sandbox::writeFile(at("EMPTY.QUB"), arctest::archiveBytes({}));
    Screen s = lastArchiveScreen(shell("Ins Alt+X"));
    EXPECT_TRUE(archiveRows(s).empty());
    EXPECT_EQ(archiveRow(s, kArchiveTotalsRow),
              " Total:     0 file(s)  Size: 0          Compessed: 0          Ratio: 0.000");

    // Sort by name, descending, two columns in the archive window, focus on
    // line 1: the shell starts with the window open on C:\HOME\SORT.QUB.
    std::vector<FakeEntry> entries(3);
    entries[0].name = "B.TXT";
    entries[1].name = "C.DOC";
    entries[2].name = "A.TXT";
    Sandbox::writeFile(at("SORT.QUB"), arctest::archiveBytes(entries));
    box.writeRequest({"extract", "C:\\HOME\\SORT.QUB", "C:\\HOME",
                      "    0        0    0    1    1    0    1    2", "n   q o", "", "", "*.*"});
    s = lastArchiveScreen(restoring("Space Alt+X"));
    EXPECT_EQ(archiveRow(s, kArchiveHeaderRow),
              " T Name     Ext      Size Compressed    T Name     Ext      Size Compressed");
    // Space toggled the restored focus, line 1.
    EXPECT_EQ(archiveRows(s), (std::vector<std::string>{
                                  "  C        DOC       100         50",
                                  "√ B        TXT       100         50",
                                  "  A        TXT       100         50",
                              }));
}

TEST_F(ArchiveRun, SortDialogRereadsTheOpenArchive) {
    std::vector<FakeEntry> entries(3);
    entries[0].name = "B.TXT";
    entries[0].size = 5;
    entries[1].name = "C.DOC";
    entries[1].size = 300;
    entries[2].name = "A.TXT";
    entries[2].size = 40;
    Sandbox::writeFile(at("SORT.QUB"), arctest::archiveBytes(entries));
    auto names = [&](const std::string& keys) {
        std::vector<std::string> out;
        for (const std::string& row :
             archiveRows(lastArchiveScreen(shell("Ins " + keys + " Alt+X"))))
            out.push_back(row.substr(2, 12));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names("Alt+O s Alt+N Alt+D Enter"),
              (V{"C        DOC", "B        TXT", "A        TXT"}));
    EXPECT_EQ(names("Alt+O s Alt+O Enter"), (V{"B        TXT", "A        TXT", "C        DOC"}));
    // Marks go with the old list.
    Screen s = lastArchiveScreen(shell("Ins F9 Alt+O s Alt+E Enter Alt+X"));
    EXPECT_EQ(archiveRow(s, kArchiveSelectedRow),
              "             Selected files: 0               Selected bytes: 0");
}

TEST_F(ArchiveRun, SelectionCommandsOnArchiveLines) {
    std::vector<FakeEntry> e(4);
    e[0].name = "A.TXT";
    e[0].time.year = 1999;
    e[1].name = "B.DOC";
    e[1].time.year = 2000;
    e[2].name = "C.TXT";
    e[2].time.year = 2005;
    e[3].name = "D.BIN";
    e[3].time = dos::now();
    Sandbox::writeFile(at("SEL.QUB"), arctest::archiveBytes(e));
    auto marks = [&](const std::string& keys) {
        Screen s = lastArchiveScreen(shell("Ins " + keys + " Alt+X"));
        std::string m;
        for (const std::string& row : archiveRows(s)) m += row.rfind("√", 0) == 0 ? '*' : '.';
        return m;
    };
    struct Case {
        const char* keys;
        const char* marks;
    } cases[] = {
        {"Shift+F6", "...."},                 // all to the top from the first line
        {"Down Down Shift+F6", "**.."},       // the focused line keeps its state
        {"Down Shift+F5", ".***"},            // to the bottom
        {"Enter Enter", "**.."},              // toggle and go next
        {"Ctrl+F9 \"*.TXT\" Enter", "*.*."},  // wildcards
        {"F9", "****"},                       // all
        {"F9 Alt+F9", "...."},                // all, then unselect all
        // Today or later, compared as two-digit-year texts: 99 is later.
        {"Shift+F4", "*..*"},
        // Two-digit years compare as texts: 99 comes after 05 and 26.
        {"Alt+S b \"31/12/05\" Enter", ".**."},
        {"Alt+S r \"01/01/10\" Enter", "*..*"},
        {"Alt+S f \"01/01/00\" Tab \"31/12/05\" Enter", ".**."},
    };
    for (const Case& c : cases) EXPECT_EQ(marks(c.keys), c.marks) << c.keys;
}

TEST_F(ArchiveRun, MessagesOfOpeningAndReading) {
    FakeEntry good, bad, past;
    bad.badTag = true;
    past.lengthOverride = 5000;
    struct Case {
        const char* what;
        std::string bytes;  // C:\HOME\X.QUB, or a directory when empty
        const char* message;
        bool windowStays;
    } cases[] = {
        {"a directory line", "", "        X is not QUB archive", false},
        {"an 11-byte file", std::string(11, '\0'), "       X.QUB is not QUB archive", false},
        {"version 23h", arctest::archiveBytes({good}, 0x23), " QUB 2.3 or higher is required",
         false},
        // Boxes wrap their texts at 36 columns.
        {"a damaged entry tag", arctest::archiveBytes({good, bad}), " Structure of        X.QUB is",
         true},
        // Closes the window instead of ending the shell, which the launcher
        // would start again on the same archive for ever.
        {"an entry past the end", arctest::archiveBytes({good, past}),
         " Structure of archive is damaged", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(at("X"));
        fs::remove(at("X.QUB"));
        if (c.bytes.empty())
            fs::create_directories(at("X"));
        else
            Sandbox::writeFile(at("X.QUB"), c.bytes);
        // The box is answered; in a damaged window F6 does nothing.
        std::vector<Screen> all = shell(c.windowStays ? "Ins Enter F6 Alt+X" : "Ins Enter Alt+X");
        EXPECT_TRUE(anyHas(all, c.message));
        const Screen& last = all.back();
        EXPECT_EQ(screenHas(last, "Archive contents"), c.windowStays);
        if (c.windowStays) {
            // Empty, and extract does nothing in it.
            EXPECT_TRUE(archiveRows(last).empty());
            EXPECT_FALSE(anyHas(all, "There is not any Selected file"));
        }
        std::vector<std::string> rec = request();
        ASSERT_FALSE(rec.empty());
        EXPECT_EQ(rec[0], "quit");
    }
}

TEST_F(ArchiveRun, ClosingGivesTheDirectoryBackWithItsCommands) {
    file("A.TXT", "a");
    Sandbox::writeFile(at("X.QUB"), arctest::archiveBytes({FakeEntry{}}));
    // While the window is open, F2 (a directory command) does nothing and
    // Ins does not open a second window; Shift+Ins closes and rescans, and
    // F2 then asks for the archive name with the line marked then.
    std::vector<Screen> all = shell("Space Down Ins F2 Ins Shift+Ins Space F2 Esc Alt+X");
    bool opened = false, asked = false;
    for (const Screen& sc : all) {
        const bool window = screenHas(sc, "Archive contents");
        const bool dialog = screenHas(sc, "Archive Name");
        EXPECT_FALSE(window && dialog);
        opened = opened || window;
        asked = asked || dialog;
    }
    EXPECT_TRUE(opened);
    EXPECT_TRUE(asked);
    // The directory was read again (its marks went with the list) and the
    // focus is back on the line it was on when the window opened.
    Screen last = all.back();
    EXPECT_FALSE(screenHas(last, "Archive contents"));
    EXPECT_TRUE(screenHas(last, "  A        TXT"));
    EXPECT_TRUE(screenHas(last, "\u2666 X        QUB"));
}

TEST_F(ArchiveRun, AnArchiveThatCannotBeOpenedEndsWithTheIoErrorBox) {
    Sandbox::writeFile(at("X.QUB"), arctest::archiveBytes({FakeEntry{}}));
    box.faults = at("X.QUB") + "=5";
    std::vector<Screen> all = shell("Ins Enter", 1);
    EXPECT_TRUE(anyHas(all, "IO Error Access denied"));
}

TEST_F(ArchiveRun, AnArchiveDamagedSinceTheEngineRanIsNotReopenedForEver) {
    // The shell comes back after an engine run to reopen an archive whose
    // last entry now runs past the end of the file: it shows the error,
    // goes on with the directory window and ends normally, and its next
    // request no longer asks for the archive window.
    FakeEntry good, past;
    past.lengthOverride = 5000;
    Sandbox::writeFile(at("X.QUB"), arctest::archiveBytes({good, past}));
    box.writeRequest({"extract", "C:\\HOME\\X.QUB", "C:\\HOME",
                      "    1      100    0    0    0    0    0    0", "n   q o", "", "", "*.*"});
    std::vector<Screen> all = restoring("Enter Alt+X");
    EXPECT_TRUE(anyHas(all, " Structure of archive is damaged"));
    EXPECT_FALSE(screenHas(all.back(), "Archive contents"));
    std::vector<std::string> rec = request();
    ASSERT_EQ(rec.size(), 8u);
    EXPECT_EQ(rec[0], "quit");
    EXPECT_EQ(rec[4], "n   q  ");
}

// ---- Requests of the commands ----------------------------------------------------

TEST_F(ArchiveRun, AddWritesTheRequestWithItemsAndTheQubExtension) {
    file("A.TXT", "aaa");
    file("DOCS/B.TXT", "bb");
    file("DOCS/SUB/C.TXT", "c");
    shell("Space Down Space F2 \"NEW\" Enter");
    std::vector<std::string> rec = request();
    ASSERT_EQ(rec.size(), 11u);
    EXPECT_EQ(rec[0], "add");
    EXPECT_EQ(rec[1], "C:\\HOME\\NEW.QUB");
    EXPECT_EQ(rec[3], "    3        6    0    0    0    1    0    0");
    EXPECT_EQ(rec[4], "n   q  ");
    EXPECT_EQ(std::vector<std::string>(rec.begin() + 8, rec.end()),
              (std::vector<std::string>{"DOCS\\B.TXT", "DOCS\\SUB\\C.TXT", "A.TXT"}));
}

TEST_F(ArchiveRun, DeleteAfterArchivingIsConfirmedFirst) {
    file("A.TXT", "aaa");
    // Preferences: delete after archiving on. Esc on the question stops the
    // command before the archive name is asked.
    std::vector<Screen> all = shell("Alt+O p Alt+D Enter Space F2 Esc Alt+X");
    EXPECT_TRUE(anyHas(all, "  Delete file(s) after archiving"));
    EXPECT_FALSE(anyHas(all, "Archive Name"));
    EXPECT_EQ(request().at(0), "quit");
    // Yes goes on to the name and the request.
    all = shell("Alt+O p Alt+D Enter Space F2 Enter \"DEL\" Enter");
    std::vector<std::string> rec = request();
    ASSERT_EQ(rec.size(), 9u);
    EXPECT_EQ(rec[0], "add");
    EXPECT_EQ(rec[4], "n d q  ");
    EXPECT_EQ(rec[8], "A.TXT");
}

TEST_F(ArchiveRun, MessagesOfTheArchiveCommands) {
    file("A.TXT", "aaa");
    Sandbox::writeFile(at("SHORT.QUB"), std::string(11, '\x01'));
    Sandbox::writeFile(at("EMPTY.QUB"), "");
    Sandbox::writeFile(at("ONE.QUB"), std::string("\x01"));
    Sandbox::writeFile(at("VOL2.QUB"), arctest::archiveBytes({FakeEntry{}}, 0x22, 0, 0));
    Sandbox::writeFile(at("TRUE.QUB"), arctest::archiveBytes({FakeEntry{}}));
    fs::create_directories(box.root + "/floppy");
    box.extraDriveLines = "A: \"" + box.root + "/floppy\"\n";
    Sandbox::writeFile(box.root + "/floppy/OLD.QUB", "keep me, the user's file");
    struct Case {
        const char* what;
        const char* keys;
        const char* message;
    } cases[] = {
        {"nothing selected", "F2", "There is not any Selected file"},
        {"add to an 11-byte file", "Space F2 \"SHORT\" Enter", "   SHORT.QUB is not QUB archive"},
        {"freshen on an empty file", "Space F3 \"EMPTY\" Enter", "      Archive must exist"},
        {"freshen on a missing archive", "Space F3 \"NONE\" Enter", "      Archive must exist"},
        {"freshen on a 1-byte file", "Space F3 \"ONE\" Enter", "     ONE.QUB is not QUB archive"},
        {"MVQ on C:", "Space Alt+F2 \"MV\" Enter", "can be created only on flopydisk drives"},
        {"MVQ on an existing file of A:", "Space Alt+F2 \"A:\\OLD\" Enter",
         "and archive must not exist"},
        {"self-extracting without QUBSFX.OVL", "Space Alt+F3 \"S\" Enter",
         "File QUBSFX.OVL not found in QUB"},
        {"extract from a directory line lacking the A attribute", "F6",
         "         DOCS is not QUB archive"},
        {"target directory not found", "Down Down Down Down Down F6 \"NOPE\" Enter Enter Esc",
         "  Target directory not found"},
        {"extract MVQ on a second volume", "Down Down Down Down Down Down F8",
         "This is not the first file of QUB"},
    };
    // Listed: DOCS, A.TXT, EMPTY, ONE, SHORT, TRUE and VOL2.QUB.
    file("DOCS/X.TXT", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Screen> all = shell(std::string(c.keys) + " Enter Alt+X");
        EXPECT_TRUE(anyHas(all, c.message));
        std::vector<std::string> rec = request();
        ASSERT_FALSE(rec.empty());
        EXPECT_EQ(rec[0], "quit");
    }
    EXPECT_EQ(Sandbox::readFile(box.root + "/floppy/OLD.QUB"), "keep me, the user's file");
    EXPECT_FALSE(Sandbox::exists(at("S.EXE")) || Sandbox::exists(at("s.exe")));
    EXPECT_FALSE(Sandbox::exists(at("mv.qub")));
}

TEST_F(ArchiveRun, ExtractRequestsFromTheWindowAndFromTheDirectory) {
    FakeEntry a, first, cont, skipped;
    first.name = "S.DAT";
    first.flags = 0x01;
    first.size = 1000;
    cont.name = "S.DAT";
    cont.flags = 0x02;
    cont.size = 7;
    skipped.skip = 0x80;
    Sandbox::writeFile(at("X.QUB"), arctest::archiveBytes({a, first, cont, skipped}));
    fs::create_directories(at("OUT"));
    const std::string e = "       97";  // 12 + 85: the second entry
    struct Case {
        const char* what;
        const char* keys;
        const char* verb;
        std::string target;
        std::string numbers;
        std::vector<std::string> items;
        const char* options;
    } cases[] = {
        {"extract marked lines into a typed target",
         "Down Ins Down Space F6 \"OUT\" Enter",
         "extract",
         "C:\\HOME\\OUT",
         "    1     1000    0    0    0    0    1    0",
         {e},
         "n   q o"},
        {"extract with path into the current directory",
         "Down Ins F9 F7 \" \" Enter",
         "extractpath",
         "C:\\HOME",
         "    2     1100    0    0    0    0    0    0",
         {"       12", e},
         "n   q o"},
        {"test asks no target",
         "Down Ins F9 Alt+F6",
         "test",
         "C:\\HOME",
         "    2     1100    0    0    0    0    0    0",
         {"       12", e},
         "n   q o"},
        {"a whole archive from the directory window",
         "Down F6 Enter",
         "extract",
         "C:\\HOME",
         "    2     1100    0    0    0    1    0    0",
         {"       12", e},
         "n   q  "},
        {"test of a whole archive",
         "Down Alt+F6",
         "test",
         "C:\\HOME",
         "    2     1100    0    0    0    1    0    0",
         {"       12", e},
         "n   q  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell(c.keys);
        std::vector<std::string> rec = request();
        ASSERT_GE(rec.size(), 8u);
        EXPECT_EQ(rec[0], c.verb);
        EXPECT_EQ(rec[1], "C:\\HOME\\X.QUB");
        EXPECT_EQ(rec[2], c.target);
        EXPECT_EQ(rec[3], c.numbers);
        EXPECT_EQ(rec[4], c.options);
        EXPECT_EQ(std::vector<std::string>(rec.begin() + 8, rec.end()), c.items);
    }
}

TEST_F(ArchiveRun, TenDigitEntryOffsetsTravelWhole) {
    // A sparse archive: the first entry's data runs up to offset 10^9, where
    // the second entry begins.
    FakeEntry a, b;
    a.compressed = 0;
    a.lengthOverride = 1000000000 - 12;
    b.name = "FAR.TXT";
    std::string head = arctest::archiveBytes({a});
    std::string path = at("SPARSE.QUB");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string tail = arctest::entryBytes(b);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), 1000000000),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
    std::vector<Screen> all = shell("Ins Down Space Alt+F6");
    EXPECT_EQ(archiveRows(lastArchiveScreen(all))[1],
              "√ FAR      TXT       100         50  0.500  09/03/24  08:07:06  ...A  ... 1");
    std::vector<std::string> rec = request();
    ASSERT_EQ(rec.size(), 9u);
    EXPECT_EQ(rec[8], "1000000000");
}

// A whole archive whose last entry runs past the end of the file: extract
// and test from the directory window report the damage and the shell goes
// on; no request for the engine is left behind.
TEST_F(ArchiveRun, WholeArchiveRunningPastItsEndIsReportedAndTheShellStays) {
    FakeEntry good, past;
    past.lengthOverride = 5000;
    Sandbox::writeFile(at("X.QUB"), arctest::archiveBytes({good, past}));
    for (const char* keys : {"F6 Enter Enter Alt+X", "Alt+F6 Enter Alt+X"}) {
        SCOPED_TRACE(keys);
        std::vector<Screen> all = shell(keys);
        // Boxes wrap their texts at 36 columns.
        EXPECT_TRUE(anyHas(all, " Structure of        X.QUB is"));
        std::vector<std::string> rec = request();
        ASSERT_EQ(rec.size(), 8u);
        EXPECT_EQ(rec[0], "quit");
    }
}

// The password is asked for by what the window lists now: after Delete in
// Archive has taken the only password entry away, test asks nothing.
TEST_F(ArchiveRun, PasswordAskedOnlyWhileAListedEntryCarriesTheFlag) {
    FakeEntry locked, plain;
    locked.name = "PW.TXT";
    locked.flags = 0x04;
    plain.name = "B.TXT";
    struct Case {
        const char* what;
        const char* deleted;  // keys that mark the line to delete
        bool asks;
    } cases[] = {
        {"the password entry deleted", "Space", false},
        {"the plain entry deleted", "Down Space", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox::writeFile(at("PW.QUB"), arctest::archiveBytes({locked, plain}));
        // Esc answers the password box if it comes; the command goes on.
        std::vector<Screen> all =
            shell(std::string("Ins ") + c.deleted + " Ctrl+F5 Enter F9 Alt+F6 Esc");
        EXPECT_EQ(anyHas(all, "Please set Password"), c.asks);
        std::vector<std::string> rec = request();
        ASSERT_EQ(rec.size(), 9u);
        EXPECT_EQ(rec[0], "test");
        EXPECT_EQ(rec[3].substr(0, 5), "    1");
    }
}

TEST_F(ArchiveRun, ExtractMultipleVolumeAndSelfExtractingRequests) {
    file("A.TXT", "aaa");
    Sandbox::writeFile(at("SET.QUB"), arctest::archiveBytes({FakeEntry{}}, 0x22, 4, 123456));
    shell("Down F8 Enter");
    std::vector<std::string> rec = request();
    ASSERT_EQ(rec.size(), 8u);
    EXPECT_EQ(rec[0], "extractmva");
    EXPECT_EQ(rec[3], "    4   123456    0    0    0    1    0    0");

    // The self-extractor is copied to the chosen name with its time and mode.
    const std::string sfx = box.prog + "/QUBSFX.OVL";
    Sandbox::writeFile(sfx, "#!/bin/sh\necho stub\n");
    ::chmod(sfx.c_str(), 0751);
    struct timespec ts[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, sfx.c_str(), ts, 0);
    shell("Space Alt+F3 \"SELF\" Enter");
    rec = request();
    ASSERT_EQ(rec.size(), 9u);
    EXPECT_EQ(rec[0], "SEA");
    EXPECT_EQ(rec[1], "C:\\HOME\\SELF.EXE");
    EXPECT_EQ(rec[8], "A.TXT");
    struct stat sb {};
    ASSERT_EQ(::stat(at("self.exe").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 07777, 0751u);
    EXPECT_EQ(sb.st_mtime, 1000000000);
    EXPECT_EQ(read("self.exe"), "#!/bin/sh\necho stub\n");

    // Multiple volumes on A: for a new name.
    fs::create_directories(box.root + "/floppy");
    box.extraDriveLines = "A: \"" + box.root + "/floppy\"\n";
    shell("Space Alt+F2 \"A:\\SET\" Enter");
    rec = request();
    ASSERT_GE(rec.size(), 2u);
    EXPECT_EQ(rec[0], "MVA");
    EXPECT_EQ(rec[1], "A:\\SET.QUB");
}

// ---- Round trips through the engine ---------------------------------------------------

TEST_F(ArchiveRun, AddFreshenUpdateAndTheArchiveListed) {
    skipWithoutLauncher();
    file("A.TXT", "first text of a");
    file("B.TXT", std::string(3000, 'b'));
    file("C.TXT", "c");
    // Mark three files, F2, a new archive; the engine runs and the shell
    // comes back, where Ins opens the new archive (the fourth line).
    std::vector<Screen> all = launcher("Enter Enter Enter F2 \"NEW\" Enter Down Ins Alt+X");
    ASSERT_TRUE(Sandbox::exists(at("new.qub")));
    std::vector<std::string> rows = archiveRows(lastArchiveScreen(all));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].substr(0, 24), "  A        TXT        15");
    EXPECT_EQ(rows[1].substr(0, 24), "  B        TXT      3000");
    EXPECT_EQ(rows[2].substr(0, 24), "  C        TXT         1");
    EXPECT_EQ(rows[0].substr(44), "09/03/24  08:07:06  ...A  ...");

    // Touch A and add D: freshen replaces A only, update adds D too. The
    // text files are marked by wildcard, so that the archive is not among
    // them.
    file("A.TXT", "second, longer text of a", 2025, 1, 2, 3, 4, 6);
    file("D.TXT", "dd", 2025, 1, 2, 3, 4, 6);
    all = launcher("Ctrl+F9 \"*.TXT\" Enter F3 \"NEW\" Enter Down Down Down Down Ins Alt+X");
    rows = archiveRows(lastArchiveScreen(all));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].substr(0, 24), "  A        TXT        24");
    EXPECT_EQ(rows[0].substr(44, 18), "02/01/25  03:04:06");
    all = launcher("Ctrl+F9 \"*.TXT\" Enter F4 \"NEW\" Enter Down Down Down Down Ins Alt+X");
    rows = archiveRows(lastArchiveScreen(all));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].substr(0, 24), "  D        TXT         2");
}

// Comment > From file serves the next archive made or extended, once: a
// comment edited afterwards is not replaced by the file at the next add.
TEST_F(ArchiveRun, CommentFromFileIsUsedByOneRequestOnly) {
    skipWithoutLauncher();
    file("A.TXT", "a");
    file("B.TXT", "b");
    file("WORDS.TXT", "from the file");
    auto archiveComment = [&] {
        const std::string bytes = read("arc.qub");
        if (bytes.size() < 12) return std::string("(no archive)");
        const std::size_t length = static_cast<unsigned char>(bytes[10]) |
                                   static_cast<std::size_t>(static_cast<unsigned char>(bytes[11]))
                                       << 8;
        return bytes.substr(12, length);
    };
    // A.TXT added with the file's comment; the archive comment edited (the
    // new ARC.QUB is the last line); B.TXT added to the same archive.
    std::vector<Screen> all = launcher(
        "Alt+C f \"WORDS.TXT\" Enter Space F2 \"ARC\" Enter Home Down Down Down Alt+F8 "
        "\"edited \" F2 Esc Home Down Space F2 \"ARC\" Enter Home Down Down Down Ins Alt+X");
    EXPECT_EQ(archiveComment(), "edited from the file");
    std::vector<std::string> rows = archiveRows(lastArchiveScreen(all));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].substr(0, 14), "  A        TXT");
    EXPECT_EQ(rows[1].substr(0, 14), "  B        TXT");
}

TEST_F(ArchiveRun, ExtractWithPathAnswersTheOverwriteQuery) {
    skipWithoutLauncher();
    file("DOCS/D.TXT", "deep");
    file("A.TXT", "aaa");
    launcher("Space Down Space F2 \"ARC\" Enter Alt+X");
    ASSERT_TRUE(Sandbox::exists(at("arc.qub")));
    fs::create_directories(at("OUT"));
    // Listed: DOCS, OUT, A.TXT, ARC.QUB. Extract with path of all entries.
    std::vector<Screen> all = launcher("Down Down Down Ins F9 F7 \"OUT\" Enter Alt+X");
    EXPECT_EQ(read("OUT/docs/d.txt"), "deep");
    EXPECT_EQ(read("OUT/a.txt"), "aaa");
    // The round trip reopened the archive window after the engine's run.
    auto engineRun = std::find_if(all.begin(), all.end(),
                                  [](const Screen& s) { return screenHas(s, "CRC OK"); });
    ASSERT_NE(engineRun, all.end());
    EXPECT_TRUE(anyHas(std::vector<Screen>(engineRun, all.end()), "Archive contents"));

    // Again, plain extract into OUT: replace D.TXT (stored first), keep
    // A.TXT.
    Sandbox::writeFile(at("OUT/a.txt"), "mine");
    Sandbox::writeFile(at("OUT/d.txt"), "old");
    all = launcher("Down Down Down Ins F9 F6 \"OUT\" Enter \"y\" \"n\" Alt+X");
    EXPECT_TRUE(anyHas(all, "exist. Overwrite Y/N:"));
    EXPECT_EQ(read("OUT/a.txt"), "mine");
    EXPECT_EQ(read("OUT/d.txt"), "deep");

    // The whole archive from the directory window, without opening it.
    fs::create_directories(at("WHOLE"));
    all = launcher("Down Down Down Down F6 \"WHOLE\" Enter Alt+X");
    EXPECT_EQ(read("WHOLE/d.txt"), "deep");
    EXPECT_EQ(read("WHOLE/a.txt"), "aaa");
}

TEST_F(ArchiveRun, SelfExtractingArchiveRunsOnItsOwn) {
    skipWithoutLauncher();
    if (!fs::exists(fs::path(QUB_BIN_DIR) / "QUBSFX.OVL")) GTEST_SKIP() << "no QUBSFX.OVL";
    fs::copy_file(fs::path(QUB_BIN_DIR) / "QUBSFX.OVL", box.prog + "/QUBSFX.OVL");
    file("A.TXT", "carried inside the program");
    launcher("Space Alt+F3 \"SELF\" Enter Alt+X");
    ASSERT_TRUE(Sandbox::exists(at("self.exe")));
    struct stat sb {};
    ASSERT_EQ(::stat(at("self.exe").c_str(), &sb), 0);
    EXPECT_NE(sb.st_mode & 0100, 0u);
    const std::string out = box.root + "/unpacked";
    fs::create_directories(out);
    const std::string cmd =
        "cd '" + out + "' && '" + at("self.exe") + "' -y </dev/null >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(Sandbox::readFile(out + "/a.txt"), "carried inside the program");
}

// Ins on a self-extracting file shows the archive behind its stub; its
// entries are tested and extracted from there, the window comes back after
// the engine's run, and nothing rewrites the file.
TEST_F(ArchiveRun, ASelfExtractingFileIsBrowsedTestedAndExtracted) {
    skipWithoutLauncher();
    if (!fs::exists(fs::path(QUB_BIN_DIR) / "QUBSFX.OVL")) GTEST_SKIP() << "no QUBSFX.OVL";
    fs::copy_file(fs::path(QUB_BIN_DIR) / "QUBSFX.OVL", box.prog + "/QUBSFX.OVL");
    file("A.TXT", "carried inside the program");
    file("B.TXT", std::string(5000, 'b'));
    launcher("F9 Alt+F3 \"SELF\" Enter Alt+X");
    ASSERT_TRUE(Sandbox::exists(at("self.exe")));
    const std::string program = read("self.exe");
    fs::create_directories(at("OUT"));
    // Listed: OUT, A.TXT, B.TXT, SELF.EXE. A comment is viewed and closed;
    // Alt+F8 and Ctrl+F5 do nothing; the test's verdict is answered; the
    // window is there again, and F6 extracts both.
    std::vector<Screen> all = launcher(
        "Down Down Down Ins Alt+F7 Esc Alt+F8 Ctrl+F5 F9 Alt+F6 "
        "Enter F9 F6 \"OUT\" Enter Alt+X");
    EXPECT_FALSE(anyHas(all, "is not QUB archive"));
    EXPECT_FALSE(anyHas(all, "F2 Save"));
    EXPECT_FALSE(anyHas(all, "Delete Selected file(s)"));
    EXPECT_TRUE(anyHas(all, "Archive C:\\HOME\\SELF.EXE"));
    EXPECT_TRUE(anyHas(all, "Files tested: 2   Failed: 0"));
    std::vector<std::string> rows = archiveRows(lastArchiveScreen(all));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].substr(0, 24), "  A        TXT        26");
    EXPECT_EQ(rows[1].substr(0, 24), "  B        TXT      5000");
    EXPECT_EQ(read("OUT/a.txt"), "carried inside the program");
    EXPECT_EQ(read("OUT/b.txt"), std::string(5000, 'b'));
    EXPECT_EQ(read("self.exe"), program);

    // Tested whole from the directory window, without opening it.
    all = launcher("Down Down Down Alt+F6 Enter Alt+X");
    EXPECT_TRUE(anyHas(all, "Files tested: 2   Failed: 0"));
    EXPECT_FALSE(anyHas(all, "is not QUB archive"));
}

TEST_F(ArchiveRun, TestWithAWrongPasswordReportsBadCrc) {
    skipWithoutLauncher();
    file("A.TXT", "guarded");
    // Options / Password "right", then add.
    launcher("Alt+O w \"right\" Enter Space F2 \"PW\" Enter Alt+X");
    ASSERT_TRUE(Sandbox::exists(at("pw.qub")));
    // A new run starts without a password; the command asks for one
    // because an entry carries the password flag.
    std::vector<Screen> all = launcher("Down Ins F9 Alt+F6 \"wrong\" Enter Enter Alt+X");
    EXPECT_TRUE(anyHas(all, "Please set Password"));
    EXPECT_TRUE(anyHas(all, "   Bad CRC!"));
    Screen s = lastArchiveScreen(all);
    EXPECT_EQ(archiveRows(s).at(0).substr(70, 3), ".Y.");
}

// A window of 100,000 entries: after a command the focus comes back on the
// entry it was on, its index whole past 65,535 (99,996 kept in 16 bits
// would come back as 34,460).
TEST_F(ArchiveRun, FocusComesBackWholeInAHundredThousandEntryWindow) {
    constexpr int kEntries = 100000;
    // Written byte by byte: the entries' data is one filler byte each.
    std::string bytes = arctest::archiveBytes({});
    for (int i = 0; i < kEntries; ++i) {
        FakeEntry e;
        char name[16];
        std::snprintf(name, sizeof name, "E%05d", i);
        e.name = name;
        e.compressed = 1;
        bytes += arctest::entryBytes(e);
    }
    Sandbox::writeFile(at("MANY.QUB"), bytes);
    // The last line and three up: entry 99,996 is focused when the test of
    // the marked entry writes its request and the shell ends for the engine.
    shell("Ins Ctrl+PgDn Up Up Up Space Alt+F6");
    std::vector<std::string> rec = request();
    ASSERT_FALSE(rec.empty());
    EXPECT_EQ(rec[0], "test");
    // The numbers record carries the focus whole.
    ASSERT_GE(rec.size(), 4u);
    EXPECT_EQ(qub::parseNumbersRecord(rec[3]).archiveFocus, 99996);
    // The shell comes back from the request: Space marks the focused line.
    Screen s = lastArchiveScreen(restoring("Space Alt+X"));
    std::vector<std::string> marked;
    for (const std::string& row : archiveRows(s))
        if (row.rfind("\u221A", 0) == 0) marked.push_back(row.substr(0, 10));
    EXPECT_EQ(marked, std::vector<std::string>{"\u221A E99996"});
    EXPECT_EQ(archiveRow(s, kArchiveSelectedRow).substr(0, 32), "             Selected files: 1  ");
    EXPECT_TRUE(screenHas(s, " Total: 100000 file(s)"));
}

TEST_F(ArchiveRun, StateAfterComingBack) {
    skipWithoutLauncher();
    file("A.TXT", "a");
    file("B.TXT", "b");
    launcher("F9 F2 \"ARC\" Enter Alt+X");
    // Two columns in the archive window through Preferences make the shell
    // start again; then the archive (the third line) opens, line 1 is
    // marked and tested (Enter answers the verdict). Coming back, the window
    // is open again with the focus on line 1, which Space marks once more.
    std::vector<Screen> all =
        launcher("Alt+O p Alt+A Enter Down Down Ins Down Space Alt+F6 Enter Space Alt+X");
    Screen s = lastArchiveScreen(all);
    EXPECT_EQ(archiveRow(s, kArchiveHeaderRow),
              " T Name     Ext      Size Compressed    T Name     Ext      Size Compressed");
    std::vector<std::string> rows = archiveRows(s);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].substr(0, 4), "  A ");
    EXPECT_EQ(rows[1].substr(0, 6), "√ B ");
}

}  // namespace
}  // namespace shelltest
