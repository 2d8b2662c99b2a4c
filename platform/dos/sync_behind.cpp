// Syncing behind the writer: a helper thread that puts a growing file's
// data on the disk (fdatasync) each time the writer has written another
// step of it, so that the sync before the file takes its name finds little
// left to flush from the device's cache.
//
// The helper has an open file description of its own (the file opened
// again by its host path), never the writer's: the host reports a
// write-back error once to each description, and the writer's closing sync
// must see every error there is. An error the helper meets is kept as well
// and handed to that sync (keepSyncError), so it is reported even on a host
// that tells only one description.
//
// It touches nothing of the layer's state (last error, critical-error
// handler, fault injection, capacity counts): only its own handle.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/dos/internal.h"

namespace dos::detail {

std::unique_ptr<SyncBehind> SyncBehind::start(const std::string& hostPath, int writerFd,
                                              int (*sync)(int)) {
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Only the very file being written: a name taken over meanwhile gets no
    // syncs.
    struct stat mine {
    }, theirs{};
    if (::fstat(fd, &mine) != 0 || ::fstat(writerFd, &theirs) != 0 ||
        mine.st_dev != theirs.st_dev || mine.st_ino != theirs.st_ino) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<SyncBehind> s(new SyncBehind(fd, sync));
    // The helper takes no signal: the end signals are the main thread's,
    // which removes the file it writes.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        s->thread_ = std::thread(&SyncBehind::run, s.get());
    } catch (const std::system_error&) {
        // No thread to be had: the closing sync does it all, as with one
        // thread.
        s.reset();
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return s;
}

SyncBehind::~SyncBehind() {
    finish();
}

void SyncBehind::ask() {
    {
        std::lock_guard<std::mutex> lock(m_);
        asked_ = true;
    }
    cv_.notify_one();
}

int SyncBehind::finish() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    return error_;
}

void SyncBehind::run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        cv_.wait(lock, [this] { return stop_ || asked_; });
        if (stop_) return;
        asked_ = false;
        lock.unlock();
        int rc = 0;
        while ((rc = sync_(fd_)) != 0 && errno == EINTR) {
        }
        const int e = rc == 0 ? 0 : errno;
        lock.lock();
        if (e == 0) continue;
        // A file system that cannot sync keeps nothing back by it; any
        // other failure is the closing sync's to report. Either way there
        // is nothing more to do here.
        if (e != EINVAL && e != EROFS) error_ = e;
        return;
    }
}

}  // namespace dos::detail
