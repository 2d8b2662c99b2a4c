// A temporary drive table for driving QUBWORK.OVL headless: drive C: (files,
// archives and the run's work directory), A: with a small capacity, E:
// write-protected, a request file written by the request-file writer, and
// the screens the engine left in its screen dump.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/request_file.h"
#include "tests/common/test_programs.h"

namespace enginetest {

constexpr const char* kWorkDir = "C:\\QB000001.&&&\\";

// `n` bytes of a fixed pseudo-random sequence (a linear congruential
// generator from `seed`): data that does not compress, the same every run.
inline std::string pseudoRandom(std::size_t n, unsigned seed) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s += static_cast<char>(seed >> 16);
    }
    return s;
}

// `n` bytes that do not compress from the same generator started at `seed`
// itself (the first byte comes from the seed, unlike pseudoRandom).
inline std::string noise(std::size_t n, unsigned seed) {
    std::string s;
    s.reserve(n);
    for (unsigned v = seed; s.size() < n; v = v * 1103515245u + 12345u)
        s += static_cast<char>(v >> 16);
    return s;
}

struct EngineRun {
    int exitCode = -1;
    std::string errors;                // what the engine wrote on stderr and stdout
    std::vector<std::string> screens;  // each 25 lines of UTF-8
    const std::string& last() const;
    // Row 1-25 of a screen (without its line end).
    static std::string row(const std::string& screen, int row);
};

class Sandbox {
  public:
    // `aCapacity` bytes for drive A: (0: no A: drive); `cCapacity` limits
    // drive C: (0: no limit).
    explicit Sandbox(std::int64_t aCapacity = 0, std::int64_t cCapacity = 0);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& root() const { return root_; }
    // Host path of a file below drive C: ("SUB/A.TXT" style, host spelling).
    std::string c(const std::string& rel) const { return cDir_ + "/" + rel; }
    std::string a(const std::string& rel) const { return aDir_ + "/" + rel; }
    std::string e(const std::string& rel) const { return eDir_ + "/" + rel; }
    // A work file by its DOS name; the host spells new names in lower case.
    std::string work(const std::string& name) const;

    void write(const std::string& hostPath, const std::string& bytes) const;
    std::string read(const std::string& hostPath) const;
    bool exists(const std::string& hostPath) const;
    // Sets the host modification time (seconds since 1970).
    void touch(const std::string& hostPath, long long unixSeconds) const;
    long long mtime(const std::string& hostPath) const;

    // A request with records 2 to 8 as the shell writes them.
    qub::Request request(const std::string& verb, const std::string& archive) const;
    // Writes the request file, runs the engine with the keys and the faults
    // (QUB_DOSFAULTS text, host paths), and collects its screens.
    EngineRun run(const qub::Request& r, const std::string& keys = "",
                  const std::string& faults = "") const;
    // The engine's threads (QUB_THREADS) in the runs from now on; 0 leaves
    // the environment's.
    void setThreads(int n) { threads_ = n; }

    // Runs the engine with these arguments as they are (no request written).
    EngineRun runWithArgs(const std::vector<std::string>& args) const;
    // The request file's records after a run.
    std::vector<std::string> requestRecords() const;

  private:
    EngineRun exec(const std::vector<std::string>& args, const std::string& keys,
                   const std::string& faults) const;

    std::string root_, cDir_, aDir_, eDir_, workDir_, conf_;
    // The lock of the work directory, held as a live run holds it, so that
    // a qub run in the sandbox does not take it for a stale one.
    int workLock_ = -1;
    int threads_ = 0;
};

// An entry of an archive image: its offset, full name (with the point) and
// stored path.
struct Listed {
    std::size_t offset;
    std::string name;
    std::string path;
};
std::vector<Listed> listEntries(const std::string& archiveBytes);
// "PATH\\NAME.EXT " for every entry, in archive order.
std::string names(const std::vector<Listed>& entries);
// Offsets of the entries as request items.
std::vector<std::string> offsetItems(const std::vector<Listed>& entries);
// Adds the files to the archive in one engine run with this method letter;
// returns the run's exit code.
int addFiles(const Sandbox& box, const std::string& archive, const std::vector<std::string>& items,
             char method = 'n', const std::string& password = "");

// A run of build/qub in drive C: of the sandbox without a terminal: a
// session of its own, so that nothing can be asked on one; its output files
// go to the sandbox's root.
qubtest::Launch qubLaunch(const Sandbox& box, const std::vector<std::string>& args);

// Little-endian readers for checking archive bytes.
std::uint16_t le16(const std::string& b, std::size_t at);
std::uint32_t le32(const std::string& b, std::size_t at);

}  // namespace enginetest
