// Entries whose names, paths or destinations cannot be taken as they are,
// extracted by every program that extracts: qub x, QUBWORK.OVL headless
// ("extractpath") and the self-extractor run as a program. Each entry is
// named on its own line, mapped to a name DOS takes or refused with the
// reason, and the entry after it is extracted; nothing else in the target
// changes. One table, one self-extracting file per case, read by all three.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/test_programs.h"
#include "tests/engine/engine_sandbox.h"
#include "tests/sfx/sfx_fixture.h"

namespace {

using enginetest::EngineRun;
using enginetest::Sandbox;

constexpr const char* kData = "hostile entry's data\r\n";
constexpr const char* kNext = "the entry after it\r\n";

// What a target directory holds, sorted: "name=content" for a file,
// "name/" for a directory, "name->target" for a link; the self-extracting
// file itself left out (it is compared on its own).
void listTree(const std::string& root, const std::string& rel, std::vector<std::string>& out) {
    DIR* d = ::opendir((root + rel).c_str());
    if (d == nullptr) return;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || (rel.empty() && name == "hostile.exe")) continue;
        const std::string path = root + rel + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char to[256] = {};
            ssize_t n = ::readlink(path.c_str(), to, sizeof to - 1);
            out.push_back(rel + name + "->" + std::string(to, n > 0 ? n : 0));
        } else if (S_ISDIR(st.st_mode)) {
            out.push_back(rel + name + "/");
            listTree(root, rel + name + "/", out);
        } else {
            out.push_back(rel + name + "=" + qubtest::TempTree::readFile(path));
        }
    }
    ::closedir(d);
}

std::vector<std::string> tree(const std::string& dir) {
    std::vector<std::string> out;
    listTree(dir + "/", "", out);
    std::sort(out.begin(), out.end());
    return out;
}

// The rows of the engine's log window on its last screen, from the first
// line to the first empty row, without the frame and the blanks after.
std::vector<std::string> logLines(const EngineRun& run) {
    std::vector<std::string> lines;
    bool goesOn = false;  // the last row was full: the line goes on below
    for (int row = 3; row <= 18; ++row) {
        std::string text = qubtest::columns(EngineRun::row(run.last(), row), 2, 79);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        const bool full = text.size() == 78;
        if (goesOn) {
            // A line that filled its row exactly leaves the row below empty.
            lines.back() += text;
        } else if (!text.empty()) {
            lines.push_back(text);
        } else if (!lines.empty()) {
            break;
        }
        goesOn = full;
    }
    return lines;
}

std::string hostPath(std::string dosRel) {
    for (char& c : dosRel) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return dosRel;
}

struct HostileCase {
    const char* what;
    std::string name, ext, path;  // as stored
    // Prepares the target directory (host path) before the extraction.
    std::function<void(const std::string& dir)> setUp;
    // The entry's line after the target directory: "NAME.EXT   CRC OK" or
    // the reason it was not extracted, in the engine and in qub (DOS path).
    std::string line;
    // What the target holds afterwards besides next.txt (DOS spelling of
    // the host names, as the lines show them, and each file's content).
    std::vector<std::string> after;
    // The self-extractor writes host paths of its own, without the 79
    // characters of a DOS path; empty: its line and tree are those above
    // in host spelling.
    std::string sfxLine = {};
    std::vector<std::string> sfxAfter = {};
};

const std::string kDeepPath = qubtest::repeat("ABCDEFGH\\", 9);  // 81 bytes

std::vector<HostileCase> hostileCases() {
    const std::string refused = "   Not extracted: ";
    const std::string data = std::string("=") + kData;
    auto none = [](const std::string&) {};
    std::string deepHost = hostPath(kDeepPath);
    std::vector<std::string> deepDirs;
    for (std::size_t at = deepHost.find('/'); at != std::string::npos;
         at = deepHost.find('/', at + 1))
        deepDirs.push_back(deepHost.substr(0, at + 1));
    deepDirs.push_back(deepHost + "deep.txt" + data);
    return {
        {"a blank", "A B", "TXT", "", none, "A_B.TXT   CRC OK", {"A_B.TXT" + data}},
        {"plus comma semicolon equals bracket",
         "A+B,C;D=",
         "[",
         "",
         none,
         "A_B_C_D_._   CRC OK",
         {"A_B_C_D_._" + data}},
        {"bytes above 7Fh",
         "CAF\x82\x90",
         "\xE1",
         "",
         none,
         "CAF__._   CRC OK",
         {"CAF__._" + data}},
        {"three points", "...", "", "", none, "___   CRC OK", {"___" + data}},
        {"an empty name", "", "TXT", "", none, ".TXT" + refused + "the entry has no name", {}},
        {"point, two points and empty components",
         "IN",
         "SUB",
         ".\\..\\\\SUB\\.\\",
         none,
         "SUB\\IN.SUB   CRC OK",
         {"SUB/", "SUB/IN.SUB" + data}},
        {"a component DOS refuses",
         "IN",
         "",
         "MY DIR.X.Y\\",
         none,
         "MY_DIR.X_Y\\IN   CRC OK",
         {"MY_DIR.X_Y/", "MY_DIR.X_Y/IN" + data}},
        {"a directory in the way",
         "ADIR",
         "",
         "",
         [](const std::string& dir) {
             ::mkdir((dir + "/adir").c_str(), 0755);
             sfxtest::writeFile(dir + "/adir/keep", "kept");
         },
         "ADIR" + refused + "a directory of that name exists",
         {"ADIR/", "ADIR/KEEP=kept"}},
        {"a file where its directory goes",
         "X",
         "",
         "AFILE\\",
         [](const std::string& dir) { sfxtest::writeFile(dir + "/afile", "a file"); },
         "AFILE\\X" + refused + "a file stands where its directory goes",
         {"AFILE=a file"}},
        {"a link at the destination leading nowhere",
         "DANGLE",
         "TXT",
         "",
         [](const std::string& dir) {
             ASSERT_EQ(::symlink("nowhere", (dir + "/dangle.txt").c_str()), 0);
         },
         "DANGLE.TXT" + refused + "a link or special file of that name exists",
         {"DANGLE.TXT->nowhere"}},
        {"a link at the destination to a file outside",
         "LINKED",
         "TXT",
         "",
         [](const std::string& dir) {
             sfxtest::writeFile(dir + "/../outside", "outside");
             ASSERT_EQ(::symlink("../outside", (dir + "/linked.txt").c_str()), 0);
         },
         // The link itself is replaced, never followed.
         "LINKED.TXT   CRC OK",
         {"LINKED.TXT" + data}},
        {"an entry named like the archive",
         "HOSTILE",
         "EXE",
         "",
         none,
         "HOSTILE.EXE" + refused + "the archive itself",
         {}},
        {"a stored path past 79 characters",
         "DEEP",
         "TXT",
         kDeepPath,
         none,
         kDeepPath + "DEEP.TXT" + refused + "path longer than 79 characters",
         {},
         deepHost + "deep.txt   CRC OK",
         deepDirs},
    };
}

// The self-extracting file of one case: the stub, then an archive of the
// hostile entry and NEXT.TXT.
std::string selfExtracting(const HostileCase& c) {
    const std::string stub = sfxtest::readFile(std::string(QUB_BIN_DIR) + "/QUBSFX.OVL");
    return stub +
           sfxtest::buildArchive({{c.name, c.ext, c.path, kData}, {"NEXT", "TXT", "", kNext}});
}

// Entry offsets of a self-extracting file as request items.
std::vector<std::string> items(const std::string& exe) {
    const std::size_t stub = sfxtest::readFile(std::string(QUB_BIN_DIR) + "/QUBSFX.OVL").size();
    std::vector<std::string> out;
    for (std::size_t at = stub + 12; at + 35 <= exe.size(); at += enginetest::le32(exe, at + 2))
        out.push_back(std::to_string(at));
    return out;
}

std::vector<std::string> upperTree(const std::vector<std::string>& after) {
    std::vector<std::string> out;
    for (const std::string& e : after) {
        // Names are spelled in lower case on the host; contents stay.
        std::size_t cut = e.find_first_of("=-");
        if (e.back() == '/') cut = e.size();
        out.push_back(hostPath(e.substr(0, cut)) + e.substr(cut));
    }
    out.push_back(std::string("next.txt=") + kNext);
    std::sort(out.begin(), out.end());
    return out;
}

class HostileNames : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileNames, EachEntryIsMappedOrRefusedOnItsLineAndTheNextIsExtracted) {
    const HostileCase& c = GetParam();
    const bool refused = c.line.find("Not extracted") != std::string::npos;
    Sandbox box;
    const std::string exe = selfExtracting(c);
    for (const char* dir : {"e", "q", "s"}) {
        ::mkdir(box.c(dir).c_str(), 0755);
        box.write(box.c(std::string(dir) + "/hostile.exe"), exe);
        ::chmod(box.c(std::string(dir) + "/hostile.exe").c_str(), 0755);
        c.setUp(box.c(dir));
    }
    const std::vector<std::string> dosTree = upperTree(c.after);

    // The engine, as the manager runs it.
    qub::Request r = box.request("extractpath", "C:\\E\\HOSTILE.EXE");
    r.targetDir = "C:\\E";
    r.items = items(exe);
    EngineRun run = box.run(r, "Enter");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(logLines(run),
              (std::vector<std::string>{"C:\\E\\" + c.line, "C:\\E\\NEXT.TXT   CRC OK"}))
        << run.last();
    EXPECT_EQ(tree(box.c("e")), dosTree);
    EXPECT_EQ(box.read(box.c("e/hostile.exe")), exe);

    // qub x in the archive's directory.
    const char* conf = std::getenv("QUB_DOSCONF");
    ASSERT_NE(conf, nullptr);
    qubtest::RunResult q =
        qubtest::run(std::string(QUB_BUILD_DIR) + "/qub", {"x", "-y", "hostile.exe"},
                     {std::string("QUB_DOSCONF=") + conf}, box.c("q"), box.root());
    EXPECT_EQ(q.exitCode, refused ? 1 : 0) << q.err;
    EXPECT_EQ(q.out,
              "Extracting from HOSTILE.EXE\nC:\\Q\\" + c.line + "\nC:\\Q\\NEXT.TXT   CRC OK\n");
    EXPECT_EQ(q.err, "");
    EXPECT_EQ(tree(box.c("q")), dosTree);
    EXPECT_EQ(box.read(box.c("q/hostile.exe")), exe);

    // The self-extractor run as a program.
    const std::string sfxLine = c.sfxLine.empty() ? hostPath(c.line.substr(0, c.line.find("   "))) +
                                                        c.line.substr(c.line.find("   "))
                                                  : c.sfxLine;
    const bool sfxRefused = sfxLine.find("Not extracted") != std::string::npos;
    qubtest::RunResult sx =
        qubtest::run(box.c("s/hostile.exe"), {"-y"}, {}, box.c("s"), box.root());
    EXPECT_EQ(sx.exitCode, sfxRefused ? 1 : 0) << sx.err;
    EXPECT_EQ(sx.out,
              sfxLine + "\nnext.txt   CRC OK\n" + (sfxRefused ? "1 file not extracted.\n" : ""));
    EXPECT_EQ(tree(box.c("s")), c.sfxLine.empty() ? dosTree : upperTree(c.sfxAfter));
    EXPECT_EQ(box.read(box.c("s/hostile.exe")), exe);
    if (box.exists(box.c("outside"))) {
        EXPECT_EQ(box.read(box.c("outside")), "outside");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileNames, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             std::string n;
                             for (const char* p = info.param.what; *p; ++p)
                                 n += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                             return std::to_string(info.index) + "_" + n;
                         });

// A file of this run's work directory is never replaced, whatever the
// stored path says.
TEST(ExtractGuard, NoEntryReplacesAWorkFile) {
    Sandbox box;
    const std::string exe =
        selfExtracting({"a work file", "RQSTFQUB", "&&&", "QB000001.&&&\\", nullptr, "", {}});
    box.write(box.c("hostile.exe"), exe);
    qub::Request r = box.request("extractpath", "C:\\HOSTILE.EXE");
    r.items = items(exe);
    EngineRun run = box.run(r, "Enter");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(logLines(run), (std::vector<std::string>{
                                 "C:\\QB000001.&&&\\RQSTFQUB.&&&   Not extracted: inside the "
                                 "work directory of QUB",
                                 "C:\\NEXT.TXT   CRC OK"}))
        << run.last();
    EXPECT_EQ(box.requestRecords()[0], "extractpath");
}

// A set read back into its own directory: an entry named like one of its
// volumes is refused (the volume is read later, or is being read), and the
// rest of the set is restored.
TEST(ExtractGuard, NoEntryOfASetReplacesAVolumeOfIt) {
    Sandbox box;
    const std::string big = enginetest::pseudoRandom(40000, 5);
    box.write(box.c("big.bin"), big);
    box.write(box.c("small.txt"), "small\r\n");
    const char* conf = std::getenv("QUB_DOSCONF");
    ASSERT_NE(conf, nullptr);
    auto qub = [&](const std::vector<std::string>& args) {
        return qubtest::run(std::string(QUB_BUILD_DIR) + "/qub", args,
                            {std::string("QUB_DOSCONF=") + conf}, box.c(""), box.root());
    };
    qubtest::RunResult a = qub({"a", "--volume-size", "30000", "set.qub", "big.bin", "small.txt"});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    std::string last = box.read(box.c("set.001"));
    const std::size_t at = last.find(std::string("SMALL\0\0\0TXT", 11));
    ASSERT_NE(at, std::string::npos);
    last.replace(at, 11,
                 std::string("SET\0\0\0\0\0"
                             "001",
                             11));
    box.write(box.c("set.001"), last);
    ::unlink(box.c("big.bin").c_str());

    qubtest::RunResult x = qub({"x", "-y", "set.qub"});
    EXPECT_EQ(x.exitCode, 1) << x.err;
    EXPECT_NE(x.out.find("C:\\SET.001    Not extracted: the archive itself\n"), std::string::npos)
        << x.out;
    EXPECT_EQ(box.read(box.c("set.001")), last);
    EXPECT_EQ(box.read(box.c("big.bin")), big);
}

// An archive cut inside its last entry: extraction and testing handle the
// entries before the cut, then name the damage; qub ends with 1. The engine
// given the cut entry too extracts the same files, then shows the damage.
TEST(DamagedArchive, TheIntactEntriesAreHandledFirstThenTheDamageIsReported) {
    Sandbox box;
    box.write(box.c("a.txt"), "the first file\r\n");
    box.write(box.c("b.txt"), "the second file\r\n");
    box.write(box.c("c.txt"), enginetest::pseudoRandom(5000, 9));
    ASSERT_EQ(enginetest::addFiles(box, "C:\\D.QUB", {"A.TXT", "B.TXT", "C.TXT"}), 0);
    const std::string whole = box.read(box.c("d.qub"));
    box.write(box.c("d.qub"), whole.substr(0, whole.size() - 100));
    const char* conf = std::getenv("QUB_DOSCONF");
    ASSERT_NE(conf, nullptr);

    const struct {
        std::vector<std::string> args;
        std::string out, dir;  // dir: where the files go, empty for a test
    } cases[] = {
        {{"x", "-y", "d.qub", "-d", "xo"},
         "Extracting from D.QUB\nC:\\XO\\A.TXT   CRC OK\nC:\\XO\\B.TXT   CRC OK\n",
         "xo"},
        {{"e", "-y", "d.qub", "-d", "eo"},
         "Extracting from D.QUB\nC:\\EO\\A.TXT   CRC OK\nC:\\EO\\B.TXT   CRC OK\n",
         "eo"},
        {{"t", "d.qub"}, "Testing Integrity of D.QUB\nA.TXT   CRC OK\nB.TXT   CRC OK\n", ""},
    };
    for (const auto& c : cases) {
        qubtest::RunResult q =
            qubtest::run(std::string(QUB_BUILD_DIR) + "/qub", c.args,
                         {std::string("QUB_DOSCONF=") + conf}, box.c(""), box.root());
        EXPECT_EQ(q.exitCode, 1) << c.args[0];
        EXPECT_EQ(q.out, c.out) << c.args[0];
        EXPECT_EQ(q.err, "qub: Structure of d.qub is damaged\n") << c.args[0];
        if (c.dir.empty()) continue;
        EXPECT_EQ(tree(box.c(c.dir)), (std::vector<std::string>{"a.txt=the first file\r\n",
                                                                "b.txt=the second file\r\n"}))
            << c.args[0];
    }

    qub::Request r = box.request("extract", "C:\\D.QUB");
    r.targetDir = "C:\\EN";
    r.items = enginetest::offsetItems(enginetest::listEntries(whole));
    ::mkdir(box.c("en").c_str(), 0755);
    EngineRun run = box.run(r, "Enter");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.last().find("Structure of D.QUB is damaged"), std::string::npos) << run.last();
    const std::vector<std::string> lines = logLines(run);
    ASSERT_GE(lines.size(), 2u) << run.last();
    EXPECT_EQ(lines[0], "C:\\EN\\A.TXT   CRC OK");
    EXPECT_EQ(lines[1], "C:\\EN\\B.TXT   CRC OK");
    EXPECT_EQ(tree(box.c("en")),
              (std::vector<std::string>{"a.txt=the first file\r\n", "b.txt=the second file\r\n"}));
}

}  // namespace
