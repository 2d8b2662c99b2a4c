// Child programs, the DOS session they share, the program's own path, and
// the work directory of a run.
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include "tests/platform/dos/dos_fixture.h"

namespace {

using dostest::readFile;
using dostest::writeFile;

class DosProcess : public dostest::DosTest {
  protected:
    std::string b1, b2, d;
    void SetUp() override {
        DosTest::SetUp();
        b1 = mkdirIn("b1");
        b2 = mkdirIn("b2");
        d = mkdirIn("d");
        useTable("C: " + c + "\nD: " + d + "\nB: " + b1 + " " + b2 + "\n");
    }
};

TEST_F(DosProcess, TheSessionCarriesIntoAChildAndBack) {
    mkdirIn("c/work");
    mkdirIn("c/other");
    mkdirIn("d/tmp");
    ASSERT_EQ(dos::createSession(), dos::kOk);
    std::string ses = dos::sessionFile();
    ASSERT_FALSE(ses.empty());
    struct stat st;
    ASSERT_EQ(::stat(ses.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_STREQ(getenv("QUB_DOSSESSION"), ses.c_str());
    ASSERT_EQ(dos::changeDir("D:\\TMP"), dos::kOk);
    ASSERT_EQ(dos::changeDir("C:\\WORK"), dos::kOk);
    EXPECT_EQ(dos::changeDisk('B'), 1);
    // The child's host directory is elsewhere: only the session tells it.
    ASSERT_EQ(::chdir("/"), 0);
    std::string out = root + "/report.txt";
    int exitValue = -1;
    ASSERT_EQ(dos::exec(DOS_TEST_CHILD, {"report", out, "C:\\OTHER"}, exitValue), dos::kOk);
    EXPECT_EQ(exitValue, 0);
    EXPECT_EQ(readFile(out), "C\nC:\\WORK\nD:\\TMP\n1\nC:\\OTHER\n");
    // What the child changed is seen here after it ended.
    EXPECT_EQ(dos::currentDir(), "C:\\OTHER");
    EXPECT_EQ(dos::currentDisk('B'), 0);
    EXPECT_EQ(dos::driveHostDir('B'), b1);
    writeFile(ses + ".keys", "12");  // kept beside the session by the screen
    dos::endSession();
    EXPECT_NE(::stat(ses.c_str(), &st), 0);
    EXPECT_NE(::stat((ses + ".keys").c_str(), &st), 0);
    EXPECT_EQ(getenv("QUB_DOSSESSION"), nullptr);
}

TEST_F(DosProcess, WithoutASessionTheProcessDirectoryIsTheStart) {
    mkdirIn("c/start");
    ASSERT_EQ(::chdir((c + "/start").c_str()), 0);
    dos::reinit();
    EXPECT_EQ(dos::currentDrive(), 'C');
    EXPECT_EQ(dos::currentDir(), "C:\\START");
    ASSERT_EQ(::chdir(root.c_str()), 0);  // under no drive
    dos::reinit();
    EXPECT_EQ(dos::currentDir(), "C:\\");
    std::string dd;
    EXPECT_EQ(dos::toDos(root, dd), dos::kPathNotFound);
}

TEST_F(DosProcess, ExitValuesOfChildren) {
    struct Case {
        std::vector<std::string> args;
        int exitValue;
    } cases[] = {
        {{"exit", "0"}, 0},
        {{"exit", "7"}, 7},
        {{"exit", "99"}, 99},
        {{"signal", "15"}, 0x100 | SIGTERM},  // killed: nonzero termination type
        {{"signal", "9"}, 0x100 | SIGKILL},
    };
    for (const Case& k : cases) {
        int v = -1;
        ASSERT_EQ(dos::exec(DOS_TEST_CHILD, k.args, v), dos::kOk) << k.args[1];
        EXPECT_EQ(v, k.exitValue) << k.args[0] << " " << k.args[1];
    }
    int v = -1;
    EXPECT_EQ(dos::exec(root + "/nothere", {}, v), dos::kFileNotFound);
    EXPECT_EQ(dos::exec("C:\\NOTHERE.OVL", {}, v), dos::kFileNotFound);
}

TEST_F(DosProcess, AProgramIsFoundByItsDosPathIgnoringCase) {
    std::string prog = c + "/QUBWORK.OVL";
    ASSERT_EQ(std::system(("cp '" + std::string(DOS_TEST_CHILD) + "' '" + prog + "'").c_str()), 0);
    int v = -1;
    ASSERT_EQ(dos::exec("C:\\QUBWORK.ovl", {"exit", "3"}, v), dos::kOk);
    EXPECT_EQ(v, 3);
    std::string host = dos::programHostPath();
    EXPECT_FALSE(host.empty());
    EXPECT_EQ(dos::programPath(), "");  // the test binary lies under no drive here
}

TEST_F(DosProcess, WorkDirectoriesArePrivateLockedAndCleanedUp) {
    dos::WorkDir w1, w2;
    ASSERT_EQ(w1.create('C'), dos::kOk);
    EXPECT_EQ(w1.dosPath(), "C:\\QB000001.&&&\\");
    ASSERT_EQ(w2.create('C'), dos::kOk);
    EXPECT_EQ(w2.dosPath(), "C:\\QB000002.&&&\\");
    struct stat st;
    ASSERT_EQ(::stat(w1.hostPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Work files go inside, mode 0600.
    dos::File f;
    ASSERT_EQ(f.create(w1.dosPath() + "RQSTFQUB.&&&", true), dos::kOk);
    f.close();
    ASSERT_EQ(::stat((w1.hostPath() + "/rqstfqub.&&&").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A crashed run leaves its directory behind; live ones stay.
    int v = -1;
    ASSERT_EQ(dos::exec(DOS_TEST_CHILD, {"stalework", "C"}, v), dos::kOk);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(::stat((c + "/qb000003.&&&").c_str(), &st), 0);
    mkdirIn("c/QB000009.&&&");  // no lock file at all: stale too
    EXPECT_EQ(dos::removeStaleWorkDirs('C'), 2);
    EXPECT_NE(::stat((c + "/qb000003.&&&").c_str(), &st), 0);
    EXPECT_EQ(::stat(w1.hostPath().c_str(), &st), 0);
    EXPECT_EQ(::stat(w2.hostPath().c_str(), &st), 0);
    // The first free number is taken again.
    dos::WorkDir w3;
    ASSERT_EQ(w3.create('C'), dos::kOk);
    EXPECT_EQ(w3.dosPath(), "C:\\QB000003.&&&\\");
    w1.remove();
    EXPECT_NE(::stat((c + "/qb000001.&&&").c_str(), &st), 0);
    EXPECT_FALSE(w1.active());
    // Nothing else in the root was touched.
    std::vector<std::pair<std::string, std::string>> names;
    ASSERT_EQ(dos::dosNamesOf(c, names), dos::kOk);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].second, "QB000002.&&&");
    EXPECT_EQ(names[1].second, "QB000003.&&&");
}

// A secret is wiped whole: its text and the room after it where a shorter
// text left the end of a longer one.
TEST(DosSecret, AWipedTextLeavesNoByteOfItInItsBuffer) {
    std::string secret = "password12";
    secret.resize(3);  // "pas", the rest still in the buffer
    const char* buffer = secret.data();
    const std::size_t room = secret.capacity();
    dos::wipe(secret);
    EXPECT_TRUE(secret.empty());
    ASSERT_EQ(secret.data(), buffer);
    for (std::size_t i = 0; i < room; ++i) EXPECT_EQ(buffer[i], '\0') << i;
}

// The process holding a password keeps it out of core dumps and away from
// debuggers of the same user.
TEST(DosSecret, AProcessThatHoldsAPasswordIsNotDumpable) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::prctl(PR_GET_DUMPABLE) != 1) _exit(2);
        dos::keepFromDumps();
        _exit(::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
