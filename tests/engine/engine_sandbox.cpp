/*
 * Builds a throwaway set of drives under a temporary directory and runs the engine on it as a
 * child process. The constructor makes the directories, takes the work directory's lock and points
 * this process at the new drive table, since the request file is written from here by its DOS
 * path. A run then writes that request, launches the engine and gathers its exit code, output and
 * screens. The functions at the end parse archive images and turn the entries found into items for
 * a further request. QUB_DOSCONF is set for the whole process, so a later sandbox replaces an
 * earlier one's setting.
 */
#include "tests/engine/engine_sandbox.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/record_file.h"
#include "platform/dos/dos.h"
#include "tests/common/temp_dir.h"

namespace enginetest {

namespace {

// Makes one level only, so parents come first. A directory that exists already is accepted, which
// lets write() call this for every parent.
void makeDir(const std::string& p) {
    if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdir " + p);
}

// A screen counts only once its "----" line is reached: "a", "----", "b" gives one screen, "a\n",
// and the unfinished rest is dropped.
std::vector<std::string> splitScreens(const std::string& dump) {
    std::vector<std::string> screens;
    std::string current;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "----") {
            screens.push_back(current);
            current.clear();
        } else {
            current += line + "\n";
        }
    }
    return screens;
}

}  // namespace

const std::string& EngineRun::last() const {
    // Static, so that the returned reference stays valid when there is no screen.
    static const std::string empty;
    return screens.empty() ? empty : screens.back();
}

std::string EngineRun::row(const std::string& screen, int row) {
    std::istringstream in(screen);
    std::string line;
    for (int i = 1; std::getline(in, line); ++i)
        if (i == row) return line;
    return {};
}

Sandbox::Sandbox(std::int64_t aCapacity, std::int64_t cCapacity) {
    root_ = qubtest::makeTempDir("qub-engine-");
    if (root_.empty()) throw std::runtime_error("cannot make a temporary directory");
    cDir_ = root_ + "/c";
    aDir_ = root_ + "/a";
    eDir_ = root_ + "/e";
    // The host side of kWorkDir, in the lower case that work() also uses.
    workDir_ = cDir_ + "/qb000001.&&&";
    makeDir(cDir_);
    makeDir(aDir_);
    makeDir(eDir_);
    makeDir(workDir_);
    // The lock lasts as long as this descriptor is open. O_CLOEXEC keeps it out of the programs
    // launched, which would otherwise share the lock and could hold it after the sandbox closes
    // it.
    workLock_ = ::open((workDir_ + "/lockQUB.&&&").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (workLock_ < 0 || ::flock(workLock_, LOCK_EX) != 0) throw std::runtime_error("lock");
    makeDir(cDir_ + "/prog");
    conf_ = root_ + "/dos.conf";
    std::string conf = "C: \"" + cDir_ + "\"";
    if (cCapacity > 0) conf += " capacity=" + std::to_string(cCapacity);
    conf += "\n";
    if (aCapacity > 0) conf += "A: \"" + aDir_ + "\" capacity=" + std::to_string(aCapacity) + "\n";
    conf += "E: \"" + eDir_ + "\" readonly\n";
    write(conf_, conf);
    ::setenv("QUB_DOSCONF", conf_.c_str(), 1);
    ::unsetenv("QUB_DOSSESSION");
    ::unsetenv("QUB_DOSFAULTS");
    // Comes after the environment is set, so that this process and the engine work on the same
    // drives.
    dos::reinit();
}

Sandbox::~Sandbox() {
    if (workLock_ >= 0) ::close(workLock_);
    qubtest::removeTree(root_);
}

// Lowers ASCII letters only: "rqstfQUB.&&&" becomes "rqstfqub.&&&".
std::string Sandbox::work(const std::string& name) const {
    std::string lower = name;
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return workDir_ + "/" + lower;
}

void Sandbox::write(const std::string& hostPath, const std::string& bytes) const {
    // The search starts past the root, which must exist and be the start of hostPath. For root
    // "/t" and "/t/c/sub/a.txt" it makes "/t/c" and then "/t/c/sub".
    for (std::size_t slash = hostPath.find('/', root_.size() + 1); slash != std::string::npos;
         slash = hostPath.find('/', slash + 1))
        makeDir(hostPath.substr(0, slash));
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + hostPath);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty; exists() tells the two apart.
std::string Sandbox::read(const std::string& hostPath) const {
    std::ifstream in(hostPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Sandbox::exists(const std::string& hostPath) const {
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still exists.
    return ::lstat(hostPath.c_str(), &st) == 0;
}

void Sandbox::touch(const std::string& hostPath, long long unixSeconds) const {
    struct timespec times[2];
    times[0].tv_sec = unixSeconds;
    times[0].tv_nsec = 0;
    // The access time is set to the same second as the modification time.
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, hostPath.c_str(), times, 0) != 0)
        throw std::runtime_error("utimensat " + hostPath);
}

long long Sandbox::mtime(const std::string& hostPath) const {
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0) return -1;
    return st.st_mtime;
}

qub::Request Sandbox::request(const std::string& verb, const std::string& archive) const {
    qub::Request r;
    r.verb = verb;
    r.archive = archive;
    r.targetDir = "C:\\";
    r.options.method = 3;
    r.options.queryOverwrite = false;
    r.fileMask = "*.*";
    return r;
}

EngineRun Sandbox::run(const qub::Request& r, const std::string& keys,
                       const std::string& faults) const {
    // Must precede the launch: the engine gets only the work directory as an argument, not the
    // request itself.
    int rc = qub::writeRequestFile(std::string(kWorkDir) + "rqstfQUB.&&&", r);
    if (rc != 0) throw std::runtime_error("request file: " + std::to_string(rc));
    return exec({"C:\\", kWorkDir, "C:\\PROG\\", "QBTK"}, keys, faults);
}

EngineRun Sandbox::runWithArgs(const std::vector<std::string>& args) const {
    return exec(args, "", "");
}

std::vector<std::string> Sandbox::requestRecords() const {
    std::string bytes = read(work("rqstfQUB.&&&"));
    std::vector<std::string> records;
    // A partial record at the end is left out: two and a half records give two.
    for (std::size_t at = 0; at + qub::kRecordSize <= bytes.size(); at += qub::kRecordSize)
        records.push_back(
            qub::parseRecord(reinterpret_cast<const std::uint8_t*>(bytes.data() + at)));
    return records;
}

EngineRun Sandbox::exec(const std::vector<std::string>& args, const std::string& keys,
                        const std::string& faults) const {
    // The old dump goes first, or a run that draws nothing would return the screens of the run
    // before.
    const std::string dump = root_ + "/screens.txt";
    ::unlink(dump.c_str());
    qubtest::Launch l;
    l.program = std::string(QUB_BIN_DIR) + "/QUBWORK.OVL";
    l.args = args;
    l.cwd = cDir_;
    // Keeps settings of the calling process out of the run. QUB_DOSFAULTS can be in both lists, so
    // setting it must win over unsetting it.
    l.unsetEnv = {"QUB_DOSSESSION", "QUB_DOSFAULTS"};
    l.setEnv = {"QUB_DOSCONF=" + conf_, "QUB_SCREEN=headless", "QUB_KEYS=" + keys,
                "QUB_SCREENDUMP=" + dump};
    if (!faults.empty()) l.setEnv.push_back("QUB_DOSFAULTS=" + faults);
    if (threads_ > 0) l.setEnv.push_back("QUB_THREADS=" + std::to_string(threads_));
    l.mergeOutput = true;
    l.scratchDir = root_;
    l.tag = "engine";
    const qubtest::RunResult ran = qubtest::runProgram(l);
    EngineRun result;
    result.exitCode = ran.exitCode;
    result.errors = ran.out;
    result.screens = splitScreens(read(dump));
    // For a look at what the engine drew: QUB_ENGINE_TEST_SHOW=1.
    if (std::getenv("QUB_ENGINE_TEST_SHOW") != nullptr)
        for (const std::string& screen : result.screens)
            std::fprintf(stderr, "%s----\n", screen.c_str());
    return result;
}

// Sets no environment of its own: the drive table comes from the QUB_DOSCONF that the sandbox put
// into this process.
qubtest::Launch qubLaunch(const Sandbox& box, const std::vector<std::string>& args) {
    qubtest::Launch l;
    l.program = std::string(QUB_BUILD_DIR) + "/qub";
    l.args = args;
    l.cwd = box.c("");
    l.ownSession = true;
    l.scratchDir = box.root();
    return l;
}

std::vector<Listed> listEntries(const std::string& b) {
    std::vector<Listed> out;
    // The entries start after 12 fixed bytes and a variable part whose length is at offset 10. An
    // image under 12 bytes makes le16 throw.
    std::size_t at = 12 + le16(b, 10);
    while (at + 35 <= b.size()) {
        std::string name = b.substr(at + 21, 8);
        // The name is cut at its first NUL; one that fills all 8 bytes has none and is kept whole.
        // The extension works the same way with 3.
        name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
        std::string ext = b.substr(at + 29, 3);
        ext.resize(ext.find('\0') == std::string::npos ? 3 : ext.find('\0'));
        // Without the unsigned cast a path length above 127 could turn negative and then into a
        // huge count.
        std::string path = b.substr(at + 35, static_cast<unsigned char>(b[at + 32]));
        out.push_back({at, ext.empty() ? name : name + "." + ext, path});
        std::uint32_t length = le32(b, at + 2);
        // A length below the 35 fixed bytes cannot lead to a next entry, and zero would loop for
        // ever. The entry itself is already listed.
        if (length < 35) break;
        at += length;
    }
    return out;
}

std::string names(const std::vector<Listed>& entries) {
    std::string s;
    for (const Listed& e : entries) s += e.path + e.name + " ";
    return s;
}

int addFiles(const Sandbox& box, const std::string& archive, const std::vector<std::string>& items,
             char method, const std::string& password) {
    qub::Request r = box.request("add", archive);
    r.items = items;
    r.options.method = qub::methodFromLetter(method);
    r.password = password;
    return box.run(r).exitCode;
}

// Offsets tell entries of the same name apart, but hold only for the image that was listed.
std::vector<std::string> offsetItems(const std::vector<Listed>& entries) {
    std::vector<std::string> items;
    for (const Listed& e : entries)
        items.push_back(qub::buildOffsetItem(static_cast<std::uint32_t>(e.offset)));
    return items;
}

std::uint16_t le16(const std::string& b, std::size_t at) {
    // Each byte is made unsigned before joining, or 0x80 and above could spread its sign over the
    // high byte. Bytes 34 12 give 0x1234; at() throws past the end.
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b.at(at)) |
                                      static_cast<std::uint8_t>(b.at(at + 1)) << 8);
}

std::uint32_t le32(const std::string& b, std::size_t at) {
    // The high half is widened before the shift, since 0x8000 << 16 would overflow an int.
    return le16(b, at) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}

}  // namespace enginetest
