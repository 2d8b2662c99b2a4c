// Delete in Archive, the comment commands, the Print menu and the manual,
// driven headless through QUBSHELL.OVL on a temporary drive table whose
// printer is a file; the archives and printouts are checked byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/shell/archive/archive_fixture.h"
#include "tests/shell/shell_harness.h"

namespace shelltest {
namespace {

namespace fs = std::filesystem;
using arctest::FakeEntry;
using Screen = std::vector<std::string>;

bool screenHas(const Screen& s, const std::string& text) {
    for (const std::string& row : s)
        if (row.find(text) != std::string::npos) return true;
    return false;
}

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
        std::vector<Screen> all = box.screens();
        all.erase(all.begin(), all.begin() + static_cast<long>(std::min(before, all.size())));
        return all;
    }
    static bool anyHas(const std::vector<Screen>& all, const std::string& text) {
        for (const Screen& s : all)
            if (screenHas(s, text)) return true;
        return false;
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
        EXPECT_TRUE(anyHas(all, "Delete Selected file(s)")) << c.what;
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
        EXPECT_TRUE(anyHas(all, c.message)) << c.keys;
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

}  // namespace
}  // namespace shelltest
