// The self-extractor's library: its own image length, host names made safe,
// and the archive walk with its questions, against archives built byte by
// byte.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "sfx/elf_image.h"
#include "tests/sfx/sfx_fixture.h"

namespace sfxtest {
namespace {

using sfx::ReplaceAnswer;

// Checks the self-extractor in three steps: where its stub ends, how stored DOS names turn into
// host names, and what a whole extraction leaves on disk and prints. The name tests call one
// function per table row. The extraction tests make a Scratch, which changes the current
// directory, run a built archive through extractImage and then look at the results by relative
// path. Scratch therefore has to come before the first relative file access, and each row of an
// extraction table gets its own, so that no file carries over.
TEST(ImageLength, IsTheStubSizeWhateverFollowsIt) {
    const std::string stub = readFile(std::string(QUB_BIN_DIR) + "/QUBSFX.OVL");
    // readFile returns an empty string for a file it cannot open, so this stops the test when the
    // overlay is missing. The cut case below also needs a stub longer than the 200 bytes it keeps.
    ASSERT_GT(stub.size(), 1000u);
    Scratch scratch;
    struct Case {
        std::string bytes;
        std::int64_t expected;
    };
    // A tail that looks like an archive, or even like another ELF header,
    // changes nothing: the length comes from the headers at the start.
    const Case cases[] = {
        {stub, static_cast<std::int64_t>(stub.size())},
        {stub + buildArchive({{"A", "TXT", "", "abc"}}), static_cast<std::int64_t>(stub.size())},
        {stub + stub, static_cast<std::int64_t>(stub.size())},
        {stub.substr(0, 200), -1},  // its headers point past the end
        {"#!/bin/sh\necho not an image\n", -1},
        {"", -1},
    };
    // All cases share one path. writeFile truncates it, so the empty case leaves a file of no
    // bytes and not the previous image.
    for (const Case& c : cases) {
        const std::string path = scratch.root + "/image";
        writeFile(path, c.bytes);
        int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(sfx::elfImageLength(fd), c.expected) << c.bytes.size();
        ::close(fd);
    }
}

// Letters become lower case, and bytes unfit for a host name become one underscore each: ESC, "[",
// "2", "J" gives "__2j". Dots inside the name are replaced too, so ".." cannot come out as the
// parent directory. An empty name gives an empty result even when there is an extension.
TEST(HostNames, StoredNamesBecomeSafeLowerCaseHostNames) {
    struct Case {
        std::string name, ext, expected;
    };
    const Case cases[] = {
        {"README", "TXT", "readme.txt"},
        {"NOEXT", "", "noext"},
        {"A*B?", "C/D", "a_b_.c_d"},
        {"..", "", "__"},
        {".", "", "_"},
        {"", "", ""},  // no name: not extracted
        {"", "TXT", ""},
        {"\x1B[2J", "", "__2j"},
        {"A B+C", "[,]", "a_b_c.___"},
        {"CAF\x82", "TXT", "caf_.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(sfx::hostFileName(c.name, c.ext), c.expected) << c.name;
}

// Only the backslash separates components. Drive letters, leading separators and "." or ".."
// components are dropped, while a slash is an ordinary character and becomes an underscore. A
// result that is not empty ends in "/", so a file name can be appended directly.
TEST(HostNames, StoredPathsStayBelowTheCurrentDirectory) {
    struct Case {
        std::string stored, expected;
    };
    const Case cases[] = {
        {"", ""},
        {"SUB\\", "sub/"},
        {"SUB\\DEEP\\", "sub/deep/"},
        {"..\\..\\ETC\\", "etc/"},
        {"C:\\WINDOWS\\", "windows/"},
        {"\\ROOT\\.\\X\\", "root/x/"},
        {"A/B\\", "a_b/"},
    };
    for (const Case& c : cases) EXPECT_EQ(sfx::hostDirPath(c.stored), c.expected) << c.stored;
}

TEST(Extraction, RestoresFilesWithPathsTimesAndReadOnlyMode) {
    Scratch scratch;
    ScriptConsole console;
    const std::string big(70000, 'b');
    // The sizes exercise the block layout of buildArchive: 70000 bytes are stored as blocks of
    // 32000, 32000 and 6000, and the empty file has no block at all.
    std::vector<Item> items = {{"A", "TXT", "", "first"},
                               {"BIG", "BIN", "SUB\\DEEP\\", big},
                               {"EMPTY", "", "", ""},
                               {"RO", "TXT", "", "read only"}};
    std::string archive = buildArchive(items, "Welcome\r\n\x1B[31mred");
    // The last entry has the read-only attribute.
    const std::size_t last = archive.rfind(std::string("RO\0\0\0\0\0\0TXT", 11)) - 21;
    // The name field starts 21 bytes into an entry, so the match less 21 is the entry's first
    // byte, and the DOS attribute byte lies 14 further on. It goes from 20h (archive) to 21h
    // (archive and read-only). Any change to the entry header in buildArchive has to be followed
    // here.
    archive[last + 14] = 0x21;
    sfx::Summary summary;
    EXPECT_EQ(extractImage(scratch, archive, console, {}, &summary), sfx::kExitOk) << console.all();
    // The count matters for the empty file: its contents alone would read the same if it had not
    // been created.
    EXPECT_EQ(summary.extracted, 4);
    EXPECT_EQ(readFile("a.txt"), "first");
    EXPECT_EQ(readFile("sub/deep/big.bin"), big);
    EXPECT_EQ(readFile("empty"), "");
    EXPECT_EQ(readFile("ro.txt"), "read only");
    struct stat st;
    ASSERT_EQ(::stat("ro.txt", &st), 0);
    // None of the owner, group and other write bits may be set.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    // 15 June 2024 12:30:20, local time.
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 5 are June 2024. The fields match the
    // packed time that buildArchive puts into every entry.
    t.tm_year = 124, t.tm_mon = 5, t.tm_mday = 15, t.tm_hour = 12, t.tm_min = 30, t.tm_sec = 20;
    // A negative value lets mktime work out whether daylight saving time applies, so the test
    // holds in any time zone.
    t.tm_isdst = -1;
    ASSERT_EQ(::stat("a.txt", &st), 0);
    EXPECT_EQ(st.st_mtime, std::mktime(&t));
    // The comment reaches the terminal without its control bytes.
    ASSERT_FALSE(console.lines.empty());
    // The carriage return is dropped, the line feed stays, and ESC is shown as a question mark.
    // The whole comment arrives as a single line() call.
    EXPECT_EQ(console.lines[0], "Welcome\n?[31mred");
    // Index 2 is the second entry, because the comment takes index 0 although it holds a line
    // feed.
    EXPECT_EQ(console.lines[2], "sub/deep/big.bin   CRC OK");
}

// All three names exist beforehand, so every entry collides. All settles its own file and the
// later ones, which leaves one question. Quit leaves its own file alone and ends the run, so "c"
// is never asked about and two questions remain.
TEST(Extraction, ReplaceQuestionYesNoAllAndQuit) {
    struct Case {
        std::vector<ReplaceAnswer> answers;
        std::string a, b, c;  // contents afterwards
        std::size_t questions;
    };
    const Case cases[] = {
        {{ReplaceAnswer::Yes, ReplaceAnswer::No, ReplaceAnswer::Yes}, "new", "old", "new", 3},
        {{ReplaceAnswer::All}, "new", "new", "new", 1},
        {{ReplaceAnswer::No, ReplaceAnswer::Quit}, "old", "old", "old", 2},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        for (const char* n : {"a", "b", "c"}) writeFile(n, "old");
        ScriptConsole console;
        console.answers.assign(c.answers.begin(), c.answers.end());
        extractImage(
            scratch,
            buildArchive({{"A", "", "", "new"}, {"B", "", "", "new"}, {"C", "", "", "new"}}),
            console);
        EXPECT_EQ(readFile("a"), c.a);
        EXPECT_EQ(readFile("b"), c.b);
        EXPECT_EQ(readFile("c"), c.c);
        EXPECT_EQ(console.asked.size(), c.questions);
    }
}

// Both entries are keyed with the same password, and the script holds just one answer. A second
// question would raise the count to 2, so the count shows that the first answer serves both
// entries, right or wrong.
TEST(Extraction, PasswordIsAskedOnceAndAWrongOneFailsTheChecksum) {
    struct Case {
        std::string given;
        int exit;
        bool restored;
    };
    for (const Case& c : {Case{"opensesame", sfx::kExitOk, true}, Case{"wrong", 1, false}}) {
        Scratch scratch;
        ScriptConsole console;
        console.passwords = {c.given};
        int rc = extractImage(scratch,
                              buildArchive({{"S1", "TXT", "", "one", "opensesame"},
                                            {"S2", "TXT", "", "two", "opensesame"}}),
                              console);
        EXPECT_EQ(rc, c.exit) << console.all();
        EXPECT_EQ(console.passwordQuestions, 1);
        EXPECT_EQ(exists("s1.txt"), c.restored);
        EXPECT_EQ(exists("s2.txt"), c.restored);
        if (!c.restored) {
            EXPECT_NE(console.all().find("s1.txt   Bad CRC! File not extracted."),
                      std::string::npos)
                << console.all();
        }
        EXPECT_TRUE(hiddenSiblings().empty());
    }
}

// The replace question is answered Yes, yet the old file has to survive, because the new data
// fails its checksum. The extractor's own temporary file must be gone as well.
TEST(Extraction, BadEntryKeepsTheGoodFileAndTheUsersTemporaryName) {
    Scratch scratch;
    writeFile("a.txt", "good old file");
    writeFile("a.&&&", "a file of the user's");
    ScriptConsole console;
    console.answers = {ReplaceAnswer::Yes};
    Item bad{"A", "TXT", "", "new data"};
    bad.breakChecksum = true;
    EXPECT_EQ(extractImage(scratch, buildArchive({bad}), console), sfx::kExitSomeFailed);
    EXPECT_EQ(readFile("a.txt"), "good old file");
    EXPECT_EQ(readFile("a.&&&"), "a file of the user's");
    EXPECT_TRUE(hiddenSiblings().empty());
}

// The temporary files are hidden and locked: a user's own "NAME.&&&" is
// never in the way nor touched, and one a killed run left (unlocked) goes
// with the next run in its directory, while one a live run holds stays.
TEST(Extraction, LeavesTheUsersTemporaryNamesAndSweepsWhatAKilledRunLeft) {
    Scratch scratch;
    ASSERT_EQ(::mkdir("sub", 0755), 0);
    writeFile("a.&&&", "a file of the user's");
    writeFile("sub/b.&&&", "another of the user's");
    writeFile(".qubkilled.&&&", "left by a kill");
    writeFile("sub/.qubkill02.&&&", "left by a kill");
    writeFile(".qubalive1.&&&", "being written");
    const int live = ::open(".qubalive1.&&&", O_RDONLY);
    ASSERT_GE(live, 0);
    // flock belongs to the open file description, so this lock conflicts with a separate open even
    // within the same process and can stand in for another running extractor. Closing the
    // descriptor releases it, which is why it stays open until the extraction has returned.
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);
    ScriptConsole console;
    const int rc = extractImage(
        scratch, buildArchive({{"A", "TXT", "", "one"}, {"B", "TXT", "SUB\\", "two"}}), console);
    ::close(live);
    EXPECT_EQ(rc, sfx::kExitOk) << console.all();
    EXPECT_EQ(readFile("a.txt"), "one");
    EXPECT_EQ(readFile("sub/b.txt"), "two");
    EXPECT_EQ(readFile("a.&&&"), "a file of the user's");
    EXPECT_EQ(readFile("sub/b.&&&"), "another of the user's");
    EXPECT_EQ(hiddenSiblings(), std::vector<std::string>{".qubalive1.&&&"});
    EXPECT_TRUE(hiddenSiblings("sub").empty());
}

// Three ways out of the current directory are tried: a directory that is a link, a file name that
// is a link, and a stored path with parent components. Only the first is refused, which makes the
// exit code kExitSomeFailed; the other two are restored inside the directory.
TEST(Extraction, NeverWritesThroughASymbolicLink) {
    Scratch scratch;
    ASSERT_EQ(::symlink(scratch.outside.c_str(), "sub"), 0);
    writeFile(scratch.outside + "/target", "outside");
    ASSERT_EQ(::symlink((scratch.outside + "/target").c_str(), "b.txt"), 0);
    ScriptConsole console;
    // One answer is enough: only b.txt is both present and reachable, and it is present as a link.
    console.answers = {ReplaceAnswer::Yes};
    int rc = extractImage(scratch,
                          buildArchive({{"A", "TXT", "SUB\\", "into the link?"},
                                        {"B", "TXT", "", "replaces the link"},
                                        {"C", "TXT", "..\\..\\", "up and out?"}}),
                          console);
    EXPECT_EQ(rc, sfx::kExitSomeFailed);
    EXPECT_FALSE(exists(scratch.outside + "/a.txt"));
    EXPECT_NE(console.all().find("sub/a.txt   Not extracted: the path leads through a link"),
              std::string::npos);
    // The link itself is replaced by the file; what it pointed to stays.
    struct stat st;
    // lstat looks at the name itself. stat would follow a surviving link and report its regular
    // target.
    ASSERT_EQ(::lstat("b.txt", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFile("b.txt"), "replaces the link");
    EXPECT_EQ(readFile(scratch.outside + "/target"), "outside");
    EXPECT_EQ(readFile("c.txt"), "up and out?");
    EXPECT_FALSE(exists(scratch.root + "/c.txt"));
}

TEST(Extraction, DamagedOrMissingArchivesEndWithAMessage) {
    // The archive header is 12 bytes without a comment, so the first entry starts at offset 12,
    // with its two-byte tag first and its four-byte length at offset 2 of the entry.
    const std::string good = buildArchive({{"A", "TXT", "", "abc"}, {"B", "TXT", "", "def"}});
    struct Case {
        std::string name;
        std::string archive;
        int exit;
        std::string message;
    };
    std::string shortLength = good;
    // The length was 41: 35 bytes of header, 3 of block header and 3 of data. Its low byte becomes
    // 10.
    shortLength[12 + 2] = 10;  // entry length below its own header
    std::string pastEnd = good;
    // This is the highest byte of the little-endian length, so the entry now claims 7F000029h
    // bytes.
    pastEnd[12 + 5] = 0x7F;
    std::string badTag = good;
    badTag[12] = 0;
    std::string newer = good;
    // Byte 2 of the archive header is the version, 22h in a readable archive. A higher one is
    // refused before any entry is read, hence kExitNoArchive and not kExitSomeFailed.
    newer[2] = 0x23;
    const Case cases[] = {
        {"no archive", "", sfx::kExitNoArchive, "No QUB archive is attached to this program."},
        {"short", good.substr(0, 11), sfx::kExitNoArchive, "No QUB archive"},
        {"newer", newer, sfx::kExitNoArchive, "QUB 2.3 or higher is required."},
        {"length", shortLength, sfx::kExitSomeFailed, "damaged"},
        {"past end", pastEnd, sfx::kExitSomeFailed, "damaged"},
        {"tag", badTag, sfx::kExitSomeFailed, "damaged"},
        {"cut", good.substr(0, good.size() - 2), sfx::kExitSomeFailed, "damaged"},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        ScriptConsole console;
        EXPECT_EQ(extractImage(scratch, c.archive, console), c.exit) << c.name;
        EXPECT_NE(console.all().find(c.message), std::string::npos) << c.name << console.all();
    }
}

TEST(Extraction, PartsOfAMultipleVolumeSetAreRefused) {
    Scratch scratch;
    ScriptConsole console;
    Item part{"P", "BIN", "", "part"};
    // This flag alone makes the entry a volume part. The sound entry behind it shows that a
    // refusal skips just that entry and the walk goes on.
    part.flags = 1;
    EXPECT_EQ(extractImage(scratch, buildArchive({part, {"OK", "TXT", "", "fine"}}), console),
              sfx::kExitSomeFailed);
    EXPECT_FALSE(exists("p.bin"));
    EXPECT_EQ(readFile("ok.txt"), "fine");
}

}  // namespace
}  // namespace sfxtest
