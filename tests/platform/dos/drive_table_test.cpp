// The drive table: settings, disks, options, and a clear message naming the
// file and line for every bad line.
#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "tests/platform/dos/dos_fixture.h"

namespace {

// Every kind of setting goes through one parse, and the results are read back from an array
// indexed by letter, so drives[0] is A: and drives[2] is C:. The third argument is the home
// directory that replaces a leading ~.
TEST(DosDriveTable, EverySettingOfTheFormat) {
    dos::DriveTable t = dos::parseDriveTable(
        "# drives\n"
        "C: ~/                        # home\n"
        "d: /\n"
        "A: /media/floppy capacity=1457664\n"
        "B: ~/disk1 ~/disk2 \"/srv/with blank#x\"\n"
        "E: /srv/old/ readonly\n"
        "printer: |lp -d office\n"
        "names: asis\n",
        "dos.conf", "/home/u");
    // The streamed text is evaluated only when the check fails, so messages[0] is read only when
    // there is a message.
    EXPECT_TRUE(t.messages.empty()) << t.messages[0];
    EXPECT_EQ(t.drives[2].letter, 'C');
    // "~/" becomes "/home/u" with the trailing slash dropped; the root on the next line has to
    // keep its slash.
    EXPECT_EQ(t.drives[2].disks, std::vector<std::string>{"/home/u"});
    EXPECT_EQ(t.drives[3].disks, std::vector<std::string>{"/"});
    EXPECT_EQ(t.drives[0].capacity, 1457664);
    // Several disks keep the order of the line, and inside quotes neither the blank nor the # ends
    // the path.
    EXPECT_EQ(t.drives[1].disks,
              (std::vector<std::string>{"/home/u/disk1", "/home/u/disk2", "/srv/with blank#x"}));
    EXPECT_TRUE(t.drives[4].readOnly);
    EXPECT_EQ(t.drives[4].disks, std::vector<std::string>{"/srv/old"});
    // -1 stands for a drive without capacity=, which keeps it apart from a limit of 0.
    EXPECT_EQ(t.drives[4].capacity, -1);
    // Letter 0 marks a slot that no line has filled.
    EXPECT_EQ(t.drives[5].letter, 0);
    EXPECT_EQ(t.printer, "|lp -d office");
    EXPECT_EQ(t.names, dos::NameCase::AsIs);
}

// Each bad line is placed second, between two good ones, so the expected messages all say conf:2.
// A word that is no known option is taken as one more directory, which is why colour=red is
// reported as not absolute.
TEST(DosDriveTable, BadLinesAreReportedWithFileAndLineAndSkipped) {
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"X: relative/dir", "conf:2: not an absolute directory: relative/dir"},
        {"X: ~other/dir", "conf:2: not an absolute directory: ~other/dir"},
        {"X: /a capacity=12k", "conf:2: capacity= needs a number of bytes: capacity=12k"},
        {"X: /a capacity=", "conf:2: capacity= needs a number of bytes: capacity="},
        {"X:", "conf:2: X: needs a directory"},
        {"X: readonly", "conf:2: X: needs a directory"},
        {"X: \"/a b", "conf:2: missing closing quote: X: \"/a b"},
        {"XY: /a", "conf:2: unknown setting \"XY:\""},
        {"1: /a", "conf:2: unknown setting \"1:\""},
        {"C: /again", "conf:2: C: given twice, this line is ignored"},
        {"names: upper", "conf:2: names: must be lower or asis"},
        {"printer:", "conf:2: printer: needs a destination"},
        {"frobnicate", "conf:2: unknown setting \"frobnicate\""},
        {"X: /a\x01\x02 colour=red", "conf:2: not an absolute directory: colour=red"},
    };
    for (const Case& c : cases) {
        std::string text = std::string("C: /c\n") + c.line + "\nD: /d\n";
        dos::DriveTable t = dos::parseDriveTable(text, "conf", "/h");
        // Must stop the test on failure, since the next line indexes messages[0].
        ASSERT_EQ(t.messages.size(), 1u) << c.line;
        EXPECT_EQ(t.messages[0], c.message);
        // Index 23 is X. "X: /a capacity=12k" has a good directory before its bad option, yet the
        // whole line must be dropped.
        EXPECT_EQ(t.drives[23].letter, 0) << c.line;      // X: never half-set
        // Also covers "C: /again": the first line for a letter wins.
        EXPECT_EQ(t.drives[2].disks[0], "/c") << c.line;  // other lines stand
        EXPECT_EQ(t.drives[3].disks[0], "/d") << c.line;
    }
}

TEST(DosDriveTable, CrLfAndOddBytesDoNotHurt) {
    using namespace std::literals;
    // The sv suffix keeps the length of the literal; as a plain C string the text would end at \0
    // and the stray bytes would never reach the parser.
    dos::DriveTable t = dos::parseDriveTable("C: /c\r\n\r\n\0\xff\n   \t\n"sv, "f", "/h");
    EXPECT_EQ(t.drives[2].disks[0], "/c");
    EXPECT_EQ(t.messages.size(), 1u);  // the line with the stray bytes
}

// A suite of its own, because googletest does not let TEST and TEST_F share one suite name.
class DosDriveTableFile : public dostest::DosTest {};

TEST_F(DosDriveTableFile, MissingNamedFileFallsBackToTheBuiltInTable) {
    // Set directly, not with useTable, which would write a readable dos.conf and point the
    // variable at it.
    setenv("QUB_DOSCONF", (root + "/nothere.conf").c_str(), 1);
    // Has to come before reinit: the built-in table puts C: at HOME and D: at the root.
    setenv("HOME", c.c_str(), 1);
    dos::reinit();
    EXPECT_EQ(dos::driveHostDir('C'), c);
    EXPECT_EQ(dos::driveHostDir('D'), "/");
    ASSERT_EQ(dos::driveTableMessages().size(), 1u);
    EXPECT_NE(dos::driveTableMessages()[0].find(root + "/nothere.conf: cannot be read"),
              std::string::npos);
    // An empty name tells that no file is in use.
    EXPECT_EQ(dos::driveTableFile(), "");
}

TEST_F(DosDriveTableFile, AFileWithoutDrivesKeepsTheBuiltInDrives) {
    setenv("HOME", c.c_str(), 1);
    useTable("printer: " + root + "/lpt.txt\nnames: asis\n");
    EXPECT_EQ(dos::driveHostDir('C'), c);
    EXPECT_EQ(dos::printerDestination(), root + "/lpt.txt");
    EXPECT_EQ(dos::namesSetting(), dos::NameCase::AsIs);
    // The missing drive lines give the one message; the printer and names lines still count.
    EXPECT_EQ(dos::driveTableMessages().size(), 1u);
}

TEST_F(DosDriveTableFile, DrivesOfTheTable) {
    useTable("C: " + c + "\nB: " + mkdirIn("b1") + " " + mkdirIn("b2") + "\nE: " + mkdirIn("e") +
             " readonly\n");
    EXPECT_TRUE(dos::driveExists('c'));
    // The built-in D: is gone, since a table that names drives replaces the built-in ones instead
    // of adding to them.
    EXPECT_FALSE(dos::driveExists('D'));
    EXPECT_TRUE(dos::driveReadOnly('E'));
    dos::unprotectDrive('E');
    EXPECT_FALSE(dos::driveReadOnly('E'));
    EXPECT_EQ(dos::driveDiskCount('B'), 2);
    EXPECT_EQ(dos::driveHostDir('B'), root + "/b1");
    // Returns the zero-based number of the disk now inserted, so B: with two disks goes from 0 to
    // 1 and back to 0; -1 means there is no such drive.
    EXPECT_EQ(dos::changeDisk('B'), 1);
    EXPECT_EQ(dos::driveHostDir('B'), root + "/b2");
    EXPECT_EQ(dos::changeDisk('B'), 0);  // after the last, the first again
    EXPECT_EQ(dos::changeDisk('C'), 0);  // one disk: stays in
    EXPECT_EQ(dos::changeDisk('Q'), -1);
}

TEST_F(DosDriveTableFile, AFrontEndReachesAHostPathUnderNoDriveThroughADriveItAdds) {
    std::string outside = mkdirIn("outside");
    dostest::writeFile(outside + "/My File.txt", "x");
    std::string dosPath;
    EXPECT_EQ(dos::toDos(outside + "/My File.txt", dosPath), dos::kPathNotFound);
    // The first free letter from D: on; the root of the drive is the directory.
    ASSERT_EQ(dos::addHostDrive(outside), 'D');
    ASSERT_EQ(dos::toDos(outside + "/My File.txt", dosPath), dos::kOk);
    // The host name does not fit 8.3, so the path carries its alias, and toHost must lead from
    // that alias back to the same file.
    EXPECT_EQ(dosPath, "D:\\" + dos::aliasName("My File.txt"));
    std::string host;
    ASSERT_EQ(dos::toHost(dosPath, host), dos::kOk);
    EXPECT_EQ(host, outside + "/My File.txt");
    EXPECT_EQ(dos::changeDir("D:\\"), dos::kOk);
    EXPECT_EQ(dos::currentDir(), "D:\\");
    // C: keeps its place; a relative host path is refused.
    EXPECT_EQ(dos::driveHostDir('C'), c);
    EXPECT_EQ(dos::addHostDrive("relative/dir"), 0);
    // D: is taken by now, so the next free letter is given.
    EXPECT_EQ(dos::addHostDrive("/"), 'E');
    // Not carried by a file: a new start reads the table as written.
    dos::reinit();
    EXPECT_FALSE(dos::driveExists('D'));
}

}  // namespace
