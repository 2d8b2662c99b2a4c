// LPT1 on the host: a file appended to or a command fed through a pipe.
#include "platform/printer/printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dos/dos.h"
#include "platform/screen/cp437.h"

// Carries code page 437 bytes to one descriptor, either a file opened for appending or the write
// end of a pipe to a shell command. A byte passes from put, which folds line ends, through emit,
// which converts and gathers, to flush, which writes. They share failed_, which stays set after a
// write error, so the rest of the job is dropped until close reports it. close also sends the last
// partial buffer and collects the command's status.
extern char** environ;

namespace printer {
namespace {

// Bytes gathered before a write to the host.
constexpr std::size_t kBufferSize = 4096;

// With HOME=/home/u, "~/a.txt" becomes "/home/u/a.txt"; with HOME unset or empty the tilde stays
// literal.
std::string expandHome(std::string_view path) {
    if (path.size() >= 2 && path[0] == '~' && path[1] == '/') {
        const char* home = std::getenv("HOME");
        if (home != nullptr && *home != '\0')
            return std::string(home) + std::string(path.substr(1));
    }
    return std::string(path);
}

}  // namespace

std::string destination() {
    return dos::printerDestination();
}

// The result of close is lost here; a caller that needs it closes first.
Lpt1::~Lpt1() {
    close();
}

int Lpt1::open() {
    return open(destination());
}

int Lpt1::open(std::string_view dest) {
    close();
    failed_ = false;
    pendingCr_ = false;
    buffer_.clear();
    if (!dest.empty() && dest[0] == '|') {
        std::string command(dest.substr(1));
        int fds[2];
        // Without close-on-exec the command would inherit the write end too and never see the end
        // of its input.
        if (::pipe2(fds, O_CLOEXEC) != 0) return kDeviceWriteFault;
        posix_spawn_file_actions_t fa;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&fa);
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        // The command gets the default SIGPIPE although the shell ignores it.
        sigset_t def;
        sigemptyset(&def);
        sigaddset(&def, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &def);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        char sh[] = "/bin/sh", c[] = "-c";
        char* argv[] = {sh, c, command.data(), nullptr};
        pid_t pid = -1;
        // Success only means the shell started; an unknown command shows in close as a nonzero
        // status.
        int rc = posix_spawn(&pid, "/bin/sh", &fa, &attr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        ::close(fds[0]);
        if (rc != 0) {
            ::close(fds[1]);
            return kDeviceWriteFault;
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigpipeSaved_ = ::sigaction(SIGPIPE, &ignore, &oldSigpipe_) == 0;
        fd_ = fds[1];
        child_ = pid;
        return 0;
    }
    std::string path = expandHome(dest);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return dos::errnoToDos(errno);
    fd_ = fd;
    return 0;
}

int Lpt1::flush() {
    std::size_t at = 0;
    while (at < buffer_.size() && !failed_) {
        ssize_t n = ::write(fd_, buffer_.data() + at, buffer_.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            break;
        }
        at += static_cast<std::size_t>(n);
    }
    // Cleared after a failure too, so unsent text is neither retried nor piles up.
    buffer_.clear();
    return failed_ ? kDeviceWriteFault : 0;
}

int Lpt1::emit(std::uint8_t b) {
    switch (b) {
        case '\t':
        case '\n':
        case '\f':
        case '\r':
            buffer_.push_back(static_cast<char>(b));
            break;
        default:
            if (b >= 0x20 && b < 0x7F)
                buffer_.push_back(static_cast<char>(b));
            else
                screen::appendCp437(buffer_, b);
            break;
    }
    // Tested after the append, so the buffer can pass the limit slightly: 4095 bytes plus a
    // three-byte glyph make 4098.
    if (buffer_.size() >= kBufferSize) return flush();
    return failed_ ? kDeviceWriteFault : 0;
}

int Lpt1::put(std::uint8_t b) {
    if (fd_ < 0) return kDeviceWriteFault;
    // CR LF is the DOS line end; the host's is LF alone.
    if (pendingCr_) {
        // A held CR is settled by the byte after it: CR LF gives LF, while CR CR LF gives CR LF.
        pendingCr_ = false;
        if (b == '\n') return emit('\n');
        int rc = emit('\r');
        if (rc != 0) return rc;
    }
    if (b == '\r') {
        pendingCr_ = true;
        return failed_ ? kDeviceWriteFault : 0;
    }
    return emit(b);
}

int Lpt1::write(std::string_view cp437) {
    int rc = 0;
    for (char ch : cp437) {
        rc = put(static_cast<std::uint8_t>(ch));
        if (rc != 0) break;
    }
    return rc;
}

int Lpt1::writeLine(std::string_view cp437) {
    int rc = write(cp437);
    if (rc != 0) return rc;
    // If the text ended in CR, this LF completes the pair and only one line end goes out.
    return put('\n');
}

int Lpt1::close() {
    if (fd_ < 0) return 0;
    // No byte follows to settle a final CR, so it goes out before the last flush.
    if (pendingCr_) {
        pendingCr_ = false;
        emit('\r');
    }
    flush();
    bool ok = !failed_;
    if (::close(fd_) != 0 && errno != EINTR) ok = false;
    fd_ = -1;
    // The wait comes after the descriptor is closed, since a command reading to end of input would
    // otherwise never finish. Death by a signal counts as failure.
    if (child_ > 0) {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(child_, &status, 0);
        } while (r < 0 && errno == EINTR);
        if (r != child_ || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
        child_ = -1;
        if (sigpipeSaved_) ::sigaction(SIGPIPE, &oldSigpipe_, nullptr);
        sigpipeSaved_ = false;
    }
    buffer_.clear();
    failed_ = false;
    return ok ? 0 : kDeviceWriteFault;
}

}  // namespace printer
