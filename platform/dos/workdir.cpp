// The private work directory of one run: QBnnnnnn.&&& in a drive's root,
// mode 0700, made under a temporary name, locked with flock on a file inside
// and only then renamed to the first free number, so that no other run can
// ever take it over. A directory whose lock nobody holds is stale.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "platform/dos/internal.h"

namespace dos {

using namespace detail;

namespace {

const char kLockName[] = "lockQUB.&&&";
const char kTempPrefix[] = ".qbnew-";

std::string join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// The number of a work directory name (either case), 0 for another name.
int workNumber(std::string_view n) {
    if (n.size() != 12 || (n[0] != 'Q' && n[0] != 'q') || (n[1] != 'B' && n[1] != 'b') ||
        n.substr(8) != ".&&&")
        return 0;
    int v = 0;
    for (std::size_t i = 2; i < 8; ++i) {
        if (n[i] < '0' || n[i] > '9') return 0;
        v = v * 10 + (n[i] - '0');
    }
    return v;
}

}  // namespace

WorkDir::~WorkDir() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

int WorkDir::create(char drive) {
    if (lockFd_ >= 0) remove();
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
    std::string root = diskDir(drive);
    if (root.empty()) return setError(kPathNotFound);
    if (driveReadOnly(drive)) return setError(kWriteProtected);
    // What is known of the root is brought up to date first, so that the
    // new name can be added to it below without hiding a change made by
    // another program meanwhile.
    const DirNames* known = nullptr;
    listDir(root, known);
    static unsigned counter = 0;
    std::string tmp;
    for (int attempt = 0;; ++attempt) {
        tmp =
            join(root, kTempPrefix + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        if (::mkdir(tmp.c_str(), 0700) == 0) break;
        if (errno != EEXIST || attempt == 100) return setError(errnoToDos(errno));
    }
    ::chmod(tmp.c_str(), 0700);
    int fd = ::open(join(tmp, kLockName).c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errnoToDos(errno);
        if (fd >= 0) ::close(fd);
        removeTree(tmp);
        return setError(e);
    }
    std::set<int> used;
    if (DIR* d = ::opendir(root.c_str())) {
        while (struct dirent* de = ::readdir(d))
            if (int n = workNumber(de->d_name)) used.insert(n);
        ::closedir(d);
    }
    for (int n = 1; n <= 999999; ++n) {
        if (used.count(n)) continue;
        char name[16];
        std::snprintf(name, sizeof name,
                      namesSetting() == NameCase::Lower ? "qb%06d.&&&" : "QB%06d.&&&", n);
        std::string target = join(root, name);
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            lockFd_ = fd;
            host_ = target;
            char dosName[24];
            std::snprintf(dosName, sizeof dosName, "%c:\\QB%06d.&&&\\", drive, n);
            dos_ = dosName;
            // The temporary name never showed in a listing; the new name
            // joins what is known of the root.
            noteAdded(root, name);
            return setError(kOk);
        }
        if (errno != EEXIST && errno != ENOTEMPTY) {
            int e = errnoToDos(errno);
            ::close(fd);
            removeTree(tmp);
            return setError(e);
        }
    }
    ::close(fd);
    removeTree(tmp);
    return setError(kAccessDenied);
}

void WorkDir::remove() {
    if (lockFd_ < 0) return;
    // The files go while the lock is still held, then the lock itself.
    removeTree(host_);
    ::close(lockFd_);
    lockFd_ = -1;
    const std::size_t slash = host_.rfind('/');
    std::string parent = host_.substr(0, slash);
    noteRemoved(parent.empty() ? "/" : parent, host_.substr(slash + 1));
    invalidateDir(host_);
    host_.clear();
    dos_.clear();
}

int removeStaleWorkDirs(char drive) {
    std::string root = diskDir(drive);
    if (root.empty()) return 0;
    std::vector<std::string> candidates;
    if (DIR* d = ::opendir(root.c_str())) {
        while (struct dirent* de = ::readdir(d)) {
            std::string_view n = de->d_name;
            if (workNumber(n) || n.substr(0, sizeof kTempPrefix - 1) == kTempPrefix)
                candidates.emplace_back(n);
        }
        ::closedir(d);
    }
    int removed = 0;
    for (const std::string& n : candidates) {
        std::string p = join(root, n);
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        int fd = ::open(join(p, kLockName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);  // a live run holds it
            continue;
        }
        if (removeTree(p) == 0) ++removed;
        if (fd >= 0) ::close(fd);
    }
    if (removed) invalidateDir(root);
    return removed;
}

}  // namespace dos
