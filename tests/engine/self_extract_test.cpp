// Self-extracting archives: QUBWORK.OVL headless appends the archive to a
// copy of the self-extractor stub, and the result is run as a program of
// its own in a fresh directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/engine/engine_sandbox.h"

namespace enginetest {
namespace {

struct Ran {
    int exitCode = -1;
    std::string output;
};

// Runs a program in `dir` with stdin from /dev/null, collecting stdout and
// stderr together.
Ran runIn(const std::string& dir, const std::string& program,
          const std::vector<std::string>& args = {}) {
    qubtest::Launch l;
    l.program = program;
    l.args = args;
    l.cwd = dir;
    l.mergeOutput = true;
    // freshDir makes dir directly under the sandbox root, so the scratch files of the launch go
    // there and do not mix with what the archive restores into dir.
    l.scratchDir = dir + "/..";
    l.tag = "sfx-output";
    const qubtest::RunResult r = qubtest::runProgram(l);
    return {r.exitCode, r.out};
}

// A test puts a stub at C:\SETUP.EXE with copyStub, has the engine append to it through make, and
// then either reads the bytes of setup.exe or starts it with runIn in a directory from freshDir.
// make writes only the input files and the request, so copyStub has to come first. Layout tests
// use a made-up stub of known length; tests that run the result need the real one held in stub.
class SelfExtracting : public ::testing::Test {
  protected:
    SelfExtracting() { stub = box.read(std::string(QUB_BIN_DIR) + "/QUBSFX.OVL"); }

    // The shell's part: the stub copied to the ".EXE" name with its mode.
    void copyStub(const std::string& bytes) const {
        box.write(box.c("setup.exe"), bytes);
        ::chmod(box.c("setup.exe").c_str(), 0755);
    }

    // Writes each file to drive C:, fills in a "SEA" request and runs the engine with the scripted
    // keys. The count and byte total describe the uncompressed input, so "abc" and "de" in two
    // files give 2 and 5.
    EngineRun make(const std::vector<std::pair<std::string, std::string>>& files,
                   const std::string& keys = "", const std::string& password = "",
                   const std::string& commentFile = "") const {
        qub::Request r = box.request("SEA", "C:\\SETUP.EXE");
        std::uint32_t total = 0;
        for (const auto& [name, data] : files) {
            box.write(box.c(name), data);
            // The request names items in DOS form while the sandbox file keeps its host name:
            // sub/deep/data.bin is listed as SUB\DEEP\DATA.BIN.
            std::string item = name;
            for (char& c : item) {
                if (c == '/') c = '\\';
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            r.items.push_back(item);
            total += static_cast<std::uint32_t>(data.size());
        }
        r.numbers.count = static_cast<int>(files.size());
        r.numbers.bytes = total;
        r.password = password;
        r.commentFile = commentFile;
        return box.run(r, keys);
    }

    // A fresh directory to run the self-extracting file in.
    std::string freshDir(const std::string& name) const {
        const std::string dir = box.root() + "/" + name;
        ::mkdir(dir.c_str(), 0755);
        return dir;
    }

    Sandbox box;
    std::string stub;
};

TEST_F(SelfExtracting, HeaderSitsAtTheStubLengthWithTheFileCount) {
    // Any stub of at least 12 bytes will do for the layout.
    const std::string fake = "#!fake stub, 31 bytes long ...\n";
    copyStub(fake);
    box.write(box.c("note.txt"), "a comment");
    ASSERT_EQ(make({{"a.txt", "abc"}}, "", "", "C:\\NOTE.TXT").exitCode, 0);
    const std::string exe = box.read(box.c("setup.exe"));
    const std::size_t n = fake.size();
    ASSERT_GT(exe.size(), n + 12);
    EXPECT_EQ(exe.substr(0, n), fake);
    // Numbers are little-endian: after four fixed bytes come the file count 1 in two bytes, the
    // total size 3 in four, and the comment length 9 in two. The explicit 12 keeps std::string
    // from stopping at the first zero byte.
    EXPECT_EQ(exe.substr(n, 12),
              std::string("\xAD\x36\x22\x00\x01\x00\x03\x00\x00\x00\x09\x00", 12));
    EXPECT_EQ(exe.substr(n + 12, 9), "a comment");
    // The entry as add writes it, right after the comment, and nothing after it.
    const std::size_t entry = n + 12 + 9;
    EXPECT_EQ(exe.substr(entry, 2), "\x94\x1C");
    // The 32-bit value at entry + 2 counts from the start of the entry to its end. With a stub of
    // 31 bytes the entry starts at 31 + 12 + 9 = 52, and 52 plus that value has to give the file
    // size.
    EXPECT_EQ(le32(exe, entry + 2) + entry, exe.size());
    EXPECT_EQ(exe.substr(entry + 21, 11), std::string("A\0\0\0\0\0\0\0TXT", 11));
}

TEST_F(SelfExtracting, WithoutACommentTheFirstEntryFollowsTheHeader) {
    const std::string fake(100, 'S');
    copyStub(fake);
    ASSERT_EQ(make({{"a.txt", "abc"}, {"b.txt", "de"}}).exitCode, 0);
    const std::string exe = box.read(box.c("setup.exe"));
    EXPECT_EQ(le16(exe, 100 + 4), 2u);
    EXPECT_EQ(le32(exe, 100 + 6), 5u);
    EXPECT_EQ(le16(exe, 100 + 10), 0u);
    EXPECT_EQ(exe.substr(100 + 12, 2), "\x94\x1C");
}

TEST_F(SelfExtracting, RunsOnItsOwnAndRestoresEveryFile) {
    copyStub(stub);
    // The set covers an empty file, a name without extension, CR LF text that must come back byte
    // for byte, and a path whose directories do not exist yet in the fresh directory.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"readme.txt", "Read me\r\nfirst\r\n"},
        {"empty.dat", ""},
        {"noext", "no extension"},
        {"sub/deep/data.bin", pseudoRandom(100000, 2)},
    };
    ASSERT_EQ(make(files).exitCode, 0);
    EXPECT_EQ(box.read(box.c("setup.exe")).substr(0, stub.size()), stub);

    const std::string dir = freshDir("run");
    Ran ran = runIn(dir, box.c("setup.exe"));
    EXPECT_EQ(ran.exitCode, 0) << ran.output;
    for (const auto& [name, data] : files) EXPECT_EQ(box.read(dir + "/" + name), data) << name;
    EXPECT_NE(ran.output.find("sub/deep/data.bin   CRC OK\n"), std::string::npos) << ran.output;
    EXPECT_NE(ran.output.find("noext   CRC OK\n"), std::string::npos) << ran.output;
}

TEST_F(SelfExtracting, WithoutATerminalExistingFilesStayUnlessGivenY) {
    copyStub(stub);
    ASSERT_EQ(make({{"a.txt", "new a"}, {"b.txt", "new b"}}).exitCode, 0);
    const std::string dir = freshDir("run");
    box.write(dir + "/a.txt", "old a");

    Ran ran = runIn(dir, box.c("setup.exe"));
    // Keeping an existing file is not an error, so the exit code is 0 although a.txt was skipped.
    EXPECT_EQ(ran.exitCode, 0) << ran.output;
    EXPECT_EQ(box.read(dir + "/a.txt"), "old a");
    EXPECT_EQ(box.read(dir + "/b.txt"), "new b");
    EXPECT_NE(ran.output.find("a.txt   Skipped"), std::string::npos) << ran.output;

    ran = runIn(dir, box.c("setup.exe"), {"-y"});
    EXPECT_EQ(ran.exitCode, 0) << ran.output;
    EXPECT_EQ(box.read(dir + "/a.txt"), "new a");
}

TEST_F(SelfExtracting, PasswordEntriesFailWithoutATerminal) {
    copyStub(stub);
    ASSERT_EQ(make({{"secret.txt", "hidden"}}, "", "opensesame").exitCode, 0);
    const std::string exe = box.read(box.c("setup.exe"));
    // Without a comment the entry starts right after the 12-byte header; bit value 4 in its byte
    // 15 is set when a password was given.
    EXPECT_EQ(exe[stub.size() + 12 + 15] & 4, 4);
    const std::string dir = freshDir("run");
    Ran ran = runIn(dir, box.c("setup.exe"));
    EXPECT_NE(ran.exitCode, 0);
    EXPECT_FALSE(box.exists(dir + "/secret.txt"));
    EXPECT_NE(ran.output.find("secret.txt   Not extracted"), std::string::npos) << ran.output;
}

TEST_F(SelfExtracting, DamagedDataIsReportedAndNothingIsLeft) {
    copyStub(stub);
    ASSERT_EQ(make({{"data.bin", std::string(50000, 'd') + pseudoRandom(20000, 5)}}).exitCode, 0);
    std::string exe = box.read(box.c("setup.exe"));
    // The single entry runs to the end of the file, and its last 20000 input bytes are
    // pseudo-random and hardly shrink, so 100 bytes before the end is inside the stored data.
    exe[exe.size() - 100] = static_cast<char>(exe[exe.size() - 100] ^ 0x11);
    box.write(box.c("setup.exe"), exe);
    const std::string dir = freshDir("run");
    Ran ran = runIn(dir, box.c("setup.exe"));
    EXPECT_EQ(ran.exitCode, 1) << ran.output;
    EXPECT_NE(ran.output.find("data.bin   Bad CRC! File not extracted."), std::string::npos)
        << ran.output;
    EXPECT_FALSE(box.exists(dir + "/data.bin"));
    EXPECT_FALSE(box.exists(dir + "/data.&&&"));
}

TEST_F(SelfExtracting, BreakDuringCompressionLeavesNoExe) {
    copyStub(stub);
    EngineRun run = make({{"big.bin", pseudoRandom(200000, 3)}}, "!Esc");
    // A break still ends the engine with exit code 0, so the test has to look at the files: the
    // stub copy is gone and the input stays.
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(box.exists(box.c("setup.exe")));
    EXPECT_TRUE(box.exists(box.c("big.bin")));
}

TEST_F(SelfExtracting, MissingCommentFileLeavesThePlainStub) {
    const std::string fake(64, 'S');
    copyStub(fake);
    EngineRun run = make({{"a.txt", "abc"}}, "Enter", "", "C:\\NONE.TXT");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(box.read(box.c("setup.exe")), fake);
    const bool shown = std::any_of(run.screens.begin(), run.screens.end(), [](auto& s) {
        return s.find("File C:\\NONE.TXT not found") != std::string::npos;
    });
    EXPECT_TRUE(shown);
}

TEST_F(SelfExtracting, DeletionAfterArchivingRemovesTheStoredFiles) {
    copyStub(std::string(64, 'S'));
    box.write(box.c("a.txt"), "one");
    // Built by hand because make has no parameter for deleteAfter. The byte total 3 is the length
    // of "one".
    qub::Request r = box.request("SEA", "C:\\SETUP.EXE");
    r.items = {"A.TXT"};
    r.numbers.count = 1;
    r.numbers.bytes = 3;
    r.options.deleteAfter = true;
    EngineRun run = box.run(r);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(box.exists(box.c("a.txt")));
    EXPECT_NE(run.last().find(" Creating self extracting archive SETUP.EXE "), std::string::npos)
        << run.last();
}

}  // namespace
}  // namespace enginetest
