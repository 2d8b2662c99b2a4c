// Hidden sibling files on the host, on their own so that a program that does
// not link the DOS layer (the self-extractor) makes and cleans its
// temporary files by the same rules as the DOS layer's File::createSibling.
//
// A sibling's host name is ".qub", six random letters and digits, ".&&&":
// no DOS name maps to it (DOS names never start with a point nor hold two),
// so no user file can have been given it. A sibling is locked (flock,
// exclusive) by the process that made it from the moment it exists until it
// is put in place or removed; one whose lock can be taken belongs to no live
// process and may go.
//
// The creator and a cleaner in another process never both win: the creator
// takes its lock without waiting right after the exclusive create and then
// checks that its file still has a name (a cleaner only unlinks); a cleaner
// removes a sibling only while it holds that lock itself and the name still
// holds the file it locked. A creator that loses tries another name.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace dos::sibling {

inline constexpr std::string_view kPrefix = ".qub";
inline constexpr std::string_view kSuffix = ".&&&";
inline constexpr std::size_t kRandomLetters = 6;

inline bool sameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

inline std::string joinHost(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// A fresh sibling name; the caller retries on a collision.
inline std::string randomName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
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

inline bool isSiblingName(std::string_view hostName) {
    if (hostName.size() != kPrefix.size() + kRandomLetters + kSuffix.size()) return false;
    if (hostName.substr(0, kPrefix.size()) != kPrefix) return false;
    if (hostName.substr(hostName.size() - kSuffix.size()) != kSuffix) return false;
    for (char c : hostName.substr(kPrefix.size(), kRandomLetters))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Locks a sibling just made through its handle. False when another
// process's clean-up holds it or removed it: the caller closes the handle
// and tries another name. A clean-up only ever unlinks a sibling, so one it
// removed before the lock was ours has no link left. A file system without
// locks keeps its siblings unlocked: nothing there is ever taken for stale.
inline bool lockNew(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
    struct stat opened {};
    return ::fstat(fd, &opened) == 0 && opened.st_nlink > 0;
}

// Makes and locks a new sibling in the host directory `hostDir`: its handle
// (opened O_RDWR), its path in `hostPath`; or -1 with errno (EEXIST when no
// free name turned up).
inline int createLocked(const std::string& hostDir, mode_t mode, std::string& hostPath) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        hostPath = joinHost(hostDir, randomName());
        int fd = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        if (lockNew(fd)) return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Removes one stale sibling: this user's plain file, and unlocked. True
// when it went.
inline bool removeIfStale(const std::string& path) {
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

// Removes the stale siblings of a host directory; the names of those that
// went.
inline std::vector<std::string> sweep(const std::string& hostDir) {
    std::vector<std::string> found, removed;
    if (DIR* d = ::opendir(hostDir.empty() ? "." : hostDir.c_str())) {
        while (struct dirent* e = ::readdir(d))
            if (isSiblingName(e->d_name)) found.emplace_back(e->d_name);
        ::closedir(d);
    }
    for (const std::string& name : found)
        if (removeIfStale(joinHost(hostDir, name))) removed.push_back(name);
    return removed;
}

}  // namespace dos::sibling
