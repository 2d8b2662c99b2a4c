// One writer per archive. Every command that rewrites an archive holds an
// exclusive lock on it from the moment it reads the old archive until the
// new one has taken its place, so two runs on one archive never build from
// the same old archive and lose each other's entries. Readers take no lock:
// the replacement is one rename.
//
// The lock is flock(2) on the archive file itself. The file a run waited
// for may have been replaced by the time it gets the lock; the lock is then
// taken again on the file that now stands under the name. A new archive has
// nothing to lock yet: it is put in place only where no file stands
// (dos::placeFile with replace false), so a second run that made the same
// new archive meanwhile fails instead of replacing it.
#pragma once

#include <string>
#include <string_view>

namespace qub {

// How long a second writer waits for the first, in milliseconds.
constexpr int kArchiveLockWaitMs = 3000;

enum class LockResult {
    Locked,   // held until release() or the end of the object
    Missing,  // no file under the name (a new archive)
    Busy,     // another run held it for the whole wait
};

class ArchiveLock {
  public:
    ArchiveLock() = default;
    ~ArchiveLock();
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;

    // Locks the archive at the DOS path `archivePath`, waiting up to
    // `waitMs` for another run to let it go.
    LockResult acquire(std::string_view archivePath, int waitMs = kArchiveLockWaitMs);
    void release();
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// The message of a refused second writer.
std::string archiveBusyText(std::string_view shortName);

}  // namespace qub
