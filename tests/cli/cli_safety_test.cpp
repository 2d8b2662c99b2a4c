// qub where a careless or unlucky user breaks things: two writers on one
// archive at once, a user's own files with the names of temporary files,
// and exit codes that must tell the truth.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "tests/engine/engine_sandbox.h"

namespace {

using enginetest::noise;
using enginetest::Sandbox;

struct QubResult {
    int exitCode = -1;
    std::string out, err;
};

struct Started {
    pid_t pid = -1;
    std::string outFile, errFile;
};

// Starts build/qub in drive C: of the sandbox, without a terminal; `tag`
// keeps the output files of runs at the same time apart.
Started start(const Sandbox& box, const std::vector<std::string>& args,
              const std::string& tag = "run") {
    Started s;
    s.outFile = box.root() + "/" + tag + ".out";
    s.errFile = box.root() + "/" + tag + ".err";
    s.pid = ::fork();
    if (s.pid == 0) {
        if (::chdir(box.c("").c_str()) != 0) _exit(120);
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(s.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(s.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setsid();
        std::string program = std::string(QUB_BUILD_DIR) + "/qub";
        std::vector<char*> argv{program.data()};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        _exit(127);
    }
    return s;
}

QubResult finish(const Sandbox& box, const Started& s) {
    int status = 0;
    while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
    }
    QubResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = box.read(s.outFile);
    r.err = box.read(s.errFile);
    return r;
}

QubResult qub(const Sandbox& box, const std::vector<std::string>& args) {
    return finish(box, start(box, args));
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The host names of a directory that end in ".&&&".
std::vector<std::string> workLikeFiles(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (e->d_type == DT_DIR) continue;  // the sandbox's work directory
            if (n.size() > 4 && n.substr(n.size() - 4) == ".&&&") out.push_back(n);
        }
        ::closedir(d);
    }
    return out;
}

TEST(CliSafety, TwoWritersAtOnceLoseNoEntryAndTheLoserKeepsItsFiles) {
    Sandbox box;
    std::string expected;  // names every run that succeeded put in
    for (int round = 0; round < 8; ++round) {
        // Round 0 races two runs that both make the archive new.
        const std::string a = "a" + std::to_string(round) + ".bin";
        const std::string b = "b" + std::to_string(round) + ".bin";
        box.write(box.c(a), noise(300000, 10 + round));
        box.write(box.c(b), noise(300000, 50 + round));
        Started first = start(box, {"a", "x.qub", a, "--delete-after"}, "first");
        Started second = start(box, {"a", "x.qub", b, "--delete-after"}, "second");
        QubResult r1 = finish(box, first), r2 = finish(box, second);
        for (auto [run, name] : {std::pair{&r1, a}, std::pair{&r2, b}}) {
            if (run->exitCode == 0) {
                EXPECT_FALSE(box.exists(box.c(name))) << "stored and deleted: " << name;
                for (char& ch : name)
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                expected += name + " ";
            } else {
                EXPECT_EQ(run->exitCode, 1) << run->err;
                EXPECT_TRUE(contains(run->err, "is being changed by another QUB run")) << run->err;
                EXPECT_TRUE(box.exists(box.c(name))) << "a file not stored stays: " << name;
            }
        }
        // Every entry a run reported is there, and the archive is whole.
        std::string have = enginetest::names(enginetest::listEntries(box.read(box.c("x.qub"))));
        for (std::size_t at = 0; at < expected.size();) {
            std::size_t end = expected.find(' ', at);
            EXPECT_TRUE(contains(have, expected.substr(at, end - at + 1)))
                << "round " << round << ": " << expected.substr(at, end - at) << " lost";
            at = end + 1;
        }
        EXPECT_EQ(qub(box, {"t", "x.qub"}).exitCode, 0) << "round " << round;
    }
    EXPECT_TRUE(workLikeFiles(box.c("")).empty());
}

TEST(CliSafety, AWriterThatFindsTheArchiveLockedFailsAndChangesNothing) {
    Sandbox box;
    box.write(box.c("a.txt"), "alpha");
    box.write(box.c("b.txt"), "beta");
    ASSERT_EQ(qub(box, {"a", "x.qub", "a.txt"}).exitCode, 0);
    const std::string before = box.read(box.c("x.qub"));
    // Another run holds the archive for longer than a writer waits.
    int fd = ::open(box.c("x.qub").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"a", "x.qub", "b.txt", "--delete-after"}},
        {{"d", "x.qub", "A.TXT"}},
        {{"c", "x.qub", "--set", box.c("b.txt")}},
    };
    for (const Case& c : cases) {
        QubResult r = qub(box, c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[0] << ": " << r.err;
        EXPECT_TRUE(contains(r.err, "X.QUB is being changed by another QUB run: not changed"))
            << c.args[0] << ": " << r.err;
        EXPECT_EQ(box.read(box.c("x.qub")), before) << c.args[0];
        EXPECT_EQ(box.read(box.c("b.txt")), "beta") << c.args[0];
    }
    ::close(fd);
    EXPECT_EQ(qub(box, {"a", "x.qub", "b.txt"}).exitCode, 0);
}

TEST(CliSafety, AUsersOwnAmpersandFilesAreNeverTouched) {
    Sandbox box;
    box.write(box.c("a.txt"), "alpha");
    box.write(box.c("b.txt"), "beta");
    ASSERT_EQ(qub(box, {"a", "x.qub", "a.txt"}).exitCode, 0);
    // Names the temporary files once had: beside the archive and beside an
    // extracted file.
    box.write(box.c("x.&&&"), "mine, beside the archive");
    box.write(box.c("out/a.&&&"), "mine, beside the destination");
    QubResult r = qub(box, {"a", "x.qub", "b.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = qub(box, {"x", "x.qub", "-d", "out", "-y"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(box.read(box.c("out/a.txt")), "alpha");
    EXPECT_EQ(box.read(box.c("out/b.txt")), "beta");
    EXPECT_EQ(box.read(box.c("x.&&&")), "mine, beside the archive");
    EXPECT_EQ(box.read(box.c("out/a.&&&")), "mine, beside the destination");
    EXPECT_EQ(workLikeFiles(box.c("")), std::vector<std::string>{"x.&&&"});
    EXPECT_EQ(workLikeFiles(box.c("out")), std::vector<std::string>{"a.&&&"});
}

}  // namespace
