// Reading and writing "QUB.cfg" in the program directory or in the user's
// configuration directory.
#include "shell/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/record_file.h"
#include "platform/dos/dos.h"

namespace shell {
namespace {

// Records that a configuration file may hold; anything after them is ignored.
constexpr std::size_t kMaxConfigRecords = 4;

std::string userConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/qub";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.config/qub";
    return std::string();
}

// The program directory takes the file when its host directory can be
// written and its drive is not write-protected: 0 then, else the DOS code
// that saving there would meet.
int programDirProblem(const std::string& programDir) {
    if (programDir.empty()) return dos::kPathNotFound;
    char drive = programDir[0];
    if (dos::driveReadOnly(drive)) return dos::kWriteProtected;
    std::string host;
    int rc = dos::toHost(programDir, host);
    if (rc != dos::kOk) return rc;
    if (::access(host.c_str(), W_OK) != 0) return dos::errnoToDos(errno);
    return dos::kOk;
}

int makeDirs(const std::string& dir) {
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos < dir.size() && dir[pos] != '/') continue;
        std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return dos::errnoToDos(errno);
    }
    return dos::kOk;
}

bool readHostRecords(const std::string& path, std::vector<std::string>& records) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    qub::RecordBytes rec{};
    while (records.size() < kMaxConfigRecords) {
        std::size_t got = 0;
        while (got < rec.size()) {
            ssize_t n = ::read(fd, rec.data() + got, rec.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got < rec.size()) break;  // end of the file, or a partial record
        records.push_back(qub::parseRecord(rec.data()));
    }
    ::close(fd);
    return true;
}

int writeHostRecords(const std::string& path, const std::vector<std::string>& records) {
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        int rc = makeDirs(path.substr(0, slash));
        if (rc != dos::kOk) return rc;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return dos::errnoToDos(errno);
    for (const std::string& text : records) {
        qub::RecordBytes rec = qub::buildRecord(text);
        std::size_t done = 0;
        while (done < rec.size()) {
            ssize_t n = ::write(fd, rec.data() + done, rec.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // write errors after creation are not reported
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return dos::kOk;
}

}  // namespace

ConfigLocation configLocation(const std::string& programDir) {
    ConfigLocation where;
    std::string dir = userConfigDir();
    where.programDirProblem = programDirProblem(programDir);
    if (where.programDirProblem == dos::kOk || dir.empty()) {
        where.inProgramDir = true;
        where.path = programDir;
        if (!where.path.empty() && where.path.back() != '\\') where.path += '\\';
        where.path += kConfigFileName;
    } else {
        where.inProgramDir = false;
        where.path = dir + "/" + kConfigFileName;
    }
    return where;
}

bool readConfigRecords(const ConfigLocation& where, std::vector<std::string>& records) {
    records.clear();
    if (!where.inProgramDir) return readHostRecords(where.path, records);
    qub::RecordFile file;
    if (file.open(where.path, qub::RecordFile::Mode::Read) != 0) return false;
    std::string text;
    while (records.size() < kMaxConfigRecords && !file.eof() && file.read(text) == 0)
        records.push_back(text);
    file.close();
    return true;
}

int writeConfigRecords(const ConfigLocation& where, const std::vector<std::string>& records) {
    if (!where.inProgramDir) {
        // The file went to the user's directory only because the program
        // directory cannot take it; when that fails too, the program
        // directory's own cause is the one to tell (a write-protected disk,
        // access denied), not what the stand-in place met.
        int rc = writeHostRecords(where.path, records);
        return rc != dos::kOk && where.programDirProblem != dos::kOk ? where.programDirProblem : rc;
    }
    qub::RecordFile file;
    int rc = file.open(where.path, qub::RecordFile::Mode::Create);
    if (rc != 0) return rc;
    for (const std::string& text : records) file.write(text);
    file.close();
    return 0;
}

void readConfig(ShellState& st) {
    std::vector<std::string> records;
    if (readConfigRecords(configLocation(st.programDir), records)) applyConfig(st, records);
}

}  // namespace shell
