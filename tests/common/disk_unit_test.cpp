// The disk, error and temporary-archive unit, driven headless through
// disk_unit_driver: boxes drawn exactly, the fatal exits with their texts
// and codes, and the copy routines on real files of a test drive table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/common/test_programs.h"

namespace {

using qubtest::RunResult;
using qubtest::TempTree;

// Runs disk_unit_driver as a child process for each call, so that routines which end the program
// can be judged by exit code, output, screens and the files they leave. SetUp makes two
// directories and a drive table mapping them to C: and W:. A test writes its files, and a new
// table if it needs one, before calling drive, then reads the screens through screens() and
// compares boxes with expectBox. Since drive removes the old screen dump, the screens of one run
// must be read before the next.
class DiskUnit : public ::testing::Test {
  protected:
    void SetUp() override {
        t.mkdirs("c");
        t.mkdirs("w");
        table("");
    }
    // The options are put straight after the C: path, so they must begin with a space, as in "
    // capacity=8000". The whole table is written anew and counts from the next drive call.
    void table(const std::string& cOptions) {
        t.write("dos.conf", "C: " + t.path("c") + cOptions + "\nW: " + t.path("w") + "\n");
    }
    // The old dump goes first, so a run that draws nothing can't be judged by the screens of the
    // run before it. Keys are optional, for routines that must return without waiting.
    RunResult drive(const std::vector<std::string>& args, const std::string& keys = "") {
        ::unlink(t.path("screen.dump").c_str());
        std::vector<std::string> env = {"QUB_SCREEN=headless", "QUB_DOSCONF=" + t.path("dos.conf"),
                                        "QUB_SCREENDUMP=" + t.path("screen.dump"),
                                        "HOME=" + t.path("c")};
        if (!keys.empty()) env.push_back("QUB_KEYS=" + keys);
        return qubtest::run(std::string(QUB_BUILD_DIR) + "/tests/common/disk_unit_driver", args,
                            env, t.path("c"), t.root());
    }
    std::vector<std::vector<std::string>> screens() {
        return qubtest::screens(t.read("screen.dump"));
    }
    TempTree t;
};

// The box from column `left` to `right` with `text` on row 10 from column
// 40 minus half its length.
void expectBox(const std::vector<std::string>& s, const std::string& text, int left = 10,
               int right = 70) {
    // A failed ASSERT leaves only this helper, not the calling test, but it does so before any row
    // is indexed. Rows count from 0 here while columns count from 1, so s[9] is row 10.
    ASSERT_EQ(s.size(), 25u);
    const int inner = right - left - 1;
    EXPECT_EQ(qubtest::columns(s[7], left, right), "╔" + qubtest::repeat("═", inner) + "╗");
    EXPECT_EQ(qubtest::columns(s[11], left, right), "╚" + qubtest::repeat("═", inner) + "╝");
    for (int row : {8, 10})
        EXPECT_EQ(qubtest::columns(s[row], left, right), "║" + std::string(inner, ' ') + "║");
    // The same sum as in the driver, halves rounded down. A text of 23 characters starts at column
    // 40 - 11 = 29, which in the standard box leaves 18 spaces on each side.
    const int start = 40 - static_cast<int>(text.size()) / 2;
    std::string mid = std::string(static_cast<std::size_t>(start - left - 1), ' ') + text;
    // The text must be no longer than the inner width, since this subtraction is unsigned.
    mid += std::string(static_cast<std::size_t>(inner) - mid.size(), ' ');
    EXPECT_EQ(qubtest::columns(s[9], left, right), "║" + mid + "║");
    // Nothing of the box outside its columns.
    EXPECT_EQ(qubtest::columns(s[9], 1, left - 1),
              std::string(static_cast<std::size_t>(left - 1), ' '));
}

TEST_F(DiskUnit, ErrorAndNoticeBoxesAreDrawnExactly) {
    RunResult r = drive({"errorbox", "IO Error File not found"}, "Enter");
    // An error box waits for a key, so Enter is supplied; the notice box below gets none and must
    // still return with 0.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Grey inside, white frame, red text; the cursor stays hidden.
    EXPECT_EQ(r.out, "frame=7F inside=7F\ntext=74 cursor=hidden\n");
    ASSERT_FALSE(screens().empty());
    expectBox(screens().front(), "IO Error File not found");

    r = drive({"noticebox", "Coping temporary archive"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "frame=7F inside=7F\ntext=70 cursor=hidden\n");
    ASSERT_FALSE(screens().empty());
    expectBox(screens().back(), "Coping temporary archive");
}

TEST_F(DiskUnit, LongTextWidensTheBoxOnBothSides) {
    const std::string text =
        "Not enough space to copy temp archive C:\\QB000001.&&&\\TMPAQUB.&&& to C:";
    ASSERT_EQ(text.size(), 71u);
    RunResult r = drive({"errorbox", text}, "Enter");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_FALSE(screens().empty());
    // The text runs from column 5 to 75, so the frame moves out to 4 and 76.
    expectBox(screens().front(), text, 4, 76);

    // 59 characters run from column 11 to 69, just inside the frame at 10 and 70.
    const std::string fits(59, 'x');  // exactly the inner width: no change
    r = drive({"errorbox", fits}, "Enter");
    ASSERT_FALSE(screens().empty());
    expectBox(screens().front(), fits);
}

TEST_F(DiskUnit, TextTooWideForTheScreenIsShortenedInTheMiddleOfItsPath) {
    // 94 characters: the path gives up 17 around its middle, so the drive
    // and the file name stay.
    const std::string path =
        "C:\\PROJECTS\\CLIENTS\\ARCHIVED\\2024\\SPRING\\REPORTS\\"
        "DRAFTS\\OLD\\MONTHLY\\JANUARY.TXT";
    const std::string text = "File " + path + " not found";
    ASSERT_EQ(text.size(), 5 + path.size() + 10);
    RunResult r = drive({"errorbox", text}, "Enter");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_FALSE(screens().empty());
    // The text may have 77 characters, the space between frames at columns 1 and 79. It is 17 too
    // long and the dots take 3 more, so 79 - 17 - 3 = 59 characters of the path are kept: a third
    // in front (19) and the remaining 40 at the end.
    const std::size_t kept = path.size() - (text.size() - 77) - 3;
    const std::string shown = "File " + path.substr(0, kept / 3) + "..." +
                              path.substr(path.size() - (kept - kept / 3)) + " not found";
    ASSERT_EQ(shown.size(), 77u);
    expectBox(screens().front(), shown, 1, 79);

    // One word wider than the screen: its middle goes.
    const std::string word(90, 'w');
    r = drive({"errorbox", word}, "Enter");
    ASSERT_FALSE(screens().empty());
    // The same split without a path: 77 - 3 = 74 are kept, 24 in front and 50 behind.
    expectBox(screens().back(), std::string(24, 'w') + "..." + std::string(50, 'w'), 1, 79);
}

TEST_F(DiskUnit, BottomLineMessageOnRow25) {
    // The attribute goes to the driver in decimal and comes back in hex: 140 is 8Ch.
    struct Case {
        const char* attr;
        const char* out;
    } cases[] = {{"14", "attr=0E cursor=hidden\n"}, {"140", "attr=8C cursor=hidden\n"}};
    for (const Case& c : cases) {
        RunResult r = drive({"bottomline", "Enter next volume A:\\B.001", c.attr});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        auto s = screens();
        ASSERT_FALSE(s.empty());
        ASSERT_EQ(s.back().size(), 25u);
        // The message has 26 characters; column 27 is included to show that nothing follows it.
        EXPECT_EQ(qubtest::columns(s.back()[24], 1, 27), "Enter next volume A:\\B.001 ");
    }
}

TEST_F(DiskUnit, KeyPressedBeforeTheErrorBoxDoesNotDismissIt) {
    // "!a" is a key already waiting when the box appears: it is thrown away
    // and the box waits for another; with none left the program ends with 99.
    RunResult r = drive({"errorbox", "Disk Full"}, "!a");
    EXPECT_EQ(r.exitCode, 99);
    // The waiting key is still thrown away, and the Enter that comes after the box is drawn closes
    // it.
    r = drive({"errorbox", "Disk Full"}, "!a Enter");
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(DiskUnit, ReadKeyAndEscPressed) {
    // The driver asks escPressed twice, so the second line shows whether the first call used up
    // the waiting key, both codes of an extended one included.
    struct Case {
        std::vector<std::string> args;
        const char* keys;
        const char* out;
    } cases[] = {
        {{"readkey"}, "F1", "key=0\n"},      // an extended key gives 0 after both codes
        {{"readkey"}, "!x y", "key=121\n"},  // the waiting x is thrown away
        {{"escpressed"}, "!Esc", "esc=1\nesc=0\n"},
        {{"escpressed"}, "!F1", "esc=0\nesc=0\n"},  // both codes consumed
        {{"escpressed"}, "Esc", "esc=0\nesc=0\n"},  // not pressed while busy: not seen
    };
    for (const Case& c : cases) {
        RunResult r = drive(c.args, c.keys);
        EXPECT_EQ(r.exitCode, 0) << c.keys << r.err;
        EXPECT_EQ(r.out, c.out) << c.keys;
    }
}

TEST_F(DiskUnit, IoErrorExitShowsItsDescriptionAndEndsWithOne) {
    // Code 100 has no description and shows the bare prefix. 258 is 102h, whose low byte is 2, so
    // it gets the text of code 2.
    struct Case {
        const char* code;
        const char* text;
    } cases[] = {
        {"2", "IO Error File not found"},
        {"154", "IO Error CRC Error in data"},
        {"9", "IO Error Invalid memory block adress"},
        {"80", "IO Error File already exist"},
        {"100", "IO Error"},
        {"258", "IO Error File not found"},  // the low byte counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        RunResult r = drive({"ioerror", c.code}, "Enter");
        EXPECT_EQ(r.exitCode, 1);
        auto s = screens();
        ASSERT_GE(s.size(), 2u);
        // The exit clears the screen after the box is closed, so the last dump is blank and the
        // box is in the one before.
        expectBox(s[s.size() - 2], c.text);
        for (const std::string& line : s.back())
            EXPECT_EQ(line.find_first_not_of(' '), std::string::npos);
    }
    // After a cancelled critical error the user has seen enough: no box, no wait.
    RunResult r = drive({"ioerror", "21", "cancelled"});
    // No keys are supplied, so a wait would end the run with 99 instead of 1.
    EXPECT_EQ(r.exitCode, 1);
    for (const auto& s : screens())
        for (const std::string& line : s) EXPECT_EQ(line.find("IO Error"), std::string::npos);
}

TEST_F(DiskUnit, DiskFullRemovesTheTemporaryArchive) {
    t.write("w/tmpaQUB.&&&", "partial");
    RunResult r = drive({"diskfull", "W:\\tmpaQUB.&&&"}, "Enter");
    EXPECT_EQ(r.exitCode, 1);
    // The driver passes no open file, only the path, and that alone must be enough to remove the
    // partial archive.
    EXPECT_FALSE(t.exists("w/tmpaQUB.&&&"));
    auto s = screens();
    ASSERT_GE(s.size(), 2u);
    expectBox(s[s.size() - 2], "Disk Full");
}

// Depends only on length and seed, so a test can make the expected content again instead of
// keeping it. With seed 1 the first bytes are 0, 16 and 32, from 1, 132 and 263 shifted right by
// 3.
std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) >> 3);
    return s;
}

TEST_F(DiskUnit, CopyEntryAppendsTheEntryInBlocks) {
    // An entry longer than 32768 bytes: two full blocks and a remainder.
    const std::string archive = pattern(12, 1) + pattern(70000, 2) + pattern(100, 3);
    t.write("c/a.qub", archive);
    t.write("w/tmpaQUB.&&&", "HEAD");
    RunResult r = drive({"copyentry", "C:\\A.QUB", "W:\\tmpaQUB.&&&", "12", "70000"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "copied\n");
    // "HEAD" must survive: the entry goes after what the temporary archive already holds.
    EXPECT_EQ(t.read("w/tmpaQUB.&&&"), "HEAD" + archive.substr(12, 70000));
}

TEST_F(DiskUnit, CopyEntryMeetingTheEndEarlyReportsDamageAndWritesNothing) {
    t.write("c/a.qub", pattern(12 + 500, 4));
    t.write("w/tmpaQUB.&&&", "HEAD");
    // Only 500 of the 40000 bytes exist, so the end comes within the first block. Damage is
    // returned to the caller, hence exit code 0, and no part of the entry may reach the temporary
    // archive.
    RunResult r = drive({"copyentry", "C:\\A.QUB", "W:\\tmpaQUB.&&&", "12", "40000"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "damaged\n");
    EXPECT_EQ(t.read("w/tmpaQUB.&&&"), "HEAD");
}

TEST_F(DiskUnit, CopyTempArchiveNeedsMoreFreeSpaceThanItsSize) {
    const std::string oldArchive = pattern(3000, 5), newArchive = pattern(5000, 6);
    struct Case {
        long long spare;  // free space minus the temporary archive's size
        bool copied;
    } cases[] = {{0, false}, {-1, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spare);
        // Both files are written again for each case, because a successful copy replaces the
        // target and removes the temporary archive.
        t.write("c/a.qub", oldArchive);
        ::chmod(t.path("c/a.qub").c_str(), 0640);
        t.write("w/tmpaQUB.&&&", newArchive);
        // The old archive takes 3000 of the capacity, which leaves 5000 plus the spare bytes. Its
        // own space is not counted as free, and an exact fit is refused: 5000 free is too little
        // for 5000 bytes, 5001 is enough.
        table(" capacity=" + std::to_string(oldArchive.size() + newArchive.size() + c.spare));
        RunResult r =
            drive({"copytemp", "W:\\tmpaQUB.&&&", "C:\\A.QUB", "W:\\QB000001.&&&\\"}, "Enter");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_FALSE(t.exists("c/a.&&&")) << "no sibling left behind";
        if (c.copied) {
            EXPECT_EQ(r.out, "copied\n");
            EXPECT_EQ(t.read("c/a.qub"), newArchive);
            EXPECT_FALSE(t.exists("w/tmpaQUB.&&&"));
            struct stat st {};
            ASSERT_EQ(::stat(t.path("c/a.qub").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u) << "the target keeps its mode";
            auto s = screens();
            ASSERT_FALSE(s.empty());
            expectBox(s.back(), "Coping temporary archive");
        } else {
            EXPECT_EQ(r.out, "not enough space\n");
            // A refusal returns to the caller and leaves both files as they were, so the new
            // archive is not lost at this point.
            EXPECT_EQ(t.read("c/a.qub"), oldArchive);
            EXPECT_EQ(t.read("w/tmpaQUB.&&&"), newArchive);
            auto s = screens();
            ASSERT_FALSE(s.empty());
            // The text says the archive was not changed and names no
            // temporary archive, which goes with the work directory.
            const std::string text =
                "Not enough space to copy temp archive to C: - A.QUB not changed";
            // The text has 63 characters and runs from column 9 to 71, so the frame moves out by
            // two on each side.
            expectBox(s.front(), text, 8, 72);
        }
    }
}

TEST_F(DiskUnit, CopyTempArchiveRefusesAReadOnlyTarget) {
    t.write("c/a.qub", "old archive");
    ::chmod(t.path("c/a.qub").c_str(), 0444);
    t.write("w/tmpaQUB.&&&", "new archive");
    RunResult r = drive({"copytemp", "W:\\tmpaQUB.&&&", "C:\\A.QUB", "W:\\"}, "Enter");
    // Unlike a lack of space, a denied target is fatal. It must fail before either archive is
    // touched.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(t.read("c/a.qub"), "old archive");
    EXPECT_EQ(t.read("w/tmpaQUB.&&&"), "new archive");
    EXPECT_FALSE(t.exists("c/a.&&&"));
    auto s = screens();
    ASSERT_GE(s.size(), 2u);
    expectBox(s[s.size() - 2], "IO Error Access denied");
}

TEST_F(DiskUnit, CopyTempArchiveCreatesAMissingTarget) {
    t.write("w/tmpaQUB.&&&", "new archive");
    // With no target to replace the copy simply creates it; no key is given, as only a notice box
    // may appear.
    RunResult r = drive({"copytemp", "W:\\tmpaQUB.&&&", "C:\\NEW.QUB", "W:\\"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "copied\n");
    EXPECT_EQ(t.read("c/new.qub"), "new archive");
}

TEST_F(DiskUnit, CopyFileKeepsTimeAndRefusesItself) {
    t.write("c/src.txt", pattern(40000, 7));
    // 400 days after the start of 1980, where DOS file times begin. An old time can't match by
    // chance as that of two freshly written files could, and an even number of seconds survives
    // the two-second steps of DOS times.
    struct timespec times[2] = {{315532800 + 86400 * 400, 0}, {315532800 + 86400 * 400, 0}};
    ::utimensat(AT_FDCWD, t.path("c/src.txt").c_str(), times, 0);
    RunResult r = drive({"copyfile", "C:\\SRC.TXT", "W:\\DST.TXT"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "result=0\n");
    EXPECT_EQ(t.read("w/dst.txt"), t.read("c/src.txt"));
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat(t.path("c/src.txt").c_str(), &a), 0);
    ASSERT_EQ(::stat(t.path("w/dst.txt").c_str(), &b), 0);
    EXPECT_EQ(a.st_mtime, b.st_mtime);

    // The names differ only in case and mean the same file. The copy must be refused before the
    // target is opened for writing, or the source would be emptied; the last check compares its
    // content.
    r = drive({"copyfile", "C:\\SRC.TXT", "C:\\src.txt"});
    EXPECT_EQ(r.out, "result=5\n");
    EXPECT_EQ(t.read("c/src.txt"), pattern(40000, 7));
}

}  // namespace
