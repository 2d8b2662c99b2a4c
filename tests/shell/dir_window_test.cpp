// The directory window in-process: the totals of a recount and the items
// written for a selection, checked record by record, and the focus rules of
// a rescan.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/record_file.h"
#include "platform/dos/dos.h"
#include "shell/directory_window.h"
#include "shell/selection.h"
#include "shell/shell_app.h"
#include "tests/common/one_drive_fixture.h"
#include "tests/common/temp_dir.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

class DirWindowInProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        // C: is a folder of the temporary directory, beside its drive table.
        base = qubtest::makeTempDir("qubdirw");
        ASSERT_FALSE(base.empty());
        root = base + "/c";
        fs::create_directories(root + "/work");
        conf = base + "/dos.conf";
        setenv("QUB_SCREEN", "headless", 1);
        qubtest::useDriveTable(conf, "C: \"" + root + "\"\n");
        dos::changeDir("C:\\");
    }
    void TearDown() override { qubtest::removeTree(base); }
    void file(const std::string& rel, const std::string& bytes) {
        fs::path p = fs::path(root) / rel;
        fs::create_directories(p.parent_path());
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // Starts the application on C:\ with the state given.
    void startApp() {
        setDefaults(st, "C:\\", "C:\\WORK\\", "C:\\", "C:\\");
        app = std::make_unique<ShellApp>(st);
        app->init();
        app->start();
        w = app->directoryWindow;
        ASSERT_NE(w, nullptr);
    }
    int indexOf(const std::string& name) {
        for (int i = 0; i < w->lineCount(); ++i)
            if (entryName(w->lineAt(i)) == name) return i;
        return -1;
    }
    void mark(const std::string& name) {
        int i = indexOf(name);
        ASSERT_GE(i, 0) << name;
        toggleLine(w->lines(), i);
    }
    std::vector<std::string> items() {
        qub::RecordFile out;
        EXPECT_EQ(out.open("C:\\WORK\\ITEMS.TXT", qub::RecordFile::Mode::Create), 0);
        w->writeSelectedItems(out);
        EXPECT_FALSE(out.isOpen());
        std::vector<std::string> got;
        qub::RecordFile in;
        EXPECT_EQ(in.open("C:\\WORK\\ITEMS.TXT", qub::RecordFile::Mode::Read), 0);
        while (!in.eof()) {
            std::string text;
            if (in.read(text) != 0) break;
            got.push_back(text);
        }
        return got;
    }

    std::string base, root, conf;
    ShellState st;
    std::unique_ptr<ShellApp> app;
    DirectoryWindow* w = nullptr;
};

TEST_F(DirWindowInProcess, MarkedDirectoryGivesItsWalkAsItems) {
    file("DOCS/A.TXT", "aaa");
    file("DOCS/OLD/B.TXT", "bb");
    file("DOCS/.hidden", "hidden");  // left out without the hidden/system option
    file("Z.TXT", "zzzz");
    startApp();
    mark("DOCS");
    w->recount();
    EXPECT_EQ(st.selCount, 2);
    EXPECT_EQ(st.selBytes, 5);
    EXPECT_EQ(items(), (std::vector<std::string>{"DOCS\\A.TXT", "DOCS\\OLD\\B.TXT"}));

    mark("Z.TXT");
    w->recount();
    EXPECT_EQ(st.selCount, 3);
    EXPECT_EQ(st.selBytes, 9);
    EXPECT_EQ(items(), (std::vector<std::string>{"DOCS\\A.TXT", "DOCS\\OLD\\B.TXT", "Z.TXT"}));
}

TEST_F(DirWindowInProcess, WorkFilesAreWrittenButNotCounted) {
    file("DOCS/A.TXT", "aaa");
    file("DOCS/TEMP.&&&", "work");
    startApp();
    mark("DOCS");
    w->recount();
    EXPECT_EQ(st.selCount, 1);
    EXPECT_EQ(st.selBytes, 3);
    EXPECT_EQ(items(), (std::vector<std::string>{"DOCS\\A.TXT", "DOCS\\TEMP.&&&"}));
}

TEST_F(DirWindowInProcess, TotalsAddTheRealSizeOfLongFiles) {
    // A sparse file whose size has ten digits: its line is wider, and the
    // total adds its real size rather than nine columns of the line.
    file("BIG.BIN", "");
    fs::resize_file(root + "/BIG.BIN", 1234567890);
    file("SMALL.TXT", "12345");
    startApp();
    int big = indexOf("BIG.BIN");
    ASSERT_GE(big, 0);
    EXPECT_EQ(w->lineAt(big).substr(14, 10), "1234567890");
    markAllFiles(w->lines());
    w->recount();
    EXPECT_EQ(st.selCount, 2);
    EXPECT_EQ(st.selBytes, 1234567895);

    // Past the signed 32-bit range the total stays at its largest value.
    fs::resize_file(root + "/BIG.BIN", 5000000000LL);
    w->rescan();
    markAllFiles(w->lines());
    w->recount();
    EXPECT_EQ(st.selBytes, 2147483647);
}

TEST_F(DirWindowInProcess, FocusRestoredPastTheEndFallsToTheFirstLine) {
    for (int i = 0; i < 12; ++i) file("F" + std::to_string(i) + ".TXT", "x");
    setDefaults(st, "C:\\", "C:\\WORK\\", "C:\\", "C:\\");
    st.dirFocus = 40;
    DirectoryWindow window(st);
    EXPECT_EQ(window.lineCount(), 13);  // the files and the WORK directory
    EXPECT_EQ(window.focusedIndex(), 0);
    st.dirFocus = 7;
    window.rescan();
    EXPECT_EQ(window.focusedIndex(), 7);
    EXPECT_EQ(st.selCount, 0);
}

}  // namespace
}  // namespace shell
