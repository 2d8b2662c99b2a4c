/*
 * Builds a private directory tree that the programs see as drive C:, runs them there headless with
 * a scripted set of keys, and hands back what they left behind. Each start goes through run(),
 * which writes the drive table and the key script afresh and fixes the environment. The screen
 * dump and the directories last as long as the Sandbox, so several runs of one object build on
 * each other's files. The record functions translate between lists of texts and the 80-byte
 * records of the request file.
 */
#include "tests/shell/shell_harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/common/temp_dir.h"
#include "tests/common/test_programs.h"

namespace fs = std::filesystem;

namespace shelltest {
namespace {

// A program that has not been built is skipped without an error, so the caller must check for the
// file if it matters.
void copyProgram(const std::string& name, const std::string& toDir) {
    fs::path from = fs::path(QUB_BIN_DIR) / name;
    if (fs::exists(from))
        fs::copy_file(from, fs::path(toDir) / name, fs::copy_options::overwrite_existing);
}

// The host file of a DOS name in `dir`, found without regard to case.
std::string findNoCase(const std::string& dir, const std::string& name) {
    // With the error code, a directory that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        // The equal lengths rule out a name that merely begins with the wanted one.
        if (n.size() == name.size() && strncasecmp(n.c_str(), name.c_str(), n.size()) == 0)
            return e.path().string();
    }
    // No match still gives a usable path, so that a later exists() on it answers false.
    return dir + "/" + name;
}

}  // namespace

Sandbox::Sandbox() {
    root = qubtest::makeTempDir("qubshell");
    // Stops here because an empty root would turn the paths below into /prog, /work and so on at
    // the top of the host's file system.
    if (root.empty()) throw std::runtime_error("cannot make a temporary directory");
    prog = root + "/prog";
    work = root + "/work";
    home = root + "/home";
    xdg = root + "/xdg";
    for (const std::string& d : {prog, work, home, xdg}) fs::create_directories(d);
    copyProgram("QUBSHELL.OVL", prog);
    dump_ = root + "/dump.txt";
}

Sandbox::~Sandbox() {
    qubtest::removeTree(root);
}

RunResult Sandbox::shell(const std::string& keys) {
    return shellWithArgs({"C:\\HOME", "C:\\WORK\\", "C:\\PROG\\", "QBTK"}, keys);
}

RunResult Sandbox::shellWithArgs(const std::vector<std::string>& args, const std::string& keys) {
    return run(prog + "/QUBSHELL.OVL", args, keys);
}

bool Sandbox::haveLauncher() const {
    return fs::exists(fs::path(QUB_BIN_DIR) / "QUBSTART");
}

RunResult Sandbox::launcher(const std::string& keys) {
    copyProgram("QUBSTART", prog);
    // The launcher only checks that the engine is there for these runs.
    if (!exists(prog + "/QUBWORK.OVL")) {
        // A QUBWORK.OVL already in the sandbox is kept; otherwise the built one is taken, or a
        // script that just fails with 1. The chmod is needed because writeFile() sets no execute
        // permission.
        copyProgram("QUBWORK.OVL", prog);
        if (!exists(prog + "/QUBWORK.OVL")) writeFile(prog + "/QUBWORK.OVL", "#!/bin/sh\nexit 1\n");
        ::chmod((prog + "/QUBWORK.OVL").c_str(), 0755);
    }
    return run(prog + "/QUBSTART", {}, keys);
}

RunResult Sandbox::run(const std::string& program, const std::vector<std::string>& args,
                       const std::string& keys) {
    // Written for each run, so a change to extraDriveLines between two runs takes effect.
    writeFile(root + "/dos.conf", "C: \"" + root + "\"\n" + extraDriveLines);
    qubtest::Launch l;
    l.program = program;
    l.args = args;
    // The start directory is the process's own current directory.
    l.cwd = home;
    l.unsetEnv = {"QUB_*", "XDG_CONFIG_HOME", "HOME"};
    std::string keyFile = root + "/keys.txt";
    writeFile(keyFile, keys);
    std::error_code ec;
    // Removes what an earlier run may have left beside the key script, as the new script has
    // nothing to do with it.
    fs::remove(keyFile + ".pos", ec);
    l.setEnv = {"QUB_SCREEN=headless",
                "QUB_DOSCONF=" + root + "/dos.conf",
                "QUB_SCREENDUMP=" + dump_,
                "XDG_CONFIG_HOME=" + xdg,
                "HOME=" + home,
                "QUB_KEYS=@" + keyFile};
    if (!faults.empty()) l.setEnv.push_back("QUB_DOSFAULTS=" + faults);
    l.mergeOutput = true;
    l.scratchDir = root;
    l.tag = "out";
    const qubtest::RunResult ran = qubtest::runProgram(l);
    RunResult r;
    r.exitCode = ran.exitCode;
    r.out = ran.out;
    return r;
}

std::vector<std::vector<std::string>> Sandbox::screens(std::size_t from) const {
    std::vector<std::vector<std::string>> all = qubtest::screens(readFile(dump_));
    // The clamp keeps the erase within the list: with 3 screens and `from` 5, all 3 go and the
    // result is empty.
    all.erase(all.begin(), all.begin() + static_cast<long>(std::min(from, all.size())));
    return all;
}

std::string Sandbox::requestPath() const {
    return findNoCase(work, "rqstfQUB.&&&");
}
std::string Sandbox::configPath() const {
    return findNoCase(prog, "QUB.cfg");
}

bool Sandbox::readRequest(std::vector<std::string>& records, std::size_t* size) const {
    return readRecords(requestPath(), records, size);
}

void Sandbox::writeRequest(const std::vector<std::string>& records) const {
    writeRecords(work + "/rqstfqub.&&&", records);
}

bool Sandbox::readRecords(const std::string& path, std::vector<std::string>& records,
                          std::size_t* size) {
    records.clear();
    if (!exists(path)) return false;
    std::string bytes = readFile(path);
    if (size) *size = bytes.size();
    // A record is a length byte and 79 bytes of text. An incomplete tail is dropped: 170 bytes
    // give two records, and only `size` shows the other 10.
    for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80) {
        std::size_t len = static_cast<unsigned char>(bytes[at]);
        if (len > 79) len = 79;
        records.push_back(bytes.substr(at + 1, len));
    }
    return true;
}

// Texts must not exceed 79 characters, or the record grows and shifts those behind it. "quit"
// becomes the byte 4, the four letters and 75 zero bytes.
void Sandbox::writeRecords(const std::string& path, const std::vector<std::string>& records) {
    std::string bytes;
    for (const std::string& r : records) {
        std::string rec(80, '\0');
        rec[0] = static_cast<char>(r.size());
        rec.replace(1, r.size(), r);
        bytes += rec;
    }
    writeFile(path, bytes);
}

// A file that cannot be opened reads as an empty string.
std::string Sandbox::readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void Sandbox::writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

bool Sandbox::exists(const std::string& path) {
    return fs::exists(path);
}

// These follow the command record in a request file, so the first one here is record 2 of the file
// and the row of numbers is record 4.
std::vector<std::string> defaultStateRecords() {
    return {"", "C:\\HOME", "    0        0    0    0    0    0    0    0", "n   q  ", "",
            "", "*.*"};
}

}  // namespace shelltest
