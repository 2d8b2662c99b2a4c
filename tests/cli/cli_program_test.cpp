// The real qub program on small fixtures in a temporary drive table: every
// archive it writes is compared byte for byte with the same operation done
// by QUBWORK.OVL through a request file; extraction, testing, listing, the
// exit codes and the password prompt are checked on what the program leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/common/test_programs.h"
#include "tests/engine/engine_sandbox.h"
#include "tests/shell/archive/archive_fixture.h"

namespace {

using enginetest::Sandbox;

using QubRun = qubtest::RunResult;

// Runs build/qub in drive C: of the sandbox (or in `cwd`), without a
// terminal, with `input` on its standard input.
QubRun qub(const Sandbox& box, const std::vector<std::string>& args, const std::string& input = "",
           const std::string& cwd = "") {
    qubtest::Launch l = enginetest::qubLaunch(box, args);
    l.input = input;
    // An empty cwd keeps the directory that qubLaunch chose.
    if (!cwd.empty()) l.cwd = cwd;
    return qubtest::runProgram(l);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Two files, one of them under a host name that is no 8.3 name.
struct Fixture {
    // The sandbox is a member, so each test that makes a Fixture has its own files and none sees
    // the archives of another.
    Sandbox box;
    std::string alias;
    Fixture() {
        // These 31 bytes (five words, four blanks, CR LF) and the 3003 of the report are sizes
        // that the listing tests expect as numbers: 31 alone, 3034 together. Changing either text
        // means changing those lines too.
        box.write(box.c("a.txt"), "alpha alpha alpha alpha alpha\r\n");
        box.write(box.c("docs/My Report.txt"), std::string(3000, 'r') + "end");
        // A fixed time makes the stored date predictable: 1700000000 falls on 14 November 2023,
        // which the JSON listing test looks for. The freshen test counts on it too, setting its
        // changed file 100 seconds later.
        box.touch(box.c("a.txt"), 1700000000);
        box.touch(box.c("docs/My Report.txt"), 1700000000);
        // The DOS name stands in the archive in place of the host name. It is computed here, not
        // written out, so the tests follow whatever rule aliasName applies.
        alias = dos::aliasName("My Report.txt");
    }
    // The order matters: archives are compared byte for byte, so the program's arguments have to
    // name the files in the same order as these items.
    std::vector<std::string> items() const { return {"A.TXT", "DOCS\\" + alias}; }
    // The reference archive C:\REF.QUB made by QUBWORK.OVL.
    std::string reference(const std::string& verb, const std::vector<std::string>& items,
                          char method = 'n', const std::string& password = "",
                          const std::string& comment = "") {
        // Add starts from no archive; freshen and update work on the one there.
        if (verb == "add") ::unlink(box.c("ref.qub").c_str());
        // A name before :: is looked up among namespaces and types only, so the function qub above
        // does not get in the way of the namespace qub.
        qub::Request r = box.request(verb, "C:\\REF.QUB");
        r.items = items;
        r.options.method = qub::methodFromLetter(method);
        r.password = password;
        r.commentFile = comment;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failure the read below still takes place and the test goes on.
        EXPECT_EQ(box.run(r).exitCode, 0);
        // The bytes are returned and ref.qub stays on the drive as well. Several tests ignore the
        // result and work on that file, and a later call with "add" replaces it.
        return box.read(box.c("ref.qub"));
    }
};

TEST(CliProgram, AddStoresTheSameArchiveAsTheEngineAndShowsAliases) {
    Fixture f;
    // The line feed ends the password line and is not part of the key: the reference below is made
    // with "Secret" alone.
    f.box.write(f.box.root() + "/pw", "Secret\n");
    QubRun r = qub(f.box, {"a", "cli.qub", "a.txt", "docs/My Report.txt", "-m", "l",
                           "--password-file", f.box.root() + "/pw"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "My Report.txt -> " + f.alias)) << r.out;
    EXPECT_TRUE(contains(r.out, "A.TXT  Ratio: ")) << r.out;
    // Equal bytes cover names, dates, coding, key and order at once. Both archives are made from
    // the same unchanged files, so their times agree too.
    EXPECT_EQ(f.box.read(f.box.c("cli.qub")), f.reference("add", f.items(), 'l', "Secret"));
}

TEST(CliProgram, AddOfADirectoryWithRecursionWalksItAsTheShellDoes) {
    Fixture f;
    f.box.write(f.box.c("docs/sub/b.txt"), "bee");
    f.box.touch(f.box.c("docs/sub/b.txt"), 1700000000);
    EXPECT_EQ(qub(f.box, {"a", "cli.qub", "docs"}).exitCode, 2);  // a directory needs -r
    // The expected archive holds the file of DOCS itself before the one in its subdirectory SUB,
    // so the order of the walk is checked along with the names.
    QubRun r = qub(f.box, {"a", "cli", "docs", "-r"});            // ".qub" added
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(f.box.read(f.box.c("cli.qub")),
              f.reference("add", {"DOCS\\" + f.alias, "DOCS\\SUB\\B.TXT"}));
}

TEST(CliProgram, FreshenAndUpdateReplaceOnlyNewerFilesAsTheEngineDoes) {
    for (std::string command : {"f", "u"}) {
        // A new sandbox for each command, since the first run changes both cli.qub and ref.qub.
        Fixture f;
        f.box.write(f.box.c("new.txt"), "new file");
        f.box.touch(f.box.c("new.txt"), 1700000000);
        // Made while a.txt still has its first text and time. The bytes are copied to cli.qub
        // further down and ref.qub keeps them, so the program and the engine start from the same
        // archive.
        std::string before = f.reference("add", {"A.TXT"});
        f.box.write(f.box.c("a.txt"), "alpha changed");
        // DOS file times count in steps of two seconds; 100 seconds is far enough for the file on
        // disk to be plainly newer than the stored entry.
        f.box.touch(f.box.c("a.txt"), 1700000100);
        f.box.write(f.box.c("cli.qub"), before);
        QubRun r = qub(f.box, {command, "cli.qub", "a.txt", "new.txt"});
        ASSERT_EQ(r.exitCode, 0) << command << r.err;
        // NEW.TXT is not in the archive at the start, so it is the item on which freshen and
        // update can differ. The engine is run with the matching verb and decides what is right.
        std::string expected =
            f.reference(command == "f" ? "freshen" : "update", {"A.TXT", "NEW.TXT"});
        EXPECT_EQ(f.box.read(f.box.c("cli.qub")), expected) << command;
        // Without this the test would also pass if the program and the engine both left the
        // archive alone.
        EXPECT_NE(expected, before);
    }
}

TEST(CliProgram, FreshenOfAMissingArchiveFails) {
    Fixture f;
    // No reference is made first, so the drive holds no archive at all. The last check makes sure
    // the failed command did not leave an empty one behind.
    QubRun r = qub(f.box, {"f", "none.qub", "a.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "Archive must exist")) << r.err;
    EXPECT_FALSE(f.box.exists(f.box.c("none.qub")));
}

TEST(CliProgram, ExtractWithAndWithoutPathsAndTest) {
    Fixture f;
    // Only the file ref.qub is wanted here, so the returned bytes are dropped.
    f.reference("add", f.items(), 'm');
    // Writing a file in it makes the directory out exist before the run. A target that has to be
    // created is the subject of TargetDirectoryIsMadeWithItsParents.
    f.box.write(f.box.c("out/keep"), "");
    QubRun x = qub(f.box, {"x", "ref.qub", "-d", "out"});
    ASSERT_EQ(x.exitCode, 0) << x.err;
    EXPECT_TRUE(contains(x.out, "C:\\OUT\\DOCS\\" + f.alias + "   CRC OK")) << x.out;
    // Messages show DOS names in capitals, while the extracted files get lower-case names on the
    // host. The alias is lowered to find the file on disk.
    std::string lowerAlias = f.alias;
    for (char& c : lowerAlias) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(f.box.read(f.box.c("out/docs/" + lowerAlias)), std::string(3000, 'r') + "end");
    EXPECT_EQ(f.box.read(f.box.c("out/a.txt")), "alpha alpha alpha alpha alpha\r\n");

    // Without -y and without a terminal nothing is replaced.
    f.box.write(f.box.c("out/a.txt"), "mine");
    // Standard input is no terminal here, so the question about replacing cannot be asked. The
    // file is skipped, its text "mine" stays, and a skipped file still counts as success.
    QubRun again = qub(f.box, {"x", "ref.qub", "A.TXT", "-d", "out"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(contains(again.out, "Skiped")) << again.out;
    EXPECT_EQ(f.box.read(f.box.c("out/a.txt")), "mine");
    // e drops the stored paths, so the report lands directly in out and not in out/docs. With -y
    // the file holding "mine" is replaced without a question.
    EXPECT_EQ(qub(f.box, {"e", "ref.qub", "-d", "out", "-y"}).exitCode, 0);
    EXPECT_EQ(f.box.read(f.box.c("out/" + lowerAlias)), std::string(3000, 'r') + "end");
    EXPECT_EQ(f.box.read(f.box.c("out/a.txt")), "alpha alpha alpha alpha alpha\r\n");

    QubRun t = qub(f.box, {"t", "ref.qub"});
    EXPECT_EQ(t.exitCode, 0);
    EXPECT_TRUE(contains(t.out, "A.TXT   CRC OK")) << t.out;
}

TEST(CliProgram, ExitCodes) {
    Fixture f;
    std::string archive = f.reference("add", {"A.TXT"}, 's');
    // A flipped byte in the stored data: the checksum fails.
    archive[archive.size() - 3] ^= 0x20;
    f.box.write(f.box.c("bad.qub"), archive);
    QubRun bad = qub(f.box, {"t", "bad.qub"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(contains(bad.out, "Bad CRC!")) << bad.out;
    f.box.write(f.box.c("out/keep"), "");
    // Extraction has to do more than report the error: the output named "not extracted" must not
    // be left on disk, which the check on out/a.txt confirms.
    QubRun badX = qub(f.box, {"x", "bad.qub", "-d", "out"});
    EXPECT_EQ(badX.exitCode, 1);
    EXPECT_TRUE(contains(badX.out, "Bad CRC! File not extracted.")) << badX.out;
    EXPECT_FALSE(f.box.exists(f.box.c("out/a.txt")));

    QubRun missing = qub(f.box, {"l", "missing.qub"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(contains(missing.err, "no such archive")) << missing.err;
    f.box.write(f.box.c("text.qub"), "just some text, no archive");
    // A file that is no archive gives 1, the code for a failed operation. Code 2 is kept for bad
    // use of the command line, as in the next run.
    EXPECT_EQ(qub(f.box, {"t", "text.qub"}).exitCode, 1);
    QubRun usage = qub(f.box, {"a", "x.qub"});
    EXPECT_EQ(usage.exitCode, 2);
    // A usage error is exactly one line: one line feed in the whole of standard error, with no
    // help text after it.
    EXPECT_EQ(std::count(usage.err.begin(), usage.err.end(), '\n'), 1) << usage.err;
    EXPECT_EQ(qub(f.box, {"t", "ref.qub", "-p"}).exitCode, 2);  // no terminal to ask on
}

TEST(CliProgram, ListShowsTheArchiveWindowColumnsAndTotals) {
    Fixture f;
    std::string archive = f.reference("add", {"A.TXT"}, 's');
    QubRun l = qub(f.box, {"l", "ref.qub"});
    ASSERT_EQ(l.exitCode, 0);
    // The first entry follows the 12 byte archive header, and its length field lies 2 bytes into
    // the entry. That length includes 35 bytes that are not file data, so they are taken off to
    // get the compressed size.
    std::uint32_t stored = enginetest::le32(archive, 12 + 2) - 35;
    char line[200];
    // The time depends on the time zone of the machine, so it is left empty and only the part
    // before the date is compared. That is 2 + 9 + 3 + 10 + 2 + 9 + 2 + 5 + 2 = 44 characters,
    // ending after the ratio and its two blanks.
    std::snprintf(line, sizeof line,
                  "  A        TXT        31  %9u  %5.3f  14/11/23  %s  ...A  ...         12",
                  stored, stored / 31.0, "");
    std::string text = l.out;
    EXPECT_TRUE(contains(
        text, " T Name     Ext      Size Compressed  Ratio    Date      Time    Attr  CPS"));
    EXPECT_TRUE(contains(text, std::string(line).substr(0, 44))) << text << "\n" << line;
    EXPECT_TRUE(contains(text, " Total:     1 file(s)  Size: 31         Compessed: ")) << text;

    // A ten-digit size keeps the columns of the line, as in the archive
    // window.
    arctest::FakeEntry huge;
    huge.name = "HUGE.BIN";
    // Sixteen below 2^32: a size that needs an unsigned 32-bit value and ten digits. It fills the
    // ten places of the size column, so it stands directly against the extension BIN while the
    // later columns keep their places.
    huge.size = 4294967280u;
    huge.compressed = 10;
    f.box.write(f.box.c("huge.qub"), arctest::archiveBytes({huge}));
    QubRun h = qub(f.box, {"l", "huge.qub"});
    ASSERT_EQ(h.exitCode, 0) << h.err;
    EXPECT_TRUE(contains(h.out,
                         "\n  HUGE     BIN4294967280         10  0.000  09/03/24  08:07:06  ...A  "
                         "...        12\n"))
        << h.out;
    EXPECT_TRUE(contains(h.out, " Total:     1 file(s)  Size: 4294967280  Compessed: 10 "))
        << h.out;
}

TEST(CliProgram, VerboseAndJsonListings) {
    Fixture f;
    std::string archive = f.reference("add", f.items(), 's', "Secret");
    f.box.write(f.box.c("cli.qub"), archive);
    // The comment has what a JSON writer must treat specially: quotes, a CR LF pair and a
    // character outside ASCII.
    ASSERT_EQ(qub(f.box, {"c", "cli.qub", "A.TXT", "--set", "-"}, "about \"a\"\r\n\u00e9").exitCode,
              0);
    // Read again because storing the comment rewrote the archive. The checksum is then taken 17
    // bytes into the first entry, which still begins at offset 12.
    archive = f.box.read(f.box.c("cli.qub"));
    char crc[16];
    // Eight hexadecimal digits with leading zeros, the form in which both the verbose and the JSON
    // listing are expected to show it.
    std::snprintf(crc, sizeof crc, "%08X", enginetest::le32(archive, 12 + 17));

    QubRun v = qub(f.box, {"l", "cli.qub", "-v"});
    ASSERT_EQ(v.exitCode, 0) << v.err;
    EXPECT_TRUE(contains(v.out, "      Path: (none)  Coding: fixed codes (method s)  CRC: " +
                                    std::string(crc) + "  Flags: 0Ch password fixed-codes comment"))
        << v.out;
    EXPECT_TRUE(contains(v.out, "      Path: DOCS\\  Coding: ")) << v.out;

    QubRun j = qub(f.box, {"l", "cli.qub", "--json"});
    ASSERT_EQ(j.exitCode, 0) << j.err;
    EXPECT_TRUE(contains(j.out, "\"archive\": \"cli.qub\"")) << j.out;
    EXPECT_TRUE(contains(j.out, "{\"name\": \"A.TXT\", \"path\": \"\", \"size\": 31, ")) << j.out;
    EXPECT_TRUE(contains(j.out, "\"date\": \"2023-11-14T")) << j.out;
    EXPECT_TRUE(contains(j.out,
                         "\"attributes\": \"A\", \"flags\": [\"password\", "
                         "\"fixed-codes\", \"comment\"], \"checksum\": \"" +
                             std::string(crc) + "\""))
        << j.out;
    // The quotes come back escaped, CR LF is reduced to a single \n and the e acute is UTF-8
    // again. The closing brace in the expected text shows that the comment is the last item of its
    // entry.
    EXPECT_TRUE(contains(j.out, "\"comment\": \"about \\\"a\\\"\\n\u00e9\"}")) << j.out;
    EXPECT_TRUE(contains(j.out, "\"path\": \"DOCS\\\\\"")) << j.out;
    // 31 bytes of A.TXT and 3003 of the report make 3034.
    EXPECT_TRUE(contains(j.out, "\"totals\": {\"files\": 2, \"size\": 3034, ")) << j.out;
}

TEST(CliProgram, DeleteLeavesTheArchiveOfTheOtherEntries) {
    Fixture f;
    f.reference("add", f.items());
    std::string both = f.box.read(f.box.c("ref.qub"));
    // The program works on a copy, because reference() builds ref.qub anew for the comparison
    // below.
    f.box.write(f.box.c("cli.qub"), both);
    // The pattern is in lower case while the stored path is in capitals, so the match has to
    // ignore case. It also has to include the path: A.TXT, in no directory, must stay.
    QubRun d = qub(f.box, {"d", "cli.qub", "docs\\*.*"});
    ASSERT_EQ(d.exitCode, 0) << d.err;
    EXPECT_EQ(f.box.read(f.box.c("cli.qub")), f.reference("add", {"A.TXT"}));
    // A name that matches nothing is an error and not a success without effect, and the archive
    // must come through it unchanged.
    EXPECT_EQ(qub(f.box, {"d", "cli.qub", "NONE.TXT"}).exitCode, 1);
    EXPECT_EQ(f.box.read(f.box.c("cli.qub")), f.reference("add", {"A.TXT"}));
}

TEST(CliProgram, CommentIsSetAndShownAsTheEngineStoresIt) {
    Fixture f;
    f.box.write(f.box.c("note.txt"), "Weekly backup\r\n");
    std::string plain = f.reference("add", {"A.TXT"});
    f.box.write(f.box.c("cli.qub"), plain);
    QubRun set = qub(f.box, {"c", "cli.qub", "--set", "-"}, "Weekly backup\r\n");
    ASSERT_EQ(set.exitCode, 0) << set.err;
    // The engine's add with a comment file over the same archive stores the
    // same comment before the same entries.
    EXPECT_EQ(f.box.read(f.box.c("cli.qub")),
              f.reference("add", {"A.TXT"}, 'n', "", "C:\\NOTE.TXT"));
    // The same stored comment is shown in two ways: as text its CR LF becomes a line feed, with
    // --raw the stored bytes come out untouched.
    EXPECT_EQ(qub(f.box, {"c", "cli.qub"}).out, "Weekly backup\n");
    EXPECT_EQ(qub(f.box, {"c", "cli.qub", "--raw"}).out, "Weekly backup\r\n");

    // With an entry name the comment goes to that entry and not to the archive. This one has no
    // line end, and the output adds one.
    QubRun fileComment = qub(f.box, {"c", "cli.qub", "a.txt", "--set", "-"}, "about a");
    ASSERT_EQ(fileComment.exitCode, 0) << fileComment.err;
    EXPECT_EQ(qub(f.box, {"c", "cli.qub", "A.TXT"}).out, "about a\n");
    // The first of the three marks under CPS turns from a dot to Y once the entry has a comment.
    EXPECT_TRUE(contains(qub(f.box, {"l", "cli.qub"}).out, "  ...A  Y.."));
    EXPECT_EQ(qub(f.box, {"t", "cli.qub"}).exitCode, 0);
    // An empty comment leaves the archive as it was.
    std::string before = f.box.read(f.box.c("cli.qub"));
    EXPECT_EQ(qub(f.box, {"c", "cli.qub", "--set", "-"}, "").exitCode, 0);
    EXPECT_EQ(f.box.read(f.box.c("cli.qub")), before);
}

TEST(CliProgram, SelfExtractingFileIsListedAndExtractedWithoutRunningIt) {
    Fixture f;
    QubRun a = qub(f.box, {"a", "setup", "a.txt", "--sfx"});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    std::string exe = f.box.read(f.box.c("setup.exe"));
    std::string stub = f.box.read(std::string(QUB_BIN_DIR) + "/QUBSFX.OVL");
    // Fatal on purpose: the slices below start at the length of the stub, and substr throws when
    // its start lies past the end of the string.
    ASSERT_GT(exe.size(), stub.size());
    EXPECT_EQ(exe.substr(0, stub.size()), stub);
    // The archive begins right after the unchanged stub. The length 4 is given explicitly because
    // the last of these bytes is zero and would otherwise end the string early.
    EXPECT_EQ(exe.substr(stub.size(), 4), std::string("\xAD\x36\x22\x00", 4));
    // The 16-bit count at offset 4 of the archive header holds the number of files, here one.
    EXPECT_EQ(enginetest::le16(exe, stub.size() + 4), 1);
    EXPECT_TRUE(contains(qub(f.box, {"l", "setup.exe"}).out, "  A        TXT "));
    f.box.write(f.box.c("out/keep"), "");
    EXPECT_EQ(qub(f.box, {"x", "setup.exe", "-d", "out"}).exitCode, 0);
    EXPECT_EQ(f.box.read(f.box.c("out/a.txt")), "alpha alpha alpha alpha alpha\r\n");
    EXPECT_EQ(qub(f.box, {"a", "setup.exe", "a.txt", "--sfx"}).exitCode, 1);  // never over a file
}

TEST(CliProgram, VolumeSizeWritesASetIntoOneDirectory) {
    Fixture f;
    std::string data;
    std::uint32_t x = 12345;
    for (int i = 0; i < 90000; ++i) {
        // A fixed start value gives the same bytes on each run. The top byte is taken because the
        // low bits of such a generator repeat after short periods, and repeating data would shrink
        // and need fewer volumes.
        x = x * 1103515245 + 12345;
        data += static_cast<char>(x >> 24);
    }
    f.box.write(f.box.c("big.bin"), data);
    QubRun a = qub(f.box, {"a", "set", "big.bin", "--volume-size", "30000"});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    for (const char* v : {"set.qub", "set.001", "set.002"}) {
        ASSERT_TRUE(f.box.exists(f.box.c(v))) << v;
        // The limit holds for the whole volume file, headers included, and not just for the file
        // data in it.
        EXPECT_LE(f.box.read(f.box.c(v)).size(), 30000u) << v;
    }
    f.box.write(f.box.c("out/keep"), "");
    QubRun x2 = qub(f.box, {"x", "set.qub", "-d", "out"});
    EXPECT_EQ(x2.exitCode, 0) << x2.out << x2.err;
    EXPECT_EQ(f.box.read(f.box.c("out/big.bin")), data);
}

// A set's and a self-extracting file's header counts files in 16 bits: a
// command of more files is refused before a volume is made or the stub is
// copied, with exit 1.
TEST(CliProgram, SetOrSelfExtractingFileOfMoreThan65535FilesIsRefusedBeforeAnythingIsWritten) {
    Fixture f;
    // This first file also creates the directory many, which the plain open calls in the loop
    // need. With F00001 to F65535 it makes 65536 files, one more than a 16-bit count can hold.
    f.box.write(f.box.c("many/F00000.TXT"), "");
    for (int i = 1; i <= 65535; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/F%05d.TXT", i);
        int fd = ::open(f.box.c(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    QubRun set = qub(f.box, {"a", "set.qub", "many", "-r", "--volume-size", "30000"});
    EXPECT_EQ(set.exitCode, 1);
    // The whole of standard error is compared, so a second message or a progress line would fail
    // the test as well.
    EXPECT_EQ(set.err, "qub: Multiple volume archive can hold at most 65535 files\n");
    EXPECT_FALSE(f.box.exists(f.box.c("set.qub")));
    QubRun sfx = qub(f.box, {"a", "setup.exe", "many", "-r", "--sfx"});
    EXPECT_EQ(sfx.exitCode, 1);
    EXPECT_EQ(sfx.err, "qub: Self extracting archive can hold at most 65535 files\n");
    EXPECT_FALSE(f.box.exists(f.box.c("setup.exe")));
}

// Runs build/qub in drive C: of the sandbox on a pseudo-terminal (standard
// input, output and error all on it), answering each prompt in turn when its
// text has come. Returns everything the terminal showed.
struct Answer {
    // prompt is the text to wait for and reply is what is typed then. The line feed that ends the
    // input is added when it is sent.
    std::string prompt, reply;
};
QubRun qubOnTerminal(const Sandbox& box, const std::vector<std::string>& args,
                     const std::vector<Answer>& answers = {},
                     const std::vector<std::string>& env = {}) {
    qubtest::Launch l = enginetest::qubLaunch(box, args);
    l.setEnv = env;
    // Built before the fork, so the child has nothing left to do but exec.
    qubtest::LaunchImage image(l);
    int master = -1;
    // The child gets the new terminal as standard input, output and error. Whatever it writes to
    // any of them arrives mixed at master, which is why the output and messages of such runs are
    // both looked for in out.
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return {};
    // Only the child comes here. The rest of the function belongs to the parent, which holds the
    // other end of the terminal.
    if (pid == 0) image.exec();
    QubRun r;
    std::size_t next = 0, seenUpTo = 0;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(master, buf, sizeof buf);
        // On Linux a read from the master fails with an error, not with 0, once the program has
        // closed its side. Both mean that the run is over.
        if (n <= 0) break;
        r.out.append(buf, static_cast<std::size_t>(n));
        if (next < answers.size()) {
            // The search covers all the output collected so far, because one read may bring half a
            // prompt. It starts behind the previous match, so a prompt that was already answered
            // is not answered twice.
            std::size_t at = r.out.find(answers[next].prompt, seenUpTo);
            if (at != std::string::npos) {
                seenUpTo = at + answers[next].prompt.size();
                std::string reply = answers[next].reply + "\n";
                if (::write(master, reply.data(), reply.size()) !=
                    static_cast<ssize_t>(reply.size()))
                    break;
                ++next;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    // A program ended by a signal gives 128 plus the signal number, as a shell reports it, so it
    // cannot be mistaken for one of the exit codes 0, 1 and 2.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = std::to_string(next);  // how many prompts were answered
    return r;
}

// A set read back after each kind of damage: every file that cannot be
// restored is named on its own line with the reason, a damaged volume is
// named as itself, no volume past the last is looked for, and the count of
// files not restored ends the run with exit 1.
TEST(CliProgram, DamagedSetNamesEveryFileItCannotRestore) {
    Fixture f;
    // Different seeds give three different files, so a part put into the wrong one shows up in the
    // comparison.
    const std::string r1 = enginetest::pseudoRandom(40000, 31),
                      r2 = enginetest::pseudoRandom(40000, 32),
                      r3 = enginetest::pseudoRandom(40000, 33), small = "a short text\r\n";
    f.box.write(f.box.c("r1.bin"), r1);
    f.box.write(f.box.c("r2.bin"), r2);
    f.box.write(f.box.c("r3.bin"), r3);
    f.box.write(f.box.c("small.txt"), small);
    QubRun a = qub(f.box, {"a", "--volume-size", "30000", "set.qub", "r1.bin", "r2.bin", "r3.bin",
                           "small.txt"});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    const std::vector<std::string> names = {"set.qub", "set.001", "set.002", "set.003", "set.004"};
    // The undamaged volumes stay in memory. Each case damages a copy, and the end of the test
    // writes the originals back.
    std::vector<std::string> volumes;
    for (const std::string& n : names) volumes.push_back(f.box.read(f.box.c(n)));
    // The cases index the volumes by number and expect the set to stop at SET.004, so a set of
    // another length must end the test here.
    ASSERT_FALSE(f.box.exists(f.box.c("set.005")));
    // Writes a 32-bit number with its low byte first. With 12 + 2 as the position it overwrites
    // the length of a volume's first entry.
    auto put32 = [](std::string& v, std::size_t at, std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + i] = static_cast<char>(x >> (8 * i));
    };

    // A row pairs the damage with the losses it must cause. Cutting SET.002 to 10000 bytes spoils
    // R2.BIN, which continues there, and removes the start of R3.BIN: two files of four are lost,
    // while R1.BIN and SMALL.TXT lie outside the cut.
    struct Case {
        const char* damage;
        std::function<void(std::vector<std::string>&)> apply;
        // The count of files not restored must be the last of these, because the test of the same
        // set looks for the last line only.
        std::vector<std::string> lines;  // each on a line of the output
        // Files that must come out byte for byte. Four names here also mean that no file was lost
        // and that the header alone is wrong.
        std::vector<std::string> restored;
    } cases[] = {
        {"SET.002 cut short",
         [](std::vector<std::string>& v) { v[2].resize(10000); },
         {"    Bad CRC! File not extracted.", "Structure of C:\\SET.002 is damaged",
          "R3.BIN    Not extracted: its first part is missing", "Files not restored: 2 of 4"},
         {"r1.bin", "small.txt"}},
        {"the length of SET.001's first entry far too long",
         [&](std::vector<std::string>& v) { put32(v[1], 12 + 2, 0x7FFFFFF0u); },
         {"Structure of C:\\SET.001 is damaged",
          "R2.BIN    Not extracted: its first part is missing", "Files not restored: 1 of 4"},
         {"r1.bin", "r3.bin", "small.txt"}},
        {"SET.001 replaced by a copy of SET.QUB",
         [](std::vector<std::string>& v) { v[1] = v[0]; },
         {"    Not extracted: Structure of C:\\SET.001 is damaged",
          "R2.BIN    Not extracted: its first part is missing", "Files not restored: 2 of 4"},
         {"r3.bin", "small.txt"}},
        {"the length of SET.001's first entry shorter than its header",
         [&](std::vector<std::string>& v) { put32(v[1], 12 + 2, 3); },
         {"    Not extracted: Structure of C:\\SET.001 is damaged",
          "R2.BIN    Not extracted: its first part is missing", "Files not restored: 2 of 4"},
         {"r3.bin", "small.txt"}},
        {"a header count larger than the set's files",
         [](std::vector<std::string>& v) { v[0][4] = 5; },
         {"Files not restored: 1 of 5"},
         {"r1.bin", "r2.bin", "r3.bin", "small.txt"}},
    };
    const std::map<std::string, std::string> data = {
        {"r1.bin", r1}, {"r2.bin", r2}, {"r3.bin", r3}, {"small.txt", small}};
    for (const Case& c : cases) {
        std::vector<std::string> damaged = volumes;
        c.apply(damaged);
        // All five volumes are written again for each case, which also repairs what the previous
        // case damaged.
        for (std::size_t i = 0; i < names.size(); ++i) f.box.write(f.box.c(names[i]), damaged[i]);
        // Files left by the previous case have to go. Without a terminal an existing file is
        // skipped, and an old good copy would pass for a restored one.
        for (const auto& [name, bytes] : data) ::unlink(f.box.c("out/" + name).c_str());
        f.box.write(f.box.c("out/keep"), "");
        QubRun x = qub(f.box, {"x", "set.qub", "-d", "out"});
        EXPECT_EQ(x.exitCode, 1) << c.damage << "\n" << x.out << x.err;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(contains(x.out, line)) << c.damage << ": " << line << "\n" << x.out;
        // Only a header that counts a fifth file makes the fifth volume be
        // looked for (and, without a terminal to ask on, named as missing).
        EXPECT_EQ(contains(x.out + x.err, "SET.005"), c.restored.size() == 4) << c.damage;
        EXPECT_FALSE(contains(x.out + x.err, "User break")) << c.damage;
        for (const std::string& name : c.restored)
            EXPECT_EQ(f.box.read(f.box.c("out/" + name)), data.at(name)) << c.damage << name;
        // Testing the set reads the same volumes and finds the same losses.
        QubRun t = qub(f.box, {"t", "set.qub"});
        EXPECT_EQ(t.exitCode, 1) << c.damage << "\n" << t.out << t.err;
        EXPECT_TRUE(contains(t.out, c.lines.back())) << c.damage << "\n" << t.out;
    }
    // The undamaged set is tested whole by reading its volumes.
    for (std::size_t i = 0; i < names.size(); ++i) f.box.write(f.box.c(names[i]), volumes[i]);
    QubRun t = qub(f.box, {"t", "set.qub"});
    EXPECT_EQ(t.exitCode, 0) << t.out << t.err;
    std::size_t good = 0;
    // One CRC OK is counted for each file and not for each part: three of the four files are split
    // over volumes, and the count must still be 4.
    for (std::size_t at = t.out.find("CRC OK"); at != std::string::npos;
         at = t.out.find("CRC OK", at + 1))
        ++good;
    EXPECT_EQ(good, 4u) << t.out;
    // A continuation volume is refused, as the manager refuses it.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"x", "set.002", "-d", "out"}, {"e", "set.002", "-d", "out"}, {"t", "set.002"}}) {
        const std::string cmd = args[0];
        QubRun r = qub(f.box, args);
        EXPECT_EQ(r.exitCode, 1) << cmd;
        EXPECT_EQ(r.err, "qub: This is not the first file of QUB MVA\n") << cmd;
    }
}

// qub l of a set's first volume lists the whole set from the volumes beside
// it: every file once, split files with the bytes of all their parts, the
// totals of the set. A missing or damaged volume is named on stderr, what
// is there is listed, and the exit code is 1.
TEST(CliProgram, ListOfASetShowsEveryVolume) {
    Fixture f;
    const std::vector<std::string> files = {"r1.bin", "r2.bin", "r3.bin", "small.txt"};
    // The loop stops before small.txt, which gets its short text below. Its 14 bytes and three
    // times 40000 make the 120014 of the totals.
    for (int i = 0; i < 3; ++i)
        f.box.write(f.box.c(files[i]), enginetest::pseudoRandom(40000, 41 + i));
    f.box.write(f.box.c("small.txt"), "a short text\r\n");
    for (const std::string& n : files) f.box.touch(f.box.c(n), 1700000000);
    QubRun a = qub(f.box, {"a", "-m", "s", "--volume-size", "30000", "set.qub", "r1.bin", "r2.bin",
                           "r3.bin", "small.txt"});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    const std::vector<std::string> names = {"set.qub", "set.001", "set.002", "set.003", "set.004"};
    std::vector<std::string> volumes;
    for (const std::string& n : names) volumes.push_back(f.box.read(f.box.c(n)));
    ASSERT_FALSE(f.box.exists(f.box.c("set.005")));
    // Every entry of every volume: a file's compressed bytes are those of
    // all its parts, its checksum that of its last part.
    std::map<std::string, std::uint64_t> compressed;
    std::map<std::string, std::uint32_t> checksum;
    std::uint64_t allCompressed = 0;
    for (const std::string& v : volumes) {
        // The expected figures are gathered from the volumes themselves. They must be visited in
        // order, from set.qub to set.004, because the last part seen leaves its checksum.
        for (const enginetest::Listed& e : enginetest::listEntries(v)) {
            const std::uint32_t length = enginetest::le32(v, e.offset + 2);
            // The parts are added up, each without the 35 bytes of its entry header, while the
            // checksum two lines further down is overwritten by each later part.
            compressed[e.name] += length - 35;
            allCompressed += length - 35;
            checksum[e.name] = enginetest::le32(v, e.offset + 17);
        }
    }
    QubRun l = qub(f.box, {"l", "set.qub"});
    ASSERT_EQ(l.exitCode, 0) << l.err;
    EXPECT_EQ(l.err, "");
    for (const char* name : {"R1       BIN     40000", "R2       BIN     40000",
                             "R3       BIN     40000", "SMALL    TXT        14"}) {
        // A split file has an entry in several volumes, yet its line must come once. The second
        // search starts one character after the first hit to prove it.
        std::size_t at = l.out.find(name);
        EXPECT_NE(at, std::string::npos) << name << "\n" << l.out;
        EXPECT_EQ(l.out.find(name, at + 1), std::string::npos) << name << " listed twice";
    }
    char line[64];
    // The compressed size has nine places after two blanks. The text joins it to the name and the
    // full size, so the sum over the parts must stand on the line of R2.BIN and not just somewhere
    // in the output.
    std::snprintf(line, sizeof line, "R2       BIN     40000  %9llu",
                  static_cast<unsigned long long>(compressed["R2.BIN"]));
    EXPECT_TRUE(contains(l.out, line)) << l.out;
    std::snprintf(line, sizeof line, " Total:     4 file(s)  Size: 120014     Compessed: %-9llu",
                  static_cast<unsigned long long>(allCompressed));
    EXPECT_TRUE(contains(l.out, line)) << l.out;
    EXPECT_TRUE(contains(l.out, "\n Set of 5 volumes: set.qub to set.004\n")) << l.out;

    QubRun v = qub(f.box, {"l", "set.qub", "-v"});
    ASSERT_EQ(v.exitCode, 0) << v.err;
    std::snprintf(line, sizeof line, "Coding: stored  CRC: %08X", checksum["R2.BIN"]);
    EXPECT_TRUE(contains(v.out, line)) << v.out;
    QubRun j = qub(f.box, {"l", "set.qub", "--json"});
    ASSERT_EQ(j.exitCode, 0) << j.err;
    EXPECT_TRUE(contains(
        j.out, "\"volumes\": [\"set.qub\", \"set.001\", \"set.002\", \"set.003\", \"set.004\"]"))
        << j.out;
    EXPECT_TRUE(contains(j.out, "\"totals\": {\"files\": 4, \"size\": 120014, ")) << j.out;

    // Damaged and missing volumes: named, and the rest listed.
    struct Case {
        const char* damage;
        // Emptying a volume's string stands for a missing file. The loop below deletes the volume
        // and does not write it again.
        std::function<void(std::vector<std::string>&)> apply;
        std::string err;
        // With set.002 gone the listing ends with the files begun before it: R1.BIN and R2.BIN,
        // 80000 bytes. R2.BIN counts with its full size although a part of it is lost.
        std::vector<std::string> listed;
    } cases[] = {
        {"set.002 missing",
         [](std::vector<std::string>& v) { v[2].clear(); },
         "qub: volume set.002 is missing: R2.BIN goes on there\n",
         {"R1       BIN", "R2       BIN", " Total:     2 file(s)  Size: 80000 ",
          " Set of 2 volumes: set.qub to set.001"}},
        {"set.001 replaced by a copy of set.qub",
         [](std::vector<std::string>& v) { v[1] = v[0]; },
         "qub: Structure of set.001 is damaged\n",
         {"R1       BIN", "R2       BIN", "R3       BIN", "SMALL    TXT",
          " Total:     4 file(s)  Size: 120014 ", " Set of 5 volumes: set.qub to set.004"}},
        {"a header that counts a fifth file",
         [](std::vector<std::string>& v) { v[0][4] = 5; },
         "qub: volume set.005 is missing: the set counts 5 files, the volumes up to set.004 "
         "begin 4\n",
         {" Total:     4 file(s)  Size: 120014 ", " Set of 5 volumes: set.qub to set.004"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> damaged = volumes;
        c.apply(damaged);
        for (std::size_t i = 0; i < names.size(); ++i) {
            ::unlink(f.box.c(names[i]).c_str());
            // Each volume is deleted first, so one that the previous case had written cannot stand
            // in for a volume that is missing now.
            if (!damaged[i].empty()) f.box.write(f.box.c(names[i]), damaged[i]);
        }
        QubRun d = qub(f.box, {"l", "set.qub"});
        EXPECT_EQ(d.exitCode, 1) << c.damage;
        EXPECT_EQ(d.err, c.err) << c.damage;
        for (const std::string& text : c.listed)
            EXPECT_TRUE(contains(d.out, text)) << c.damage << ": " << text << "\n" << d.out;
        // The JSON listing goes through the same damage. Its messages must be the same and still
        // go to standard error, apart from the JSON text.
        QubRun dj = qub(f.box, {"l", "set.qub", "--json"});
        EXPECT_EQ(dj.exitCode, 1) << c.damage;
        EXPECT_EQ(dj.err, c.err) << c.damage;
    }
}

// The first volume of a set that ends exactly at an entry boundary carries
// no part flag: its header's file count, larger than the entries it begins,
// marks it as a set, which is read whole.
std::string lower(std::string s) {
    // Only A to Z are changed, with no regard to the locale, which is enough for DOS names made of
    // ASCII characters.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

TEST(CliProgram, SetWhoseFirstVolumeEndsAtAnEntryBoundaryIsReadWhole) {
    Fixture f;
    // An ordinary archive of two entries is the raw material. The two volumes are cut from it by
    // hand, so the boundary falls exactly between the entries.
    ASSERT_EQ(qub(f.box, {"a", "plain.qub", "a.txt", "docs/My Report.txt"}).exitCode, 0);
    const std::string plain = f.box.read(f.box.c("plain.qub"));
    std::vector<enginetest::Listed> e = enginetest::listEntries(plain);
    ASSERT_EQ(e.size(), 2u);
    // The archive header and the first entry whole, with no part of the second.
    std::string first = plain.substr(0, e[1].offset);
    first[4] = 2;  // the file count of a first volume
    f.box.write(f.box.c("set.qub"), first);
    // A second volume needs an archive header of its own. The first 12 bytes of the plain archive
    // serve, followed by the second entry from its first byte on.
    f.box.write(f.box.c("set.001"), plain.substr(0, 12) + plain.substr(e[1].offset));
    QubRun x = qub(f.box, {"x", "set.qub", "-d", "out"});
    EXPECT_EQ(x.exitCode, 0) << x.out << x.err;
    EXPECT_EQ(f.box.read(f.box.c("out/a.txt")), "alpha alpha alpha alpha alpha\r\n");
    // 3000 letters and "end" make 3003 bytes. The file begins in the second volume, so its full
    // length shows that reading went on there.
    EXPECT_EQ(f.box.read(f.box.c("out/docs/" + lower(f.alias))).size(), 3003u);
    QubRun t = qub(f.box, {"t", "set.qub"});
    EXPECT_EQ(t.exitCode, 0) << t.out << t.err;
    EXPECT_TRUE(contains(t.out, "Files tested") || contains(t.out, "CRC OK")) << t.out;
}

TEST(CliProgram, PasswordIsReadFromTheTerminalWithoutEcho) {
    Fixture f;
    f.reference("add", {"A.TXT"}, 'n', "Hush");
    QubRun t = qubOnTerminal(f.box, {"t", "ref.qub", "-p"}, {{"Password: ", "Hush"}});
    // One prompt answered. If the program had asked again, or not at all, the checks on the output
    // alone would not say so.
    EXPECT_EQ(t.err, "1") << t.out;
    // The terminal would normally echo what is typed and the transcript would hold it, so its
    // absence shows that echo was off when the reply came.
    EXPECT_FALSE(contains(t.out, "Hush")) << t.out;
    EXPECT_TRUE(contains(t.out, "CRC OK")) << t.out;
    EXPECT_EQ(t.exitCode, 0);
}

TEST(CliProgram, APasswordKeysWithItsCodePage437BytesAsInTheShell) {
    Fixture f;
    // The shell's dialog gives the code page 437 byte 82h for a typed e acute.
    f.reference("add", {"A.TXT"}, 'n', "ab\x82");
    struct Case {
        std::string fileText;
        // 0 when the key fits, 2 when the password is refused before the archive is tested. The
        // code also chooses whether part is looked for in the output or in the messages.
        int exitCode;
        std::string part;  // of the output (0) or the message (2)
    };
    const Case cases[] = {
        {"ab\u00e9\n", 0, "A.TXT   CRC OK"},
        {"ab\u00e9\r\n", 0, "A.TXT   CRC OK"},
        {"ab\u20ac\n", 2, "code page 437 lacks (U+20AC)"},
        {"ab\x82\n", 2, "not UTF-8"},
        {"ab\tc\n", 2, "control character"},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 2,
         "at most 12 characters"},
    };
    for (const Case& c : cases) {
        // The literals are UTF-8 and the key is not: the two bytes of the e acute must become the
        // single byte 82h to match the archive. The line end, LF or CR LF, is dropped first.
        f.box.write(f.box.root() + "/pw", c.fileText);
        QubRun t = qub(f.box, {"t", "ref.qub", "--password-file", f.box.root() + "/pw"});
        EXPECT_EQ(t.exitCode, c.exitCode) << c.fileText << t.out << t.err;
        EXPECT_TRUE(contains(c.exitCode == 0 ? t.out : t.err, c.part)) << t.out << t.err;
    }
    // Twelve characters of two UTF-8 bytes each are twelve key bytes.
    std::string twelve;
    // 24 bytes of UTF-8, but 12 after conversion, so the limit has to be applied to the converted
    // text. The thirteen in the table are refused.
    for (int i = 0; i < 12; ++i) twelve += "\u00e9";
    f.box.write(f.box.root() + "/pw", twelve);
    // The key is wrong for this archive, so success is not expected. Any code but 2 shows that the
    // password itself was accepted.
    EXPECT_NE(qub(f.box, {"t", "ref.qub", "--password-file", f.box.root() + "/pw"}).exitCode, 2);

    // Without the password the keyed entry says what it needs.
    QubRun none = qub(f.box, {"t", "ref.qub"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(contains(none.out, "A.TXT   Bad CRC!")) << none.out;
    EXPECT_TRUE(contains(none.err, "A.TXT has a password: give it with -p or --password-file"))
        << none.err;
}

TEST(CliProgram, MakingAnArchiveAsksForThePasswordTwice) {
    Fixture f;
    // Made with the code page 437 bytes, while the terminal below gets UTF-8. Equal archives show
    // that typed passwords are converted as those from a file are.
    std::string expected = f.reference("add", {"A.TXT"}, 'n', "ab\x82");
    QubRun same = qubOnTerminal(f.box, {"a", "cli.qub", "a.txt", "-p"},
                                {{"Password: ", "ab\u00e9"}, {"Password again: ", "ab\u00e9"}});
    EXPECT_EQ(same.exitCode, 0) << same.out;
    EXPECT_EQ(same.err, "2");
    EXPECT_EQ(f.box.read(f.box.c("cli.qub")), expected);
    // Two letters are exchanged in the second reply. The command must end with 2 before an archive
    // is made, since a mistyped key would lock its owner out.
    QubRun typo = qubOnTerminal(f.box, {"a", "typo.qub", "a.txt", "-p"},
                                {{"Password: ", "secret"}, {"Password again: ", "secert"}});
    EXPECT_EQ(typo.exitCode, 2);
    EXPECT_TRUE(contains(typo.out, "the two passwords differ")) << typo.out;
    EXPECT_FALSE(f.box.exists(f.box.c("typo.qub")));
    // Reading asks once.
    QubRun t = qubOnTerminal(f.box, {"t", "cli.qub", "-p"}, {{"Password: ", "ab\u00e9"}});
    EXPECT_EQ(t.exitCode, 0) << t.out;
    EXPECT_FALSE(contains(t.out, "again")) << t.out;
}

TEST(CliProgram, ProgressLineOnATerminalOnlyAndClearedAtTheEnd) {
    Fixture f;
    // The total in the progress line comes from this size: 200000 bytes are shown as 200.0 kB, so
    // a kB is 1000 bytes here.
    f.box.write(f.box.c("big.bin"), enginetest::noise(200000, 7));
    ASSERT_EQ(enginetest::addFiles(f.box, "C:\\BIG.QUB", {"BIG.BIN"}, 'f'), 0);
    // QUB_PROGRESS=now shows the line at once instead of after a second.
    const std::vector<std::string> now{"QUB_PROGRESS=now"};
    QubRun t = qubOnTerminal(f.box, {"t", "big.qub"}, {}, now);
    ASSERT_EQ(t.exitCode, 0) << t.out;
    EXPECT_TRUE(contains(t.out, "% ")) << t.out;
    EXPECT_TRUE(contains(t.out, " of 200.0 kB")) << t.out;
    // ESC [K clears from the cursor to the end of the line, so a shorter progress line leaves
    // nothing of a longer one behind it.
    EXPECT_TRUE(contains(t.out, " left\033[K")) << t.out;
    // Wiped before the file line that ends the command: nothing of it stays.
    std::size_t lastLine = t.out.rfind("CRC OK");
    ASSERT_NE(lastLine, std::string::npos) << t.out;
    EXPECT_EQ(t.out.find(" left", lastLine), std::string::npos) << t.out;
    // A carriage return and ESC [K must come before the last result, which is how the progress
    // line is wiped. The check before it makes sure that the line is not drawn again afterwards.
    EXPECT_NE(t.out.rfind("\r\033[K", lastLine), std::string::npos) << t.out;

    // -q: nothing but errors, on a terminal too.
    QubRun q = qubOnTerminal(f.box, {"t", "big.qub", "-q"}, {}, now);
    EXPECT_EQ(q.exitCode, 0);
    // Messages and output share the terminal, so an empty transcript means that neither was
    // written, although the progress line was asked for at once.
    EXPECT_EQ(q.out, "") << q.out;

    // Standard error in a file: no progress line however the run goes.
    ::setenv("QUB_PROGRESS", "now", 1);
    // The variable is set in the test process because qub() has no parameter for it, and removed
    // right after the run so that later tests do not start with it.
    QubRun piped = qub(f.box, {"t", "big.qub"});
    ::unsetenv("QUB_PROGRESS");
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_FALSE(contains(piped.out, "%")) << piped.out;
}

TEST(CliProgram, QuietShowsOnlyTheFailures) {
    Fixture f;
    std::string archive = f.reference("add", f.items(), 's');
    // The report is the last of the two items, so A.TXT stays good and only one failure is to be
    // shown.
    archive[archive.size() - 3] ^= 0x20;  // the last entry's stored data
    f.box.write(f.box.c("bad.qub"), archive);
    QubRun q = qub(f.box, {"t", "bad.qub", "-q"});
    EXPECT_EQ(q.exitCode, 1);
    // Without -q the Bad CRC! line belongs to the output, as the exit code test shows. With -q the
    // output stays empty and the failure goes to standard error.
    EXPECT_EQ(q.out, "");
    EXPECT_TRUE(contains(q.err, "Bad CRC!")) << q.err;
    EXPECT_FALSE(contains(q.err, "A.TXT")) << q.err;
    // Even the line that tells which alias a long name was given is left out.
    QubRun a = qub(f.box, {"a", "quiet.qub", "a.txt", "docs/My Report.txt", "-q"});
    EXPECT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.out + a.err, "");
}

TEST(CliProgram, CommentsAreShownAsUtf8OrAsStoredWithRaw) {
    Fixture f;
    f.reference("add", {"A.TXT"});
    f.box.write(f.box.c("cli.qub"), f.box.read(f.box.c("ref.qub")));
    // Code page 437: 82h is e acute, 1Bh (escape) shows as its arrow glyph.
    const std::string stored = "Caf\x82 \x1b[2J\r\nnext\r\n";
    ASSERT_EQ(qub(f.box, {"c", "cli.qub", "--set", "-", "--raw"}, stored).exitCode, 0);
    const std::string shown = qub(f.box, {"c", "cli.qub"}).out;
    // ESC [2J would clear the screen if it reached a terminal as stored. With the arrow in place
    // of the escape byte it is plain text.
    EXPECT_EQ(shown, "Caf\u00e9 \u2190[2J\nnext\n");
    EXPECT_EQ(qub(f.box, {"c", "cli.qub", "--raw"}).out, stored);
    EXPECT_TRUE(contains(qub(f.box, {"l", "cli.qub"}).out, "Caf\u00e9 \u2190[2J\nnext\n"));

    // --set takes the text as qub c shows it: the same code page 437 bytes
    // and CR LF line ends come back, so the archive is the same.
    const std::string before = f.box.read(f.box.c("cli.qub"));
    // Another comment is stored in between. Without it the comparison below would also hold if the
    // last command had done nothing.
    ASSERT_EQ(qub(f.box, {"c", "cli.qub", "--set", "-"}, "new").exitCode, 0);
    // The way back: the e acute becomes 82h, the arrow 1Bh, and each line feed CR LF, which gives
    // the 19 bytes first stored with --raw.
    QubRun back = qub(f.box, {"c", "cli.qub", "--set", "-"}, shown);
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(f.box.read(f.box.c("cli.qub")), before);

    // Text that code page 437 cannot store is refused, the archive kept.
    struct Refused {
        std::string text, err;
    } refused[] = {
        {"snow \u2603\n",
         "qub: the comment has a character that code page 437 lacks (U+2603): QUB stores code "
         "page 437 characters only (--raw stores the bytes as they are)\n"},
        {"Caf\x82\n", "qub: the comment is not UTF-8 text (--raw stores the bytes as they are)\n"},
    };
    for (const Refused& r : refused) {
        QubRun set = qub(f.box, {"c", "cli.qub", "--set", "-"}, r.text);
        // Text that cannot be stored gives 1, whereas a password with the same fault gives 2.
        EXPECT_EQ(set.exitCode, 1) << r.text;
        EXPECT_EQ(set.err, r.err);
        EXPECT_EQ(f.box.read(f.box.c("cli.qub")), before) << r.text;
    }
}

TEST(CliProgram, ACommentCutToFitSaysSo) {
    Fixture f;
    f.reference("add", {"A.TXT"});
    f.box.write(f.box.c("cli.qub"), f.box.read(f.box.c("ref.qub")));
    QubRun set = qub(f.box, {"c", "cli.qub", "--set", "-"}, std::string(9000, 'x'));
    EXPECT_EQ(set.exitCode, 0);
    EXPECT_TRUE(contains(set.err, "has 9000 bytes: only the first 8191 are stored")) << set.err;
    // Of 9000 characters 8191 are kept. They have no line end of their own, and even with --raw
    // one is added to the output.
    EXPECT_EQ(qub(f.box, {"c", "cli.qub", "--raw"}).out, std::string(8191, 'x') + "\n");
    f.box.write(f.box.c("long.txt"), std::string(9000, 'y'));
    // Adding with a comment file goes by a limit of its own: 8192 bytes, one more than --set
    // keeps.
    QubRun add = qub(f.box, {"a", "new.qub", "a.txt", "--comment", "long.txt"});
    EXPECT_EQ(add.exitCode, 0);
    EXPECT_TRUE(contains(add.err, "in long.txt has 9000 bytes: only the first 8192")) << add.err;
    EXPECT_EQ(qub(f.box, {"c", "cli.qub", "--set", "-"}, "short").err, "");
}

TEST(CliProgram, HostPathsUnderNoDriveOfTheTableWork) {
    Fixture f;
    // The same tree below C: (for the engine's reference) and outside every
    // drive of the table, where qub works.
    const std::string outside = f.box.root() + "/elsewhere";
    // Both trees get the same names, contents and times. The archives can then be equal only if
    // the place of the tree leaves no trace in them.
    for (const std::string& top : {f.box.c("src"), outside + "/src"}) {
        f.box.write(top + "/sub/b.txt", "bee bee bee");
        f.box.write(top + "/My File.txt", std::string(500, 'm'));
        f.box.touch(top + "/sub/b.txt", 1700000000);
        f.box.touch(top + "/My File.txt", 1700000000);
    }
    const std::string alias = dos::aliasName("My File.txt");
    std::string expected = f.reference("add", {"SRC\\" + alias, "SRC\\SUB\\B.TXT"});

    const std::string archive = f.box.root() + "/archives/t.qub";
    // This only makes the directory archives exist.
    f.box.write(f.box.root() + "/archives/keep", "");
    QubRun a = qub(f.box, {"a", archive, "src", "-r"}, "", outside);
    ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
    // Stored relative to the directory qub ran in, as the shell stores them.
    EXPECT_EQ(f.box.read(archive), expected);

    // Neither restored nor here exists yet, so the target has to be created along with its parent.
    const std::string target = f.box.root() + "/restored/here";
    QubRun x = qub(f.box, {"x", archive, "-d", target}, "", outside);
    ASSERT_EQ(x.exitCode, 0) << x.out << x.err;
    // The stored path SRC\SUB comes back below the target in lower case.
    EXPECT_EQ(f.box.read(target + "/src/sub/b.txt"), "bee bee bee");
    std::string lowerAlias = alias;
    for (char& c : lowerAlias) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(f.box.read(target + "/src/" + lowerAlias), std::string(500, 'm'));
    EXPECT_EQ(qub(f.box, {"t", archive}, "", outside).exitCode, 0);
    EXPECT_TRUE(contains(qub(f.box, {"l", archive}, "", outside).out, "B        TXT"));
    // Nothing of the run stays: no work directory beside the archive or in
    // the directories qub reached.
    EXPECT_FALSE(f.box.exists(f.box.root() + "/archives/qb000001.&&&"));
    EXPECT_FALSE(f.box.exists(outside + "/qb000001.&&&"));
    // The table is as it was written.
    EXPECT_EQ(f.box.read(f.box.root() + "/dos.conf").find("elsewhere"), std::string::npos);
}

TEST(CliProgram, ADirectoryTooDeepForADosPathIsReachedThroughItsOwnDrive) {
    Fixture f;
    std::string deep = f.box.c("");
    // Each step adds nine characters, ten of them 90, which is over the limit of 79 by itself.
    // Every name has eight characters, so only the depth is at fault and not the names.
    for (int i = 0; i < 10; ++i) deep += "/level" + std::to_string(i) + "xx";
    f.box.write(deep + "/f.txt", "deep file");
    std::string dosPath;
    // A result other than 0 means that no DOS path was found. If this ever succeeds, the directory
    // is not deep enough and the rest proves nothing.
    ASSERT_NE(dos::toDos(deep, dosPath), 0);  // more than 79 characters through C:
    QubRun a = qub(f.box, {"a", "t.qub", "f.txt"}, "", deep);
    ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
    QubRun x = qub(f.box, {"x", "t.qub", "-d", "out"}, "", deep);
    ASSERT_EQ(x.exitCode, 0) << x.out << x.err;
    EXPECT_EQ(f.box.read(deep + "/out/f.txt"), "deep file");
}

TEST(CliProgram, BashCompletionOffersCommandsOptionsValuesAndEntries) {
    Fixture f;
    f.reference("add", f.items());
    struct Case {
        std::string line;  // the words typed, the last one being completed
        std::string offered;
    };
    // Options offered depend on the command typed before them. In the last row a small a finds
    // A.TXT, so entries are matched without regard to case, and the value of -d is not taken for
    // the archive.
    const Case cases[] = {
        {"qub ", "a f u x e t l d c --help --version -V"},
        {"qub x ref.qub -", "-d -y -p --password-file -q --"},
        {"qub l ref.qub -", "-v --json --"},
        {"qub a new.qub -m ", "s f l n m"},
        {"qub a new.qub --volume-size 1", "1457664 1213952"},
        {"qub t ref.qub ", "A.TXT " + f.alias},
        {"qub x -d out ref.qub a", "A.TXT"},
    };
    const std::string script = std::string(QUB_SOURCE_DIR) + "/cli/qub.bash-completion";
    for (const Case& c : cases) {
        // The completion function runs in a bash of its own, with the variables bash would set
        // made by hand. After a trailing blank an empty word is added, because read drops it: "qub
        // " becomes two words and word 1 is being completed. The line is passed as $1, with
        // "completion" as $0.
        std::string command = "cd " + qubtest::shellQuote(f.box.c("")) +
                              " && PATH=" + qubtest::shellQuote(QUB_BUILD_DIR) + ":$PATH bash -c " +
                              qubtest::shellQuote("source " + qubtest::shellQuote(script) +
                                                  "; read -ra COMP_WORDS <<< \"$1\"; "
                                                  "[[ $1 == *' ' ]] && COMP_WORDS+=(''); "
                                                  "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _qub; "
                                                  "echo \"${COMPREPLY[*]}\"") +
                              " completion " + qubtest::shellQuote(c.line);
        EXPECT_EQ(qubtest::commandOutput(command), c.offered + "\n") << c.line;
    }
}

TEST(CliProgram, TargetDirectoryIsMadeWithItsParents) {
    Fixture f;
    f.reference("add", f.items());
    QubRun x = qub(f.box, {"x", "ref.qub", "-d", "new/deep/out"});
    ASSERT_EQ(x.exitCode, 0) << x.err;
    EXPECT_EQ(f.box.read(f.box.c("new/deep/out/a.txt")), "alpha alpha alpha alpha alpha\r\n");
    // A file in the way is no directory to extract into, and stays as it was.
    f.box.write(f.box.c("plain"), "mine");
    // A plain file as the target is refused as bad use, with code 2. For a path below that file
    // the creation is tried and fails, which gives 1.
    EXPECT_EQ(qub(f.box, {"e", "ref.qub", "-d", "plain"}).exitCode, 2);
    QubRun under = qub(f.box, {"e", "ref.qub", "-d", "plain/sub"});
    EXPECT_EQ(under.exitCode, 1);
    EXPECT_TRUE(contains(under.err, "cannot create the target directory plain/sub")) << under.err;
    EXPECT_EQ(f.box.read(f.box.c("plain")), "mine");
}

TEST(CliProgram, VersionAndTheFullScreenProgramWithoutATerminal) {
    Fixture f;
    for (const char* flag : {"--version", "-V"}) {
        QubRun v = qub(f.box, {flag});
        EXPECT_EQ(v.exitCode, 0) << flag;
        EXPECT_EQ(v.out, "qub (QUB) 2.3\n") << flag;
    }
    // Standard input and output are files here: no screen is drawn.
    QubRun shell = qub(f.box, {});
    EXPECT_EQ(shell.exitCode, 2);
    EXPECT_EQ(shell.out, "");
    EXPECT_TRUE(contains(shell.err, "needs a terminal")) << shell.err;
}

TEST(CliProgram, ANewerArchiveVersionNamesTheVersionItNeeds) {
    Fixture f;
    std::string archive = f.reference("add", {"A.TXT"});
    // The third byte of the header holds the version the archive needs, one hexadecimal digit for
    // each part: 23h reads as 2.3 in the message.
    archive[2] = 0x23;
    f.box.write(f.box.c("new.qub"), archive);
    for (std::vector<std::string> args :
         {std::vector<std::string>{"l", "new.qub"}, {"t", "new.qub"}, {"a", "new.qub", "a.txt"}}) {
        QubRun r = qub(f.box, args);
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_TRUE(contains(r.err, "QUB 2.3 or higher is required")) << args[0] << r.err;
    }
    // Adding was one of the three commands, so this shows that an archive of a newer version is
    // refused before it is changed.
    EXPECT_EQ(f.box.read(f.box.c("new.qub")), archive);
}

}  // namespace
