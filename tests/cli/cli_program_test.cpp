// The real qub program on small fixtures in a temporary drive table: every
// archive it writes is compared byte for byte with the same operation done
// by QUBWORK.OVL through a request file; extraction, testing, listing, the
// exit codes and the password prompt are checked on what the program leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/engine/engine_sandbox.h"

namespace {

using enginetest::Sandbox;

struct QubRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs build/qub in drive C: of the sandbox, without a terminal.
QubRun qub(const Sandbox& box, const std::vector<std::string>& args,
           const std::string& input = "") {
    std::string outFile = box.root() + "/cli.out", errFile = box.root() + "/cli.err",
                inFile = box.root() + "/cli.in";
    box.write(inFile, input);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(box.c("").c_str()) != 0) _exit(120);
        int in = ::open(inFile.c_str(), O_RDONLY);
        int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setsid();  // no controlling terminal: -p has none to ask on
        std::string program = std::string(QUB_BUILD_DIR) + "/qub";
        std::vector<char*> argv{program.data()};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    QubRun r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = box.read(outFile);
    r.err = box.read(errFile);
    return r;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Two files, one of them under a host name that is no 8.3 name.
struct Fixture {
    Sandbox box;
    std::string alias;
    Fixture() {
        box.write(box.c("a.txt"), "alpha alpha alpha alpha alpha\r\n");
        box.write(box.c("docs/My Report.txt"), std::string(3000, 'r') + "end");
        box.touch(box.c("a.txt"), 1700000000);
        box.touch(box.c("docs/My Report.txt"), 1700000000);
        alias = dos::aliasName("My Report.txt");
    }
    std::vector<std::string> items() const { return {"A.TXT", "DOCS\\" + alias}; }
    // The reference archive C:\REF.QUB made by QUBWORK.OVL.
    std::string reference(const std::string& verb, const std::vector<std::string>& items,
                          char method = 'n', const std::string& password = "",
                          const std::string& comment = "") {
        // Add starts from no archive; freshen and update work on the one there.
        if (verb == "add") ::unlink(box.c("ref.qub").c_str());
        qub::Request r = box.request(verb, "C:\\REF.QUB");
        r.items = items;
        r.options.method = qub::methodFromLetter(method);
        r.password = password;
        r.commentFile = comment;
        EXPECT_EQ(box.run(r).exitCode, 0);
        return box.read(box.c("ref.qub"));
    }
};

TEST(CliProgram, AddStoresTheSameArchiveAsTheEngineAndShowsAliases) {
    Fixture f;
    f.box.write(f.box.root() + "/pw", "Secret\n");
    QubRun r = qub(f.box, {"a", "cli.qub", "a.txt", "docs/My Report.txt", "-m", "l",
                           "--password-file", f.box.root() + "/pw"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "My Report.txt -> " + f.alias)) << r.out;
    EXPECT_TRUE(contains(r.out, "A.TXT  Ratio: ")) << r.out;
    EXPECT_EQ(f.box.read(f.box.c("cli.qub")), f.reference("add", f.items(), 'l', "Secret"));
}

TEST(CliProgram, AddOfADirectoryWithRecursionWalksItAsTheShellDoes) {
    Fixture f;
    f.box.write(f.box.c("docs/sub/b.txt"), "bee");
    f.box.touch(f.box.c("docs/sub/b.txt"), 1700000000);
    EXPECT_EQ(qub(f.box, {"a", "cli.qub", "docs"}).exitCode, 2);  // a directory needs -r
    QubRun r = qub(f.box, {"a", "cli", "docs", "-r"});            // ".qub" added
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(f.box.read(f.box.c("cli.qub")),
              f.reference("add", {"DOCS\\" + f.alias, "DOCS\\SUB\\B.TXT"}));
}

TEST(CliProgram, FreshenAndUpdateReplaceOnlyNewerFilesAsTheEngineDoes) {
    for (std::string command : {"f", "u"}) {
        Fixture f;
        f.box.write(f.box.c("new.txt"), "new file");
        f.box.touch(f.box.c("new.txt"), 1700000000);
        std::string before = f.reference("add", {"A.TXT"});
        f.box.write(f.box.c("a.txt"), "alpha changed");
        f.box.touch(f.box.c("a.txt"), 1700000100);
        f.box.write(f.box.c("cli.qub"), before);
        QubRun r = qub(f.box, {command, "cli.qub", "a.txt", "new.txt"});
        ASSERT_EQ(r.exitCode, 0) << command << r.err;
        std::string expected =
            f.reference(command == "f" ? "freshen" : "update", {"A.TXT", "NEW.TXT"});
        EXPECT_EQ(f.box.read(f.box.c("cli.qub")), expected) << command;
        EXPECT_NE(expected, before);
    }
}

TEST(CliProgram, FreshenOfAMissingArchiveFails) {
    Fixture f;
    QubRun r = qub(f.box, {"f", "none.qub", "a.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "Archive must exist")) << r.err;
    EXPECT_FALSE(f.box.exists(f.box.c("none.qub")));
}

TEST(CliProgram, ExtractWithAndWithoutPathsAndTest) {
    Fixture f;
    f.reference("add", f.items(), 'm');
    f.box.write(f.box.c("out/keep"), "");
    QubRun x = qub(f.box, {"x", "ref.qub", "-d", "out"});
    ASSERT_EQ(x.exitCode, 0) << x.err;
    EXPECT_TRUE(contains(x.out, "C:\\OUT\\DOCS\\" + f.alias + "   CRC OK")) << x.out;
    std::string lowerAlias = f.alias;
    for (char& c : lowerAlias) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(f.box.read(f.box.c("out/docs/" + lowerAlias)), std::string(3000, 'r') + "end");
    EXPECT_EQ(f.box.read(f.box.c("out/a.txt")), "alpha alpha alpha alpha alpha\r\n");

    // Without -y and without a terminal nothing is replaced.
    f.box.write(f.box.c("out/a.txt"), "mine");
    QubRun again = qub(f.box, {"x", "ref.qub", "A.TXT", "-d", "out"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(contains(again.out, "Skiped")) << again.out;
    EXPECT_EQ(f.box.read(f.box.c("out/a.txt")), "mine");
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
    QubRun badX = qub(f.box, {"x", "bad.qub", "-d", "out0"});
    EXPECT_EQ(badX.exitCode, 2);  // the target must exist
    f.box.write(f.box.c("out/keep"), "");
    badX = qub(f.box, {"x", "bad.qub", "-d", "out"});
    EXPECT_EQ(badX.exitCode, 1);
    EXPECT_TRUE(contains(badX.out, "Bad CRC! File not extracted.")) << badX.out;
    EXPECT_FALSE(f.box.exists(f.box.c("out/a.txt")));

    QubRun missing = qub(f.box, {"l", "missing.qub"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(contains(missing.err, "no such archive")) << missing.err;
    f.box.write(f.box.c("text.qub"), "just some text, no archive");
    EXPECT_EQ(qub(f.box, {"t", "text.qub"}).exitCode, 1);
    QubRun usage = qub(f.box, {"a", "x.qub"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(std::count(usage.err.begin(), usage.err.end(), '\n'), 1) << usage.err;
    EXPECT_EQ(qub(f.box, {"t", "ref.qub", "-p"}).exitCode, 2);  // no terminal to ask on
}

TEST(CliProgram, ListShowsTheArchiveWindowColumnsAndTotals) {
    Fixture f;
    std::string archive = f.reference("add", {"A.TXT"}, 's');
    QubRun l = qub(f.box, {"l", "ref.qub"});
    ASSERT_EQ(l.exitCode, 0);
    std::uint32_t stored = enginetest::le32(archive, 12 + 2) - 35;
    char line[200];
    std::snprintf(line, sizeof line,
                  "  A        TXT        31  %9u  %5.3f  14/11/23  %s  ...A  ...         12",
                  stored, stored / 31.0, "");
    std::string text = l.out;
    EXPECT_TRUE(contains(
        text, " T Name     Ext      Size Compressed  Ratio    Date      Time    Attr  CPS"));
    EXPECT_TRUE(contains(text, std::string(line).substr(0, 44))) << text << "\n" << line;
    EXPECT_TRUE(contains(text, " Total:     1 file(s)  Size: 31         Compessed: ")) << text;
}

TEST(CliProgram, DeleteLeavesTheArchiveOfTheOtherEntries) {
    Fixture f;
    f.reference("add", f.items());
    std::string both = f.box.read(f.box.c("ref.qub"));
    f.box.write(f.box.c("cli.qub"), both);
    QubRun d = qub(f.box, {"d", "cli.qub", "docs\\*.*"});
    ASSERT_EQ(d.exitCode, 0) << d.err;
    EXPECT_EQ(f.box.read(f.box.c("cli.qub")), f.reference("add", {"A.TXT"}));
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
    EXPECT_EQ(qub(f.box, {"c", "cli.qub"}).out, "Weekly backup\r\n");

    QubRun fileComment = qub(f.box, {"c", "cli.qub", "a.txt", "--set", "-"}, "about a");
    ASSERT_EQ(fileComment.exitCode, 0) << fileComment.err;
    EXPECT_EQ(qub(f.box, {"c", "cli.qub", "A.TXT"}).out, "about a\n");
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
    ASSERT_GT(exe.size(), stub.size());
    EXPECT_EQ(exe.substr(0, stub.size()), stub);
    EXPECT_EQ(exe.substr(stub.size(), 4), std::string("\xAD\x36\x22\x00", 4));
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
        x = x * 1103515245 + 12345;
        data += static_cast<char>(x >> 24);
    }
    f.box.write(f.box.c("big.bin"), data);
    QubRun a = qub(f.box, {"a", "set", "big.bin", "--volume-size", "30000"});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    for (const char* v : {"set.qub", "set.001", "set.002"}) {
        ASSERT_TRUE(f.box.exists(f.box.c(v))) << v;
        EXPECT_LE(f.box.read(f.box.c(v)).size(), 30000u) << v;
    }
    f.box.write(f.box.c("out/keep"), "");
    QubRun x2 = qub(f.box, {"x", "set.qub", "-d", "out"});
    EXPECT_EQ(x2.exitCode, 0) << x2.out << x2.err;
    EXPECT_EQ(f.box.read(f.box.c("out/big.bin")), data);
}

TEST(CliProgram, PasswordIsReadFromTheTerminalWithoutEcho) {
    Fixture f;
    f.reference("add", {"A.TXT"}, 'n', "Hush");
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(f.box.c("").c_str()) != 0) _exit(120);
        std::string program = std::string(QUB_BUILD_DIR) + "/qub";
        ::execl(program.c_str(), program.c_str(), "t", "ref.qub", "-p", nullptr);
        _exit(127);
    }
    std::string seen;
    char buf[512];
    bool sent = false;
    for (;;) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
        if (!sent && contains(seen, "Password: ")) {
            ASSERT_EQ(::write(master, "Hush\n", 5), 5);
            sent = true;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_TRUE(sent) << seen;
    EXPECT_FALSE(contains(seen, "Hush")) << seen;
    EXPECT_TRUE(contains(seen, "CRC OK")) << seen;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
