// The DOS-personality layer: the services the programs once took from DOS,
// in DOS terms (drive letters, `\` paths, 8.3 names, attribute bytes, packed
// date and time, DOS error codes), mapped onto the host.
//
// Drives. A drive letter names a host directory, read from the drive table
// (the file named by QUB_DOSCONF, else $XDG_CONFIG_HOME/qub/dos.conf, else
// ~/.config/qub/dos.conf; without a usable file the built-in table `C: ~`,
// `D: /`). One setting a line, `#` starts a comment, a directory with blanks
// or `#` in it is written in double quotes:
//     C: ~/                          drive letter and host directory
//     A: /media/floppy capacity=1457664   a real size limit for the drive
//     B: ~/disk1 ~/disk2             removable disks, the first one inserted
//     E: /srv/old readonly           write-protected
//     printer: |lp                   LPT1: "|command" pipes, else a file
//     names: lower                   new host names: lower (default) or asis
// A bad line is reported (file and line, see driveTableMessages()) and
// skipped. A host path is named through the drive with the longest matching
// directory; a DOS path keeps the drive it was reached through.
//
// Names. Every host entry has a DOS name: a host name that is a valid 8.3
// name once upper-cased shows as such, any other gets an alias computed from
// the host name alone (five name characters, `~`, two base-36 characters of
// its FNV-1a hash modulo 1296, the first three characters of the last
// extension). When two entries of one directory come out alike, the bytewise
// later one takes the next variant: the hash of its bytes followed by a zero
// byte and the variant number written in decimal digits. Lookup is
// case-insensitive on DOS names; as DOS does, a longer name part is cut to 8
// characters and an extension to 3 before the lookup. A search lists regular
// files and directories only, in the bytewise order of their host names,
// with "." and ".." first in a subdirectory.
//
// Attributes: 10h directory, 01h when the owner may not write, 02h for a
// host name starting with a point; 02h, 04h and 20h from the extended
// attribute user.DOSATTRIB ("0xNN") where the file system keeps it, else 20h
// for every regular file. The layer refuses writes to, creation over and
// deletion of a 01h file itself ("Access denied"), also for root. Symbolic
// links are listed as what they point to; attributes are never set through a
// link and deleting one removes the link.
//
// Times: the host modification time in local time, seconds rounded down to
// even, anything before 1980 shown as 01/01/1980 00:00:00.
//
// Errors. Every call returns (and records, see lastError()) a DOS error code.
// Hardware-like failures (a readonly drive, EROFS, ENOMEDIUM, EIO) first go
// to the critical-error handler; Retry repeats the call, Cancel fails it with
// 19, 21, 29, 30 or 31. Nothing throws; every path string is safe to pass
// (empty, long, control characters, invalid UTF-8); a DOS path longer than
// 79 characters gives "Path not found".
//
// Session. Current drive, the current directory of each drive, the disk in
// each removable drive and lifted write protection are system-wide, as in
// DOS: when QUB_DOSSESSION names a session file, every change is written
// there and each program reads it at start (and again after a child ran).
// Without one, the process's own current directory is the start.
//
// Work directory: WorkDir makes QBnnnnnn.&&& (the first free number) in a
// drive's root, mode 0700, locked by flock on lockQUB.&&& inside it for as
// long as the object lives; removeStaleWorkDirs() removes those whose lock
// nobody holds (and only this user's).
//
// Environment read once at first use (reinit() reads it again):
//   QUB_DOSCONF     drive table file
//   QUB_DOSSESSION  session file shared by the programs of one run
//   QUB_DOSFAULTS   tests only: "hostpath=code;..." makes opening (open,
//                   create, make/remove directory, search in a directory,
//                   delete, rename from) that host path fail with that DOS
//                   code, through the critical-error handler for 19, 21, 29,
//                   30 and 31; "memory=N" makes largestFreeBlock() answer N;
//                   "killwrite=N" and "killplace=N" kill the process with
//                   SIGKILL at its N-th file write or placeFile.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/name_chars.h"
#include "platform/dos/secret.h"

namespace dos {

// ---------------------------------------------------------------- errors --

constexpr int kOk = 0;
constexpr int kInvalidFunction = 1;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kInsufficientMemory = 8;
constexpr int kInvalidAccess = 12;
constexpr int kInvalidData = 13;
constexpr int kInvalidDrive = 15;
constexpr int kNotSameDevice = 17;
constexpr int kNoMoreFiles = 18;
constexpr int kWriteProtected = 19;
constexpr int kDriveNotReady = 21;
constexpr int kSeekError = 25;
constexpr int kWriteFault = 29;
constexpr int kReadFault = 30;
constexpr int kGeneralFailure = 31;
constexpr int kSharingViolation = 32;
constexpr int kFileExists = 80;

// The DOS error code of a host errno (one table for the whole layer).
int errnoToDos(int err);
// The error code of the most recent call of this layer that failed or
// succeeded (0). Calls also return it.
int lastError();

// ------------------------------------------------------ critical errors --

// Codes passed to the critical-error handler (as DOS passes them to INT 24h).
constexpr int kCritWriteProtected = 0;
constexpr int kCritNotReady = 2;
constexpr int kCritWriteFault = 10;
constexpr int kCritReadFault = 11;
constexpr int kCritGeneralFailure = 12;

enum class CriticalAction { Retry, Cancel };
// `code` is one of kCrit*, `drive` the drive letter 'A'..'Z' ('?' when no
// drive is known). Without a handler every critical error is cancelled.
using CriticalErrorHandler = std::function<CriticalAction(int code, char drive)>;
// Installs `fn` (an empty function removes the handler); returns the old one.
CriticalErrorHandler setCriticalErrorHandler(CriticalErrorHandler fn);
// The DOS error code a cancelled critical error gives (0 -> 19, 2 -> 21,
// 10 -> 29, 11 -> 30, others -> 31).
int criticalToDos(int code);

// ---------------------------------------------------------- drive table --

enum class NameCase { Lower, AsIs };

struct Drive {
    char letter = 0;                 // 'A'..'Z'; 0 for an unmapped slot
    std::vector<std::string> disks;  // host directories, absolute, no trailing '/'
    std::int64_t capacity = -1;      // bytes; -1 without capacity=
    bool readOnly = false;
};

struct DriveTable {
    Drive drives[26];     // index 0 is A:
    std::string printer;  // as written after "printer:", empty if none
    NameCase names = NameCase::Lower;
    std::vector<std::string> messages;  // one per bad line: "FILE:LINE: text"
    bool anyDrive() const;
};

// Parses drive-table text. `fileName` names the source in messages; `home`
// replaces a leading "~". Never fails: bad lines become messages.
DriveTable parseDriveTable(std::string_view text, std::string_view fileName, std::string_view home);
// The built-in table: C: the home directory, D: the host root.
DriveTable defaultDriveTable(std::string_view home);
// The table in use (loaded at first use).
const DriveTable& driveTable();
// Messages about the table in use (bad lines, unreadable file).
const std::vector<std::string>& driveTableMessages();
// The file the table was read from, empty for the built-in table.
std::string driveTableFile();
// LPT1: the printer: setting, else "|lp" where lp is on PATH, else
// "~/qub-lpt1.txt" with ~ expanded.
std::string printerDestination();
NameCase namesSetting();

bool driveExists(char drive);    // letter in either case
bool driveReadOnly(char drive);  // readonly and not unprotected
// Host directory of the disk now in the drive, empty for an unmapped drive.
std::string driveHostDir(char drive);
int driveDiskCount(char drive);
int currentDisk(char drive);  // 0-based; -1 for an unmapped drive
// Inserts the next disk of the drive (after the last, the first again) and
// records it in the session. Returns the 0-based number of the disk now in
// the drive, -1 for an unmapped drive.
int changeDisk(char drive);
// Ends the write protection of a readonly drive for the rest of the session.
void unprotectDrive(char drive);
// For a front end that takes host paths (`qub`): adds a drive for the
// absolute host directory `hostDir` to the table in use, for this process
// only (never written to a file; a session does not carry it). It takes the
// first free letter from D: to Z:, then C:; 0 when every letter is taken.
// The full-screen programs never call it: they keep the table as written.
char addHostDrive(std::string_view hostDir);

// --------------------------------------------------------------- session --

// Path of the session file in use, empty without a session.
std::string sessionFile();
// For the launcher: creates a private session file (mode 0600, in
// $XDG_RUNTIME_DIR or the temp directory) holding the present state, and
// sets QUB_DOSSESSION so that the programs it runs share it.
int createSession();
// Removes the session file made by createSession() with the files other
// parts keep beside it (its name followed by a point and a suffix, such as
// the key queue position), and unsets the variable.
void endSession();
// Reads the session file again (after a child program ran).
void reloadSession();
// Reads the environment and the drive table again and forgets all state;
// for tests.
void reinit();

// ----------------------------------------------------------------- paths --

constexpr std::size_t kMaxPath = 79;

struct PathParts {
    std::string dir;   // drive and directory with its trailing '\', may be empty
    std::string name;  // name without extension
    std::string ext;   // extension with its point, may be empty
};
// Splits like FSplit: "C:\WORK\A.TXT" -> "C:\WORK\", "A", ".TXT".
PathParts splitPath(std::string_view path);
// Expands like FExpand: upper-cased, drive added, `/` read as `\`, relative
// to the drive's current directory, "." and ".." resolved (".." at the root
// stays there). A trailing `\` stays, so a directory part stays one.
std::string fExpand(std::string_view path);

// True for a valid 8.3 name (1-8 name characters, optionally a point and
// 1-3 extension characters, from A-Z 0-9 ! # $ % & ' ( ) - @ ^ _ { } ~;
// lower-case letters count as their capitals). No wildcards.
bool validName(std::string_view name);
// validNameChar(c), the bytes of that set: platform/dos/name_chars.h.
// As validName, but `*` and `?` allowed.
bool validPattern(std::string_view pattern);
// DOS wildcard match of an 8.3 pattern against an 8.3 name, ignoring case:
// "*.*" matches everything, "*" names without extension, "?" also matches
// the blank after a shorter name.
bool wildMatch(std::string_view pattern, std::string_view name);

// The alias of one host name (variant 0 = no collision), upper-case 8.3.
std::string aliasName(std::string_view hostName, unsigned variant = 0);
// The DOS name of a host name seen on its own: the upper-cased name when it
// is a valid 8.3 name, else aliasName(hostName).
std::string baseDosName(std::string_view hostName);
// The DOS names of all listed entries of a host directory, in the bytewise
// order of the host names, collisions resolved. Pairs of (host, dos).
int dosNamesOf(std::string_view hostDir, std::vector<std::pair<std::string, std::string>>& names);
// How many times this process has read a host directory to name its
// entries (for tests and benchmarks: what QUB changes itself is never read
// again).
std::uint64_t directoryReads();

// Maps a DOS path (expanded first) to the host path of an existing entry.
int toHost(std::string_view dosPath, std::string& hostPath);
// As toHost, but the last component need not exist: a new name is spelled
// as the names: setting says. The directory above it must exist.
int toHostNew(std::string_view dosPath, std::string& hostPath);
// Maps a host path to its DOS path through the drive with the longest
// matching host directory (3 for a path under no drive or longer than 79).
int toDos(std::string_view hostPath, std::string& dosPath);

// ---------------------------------------------------------------- times --

struct DateTime {
    int year = 1980, month = 1, day = 1;
    int dayOfWeek = 0;  // 0 = Sunday
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};
// Packed DOS date and time: date in the high 16 bits.
std::uint32_t packTime(const DateTime& t);
DateTime unpackTime(std::uint32_t packed);
// The packed DOS time of a host time (local time, 1980 floor, seconds even).
std::uint32_t dosTimeFromHost(std::int64_t unixSeconds);
std::int64_t hostTimeFromDos(std::uint32_t packed);
// System date and time.
DateTime now();

// -------------------------------------------------------------- identity --

struct FileId {
    std::uint64_t dev = 0, ino = 0;
    bool valid = false;
    bool operator==(const FileId&) const = default;
};
int fileId(std::string_view dosPath, FileId& id);
// True when both name the same existing file (device and inode).
bool sameFile(std::string_view dosPathA, std::string_view dosPathB);

// What stands under a path whose last component need not exist, a symbolic
// link taken as what it points to. Other is what the listings leave out: a
// dangling link, a device, a pipe, a socket.
enum class PathKind { Missing, File, Directory, Other };
struct PathState {
    PathKind kind = PathKind::Missing;
    FileId id;          // of what stands there (a file or a directory)
    FileId parent;      // of the directory that holds the name
    bool link = false;  // the name itself is a symbolic link to a file or directory
    // A directory on the way to the name is a symbolic link (or was, when
    // that directory was resolved before and has not changed since).
    bool throughLink = false;
};
// 0, or the DOS error of the directories above it (3 when one is missing).
int pathState(std::string_view dosPath, PathState& out);

// ------------------------------------------------------ open directory --

namespace detail {
struct OpenDir;
class SyncBehind;
struct HeldWrites;
struct Place;
}  // namespace detail

// A directory resolved once for many names in it: what the layer does for
// one name through it is what it does for the whole DOS path (the same
// checks, names, errors and kept listing), with the host calls made relative
// to the open directory instead of walking the path again. For many files
// made in one directory (an extraction), most of the cost of a file.
class Directory {
  public:
    Directory();
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // Resolves the DOS directory `dosDir` and opens it: 0, or the DOS code
    // that a path through it would give (3 when it is missing or no
    // directory).
    int open(std::string_view dosDir);
    void close();
    bool isOpen() const;
    // The path as open() was given it.
    const std::string& givenPath() const;
    // True while the drive holds the same disk, the directory's DOS path
    // still leads to the directory opened (one status call of its host
    // path) and no kept listing that might rename a directory on the way
    // has changed. The status taken is the one state() and File's calls
    // through this directory judge its listing by.
    bool current();
    // As pathState of the directory's DOS path and `name`.
    int state(std::string_view name, PathState& out);
    // The directory's identity (device and inode).
    FileId id() const;
    // A host handle of its own on the directory, for another thread to make
    // files with no name in it (see File::createUnnamedIn): -1 when it is
    // not open, or when such a file, written there with the host's plain
    // calls, would not be what this layer makes and writes (a drive that is
    // write-protected or has a size limit, an injected fault or kill, a host
    // without files with no name, less than `room` bytes free). The caller
    // closes it.
    int handleForUnnamedFiles(std::int64_t room) const;

  private:
    friend class File;
    std::unique_ptr<detail::OpenDir> d_;
};

// ----------------------------------------------------------------- files --

enum class OpenMode { Read, Write, ReadWrite };

// An open file. Not copyable; closing is explicit, and a File still open
// when destroyed is closed then.
class File {
  public:
    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // Creates or truncates. A work file gets mode 0600, others the umask.
    int create(std::string_view dosPath, bool workFile = false);
    // Creates a new file beside `dosPath` (in the directory that path names,
    // which must exist), exclusively, under a host name no DOS name can be
    // (a leading point, ".qub", random letters, ".&&&"), trying other
    // letters on a collision: so a user's file is never truncated or
    // replaced. Opened for reading and writing; hostPath() names it,
    // dosPath() is its alias. Removed with eraseHost, put in place with
    // placeFile.
    int createSibling(std::string_view dosPath, bool workFile = false);
    // Creates a new file with no name at all in the directory `dosPath`
    // names (which must exist): no other program can open, replace or
    // remove it, and it vanishes with the process unless placeUnnamed gives
    // it `dosPath`'s name. Where the host cannot make one, the same as
    // createSibling (and unnamed() is false).
    int createUnnamed(std::string_view dosPath);
    // Gives the file made by createUnnamed the DOS path `target` while it is
    // still open, in one step, so the target is either the old file or the
    // new one; `replace` as for placeFile. The file stays open.
    int placeUnnamed(std::string_view target, bool replace);
    // As createUnnamed and placeUnnamed for the name `name` in an open
    // directory. `made`, when not -1, is a file with no name already made
    // in that directory through Directory::handleForUnnamedFiles and
    // written: after the same checks it becomes this file (at position 0)
    // in place of a new one; it is closed when they refuse.
    int createUnnamedIn(Directory& dir, std::string_view name, int made = -1);
    int placeUnnamedIn(Directory& dir, std::string_view name, bool replace);
    bool unnamed() const { return unnamed_; }
    int open(std::string_view dosPath, OpenMode mode);
    // Reads up to n bytes; got < n only at the end of the file.
    int read(void* buf, std::size_t n, std::size_t& got);
    // Reads up to n bytes from pos, the position left as it is; got < n
    // only at the end of the file. Safe from any thread while the file
    // stays open: it touches nothing but the host file, asks nothing on a
    // failure and leaves the last error as it is (the DOS code returned).
    int readAt(std::int64_t pos, void* buf, std::size_t n, std::size_t& got) const;
    // Writes n bytes; on a full disk (or past capacity=) writes what fits and
    // returns 0 with written < n, as DOS reports a short write.
    int write(const void* buf, std::size_t n, std::size_t& written);
    int seek(std::int64_t pos);  // from the start
    std::int64_t position() const;
    std::int64_t size();  // -1 when not open
    int truncate();       // cuts the file at the present position
    int close();
    bool isOpen() const { return fd_ >= 0; }
    // The file will be synced when whole (placeFile with `durable`): its
    // data is handed to the disk while it grows, a megabyte at a time,
    // without waiting, so the sync has little left to wait for. With
    // `syncBehind` (for callers allowed more than one thread) a helper
    // thread also syncs it each time another few megabytes are written, on
    // a handle of its own, the writer never waiting for it; close() ends
    // the helper, and an error it met fails the closing sync. A file that
    // stays under that step starts no thread.
    void writeBehind(bool syncBehind = false) {
        writeBehind_ = true;
        syncBehind_ = syncBehind;
    }

    int getTime(std::uint32_t& packed);
    int setTime(std::uint32_t packed);
    // The attribute byte, as setAttr gives it a file by its name.
    int setAttr(std::uint8_t attr);
    // Size, time and attribute byte of the open file, as size, getTime and
    // dos::getAttr by the name it was opened with give them, in one look.
    int status(std::int64_t& size, std::uint32_t& packedTime, std::uint8_t& attr);
    int id(FileId& out);
    // A host handle of its own on the open file, for reading at positions
    // (pread) where this File is not to be touched, as on another thread:
    // -1 when not open or when the host gives none. The caller closes it.
    int duplicateHandle() const;
    // Whether what is written to this file may be held back and written in
    // larger pieces without changing where a write would fail: not on a
    // drive that is write-protected or has a size limit, not with a fault or
    // kill injected, and not with less than `room` bytes free.
    bool writesMayGather(std::int64_t room) const;
    // From now on the file's writes may be held back in memory and handed
    // to the host a megabyte at a time, where writesMayGather(room) says
    // that changes nowhere a write would fail; false (the writes go out as
    // before) where it does not. Looked at again after each piece: once
    // the drive has less than `room` free, every write goes out at once
    // again, so a disk that fills up is met by the write it was met by
    // before. What is held back goes out before anything reads or changes
    // the file otherwise (read, truncate, close, its time and attributes),
    // before a write elsewhere than in or right after it, and at the
    // process's exit; position() and size() count it. A seek alone writes
    // nothing: a header rewritten inside the held bytes changes them there.
    // Such a file is read through read() only (not readAt or a duplicate
    // handle), and by the thread that writes it.
    bool gatherWrites(std::int64_t room);
    // Hands what is held back to the host now: 0, or the DOS code of a
    // failed write; `whole` false when the disk took only part of it (a
    // full disk, as a short write).
    int flush(bool& whole);
    // Forgets what is held back, for a file about to be erased.
    void dropHeldWrites();
    const std::string& hostPath() const { return host_; }
    const std::string& dosPath() const { return dos_; }

  private:
    // Takes an opened host file as this file, at position 0.
    void adopt(int fd, char drive, OpenMode mode, std::string hostName, std::string dosName);
    void handToDisk();
    void syncBehind();
    // Ends a helper syncing behind, keeping the error it met for the
    // closing sync.
    void endSyncBehind();
    // write() as it reaches the host, at pos_.
    int writeThrough(const void* buf, std::size_t n, std::size_t& written);
    // Hands the held bytes to the host; a failure or a short write ends
    // the holding back. kOk or the DOS code; `whole` as for flush.
    int writeHeld(bool& whole);
    // writeHeld for a call that is no write: a short write is a write fault.
    int writeHeldFirst();
    void endHeldWrites();
    int createUnnamedAt(const detail::Place& place, int made = -1);
    int placeUnnamedAt(const detail::Place& place, bool replace);

    int fd_ = -1;
    char drive_ = 0;
    OpenMode mode_ = OpenMode::Read;
    std::int64_t pos_ = 0;
    bool unnamed_ = false;
    std::string host_, dos_;
    bool writeBehind_ = false;
    std::int64_t handedTo_ = 0;  // written behind up to here
    bool syncBehind_ = false;
    std::int64_t syncAskedAt_ = 0;  // the position of the last sync asked behind
    std::unique_ptr<detail::SyncBehind> syncer_;
    std::unique_ptr<detail::HeldWrites> held_;  // while writes gather
};

int erase(std::string_view dosPath);
// Removes a file named by its host path (one made by File::createSibling).
int eraseHost(const std::string& hostPath);
// Moves the file at `hostPath` (made by File::createSibling, on the same
// drive) to the DOS path `target` in one rename, so the target is either
// the old file or the new one. With `replace` false an existing target is
// left alone and 80 (file exists) returned; with it true an existing
// target (a link is replaced, never followed) gives way. The directory of
// the target must exist. With `durable` the file's data reaches the disk
// before the rename (an archive, whose loss costs every file in it).
int placeFile(const std::string& hostPath, std::string_view target, bool replace, bool durable);
// Renames or moves within one drive's host file system; an existing
// target gives 5 as in DOS.
int renameFile(std::string_view from, std::string_view to);
// Puts the file `from` in the place of `to` in one step (the host's
// rename), replacing a file already there: how a finished temporary file
// becomes the real one. `to` with 01h gives 5 (a symbolic link at `to` is
// replaced itself). Both on one drive.
int replaceFile(std::string_view from, std::string_view to);
int getAttr(std::string_view dosPath, std::uint8_t& attr);
int setAttr(std::string_view dosPath, std::uint8_t attr);
int getTime(std::string_view dosPath, std::uint32_t& packed);
int setTime(std::string_view dosPath, std::uint32_t packed);
bool fileExists(std::string_view dosPath);  // a regular file
bool dirExists(std::string_view dosPath);   // a directory (roots too)
// True when the path's last component is a symbolic link.
bool isSymbolicLink(std::string_view dosPath);

int makeDir(std::string_view dosPath);
int removeDir(std::string_view dosPath);
// Changes the current directory of the path's drive and makes that drive
// current.
int changeDir(std::string_view dosPath);
// Current drive letter ('C').
char currentDrive();
int setCurrentDrive(char drive);
// "C:\WORK" (a root is "C:\"); drive 0 = the current drive. Empty for an
// unmapped drive.
std::string currentDir(char drive = 0);

// Free bytes where a write into this DOS directory or drive ("A:", "C:\X")
// would go: statvfs, or capacity= minus the bytes below the drive; clamped
// to 2147483647; -1 for an unmapped drive (lastError() 15) or a missing
// disk (21).
std::int64_t diskFree(std::string_view dosDir);
std::int64_t diskFree(char drive);
// True when the program may write into this directory: the drive is not
// write-protected and the host lets this user write there.
bool writable(std::string_view dosDir);
// "Largest free block": ample, unless a test injects low memory.
std::int64_t largestFreeBlock();

// ------------------------------------------------------ directory search --

constexpr std::uint8_t kReadOnly = 0x01;
constexpr std::uint8_t kHidden = 0x02;
constexpr std::uint8_t kSystem = 0x04;
constexpr std::uint8_t kVolumeId = 0x08;
constexpr std::uint8_t kDirectory = 0x10;
constexpr std::uint8_t kArchive = 0x20;
constexpr std::uint8_t kAnyFile = 0x3F;
// The search attributes of the listings and the engine: normal files
// (read-only and archive, 21h), and with hidden and system files (27h).
constexpr std::uint8_t kSearchNormal = kReadOnly | kArchive;
constexpr std::uint8_t kSearchWithHidden = kSearchNormal | kHidden | kSystem;

struct SearchRec {
    std::string name;  // DOS name, "." and ".." as they are
    std::uint8_t attr = 0;
    std::uint32_t time = 0;  // packed DOS date and time
    std::int64_t size = 0;   // the real size
    std::string hostName;    // host entry behind it
    std::string hostPath;
    bool link = false;  // a symbolic link (walks do not descend)

    // Search state, for findNext.
    struct Found {
        std::string name, hostName;
        std::uint8_t attr;
        std::uint32_t time;
        std::int64_t size;
        bool link;
    };
    std::vector<Found> pending;
    std::size_t next = 0;
    std::string hostDir;
};
// Starts a search: `pattern` is a DOS path whose last component may hold
// wildcards. Normal files (with or without 01h and 20h) always match;
// hidden, system and directory entries only when `attr` asks for them.
// 18 when nothing matches, 3 for a bad directory.
int findFirst(std::string_view pattern, std::uint8_t attr, SearchRec& rec);
int findNext(SearchRec& rec);

// ------------------------------------------------------------- processes --

// Runs a program (a host path when it starts with '/', else a DOS path) with
// these arguments and waits. `exitValue` is DOS-style: the exit code in the
// low byte; a child killed by a signal gives 0100h | signal number. The
// session is written before and read again after. 2 when the program is
// missing.
int exec(std::string_view program, const std::vector<std::string>& args, int& exitValue);
// The process exec is waiting for, 0 when none; safe to read in a signal
// handler, so that a parent can pass a signal on to the program it runs.
pid_t runningChild();
// An overlay started by the launcher ends with it: the parent's death
// sends `sig` (the program's end-signal handling restores the terminal).
// When the parent is already gone, the signal comes at once.
void endWithParent(int sig);
// The process holds a password: no core dump and no attaching to it.
void keepFromDumps();
// wipe(std::string&) and the other secret wipes: platform/dos/secret.h.
// The host path of this program (/proc/self/exe) and its DOS path (empty
// when no drive reaches it).
std::string programHostPath();
std::string programPath();

// ------------------------------------------------------- work directory --

// The private work directory of one run, QBnnnnnn.&&& in a drive's root,
// mode 0700, locked with flock on a file inside for as long as this object
// holds it.
class WorkDir {
  public:
    WorkDir() = default;
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    // Creates and locks a new work directory in the root of `drive`.
    int create(char drive);
    // Removes it with its files and drops the lock.
    void remove();
    bool active() const { return lockFd_ >= 0; }
    // "C:\QB000001.&&&\" (with its trailing backslash).
    const std::string& dosPath() const { return dos_; }
    const std::string& hostPath() const { return host_; }

  private:
    int lockFd_ = -1;
    std::string dos_, host_;
};
// Removes every work directory in the root of `drive` whose lock nobody
// holds; returns how many were removed.
int removeStaleWorkDirs(char drive);

}  // namespace dos
