// Delete in Archive, the comment commands, the Print menu and the manual,
// driven headless through QUBSHELL.OVL on a temporary drive table whose
// printer is a file; the archives and printouts are checked byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/test_programs.h"
#include "tests/shell/archive/archive_fixture.h"
#include "tests/shell/shell_harness.h"

namespace shelltest {
namespace {

using qubtest::screenHas;

namespace fs = std::filesystem;
using arctest::FakeEntry;
using Screen = std::vector<std::string>;

class ExtrasRun : public ::testing::Test {
  protected:
    void SetUp() override {
        printerFile = box.root + "/lpt1.txt";
        box.extraDriveLines = "printer: " + printerFile + "\n";
    }
    std::string at(const std::string& rel) const { return box.home + "/" + rel; }
    std::string read(const std::string& rel) const { return Sandbox::readFile(at(rel)); }
    void write(const std::string& rel, const std::string& bytes) {
        Sandbox::writeFile(at(rel), bytes);
    }
    // QUBSHELL.OVL started afresh; the screens of this run.
    std::vector<Screen> shell(const std::string& keys, int exitCode = 0) {
        std::error_code ec;
        fs::remove(box.requestPath(), ec);
        std::size_t before = box.screens().size();
        RunResult r = box.shell(keys);
        EXPECT_EQ(r.exitCode, exitCode) << r.out;
        return box.screens(before);
    }
    // Files the run left in the work directory besides the request file.
    std::vector<std::string> workFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(box.work))
            if (e.path() != fs::path(box.requestPath()))
                names.push_back(e.path().filename().string());
        return names;
    }
    std::string printed() const { return Sandbox::readFile(printerFile); }

    Sandbox box;
    std::string printerFile;
};

// Three entries and an archive comment; the names sort in reverse of the
// archive order so that a sorted list shows the deletion works by offset.
std::vector<FakeEntry> threeEntries() {
    std::vector<FakeEntry> e(3);
    e[0].name = "C.TXT";
    e[0].compressed = 10;
    e[1].name = "B.TXT";
    e[1].compressed = 20;
    e[1].comment = "second";
    e[2].name = "A.TXT";
    e[2].compressed = 30;
    return e;
}

// ---- Delete in archive ---------------------------------------------------------

TEST_F(ExtrasRun, DeletingMarkedEntriesKeepsTheRestByteForByte) {
    std::vector<FakeEntry> e = threeEntries();
    FakeEntry skipped;
    skipped.name = "OLD.TXT";
    skipped.skip = 0x80;
    const std::string comment = "archive comment\r\n";
    struct Case {
        const char* what;
        std::string keys;  // after Ins, before Ctrl+F5
        std::vector<FakeEntry> left;
    } cases[] = {
        // Sorted by name the list shows A, B, C: marking the first two
        // drops A and B, whatever their place in the file.
        {"two of three, sorted", "Alt+O s n Enter Space Down Space", {e[0]}},
        {"all", "F9", {}},
    };
    for (const Case& c : cases) {
        write("T.QUB", arctest::archiveBytes({e[0], skipped, e[1], e[2]}, 0x22, 0, 0, comment));
        std::vector<Screen> all = shell("Ins " + c.keys + " Ctrl+F5 Enter Alt+X");
        EXPECT_TRUE(qubtest::anyScreenHas(all, "Delete Selected file(s)")) << c.what;
        // The skipped entry goes too; header and comment stay.
        EXPECT_EQ(read("T.QUB"), arctest::archiveBytes(c.left, 0x22, 0, 0, comment)) << c.what;
        EXPECT_TRUE(workFiles().empty()) << c.what;
    }
}

TEST_F(ExtrasRun, DeleteAnsweredNoOrNothingMarkedOrEscLeavesTheArchive) {
    const std::string original = arctest::archiveBytes(threeEntries(), 0x22, 0, 0, "c");
    struct Case {
        const char* keys;
        const char* message;
    } cases[] = {
        {"Ins Ctrl+F5 Enter Alt+X", "There is not any Selected file"},
        {"Ins F9 Ctrl+F5 Tab Enter Alt+X", "Delete Selected file(s)"},
        // Esc while entries are copied: the temporary archive goes.
        {"Ins F9 Alt+F9 Space Ctrl+F5 Enter !Esc Alt+X", "Delete Selected file(s)"},
    };
    for (const Case& c : cases) {
        write("T.QUB", original);
        std::vector<Screen> all = shell(c.keys);
        EXPECT_TRUE(qubtest::anyScreenHas(all, c.message)) << c.keys;
        EXPECT_EQ(read("T.QUB"), original) << c.keys;
        EXPECT_TRUE(workFiles().empty()) << c.keys;
    }
}

// ---- Manual ---------------------------------------------------------------------

TEST_F(ExtrasRun, F1ShowsTheManualAndEscClosesIt) {
    fs::copy_file(fs::path(QUB_BIN_DIR) / "MANUAL.DOC", box.prog + "/MANUAL.DOC");
    // While the manual is open F2 (add) does nothing; Esc closes it and
    // Alt+X then ends the shell with "quit".
    std::vector<Screen> all = shell("F1 F2 Esc Alt+X");
    ASSERT_GE(all.size(), 3u);
    EXPECT_TRUE(screenHas(all[1], "User's Manual"));
    EXPECT_TRUE(screenHas(all[1], "Esc to Close"));
    EXPECT_TRUE(screenHas(all[2], "User's Manual"));  // F2 changed nothing
    EXPECT_FALSE(screenHas(all[3], "User's Manual"));
    std::vector<std::string> rec;
    ASSERT_TRUE(box.readRequest(rec));
    EXPECT_EQ(rec.at(0), "quit");
}

// ---- Comments -------------------------------------------------------------------

TEST_F(ExtrasRun, ViewingShowsTheCommentAndAMissingOneAsAnEmptyViewer) {
    std::vector<FakeEntry> e = threeEntries();
    write("T.QUB", arctest::archiveBytes(e, 0x22, 0, 0, "Archive words\r\nline two\r\n"));
    const std::string original = read("T.QUB");
    struct Case {
        const char* keys;  // up to the viewer
        std::vector<std::string> shown;
    } cases[] = {
        {"Alt+F7", {"Archive words", "line two"}},  // directory window: archive comment
        {"Ins Down Alt+F7", {"second"}},            // B.TXT's file comment
        {"Ins Alt+F7", {}},                         // C.TXT has none
    };
    for (const Case& c : cases) {
        std::vector<Screen> all = shell(std::string(c.keys) + " Esc Alt+X");
        ASSERT_GE(all.size(), 2u) << c.keys;
        const Screen& viewer = all[all.size() - 3];
        EXPECT_TRUE(screenHas(viewer, "Esc to Close")) << c.keys;
        for (const std::string& t : c.shown) EXPECT_TRUE(screenHas(viewer, t)) << c.keys << t;
        // A file comment window never shows the archive comment.
        if (c.shown.size() != 2) {
            EXPECT_FALSE(screenHas(viewer, "Archive words")) << c.keys;
        }
        EXPECT_TRUE(workFiles().empty()) << c.keys;
        EXPECT_EQ(read("T.QUB"), original) << c.keys;
    }
}

// A self-extracting file's archive comment is read behind its stub in the
// directory window, as the archive window reads its entries: Alt+F7 shows
// it, Alt+F8 shows it too and never rewrites the file.
TEST_F(ExtrasRun, ASelfExtractingFilesCommentIsShownFromTheDirectoryWindow) {
    const std::string stub = Sandbox::readFile(std::string(QUB_BIN_DIR) + "/QUBSFX.OVL");
    ASSERT_FALSE(stub.empty());
    write("SETUP.EXE",
          stub + arctest::archiveBytes(threeEntries(), 0x22, 3, 60, "Setup words\r\n"));
    const std::string original = read("SETUP.EXE");
    for (const char* keys : {"Alt+F7", "Alt+F8"}) {
        std::vector<Screen> all = shell(std::string(keys) + " \"typed\" F2 Esc Alt+X");
        ASSERT_GE(all.size(), 3u) << keys;
        EXPECT_FALSE(qubtest::anyScreenHas(all, "is not QUB archive")) << keys;
        const Screen& viewer = all[all.size() - 3];
        EXPECT_TRUE(screenHas(viewer, " Comment of SETUP.EXE ")) << keys;
        EXPECT_TRUE(screenHas(viewer, "Setup words")) << keys;
        EXPECT_TRUE(screenHas(viewer, "Esc to Close")) << keys;
        EXPECT_FALSE(qubtest::anyScreenHas(all, "typed")) << keys;
        EXPECT_EQ(read("SETUP.EXE"), original) << keys;
        EXPECT_TRUE(workFiles().empty()) << keys;
    }
}

// The comment windows are titled with what they show, never with the
// scratch file of the work directory they show it from.
TEST_F(ExtrasRun, CommentWindowsAreTitledWithTheArchiveOrTheEntry) {
    write("T.QUB", arctest::archiveBytes(threeEntries(), 0x22, 0, 0, "Archive words"));
    struct Case {
        const char* keys;  // up to the window
        const char* title;
    } cases[] = {
        {"Alt+F7", " Comment of T.QUB "},
        {"Alt+F8", " Comment of T.QUB "},
        {"Ins Down Alt+F7", " Comment of B.TXT "},
        {"Ins Down Alt+F8", " Comment of B.TXT "},
    };
    for (const Case& c : cases) {
        std::vector<Screen> all = shell(std::string(c.keys) + " Esc Alt+X");
        ASSERT_GE(all.size(), 3u) << c.keys;
        const Screen& window = all[all.size() - 3];
        EXPECT_TRUE(screenHas(window, "Esc to Close")) << c.keys;
        EXPECT_NE(window.at(1).find(c.title), std::string::npos) << c.keys << "\n" << window.at(1);
        for (const std::string& row : window)
            EXPECT_EQ(row.find("&&&"), std::string::npos) << c.keys << "\n" << row;
    }
}

TEST_F(ExtrasRun, EditedFileCommentIsWrittenBackAndTheEntryGrowsByTheDifference) {
    std::vector<FakeEntry> e = threeEntries();
    e[1].comment = "";
    // A second B.TXT in another directory: the first one in the archive is
    // the one edited.
    FakeEntry other = e[1];
    other.path = "SUB\\";
    write("T.QUB", arctest::archiveBytes({e[0], e[1], other, e[2]}, 0x22, 0, 0, "arc"));
    // Down to B.TXT, Alt+F8, type, save with F2, close.
    std::vector<Screen> all = shell("Ins Down Alt+F8 \"new\" F2 Esc Alt+X");
    std::vector<FakeEntry> want = {e[0], e[1], other, e[2]};
    want[1].comment = "new";
    EXPECT_EQ(read("T.QUB"), arctest::archiveBytes(want, 0x22, 0, 0, "arc"));
    EXPECT_TRUE(workFiles().empty());
    // Listed again: the C column of the edited entry shows Y, the other
    // B.TXT still has none.
    const Screen& last = all.back();
    EXPECT_TRUE(
        screenHas(last, "B        TXT       100         20  0.200  09/03/24  08:07:06  ...A  Y.."));
    EXPECT_TRUE(
        screenHas(last, "B        TXT       100         20  0.200  09/03/24  08:07:06  ...A  ..."));
}

TEST_F(ExtrasRun, ContinuationLineOffersNoEditing) {
    FakeEntry cont;
    cont.name = "BIG.DAT";
    cont.flags = 0x02;
    write("T.QUB", arctest::archiveBytes({cont}));
    const std::string original = read("T.QUB");
    std::vector<Screen> all = shell("Ins Alt+F8 Alt+X");
    for (const Screen& sc : all) EXPECT_FALSE(screenHas(sc, "F2 Save"));
    EXPECT_EQ(read("T.QUB"), original);
    EXPECT_TRUE(workFiles().empty());
}

TEST_F(ExtrasRun, CommentWriteBackCutsAndLeavesOldCommentsForEmptyOrUnsaved) {
    std::vector<FakeEntry> e = threeEntries();
    const std::string arcComment = "keep me";
    struct Case {
        const char* what;
        std::string keys;
        std::string fileComment;  // of B.TXT afterwards
        std::string archiveComment;
    } cases[] = {
        // The line deleted and saved empty: nothing is written.
        {"empty", "Ins Down Alt+F8 Ctrl+Y F2 Esc", "second", arcComment},
        // Typed but not saved: Esc drops it.
        {"unsaved", "Ins Down Alt+F8 \"xyz\" Esc", "second", arcComment},
        // The archive comment from the directory window.
        {"archive comment", "Alt+F8 \"now \" F2 Esc", "second", "now " + arcComment},
    };
    for (const Case& c : cases) {
        write("T.QUB", arctest::archiveBytes(e, 0x22, 0, 0, arcComment));
        shell(c.keys + " Alt+X");
        std::vector<FakeEntry> want = e;
        want[1].comment = c.fileComment;
        EXPECT_EQ(read("T.QUB"), arctest::archiveBytes(want, 0x22, 0, 0, c.archiveComment))
            << c.what;
        EXPECT_TRUE(workFiles().empty()) << c.what;
    }

    // A scratch file over 8191 bytes is stored as 8191: an old comment of
    // 8150 bytes and 100 typed characters give 8191, 41 more than before.
    e[1].comment = std::string(8150, 'o');
    write("T.QUB", arctest::archiveBytes(e, 0x22, 0, 0, arcComment));
    shell("Ins Down Alt+F8 \"" + std::string(100, 'n') + "\" F2 Esc Alt+X");
    std::vector<FakeEntry> want = e;
    want[1].comment = (std::string(100, 'n') + e[1].comment).substr(0, 8191);
    EXPECT_EQ(read("T.QUB"), arctest::archiveBytes(want, 0x22, 0, 0, arcComment));
}

TEST_F(ExtrasRun, CommentFromFileNamesTheFileOfTheNextRequest) {
    write("WORDS.TXT", "comment text");
    shell("Alt+C f \"WORDS.TXT\" Enter Alt+X");
    std::vector<std::string> rec;
    ASSERT_TRUE(box.readRequest(rec));
    ASSERT_GE(rec.size(), 8u);
    EXPECT_EQ(rec[6], "C:\\HOME\\WORDS.TXT");
    // Cancel leaves the field empty.
    shell("Alt+C f Esc Alt+X");
    ASSERT_TRUE(box.readRequest(rec));
    EXPECT_EQ(rec.at(6), "");
}

// ---- Printing -------------------------------------------------------------------

TEST_F(ExtrasRun, PrintoutsOfTheListingsAndComments) {
    std::vector<FakeEntry> e = threeEntries();
    e[1].size = 200;
    write("T.QUB", arctest::archiveBytes(e, 0x22, 0, 0, "first\r\nsecond\r\n"));
    const std::string title = "QUB 2.3\xC3\x9F File Compression Archiver Utility";

    // The archive listing: the marked line prints without its mark, no
    // offset column, the totals with "Compessed".
    std::vector<Screen> listing = shell("Ins Space Ctrl+F6 Enter Alt+X");
    // Printing leaves the marks as they were.
    EXPECT_TRUE(screenHas(listing.back(), "\u221A C        TXT"));
    EXPECT_EQ(printed(),
              "\n" + title +
                  "\nContents of QUB Archive C:\\HOME\\T.QUB\n\n"
                  "  Name     Ext      Size Compressed  Ratio    Date      Time    Attr  CPS\n"
                  "  C        TXT       100         10  0.100  09/03/24  08:07:06  ...A  ...\n"
                  "  B        TXT       200         20  0.100  09/03/24  08:07:06  ...A  Y..\n"
                  "  A        TXT       100         30  0.300  09/03/24  08:07:06  ...A  ...\n"
                  "\n"
                  " Total:     3 file(s)  Size:       400  Compessed:        60  Ratio: 0.150\n");
    fs::remove(printerFile);

    // A file comment and the archive comment, with their own line ends.
    shell("Ins Down Ctrl+F7 Enter Shift+Ins Ctrl+F7 Enter Alt+X");
    EXPECT_EQ(printed(), "\n " + title +
                             "\nComment of file B.TXT in QUB Archive C:\\HOME\\T.QUB\n\nsecond"
                             "\n " +
                             title +
                             "\nComment of QUB Archive C:\\HOME\\T.QUB\n\n"
                             "first\nsecond\n");
    EXPECT_TRUE(workFiles().empty());
    fs::remove(printerFile);

    // No prints nothing; an entry without a comment says so and leaves no
    // scratch file.
    std::vector<Screen> all = shell("Ins Ctrl+F6 Tab Enter Ctrl+F7 Enter Alt+X");
    EXPECT_TRUE(qubtest::anyScreenHas(all, "No comment here"));
    EXPECT_FALSE(fs::exists(printerFile));
    EXPECT_TRUE(workFiles().empty());
}

TEST_F(ExtrasRun, PrintoutOfTheDirectoryAndOfAnEmptyArchive) {
    write("E.QUB", arctest::archiveBytes({}));
    shell("Space Ctrl+F8 Enter Ins Ctrl+F6 Enter Alt+X");
    std::string out = printed();
    const std::string title = "QUB 2.3\xC3\x9F File Compression Archiver Utility";
    const std::string dirPart = "\n" + title +
                                "\nContents of Directory C:\\HOME\n\n"
                                "  Name     Ext     Size Attr   Date     Time  \n";
    ASSERT_EQ(out.compare(0, dirPart.size(), dirPart), 0) << out;
    // One line for E.QUB, its mark left out.
    std::string rest = out.substr(dirPart.size());
    EXPECT_EQ(rest.compare(0, 14, "  E        QUB"), 0) << rest;
    EXPECT_NE(
        rest.find("\n\n" + title +
                  "\nContents of QUB Archive C:\\HOME\\E.QUB\n\n"
                  "  Name     Ext      Size Compressed  Ratio    Date      Time    Attr  CPS\n"
                  "\n Total:     0 file(s)  Size:         0  Compessed:         0  Ratio: 0.000\n"),
        std::string::npos)
        << rest;
}

TEST_F(ExtrasRun, CommentsOfWhatIsNoSoundArchiveShowAMessageAndOpenNothing) {
    // A comment length past the end of the file is damage, reported as such
    // (not as a full disk) and the shell goes on.
    std::string cut = arctest::archiveBytes({}, 0x22, 0, 0, "0123456789");
    cut.resize(cut.size() - 4);
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"no archive", "plain text, no header", "T.QUB is not QUB archive"},
        {"newer", arctest::archiveBytes({}, 0x23), "QUB 2.3 or higher is required"},
        {"cut comment", cut, "damaged"},
    };
    for (const Case& c : cases) {
        write("T.QUB", c.bytes);
        for (const char* keys : {"Alt+F7 Enter Alt+X", "Ctrl+F7 Enter Alt+X"}) {
            std::vector<Screen> all = shell(keys);
            EXPECT_TRUE(qubtest::anyScreenHas(all, c.message)) << c.what << " " << keys;
            for (const Screen& sc : all) EXPECT_FALSE(screenHas(sc, "Esc to Close")) << c.what;
            EXPECT_TRUE(workFiles().empty()) << c.what;
            EXPECT_EQ(read("T.QUB"), c.bytes) << c.what;
        }
    }
    EXPECT_FALSE(fs::exists(printerFile));
}

TEST_F(ExtrasRun, PrinterErrorOfACommentPrintoutEndsTheShellWithoutLeftovers) {
    box.extraDriveLines = "printer: |exit 1\n";
    write("T.QUB", arctest::archiveBytes(threeEntries(), 0x22, 0, 0, "words"));
    std::vector<Screen> all = shell("Ctrl+F7 Enter Enter", 1);
    EXPECT_TRUE(qubtest::anyScreenHas(all, "IO Error"));
    EXPECT_TRUE(workFiles().empty());
    // The listings do not check the printer: the shell goes on.
    shell("Ctrl+F8 Enter Alt+X");
}

TEST_F(ExtrasRun, ManualThatIsMissingOpensNoViewer) {
    std::vector<Screen> all = shell("F1 Enter F2 Esc Alt+X");
    EXPECT_TRUE(qubtest::anyScreenHas(all, "Cannot open file"));
    // Commands work again: F2 asks for the archive name.
    EXPECT_TRUE(qubtest::anyScreenHas(all, "There is not any Selected file") ||
                qubtest::anyScreenHas(all, "Archive name"));
}

}  // namespace
}  // namespace shelltest
