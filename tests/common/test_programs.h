// Helpers for tests that run the real programs headless: a temporary
// directory tree of their own, running a program with a chosen environment
// and working directory, and reading the screens it dumped.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

extern char** environ;

namespace qubtest {

// A temporary directory made for one test, removed with everything in it.
class TempTree {
  public:
    TempTree() : root_(makeTempDir("qubtest.")) {}
    ~TempTree() { removeTree(root_); }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }
    void mkdirs(const std::string& rel) const {
        std::string p = root_;
        std::stringstream ss(rel);
        std::string part;
        while (std::getline(ss, part, '/')) {
            if (part.empty()) continue;
            p += "/" + part;
            ::mkdir(p.c_str(), 0755);
        }
    }
    void write(const std::string& rel, const std::string& bytes) const {
        std::ofstream(path(rel), std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string read(const std::string& rel) const { return readFile(path(rel)); }
    bool exists(const std::string& rel) const {
        struct stat st {};
        return ::lstat(path(rel).c_str(), &st) == 0;
    }
    static std::string readFile(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

  private:
    std::string root_;
};

inline bool copyFile(const std::string& from, const std::string& to, mode_t mode = 0755) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    out.close();
    return ::chmod(to.c_str(), mode) == 0;
}

struct RunResult {
    int exitCode = -1;  // -1 when the program did not end normally
    std::string out, err;
};

// Runs `exe` with `args` in `cwd`. The environment is this process's without
// any QUB_* or XDG_* variable, plus `env` ("NAME=value" each); stdin is
// /dev/null, stdout and stderr are captured.
inline RunResult run(const std::string& exe, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, const std::string& cwd,
                     const std::string& scratchDir) {
    RunResult r;
    const std::string outPath = scratchDir + "/.stdout", errPath = scratchDir + "/.stderr";
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        if (s.rfind("QUB_", 0) == 0 || s.rfind("XDG_", 0) == 0) continue;
        envStore.push_back(s);
    }
    for (const std::string& s : env) envStore.push_back(s);
    std::vector<char*> envp, argv;
    for (std::string& s : envStore) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore{exe};
    argStore.insert(argStore.end(), args.begin(), args.end());
    for (std::string& s : argStore) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(exe.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    r.out = TempTree::readFile(outPath);
    r.err = TempTree::readFile(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return r;
}

// The text in single quotes for /bin/sh, single quotes inside kept.
inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What a /bin/sh command writes on standard output; empty when it could not
// be started.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// Dates a file (access and modification time) at a moment of local time,
// the way a listing shows it. False when the host refused.
inline bool setLocalTime(const std::string& path, int year, int month, int day, int hour,
                         int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = ::mktime(&t);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0;
}

// True when a line of the screen holds the text.
inline bool screenHas(const std::vector<std::string>& screen, const std::string& text) {
    for (const std::string& line : screen)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// True when a line of any of the screens holds the text.
inline bool anyScreenHas(const std::vector<std::vector<std::string>>& screens,
                         const std::string& text) {
    for (const std::vector<std::string>& screen : screens)
        if (screenHas(screen, text)) return true;
    return false;
}

// The screens of a QUB_SCREENDUMP file: each 25 lines, in the order dumped.
inline std::vector<std::vector<std::string>> screens(const std::string& dump) {
    std::vector<std::vector<std::string>> all;
    std::vector<std::string> cur;
    std::stringstream ss(dump);
    std::string line;
    while (std::getline(ss, line)) {
        if (line == "----") {
            all.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(line);
        }
    }
    return all;
}

// The characters of screen columns [col1, col2] (1-based) of a dumped line.
inline std::string columns(const std::string& utf8Line, int col1, int col2) {
    std::string out;
    int col = 0;
    for (std::size_t i = 0; i < utf8Line.size();) {
        unsigned char c = static_cast<unsigned char>(utf8Line[i]);
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++col;
        if (col >= col1 && col <= col2) out += utf8Line.substr(i, n);
        i += n;
    }
    return out;
}

// `s` repeated n times.
inline std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

}  // namespace qubtest
