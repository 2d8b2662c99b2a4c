// The layer's process-wide state: the drive table in use, the DOS session
// (current drive, current directory of every drive, the disk in each
// drive, lifted write protection) and its file, the error codes and the
// critical-error hook, and the test-only injected faults.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/internal.h"

namespace dos {

using namespace detail;

namespace {

// Created by the first state() call and replaced only by reinit(), so a State& held across
// reinit() refers to a deleted object.
State* g = nullptr;
bool inited = false;

// Takes HOME only when it is an absolute path, then the password entry's directory under the same
// condition, and "/" as the last resort.
std::string homeDir() {
    const char* h = std::getenv("HOME");
    if (h && h[0] == '/') return lexicalNormalize(h);
    struct passwd* pw = getpwuid(getuid());
    if (pw && pw->pw_dir && pw->pw_dir[0] == '/') return lexicalNormalize(pw->pw_dir);
    return "/";
}

// Reads a whole small file; false when it cannot be read.
bool readSmallFile(const std::string& path, std::string& out, int& err) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    out.clear();
    char buf[4096];
    // Reading stops once 1 MiB (1u << 20 bytes) is in, so a huge or endless file cannot fill the
    // memory.
    while (out.size() < (1u << 20)) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A read interrupted by a signal has lost nothing and is simply tried again.
            if (errno == EINTR) continue;
            err = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// Picks one file name by precedence: QUB_DOSCONF when not empty, then an absolute XDG_CONFIG_HOME,
// then .config under the home directory. Needs s.home, so init sets that first.
void loadTable(State& s) {
    std::string file;
    bool named = false;
    if (const char* c = std::getenv("QUB_DOSCONF"); c && *c) {
        file = c;
        named = true;
    } else if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') {
        file = std::string(x) + "/qub/dos.conf";
    } else {
        file = s.home + "/.config/qub/dos.conf";
    }
    std::string text;
    int err = 0;
    if (!readSmallFile(file, text, err)) {
        s.table = defaultDriveTable(s.home);
        // A missing file at a default place is normal and stays silent; a file the user named, or
        // one that exists but fails to open or read, leaves a message.
        if (named || err != ENOENT)
            s.table.messages.push_back(file + ": cannot be read (" + std::strerror(err) +
                                       "); using the built-in drives C: and D:");
        return;
    }
    s.table = parseDriveTable(text, file, s.home);
    s.tableFile = file;
    if (!s.table.anyDrive()) {
        DriveTable d = defaultDriveTable(s.home);
        // Only the drives are copied from the built-in table, so messages the parser left in
        // s.table survive and this one is added after them.
        for (int i = 0; i < 26; ++i) s.table.drives[i] = d.drives[i];
        s.table.messages.push_back(file +
                                   ": no drive is defined; using the built-in drives C: and D:");
    }
}

// Splits the variable at semicolons into key=number items and silently skips malformed ones.
// "memory=1000;/mnt/a=5" sets s.memory to 1000 and adds a fault with code 5 for /mnt/a.
void loadFaults(State& s) {
    const char* f = std::getenv("QUB_DOSFAULTS");
    if (!f) return;
    std::string_view v = f;
    std::size_t i = 0;
    // The last item has no semicolon after it: j becomes v.size(), i becomes one more than that,
    // and the loop ends.
    while (i <= v.size()) {
        std::size_t j = v.find(';', i);
        if (j == std::string_view::npos) j = v.size();
        std::string_view item = v.substr(i, j - i);
        i = j + 1;
        // The last equals sign divides the item, so a path may hold one itself: "/a=b=5" gives the
        // key "/a=b" and the value 5.
        std::size_t eq = item.rfind('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        std::string key(item.substr(0, eq));
        std::string val(item.substr(eq + 1));
        char* end = nullptr;
        long long n = std::strtoll(val.c_str(), &end, 10);
        // Text left over after the number rejects the item, so "memory=12k" has no effect.
        if (val.empty() || *end) continue;
        if (key == "memory") {
            // Clamped to 0, because largestFreeBlock() takes a negative s.memory to mean that no
            // limit is set.
            s.memory = n < 0 ? 0 : n;
        } else if (key == "killwrite") {
            s.killAtWrite = n;
        } else if (key == "killplace") {
            s.killAtPlace = n;
        } else if (key[0] == '/' && n > 0 && n < 256) {
            // The path is normalised here and faultFor() normalises the path it is asked about, so
            // the two can be compared as plain strings.
            s.faults.push_back({lexicalNormalize(key), static_cast<int>(n)});
        }
    }
}

bool validSessionDir(std::string_view d) {
    // The two characters kept back from kMaxPath leave room for the drive letter and colon that
    // currentDir() puts in front.
    if (d.empty() || d[0] != '\\' || d.size() > kMaxPath - 2) return false;
    for (unsigned char c : d)
        if (c < 0x20 || c == '/') return false;
    return true;
}

// Parses lines of the form key, space, drive letter, space, value, as saveSession() writes them.
// The drive table must be loaded already, since drives and disk numbers are checked against it. An
// unreadable file returns false before anything in the state has changed.
bool readSession(State& s) {
    std::string text;
    int err = 0;
    if (!readSmallFile(s.session, text, err)) return false;
    // The file holds the whole state: what it leaves out is the default.
    for (int i = 0; i < 26; ++i) {
        s.cwd[i] = "\\";
        s.disk[i] = 0;
        s.unprotected[i] = false;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // The shortest lines that mean something, "drive C" and "dir C \", have exactly 7
        // characters.
        if (line.size() < 7) continue;
        std::size_t sp = line.find(' ');
        if (sp == std::string::npos || sp + 2 > line.size()) continue;
        std::string key = line.substr(0, sp);
        char d = line[sp + 1];
        if (d < 'A' || d > 'Z' || !s.table.drives[d - 'A'].letter) continue;
        // In "dir C \WORK" the space is at 3, the letter at 4 and the value starts at 6. A line
        // that ends with the letter gets an empty value.
        std::string val = sp + 2 < line.size() ? line.substr(sp + 3) : "";
        if (key == "drive") {
            s.curDrive = d;
        } else if (key == "dir" && sp + 2 < line.size() && validSessionDir(upper(val))) {
            std::string v = upper(val);
            // Directories are kept without a closing backslash, except the root, which is nothing
            // but one: "\WORK\" becomes "\WORK".
            if (v.size() > 1 && v.back() == '\\') v.pop_back();
            s.cwd[d - 'A'] = v;
        } else if (key == "disk") {
            int n = std::atoi(val.c_str());
            int count = static_cast<int>(s.table.drives[d - 'A'].disks.size());
            // A number the drive's disk list does not reach is ignored: with three disks, 0 to 2
            // are taken and 3 leaves the drive at disk 0.
            if (n >= 0 && n < count) s.disk[d - 'A'] = n;
        } else if (key == "unprotect") {
            s.unprotected[d - 'A'] = true;
        }
    }
    return true;
}

// Prefers C (index 2), then the lowest letter defined: with only A and D it gives A. An empty
// table still gives C.
char firstDrive(const State& s) {
    if (s.table.drives[2].letter) return 'C';
    for (int i = 0; i < 26; ++i)
        if (s.table.drives[i].letter) return static_cast<char>('A' + i);
    return 'C';
}

// Sets the first drive before asking the host, so each early return leaves a usable current drive
// and the directories as they were.
void startFromProcessDir(State& s) {
    s.curDrive = firstDrive(s);
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return;
    std::string d;
    // Anything shorter than a letter, a colon and a backslash cannot be split below.
    if (toDos(buf, d) != kOk || d.size() < 3) return;
    s.curDrive = d[0];
    // "C:\WORK" is split into the drive C and the directory "\WORK", the form s.cwd holds.
    std::string dir = d.substr(2);
    if (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
    s.cwd[d[0] - 'A'] = dir;
}

// The order matters: the table needs the home directory, and both the session and the process
// directory need the table. A session file that cannot be read is not fatal; the process directory
// is used instead.
void init(State& s) {
    s.home = homeDir();
    loadTable(s);
    loadFaults(s);
    for (auto& c : s.cwd) c = "\\";
    s.curDrive = firstDrive(s);
    if (const char* ses = std::getenv("QUB_DOSSESSION"); ses && *ses) {
        s.session = ses;
        if (!readSession(s)) startFromProcessDir(s);
    } else {
        startFromProcessDir(s);
    }
}

}  // namespace

namespace detail {

State& state() {
    if (!g) g = new State();
    if (!inited) {
        // Set before init() runs, so that a call to state() from within it returns the state being
        // filled instead of starting init() again.
        inited = true;
        init(*g);
    }
    return *g;
}

// Hands the code back so that a caller can record and return it in one statement; successes are
// recorded too, as kOk.
int setError(int code) {
    state().lastErr = code;
    return code;
}

// Does nothing without a session. Failures are not reported: the earlier session file then stays
// as it was, and the state in memory still holds the change.
void saveSession() {
    State& s = state();
    if (s.session.empty()) return;
    std::string text = "drive ";
    text += s.curDrive;
    text += '\n';
    for (int i = 0; i < 26; ++i) {
        if (!s.table.drives[i].letter) continue;
        char d = static_cast<char>('A' + i);
        text += std::string("dir ") + d + " " + (s.cwd[i].empty() ? "\\" : s.cwd[i]) + "\n";
        // Disk 0 and a protection still in place are left out, since readSession() resets both to
        // those values before it reads the lines.
        if (s.disk[i]) text += std::string("disk ") + d + " " + std::to_string(s.disk[i]) + "\n";
        if (s.unprotected[i]) text += std::string("unprotect ") + d + " 1\n";
    }
    // Written to a fresh file beside the session and renamed over it, so a
    // reader never sees half a file and nobody else's file is ever reused.
    std::string tmpl = s.session + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());  // mode 0600
    if (fd < 0) return;
    std::string tmp = name.data();
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The close comes first in the expression so that it happens even after a failed write, and
    // its own error also keeps the file from being put in place.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), s.session.c_str()) != 0) ::unlink(tmp.c_str());
}

// Gives the code of the first fault whose path equals this one, or 0. Only the exact path matches,
// not what lies below it.
int faultFor(const std::string& hostPath) {
    State& s = state();
    if (s.faults.empty()) return 0;
    std::string p = lexicalNormalize(hostPath);
    for (const Fault& f : s.faults)
        if (f.hostPath == p) return f.code;
    return 0;
}

// True means try again. Without a handler the answer is false, so the operation fails with
// dosCode, which is set in either case.
bool askCritical(int critCode, char drive, int& dosCode) {
    State& s = state();
    dosCode = criticalToDos(critCode);
    if (!s.critical) return false;
    // The handler may itself call into the layer (the framework's dialog
    // reads keys, which may lift a drive's protection).
    CriticalErrorHandler fn = s.critical;
    // The call goes through a copy, so a handler that installs another one does not destroy the
    // function it is running in. A drive of 0 is shown to it as "?".
    return fn(critCode, drive ? drive : '?') == CriticalAction::Retry;
}

// Returns -1 when the caller should repeat the operation, otherwise the DOS code to fail with;
// findFirst() loops on the negative value.
int hostFailure(int err, char drive, bool writing) {
    int crit = -1;
    if (err == EROFS)
        crit = kCritWriteProtected;
    else if (err == ENOMEDIUM)
        crit = kCritNotReady;
    else if (err == EIO)
        crit = writing ? kCritWriteFault : kCritReadFault;
    // Other errors never reach the handler. EIO does, and so ends as kWriteFault or kReadFault,
    // not as the kGeneralFailure that errnoToDos() gives it.
    if (crit < 0) return errnoToDos(err);
    int code;
    return askCritical(crit, drive, code) ? -1 : code;
}

// Returns 0 when writing may go on, -1 to check again, or the code to fail with. The handler may
// have lifted the protection through unprotectDrive(), in which case the repeated check passes.
int checkWriteProtect(char drive) {
    if (!driveReadOnly(drive)) return 0;
    int code;
    return askCritical(kCritWriteProtected, drive, code) ? -1 : code;
}

// Uses the same three results as checkWriteProtect(). The injected fault stays in the list, so a
// retry meets it again.
int checkFault(const std::string& hostPath, char drive) {
    int f = faultFor(hostPath);
    if (!f) return 0;
    int crit = f == kWriteProtected   ? kCritWriteProtected
               : f == kDriveNotReady  ? kCritNotReady
               : f == kWriteFault     ? kCritWriteFault
               : f == kReadFault      ? kCritReadFault
               : f == kGeneralFailure ? kCritGeneralFailure
                                      : -1;
    // A code with no critical error of its own is returned directly, without asking the handler.
    if (crit < 0) return f;
    int code;
    return askCritical(crit, drive, code) ? -1 : code;
}

std::string diskDir(char drive) {
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
    if (drive < 'A' || drive > 'Z') return {};
    State& s = state();
    const Drive& d = s.table.drives[drive - 'A'];
    if (!d.letter || d.disks.empty()) return {};
    int n = s.disk[drive - 'A'];
    // A disk number outside the list falls back to the first disk; the empty list was dealt with
    // above, so index 0 exists.
    if (n < 0 || n >= static_cast<int>(d.disks.size())) n = 0;
    return d.disks[n];
}

}  // namespace detail

// Several host errors share one DOS code, so the result cannot be turned back into an errno;
// values not listed become kGeneralFailure.
int errnoToDos(int err) {
    switch (err) {
        case 0:
            return kOk;
        case ENOENT:
            return kFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return kPathNotFound;
        case EMFILE:
        case ENFILE:
            return kTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ENOTEMPTY:
        case EBUSY:
            return kAccessDenied;
        case EBADF:
            return kInvalidHandle;
        case ENOMEM:
            return kInsufficientMemory;
        case EINVAL:
            return kInvalidAccess;
        case EXDEV:
            return kNotSameDevice;
        case EROFS:
            return kWriteProtected;
        case ENOMEDIUM:
            return kDriveNotReady;
        case ESPIPE:
            return kSeekError;
        case ETXTBSY:
            return kSharingViolation;
        case EEXIST:
            return kFileExists;
        case ENOSPC:
        case EFBIG:
            return kWriteFault;
        case EIO:
            return kGeneralFailure;
        default:
            return kGeneralFailure;
    }
}

int lastError() {
    return state().lastErr;
}

// Returns the handler it replaces, so a caller can put that one back later.
CriticalErrorHandler setCriticalErrorHandler(CriticalErrorHandler fn) {
    State& s = state();
    CriticalErrorHandler old = std::move(s.critical);
    s.critical = std::move(fn);
    return old;
}

int criticalToDos(int code) {
    switch (code) {
        case kCritWriteProtected:
            return kWriteProtected;
        case kCritNotReady:
            return kDriveNotReady;
        case kCritWriteFault:
            return kWriteFault;
        case kCritReadFault:
            return kReadFault;
        default:
            return kGeneralFailure;
    }
}

// Accepts either case and gives 0 to 25, or -1 for a character that is no letter and for a drive
// the table does not define. The functions below rely on it before they index the per-drive
// arrays.
static int driveIndex(char drive) {
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
    if (drive < 'A' || drive > 'Z') return -1;
    return state().table.drives[drive - 'A'].letter ? drive - 'A' : -1;
}

bool driveExists(char drive) {
    return driveIndex(drive) >= 0;
}

bool driveReadOnly(char drive) {
    int i = driveIndex(drive);
    if (i < 0) return false;
    State& s = state();
    // Protection lifted in this session overrides the table's read-only mark, which itself stays
    // unchanged.
    return s.table.drives[i].readOnly && !s.unprotected[i];
}

std::string driveHostDir(char drive) {
    return diskDir(drive);
}

int driveDiskCount(char drive) {
    int i = driveIndex(drive);
    return i < 0 ? 0 : static_cast<int>(state().table.drives[i].disks.size());
}

int currentDisk(char drive) {
    int i = driveIndex(drive);
    return i < 0 ? -1 : state().disk[i];
}

int changeDisk(char drive) {
    int i = driveIndex(drive);
    if (i < 0) return -1;
    State& s = state();
    int count = static_cast<int>(s.table.drives[i].disks.size());
    if (count > 1) {
        // Wraps round after the last disk: with three disks, 2 becomes (2 + 1) % 3 = 0.
        s.disk[i] = (s.disk[i] + 1) % count;
        // A new disk starts at its root, as DOS does after a disk change.
        s.cwd[i] = "\\";
        invalidateAllDirs();
    }
    saveSession();
    return s.disk[i];
}

void unprotectDrive(char drive) {
    int i = driveIndex(drive);
    if (i < 0) return;
    state().unprotected[i] = true;
    saveSession();
}

std::string sessionFile() {
    return state().session;
}

// Makes the file, makes it this process's own and exports its name, so that child processes
// started later inherit the session. If no file can be made, the session in use before stays in
// place.
int createSession() {
    State& s = state();
    std::string dir;
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    // The runtime directory must be absolute, exist and be writable; otherwise an absolute TMPDIR
    // is used, and then /tmp.
    if (rt && rt[0] == '/' && ::stat(rt, &st) == 0 && S_ISDIR(st.st_mode) &&
        ::access(rt, W_OK) == 0) {
        dir = rt;
    } else {
        const char* t = std::getenv("TMPDIR");
        dir = t && t[0] == '/' ? t : "/tmp";
    }
    std::string tmpl = dir + "/qub-session-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());  // mode 0600
    if (fd < 0) return setError(errnoToDos(errno));
    ::close(fd);
    s.session = buf.data();
    s.ownSession = true;
    ::setenv("QUB_DOSSESSION", s.session.c_str(), 1);
    saveSession();
    return setError(kOk);
}

void endSession() {
    State& s = state();
    if (s.session.empty()) return;
    // Only the process that created the session removes its file; one that got it from the
    // environment merely forgets it.
    if (s.ownSession) {
        ::unlink(s.session.c_str());
        std::size_t slash = s.session.rfind('/');
        std::string dir = slash == 0 ? "/" : s.session.substr(0, slash);
        // Matches temporary files that an interrupted saveSession() left: for "qub-session-Ab12Cd"
        // the prefix is "qub-session-Ab12Cd.", with the point that saveSession() adds before its
        // random letters.
        std::string prefix = s.session.substr(slash + 1) + ".";
        if (DIR* d = ::opendir(dir.c_str())) {
            while (struct dirent* de = ::readdir(d)) {
                std::string_view n = de->d_name;
                if (n.size() > prefix.size() && n.substr(0, prefix.size()) == prefix)
                    ::unlink((dir + "/" + std::string(n)).c_str());
            }
            ::closedir(d);
        }
    }
    s.session.clear();
    s.ownSession = false;
    ::unsetenv("QUB_DOSSESSION");
}

void reloadSession() {
    State& s = state();
    if (s.session.empty()) return;
    // If the file cannot be read, the drives and directories in memory stay as they are.
    readSession(s);
    invalidateAllDirs();
}

// Drops everything, including the critical-error handler and the session's ownership mark, and
// reads the environment and files again. The session file itself is not removed.
void reinit() {
    delete g;
    g = nullptr;
    inited = false;
    invalidateAllDirs();
    state();
}

char currentDrive() {
    return state().curDrive;
}

int setCurrentDrive(char drive) {
    int i = driveIndex(drive);
    if (i < 0) return setError(kInvalidDrive);
    state().curDrive = static_cast<char>('A' + i);
    saveSession();
    return setError(kOk);
}

// A drive of 0 means the current one. An unknown drive gives an empty string and sets
// kInvalidDrive; success leaves the last error untouched.
std::string currentDir(char drive) {
    if (drive == 0) drive = currentDrive();
    int i = driveIndex(drive);
    if (i < 0) {
        setError(kInvalidDrive);
        return {};
    }
    const std::string& c = state().cwd[i];
    return std::string(1, static_cast<char>('A' + i)) + ":" + (c.empty() ? "\\" : c);
}

std::int64_t largestFreeBlock() {
    std::int64_t m = state().memory;
    // With no limit set, the answer is the largest signed 32-bit number.
    return m >= 0 ? m : 2147483647;
}

}  // namespace dos
