// Runs a program of the build with a set environment and collects its exit
// code, standard output and standard error; and temporary directories.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace screen_test {

struct Result {
    int exitCode = -1;
    std::string out, err;
};

inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string makeTempDir() {
    return qubtest::makeTempDir("qub-screen-");
}

using qubtest::removeTree;

// `env` entries replace or (with an empty value) remove variables.
inline Result run(const std::string& program, const std::map<std::string, std::string>& env,
                  const std::string& scratch, const std::vector<std::string>& args = {}) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Result r;
    const std::string outPath = scratch + "/stdout", errPath = scratch + "/stderr";
    pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& [k, v] : env) {
            if (v.empty()) {
                ::unsetenv(k.c_str());
            } else {
                ::setenv(k.c_str(), v.c_str(), 1);
            }
        }
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        r.exitCode = WEXITSTATUS(status);
    }
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

// The frames of a screen dump: 25 lines each, as written before each "----".
inline std::vector<std::vector<std::string>> frames(const std::string& dump, bool& wellFormed) {
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> cur;
    wellFormed = dump.empty() || dump.back() == '\n';
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "----") {
            if (cur.size() != 25) wellFormed = false;
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(line);
        }
    }
    if (!cur.empty()) wellFormed = false;
    return out;
}

}  // namespace screen_test
