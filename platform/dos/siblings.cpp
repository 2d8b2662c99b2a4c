// Hidden sibling files: the ones File::createSibling makes, the lock every
// live one holds, and the removal of those a killed process left behind.
// The names and the locking rules are sibling_files.h's, shared with the
// self-extractor.
//
// The lock is taken on the file's own open file description and held
// through a duplicate of it kept here, so the caller may close its File
// before it calls placeFile or eraseHost: the lock ends with that call, or
// with the process.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <utility>
#include <vector>

#include "platform/dos/internal.h"
#include "platform/dos/sibling_files.h"

namespace dos::detail {

namespace {

// The locks of this process's live siblings: host path, duplicate handle.
std::vector<std::pair<std::string, int>>& heldLocks() {
    static std::vector<std::pair<std::string, int>> held;
    return held;
}

// Errors met syncing siblings behind their writers: host path, errno.
std::vector<std::pair<std::string, int>>& keptSyncErrors() {
    static std::vector<std::pair<std::string, int>> kept;
    return kept;
}

// Takes the error kept for a sibling: 0 when there is none.
int takeSyncError(const std::string& hostPath) {
    auto& kept = keptSyncErrors();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->first != hostPath) continue;
        const int e = it->second;
        kept.erase(it);
        return e;
    }
    return 0;
}

// Host directories whose stale siblings this process has removed already.
std::set<std::string>& sweptDirs() {
    static std::set<std::string> swept;
    return swept;
}

}  // namespace

int createHeldSibling(const std::string& hostDir, mode_t mode, std::string& hostPath) {
    const int fd = sibling::createLocked(hostDir, mode, hostPath);
    if (fd < 0) return -1;
    const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // Without a spare handle the lock lasts as long as the caller's File.
    if (dup >= 0) heldLocks().emplace_back(hostPath, dup);
    return fd;
}

void keepSyncError(const std::string& hostPath, int err) {
    if (err == 0) return;
    for (auto& [path, kept] : keptSyncErrors())
        if (path == hostPath) return;
    keptSyncErrors().emplace_back(hostPath, err);
}

void releaseSibling(const std::string& hostPath) {
    takeSyncError(hostPath);
    auto& held = heldLocks();
    for (auto it = held.begin(); it != held.end(); ++it) {
        if (it->first != hostPath) continue;
        ::close(it->second);
        held.erase(it);
        return;
    }
}

int syncSibling(const std::string& hostPath) {
    int fd = -1;
    for (const auto& [path, held] : heldLocks())
        if (path == hostPath) fd = held;
    const bool opened = fd < 0;
    if (opened) fd = ::open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    int rc = 0;
    while ((rc = ::fdatasync(fd)) != 0 && errno == EINTR) {
    }
    int e = rc == 0 ? 0 : errno;
    if (opened) ::close(fd);
    // A file system that cannot sync keeps nothing back by it.
    if (e == EINVAL || e == EROFS) e = 0;
    // A failure of a sync behind the writer fails this one as well, whatever
    // the host still tells this handle.
    const int kept = takeSyncError(hostPath);
    return e != 0 ? e : kept;
}

int sweepSiblings(const std::string& hostDir, bool always) {
    if (!always && !sweptDirs().insert(hostDir).second) return 0;
    const std::vector<std::string> removed = sibling::sweep(hostDir);
    for (const std::string& name : removed) noteRemoved(hostDir, name);
    return static_cast<int>(removed.size());
}

}  // namespace dos::detail
