// Files, attributes, times, free space, write protection and critical
// errors, against real temporary directories.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "tests/platform/dos/dos_fixture.h"

namespace {

using dostest::readFile;
using dostest::writeFile;

class DosFiles : public dostest::DosTest {};

int writeAll(dos::File& f, const std::string& s, std::size_t& written) {
    return f.write(s.data(), s.size(), written);
}

TEST_F(DosFiles, CreateWriteSeekReadTruncate) {
    dos::File f;
    ASSERT_EQ(f.create("C:\\README.TXT"), dos::kOk);
    std::size_t n;
    ASSERT_EQ(writeAll(f, "hello world", n), dos::kOk);
    EXPECT_EQ(n, 11u);
    EXPECT_EQ(f.position(), 11);
    EXPECT_EQ(f.size(), 11);
    ASSERT_EQ(f.seek(6), dos::kOk);
    char buf[16] = {};
    std::size_t got;
    ASSERT_EQ(f.read(buf, sizeof buf, got), dos::kOk);
    EXPECT_EQ(got, 5u);  // short only at the end of the file
    EXPECT_EQ(std::string(buf, got), "world");
    ASSERT_EQ(f.seek(5), dos::kOk);
    ASSERT_EQ(f.truncate(), dos::kOk);
    EXPECT_EQ(f.close(), dos::kOk);
    EXPECT_EQ(f.close(), dos::kInvalidHandle);
    // New host names are spelled lower-case by default.
    EXPECT_EQ(readFile(c + "/readme.txt"), "hello");
    EXPECT_EQ(f.open("c:\\readme.TXT", dos::OpenMode::Read), dos::kOk);
    EXPECT_EQ(f.hostPath(), c + "/readme.txt");
    EXPECT_EQ(f.dosPath(), "C:\\README.TXT");
    EXPECT_EQ(f.write("x", 1, n), dos::kAccessDenied);  // read-only handle
    // Create truncates an existing file and keeps its host spelling.
    writeFile(c + "/Mixed.Txt", "old contents");
    ASSERT_EQ(f.create("MIXED.TXT"), dos::kOk);
    f.close();
    EXPECT_EQ(readFile(c + "/Mixed.Txt"), "");
}

TEST_F(DosFiles, NamesAsisKeepsTheCallersSpelling) {
    useTable("C: " + c + "\nnames: asis\n");
    dos::File f;
    ASSERT_EQ(f.create("C:\\NewFile.Txt"), dos::kOk);
    EXPECT_EQ(f.hostPath(), c + "/NewFile.Txt");
    ASSERT_EQ(dos::makeDir("C:\\SubDir"), dos::kOk);
    struct stat st;
    EXPECT_EQ(::stat((c + "/SubDir").c_str(), &st), 0);
    // DOS cuts a longer name to 8.3 before it looks or creates.
    ASSERT_EQ(f.create("C:\\LONGFILENAME.TEXT"), dos::kOk);
    EXPECT_EQ(f.hostPath(), c + "/LONGFILE.TEX");
}

TEST_F(DosFiles, ErrorCodesOfCommonFailures) {
    dos::File f;
    std::uint8_t a;
    mkdirIn("c/full");
    writeFile(c + "/full/x", "");
    writeFile(c + "/a.txt", "a");
    writeFile(c + "/b.txt", "b");
    struct Case {
        const char* what;
        int got;
        int want;
    } cases[] = {
        {"open missing", f.open("C:\\NONE.TXT", dos::OpenMode::Read), dos::kFileNotFound},
        {"open in missing dir", f.open("C:\\NODIR\\A.TXT", dos::OpenMode::Read),
         dos::kPathNotFound},
        {"create in missing dir", f.create("C:\\NODIR\\A.TXT"), dos::kPathNotFound},
        {"open through a file", f.open("C:\\A.TXT\\B", dos::OpenMode::Read), dos::kPathNotFound},
        {"open a directory", f.open("C:\\FULL", dos::OpenMode::Read), dos::kAccessDenied},
        {"unmapped drive", f.open("Q:\\A.TXT", dos::OpenMode::Read), dos::kPathNotFound},
        {"wildcard name", f.create("C:\\A*.TXT"), dos::kPathNotFound},
        {"erase missing", dos::erase("C:\\NONE.TXT"), dos::kFileNotFound},
        {"rename onto existing", dos::renameFile("C:\\A.TXT", "C:\\B.TXT"), dos::kAccessDenied},
        {"rename missing", dos::renameFile("C:\\NONE", "C:\\X"), dos::kFileNotFound},
        {"make existing dir", dos::makeDir("C:\\FULL"), dos::kAccessDenied},
        {"remove full dir", dos::removeDir("C:\\FULL"), dos::kAccessDenied},
        {"remove missing dir", dos::removeDir("C:\\NONE"), dos::kPathNotFound},
        {"remove root", dos::removeDir("C:\\"), dos::kAccessDenied},
        {"chdir to a file", dos::changeDir("C:\\A.TXT"), dos::kPathNotFound},
        {"attr of missing", dos::getAttr("C:\\NONE", a), dos::kFileNotFound},
        {"set missing drive", dos::setCurrentDrive('Q'), dos::kInvalidDrive},
    };
    for (const Case& k : cases) EXPECT_EQ(k.got, k.want) << k.what;
    EXPECT_EQ(dos::lastError(), dos::kInvalidDrive);
    EXPECT_EQ(readFile(c + "/b.txt"), "b");  // nothing lost on the way
}

TEST_F(DosFiles, RenameMovesWithinADriveOnly) {
    useTable("C: " + c + "\nD: " + mkdirIn("d") + "\n");
    writeFile(c + "/a.txt", "a");
    mkdirIn("c/sub");
    ASSERT_EQ(dos::renameFile("C:\\A.TXT", "C:\\SUB\\B.TXT"), dos::kOk);
    EXPECT_EQ(readFile(c + "/sub/b.txt"), "a");
    EXPECT_EQ(dos::renameFile("C:\\SUB\\B.TXT", "D:\\B.TXT"), dos::kNotSameDevice);
    ASSERT_EQ(dos::renameFile("C:\\SUB", "C:\\NEWSUB"), dos::kOk);
    EXPECT_TRUE(dos::fileExists("C:\\NEWSUB\\B.TXT"));
    EXPECT_TRUE(dos::dirExists("C:\\NEWSUB"));
    EXPECT_FALSE(dos::dirExists("C:\\SUB"));
    EXPECT_TRUE(dos::dirExists("C:\\"));
    EXPECT_FALSE(dos::fileExists("C:\\NEWSUB"));
}

TEST_F(DosFiles, ReadOnlyIsEnforcedEvenForRoot) {
    writeFile(c + "/ro.txt", "keep");
    ASSERT_EQ(dos::setAttr("C:\\RO.TXT", dos::kReadOnly | dos::kArchive), dos::kOk);
    struct stat st;
    ASSERT_EQ(::stat((c + "/ro.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    dos::File f;
    EXPECT_EQ(f.open("C:\\RO.TXT", dos::OpenMode::Write), dos::kAccessDenied);
    EXPECT_EQ(f.open("C:\\RO.TXT", dos::OpenMode::ReadWrite), dos::kAccessDenied);
    EXPECT_EQ(f.create("C:\\RO.TXT"), dos::kAccessDenied);
    EXPECT_EQ(dos::erase("C:\\RO.TXT"), dos::kAccessDenied);
    EXPECT_EQ(readFile(c + "/ro.txt"), "keep");
    EXPECT_EQ(f.open("C:\\RO.TXT", dos::OpenMode::Read), dos::kOk);
    f.close();
    // Clearing the attribute gives the owner the write bit back.
    ASSERT_EQ(dos::setAttr("C:\\RO.TXT", dos::kArchive), dos::kOk);
    ASSERT_EQ(::stat((c + "/ro.txt").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(dos::erase("C:\\RO.TXT"), dos::kOk);
}

TEST_F(DosFiles, AttributesFromModeAndName) {
    writeFile(c + "/plain.txt", "");
    writeFile(c + "/.hidden", "");
    writeFile(c + "/nowrite.txt", "");
    ::chmod((c + "/nowrite.txt").c_str(), 0444);
    mkdirIn("c/dir");
    mkdirIn("c/.hdir");
    struct Case {
        const char* path;
        std::uint8_t attr;
    } cases[] = {
        {"C:\\PLAIN.TXT", 0x20}, {"C:\\HIDDE~65", 0x22}, {"C:\\NOWRITE.TXT", 0x21},
        {"C:\\DIR", 0x10},       {"C:\\", 0x10},
    };
    std::vector<std::pair<std::string, std::string>> names;
    ASSERT_EQ(dos::dosNamesOf(c, names), dos::kOk);
    std::string hiddenName, hdirName;
    for (auto& [h, d] : names) {
        if (h == ".hidden") hiddenName = "C:\\" + d;
        if (h == ".hdir") hdirName = "C:\\" + d;
    }
    cases[1].path = hiddenName.c_str();
    for (const Case& k : cases) {
        std::uint8_t a = 0;
        ASSERT_EQ(dos::getAttr(k.path, a), dos::kOk) << k.path;
        EXPECT_EQ(a, k.attr) << k.path;
    }
    std::uint8_t a = 0;
    ASSERT_EQ(dos::getAttr(hdirName, a), dos::kOk);
    EXPECT_EQ(a, 0x12);
}

TEST_F(DosFiles, AttributesFromTheExtendedAttribute) {
    if (!dostest::xattrsWork(c)) GTEST_SKIP() << "file system keeps no user extended attributes";
    writeFile(c + "/a.txt", "");
    writeFile(c + "/b.txt", "");
    ASSERT_EQ(dos::setAttr("C:\\A.TXT", 0x27), dos::kOk);
    std::uint8_t a = 0;
    ASSERT_EQ(dos::getAttr("C:\\A.TXT", a), dos::kOk);
    EXPECT_EQ(a, 0x27);
    char text[16] = {};
    ASSERT_GT(::getxattr((c + "/a.txt").c_str(), "user.DOSATTRIB", text, sizeof text - 1), 0);
    EXPECT_STREQ(text, "0x27");  // the form Samba reads
    ASSERT_EQ(dos::setAttr("C:\\A.TXT", 0x00), dos::kOk);
    ASSERT_EQ(dos::getAttr("C:\\A.TXT", a), dos::kOk);
    EXPECT_EQ(a, 0x00);  // the archive bit is off, as stored
    // Written by another program: system and hidden, no archive.
    ASSERT_EQ(::setxattr((c + "/b.txt").c_str(), "user.DOSATTRIB", "0x6", 3, 0), 0);
    ASSERT_EQ(dos::getAttr("C:\\B.TXT", a), dos::kOk);
    EXPECT_EQ(a, 0x06);
    // A value in another form is not ours to read: the default stands.
    ASSERT_EQ(::setxattr((c + "/b.txt").c_str(), "user.DOSATTRIB", "\x03\x00", 2, 0), 0);
    ASSERT_EQ(dos::getAttr("C:\\B.TXT", a), dos::kOk);
    EXPECT_EQ(a, 0x20);
}

TEST_F(DosFiles, DosTimeRoundTripAndTheFloorOf1980) {
    writeFile(c + "/t.txt", "");
    const std::uint32_t packed = 0x585D6DAF;  // 29/02/2024 13:45:30
    ASSERT_EQ(dos::setTime("C:\\T.TXT", packed), dos::kOk);
    struct stat st;
    ASSERT_EQ(::stat((c + "/t.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1709214330);
    std::uint32_t back = 0;
    ASSERT_EQ(dos::getTime("C:\\T.TXT", back), dos::kOk);
    EXPECT_EQ(back, packed);
    // Odd seconds round down to even.
    struct timespec ts[2] = {{0, UTIME_OMIT}, {1709214331, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (c + "/t.txt").c_str(), ts, 0), 0);
    ASSERT_EQ(dos::getTime("C:\\T.TXT", back), dos::kOk);
    EXPECT_EQ(back, packed);
    // Before 1980: 01/01/1980 00:00:00.
    ts[1].tv_sec = 315532799;
    ASSERT_EQ(::utimensat(AT_FDCWD, (c + "/t.txt").c_str(), ts, 0), 0);
    ASSERT_EQ(dos::getTime("C:\\T.TXT", back), dos::kOk);
    EXPECT_EQ(back, 0x00210000u);
    EXPECT_EQ(dos::dosTimeFromHost(0), 0x00210000u);
    EXPECT_EQ(dos::dosTimeFromHost(-5000000000LL), 0x00210000u);
    // By handle as well.
    dos::File f;
    ASSERT_EQ(f.open("C:\\T.TXT", dos::OpenMode::Read), dos::kOk);
    ASSERT_EQ(f.setTime(packed), dos::kOk);
    ASSERT_EQ(f.getTime(back), dos::kOk);
    EXPECT_EQ(back, packed);
    dos::DateTime t = dos::unpackTime(packed);
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.dayOfWeek, 4);  // a Thursday
    EXPECT_EQ(t.second, 30);
    EXPECT_EQ(dos::packTime(t), packed);
    EXPECT_GE(dos::now().year, 2024);
}

// What stands at a path, and whether the way there goes through a link:
// asked twice, the second time through the directory resolved before.
TEST_F(DosFiles, APathsStateSaysWhetherItsWayGoesThroughALink) {
    mkdirIn("c/real");
    mkdirIn("c/real/sub");
    writeFile(c + "/real/sub/f.txt", "f");
    ASSERT_EQ(::symlink((c + "/real").c_str(), (c + "/linked").c_str()), 0);
    struct Case {
        const char* path;
        dos::PathKind kind;
        bool link, throughLink;
    } cases[] = {
        {"C:\\REAL\\SUB", dos::PathKind::Directory, false, false},
        {"C:\\REAL\\SUB\\F.TXT", dos::PathKind::File, false, false},
        {"C:\\REAL\\SUB\\NEW.TXT", dos::PathKind::Missing, false, false},
        {"C:\\LINKED", dos::PathKind::Directory, true, false},
        {"C:\\LINKED\\SUB", dos::PathKind::Directory, false, true},
        {"C:\\LINKED\\SUB\\F.TXT", dos::PathKind::File, false, true},
        {"C:\\LINKED\\SUB\\NEW.TXT", dos::PathKind::Missing, false, true},
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& k : cases) {
            dos::PathState st;
            ASSERT_EQ(dos::pathState(k.path, st), dos::kOk) << k.path;
            EXPECT_EQ(st.kind, k.kind) << k.path << " pass " << pass;
            EXPECT_EQ(st.link, k.link) << k.path << " pass " << pass;
            EXPECT_EQ(st.throughLink, k.throughLink) << k.path << " pass " << pass;
        }
    }
}

// What an open file says of itself is what its name says: size, time and
// attribute byte (read-only, hidden by a leading point, the extended
// attribute, a link as what it points to).
TEST_F(DosFiles, AnOpenFilesStatusIsWhatItsNameGives) {
    writeFile(c + "/plain.txt", "plain");
    writeFile(c + "/.hidden", "hidden!");
    writeFile(c + "/ro.txt", "r");
    ASSERT_EQ(::chmod((c + "/ro.txt").c_str(), 0444), 0);
    writeFile(c + "/sys.txt", "system");
    const bool xattrs = dostest::xattrsWork(c);
    if (xattrs) {
        ASSERT_EQ(::setxattr((c + "/sys.txt").c_str(), "user.DOSATTRIB", "0x06", 4, 0), 0);
    }
    ASSERT_EQ(::symlink((c + "/sys.txt").c_str(), (c + "/link.txt").c_str()), 0);
    struct timespec ts[2] = {{0, UTIME_OMIT}, {1709214330, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (c + "/plain.txt").c_str(), ts, 0), 0);
    std::vector<std::pair<std::string, std::string>> names;
    ASSERT_EQ(dos::dosNamesOf(c, names), dos::kOk);
    for (const auto& [host, name] : names) {
        const std::string path = "C:\\" + name;
        dos::File f;
        ASSERT_EQ(f.open(path, dos::OpenMode::Read), dos::kOk) << host;
        std::int64_t size = 0;
        std::uint32_t time = 0;
        std::uint8_t attr = 0;
        ASSERT_EQ(f.status(size, time, attr), dos::kOk) << host;
        std::uint32_t byName = 0;
        std::uint8_t attrByName = 0;
        ASSERT_EQ(dos::getTime(path, byName), dos::kOk);
        ASSERT_EQ(dos::getAttr(path, attrByName), dos::kOk);
        EXPECT_EQ(size, f.size()) << host;
        EXPECT_EQ(time, byName) << host;
        EXPECT_EQ(attr, attrByName) << host;
        if (host == ".hidden") {
            EXPECT_TRUE(attr & dos::kHidden);
        }
        if (host == "ro.txt") {
            EXPECT_TRUE(attr & dos::kReadOnly);
        }
        if (xattrs && host == "link.txt") {
            EXPECT_EQ(attr & dos::kSystem, dos::kSystem);
        }
        ASSERT_EQ(f.close(), dos::kOk);
    }
    EXPECT_EQ(names.size(), 5u);
}

// The host time of a DOS time is the local time of the zone in force at
// each call, the same time asked twice in a row included.
TEST_F(DosFiles, DosTimesFollowTheZoneOfEachCall) {
    const std::uint32_t packed = 0x585D6DAF;  // 29/02/2024 13:45:30
    struct Case {
        const char* zone;
        std::int64_t host;
    };
    const Case cases[] = {{"UTC0", 1709214330},
                          {"UTC0", 1709214330},
                          {"EST5", 1709214330 + 5 * 3600},
                          {"EST5", 1709214330 + 5 * 3600},
                          {"JST-9", 1709214330 - 9 * 3600},
                          {"UTC0", 1709214330}};
    for (const Case& k : cases) {
        setenv("TZ", k.zone, 1);
        tzset();
        EXPECT_EQ(dos::hostTimeFromDos(packed), k.host) << k.zone;
    }
    EXPECT_EQ(dos::hostTimeFromDos(packed + 1), 1709214332);
}

TEST_F(DosFiles, FreeSpaceWithCapacityAndTheClamp) {
    std::string a = mkdirIn("a"), big = mkdirIn("big");
    useTable("C: " + c + "\nA: " + a + " capacity=1000\nB: " + big +
             " capacity=5000000000\nE: " + root + "/missing\n");
    writeFile(a + "/old.bin", std::string(300, 'x'));
    mkdirIn("a/sub");
    writeFile(a + "/sub/more.bin", std::string(100, 'y'));
    EXPECT_EQ(dos::diskFree('A'), 600);
    EXPECT_EQ(dos::diskFree("A:\\SUB"), 600);
    EXPECT_EQ(dos::diskFree('B'), 2147483647);
    std::int64_t c0 = dos::diskFree('C');
    EXPECT_GE(c0, 0);
    EXPECT_LE(c0, 2147483647);
    EXPECT_EQ(dos::diskFree('Q'), -1);  // unmapped
    EXPECT_EQ(dos::diskFree('E'), -1);  // no disk in the drive
    // A full capacity= drive has 0 left, never a negative figure.
    writeFile(a + "/huge.bin", std::string(2000, 'z'));
    EXPECT_EQ(dos::diskFree('A'), 0);
}

TEST_F(DosFiles, AWritePastCapacityIsReportedShort) {
    std::string a = mkdirIn("a");
    useTable("C: " + c + "\nA: " + a + " capacity=1000\n");
    writeFile(a + "/old.bin", std::string(300, 'x'));
    dos::File f;
    ASSERT_EQ(f.create("A:\\VOL.001"), dos::kOk);
    std::string block(500, 'v');
    std::size_t n;
    ASSERT_EQ(writeAll(f, block, n), dos::kOk);
    EXPECT_EQ(n, 500u);
    ASSERT_EQ(writeAll(f, block, n), dos::kOk);
    EXPECT_EQ(n, 200u);  // what fits
    ASSERT_EQ(writeAll(f, block, n), dos::kOk);
    EXPECT_EQ(n, 0u);
    // Overwriting inside the file needs no room.
    ASSERT_EQ(f.seek(0), dos::kOk);
    ASSERT_EQ(writeAll(f, block, n), dos::kOk);
    EXPECT_EQ(n, 500u);
    f.close();
    EXPECT_EQ(dos::diskFree('A'), 0);
    EXPECT_EQ(readFile(a + "/vol.001").size(), 700u);
    // The user moves the volume out: the room is back.
    ::unlink((a + "/vol.001").c_str());
    ASSERT_EQ(f.create("A:\\VOL.002"), dos::kOk);
    ASSERT_EQ(writeAll(f, block, n), dos::kOk);
    EXPECT_EQ(n, 500u);
}

TEST_F(DosFiles, CriticalErrorHookRetryAndCancelOnAReadonlyDrive) {
    std::string e = mkdirIn("e");
    writeFile(e + "/old.txt", "old");
    useTable("C: " + c + "\nE: " + e + " readonly\n");
    dos::File f;
    // Without a handler the call fails as write-protected.
    EXPECT_EQ(f.create("E:\\NEW.TXT"), dos::kWriteProtected);
    std::vector<std::pair<int, char>> calls;
    dos::setCriticalErrorHandler([&](int code, char drive) {
        calls.emplace_back(code, drive);
        return dos::CriticalAction::Cancel;
    });
    struct Case {
        const char* what;
        int got;
    } cases[] = {
        {"create", f.create("E:\\NEW.TXT")},
        {"open for writing", f.open("E:\\OLD.TXT", dos::OpenMode::Write)},
        {"erase", dos::erase("E:\\OLD.TXT")},
        {"rename", dos::renameFile("E:\\OLD.TXT", "E:\\X.TXT")},
        {"make dir", dos::makeDir("E:\\D")},
        {"set attributes", dos::setAttr("E:\\OLD.TXT", 0x21)},
        {"set time", dos::setTime("E:\\OLD.TXT", 0x585D6DAF)},
    };
    for (const Case& k : cases) EXPECT_EQ(k.got, dos::kWriteProtected) << k.what;
    ASSERT_EQ(calls.size(), std::size(cases));
    for (auto& [code, drive] : calls) {
        EXPECT_EQ(code, dos::kCritWriteProtected);
        EXPECT_EQ(drive, 'E');
    }
    EXPECT_EQ(readFile(e + "/old.txt"), "old");
    // Reading needs no write: no prompt.
    calls.clear();
    EXPECT_EQ(f.open("E:\\OLD.TXT", dos::OpenMode::Read), dos::kOk);
    f.close();
    EXPECT_TRUE(calls.empty());
    // Retry after the tab slid off: the call is repeated and succeeds.
    int asked = 0;
    dos::setCriticalErrorHandler([&](int, char drive) {
        if (++asked == 2) dos::unprotectDrive(drive);
        return dos::CriticalAction::Retry;
    });
    EXPECT_EQ(f.create("E:\\NEW.TXT"), dos::kOk);
    EXPECT_EQ(asked, 2);
    f.close();
    EXPECT_TRUE(dos::fileExists("E:\\NEW.TXT"));
}

TEST_F(DosFiles, AMissingDiskIsDriveNotReady) {
    useTable("C: " + c + "\nA: " + root + "/floppy\n");
    int asked = 0;
    dos::setCriticalErrorHandler([&](int code, char drive) {
        EXPECT_EQ(code, dos::kCritNotReady);
        EXPECT_EQ(drive, 'A');
        // The user inserts the disk and answers Retry.
        if (++asked == 1) {
            ::mkdir((root + "/floppy").c_str(), 0755);
            return dos::CriticalAction::Retry;
        }
        return dos::CriticalAction::Cancel;
    });
    dos::File f;
    EXPECT_EQ(f.create("A:\\X.TXT"), dos::kOk);
    f.close();
    ::unlink((root + "/floppy/x.txt").c_str());
    ::rmdir((root + "/floppy").c_str());
    EXPECT_EQ(f.open("A:\\X.TXT", dos::OpenMode::Read), dos::kDriveNotReady);
    EXPECT_EQ(asked, 2);
}

TEST_F(DosFiles, InjectedFaults) {
    writeFile(c + "/a.txt", "a");
    writeFile(c + "/b.txt", "b");
    mkdirIn("c/d");
    setenv("QUB_DOSFAULTS", (c + "/a.txt=5;" + c + "/b.txt=21;" + c + "/d=3;memory=4000").c_str(),
           1);
    dos::reinit();
    dos::File f;
    EXPECT_EQ(f.open("C:\\A.TXT", dos::OpenMode::Read), dos::kAccessDenied);
    EXPECT_EQ(f.create("C:\\A.TXT"), dos::kAccessDenied);
    int asked = 0;
    dos::setCriticalErrorHandler([&](int code, char) {
        EXPECT_EQ(code, dos::kCritNotReady);
        ++asked;
        return dos::CriticalAction::Cancel;
    });
    EXPECT_EQ(f.open("C:\\B.TXT", dos::OpenMode::Read), dos::kDriveNotReady);
    EXPECT_EQ(asked, 1);
    dos::SearchRec r;
    EXPECT_EQ(dos::findFirst("C:\\D\\*.*", dos::kAnyFile, r), dos::kPathNotFound);
    EXPECT_EQ(dos::largestFreeBlock(), 4000);
    EXPECT_EQ(readFile(c + "/a.txt"), "a");
}

TEST_F(DosFiles, WorkFilesAreMode0600) {
    mode_t old = ::umask(0);
    dos::File f;
    ASSERT_EQ(f.create("C:\\RQSTFQUB.&&&", true), dos::kOk);
    f.close();
    ASSERT_EQ(f.create("C:\\PLAIN.TXT"), dos::kOk);
    f.close();
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat((c + "/rqstfqub.&&&").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((c + "/plain.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(DosFiles, SymbolicLinksAreNeverWrittenThroughOutOfTheDrive) {
    std::string outside = mkdirIn("outside");
    writeFile(outside + "/secret.txt", "secret");
    ASSERT_EQ(::symlink(outside.c_str(), (c + "/out").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/secret.txt").c_str(), (c + "/s.txt").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/nowhere").c_str(), (c + "/dangle.txt").c_str()), 0);
    writeFile(c + "/in.txt", "inside");
    ASSERT_EQ(::symlink((c + "/in.txt").c_str(), (c + "/l.txt").c_str()), 0);
    dos::File f;
    // Reading through a link works; writing out of the drive does not.
    EXPECT_EQ(f.open("C:\\OUT\\SECRET.TXT", dos::OpenMode::Read), dos::kOk);
    f.close();
    EXPECT_EQ(f.create("C:\\OUT\\NEW.TXT"), dos::kAccessDenied);
    EXPECT_EQ(f.create("C:\\S.TXT"), dos::kAccessDenied);
    EXPECT_EQ(f.open("C:\\S.TXT", dos::OpenMode::Write), dos::kAccessDenied);
    EXPECT_EQ(f.create("C:\\DANGLE.TXT"), dos::kAccessDenied);
    struct stat st;
    EXPECT_NE(::stat((root + "/nowhere").c_str(), &st), 0);
    EXPECT_EQ(readFile(outside + "/secret.txt"), "secret");
    // A link inside the drive is followed; attributes are never set through it.
    EXPECT_EQ(f.open("C:\\L.TXT", dos::OpenMode::Write), dos::kOk);
    f.close();
    EXPECT_EQ(dos::setAttr("C:\\L.TXT", 0x21), dos::kAccessDenied);
    // Deleting a link removes the link itself.
    EXPECT_EQ(dos::erase("C:\\S.TXT"), dos::kOk);
    EXPECT_EQ(readFile(outside + "/secret.txt"), "secret");
    EXPECT_NE(::lstat((c + "/s.txt").c_str(), &st), 0);
}

TEST_F(DosFiles, HostAndDosPathsAndTheKeptDrive) {
    useTable("C: " + c + "\nD: " + root + "\n");
    mkdirIn("c/work");
    mkdirIn("other");
    std::string d;
    EXPECT_EQ(dos::toDos(c + "/work", d), dos::kOk);
    EXPECT_EQ(d, "C:\\WORK");  // the longest host directory wins
    EXPECT_EQ(dos::toDos(root + "/other", d), dos::kOk);
    EXPECT_EQ(d, "D:\\OTHER");
    EXPECT_EQ(dos::toDos(root, d), dos::kOk);
    EXPECT_EQ(d, "D:\\");
    EXPECT_EQ(dos::toDos("/", d), dos::kPathNotFound);
    EXPECT_EQ(dos::toDos(root + "/nothing", d), dos::kPathNotFound);
    // Reached through D:, a path stays on D:.
    ASSERT_EQ(dos::changeDir("D:\\C\\WORK"), dos::kOk);
    EXPECT_EQ(dos::currentDir(), "D:\\C\\WORK");
    std::string h;
    ASSERT_EQ(dos::toHost("D:\\C\\WORK", h), dos::kOk);
    EXPECT_EQ(h, c + "/work");
    ASSERT_EQ(dos::toHostNew("NEW.TXT", h), dos::kOk);
    EXPECT_EQ(h, c + "/work/new.txt");
    // One file, two DOS paths: the same file by device and inode.
    writeFile(c + "/work/a.txt", "");
    writeFile(c + "/work/b.txt", "");
    EXPECT_TRUE(dos::sameFile("C:\\WORK\\A.TXT", "D:\\C\\WORK\\A.TXT"));
    EXPECT_FALSE(dos::sameFile("C:\\WORK\\A.TXT", "C:\\WORK\\B.TXT"));
    EXPECT_FALSE(dos::sameFile("C:\\WORK\\A.TXT", "C:\\WORK\\NONE.TXT"));
    dos::File f;
    dos::FileId id1, id2;
    ASSERT_EQ(f.open("D:\\C\\WORK\\A.TXT", dos::OpenMode::Read), dos::kOk);
    ASSERT_EQ(f.id(id1), dos::kOk);
    ASSERT_EQ(dos::fileId("C:\\WORK\\A.TXT", id2), dos::kOk);
    EXPECT_EQ(id1, id2);
}

// What QUB changes itself is told to the layer's listing of the directory:
// making, replacing, renaming and removing files one after another reads
// the directory no more, and every name, the aliases of long names among
// them, stays what a fresh listing gives.
TEST_F(DosFiles, ChangesMadeThroughTheLayerNeverMakeTheDirectoryBeReadAgain) {
    mkdirIn("c/out");
    for (const char* n : {"My Report.txt", "My Report.txt.bak", "Long file name.doc",
                          "Long file name!.doc", "plain.txt"})
        writeFile(c + "/out/" + n, n);
    // A listing read just after its directory changed is read once more at
    // its next use (a change in the same tick of the clock would not show);
    // past that moment it is kept.
    ::usleep(100000);
    std::vector<std::pair<std::string, std::string>> before, after, fresh;
    ASSERT_EQ(dos::dosNamesOf(c + "/out", before), dos::kOk);
    ASSERT_EQ(dos::dosNamesOf(c, fresh), dos::kOk);
    const std::uint64_t reads = dos::directoryReads();
    for (int i = 0; i < 120; ++i) {
        char name[40], temp[40];
        std::snprintf(name, sizeof name, "C:\\OUT\\F%03d.TXT", i % 100);
        std::snprintf(temp, sizeof temp, "C:\\OUT\\F%03d.&&&", i % 100);
        dos::File f;
        std::size_t written = 0;
        ASSERT_EQ(f.create(temp), dos::kOk);
        ASSERT_EQ(writeAll(f, std::to_string(i), written), dos::kOk);
        ASSERT_EQ(f.close(), dos::kOk);
        // The first hundred are new, the rest replace a file made before.
        ASSERT_EQ(dos::replaceFile(temp, name), dos::kOk) << name;
        dos::SearchRec rec;
        ASSERT_EQ(dos::findFirst(name, 0x27, rec), dos::kOk);
        ASSERT_EQ(dos::setAttr(name, dos::kArchive), dos::kOk);
    }
    ASSERT_EQ(dos::renameFile("C:\\OUT\\F000.TXT", "C:\\OUT\\G000.TXT"), dos::kOk);
    ASSERT_EQ(dos::erase("C:\\OUT\\F001.TXT"), dos::kOk);
    ASSERT_EQ(dos::makeDir("C:\\OUT\\SUB"), dos::kOk);
    EXPECT_EQ(dos::directoryReads(), reads);
    EXPECT_EQ(readFile(c + "/out/f010.txt"), "110");
    EXPECT_FALSE(dostest::readFile(c + "/out/f010.&&&").size());

    ASSERT_EQ(dos::dosNamesOf(c + "/out", after), dos::kOk);
    for (const auto& old : before)
        EXPECT_NE(std::find(after.begin(), after.end(), old), after.end()) << old.first;
    dos::reinit();
    ASSERT_EQ(dos::dosNamesOf(c + "/out", fresh), dos::kOk);
    EXPECT_EQ(after, fresh);
    EXPECT_EQ(after.size(), before.size() + 99 + 1);
}

namespace {

// The names the host lists in a directory, in bytewise order.
std::vector<std::string> hostNames(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const struct dirent* e = ::readdir(d))
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Checks that the DOS names kept for a host directory are those a fresh
// read gives (the layer is started again for it); the names, sorted.
std::vector<std::pair<std::string, std::string>> expectKeptListingAsRead(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> kept, fresh;
    EXPECT_EQ(dos::dosNamesOf(dir, kept), dos::kOk);
    dos::reinit();
    EXPECT_EQ(dos::dosNamesOf(dir, fresh), dos::kOk);
    std::sort(kept.begin(), kept.end());
    std::sort(fresh.begin(), fresh.end());
    EXPECT_EQ(kept, fresh) << dir;
    return kept;
}

}  // namespace

// Where a file with no name is placed in OUT (which holds old.txt and
// link.txt, a link to a file outside), whether a name that is taken gives
// way, what comes back and what the host name then holds.
struct PlaceCase {
    const char* name;
    bool replace;
    int rc;
    const char* host;
    const char* after;  // nullptr: a link stays there
};
constexpr PlaceCase kPlaceCases[] = {
    {"NEW.TXT", false, dos::kOk, "new.txt", "data"},
    {"OLD.TXT", false, dos::kFileExists, "old.txt", "old"},
    {"OLD.TXT", true, dos::kOk, "old.txt", "data"},
    {"LINK.TXT", true, dos::kOk, "link.txt", "data"},
};

// How extraction puts a file in place where the host has files with no
// name: nothing shows in the directory while it is written, and it takes its
// name in one step; a name that is taken gives way only when asked to, a
// link standing there is replaced and not followed, and one never placed
// leaves nothing. The directory is never read again.
TEST_F(DosFiles, AnUnnamedFileTakesItsNameInOneStepAndLeavesNothingElse) {
    mkdirIn("c/out");
    writeFile(c + "/out/old.txt", "old");
    writeFile(c + "/elsewhere.txt", "kept");
    ASSERT_EQ(::symlink((c + "/elsewhere.txt").c_str(), (c + "/out/link.txt").c_str()), 0);
    ::usleep(100000);
    std::vector<std::pair<std::string, std::string>> names;
    ASSERT_EQ(dos::dosNamesOf(c, names), dos::kOk);
    ASSERT_EQ(dos::dosNamesOf(c + "/out", names), dos::kOk);
    const std::uint64_t reads = dos::directoryReads();
    for (const PlaceCase& k : kPlaceCases) {
        const std::string target = std::string("C:\\OUT\\") + k.name;
        const std::vector<std::string> before = hostNames(c + "/out");
        dos::File f;
        ASSERT_EQ(f.createUnnamed(target), dos::kOk) << target;
        if (!f.unnamed()) GTEST_SKIP() << "this file system has no files without a name";
        EXPECT_TRUE(f.hostPath().empty());
        std::size_t written = 0;
        ASSERT_EQ(writeAll(f, "data", written), dos::kOk);
        EXPECT_EQ(hostNames(c + "/out"), before) << target;
        EXPECT_EQ(f.placeUnnamed(target, k.replace), k.rc) << target;
        ASSERT_EQ(f.close(), dos::kOk);
        EXPECT_EQ(readFile(c + "/out/" + k.host), k.after) << target;
        struct stat st {};
        ASSERT_EQ(::lstat((c + "/out/" + k.host).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << target;
    }
    EXPECT_EQ(readFile(c + "/elsewhere.txt"), "kept");
    {
        dos::File f;
        ASSERT_EQ(f.createUnnamed("C:\\OUT\\GONE.TXT"), dos::kOk);
        std::size_t written = 0;
        ASSERT_EQ(writeAll(f, "never placed", written), dos::kOk);
        ASSERT_EQ(f.close(), dos::kOk);
    }
    EXPECT_EQ(hostNames(c + "/out"), (std::vector<std::string>{"link.txt", "new.txt", "old.txt"}));
    EXPECT_EQ(dos::directoryReads(), reads);
    expectKeptListingAsRead(c + "/out");
    // A dangling link (which no listing shows) that came at the name is
    // neither written through nor replaced.
    ASSERT_EQ(::symlink((c + "/nowhere.txt").c_str(), (c + "/out/dangling.txt").c_str()), 0);
    {
        dos::File f;
        ASSERT_EQ(f.createUnnamed("C:\\OUT\\DANGLING.TXT"), dos::kOk);
        EXPECT_EQ(f.placeUnnamed("C:\\OUT\\DANGLING.TXT", true), dos::kAccessDenied);
        ASSERT_EQ(f.close(), dos::kOk);
        struct stat st {};
        ASSERT_EQ(::lstat((c + "/out/dangling.txt").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_NE(::lstat((c + "/nowhere.txt").c_str(), &st), 0);
    }
}

// A directory opened once answers for a name in it what its whole path
// answers, for every kind of thing that can stand there (a file under
// another case, an alias, a directory, links to a file and to a directory,
// a dangling link, a pipe, nothing) and for names DOS cuts or refuses, also
// after another program changed the directory; while it stays where its
// path leads it is current, and it is read no more than the path would be.
TEST_F(DosFiles, ANameInAnOpenDirectoryIsWhatItsWholePathIs) {
    mkdirIn("c/out");
    mkdirIn("c/out/sub");
    writeFile(c + "/out/Old.Txt", "old");
    writeFile(c + "/out/Long name.txt", "long");
    writeFile(c + "/elsewhere.txt", "kept");
    ASSERT_EQ(::symlink((c + "/elsewhere.txt").c_str(), (c + "/out/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink((c + "/out/sub").c_str(), (c + "/out/linkdir").c_str()), 0);
    ASSERT_EQ(::symlink((c + "/nowhere.txt").c_str(), (c + "/out/dangling.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo((c + "/out/pipe").c_str(), 0600), 0);
    std::vector<std::pair<std::string, std::string>> names;
    ASSERT_EQ(dos::dosNamesOf(c + "/out", names), dos::kOk);
    std::string alias;
    for (const auto& n : names)
        if (n.first == "Long name.txt") alias = n.second;
    ASSERT_FALSE(alias.empty());
    const std::vector<std::string> cases = {
        "OLD.TXT",           "old.txt",      alias,        "SUB",      "LINK.TXT",
        "LINKDIR",           "DANGLING.TXT", "PIPE",       "NEW.TXT",  "LONGNAMES.TEXT",
        "BAD*NAME",          "..",           "SUB\\X.TXT", "LATE.TXT", "",
        std::string(80, 'A')};
    auto expectAlike = [&](dos::Directory& dir, const std::string& dirPath) {
        for (const std::string& name : cases) {
            dos::PathState whole, one;
            const int rcWhole = dos::pathState(dirPath + "\\" + name, whole);
            const int rcOne = dir.state(name, one);
            EXPECT_EQ(rcOne, rcWhole) << name;
            EXPECT_EQ(one.kind, whole.kind) << name;
            EXPECT_EQ(one.id, whole.id) << name;
            EXPECT_EQ(one.parent, whole.parent) << name;
            EXPECT_EQ(one.link, whole.link) << name;
            EXPECT_EQ(one.throughLink, whole.throughLink) << name;
        }
    };
    for (const char* dirPath : {"C:\\OUT", "C:\\OUT\\LINKDIR"}) {
        dos::Directory dir;
        ASSERT_EQ(dir.open(dirPath), dos::kOk) << dirPath;
        EXPECT_EQ(dir.givenPath(), dirPath);
        ASSERT_TRUE(dir.current());
        expectAlike(dir, dirPath);
        // Another program's names, a file under another case and a dangling
        // link, are seen once the directory shows the change.
        ::usleep(20000);
        writeFile(c + "/out/LATE.txt", "late");
        ASSERT_EQ(::symlink((c + "/nowhere.txt").c_str(), (c + "/out/new.txt").c_str()), 0);
        ASSERT_TRUE(dir.current());
        expectAlike(dir, dirPath);
        ASSERT_EQ(::unlink((c + "/out/LATE.txt").c_str()), 0);
        ASSERT_EQ(::unlink((c + "/out/new.txt").c_str()), 0);
    }
    // Names looked up again and again read nothing again. (A listing read
    // anew with other names, as the one changed above, makes every open
    // directory be opened again.)
    dos::Directory dir;
    ::usleep(100000);
    dos::PathState st;
    ASSERT_EQ(dos::pathState("C:\\OUT\\OLD.TXT", st), dos::kOk);
    ASSERT_EQ(dir.open("C:\\OUT"), dos::kOk);
    const std::uint64_t reads = dos::directoryReads();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(dir.current());
        ASSERT_EQ(dir.state(i % 2 ? "OLD.TXT" : "NEW.TXT", st), dos::kOk);
    }
    EXPECT_EQ(dos::directoryReads(), reads);
    // What is not a directory does not open; one moved away and put back
    // by another is no longer current.
    dos::Directory none;
    EXPECT_EQ(none.open("C:\\OUT\\OLD.TXT"), dos::kPathNotFound);
    EXPECT_EQ(none.open("C:\\OUT\\MISSING"), dos::kPathNotFound);
    EXPECT_FALSE(none.isOpen());
    EXPECT_FALSE(none.current());
    EXPECT_EQ(none.state("OLD.TXT", st), dos::kPathNotFound);
    ASSERT_EQ(::rename((c + "/out").c_str(), (c + "/moved").c_str()), 0);
    mkdirIn("c/out");
    EXPECT_FALSE(dir.current());
}

// A file with no name made and placed through an open directory behaves as
// through its whole path: a free name is taken, a taken one gives way only
// when asked to, a link there is replaced and not followed, a dangling link
// refuses, and a file another program made meanwhile under another case is
// replaced rather than joined by a second one of the same DOS name. The
// directory is never read again for the files this process placed.
TEST_F(DosFiles, AnUnnamedFileIsPlacedThroughAnOpenDirectoryAsThroughItsPath) {
    mkdirIn("c/out");
    writeFile(c + "/out/old.txt", "old");
    writeFile(c + "/elsewhere.txt", "kept");
    ASSERT_EQ(::symlink((c + "/elsewhere.txt").c_str(), (c + "/out/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink((c + "/nowhere.txt").c_str(), (c + "/out/dangling.txt").c_str()), 0);
    ::usleep(100000);
    dos::Directory dir;
    ASSERT_EQ(dir.open("C:\\OUT"), dos::kOk);
    ASSERT_TRUE(dir.current());
    dos::PathState st;
    ASSERT_EQ(dir.state("OLD.TXT", st), dos::kOk);
    const std::uint64_t reads = dos::directoryReads();
    std::vector<PlaceCase> cases(std::begin(kPlaceCases), std::end(kPlaceCases));
    cases.push_back({"DANGLING.TXT", true, dos::kAccessDenied, "dangling.txt", nullptr});
    for (const PlaceCase& k : cases) {
        const std::vector<std::string> before = hostNames(c + "/out");
        dos::File f;
        ASSERT_EQ(f.createUnnamedIn(dir, k.name), dos::kOk) << k.name;
        if (!f.unnamed()) GTEST_SKIP() << "this file system has no files without a name";
        std::size_t written = 0;
        ASSERT_EQ(writeAll(f, "data", written), dos::kOk);
        EXPECT_EQ(hostNames(c + "/out"), before) << k.name;
        EXPECT_EQ(f.placeUnnamedIn(dir, k.name, k.replace), k.rc) << k.name;
        ASSERT_EQ(f.close(), dos::kOk);
        struct stat lst {};
        ASSERT_EQ(::lstat((c + "/out/" + k.host).c_str(), &lst), 0);
        if (k.after) {
            EXPECT_EQ(readFile(c + "/out/" + k.host), k.after) << k.name;
            EXPECT_TRUE(S_ISREG(lst.st_mode)) << k.name;
        } else {
            EXPECT_TRUE(S_ISLNK(lst.st_mode)) << k.name;
        }
    }
    EXPECT_EQ(readFile(c + "/elsewhere.txt"), "kept");
    EXPECT_EQ(dos::directoryReads(), reads);
    expectKeptListingAsRead(c + "/out");
    // Made by another program while the file was written.
    dos::File f;
    ASSERT_EQ(dir.open("C:\\OUT"), dos::kOk);
    ASSERT_EQ(f.createUnnamedIn(dir, "LATE.TXT"), dos::kOk);
    std::size_t written = 0;
    ASSERT_EQ(writeAll(f, "ours", written), dos::kOk);
    ::usleep(20000);
    writeFile(c + "/out/Late.Txt", "theirs");
    EXPECT_EQ(f.placeUnnamedIn(dir, "LATE.TXT", true), dos::kOk);
    ASSERT_EQ(f.close(), dos::kOk);
    EXPECT_EQ(readFile(c + "/out/Late.Txt"), "ours");
    const std::vector<std::string> after = hostNames(c + "/out");
    EXPECT_EQ(std::count(after.begin(), after.end(), "late.txt"), 0);
    expectKeptListingAsRead(c + "/out");
}

// A file with no name that another thread made and wrote through an open
// directory's own handle becomes the file createUnnamedIn makes there, after
// the same checks (a refusal closes it). Where the layer must see every
// write itself (a write-protected drive, one with a size limit, an injected
// fault, too little room) no such handle is given.
TEST_F(DosFiles, AFileMadeThroughADirectorysOwnHandleIsTakenAfterTheSameChecks) {
    mkdirIn("c/out");
    auto made = [](dos::Directory& dir) {
        const int h = dir.handleForUnnamedFiles(0);
        if (h < 0) return -1;
        const int fd = ::openat(h, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        ::close(h);
        if (fd >= 0 && ::pwrite(fd, "data", 4, 0) != 4) return -1;
        return fd;
    };
    {
        dos::Directory dir;
        ASSERT_EQ(dir.open("C:\\OUT"), dos::kOk);
        const int fd = made(dir);
        if (fd < 0) GTEST_SKIP() << "this file system has no files without a name";
        dos::File f;
        ASSERT_EQ(f.createUnnamedIn(dir, "NEW.TXT", fd), dos::kOk);
        EXPECT_TRUE(f.unnamed());
        EXPECT_EQ(f.placeUnnamedIn(dir, "NEW.TXT", false), dos::kOk);
        ASSERT_EQ(f.close(), dos::kOk);
        EXPECT_EQ(readFile(c + "/out/new.txt"), "data");
        EXPECT_EQ(dir.handleForUnnamedFiles(std::int64_t{1} << 62), -1);
    }
    // The drive write-protected once a file was made: the check refuses,
    // and the file made goes.
    {
        dos::Directory dir;
        ASSERT_EQ(dir.open("C:\\OUT"), dos::kOk);
        const int fd = made(dir);
        ASSERT_GE(fd, 0);
        useTable("C: " + c + " readonly\n");
        ASSERT_EQ(dir.open("C:\\OUT"), dos::kOk);
        EXPECT_EQ(dir.handleForUnnamedFiles(0), -1);
        dos::File f;
        EXPECT_NE(f.createUnnamedIn(dir, "NEW2.TXT", fd), dos::kOk);
        EXPECT_FALSE(f.isOpen());
        EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    }
    {
        useTable("C: " + c + " capacity=100000000\n");
        dos::Directory dir;
        ASSERT_EQ(dir.open("C:\\OUT"), dos::kOk);
        EXPECT_EQ(dir.handleForUnnamedFiles(0), -1);
    }
    setenv("QUB_DOSFAULTS", (c + "/out/x.txt=5").c_str(), 1);
    useTable("C: " + c + "\n");
    dos::Directory dir;
    ASSERT_EQ(dir.open("C:\\OUT"), dos::kOk);
    EXPECT_EQ(dir.handleForUnnamedFiles(0), -1);
}

// An open file's writes may be gathered into larger ones only where the
// host's plain writes fail where this layer's would.
TEST_F(DosFiles, WritesGatherOnlyWhereThePlainWritesFailAlike) {
    struct Case {
        const char* what;
        std::string table, faults;
        std::int64_t room;
        bool gathers;
    };
    const std::vector<Case> cases = {
        {"a plain drive", "C: " + c + "\n", "", 0, true},
        {"more room asked than there is", "C: " + c + "\n", "", std::int64_t{1} << 62, false},
        {"a write-protected drive", "C: " + c + " readonly\n", "", 0, false},
        {"a drive with a size limit", "C: " + c + " capacity=100000000\n", "", 0, false},
        {"an injected fault", "C: " + c + "\n", c + "/other.txt=5", 0, false},
    };
    writeFile(c + "/out.txt", "data");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.faults.empty())
            unsetenv("QUB_DOSFAULTS");
        else
            setenv("QUB_DOSFAULTS", k.faults.c_str(), 1);
        useTable(k.table);
        dos::File f;
        ASSERT_EQ(f.open("C:\\OUT.TXT", dos::OpenMode::Read), dos::kOk);
        EXPECT_EQ(f.writesMayGather(k.room), k.gathers);
        // A file open for reading holds nothing back.
        EXPECT_FALSE(f.gatherWrites(k.room));
        ASSERT_EQ(f.close(), dos::kOk);
        EXPECT_FALSE(f.writesMayGather(0));
        ASSERT_EQ(f.open("C:\\OUT.TXT", k.table.find("readonly") == std::string::npos
                                            ? dos::OpenMode::ReadWrite
                                            : dos::OpenMode::Read),
                  dos::kOk);
        EXPECT_EQ(f.gatherWrites(k.room),
                  k.gathers && k.table.find("readonly") == std::string::npos);
        ASSERT_EQ(f.close(), dos::kOk);
    }
}

namespace {

// The host's size of a file, as another program sees it.
long long hostSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Bytes of a length and a seed.
std::string bytesOf(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i, seed = seed * 1103515245u + 12345u)
        s[i] = static_cast<char>(seed >> 16);
    return s;
}

}  // namespace

// A file whose writes gather leaves, step by step, what the same calls
// leave on a file written plainly: appends, headers written again inside
// and before what is held, a seek past the end, writes larger than what is
// held at most, reads, truncation, its time, and the close. Until then the
// host sees less of it: the writes are held back.
TEST_F(DosFiles, GatheredWritesLeaveWhatPlainWritesLeave) {
    enum class Op { Write, Seek, SeekEnd, Read, Truncate, SetTime };
    struct Step {
        Op op;
        long long at;  // Seek: the position; Write: the byte count
    };
    const std::vector<Step> steps = {
        {Op::Write, 29},  {Op::Write, 35},     {Op::Write, 14000},  {Op::Seek, 29},
        {Op::Write, 35},  {Op::SeekEnd, 0},    {Op::Write, 900000}, {Op::Write, 200000},
        {Op::Seek, 64},   {Op::Write, 35},     {Op::SeekEnd, 0},    {Op::Write, 3000000},
        {Op::Write, 10},  {Op::Seek, 5000000}, {Op::Write, 7},      {Op::Seek, 100},
        {Op::Read, 5000}, {Op::Write, 300},    {Op::SeekEnd, 0},    {Op::Write, 1048576},
        {Op::Write, 1},   {Op::Seek, 4000000}, {Op::Truncate, 0},   {Op::Write, 20},
        {Op::SetTime, 0}, {Op::Write, 50000},
    };
    dos::File plain, gathered;
    ASSERT_EQ(plain.create("C:\\PLAIN.BIN"), dos::kOk);
    ASSERT_EQ(gathered.create("C:\\HELD.BIN"), dos::kOk);
    ASSERT_TRUE(gathered.gatherWrites(0));
    bool heldBack = false;
    unsigned seed = 1;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& k = steps[i];
        std::array<std::string, 2> read;
        std::array<dos::File*, 2> files = {&plain, &gathered};
        for (std::size_t f = 0; f < 2; ++f) {
            dos::File& file = *files[f];
            std::size_t n = 0;
            switch (k.op) {
                case Op::Write: {
                    const std::string data = bytesOf(static_cast<std::size_t>(k.at), seed);
                    ASSERT_EQ(file.write(data.data(), data.size(), n), dos::kOk);
                    EXPECT_EQ(n, data.size());
                    break;
                }
                case Op::Seek:
                    ASSERT_EQ(file.seek(k.at), dos::kOk);
                    break;
                case Op::SeekEnd:
                    ASSERT_EQ(file.seek(file.size()), dos::kOk);
                    break;
                case Op::Read:
                    read[f].resize(static_cast<std::size_t>(k.at));
                    ASSERT_EQ(file.read(read[f].data(), read[f].size(), n), dos::kOk);
                    read[f].resize(n);
                    break;
                case Op::Truncate:
                    ASSERT_EQ(file.truncate(), dos::kOk);
                    break;
                case Op::SetTime:
                    ASSERT_EQ(file.setTime(0x5A210000u), dos::kOk);
                    break;
            }
        }
        ++seed;
        EXPECT_TRUE(read[0] == read[1]);
        EXPECT_EQ(plain.position(), gathered.position());
        EXPECT_EQ(plain.size(), gathered.size());
        if (hostSize(gathered.hostPath()) < plain.size()) heldBack = true;
        // What reads, truncates or sets the time finds everything written.
        if (k.op == Op::Read || k.op == Op::Truncate || k.op == Op::SetTime) {
            EXPECT_TRUE(readFile(gathered.hostPath()) == readFile(plain.hostPath()));
        }
    }
    EXPECT_TRUE(heldBack);
    std::uint32_t plainTime = 0, heldTime = 0;
    ASSERT_EQ(plain.getTime(plainTime), dos::kOk);
    ASSERT_EQ(gathered.getTime(heldTime), dos::kOk);
    EXPECT_EQ(plainTime, heldTime);
    ASSERT_EQ(plain.close(), dos::kOk);
    ASSERT_EQ(gathered.close(), dos::kOk);
    EXPECT_TRUE(readFile(c + "/held.bin") == readFile(c + "/plain.bin"));
}

// flush hands over what is held back at once; dropHeldWrites forgets it;
// a File destroyed open, or a process that exits without closing it,
// writes it as its writes would have been.
TEST_F(DosFiles, HeldWritesGoOutOnFlushAndAtTheEnd) {
    const std::string data = bytesOf(70000, 3);
    std::size_t n = 0;
    {
        dos::File f;
        ASSERT_EQ(f.create("C:\\A.BIN"), dos::kOk);
        ASSERT_TRUE(f.gatherWrites(0));
        ASSERT_EQ(f.write(data.data(), data.size(), n), dos::kOk);
        EXPECT_EQ(hostSize(c + "/a.bin"), 0);
        bool whole = false;
        ASSERT_EQ(f.flush(whole), dos::kOk);
        EXPECT_TRUE(whole);
        EXPECT_TRUE(readFile(c + "/a.bin") == data);
        ASSERT_EQ(f.write("kept", 4, n), dos::kOk);
    }
    EXPECT_TRUE(readFile(c + "/a.bin") == data + "kept");
    {
        dos::File f;
        ASSERT_EQ(f.open("C:\\A.BIN", dos::OpenMode::ReadWrite), dos::kOk);
        ASSERT_TRUE(f.gatherWrites(0));
        ASSERT_EQ(f.write("dropped", 7, n), dos::kOk);
        f.dropHeldWrites();
        ASSERT_EQ(f.close(), dos::kOk);
    }
    EXPECT_TRUE(readFile(c + "/a.bin") == data + "kept");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dos::File* f = new dos::File;
        const bool ok = f->create("C:\\B.BIN") == dos::kOk && f->gatherWrites(0) &&
                        f->write(data.data(), data.size(), n) == dos::kOk;
        std::exit(ok ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(readFile(c + "/b.bin") == data);
}

// With less room on the drive than asked, nothing is held back; and once a
// piece handed over leaves less than that, the writes go out one by one
// again, where each meets what it meets.
TEST_F(DosFiles, WritesStopGatheringWhenTheDriveRunsShortOfRoom) {
    const auto freeBytes = [&] {
        struct statvfs v {};
        return ::statvfs(c.c_str(), &v) == 0
                   ? static_cast<std::int64_t>(v.f_bavail) * static_cast<std::int64_t>(v.f_frsize)
                   : -1;
    };
    dos::File f;
    ASSERT_EQ(f.create("C:\\A.BIN"), dos::kOk);
    EXPECT_FALSE(f.gatherWrites(std::int64_t{1} << 62));
    // Room for this file's first megabytes and not much more.
    const std::int64_t room = freeBytes() - (std::int64_t{3} << 20);
    ASSERT_TRUE(f.gatherWrites(room));
    const std::string piece = bytesOf(600000, 4);
    std::size_t n = 0;
    long long written = 0;
    bool held = true;
    for (int i = 0; i < 60 && held; ++i) {
        ASSERT_EQ(f.write(piece.data(), piece.size(), n), dos::kOk);
        written += static_cast<long long>(n);
        held = hostSize(c + "/a.bin") < written;
    }
    // Other programs share the drive: where they gave back more than this
    // file took, the room is still there.
    if (held && freeBytes() >= room - (std::int64_t{2} << 20))
        GTEST_SKIP() << "the drive's free space grew meanwhile";
    EXPECT_FALSE(held);
    ASSERT_EQ(f.write(piece.data(), piece.size(), n), dos::kOk);
    written += static_cast<long long>(n);
    EXPECT_EQ(hostSize(c + "/a.bin"), written);
    ASSERT_EQ(f.close(), dos::kOk);
}

// How extraction puts a file in place: a hidden sibling, its attributes set
// through the open file, then the rename. The file gets what setAttr by its
// name gives one made the plain way (mode, extended attribute, the
// attribute byte read back), and the directory is never read again.
TEST_F(DosFiles, ASiblingGivenAttributesThroughItsHandleIsPlacedAsSetAttrWouldLeaveIt) {
    mkdirIn("c/out");
    mkdirIn("c/ref");
    ::usleep(100000);
    std::vector<std::pair<std::string, std::string>> names;
    ASSERT_EQ(dos::dosNamesOf(c + "/out", names), dos::kOk);
    ASSERT_EQ(dos::dosNamesOf(c + "/ref", names), dos::kOk);
    ASSERT_EQ(dos::dosNamesOf(c, names), dos::kOk);
    const std::uint64_t reads = dos::directoryReads();
    const std::uint8_t attrs[] = {dos::kArchive,
                                  0,
                                  dos::kReadOnly,
                                  dos::kReadOnly | dos::kArchive,
                                  dos::kHidden,
                                  dos::kSystem | dos::kHidden | dos::kArchive,
                                  dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive};
    int i = 0;
    for (std::uint8_t attr : attrs) {
        char name[40], ref[40];
        std::snprintf(name, sizeof name, "C:\\OUT\\F%03d.TXT", i);
        std::snprintf(ref, sizeof ref, "C:\\REF\\F%03d.TXT", i);
        ++i;
        dos::File f;
        std::size_t written = 0;
        ASSERT_EQ(f.createSibling(name), dos::kOk);
        ASSERT_EQ(writeAll(f, "data", written), dos::kOk);
        ASSERT_EQ(f.setAttr(attr), dos::kOk);
        const std::string host = f.hostPath();
        ASSERT_EQ(f.close(), dos::kOk);
        ASSERT_EQ(dos::placeFile(host, name, true, false), dos::kOk);

        dos::File g;
        ASSERT_EQ(g.create(ref), dos::kOk);
        ASSERT_EQ(g.close(), dos::kOk);
        ASSERT_EQ(dos::setAttr(ref, attr), dos::kOk);

        std::uint8_t placed = 0, made = 0;
        ASSERT_EQ(dos::getAttr(name, placed), dos::kOk);
        ASSERT_EQ(dos::getAttr(ref, made), dos::kOk);
        EXPECT_EQ(placed, made) << int(attr);
        std::string placedHost, madeHost;
        ASSERT_EQ(dos::toHost(name, placedHost), dos::kOk);
        ASSERT_EQ(dos::toHost(ref, madeHost), dos::kOk);
        struct stat a, b;
        ASSERT_EQ(::stat(placedHost.c_str(), &a), 0);
        ASSERT_EQ(::stat(madeHost.c_str(), &b), 0);
        EXPECT_EQ(a.st_mode, b.st_mode) << int(attr);
        char ta[16] = {}, tb[16] = {};
        EXPECT_EQ(::getxattr(placedHost.c_str(), "user.DOSATTRIB", ta, sizeof ta - 1),
                  ::getxattr(madeHost.c_str(), "user.DOSATTRIB", tb, sizeof tb - 1));
        EXPECT_STREQ(ta, tb) << int(attr);
        EXPECT_EQ(readFile(placedHost), "data");
    }
    EXPECT_EQ(dos::directoryReads(), reads);
    EXPECT_EQ(expectKeptListingAsRead(c + "/out").size(), std::size(attrs));
}

// A replacement refuses what DOS refuses and needs an existing source.
TEST_F(DosFiles, ReplaceFileRefusesAReadOnlyTargetAndAMissingSource) {
    writeFile(c + "/new.&&&", "new");
    writeFile(c + "/old.txt", "old");
    ::chmod((c + "/old.txt").c_str(), 0444);
    EXPECT_EQ(dos::replaceFile("C:\\NEW.&&&", "C:\\OLD.TXT"), dos::kAccessDenied);
    EXPECT_EQ(readFile(c + "/old.txt"), "old");
    EXPECT_EQ(dos::replaceFile("C:\\NONE.&&&", "C:\\X.TXT"), dos::kFileNotFound);
    EXPECT_EQ(dos::replaceFile("C:\\NEW.&&&", "C:\\X.TXT"), dos::kOk);
    EXPECT_EQ(readFile(c + "/x.txt"), "new");
}

// Directories resolved before are checked against the host: one renamed
// away or put back anew, or a name taken on the host, is seen at once.
TEST_F(DosFiles, AKeptDirectoryNoticesWhatChangedOnTheHost) {
    mkdirIn("c/a");
    mkdirIn("c/a/b");
    writeFile(c + "/a/b/f.txt", "first");
    dos::File f;
    ASSERT_EQ(f.open("C:\\A\\B\\F.TXT", dos::OpenMode::Read), dos::kOk);
    f.close();
    ASSERT_EQ(::rename((c + "/a").c_str(), (c + "/x").c_str()), 0);
    EXPECT_EQ(f.open("C:\\A\\B\\F.TXT", dos::OpenMode::Read), dos::kPathNotFound);
    mkdirIn("c/a");
    mkdirIn("c/a/b");
    writeFile(c + "/a/b/f.txt", "second");
    ASSERT_EQ(f.open("C:\\A\\B\\F.TXT", dos::OpenMode::Read), dos::kOk);
    char buf[16] = {};
    std::size_t got = 0;
    ASSERT_EQ(f.read(buf, sizeof buf, got), dos::kOk);
    EXPECT_EQ(std::string(buf, got), "second");
    f.close();
    // The directory a kept path leads to, gone and made a file.
    ASSERT_EQ(::unlink((c + "/a/b/f.txt").c_str()), 0);
    ASSERT_EQ(::rmdir((c + "/a/b").c_str()), 0);
    writeFile(c + "/a/b", "");
    EXPECT_EQ(f.open("C:\\A\\B\\F.TXT", dos::OpenMode::Read), dos::kPathNotFound);
}

}  // namespace

namespace {

// True when another process's lock (another open of the file) could take
// the file now: no one holds it.
bool lockFree(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

bool present(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// A sibling is locked from its creation until it is put in place or
// removed, the File closed or not, so another run never takes it for one a
// killed run left.
TEST_F(DosFiles, ASiblingIsLockedUntilItIsPlacedOrRemoved) {
    dos::File f;
    ASSERT_EQ(f.createSibling("C:\\X.QUB"), dos::kOk);
    const std::string first = f.hostPath();
    EXPECT_FALSE(lockFree(first));
    ASSERT_EQ(f.close(), dos::kOk);
    EXPECT_FALSE(lockFree(first));
    ASSERT_EQ(dos::placeFile(first, "C:\\X.QUB", false, true), dos::kOk);
    EXPECT_TRUE(lockFree(c + "/x.qub"));

    ASSERT_EQ(f.createSibling("C:\\Y.QUB"), dos::kOk);
    const std::string second = f.hostPath();
    f.close();
    EXPECT_FALSE(lockFree(second));
    ASSERT_EQ(dos::eraseHost(second), dos::kOk);
    EXPECT_FALSE(present(second));
}

// The first sibling made in a directory removes there what killed runs
// left: this user's unlocked plain files of the siblings' own name pattern,
// and nothing else.
TEST_F(DosFiles, TheFirstSiblingInADirectoryRemovesTheStaleOnes) {
    writeFile(c + "/.qubab12cd.&&&", "left by a killed run");
    writeFile(c + "/.qubzz99zz.&&&", "held by a live run");
    const int held = ::open((c + "/.qubzz99zz.&&&").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Names that are not the pattern, or not plain files, stay.
    const std::vector<std::string> kept = {"/x.&&&",           "/.qubAB12CD.&&&", "/.qubab12c.&&&",
                                           "/.qubab12cde.&&&", "/qubab12cd.&&&",  "/.qubab12cd.&&"};
    for (const std::string& n : kept) writeFile(c + n, "a user's own");
    ASSERT_EQ(::mkdir((c + "/.qubdir000.&&&").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((c + "/x.&&&").c_str(), (c + "/.qublink00.&&&").c_str()), 0);
    // Another user's (only root can make one here).
    writeFile(c + "/.qubother0.&&&", "another user's");
    const bool otherOwner = ::chown((c + "/.qubother0.&&&").c_str(), 65534, 65534) == 0;

    dos::File f;
    ASSERT_EQ(f.createSibling("C:\\X.QUB"), dos::kOk);
    EXPECT_FALSE(present(c + "/.qubab12cd.&&&"));
    EXPECT_TRUE(present(c + "/.qubzz99zz.&&&"));
    for (const std::string& n : kept) EXPECT_EQ(readFile(c + n), "a user's own") << n;
    EXPECT_TRUE(present(c + "/.qubdir000.&&&"));
    EXPECT_TRUE(present(c + "/.qublink00.&&&"));
    EXPECT_TRUE(present(c + "/x.&&&"));
    EXPECT_EQ(present(c + "/.qubother0.&&&"), otherOwner);
    ASSERT_EQ(dos::eraseHost(f.hostPath()), dos::kOk);

    // A directory is looked at once a process: the next directory's first
    // sibling cleans that one.
    ::close(held);
    ASSERT_EQ(::mkdir((c + "/sub").c_str(), 0700), 0);
    writeFile(c + "/sub/.qubzz99zz.&&&", "left");
    ASSERT_EQ(f.createSibling("C:\\SUB\\X.QUB"), dos::kOk);
    EXPECT_FALSE(present(c + "/sub/.qubzz99zz.&&&"));
    ASSERT_EQ(dos::eraseHost(f.hostPath()), dos::kOk);
}
