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
#include "tests/common/test_programs.h"

namespace screen_test {

using Result = qubtest::RunResult;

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
    qubtest::Launch l;
    l.program = program;
    l.args = args;
    for (const auto& [k, v] : env) {
        if (v.empty())
            l.unsetEnv.push_back(k);
        else
            l.setEnv.push_back(k + "=" + v);
    }
    l.scratchDir = scratch;
    return qubtest::runProgram(l);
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
