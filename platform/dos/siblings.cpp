// Hidden sibling files: the names File::createSibling gives, the lock every
// live one holds, and the removal of those a killed process left behind.
//
// A sibling is locked (flock, exclusive) by the process that made it from
// the moment it exists until it is put in place or removed. The lock is
// taken on the file's own open file description and held through a
// duplicate of it kept here, so the caller may close its File before it
// calls placeFile or eraseHost: the lock ends with that call, or with the
// process. A sibling whose lock can be taken therefore belongs to no live
// process and may go.
//
// The creator and a cleaner in another process never both win: the creator
// takes its lock without waiting right after the exclusive create and then
// checks that the name still holds its file; a cleaner removes a sibling
// only while it holds that lock itself and the name still holds the file it
// locked. A creator that loses tries another name.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <set>
#include <utility>
#include <vector>

#include "platform/dos/internal.h"

namespace dos::detail {

namespace {

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLetters = 6;
constexpr std::string_view kPrefix = ".qub";
constexpr std::string_view kSuffix = ".&&&";

// The locks of this process's live siblings: host path, duplicate handle.
std::vector<std::pair<std::string, int>>& heldLocks() {
    static std::vector<std::pair<std::string, int>> held;
    return held;
}

// Host directories whose stale siblings this process has removed already.
std::set<std::string>& sweptDirs() {
    static std::set<std::string> swept;
    return swept;
}

bool sameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string joinHost(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// Removes one stale sibling: ours, a plain file, and unlocked. True when
// it went.
bool removeIfStale(const std::string& path) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != ::geteuid())
        return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && sameInode(opened, named) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat again {};
        // Still the file we locked under that name: nobody holds it.
        if (::lstat(path.c_str(), &again) == 0 && sameInode(again, opened))
            removed = ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return removed;
}

}  // namespace

std::string siblingName() {
    unsigned char bytes[kRandomLetters] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static unsigned counter = 0;
        struct timespec t {};
        ::clock_gettime(CLOCK_REALTIME, &t);
        unsigned long v = static_cast<unsigned long>(t.tv_nsec) ^
                          (static_cast<unsigned long>(::getpid()) << 20) ^
                          (++counter * 2654435761u);
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(v);
            v = v * 6364136223846793005ul + 1442695040888963407ul;
            b ^= static_cast<unsigned char>(v >> 33);
        }
    }
    std::string name(kPrefix);
    for (unsigned char b : bytes) name += kLetters[b % 36];
    return name + std::string(kSuffix);
}

bool isSiblingName(std::string_view hostName) {
    if (hostName.size() != kPrefix.size() + kRandomLetters + kSuffix.size()) return false;
    if (hostName.substr(0, kPrefix.size()) != kPrefix) return false;
    if (hostName.substr(hostName.size() - kSuffix.size()) != kSuffix) return false;
    for (char c : hostName.substr(kPrefix.size(), kRandomLetters))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

bool holdSibling(int fd, const std::string& hostPath) {
    // A file system without locks keeps its siblings unlocked: nothing
    // there is ever taken for stale.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
    struct stat opened {
    }, named{};
    if (::fstat(fd, &opened) != 0 || ::lstat(hostPath.c_str(), &named) != 0 ||
        !sameInode(opened, named))
        return false;
    const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // Without a spare handle the lock lasts as long as the caller's File.
    if (dup >= 0) heldLocks().emplace_back(hostPath, dup);
    return true;
}

void releaseSibling(const std::string& hostPath) {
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
    const int e = rc == 0 ? 0 : errno;
    if (opened) ::close(fd);
    // A file system that cannot sync keeps nothing back by it.
    return e == EINVAL || e == EROFS ? 0 : e;
}

int sweepSiblings(const std::string& hostDir, bool always) {
    if (!always && !sweptDirs().insert(hostDir).second) return 0;
    std::vector<std::string> found;
    if (DIR* d = ::opendir(hostDir.c_str())) {
        while (struct dirent* e = ::readdir(d))
            if (isSiblingName(e->d_name)) found.emplace_back(e->d_name);
        ::closedir(d);
    }
    int removed = 0;
    for (const std::string& name : found) {
        if (!removeIfStale(joinHost(hostDir, name))) continue;
        noteRemoved(hostDir, name);
        ++removed;
    }
    return removed;
}

}  // namespace dos::detail
