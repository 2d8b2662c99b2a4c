// Extract, extract with path and test: archives written by the engine read
// back by the engine, the overwrite question, passwords, damaged entries and
// stored paths that try to leave the target directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "tests/engine/engine_sandbox.h"

namespace enginetest {
namespace {

// Each line differs from the next only in its number, so the text repeats enough to give a
// compressing method something to find. Zero lines give an empty string.
std::string crlfText(std::size_t lines) {
    std::string s;
    for (std::size_t i = 0; i < lines; ++i)
        s += "line " + std::to_string(i) + " of a text that repeats itself\r\n";
    return s;
}

// Two spellings of one archive are needed: archiveHost is the path on the host, read here to list
// the entries, and archive is the DOS path the engine is given. The items are made from the
// entries' offsets and not from names, so the archive must exist before the call, and after a
// change that moves entries the request has to be built again.
qub::Request extractRequest(const Sandbox& box, const std::string& verb,
                            const std::string& archiveHost, const std::string& archive,
                            const std::string& target) {
    qub::Request r = box.request(verb, archive);
    r.targetDir = target;
    r.items = offsetItems(listEntries(box.read(archiveHost)));
    return r;
}

class RoundTrip : public ::testing::TestWithParam<char> {};

// Packs six files with the method under test, extracts them with their paths and compares the
// bytes, then runs the test verb on the same archive. GetParam() is the method letter passed to
// addFiles. A failure shows the letter through the parameter of the test and the file through the
// name streamed after the comparison.
TEST_P(RoundTrip, EveryMethodIsExtractedAndTestedByteForByte) {
    Sandbox box;
    // The contents aim at the edges of a packer: no bytes at all, a single byte, long repeating
    // text, a CR without its LF, 70000 bytes with little to compress and 65000 equal bytes in a
    // nested directory. The host names are lower case while the request and the log use upper case
    // DOS names.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.dat", ""},
        {"one.dat", "x"},
        {"text.txt", crlfText(2000)},
        {"lonecr.txt", "a\rb\r\nc"},
        {"random.bin", pseudoRandom(70000, 7)},
        {"sub/deep/run.bin", std::string(65000, 'r')},
    };
    for (const auto& [name, data] : files) box.write(box.c(name), data);
    ASSERT_EQ(addFiles(box, "C:\\X.QUB",
                       {"EMPTY.DAT", "ONE.DAT", "TEXT.TXT", "LONECR.TXT", "RANDOM.BIN",
                        "SUB\\DEEP\\RUN.BIN"},
                       GetParam()),
              0);

    ::mkdir(box.c("out").c_str(), 0755);
    EngineRun run =
        box.run(extractRequest(box, "extractpath", box.c("x.qub"), "C:\\X.QUB", "C:\\OUT"));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    for (const auto& [name, data] : files) EXPECT_EQ(box.read(box.c("out/" + name)), data) << name;
    EXPECT_NE(run.last().find("C:\\OUT\\SUB\\DEEP\\RUN.BIN   CRC OK"), std::string::npos)
        << run.last();

    // The key is for the verdict box that ends a test. The target names a directory that was never
    // made, so that the last check can show that testing did not create it.
    run = box.run(extractRequest(box, "test", box.c("x.qub"), "C:\\X.QUB", "C:\\NOWHERE"), "Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::string screen = run.last();
    // Counts the verdicts by searching again one byte after the last match. The total must equal
    // the number of files, here 6, so the empty file needs its own CRC OK line as well.
    std::size_t oks = 0;
    for (std::size_t at = screen.find("   CRC OK"); at != std::string::npos;
         at = screen.find("   CRC OK", at + 1))
        ++oks;
    EXPECT_EQ(oks, files.size()) << screen;
    // Testing shows the short name, not a path, and writes nothing.
    EXPECT_NE(screen.find("RUN.BIN   CRC OK"), std::string::npos);
    EXPECT_EQ(screen.find("SUB\\DEEP"), std::string::npos);
    EXPECT_FALSE(box.exists(box.c("nowhere")));
}

INSTANTIATE_TEST_SUITE_P(Methods, RoundTrip, ::testing::Values('s', 'f', 'l', 'n', 'm'));

TEST(Extract, WithoutPathsEveryFileGoesIntoTheTargetDirectory) {
    Sandbox box;
    box.write(box.c("sub/a.txt"), "from sub");
    box.write(box.c("noext"), "no extension");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"SUB\\A.TXT", "NOEXT"}), 0);
    ::mkdir(box.c("out").c_str(), 0755);
    // The target ends in a backslash here, unlike in the other extractions. The log line expected
    // below has a single backslash between OUT and NOEXT, so the engine must not add a second one.
    EngineRun run =
        box.run(extractRequest(box, "extract", box.c("x.qub"), "C:\\X.QUB", "C:\\OUT\\"));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(box.read(box.c("out/a.txt")), "from sub");
    EXPECT_EQ(box.read(box.c("out/noext")), "no extension");
    // Without this check a run that wrote the file to both places would pass.
    EXPECT_FALSE(box.exists(box.c("out/sub")));
    EXPECT_NE(run.last().find("C:\\OUT\\NOEXT   CRC OK"), std::string::npos) << run.last();
}

TEST(Extract, TimeAndAttributesAreRestored) {
    Sandbox box;
    box.write(box.c("a.txt"), "dated");
    // DOS file times count in steps of two seconds, so an even value can make the way through the
    // archive and back without rounding. The touch has to follow the write, which sets a time of
    // its own.
    box.touch(box.c("a.txt"), 1000000000);  // an even second
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    ::mkdir(box.c("out").c_str(), 0755);
    EngineRun run = box.run(extractRequest(box, "extract", box.c("x.qub"), "C:\\X.QUB", "C:\\OUT"));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(box.mtime(box.c("out/a.txt")), 1000000000);
}

// One answer to the overwrite question with its outcome. An empty note means that the log line is
// not checked.
struct OverwriteCase {
    const char* key;
    const char* content;  // of the destination afterwards
    const char* note;     // on its log line
};

class Overwrite : public ::testing::TestWithParam<OverwriteCase> {};

// The archive holds "archived" and the target directory a longer file of the same name. The old
// content is the longer one so that writing over it without cutting it would leave a tail and fail
// the comparison.
TEST_P(Overwrite, TheQuestionDecidesWhetherTheFileIsReplaced) {
    const OverwriteCase& c = GetParam();
    Sandbox box;
    box.write(box.c("a.txt"), "archived");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    box.write(box.c("out/a.txt"), "the existing file, which is longer");
    qub::Request r = extractRequest(box, "extract", box.c("x.qub"), "C:\\X.QUB", "C:\\OUT");
    r.options.queryOverwrite = true;
    // The length of "archived", so that the announced total agrees with the one file of the
    // request.
    r.numbers.bytes = 8;
    EngineRun run = box.run(r, c.key);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(box.read(box.c("out/a.txt")), c.content);
    // Checked with ASSERT because the next check takes screens[0], which must not be done on an
    // empty vector.
    ASSERT_FALSE(run.screens.empty());
    EXPECT_NE(EngineRun::row(run.screens[0], 25).find("File A.TXT exist. Overwrite Y/N: "),
              std::string::npos)
        << run.screens[0];
    if (*c.note) {
        EXPECT_NE(run.last().find(c.note), std::string::npos) << run.last();
    }
    // The extension &&& belongs to the file as it is being written. It must be gone whatever the
    // answer was: renamed after a yes, never left behind after a no.
    EXPECT_FALSE(box.exists(box.c("out/a.&&&")));
}

// Enter counts as yes. Both n and Esc keep the old file, but only n has a note to look for.
// "Skiped" is the spelling on the engine's screen and has to match it letter for letter.
INSTANTIATE_TEST_SUITE_P(
    Answers, Overwrite,
    ::testing::Values(OverwriteCase{"y", "archived", "C:\\OUT\\A.TXT   CRC OK"},
                      OverwriteCase{"Enter", "archived", "   CRC OK"},
                      OverwriteCase{"n", "the existing file, which is longer", "   Skiped"},
                      OverwriteCase{"Esc", "the existing file, which is longer", ""}));

TEST(Extract, SkippingAFileStillAdvancesTheBarButNeverPast41Cells) {
    Sandbox box;
    box.write(box.c("a.txt"), "archived");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    box.write(box.c("out/a.txt"), "existing");
    qub::Request r = extractRequest(box, "extract", box.c("x.qub"), "C:\\X.QUB", "C:\\OUT");
    r.options.queryOverwrite = true;
    // The skipped entry counts with its 8 bytes against an announced total of 4. In proportion
    // that would be 8 / 4 * 41 = 82 cells, twice the width of the bar.
    r.numbers.bytes = 4;  // fewer than the file: the bar stops at 41 cells
    EngineRun run = box.run(r, "N");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::string bar = EngineRun::row(run.last(), 21);
    std::size_t cells = 0;
    // The block character takes three bytes in UTF-8. Going on at at + 1 lands inside the
    // character just found, where no new match can begin, so each cell is counted once.
    for (std::size_t at = bar.find("\u2588"); at != std::string::npos;
         at = bar.find("\u2588", at + 1))
        ++cells;
    EXPECT_EQ(cells, 41u) << bar;
    // The limit holds for the drawing only: the byte counter still shows all 8 bytes, beyond the
    // announced 4.
    EXPECT_NE(bar.find("Bytes:8"), std::string::npos) << bar;
}

TEST(Extract, AReadOnlyDestinationConfirmedWithEnterIsReplaced) {
    Sandbox box;
    box.write(box.c("a.txt"), "archived");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    box.write(box.c("out/a.txt"), "read-only old file");
    ::chmod(box.c("out/a.txt").c_str(), 0444);
    qub::Request r = extractRequest(box, "extract", box.c("x.qub"), "C:\\X.QUB", "C:\\OUT");
    r.options.queryOverwrite = true;
    EngineRun run = box.run(r, "Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(box.read(box.c("out/a.txt")), "archived");
    // The content alone would not show whether the old mode 0444 was carried over to the new file,
    // so the owner's write bit is looked at too.
    struct stat st;
    ASSERT_EQ(::stat(box.c("out/a.txt").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);  // the entry's attribute: not read-only
}

// Three runs over one encrypted archive: extraction with the wrong password, extraction with the
// right one, and a test with none. A.TXT has an older file at its destination and B.TXT has not,
// which shows that a bad CRC neither replaces a file nor creates one. The exit code stays 0, so
// the failure is seen only on the screen and on the disk.
TEST(Extract, AWrongPasswordGivesBadCrcAndKeepsTheExistingFile) {
    Sandbox box;
    box.write(box.c("a.txt"), "secret text");
    box.write(box.c("b.txt"), "other secret");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT", "B.TXT"}, 'n', "right"), 0);
    box.write(box.c("out/a.txt"), "keep me");
    qub::Request r = extractRequest(box, "extract", box.c("x.qub"), "C:\\X.QUB", "C:\\OUT");
    r.password = "wrong";
    EngineRun run = box.run(r, "Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(box.read(box.c("out/a.txt")), "keep me");
    EXPECT_FALSE(box.exists(box.c("out/b.txt")));
    EXPECT_FALSE(box.exists(box.c("out/a.&&&")));
    EXPECT_NE(run.last().find("C:\\OUT\\B.TXT   Bad CRC! File not extracted."), std::string::npos)
        << run.last();

    r.password = "right";
    // With the question off, the existing A.TXT is replaced without being asked about, so the one
    // key is not needed for it.
    r.options.queryOverwrite = false;
    run = box.run(r, "Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(box.read(box.c("out/a.txt")), "secret text");
    EXPECT_EQ(box.read(box.c("out/b.txt")), "other secret");

    // Building the request anew drops the password set above, so this run reads the encrypted
    // entries with none given.
    r = extractRequest(box, "test", box.c("x.qub"), "C:\\X.QUB", "C:\\");
    run = box.run(r, "Enter");
    EXPECT_NE(run.last().find("A.TXT   Bad CRC!"), std::string::npos) << run.last();
}

TEST(Extract, OnlyTheFirst12CharactersOfThePasswordCount) {
    Sandbox box;
    box.write(box.c("a.txt"), "secret text");
    // Our request writer cuts the password itself, so record 6 is given a
    // longer one by hand.
    qub::Request add = box.request("add", "C:\\X.QUB");
    add.items = {"A.TXT"};
    ASSERT_EQ(qub::writeRequestFile(std::string(kWorkDir) + "rqstfQUB.&&&", add), 0);
    std::string bytes = box.read(box.work("rqstfQUB.&&&"));
    const std::string longPassword = "ABCDEFGHIJKLMNOP";
    ASSERT_GE(bytes.size(), 6 * qub::kRecordSize);
    // Record 6 starts at index 5 and holds a length byte followed by the characters. The length
    // becomes 16, and the next line puts 16 characters over 16 old bytes, so the file keeps its
    // size and the later records stay where they were.
    bytes[5 * qub::kRecordSize] = static_cast<char>(longPassword.size());
    bytes.replace(5 * qub::kRecordSize + 1, longPassword.size(), longPassword);
    box.write(box.work("rqstfQUB.&&&"), bytes);
    // Started with bare arguments, without a request to write, so that the engine reads the file
    // patched above.
    ASSERT_EQ(box.runWithArgs({"C:\\", kWorkDir, "C:\\PROG\\", "QBTK"}).exitCode, 0);

    // The two passwords fix the limit from both sides. If all 16 characters counted, the 12
    // letters A to L would fail; if 11 or fewer counted, A to K would pass.
    const std::pair<const char*, const char*> cases[] = {
        {"ABCDEFGHIJKL", "A.TXT   CRC OK"},
        {"ABCDEFGHIJK", "A.TXT   Bad CRC!"},
    };
    for (const auto& [password, verdict] : cases) {
        qub::Request r = extractRequest(box, "test", box.c("x.qub"), "C:\\X.QUB", "C:\\");
        r.password = password;
        EngineRun run = box.run(r, "Enter");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        // Row 4 is the first line of the log, and the archive has a single entry, so its verdict
        // must stand there.
        EXPECT_NE(EngineRun::row(run.last(), 4).find(verdict), std::string::npos)
            << password << "\n"
            << run.last();
    }
}

TEST(Extract, AStoredPathWithDotsStaysInsideTheTarget) {
    Sandbox box;
    box.write(box.c("abcdefgh/a.txt"), "inside");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"ABCDEFGH\\A.TXT"}), 0);
    std::string b = box.read(box.c("x.qub"));
    std::vector<Listed> entries = listEntries(b);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0].path, "ABCDEFGH\\");
    // The path begins 35 bytes after the start of the entry. Old and new path are both 9
    // characters long, 8 + 1 against 3 + 3 + 3, so the name and the data behind them do not move
    // and the entry can still be listed.
    b.replace(entries[0].offset + 35, 9, "..\\..\\AB\\");
    box.write(box.c("x.qub"), b);
    ::mkdir(box.c("out").c_str(), 0755);
    EngineRun run =
        box.run(extractRequest(box, "extractpath", box.c("x.qub"), "C:\\X.QUB", "C:\\OUT"));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The two ".." parts are dropped and the rest of the path is kept below the target. The checks
    // after it look where a followed path would lead: one step up from OUT is C:\AB, two steps up
    // is the host directory above the drive.
    EXPECT_EQ(box.read(box.c("out/ab/a.txt")), "inside");
    EXPECT_FALSE(box.exists(box.c("ab")));
    EXPECT_FALSE(box.exists(box.root() + "/ab"));
}

TEST(Extract, ASymbolicLinkAtTheDestinationIsReplacedNotFollowed) {
    Sandbox box;
    box.write(box.c("a.txt"), "archived");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    box.write(box.root() + "/outside.txt", "outside");
    ::mkdir(box.c("out").c_str(), 0755);
    ASSERT_EQ(::symlink((box.root() + "/outside.txt").c_str(), box.c("out/a.txt").c_str()), 0);
    EngineRun run =
        box.run(extractRequest(box, "extract", box.c("x.qub"), "C:\\X.QUB", "C:\\OUT"), "Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // This is the check that tells the two cases apart. Had the link been followed, reading
    // out/a.txt through it would give "archived" as well, but the file outside would have changed.
    EXPECT_EQ(box.read(box.root() + "/outside.txt"), "outside");
    EXPECT_EQ(box.read(box.c("out/a.txt")), "archived");
}

// A file the system refuses to create is named on its line with the
// reason, and the next entry is extracted: one entry does not end the run.
TEST(Extract, AFileThatCannotBeCreatedIsNamedAndTheNextIsExtracted) {
    Sandbox box;
    box.write(box.c("a.txt"), "first");
    box.write(box.c("b.txt"), "second");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT", "B.TXT"}), 0);
    ::mkdir(box.c("out").c_str(), 0755);
    // The last argument makes creating out/a.txt fail with error 5, which the log gives as "Access
    // denied". Only that path is affected, so B.TXT shows that the run goes on.
    EngineRun run = box.run(extractRequest(box, "extract", box.c("x.qub"), "C:\\X.QUB", "C:\\OUT"),
                            "Enter", box.c("out/a.txt") + "=5");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Builds a whole 80 column row: border, text filled up to 78 cells, border. "C:\OUT\B.TXT
    // CRC OK" has 21 characters and gets 57 spaces. The text must be plain ASCII, since size()
    // counts bytes, and no longer than 78, or the unsigned subtraction wraps round.
    auto logRow = [](const std::string& text) {
        return "\u2551" + text + std::string(78 - text.size(), ' ') + "\u2551";
    };
    EXPECT_EQ(EngineRun::row(run.last(), 4),
              logRow("C:\\OUT\\A.TXT   Not extracted: IO Error Access denied"));
    EXPECT_EQ(EngineRun::row(run.last(), 5), logRow("C:\\OUT\\B.TXT   CRC OK"));
    ASSERT_GE(run.screens.size(), 2u);
    // The box with the count is on the last screen but one, the one that waited for Enter. The
    // final screen shows the log again.
    EXPECT_NE(run.screens[run.screens.size() - 2].find(" Files not extracted: 1 of 2"),
              std::string::npos);
    EXPECT_FALSE(box.exists(box.c("out/a.txt")));
    EXPECT_EQ(box.read(box.c("out/b.txt")), "second");
}

TEST(Extract, ACorruptedEntryIsReportedAndTheExistingFileKept) {
    Sandbox box;
    box.write(box.c("a.txt"), pseudoRandom(1000, 3));  // stored: a byte changed is a data byte
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    std::string b = box.read(box.c("x.qub"));
    // XOR with a value other than zero is sure to change the byte, whatever the random data holds
    // there. The length of the archive stays the same.
    b[b.size() - 10] ^= 0x55;
    box.write(box.c("x.qub"), b);
    box.write(box.c("out/a.txt"), "good old file");
    EngineRun run =
        box.run(extractRequest(box, "extract", box.c("x.qub"), "C:\\X.QUB", "C:\\OUT"), "Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(box.read(box.c("out/a.txt")), "good old file");
    EXPECT_NE(run.last().find("Bad CRC! File not extracted."), std::string::npos);
}

// The verdict stays on the screen until a key: a test always ends with the
// number tested and failed, an extraction only when a file was not
// extracted. Answered, the box gives back the log it covered.
TEST(Extract, TheVerdictWaitsForAKey) {
    Sandbox box;
    box.write(box.c("a.txt"), pseudoRandom(1000, 3));
    box.write(box.c("b.txt"), "b");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT", "B.TXT"}), 0);
    const std::string good = box.read(box.c("x.qub"));
    std::string bad = good;
    bad[listEntries(good)[0].offset + 35 + 40] ^= 0x55;  // a data byte of A.TXT

    struct Case {
        const char* what;
        std::string archive;
        const char* verb;
        const char* box;  // empty: none
    } cases[] = {
        {"good test", good, "test", " Files tested: 2   Failed: 0"},
        {"bad test", bad, "test", " Files tested: 2   Failed: 1"},
        {"good extraction", good, "extract", ""},
        {"bad extraction", bad, "extract", " Files not extracted: 1 of 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box.write(box.c("x.qub"), c.archive);
        ::mkdir(box.c("out").c_str(), 0755);
        // The files of the round before are removed, so that no round meets an existing
        // destination. The directory may already be there from an earlier round; the failing mkdir
        // then changes nothing.
        std::remove(box.c("out/a.txt").c_str());
        std::remove(box.c("out/b.txt").c_str());
        // Decides both the key and the checks: where no box is expected no key is supplied, and
        // the run has to end by itself.
        const bool boxed = *c.box != '\0';
        EngineRun run = box.run(extractRequest(box, c.verb, box.c("x.qub"), "C:\\X.QUB", "C:\\OUT"),
                                boxed ? "Enter" : "");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        ASSERT_FALSE(run.screens.empty());
        if (boxed) {
            // The screen while it waits, then the log without it.
            ASSERT_GE(run.screens.size(), 2u);
            const std::string& waiting = run.screens[run.screens.size() - 2];
            EXPECT_NE(EngineRun::row(waiting, 10).find(c.box), std::string::npos) << waiting;
        }
        // The text of the box stood in row 10. Rows 8 to 12 are searched so that a remainder
        // around it is found as well.
        for (int row = 8; row <= 12; ++row)
            EXPECT_EQ(EngineRun::row(run.last(), row).find("Files"), std::string::npos)
                << run.last();
        EXPECT_NE(run.last().find("B.TXT   CRC OK"), std::string::npos) << run.last();
    }
}

TEST(Extract, AnOffsetThatIsNoEntryReportsADamagedArchive) {
    Sandbox box;
    box.write(box.c("a.txt"), "a");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    // Three ways to miss an entry: 5 lies inside the 12 byte header of the archive, 999999999 is
    // far past its end, and "abc" is no number. The numbers fill a field of nine characters,
    // padded on the left with spaces.
    for (const char* item : {"        5", "999999999", "abc"}) {
        qub::Request r = box.request("test", "C:\\X.QUB");
        r.items = {item};
        EngineRun run = box.run(r, "Enter");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_NE(run.last().find(" Structure of X.QUB is damaged"), std::string::npos) << item;
    }
}

TEST(Extract, AReadOnlyArchiveCanBeReadAndAMissingOneCreatesNothing) {
    Sandbox box;
    box.write(box.c("a.txt"), "a");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    ::chmod(box.c("x.qub").c_str(), 0444);
    EngineRun run =
        box.run(extractRequest(box, "test", box.c("x.qub"), "C:\\X.QUB", "C:\\"), "Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.last().find("A.TXT   CRC OK"), std::string::npos);

    // Written by hand because extractRequest takes its items from an existing archive. A missing
    // archive ends with exit code 1, while the damaged entries above end with 0.
    qub::Request r = box.request("extract", "C:\\MISSING.QUB");
    r.items = {"       12"};
    run = box.run(r, "Enter");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(box.exists(box.c("missing.qub")));
}

TEST(Extract, TheArchiveCommentIsShownInTheLog) {
    Sandbox box;
    box.write(box.c("note.txt"), "first line\r\nsecond line");
    box.write(box.c("a.txt"), "a");
    qub::Request r = box.request("add", "C:\\X.QUB");
    r.commentFile = "C:\\NOTE.TXT";
    r.items = {"A.TXT"};
    ASSERT_EQ(box.run(r).exitCode, 0);
    EngineRun run =
        box.run(extractRequest(box, "test", box.c("x.qub"), "C:\\X.QUB", "C:\\"), "Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The border character is three bytes in UTF-8, so "first line" ends at byte 3 + 10 = 13 and
    // "second line" at 3 + 11 = 14. The CR LF in the comment must start a new log row, and the
    // first entry follows in row 7.
    EXPECT_EQ(EngineRun::row(run.last(), 4).substr(0, 13), "\u2551first line");
    EXPECT_EQ(EngineRun::row(run.last(), 5).substr(0, 14), "\u2551second line");
    EXPECT_NE(EngineRun::row(run.last(), 7).find("A.TXT   CRC OK"), std::string::npos)
        << run.last();
}

// Esc comes while the file is being written, not as the answer to a question. The old file can
// survive only if the new data goes to another name first, and that part, big.&&&, must be
// removed. A break is no error: the exit code is 0.
TEST(Extract, EscDuringAFileRemovesThePartAndKeepsTheOldFile) {
    Sandbox box;
    box.write(box.c("big.bin"), pseudoRandom(100000, 11));
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"BIG.BIN"}), 0);
    box.write(box.c("out/big.bin"), "the old one");
    EngineRun run =
        box.run(extractRequest(box, "extract", box.c("x.qub"), "C:\\X.QUB", "C:\\OUT"), "!Esc");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(box.read(box.c("out/big.bin")), "the old one");
    EXPECT_FALSE(box.exists(box.c("out/big.&&&")));
    EXPECT_EQ(run.last().find("CRC OK"), std::string::npos);
}

}  // namespace
}  // namespace enginetest
