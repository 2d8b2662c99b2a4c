// The archive lock: flock on the archive file, taken again when the file
// under the name changed while we waited.
#include "common/archive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/dos/dos.h"

namespace qub {

namespace {

constexpr int kPollMs = 20;

long long nowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void pause(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace

ArchiveLock::~ArchiveLock() {
    release();
}

void ArchiveLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

LockResult ArchiveLock::acquire(std::string_view archivePath, int waitMs) {
    release();
    const long long deadline = nowMs() + waitMs;
    for (;;) {
        std::string host;
        if (dos::toHost(archivePath, host) != 0) return LockResult::Missing;
        int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            if (errno == ENOENT) return LockResult::Missing;
            // A file we may not even read is refused later by its own open.
            return LockResult::Missing;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat held {
            }, now{};
            if (::fstat(fd, &held) == 0 && ::stat(host.c_str(), &now) == 0 &&
                held.st_dev == now.st_dev && held.st_ino == now.st_ino) {
                fd_ = fd;
                return LockResult::Locked;
            }
            // Replaced while we waited: lock the file that stands there now.
            ::close(fd);
            continue;
        }
        const int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK && err != EINTR) return LockResult::Missing;
        if (nowMs() >= deadline) return LockResult::Busy;
        pause(kPollMs);
    }
}

std::string archiveBusyText(std::string_view shortName) {
    return std::string(shortName) + " is being changed by another QUB run: not changed";
}

}  // namespace qub
