// Shared state and helpers of the DOS layer's units. Not for callers
// outside platform/dos/.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"

namespace dos::detail {

struct Fault {
    std::string hostPath;
    int code;
};

// Everything the layer keeps for the life of a process.
struct State {
    DriveTable table;
    std::string tableFile;
    std::string home;
    int disk[26] = {};
    bool unprotected[26] = {};
    std::string cwd[26];  // "\" or "\WORK\SRC", upper-case, no trailing '\'
    char curDrive = 'C';
    std::string session;  // session file, empty without one
    bool ownSession = false;
    std::vector<Fault> faults;
    std::int64_t memory = -1;
    // Injected kills at the N-th file write and the N-th placeFile, and the
    // counts so far.
    long long killAtWrite = 0, killAtPlace = 0;
    long long writes = 0, places = 0;
    // Bytes below each capacity= drive, kept between writes of this process.
    std::int64_t used[26] = {};
    bool usedValid[26] = {};
    int lastErr = 0;
    CriticalErrorHandler critical;
};

// The state, read from the environment on first use.
State& state();
// Records `code` as the last error and returns it.
int setError(int code);
// Writes the session file when there is one (best effort: a session that
// cannot be written leaves the programs working on their own state).
void saveSession();

// -- names --
std::string upper(std::string_view s);
std::string lexicalNormalize(std::string_view hostPath);  // absolute host path
// Expands a DOS path like fExpand but keeps the caller's spelling.
std::string expandKeepCase(std::string_view path);
// Cuts a DOS name component to 8.3 as DOS does before a lookup.
std::string truncate83(std::string_view component);
std::uint32_t fnv1a(std::string_view bytes, std::uint32_t h = 2166136261u);

// -- directory names cache --
struct DirNames {
    std::vector<std::pair<std::string, std::string>> entries;  // host, dos; bytewise order
};
// The listed entries of a host directory with their DOS names, or an errno.
// `dirSt`: a status of the directory the caller has just taken, or nullptr.
int listDir(const std::string& hostDir, const DirNames*& out, const struct stat* dirSt = nullptr);
// The listed entry of one DOS name (upper-case 8.3) in a host directory,
// nullptr when there is none; 0 or an errno.
int findListed(const std::string& hostDir, const struct stat* dirSt, const std::string& dosName,
               const std::pair<std::string, std::string>*& found);
// The DOS name of a listed host entry ("" when it is not listed); 0 or an
// errno.
int dosNameOf(const std::string& hostDir, const std::string& hostName, std::string& dosName);
// Finds the host name behind a DOS name in a directory ("" when none).
int lookup(const std::string& hostDir, std::string_view dosName, std::string& hostName);
// As lookup, with a status of the directory just taken (nullptr: none) and
// the link status of the entry found in `lst`; `dirFd`, when not -1, is the
// directory open, and the entry's status is taken relative to it.
int lookupIn(const std::string& hostDir, const struct stat* dirSt, std::string_view dosName,
             std::string& hostName, struct stat& lst, int dirFd = -1);
// False when the kept listing of a host directory knows that nothing it
// leaves out stands under `hostName`; true when something may (or no
// listing is kept).
bool maybeUnlisted(const std::string& hostDir, const std::string& hostName);
// Forgets what is known of a directory after this process changed it.
void invalidateDir(const std::string& hostDir);
void invalidateAllDirs();
// After this process made or removed one entry of a directory; `dirSt`,
// when given, is the directory's status taken after the change.
void noteAdded(const std::string& hostDir, const std::string& hostName,
               const struct stat* dirSt = nullptr);
void noteRemoved(const std::string& hostDir, const std::string& hostName);
// A rename within the directory to a name nobody held there: noteRemoved
// and noteAdded with one new time stamp.
void noteMoved(const std::string& hostDir, const std::string& from, const std::string& to);
// After this process put an entry in place of one of the same host name.
void noteReplaced(const std::string& hostDir, const std::string& hostName);

// -- resolution --
struct Resolved {
    char drive = 0;          // 'A'..'Z'
    std::string dos;         // expanded DOS path, upper-case
    std::string host;        // host path of the entry (or the new name)
    std::string hostParent;  // host directory holding it
    std::string hostName;    // last host component ("" for a root)
    bool isRoot = false;
    bool exists = false;
    bool isLink = false;       // the last component is a symbolic link
    bool escapes = false;      // a link on the way leads out of the drive's directory
    bool throughLink = false;  // a directory on the way is a link
    bool unlisted = false;     // a missing name that something unlisted stands under
    struct stat st {};         // of the entry, links followed, when it exists
    struct stat parentSt {};   // of the directory holding it (not for a root)
};
// Resolves a DOS path. `allowNew`: the last component may be missing.
// Returns a DOS error code; a drive whose directory is missing goes through
// the critical-error handler as "drive not ready". A missing name is looked
// for among what the listing leaves out (`unlisted`) unless `probeUnlisted`
// is false (a caller that only wants the directory).
int resolve(std::string_view dosPath, bool allowNew, Resolved& out, bool probeUnlisted = true);
// An open directory (dos::Directory): where its DOS path led, and how.
struct OpenDir {
    int fd = -1;
    char drive = 0;
    std::string given;  // the DOS path as the caller gave it
    std::string dos;    // expanded, upper-case ("C:\" for a root)
    std::string host;   // the host directory
    std::string root;   // the drive's directory when it was opened
    bool isRoot = false;
    bool escapes = false;          // as Resolved, for a name in it
    bool throughLink = false;      // the directory or one on its way is a link
    std::uint64_t generation = 0;  // resolvedGeneration() when opened
    struct stat st {};             // from open or the last current()
    ~OpenDir();
};
// As resolve for the DOS path of the open directory and `name`, the
// directory's status taken to be `dirSt`.
int resolveIn(const OpenDir& dir, const struct stat& dirSt, std::string_view name, bool allowNew,
              Resolved& out, bool probeUnlisted = true);
// Counts the times resolved directories were forgotten: an open directory
// from an older count may no longer be where its DOS path leads.
std::uint64_t resolvedGeneration();

// Where a file operation's name is: a whole DOS path, or one name in an
// open directory.
struct Place {
    explicit Place(std::string_view dosPath) : path(dosPath) {}
    Place(OpenDir& in, std::string_view nameIn) : dir(&in), name(nameIn) {}
    std::string_view path;  // when `dir` is null
    // Its status is brought up to date after a change made through it.
    OpenDir* dir = nullptr;
    std::string_view name;
    // As resolve; through the open directory with its status `dirSt`.
    int resolve(bool allowNew, Resolved& out, bool probeUnlisted, const struct stat* dirSt) const;
    // The whole DOS path, for what takes one.
    std::string dosPath() const;
    int dirFd() const { return dir ? dir->fd : -1; }
};

// The host directory of the disk in a drive ('A'..'Z'), empty when unmapped.
std::string diskDir(char drive);
bool insideDrive(char drive, const std::string& hostPath);

// -- errors --
// The code injected by QUB_DOSFAULTS for this host path, 0 for none.
int faultFor(const std::string& hostPath);
// Asks the critical-error handler; true for Retry. On Cancel `dosCode`
// receives the failing DOS code.
bool askCritical(int critCode, char drive, int& dosCode);
// Maps a failed host call: hardware-like errno values go to the handler.
// Returns -1 when the call is to be repeated, else the DOS code.
int hostFailure(int err, char drive, bool writing);
// For a write to a readonly drive: -1 retry (protection lifted or the user
// answered Retry), 0 go on, else the DOS code.
int checkWriteProtect(char drive);
// Applies an injected fault for a host path: 0 none, -1 retry, else the code.
int checkFault(const std::string& hostPath, char drive);

// -- capacity --
std::int64_t usedBytes(const std::string& hostDir);
// Bytes now below a capacity= drive (-1 without capacity=), and the cache
// of it: forget after a change other than a write through File.
std::int64_t driveUsed(char drive);
void forgetUsed(char drive);

// -- sibling files --
// Makes a hidden sibling file in a host directory (sibling_files.h) and
// keeps its lock until releaseSibling (or the end of the process): its
// handle and host path, or -1 with errno (EEXIST when no free name turned
// up).
int createHeldSibling(const std::string& hostDir, mode_t mode, std::string& hostPath);
// Ends the lock of a sibling put in place or removed.
void releaseSibling(const std::string& hostPath);
// Puts a sibling's data on the disk (fdatasync), through the handle that
// holds its lock when there is one: 0, or the host's errno.
int syncSibling(const std::string& hostPath);
// Keeps an error met while syncing a sibling behind its writer
// (SyncBehind): the next syncSibling of that path reports it.
void keepSyncError(const std::string& hostPath, int err);
// Removes the siblings in a host directory that are this user's plain files
// and that no process holds (their lock can be taken); a directory once a
// process unless `always`. Returns how many went.
int sweepSiblings(const std::string& hostDir, bool always);

// -- syncing behind the writer (sync_behind.cpp) --
// A helper thread that syncs a file being written, through a handle of its
// own, each time ask() is called, without the writer ever waiting for it.
class SyncBehind {
  public:
    // Opens the file at `hostPath` again, when it is the file `writerFd`
    // writes, and starts the helper: nullptr when either cannot be had.
    // `sync` is the host's call (a test gives one that fails).
    static std::unique_ptr<SyncBehind> start(const std::string& hostPath, int writerFd,
                                             int (*sync)(int) = ::fdatasync);
    ~SyncBehind();
    SyncBehind(const SyncBehind&) = delete;
    SyncBehind& operator=(const SyncBehind&) = delete;

    // Asks for a sync of what has been written so far; returns at once.
    void ask();
    // Ends the helper, after the sync it may be doing, and closes its
    // handle: the first error a sync met (an errno), or 0.
    int finish();

  private:
    SyncBehind(int fd, int (*sync)(int)) : fd_(fd), sync_(sync) {}
    void run();

    int fd_;
    int (*sync_)(int);
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool asked_ = false, stop_ = false;
    int error_ = 0;
};

// -- attributes --
std::uint8_t attrOf(const std::string& hostPath, std::string_view hostName, const struct stat& st);
// The same from the extended attribute already read: `n` bytes in `buf`
// (getxattr's answer, negative for none).
std::uint8_t attrFrom(std::string_view hostName, const struct stat& st, char (&buf)[64], ssize_t n);
// Removes a host tree without following links.
int removeTree(const std::string& hostPath);

}  // namespace dos::detail
