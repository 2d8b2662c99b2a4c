// Files and directories in DOS terms: handles, delete, rename, attributes,
// times, directories, current directory, free space and file identity.
// Write protection (a readonly drive, the 01h attribute) is enforced here,
// also for root, because the host would let root write anyway.
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dos/internal.h"
#include "platform/dos/sibling_files.h"

namespace dos {

using namespace detail;

namespace {

constexpr std::int64_t kClamp = 2147483647;
// What a file written behind gathers before its disk writes are started.
constexpr std::int64_t kWriteBehindBytes = 1 << 20;
// What a file synced behind gathers before the helper syncs it.
constexpr std::int64_t kSyncBehindBytes = 4 << 20;
const char kXattr[] = "user.DOSATTRIB";

// Runs one attempt of an operation on a path again, from resolving the
// path, for as long as it answers with a negative value (the critical-error
// handler said Retry, or a drive's protection was lifted), and records the
// final answer as the last error.
template <class Attempt>
int retrying(Attempt&& attempt) {
    for (;;) {
        const int rc = attempt();
        if (rc >= 0) return setError(rc);
    }
}

// The checks before a path is changed: a readonly drive, then a fault
// injected for it. 0 to go on, -1 to retry, else the DOS code.
int writeChecks(const Resolved& r) {
    if (int w = checkWriteProtect(r.drive)) return w;
    return checkFault(r.host, r.drive);
}

bool ownerReadOnly(const struct stat& st) {
    return (st.st_mode & S_IWUSR) == 0;
}

// What an attribute byte makes of a file: the mode with the write bits
// taken away (read-only) or the owner's given back, and the attribute in the
// Samba form, kept where the file system keeps extended attributes.
struct AttrForm {
    mode_t mode;
    char text[8];
};

AttrForm attrForm(const struct stat& st, std::uint8_t attr) {
    AttrForm f{};
    f.mode = st.st_mode & 07777;
    if (attr & kReadOnly)
        f.mode &= ~static_cast<mode_t>(0222);
    else
        f.mode |= S_IWUSR;
    std::uint8_t keep = attr & (kReadOnly | kHidden | kSystem | kArchive);
    if (S_ISDIR(st.st_mode)) keep |= kDirectory;
    std::snprintf(f.text, sizeof f.text, "0x%02x", keep);
    return f;
}

std::int64_t gSum = 0;
int sumOne(const char*, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_F && S_ISREG(st->st_mode)) gSum += st->st_size;
    return 0;
}
int gRemoveErr = 0;
int removeOne(const char* path, const struct stat*, int type, struct FTW*) {
    int r = type == FTW_DP || type == FTW_D ? ::rmdir(path) : ::unlink(path);
    if (r != 0 && !gRemoveErr) gRemoveErr = errno;
    return 0;
}

int driveIdx(char d) {
    return d >= 'A' && d <= 'Z' ? d - 'A' : -1;
}

void splitHost(const std::string& hostPath, std::string& dir, std::string& name) {
    std::size_t slash = hostPath.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
    name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

// The kill a test injected (QUB_DOSFAULTS killwrite=N, killplace=N): the
// process dies at the N-th such call, before it does anything, as a SIGKILL
// from outside would end it there.
void killAt(long long at, long long& count) {
    if (at > 0 && ++count == at) ::kill(::getpid(), SIGKILL);
}

void forgetUsedAt(const std::string& hostPath) {
    for (char d = 'A'; d <= 'Z'; ++d)
        if (insideDrive(d, hostPath)) forgetUsed(d);
}

}  // namespace

namespace detail {

// The bytes a file holds back while its writes gather (File::gatherWrites):
// `count` bytes that belong at `at` in the file, not yet handed to the
// host.
struct HeldWrites {
    int fd = -1;
    std::int64_t room = 0;  // the free space the drive must keep
    std::int64_t at = 0;
    std::size_t count = 0;
    std::unique_ptr<std::uint8_t[]> bytes;
};

}  // namespace detail

namespace {

// What a file whose writes gather holds back at most. The host's cache
// takes 30 MB in writes of a megabyte in about half the time it takes them
// in writes of 14 KB (the cost of a write and of each page it starts or
// ends inside comes per write, not per byte); larger pieces gain nothing.
constexpr std::size_t kHeldBytes = std::size_t{1} << 20;

// Every file holding writes back, so that the process's exit (a fatal exit
// ends it from deep inside a command) hands them to the host as the writes
// would have been.
std::mutex gHeldMutex;
std::vector<HeldWrites*>& heldFiles() {
    // Never destroyed: the exit's hand-over comes after the static objects'
    // destruction has begun.
    static std::vector<HeldWrites*>* files = new std::vector<HeldWrites*>;
    return *files;
}

// At the exit: the plain host writes, asking nothing (the screen may be
// gone), whatever they meet.
void writeHeldAtExit() {
    std::lock_guard<std::mutex> lock(gHeldMutex);
    for (HeldWrites* h : heldFiles()) {
        std::size_t done = 0;
        while (done < h->count) {
            const ssize_t k = ::pwrite(h->fd, h->bytes.get() + done, h->count - done,
                                       h->at + static_cast<std::int64_t>(done));
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) break;
            done += static_cast<std::size_t>(k);
        }
        h->count = 0;
    }
}

void noteHeld(HeldWrites* h) {
    std::lock_guard<std::mutex> lock(gHeldMutex);
    static const bool registered = std::atexit(writeHeldAtExit) == 0;
    (void)registered;
    heldFiles().push_back(h);
}

void forgetHeld(HeldWrites* h) {
    std::lock_guard<std::mutex> lock(gHeldMutex);
    std::vector<HeldWrites*>& files = heldFiles();
    files.erase(std::remove(files.begin(), files.end(), h), files.end());
}

}  // namespace

namespace detail {

std::int64_t usedBytes(const std::string& hostDir) {
    gSum = 0;
    ::nftw(hostDir.c_str(), sumOne, 32, FTW_PHYS | FTW_MOUNT);
    return gSum;
}

std::int64_t driveUsed(char drive) {
    int i = driveIdx(drive);
    if (i < 0) return -1;
    State& s = state();
    if (s.table.drives[i].capacity < 0) return -1;
    if (!s.usedValid[i]) {
        s.used[i] = usedBytes(diskDir(drive));
        s.usedValid[i] = true;
    }
    return s.used[i];
}

void forgetUsed(char drive) {
    int i = driveIdx(drive);
    if (i >= 0) state().usedValid[i] = false;
}

int removeTree(const std::string& hostPath) {
    gRemoveErr = 0;
    if (::nftw(hostPath.c_str(), removeOne, 32, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) != 0 &&
        !gRemoveErr)
        gRemoveErr = errno;
    return gRemoveErr;
}

std::uint8_t attrOf(const std::string& hostPath, std::string_view hostName, const struct stat& st) {
    char buf[64];
    const ssize_t n = ::getxattr(hostPath.c_str(), kXattr, buf, sizeof buf - 1);
    return attrFrom(hostName, st, buf, n);
}

std::uint8_t attrFrom(std::string_view hostName, const struct stat& st, char (&buf)[64],
                      ssize_t n) {
    std::uint8_t a = S_ISDIR(st.st_mode) ? kDirectory : 0;
    if (ownerReadOnly(st)) a |= kReadOnly;
    if (!hostName.empty() && hostName[0] == '.') a |= kHidden;
    bool have = false;
    if (n > 2) {
        buf[n] = '\0';
        if (buf[0] == '0' && (buf[1] == 'x' || buf[1] == 'X')) {
            char* end = nullptr;
            long v = std::strtol(buf + 2, &end, 16);
            if (end != buf + 2 && v >= 0) {
                a |= static_cast<std::uint8_t>(v & (kHidden | kSystem | kArchive));
                have = true;
            }
        }
    }
    if (!have && !S_ISDIR(st.st_mode)) a |= kArchive;
    return a;
}

}  // namespace detail

// ------------------------------------------------------------------ File --

File::File() = default;

File::~File() {
    if (held_) {
        bool whole = true;
        writeHeld(whole);
        endHeldWrites();
    }
    endSyncBehind();
    if (fd_ >= 0) ::close(fd_);
}

File::File(File&& o) noexcept
    : fd_(o.fd_),
      drive_(o.drive_),
      mode_(o.mode_),
      pos_(o.pos_),
      unnamed_(o.unnamed_),
      host_(std::move(o.host_)),
      dos_(std::move(o.dos_)),
      writeBehind_(o.writeBehind_),
      handedTo_(o.handedTo_),
      syncBehind_(o.syncBehind_),
      syncAskedAt_(o.syncAskedAt_),
      syncer_(std::move(o.syncer_)),
      held_(std::move(o.held_)) {
    o.fd_ = -1;
}

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        if (held_) {
            bool whole = true;
            writeHeld(whole);
            endHeldWrites();
        }
        endSyncBehind();
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        drive_ = o.drive_;
        mode_ = o.mode_;
        pos_ = o.pos_;
        unnamed_ = o.unnamed_;
        host_ = std::move(o.host_);
        dos_ = std::move(o.dos_);
        writeBehind_ = o.writeBehind_;
        handedTo_ = o.handedTo_;
        syncBehind_ = o.syncBehind_;
        syncAskedAt_ = o.syncAskedAt_;
        syncer_ = std::move(o.syncer_);
        held_ = std::move(o.held_);
        o.fd_ = -1;
    }
    return *this;
}

void File::adopt(int fd, char drive, OpenMode mode, std::string hostName, std::string dosName) {
    endHeldWrites();
    endSyncBehind();
    fd_ = fd;
    drive_ = drive;
    mode_ = mode;
    pos_ = 0;
    unnamed_ = false;
    host_ = std::move(hostName);
    dos_ = std::move(dosName);
    writeBehind_ = false;
    handedTo_ = 0;
    syncBehind_ = false;
    syncAskedAt_ = 0;
}

int File::create(std::string_view dosPath, bool workFile) {
    if (fd_ >= 0) close();
    return retrying([&]() -> int {
        Resolved r;
        int e = resolve(dosPath, true, r);
        if (e) return e;
        if (r.isRoot || (r.exists && S_ISDIR(r.st.st_mode)) || r.escapes) return kAccessDenied;
        if (int g = writeChecks(r)) return g;
        if (r.exists && ownerReadOnly(r.st)) return kAccessDenied;
        int fd =
            ::open(r.host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, workFile ? 0600 : 0666);
        if (fd < 0) {
            return hostFailure(errno, r.drive, true);
        }
        if (workFile) ::fchmod(fd, 0600);
        if (!r.exists) noteAdded(r.hostParent, r.hostName);
        forgetUsed(r.drive);
        adopt(fd, r.drive, OpenMode::ReadWrite, r.host, r.dos);
        return kOk;
    });
}

namespace {

// The directory a temporary file for `dosPath` is made in, resolved and
// checked: 0, -1 to retry, else the DOS code. Only the directory matters:
// whatever stands under the name itself is not touched here. What a killed
// run left beside its files goes first, once a directory.
int temporaryPlace(const Place& place, Resolved& r) {
    if (int e = place.resolve(true, r, false, nullptr)) return e;
    if (r.isRoot) return kAccessDenied;
    if (r.escapes && !insideDrive(r.drive, r.hostParent)) return kAccessDenied;
    if (int g = writeChecks(r)) return g;
    sweepSiblings(r.hostParent, false);
    return kOk;
}

// The target a finished temporary file is put in place of, resolved and
// checked (`probeUnlisted` as for resolve): 0, -1 to retry, else the DOS
// code. A link standing at the target is replaced itself, never followed;
// only a directory on the way that leads out of the drive refuses.
int placeTarget(const Place& target, bool replace, bool probeUnlisted, Resolved& b,
                const struct stat* dirSt = nullptr) {
    if (int e = target.resolve(true, b, probeUnlisted, dirSt)) return e;
    if (b.isRoot) return kAccessDenied;
    if (b.escapes && !(replace && b.exists && b.isLink && insideDrive(b.drive, b.hostParent)))
        return kAccessDenied;
    if (b.exists && !b.isLink && S_ISDIR(b.st.st_mode)) return kAccessDenied;
    if (int g = writeChecks(b)) return g;
    if (b.exists && !replace) return kFileExists;
    return kOk;
}

}  // namespace

int File::createSibling(std::string_view dosPath, bool workFile) {
    if (fd_ >= 0) close();
    return retrying([&]() -> int {
        Resolved r;
        if (int e = temporaryPlace(Place(dosPath), r)) return e;
        std::string host;
        const int fd = createHeldSibling(r.hostParent, workFile ? 0600 : 0666, host);
        if (fd < 0) return errno == EEXIST ? kFileExists : hostFailure(errno, r.drive, true);
        std::string dir, name;
        splitHost(host, dir, name);
        noteAdded(r.hostParent, name);
        forgetUsed(r.drive);
        adopt(fd, r.drive, OpenMode::ReadWrite, host,
              dos::splitPath(r.dos).dir + baseDosName(name));
        return kOk;
    });
}

namespace {

// Whether an open file with no name can be given one here: through its
// entry in /proc, the one way open to a process without special rights.
bool unnamedFilesLinkable() {
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
    return linkable;
}

std::string procPathOf(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Gives the open file `fd` a new hidden sibling name in `hostDir`
// (sibling_files.h), locked first so that no clean-up takes it while it
// stands there: 0 and its path, or the host's errno.
int linkHiddenName(int fd, const std::string& hostDir, std::string& hostPath) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return EWOULDBLOCK;
    const std::string self = procPathOf(fd);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        hostPath = sibling::joinHost(hostDir, sibling::randomName());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hostPath.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

}  // namespace

// A file with no name costs the host one directory entry when it is put in
// place, where a hidden sibling costs two and a rename: for many small
// extracted files, most of their time.
int File::createUnnamed(std::string_view dosPath) {
    return createUnnamedAt(Place(dosPath));
}

int File::createUnnamedIn(Directory& dir, std::string_view name, int made) {
    if (!dir.isOpen()) {
        if (made >= 0) ::close(made);
        return setError(kPathNotFound);
    }
    return createUnnamedAt(Place(*dir.d_, name), made);
}

int File::createUnnamedAt(const Place& place, int made) {
    if (fd_ >= 0) close();
    if (!unnamedFilesLinkable()) {
        if (made >= 0) ::close(made);
        return createSibling(place.dosPath());
    }
    bool asSibling = false;
    const int rc = retrying([&]() -> int {
        Resolved r;
        if (int e = temporaryPlace(place, r)) {
            // A file made already goes with the refusal (not with a retry).
            if (e > 0 && made >= 0) {
                ::close(made);
                made = -1;
            }
            return e;
        }
        int fd = made;
        made = -1;
        if (fd < 0)
            fd = place.dir ? ::openat(place.dir->fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666)
                           : ::open(r.hostParent.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0) {
            // A file system without unnamed files (or an older kernel).
            if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
                asSibling = true;
                return kOk;
            }
            return hostFailure(errno, r.drive, true);
        }
        forgetUsed(r.drive);
        adopt(fd, r.drive, OpenMode::ReadWrite, std::string(), r.dos);
        unnamed_ = true;
        return kOk;
    });
    return asSibling ? createSibling(place.dosPath()) : rc;
}

int File::placeUnnamed(std::string_view target, bool replace) {
    return placeUnnamedAt(Place(target), replace);
}

int File::placeUnnamedIn(Directory& dir, std::string_view name, bool replace) {
    if (!dir.isOpen()) return setError(kPathNotFound);
    return placeUnnamedAt(Place(*dir.d_, name), replace);
}

int File::placeUnnamedAt(const Place& target, bool replace) {
    if (fd_ < 0 || !unnamed_) return setError(kInvalidHandle);
    // A link never goes through what stands at its name, so a free name is
    // not looked at first; only when something turns out to be there is the
    // target resolved again, the unlisted kinds included.
    bool probe = false;
    const int dirFd = target.dirFd();
    return retrying([&]() -> int {
        Resolved b;
        // Through an open directory its listing is judged by a status taken
        // now: a name another program made meanwhile is seen.
        struct stat dirSt;
        if (dirFd >= 0 && ::fstat(dirFd, &dirSt) != 0) return hostFailure(errno, drive_, true);
        if (int e = placeTarget(target, replace, probe, b, dirFd >= 0 ? &dirSt : nullptr)) return e;
        if (!probe) killAt(state().killAtPlace, state().places);
        if (!b.exists) {
            const std::string self = procPathOf(fd_);
            const int linked =
                dirFd >= 0
                    ? ::linkat(AT_FDCWD, self.c_str(), dirFd, b.hostName.c_str(), AT_SYMLINK_FOLLOW)
                    : ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, b.host.c_str(), AT_SYMLINK_FOLLOW);
            if (linked == 0) {
                // The directory's status after the link, for its kept listing.
                if (dirFd >= 0 && ::fstat(dirFd, &dirSt) == 0) {
                    noteAdded(b.hostParent, b.hostName, &dirSt);
                    target.dir->st = dirSt;
                } else {
                    noteAdded(b.hostParent, b.hostName);
                }
                forgetUsed(b.drive);
                return kOk;
            }
            if (errno != EEXIST) return hostFailure(errno, b.drive, true);
            if (!probe) {
                probe = true;
                return -1;
            }
            if (!replace) return kFileExists;
            // A file came there meanwhile: it gives way as below.
        }
        // A name that is taken gives way in one rename: the file takes a
        // hidden name beside it first.
        std::string hidden;
        if (const int err = linkHiddenName(fd_, b.hostParent, hidden); err != 0)
            return err == EEXIST ? kFileExists : hostFailure(err, b.drive, true);
        if (::rename(hidden.c_str(), b.host.c_str()) != 0) {
            const int err = errno;
            ::unlink(hidden.c_str());
            return hostFailure(err, b.drive, true);
        }
        if (b.exists)
            noteReplaced(b.hostParent, b.hostName);
        else
            invalidateDir(b.hostParent);
        if (dirFd >= 0 && ::fstat(dirFd, &dirSt) == 0) target.dir->st = dirSt;
        forgetUsed(b.drive);
        return kOk;
    });
}

int File::open(std::string_view dosPath, OpenMode mode) {
    if (fd_ >= 0) close();
    return retrying([&]() -> int {
        Resolved r;
        int e = resolve(dosPath, false, r);
        if (e) return e;
        if (r.isRoot || S_ISDIR(r.st.st_mode)) return kAccessDenied;
        if (mode != OpenMode::Read) {
            if (r.escapes) return kAccessDenied;
            if (int w = checkWriteProtect(r.drive)) return w;
        }
        if (int f = checkFault(r.host, r.drive)) return f;
        if (mode != OpenMode::Read && ownerReadOnly(r.st)) return kAccessDenied;
        int flags = mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
        int fd = ::open(r.host.c_str(), flags | O_CLOEXEC);
        if (fd < 0) {
            return hostFailure(errno, r.drive, mode != OpenMode::Read);
        }
        if (mode != OpenMode::Read) forgetUsed(r.drive);
        adopt(fd, r.drive, mode, r.host, r.dos);
        return kOk;
    });
}

int File::read(void* buf, std::size_t n, std::size_t& got) {
    got = 0;
    if (fd_ < 0 || mode_ == OpenMode::Write)
        return setError(fd_ < 0 ? kInvalidHandle : kAccessDenied);
    if (held_) {
        if (const int rc = writeHeldFirst(); rc != kOk) return setError(rc);
    }
    char* p = static_cast<char*>(buf);
    while (got < n) {
        ssize_t k = ::pread(fd_, p + got, n - got, pos_);
        if (k < 0) {
            if (errno == EINTR) continue;
            int h = hostFailure(errno, drive_, false);
            if (h < 0) continue;
            return setError(h);
        }
        if (k == 0) break;
        got += static_cast<std::size_t>(k);
        pos_ += k;
    }
    return setError(kOk);
}

int File::readAt(std::int64_t pos, void* buf, std::size_t n, std::size_t& got) const {
    got = 0;
    if (fd_ < 0 || mode_ == OpenMode::Write) return fd_ < 0 ? kInvalidHandle : kAccessDenied;
    if (pos < 0) return kSeekError;
    char* p = static_cast<char*>(buf);
    while (got < n) {
        const ssize_t k = ::pread(fd_, p + got, n - got, pos + static_cast<std::int64_t>(got));
        if (k < 0) {
            if (errno == EINTR) continue;
            return errnoToDos(errno);
        }
        if (k == 0) break;
        got += static_cast<std::size_t>(k);
    }
    return kOk;
}

int File::write(const void* buf, std::size_t n, std::size_t& written) {
    written = 0;
    if (fd_ < 0) return setError(kInvalidHandle);
    killAt(state().killAtWrite, state().writes);
    if (mode_ == OpenMode::Read) return setError(kAccessDenied);
    if (!held_) return writeThrough(buf, n, written);
    // The write joins the held bytes where it starts inside them or right
    // after them and the whole still fits; otherwise they go out first.
    if (held_->count == 0) held_->at = pos_;
    const std::int64_t from = pos_ - held_->at;
    if (from < 0 || from > static_cast<std::int64_t>(held_->count) ||
        static_cast<std::size_t>(from) + n > kHeldBytes) {
        bool whole = true;
        const int rc = writeHeld(whole);
        // Bytes of earlier writes did not reach the disk: this one is
        // reported short, as the disk is full.
        if (rc != kOk || !whole) return setError(rc);
        if (!held_ || n >= kHeldBytes) return writeThrough(buf, n, written);
        held_->at = pos_;
    }
    const std::size_t into = static_cast<std::size_t>(pos_ - held_->at);
    std::memcpy(held_->bytes.get() + into, buf, n);
    held_->count = std::max(held_->count, into + n);
    pos_ += static_cast<std::int64_t>(n);
    written = n;
    return setError(kOk);
}

int File::writeThrough(const void* buf, std::size_t n, std::size_t& written) {
    written = 0;
    for (;;) {
        int w = checkWriteProtect(drive_);
        if (w == 0) break;
        if (w > 0) return setError(w);
    }
    std::size_t allowed = n;
    std::int64_t oldSize = 0;
    std::int64_t used = driveUsed(drive_);
    if (used >= 0) {
        // Only a capacity= drive needs the size before the write.
        struct stat st;
        if (::fstat(fd_, &st) != 0) return setError(errnoToDos(errno));
        oldSize = st.st_size;
        // capacity= is a real limit: what fits is written, the rest reported
        // short as on a full disk.
        std::int64_t cap = state().table.drives[drive_ - 'A'].capacity;
        std::int64_t room = cap - used;
        if (room < 0) room = 0;
        std::int64_t end = pos_ + static_cast<std::int64_t>(n);
        std::int64_t growth = end > oldSize ? end - oldSize : 0;
        if (growth > room) {
            std::int64_t cut = growth - room;
            allowed = cut >= static_cast<std::int64_t>(n) ? 0 : n - static_cast<std::size_t>(cut);
        }
    }
    const char* p = static_cast<const char*>(buf);
    while (written < allowed) {
        ssize_t k = ::pwrite(fd_, p + written, allowed - written, pos_);
        if (k < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;
            int h = hostFailure(errno, drive_, true);
            if (h < 0) continue;
            return setError(h);
        }
        if (k == 0) break;
        written += static_cast<std::size_t>(k);
        pos_ += k;
    }
    if (used >= 0) {
        std::int64_t newSize = pos_ > oldSize ? pos_ : oldSize;
        state().used[drive_ - 'A'] += newSize - oldSize;
    }
    if (writeBehind_ && pos_ - handedTo_ >= kWriteBehindBytes) handToDisk();
    if (syncBehind_ && pos_ - syncAskedAt_ >= kSyncBehindBytes) syncBehind();
    return setError(kOk);
}

bool File::gatherWrites(std::int64_t room) {
    if (held_) return true;
    if (mode_ == OpenMode::Read || !writesMayGather(room)) return false;
    held_ = std::make_unique<HeldWrites>();
    held_->fd = fd_;
    held_->room = room;
    // Left as obtained: its pages are touched only as bytes are held.
    held_->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kHeldBytes);
    noteHeld(held_.get());
    return true;
}

int File::writeHeld(bool& whole) {
    whole = true;
    if (!held_ || held_->count == 0) return kOk;
    HeldWrites& h = *held_;
    const std::int64_t logical = pos_;
    pos_ = h.at;
    std::size_t done = 0;
    const int rc = writeThrough(h.bytes.get(), h.count, done);
    whole = done == h.count;
    pos_ = logical;
    h.count = 0;
    // After a failure the writes go out one by one, where each meets what
    // it meets; so they do once the drive runs short of room.
    if (rc != kOk || !whole || !writesMayGather(h.room)) endHeldWrites();
    return rc;
}

int File::writeHeldFirst() {
    bool whole = true;
    const int rc = writeHeld(whole);
    return rc != kOk ? rc : whole ? kOk : kWriteFault;
}

int File::flush(bool& whole) {
    whole = true;
    if (fd_ < 0) return setError(kInvalidHandle);
    return setError(writeHeld(whole));
}

void File::dropHeldWrites() {
    if (held_) held_->count = 0;
}

void File::endHeldWrites() {
    if (!held_) return;
    forgetHeld(held_.get());
    held_.reset();
}

// Starts the disk writes of what was written since the last call and
// returns at once. A host that refuses it leaves everything to the sync,
// which reports any failure.
void File::handToDisk() {
    if (::sync_file_range(fd_, handedTo_, pos_ - handedTo_, SYNC_FILE_RANGE_WRITE) != 0)
        writeBehind_ = false;
    handedTo_ = pos_;
}

// Asks the helper for a sync of what is written, starting it the first
// time. Without a helper the closing sync does it all.
void File::syncBehind() {
    syncAskedAt_ = pos_;
    if (!syncer_) syncer_ = SyncBehind::start(host_, fd_);
    if (syncer_) {
        syncer_->ask();
    } else {
        syncBehind_ = false;
    }
}

void File::endSyncBehind() {
    if (!syncer_) return;
    keepSyncError(host_, syncer_->finish());
    syncer_.reset();
}

int File::seek(std::int64_t pos) {
    if (fd_ < 0) return setError(kInvalidHandle);
    if (pos < 0) return setError(kSeekError);
    pos_ = pos;
    return setError(kOk);
}

std::int64_t File::position() const {
    return fd_ < 0 ? -1 : pos_;
}

std::int64_t File::size() {
    if (fd_ < 0) return -1;
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        setError(errnoToDos(errno));
        return -1;
    }
    if (held_ && held_->count > 0)
        return std::max<std::int64_t>(st.st_size,
                                      held_->at + static_cast<std::int64_t>(held_->count));
    return st.st_size;
}

int File::truncate() {
    if (fd_ < 0) return setError(kInvalidHandle);
    if (mode_ == OpenMode::Read) return setError(kAccessDenied);
    if (held_) {
        if (const int rc = writeHeldFirst(); rc != kOk) return setError(rc);
    }
    if (::ftruncate(fd_, pos_) != 0) return setError(errnoToDos(errno));
    forgetUsed(drive_);
    return setError(kOk);
}

int File::close() {
    if (fd_ < 0) return setError(kInvalidHandle);
    const int held = held_ ? writeHeldFirst() : kOk;
    endHeldWrites();
    endSyncBehind();
    int r = ::close(fd_);
    int err = errno;
    fd_ = -1;
    unnamed_ = false;
    if (held != kOk) return setError(held);
    return setError(r == 0 ? kOk : errnoToDos(err));
}

int File::getTime(std::uint32_t& packed) {
    packed = 0;
    if (fd_ < 0) return setError(kInvalidHandle);
    if (held_) {
        if (const int rc = writeHeldFirst(); rc != kOk) return setError(rc);
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) return setError(errnoToDos(errno));
    packed = dosTimeFromHost(st.st_mtim.tv_sec);
    return setError(kOk);
}

int File::setTime(std::uint32_t packed) {
    if (fd_ < 0) return setError(kInvalidHandle);
    if (held_) {
        if (const int rc = writeHeldFirst(); rc != kOk) return setError(rc);
    }
    struct timespec ts[2];
    ts[0].tv_nsec = UTIME_OMIT;
    ts[0].tv_sec = 0;
    ts[1].tv_sec = static_cast<time_t>(hostTimeFromDos(packed));
    ts[1].tv_nsec = 0;
    if (::futimens(fd_, ts) != 0) return setError(errnoToDos(errno));
    return setError(kOk);
}

int File::setAttr(std::uint8_t attr) {
    if (fd_ < 0) return setError(kInvalidHandle);
    if (held_) {
        if (const int rc = writeHeldFirst(); rc != kOk) return setError(rc);
    }
    return retrying([&]() -> int {
        if (int w = checkWriteProtect(drive_)) return w;
        struct stat st;
        if (::fstat(fd_, &st) != 0) return errnoToDos(errno);
        const AttrForm f = attrForm(st, attr);
        if (f.mode != (st.st_mode & 07777) && ::fchmod(fd_, f.mode) != 0)
            return hostFailure(errno, drive_, true);
        ::fsetxattr(fd_, kXattr, f.text, std::strlen(f.text), 0);
        return kOk;
    });
}

int File::status(std::int64_t& size, std::uint32_t& packedTime, std::uint8_t& attr) {
    size = -1;
    packedTime = 0;
    attr = 0;
    if (fd_ < 0) return setError(kInvalidHandle);
    if (held_) {
        if (const int rc = writeHeldFirst(); rc != kOk) return setError(rc);
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) return setError(errnoToDos(errno));
    char buf[64];
    const ssize_t n = ::fgetxattr(fd_, kXattr, buf, sizeof buf - 1);
    const std::size_t slash = host_.rfind('/');
    attr = attrFrom(slash == std::string::npos ? std::string_view(host_)
                                               : std::string_view(host_).substr(slash + 1),
                    st, buf, n);
    size = st.st_size;
    packedTime = dosTimeFromHost(st.st_mtim.tv_sec);
    return setError(kOk);
}

int File::duplicateHandle() const {
    return fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
}

int File::id(FileId& out) {
    out = FileId();
    if (fd_ < 0) return setError(kInvalidHandle);
    struct stat st;
    if (::fstat(fd_, &st) != 0) return setError(errnoToDos(errno));
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    out.valid = true;
    return setError(kOk);
}

// ------------------------------------------------------ path operations --

int erase(std::string_view dosPath) {
    return retrying([&]() -> int {
        Resolved r;
        int e = resolve(dosPath, false, r);
        if (e) return e;
        if (r.isRoot || S_ISDIR(r.st.st_mode)) return kAccessDenied;
        if (ownerReadOnly(r.st)) return kAccessDenied;
        if (int g = writeChecks(r)) return g;
        // unlink removes a symbolic link itself, never what it points to.
        if (::unlink(r.host.c_str()) != 0) {
            return hostFailure(errno, r.drive, true);
        }
        noteRemoved(r.hostParent, r.hostName);
        forgetUsed(r.drive);
        return kOk;
    });
}

int eraseHost(const std::string& hostPath) {
    const int rc = ::unlink(hostPath.c_str());
    const int err = errno;
    releaseSibling(hostPath);
    if (rc != 0) return setError(errnoToDos(err));
    std::string dir, name;
    splitHost(hostPath, dir, name);
    noteRemoved(dir, name);
    forgetUsedAt(hostPath);
    return setError(kOk);
}

int placeFile(const std::string& hostPath, std::string_view target, bool replace, bool durable) {
    // The data is on the disk before the name points at it: after a power
    // cut the name holds the old file, the whole new one, or nothing.
    if (durable) {
        if (int e = syncSibling(hostPath)) return errnoToDos(e);
    }
    return retrying([&]() -> int {
        Resolved b;
        if (int e = placeTarget(Place(target), replace, true, b)) return e;
        killAt(state().killAtPlace, state().places);
        int r = 0;
        if (replace) {
            r = ::rename(hostPath.c_str(), b.host.c_str());
        } else {
            r = ::renameat2(AT_FDCWD, hostPath.c_str(), AT_FDCWD, b.host.c_str(), RENAME_NOREPLACE);
            if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // No exclusive rename here: a hard link fails on an existing
                // name just as well.
                r = ::link(hostPath.c_str(), b.host.c_str());
                if (r == 0) ::unlink(hostPath.c_str());
            }
        }
        if (r != 0) {
            if (errno == EEXIST) return kFileExists;
            return hostFailure(errno, b.drive, true);
        }
        releaseSibling(hostPath);
        std::string dir, name;
        splitHost(hostPath, dir, name);
        if (!b.exists && dir == b.hostParent) {
            noteMoved(dir, name, b.hostName);
        } else {
            noteRemoved(dir, name);
            if (!b.exists) noteAdded(b.hostParent, b.hostName);
        }
        forgetUsed(b.drive);
        return kOk;
    });
}

namespace {

// The two ends of a rename, on one drive and neither a root: 0, or the DOS
// code.
int resolveMove(std::string_view from, std::string_view to, Resolved& a, Resolved& b) {
    if (int e = resolve(from, false, a)) return e;
    if (int e = resolve(to, true, b)) return e;
    if (a.drive != b.drive) return kNotSameDevice;
    if (a.isRoot || b.isRoot) return kAccessDenied;
    return kOk;
}

}  // namespace

int renameFile(std::string_view from, std::string_view to) {
    return retrying([&]() -> int {
        Resolved a, b;
        if (int e = resolveMove(from, to, a, b)) return e;
        if (b.exists || b.escapes) return kAccessDenied;
        if (int g = writeChecks(a)) return g;
        int r = ::renameat2(AT_FDCWD, a.host.c_str(), AT_FDCWD, b.host.c_str(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            struct stat st;
            if (::lstat(b.host.c_str(), &st) == 0) return kAccessDenied;
            r = ::rename(a.host.c_str(), b.host.c_str());
        }
        if (r != 0) {
            if (errno == EEXIST || errno == EINVAL) return kAccessDenied;
            return hostFailure(errno, a.drive, true);
        }
        noteRemoved(a.hostParent, a.hostName);
        noteAdded(b.hostParent, b.hostName);
        invalidateDir(a.host);
        return kOk;
    });
}

int replaceFile(std::string_view from, std::string_view to) {
    return retrying([&]() -> int {
        Resolved a, b;
        if (int e = resolveMove(from, to, a, b)) return e;
        if (S_ISDIR(a.st.st_mode)) return kAccessDenied;
        if (b.exists && !b.isLink && ownerReadOnly(b.st)) return kAccessDenied;
        if (int g = writeChecks(a)) return g;
        if (::rename(a.host.c_str(), b.host.c_str()) != 0) {
            return hostFailure(errno, a.drive, true);
        }
        noteRemoved(a.hostParent, a.hostName);
        if (b.exists)
            noteReplaced(b.hostParent, b.hostName);
        else
            noteAdded(b.hostParent, b.hostName);
        return kOk;
    });
}

bool isSymbolicLink(std::string_view dosPath) {
    Resolved r;
    return resolve(dosPath, false, r) == kOk && r.isLink;
}

int getAttr(std::string_view dosPath, std::uint8_t& attr) {
    attr = 0;
    Resolved r;
    int e = resolve(dosPath, false, r);
    if (e) return setError(e);
    attr = r.isRoot ? kDirectory : attrOf(r.host, r.hostName, r.st);
    return setError(kOk);
}

int setAttr(std::string_view dosPath, std::uint8_t attr) {
    return retrying([&]() -> int {
        Resolved r;
        int e = resolve(dosPath, false, r);
        if (e) return e;
        // Attributes are never set through a symbolic link.
        if (r.isRoot || r.isLink) return kAccessDenied;
        if (int w = checkWriteProtect(r.drive)) return w;
        const AttrForm f = attrForm(r.st, attr);
        if (f.mode != (r.st.st_mode & 07777) && ::chmod(r.host.c_str(), f.mode) != 0) {
            return hostFailure(errno, r.drive, true);
        }
        ::setxattr(r.host.c_str(), kXattr, f.text, std::strlen(f.text), 0);
        return kOk;
    });
}

int getTime(std::string_view dosPath, std::uint32_t& packed) {
    packed = 0;
    Resolved r;
    int e = resolve(dosPath, false, r);
    if (e) return setError(e);
    packed = dosTimeFromHost(r.st.st_mtim.tv_sec);
    return setError(kOk);
}

int setTime(std::string_view dosPath, std::uint32_t packed) {
    return retrying([&]() -> int {
        Resolved r;
        int e = resolve(dosPath, false, r);
        if (e) return e;
        if (r.isRoot) return kAccessDenied;
        if (int w = checkWriteProtect(r.drive)) return w;
        struct timespec ts[2];
        ts[0].tv_sec = 0;
        ts[0].tv_nsec = UTIME_OMIT;
        ts[1].tv_sec = static_cast<time_t>(hostTimeFromDos(packed));
        ts[1].tv_nsec = 0;
        if (::utimensat(AT_FDCWD, r.host.c_str(), ts, 0) != 0) {
            return hostFailure(errno, r.drive, true);
        }
        return kOk;
    });
}

bool fileExists(std::string_view dosPath) {
    Resolved r;
    return resolve(dosPath, false, r) == kOk && S_ISREG(r.st.st_mode);
}

bool dirExists(std::string_view dosPath) {
    Resolved r;
    return resolve(dosPath, false, r) == kOk && S_ISDIR(r.st.st_mode);
}

int makeDir(std::string_view dosPath) {
    return retrying([&]() -> int {
        Resolved r;
        int e = resolve(dosPath, true, r);
        if (e) return e;
        if (r.isRoot || r.exists || r.escapes) return kAccessDenied;
        if (int g = writeChecks(r)) return g;
        if (::mkdir(r.host.c_str(), 0777) != 0) {
            if (errno == EEXIST) return kAccessDenied;
            return hostFailure(errno, r.drive, true);
        }
        noteAdded(r.hostParent, r.hostName);
        return kOk;
    });
}

int removeDir(std::string_view dosPath) {
    return retrying([&]() -> int {
        Resolved r;
        int e = resolve(dosPath, false, r);
        if (e) return e == kFileNotFound ? kPathNotFound : e;
        if (r.isRoot) return kAccessDenied;
        if (!S_ISDIR(r.st.st_mode) || r.isLink) return kPathNotFound;
        if (int g = writeChecks(r)) return g;
        if (::rmdir(r.host.c_str()) != 0) {
            return hostFailure(errno, r.drive, true);
        }
        noteRemoved(r.hostParent, r.hostName);
        invalidateDir(r.host);
        return kOk;
    });
}

int changeDir(std::string_view dosPath) {
    Resolved r;
    int e = resolve(dosPath, false, r);
    if (e) return setError(e == kFileNotFound ? kPathNotFound : e);
    if (!S_ISDIR(r.st.st_mode)) return setError(kPathNotFound);
    State& s = state();
    s.cwd[r.drive - 'A'] = r.dos.substr(2);
    s.curDrive = r.drive;
    // The host process follows, so that programs it starts without a
    // session begin in the same place.
    if (::chdir(r.host.c_str()) != 0) {
    }
    saveSession();
    return setError(kOk);
}

std::int64_t diskFree(std::string_view dosDir) {
    std::string full = fExpand(dosDir.empty() ? std::string_view("\\") : dosDir);
    char drive = full[0];
    std::string root = diskDir(drive);
    if (root.empty()) {
        setError(kInvalidDrive);
        return -1;
    }
    struct stat st;
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        setError(kDriveNotReady);
        return -1;
    }
    setError(kOk);
    forgetUsed(drive);  // measured afresh: the user may have moved files
    std::int64_t used = driveUsed(drive);
    if (used >= 0) {
        std::int64_t left = state().table.drives[drive - 'A'].capacity - used;
        return left < 0 ? 0 : left > kClamp ? kClamp : left;
    }
    std::string where = root;
    Resolved r;
    if (full.size() <= kMaxPath && resolve(full, false, r) == kOk && S_ISDIR(r.st.st_mode))
        where = r.host;
    struct statvfs vfs;
    if (::statvfs(where.c_str(), &vfs) != 0) {
        setError(errnoToDos(errno));
        return -1;
    }
    setError(kOk);
    unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) *
                               static_cast<unsigned long long>(vfs.f_frsize);
    return bytes > static_cast<unsigned long long>(kClamp) ? kClamp
                                                           : static_cast<std::int64_t>(bytes);
}

std::int64_t diskFree(char drive) {
    if (drive == 0) drive = currentDrive();
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
    if (drive < 'A' || drive > 'Z') return -1;
    return diskFree(std::string(1, drive) + ":\\");
}

bool writable(std::string_view dosDir) {
    Resolved r;
    if (resolve(dosDir, false, r) != kOk || !S_ISDIR(r.st.st_mode)) return false;
    if (driveReadOnly(r.drive)) return false;
    return ::access(r.host.c_str(), W_OK) == 0;
}

int fileId(std::string_view dosPath, FileId& id) {
    id = FileId();
    Resolved r;
    int e = resolve(dosPath, false, r);
    if (e) return setError(e);
    id.dev = r.st.st_dev;
    id.ino = r.st.st_ino;
    id.valid = true;
    return setError(kOk);
}

namespace {

// What a resolution found, as pathState tells it.
int stateOf(const Resolved& r, int e, PathState& out) {
    out = PathState();
    if (e) return setError(e);
    auto idOf = [](const struct stat& st) { return FileId{st.st_dev, st.st_ino, true}; };
    if (r.isRoot) {
        out.kind = PathKind::Directory;
        out.id = out.parent = idOf(r.st);
        return setError(kOk);
    }
    out.parent = idOf(r.parentSt);
    out.throughLink = r.throughLink;
    if (r.exists) {
        out.link = r.isLink;
        out.id = idOf(r.st);
        out.kind = S_ISDIR(r.st.st_mode)   ? PathKind::Directory
                   : S_ISREG(r.st.st_mode) ? PathKind::File
                                           : PathKind::Other;
    } else if (r.unlisted) {
        out.kind = PathKind::Other;
    }
    return setError(kOk);
}

}  // namespace

int pathState(std::string_view dosPath, PathState& out) {
    Resolved r;
    const int e = resolve(dosPath, true, r);
    return stateOf(r, e, out);
}

FileId Directory::id() const {
    if (!isOpen()) return FileId();
    return FileId{d_->st.st_dev, d_->st.st_ino, true};
}

namespace {

// Whether the host's plain writes through `fd`, on `drive`, fail where this
// layer's would: no write protection, size limit, injected fault or kill,
// and at least `room` bytes free there.
bool plainWritesAlike(char drive, int fd, std::int64_t room) {
    State& s = detail::state();
    const int i = driveIdx(drive);
    if (i < 0 || driveReadOnly(drive) || s.table.drives[i].capacity >= 0 || !s.faults.empty() ||
        s.killAtWrite > 0 || s.killAtPlace > 0)
        return false;
    struct statvfs vfs;
    return ::fstatvfs(fd, &vfs) == 0 &&
           static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize) >=
               room;
}

}  // namespace

bool File::writesMayGather(std::int64_t room) const {
    return fd_ >= 0 && plainWritesAlike(drive_, fd_, room);
}

int Directory::handleForUnnamedFiles(std::int64_t room) const {
    if (!isOpen() || !unnamedFilesLinkable() || !plainWritesAlike(d_->drive, d_->fd, room))
        return -1;
    return ::fcntl(d_->fd, F_DUPFD_CLOEXEC, 0);
}

int Directory::state(std::string_view name, PathState& out) {
    if (!isOpen()) return stateOf(Resolved(), kPathNotFound, out);
    Resolved r;
    const int e = resolveIn(*d_, d_->st, name, true, r);
    return stateOf(r, e, out);
}

bool sameFile(std::string_view a, std::string_view b) {
    FileId x, y;
    if (fileId(a, x) != kOk || fileId(b, y) != kOk) return false;
    return x == y;
}

}  // namespace dos
