// Running programs: a child started with an argument list and waited for,
// its DOS-style exit value, and this program's own path.
#include <spawn.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "platform/dos/internal.h"

extern char** environ;

namespace dos {

using namespace detail;

namespace {
// Read by signal handlers: a lock-free atomic is safe there.
std::atomic<pid_t> gChild{0};
}  // namespace

pid_t runningChild() {
    return gChild.load();
}

int exec(std::string_view program, const std::vector<std::string>& args, int& exitValue) {
    exitValue = 0;
    std::string host;
    if (!program.empty() && program[0] == '/') {
        if (program.find('\0') != std::string_view::npos) return setError(kFileNotFound);
        host = std::string(program);
    } else {
        int e = toHost(program, host);
        if (e) return setError(e);
    }
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return setError(errnoToDos(errno));
    if (!S_ISREG(st.st_mode)) return setError(kAccessDenied);
    std::vector<std::string> own;
    own.reserve(args.size() + 1);
    own.push_back(host);
    for (const auto& a : args) own.push_back(a.substr(0, a.find('\0')));
    std::vector<char*> argv;
    for (auto& a : own) argv.push_back(a.data());
    argv.push_back(nullptr);
    saveSession();
    pid_t pid;
    int r = ::posix_spawn(&pid, host.c_str(), nullptr, nullptr, argv.data(), environ);
    if (r != 0) return setError(r == ENOEXEC ? 11 : errnoToDos(r));
    gChild.store(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            gChild.store(0);
            return setError(errnoToDos(errno));
        }
    }
    gChild.store(0);
    if (WIFEXITED(status))
        exitValue = WEXITSTATUS(status) & 0xFF;
    else if (WIFSIGNALED(status))
        exitValue = 0x100 | (WTERMSIG(status) & 0xFF);
    else
        exitValue = 0x100;
    // The child may have changed drive, directory or disk.
    reloadSession();
    return setError(kOk);
}

std::string programHostPath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string programPath() {
    std::string d;
    if (toDos(programHostPath(), d) != kOk) return {};
    return d;
}

void endWithParent(int sig) {
    const pid_t parent = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, sig) != 0) return;
    // The parent may have died before the request took effect.
    if (::getppid() != parent || parent == 1) ::raise(sig);
}

void keepFromDumps() {
    ::prctl(PR_SET_DUMPABLE, 0);
}

}  // namespace dos
