// Runs QUBSHELL.OVL (and QUBSTART) headless in a private sandbox: a
// temporary directory that is drive C:, with the program directory PROG,
// the work directory WORK and the start directory HOME below it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shelltest {

struct RunResult {
    int exitCode = -1;
    std::string out;  // stdout and stderr
};

class Sandbox {
  public:
    Sandbox();
    ~Sandbox();

    // Host paths.
    std::string root, prog, work, home, xdg;
    // Extra lines for the drive table (written before every run).
    std::string extraDriveLines;
    // QUB_DOSFAULTS for the next runs.
    std::string faults;

    // QUBSHELL.OVL with the four usual arguments (or `args`) and a key script.
    RunResult shell(const std::string& keys);
    RunResult shellWithArgs(const std::vector<std::string>& args, const std::string& keys);
    // QUBSTART from the program directory (false when it is not built).
    bool haveLauncher() const;
    RunResult launcher(const std::string& keys);

    // The screens dumped so far (each 25 lines without their line ends),
    // from the `from`th on: screens(before) gives those of the runs since
    // `before` screens were counted.
    std::vector<std::vector<std::string>> screens(std::size_t from = 0) const;

    // The request file in the work directory, as record texts; false when
    // there is none. `size` is the file's length in bytes.
    bool readRequest(std::vector<std::string>& records, std::size_t* size = nullptr) const;
    void writeRequest(const std::vector<std::string>& records) const;
    std::string requestPath() const;
    std::string configPath() const;  // QUB.cfg in the program directory
    static bool readRecords(const std::string& path, std::vector<std::string>& records,
                            std::size_t* size = nullptr);
    static void writeRecords(const std::string& path, const std::vector<std::string>& records);
    static std::string readFile(const std::string& path);
    static void writeFile(const std::string& path, const std::string& bytes);
    static bool exists(const std::string& path);

  private:
    RunResult run(const std::string& program, const std::vector<std::string>& args,
                  const std::string& keys);
    std::string dump_;
};

// The seven state records of a first start with the default state.
std::vector<std::string> defaultStateRecords();

}  // namespace shelltest
