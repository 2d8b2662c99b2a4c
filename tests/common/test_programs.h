// Helpers for tests that run the real programs headless: a temporary
// directory tree of their own, running a program with a chosen environment
// and working directory, and reading the screens it dumped.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
    int exitCode = -1;  // 128 + the signal when it was ended by one; -1 when it never started
    std::string out, err;
};

// How to start a program: its arguments, where it runs, what its
// environment and standard input are, and where its output goes.
struct Launch {
    std::string program;
    std::vector<std::string> args;
    std::string cwd;  // empty: this process's
    // Variables taken out of this process's environment: a name, or a
    // prefix ending in '*' ("QUB_*").
    std::vector<std::string> unsetEnv;
    // "NAME=value" each, in place of any variable of the name.
    std::vector<std::string> setEnv;
    std::string input;         // standard input; /dev/null when empty
    bool ownSession = false;   // a session of its own: no controlling terminal
    bool mergeOutput = false;  // standard error to standard output
    // Where the files of the input and output go, named by `tag` so that
    // runs at the same time keep apart; they are removed once read.
    std::string scratchDir;
    std::string tag = "run";
};

struct Started {
    pid_t pid = -1;
    std::string outFile, errFile, inFile;
};

// The process's environment after the launch's changes.
inline std::vector<std::string> launchEnvironment(const Launch& l) {
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    auto dropped = [&](const std::string& name) {
        for (const std::string& u : l.unsetEnv) {
            if (!u.empty() && u.back() == '*' ? name.rfind(u.substr(0, u.size() - 1), 0) == 0
                                              : name == u)
                return true;
        }
        for (const std::string& s : l.setEnv)
            if (nameOf(s) == name) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!dropped(nameOf(*e))) env.push_back(*e);
    env.insert(env.end(), l.setEnv.begin(), l.setEnv.end());
    return env;
}

// The argument and environment vectors of a launch, made before a fork so
// that the child has nothing left to do but change directory and exec.
class LaunchImage {
  public:
    explicit LaunchImage(const Launch& l)
        : launch_(l), envStore_(launchEnvironment(l)), argStore_{l.program} {
        argStore_.insert(argStore_.end(), l.args.begin(), l.args.end());
        for (std::string& e : envStore_) envp_.push_back(e.data());
        envp_.push_back(nullptr);
        for (std::string& a : argStore_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
    }
    // In the child: goes to the launch's directory and becomes the program
    // (exit 120 when the directory is not there, 127 when exec fails).
    [[noreturn]] void exec() {
        if (!launch_.cwd.empty() && ::chdir(launch_.cwd.c_str()) != 0) ::_exit(120);
        ::execve(launch_.program.c_str(), argv_.data(), envp_.data());
        ::_exit(127);
    }

  private:
    const Launch& launch_;
    std::vector<std::string> envStore_, argStore_;
    std::vector<char*> envp_, argv_;
};

// Starts the program and returns at once; finish() waits for it.
inline Started start(const Launch& l) {
    Started s;
    s.outFile = l.scratchDir + "/" + l.tag + ".out";
    s.errFile = l.mergeOutput ? std::string() : l.scratchDir + "/" + l.tag + ".err";
    if (!l.input.empty()) {
        s.inFile = l.scratchDir + "/" + l.tag + ".in";
        std::ofstream(s.inFile, std::ios::binary | std::ios::trunc) << l.input;
    }
    LaunchImage image(l);
    s.pid = ::fork();
    if (s.pid == 0) {
        const int in = ::open(s.inFile.empty() ? "/dev/null" : s.inFile.c_str(), O_RDONLY);
        const int out = ::open(s.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err =
            l.mergeOutput ? out : ::open(s.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) ::_exit(121);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (l.ownSession) ::setsid();
        image.exec();
    }
    return s;
}

// Waits for a started program and collects what it wrote.
inline RunResult finish(const Started& s) {
    RunResult r;
    if (s.pid <= 0) return r;
    int status = 0;
    while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    for (const std::string* f : {&s.outFile, &s.errFile, &s.inFile}) {
        if (f->empty()) continue;
        if (f != &s.inFile) (f == &s.outFile ? r.out : r.err) = TempTree::readFile(*f);
        ::unlink(f->c_str());
    }
    return r;
}

inline RunResult runProgram(const Launch& l) {
    return finish(start(l));
}

// Runs `exe` with `args` in `cwd`. The environment is this process's without
// any QUB_* or XDG_* variable, plus `env` ("NAME=value" each); stdin is
// /dev/null, stdout and stderr are captured.
inline RunResult run(const std::string& exe, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, const std::string& cwd,
                     const std::string& scratchDir) {
    Launch l;
    l.program = exe;
    l.args = args;
    l.cwd = cwd;
    l.unsetEnv = {"QUB_*", "XDG_*"};
    l.setEnv = env;
    l.scratchDir = scratchDir;
    return runProgram(l);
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
