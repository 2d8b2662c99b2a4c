// The command line's commands on the engine and the shared archive edits.
#include "cli/front_end.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/archive_view.h"
#include "cli/line_progress.h"
#include "common/archive_edit.h"
#include "common/cp437_text.h"
#include "common/disk_error.h"
#include "common/request_file.h"
#include "engine/commands.h"
#include "engine/core/block_io.h"
#include "engine/safe_names.h"
#include "engine/startup.h"
#include "platform/dos/dos.h"

namespace cli {

namespace {

dos::WorkDir gWorkDir;

// Error boxes of the disk unit (the copy refused for space, a second
// writer): each is a failure of the command.
unsigned gErrorBoxes = 0;

void countedBox(std::string_view text, bool error) {
    if (error) ++gErrorBoxes;
    printMessage(text, error);
}

void removeWorkDir() {
    if (gWorkDir.active()) gWorkDir.remove();
}

int usage(const std::string& text) {
    // An empty text: the message was printed where the fault was found.
    if (!text.empty()) std::fprintf(stderr, "qub: %s\n", text.c_str());
    return kExitUsage;
}

int failed(const std::string& text) {
    printMessage(text, true);
    return kExitFailed;
}

bool isTerminal(int fd) {
    return ::isatty(fd) == 1;
}

std::string hostBaseName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The host path with its directory resolved (links and "..") and the last
// component as written, so a link is named as itself. Empty when the
// directory does not exist.
std::string hostAbsolute(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    char resolved[PATH_MAX];
    if (::realpath(dir.c_str(), resolved) == nullptr) return {};
    std::string out = resolved;
    if (base.empty() || base == ".") return out;
    if (base == "..") {
        if (::realpath((out + "/..").c_str(), resolved) == nullptr) return {};
        return resolved;
    }
    return out == "/" ? "/" + base : out + "/" + base;
}

// Drives this run added to the table, by host directory.
std::vector<std::pair<std::string, char>> gAddedDrives;

bool addedDrive(char letter) {
    for (const auto& [dir, d] : gAddedDrives)
        if (d == letter) return true;
    return false;
}

// Adds a drive for the host directory unless this run has one for it.
void addDriveFor(const std::string& hostDir) {
    for (const auto& added : gAddedDrives)
        if (added.first == hostDir) return;
    char letter = dos::addHostDrive(hostDir);
    if (letter != 0) gAddedDrives.emplace_back(hostDir, letter);
}

std::string hostParent(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// The DOS path of an existing host entry (an absolute host path). A command
// names host paths, whatever the drive table says: a path that no drive of
// the table reaches, or reaches only past the 79 characters of a DOS path,
// is reached through a drive added for this run. First one for the host
// root, so that the path reads (and is stored) as through the built-in D:;
// when that is still too long, one for the entry's own directory. Empty,
// with a message, when even that fails.
std::string dosPathOf(const std::string& hostPath, const std::string& shownName,
                      bool isDirectory = false) {
    std::string dosPath;
    if (!hostPath.empty()) {
        if (dos::toDos(hostPath, dosPath) == 0) return dosPath;
        addDriveFor("/");
        if (dos::toDos(hostPath, dosPath) == 0) return dosPath;
        addDriveFor(isDirectory ? hostPath : hostParent(hostPath));
        if (dos::toDos(hostPath, dosPath) == 0) return dosPath;
    }
    printMessage(
        shownName + ": not reachable through any drive (a DOS path is at most 79 characters)",
        true);
    return {};
}

// The current directory as the DOS layer's current drive and directory, so
// that files below it are named relative to it as the shell names them.
void reachCurrentDirectory() {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) return;
    std::string dosPath;
    if (dos::toDos(buf, dosPath) == 0) return;  // the layer started there
    dosPath = dosPathOf(buf, ".", true);
    if (!dosPath.empty()) dos::changeDir(dosPath);
}

// A DOS path relative to the current directory when it lies below it, as
// the shell writes its items.
std::string relativeItem(const std::string& dosPath) {
    std::string cur = dos::currentDir();
    if (!cur.empty() && cur.back() != '\\') cur += '\\';
    if (!cur.empty() && dosPath.size() > cur.size() && dosPath.compare(0, cur.size(), cur) == 0)
        return dosPath.substr(cur.size());
    return dosPath;
}

struct Items {
    std::vector<std::string> items;
    std::vector<std::uint64_t> sizes;  // of each item
    std::uint64_t bytes = 0;
    unsigned missing = 0;
};

// A host name as its owner knows it when it is clean UTF-8; a name with a
// control character (C0, DEL, C1) or bytes that are no UTF-8 is shown
// through the code page 437 mapping instead, so nothing of it reaches the
// terminal as a control sequence.
std::string hostNameShown(const std::string& name) {
    std::size_t i = 0;
    while (i < name.size()) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) return shown(name);
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > name.size()) return shown(name);
        std::uint32_t cp = c & (0x7Fu >> len);
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(name[i + k]);
            if ((b & 0xC0) != 0x80) return shown(name);
            cp = cp << 6 | (b & 0x3Fu);
        }
        const std::uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp < 0xA0)
            return shown(name);
        i += len;
    }
    return name;
}

void noteAlias(const std::string& hostName, const std::string& dosName) {
    if (!quiet() && !dos::validName(hostName))
        std::printf("%s -> %s\n", hostNameShown(hostName).c_str(), shown(dosName).c_str());
}

// A file or directory a walk leaves out: its own line, and counted, so the
// command ends with 1.
void leftOut(const std::string& item, std::string_view why, unsigned& missing) {
    printMessage(item + ": " + std::string(why) + ", left out", true);
    ++missing;
}

constexpr std::string_view kPathTooLong = engine::kPathTooLongText;

bool workFileName(std::string_view name) {
    return name.size() >= 4 && name.substr(name.size() - 4) == qub::kWorkFileExtension;
}

// The files of a directory and its subdirectories, each directory once, as
// the shell walks a selected directory.
void walkDirectory(const std::string& dirItem, Items& out) {
    const std::string pattern = dirItem + "\\*.*";
    if (dos::fExpand(pattern).size() > dos::kMaxPath) {
        leftOut(dirItem, kPathTooLong, out.missing);
        return;
    }
    dos::SearchRec rec;
    std::vector<std::string> subdirs;
    int rc = dos::findFirst(pattern, dos::kSearchNormal | dos::kDirectory, rec);
    if (rc != 0 && rc != dos::kNoMoreFiles) {
        leftOut(dirItem, "cannot be read:" + std::string(qub::ioErrorDescription(rc)), out.missing);
        return;
    }
    for (; rc == 0; rc = dos::findNext(rec)) {
        if (rec.attr == dos::kDirectory) {
            if (rec.name.empty() || rec.name[0] == '.') continue;
            if (rec.link)
                leftOut(dirItem + "\\" + rec.name, "a link to a directory, not followed",
                        out.missing);
            else
                subdirs.push_back(rec.name);
            continue;
        }
        if ((rec.attr & dos::kDirectory) != 0 || workFileName(rec.name)) continue;
        if (dos::fExpand(dirItem + "\\" + rec.name).size() > dos::kMaxPath) {
            leftOut(dirItem + "\\" + rec.name, kPathTooLong, out.missing);
            continue;
        }
        noteAlias(rec.hostName, rec.name);
        out.items.push_back(dirItem + "\\" + rec.name);
        out.sizes.push_back(static_cast<std::uint64_t>(rec.size));
        out.bytes += static_cast<std::uint64_t>(rec.size);
    }
    for (const std::string& d : subdirs) walkDirectory(dirItem + "\\" + d, out);
}

// The request items of the host files given to a, f and u. False for a
// usage error (a directory without -r).
bool gatherFiles(const CliOptions& o, Items& out, std::string& error) {
    for (const std::string& file : o.files) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) {
            printMessage(file + ": no such file", true);
            ++out.missing;
            continue;
        }
        std::string dosPath = dosPathOf(hostAbsolute(file), file, S_ISDIR(st.st_mode));
        if (dosPath.empty()) {
            ++out.missing;
            continue;
        }
        std::string item = relativeItem(dosPath);
        if (S_ISDIR(st.st_mode)) {
            if (!o.recurse) {
                error = file + " is a directory (use -r)";
                return false;
            }
            walkDirectory(item, out);
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            printMessage(file + ": not a regular file", true);
            ++out.missing;
            continue;
        }
        noteAlias(hostBaseName(file), dos::splitPath(dosPath).name + dos::splitPath(dosPath).ext);
        out.items.push_back(item);
        out.sizes.push_back(static_cast<std::uint64_t>(st.st_size));
        out.bytes += static_cast<std::uint64_t>(st.st_size);
    }
    return true;
}

// Makes the host directory and every missing parent (mode 0777 less the
// umask). False with the reason when one cannot be made.
bool makeHostDirs(const std::string& path, std::string& why) {
    std::string p;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        p = path.substr(0, slash);
        at = slash + 1;
        if (p.empty() || p == "." || p == "..") continue;
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            why = p + " is not a directory";
            return false;
        }
        if (::mkdir(p.c_str(), 0777) != 0 && errno != EEXIST) {
            why = std::strerror(errno);
            return false;
        }
    }
    return true;
}

// The password of -p or --password-file as the code page 437 bytes of its
// key; empty without either. `confirm`: a command that writes keyed entries
// asks twice on the terminal, so a typo cannot make every file unreadable.
bool readPassword(const CliOptions& o, bool confirm, std::string& password, std::string& error) {
    password.clear();
    std::string text;
    dos::WipedAtEnd textWiped(text);
    if (o.askPassword) {
        if (!askTerminal("Password: ", false, text)) {
            error = "-p needs a terminal to ask on (or use --password-file FILE)";
            return false;
        }
        if (confirm) {
            std::string again;
            dos::WipedAtEnd againWiped(again);
            if (!askTerminal("Password again: ", false, again)) {
                error = "-p needs a terminal to ask on (or use --password-file FILE)";
                return false;
            }
            if (again != text) {
                error = "the two passwords differ: nothing was done";
                return false;
            }
        }
    } else if (!o.passwordFile.empty()) {
        std::ifstream in(o.passwordFile, std::ios::binary);
        if (!in) {
            error = "cannot read the password file " + o.passwordFile;
            return false;
        }
        // Room for any line a password file holds, so that no shorter copy
        // is left behind in memory given back.
        text.reserve(4096);
        std::getline(in, text);
        if (!text.empty() && text.back() == '\r') text.pop_back();
    } else {
        return true;
    }
    // From here on the process holds a password.
    dos::keepFromDumps();
    return qub::passwordBytes(text, password, error);
}

// The work directory goes where the launcher would put it: the archive's
// drive, else C:, D: or E: of the table. A drive this run added is no place
// for it (its root may be the host root or a directory of the user's), so
// without a table drive to take it, it goes to a drive added for the
// temporary directory.
bool createWorkDir(char archiveDrive) {
    for (char d : {archiveDrive, 'C', 'D', 'E'}) {
        if (d == 0 || !dos::driveExists(d) || addedDrive(d)) continue;
        // A run killed outright left its work directory (with the request
        // file, which holds the password): this user's unlocked ones go.
        dos::removeStaleWorkDirs(d);
        if (gWorkDir.create(d) == 0) return true;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    char resolved[PATH_MAX];
    if (::realpath(dir.c_str(), resolved) == nullptr) return false;
    char letter = dos::addHostDrive(resolved);
    if (letter == 0) return false;
    gAddedDrives.emplace_back(resolved, letter);
    dos::removeStaleWorkDirs(letter);
    return gWorkDir.create(letter) == 0;
}

// The archive named on the command line as the DOS layer reaches it.
struct ArchiveName {
    std::string host;  // host path
    std::string dos;   // DOS path, empty when not reachable
    bool exists = false;
};

bool resolveArchive(const CliOptions& o, const char* defaultExt, ArchiveName& a,
                    std::string& error) {
    a.host = o.archive;
    struct stat st {};
    a.exists = ::stat(a.host.c_str(), &st) == 0;
    if (!a.exists && defaultExt != nullptr && hostBaseName(a.host).find('.') == std::string::npos) {
        // A name without extension gets the one the shell gives it.
        std::string lower = defaultExt;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (::stat((a.host + defaultExt).c_str(), &st) == 0) {
            a.host += defaultExt;
            a.exists = true;
        } else if (::stat((a.host + lower).c_str(), &st) == 0) {
            a.host += lower;
            a.exists = true;
        } else {
            a.host += dos::namesSetting() == dos::NameCase::Lower ? lower : defaultExt;
        }
    }
    if (a.exists && S_ISDIR(st.st_mode)) {
        error = o.archive + " is a directory";
        return false;
    }
    if (a.exists && !S_ISREG(st.st_mode)) {
        error = o.archive + ": not a regular file";
        return false;
    }
    std::string abs = hostAbsolute(a.host);
    if (abs.empty()) {
        error = "the directory of " + o.archive + " does not exist";
        return false;
    }
    if (a.exists) {
        a.dos = dosPathOf(abs, o.archive);
        if (a.dos.empty()) return false;
        return true;
    }
    std::string base = hostBaseName(abs);
    if (!dos::validName(base)) {
        error = "a new archive needs an 8.3 name: " + base;
        return false;
    }
    std::string parent = abs.substr(0, abs.size() - base.size());
    if (parent.size() > 1) parent.pop_back();  // the '/' before the name
    std::string upperBase = base;
    for (char& c : upperBase)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::string dir = dosPathOf(parent, o.archive, true);
    if (!dir.empty() && dir.size() + 1 + upperBase.size() > dos::kMaxPath) {
        // The directory fits, the new name would not: its own drive.
        addDriveFor(parent);
        if (dos::toDos(parent, dir) != 0) dir.clear();
    }
    if (dir.empty()) return false;
    if (dir.back() != '\\') dir += '\\';
    a.dos = dir + upperBase;
    if (a.dos.size() > dos::kMaxPath) {
        printMessage(o.archive + ": not reachable through any drive", true);
        return false;
    }
    return true;
}

// Opens the host file read-only; -1 with the message on failure.
int openHost(const std::string& host) {
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        printMessage(host + ": " + std::string(qub::ioErrorText(dos::errnoToDos(errno))), true);
    return fd;
}

// Volume `number` of the set whose first volume is `archive`, found beside
// it as the engine finds it (the DOS name with the number as extension, in
// any case); fd -1 when it is not there.
VolumeFile openVolume(const ArchiveName& archive, int number) {
    VolumeFile v;
    const std::string dosName = core::volumeFileName(archive.dos, number);
    std::string host;
    struct stat st {};
    if (dos::toHost(dosName, host) != 0 || ::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // Named as a new file of that name would be.
        v.name = dos::toHostNew(dosName, host) == 0
                     ? hostBaseName(host)
                     : dos::splitPath(dosName).name + dos::splitPath(dosName).ext;
        return v;
    }
    v.fd = openHost(host);
    v.name = hostBaseName(host);
    return v;
}

// The self-extractor stub qub hands to the engine, and the finished file's
// host mode.
struct StubGiven {
    std::string bytes;
    unsigned mode = 0;
};

// Runs one engine verb on a request written from the command line.
int runEngineVerb(const CliOptions& o, const std::string& verb, const ArchiveName& archive,
                  const std::string& targetDos, const std::vector<std::string>& items,
                  std::uint64_t bytes, const std::string& password, std::uint64_t archiveBase,
                  unsigned earlierFailures, const std::vector<std::string>& keyedNames = {},
                  bool* stopped = nullptr, bool testSet = false, const StubGiven* stub = nullptr) {
    // Anything but a command that ran to its end (with or without files
    // left out) stops what would follow it.
    if (stopped != nullptr) *stopped = true;
    char drive = archive.dos.empty() ? 'C' : archive.dos[0];
    if (!createWorkDir(drive)) return failed("cannot create a work directory");

    qub::Request r;
    r.verb = verb;
    r.archive = archive.dos;
    r.targetDir = targetDos;
    r.numbers.count = static_cast<std::uint32_t>(items.size());
    r.numbers.bytes = bytes > qub::kMaxByteTotal ? qub::kMaxByteTotal : bytes;
    r.options.method = o.method;
    r.options.deleteAfter = o.deleteAfter;
    r.options.queryOverwrite = !o.overwrite;
    r.password = password;
    r.commentFile = o.commentFile;
    r.items = items;

    engine::EngineState s;
    s.workDir = gWorkDir.dosPath();
    s.startDir = dos::currentDir();
    s.programDir = programDirectory();
    engine::deriveNames(s);
    int rc = qub::writeRequestFile(s.requestPath, r);
    dos::wipe(r.password);
    if (rc != 0) return failed(qub::ioErrorText(rc));
    LineProgress progress(s, isTerminal(STDERR_FILENO) && !quiet(), isTerminal(STDIN_FILENO));
    s.progress = &progress;
    progress.setKeyedNames(keyedNames);
    // Settings of the command line that the request does not carry.
    s.volumeSize = o.volumeSize;
    s.archiveBase = archiveBase;
    s.testSet = testSet;
    if (stub != nullptr) {
        s.stubGiven = true;
        s.stub = stub->bytes;
        s.stubMode = stub->mode;
    }

    const engine::RunResult run = engine::runRequest(s);
    switch (run.stop) {
        case engine::RunStop::None:
            break;
        case engine::RunStop::NotArchive:
            return failed(qub::engineNotArchiveText(s.archiveShortName));
        case engine::RunStop::Busy:
            return failed(qub::archiveBusyText(s.archiveShortName));
        case engine::RunStop::Request:
        case engine::RunStop::Archive:
            return failed(qub::ioErrorText(run.error));
    }
    progress.flushLine();

    if (progress.volumeLimitReached()) {
        // Volume 1000 would wrap to .001 over the second volume: the set is
        // refused whole, and the volumes written so far go.
        dos::PathParts p = dos::splitPath(s.archivePath);
        dos::erase(s.archivePath);
        for (int v = 1; v <= 999; ++v) {
            char ext[8];
            std::snprintf(ext, sizeof ext, ".%03d", v);
            dos::erase(p.dir + p.name + ext);
        }
        return failed("the set would need more than 999 volumes of " +
                      std::to_string(o.volumeSize) + " bytes: nothing written");
    }
    if (s.userBreak || breakRequested()) return failed("User break");
    if (stopped != nullptr) *stopped = false;
    return progress.failures() + earlierFailures + gErrorBoxes > 0 ? kExitFailed : kExitOk;
}

// The entries that the patterns name (every entry without patterns),
// continuation parts left out as the shell leaves them out.
std::vector<const ListedEntry*> selectEntries(const ArchiveContents& c,
                                              const std::vector<std::string>& patterns,
                                              unsigned& unmatched) {
    std::vector<const ListedEntry*> out;
    std::vector<bool> used(patterns.size(), false);
    for (const ListedEntry& e : c.entries) {
        if (e.header.flags & qub::kFlagContinuesPrev) continue;
        bool take = patterns.empty();
        for (std::size_t i = 0; i < patterns.size(); ++i)
            if (entryMatches(patterns[i], e)) take = used[i] = true;
        if (take) out.push_back(&e);
    }
    unmatched = 0;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (!used[i]) {
            printMessage("no entry matches " + patterns[i], true);
            ++unmatched;
        }
    }
    return out;
}

bool readAllOf(const std::string& file, std::string& out) {
    std::ostringstream buf;
    if (file == "-") {
        buf << std::cin.rdbuf();
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) return false;
        buf << in.rdbuf();
    }
    out = buf.str();
    return true;
}

// A comment as UTF-8 text, on a terminal and in a pipe alike; `raw` writes
// the stored code page 437 bytes as they are.
void printComment(const std::string& comment, bool raw) {
    if (comment.empty()) return;
    std::string text = raw ? comment : shown(comment);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
}

// Tells on stderr that a comment was cut to what an archive keeps.
void noteCutComment(std::uint64_t size, std::size_t kept, const std::string& from) {
    if (size > kept)
        printMessage("the comment " + from + " has " + std::to_string(size) +
                         " bytes: only the first " + std::to_string(kept) + " are stored",
                     true);
}

int editResult(qub::EditResult r, const std::string& shortName) {
    switch (r) {
        case qub::EditResult::Done:
            return kExitOk;
        case qub::EditResult::Unchanged:
            printMessage("the comment is empty: the archive is left as it was", false);
            return kExitOk;
        case qub::EditResult::Damaged:
            return failed(qub::engineDamagedText(shortName));
        case qub::EditResult::NotFound:
            return failed("no entry there");
        case qub::EditResult::Break:
            return failed("User break: the archive is left as it was");
        case qub::EditResult::NotEnoughSpace:
        case qub::EditResult::Busy:
            return kExitFailed;  // the edit has shown its message
    }
    return kExitFailed;
}

int readingCommand(const CliOptions& o) {
    ArchiveName archive;
    std::string error;
    if (!resolveArchive(o, ".QUB", archive, error)) return usage(error);
    if (!archive.exists) return failed(archive.host + ": no such archive");
    const std::string shortName = hostBaseName(archive.host);
    int fd = openHost(archive.host);
    if (fd < 0) return kExitFailed;
    bool canReadSfx = o.command != Command::Delete && o.command != Command::Comment;
    std::int64_t base = canReadSfx ? findArchiveStart(fd) : 0;
    if (base < 0) {
        ::close(fd);
        return failed(qub::engineNotArchiveText(shortName));
    }
    ArchiveContents c = readContents(fd, static_cast<std::uint64_t>(base));
    ::close(fd);
    c.volumes = {shortName};
    std::string problem = problemText(c, shortName);

    if (o.command == Command::List) {
        // The first volume of a set is listed with the further volumes that
        // stand beside it, as x and t find them.
        std::vector<std::string> problems;
        if (!problem.empty()) problems.push_back(problem);
        if (base == 0 && problem.empty() && firstVolumeOfSet(c))
            readFurtherVolumes(
                c, [&](int number) { return openVolume(archive, number); }, problems);
        if (o.json) {
            std::fputs(listingJson(c, shortName).c_str(), stdout);
        } else {
            if (!c.comment.empty()) printComment(c.comment, false);
            std::printf("%s\n", listingHeader().c_str());
            for (const ListedEntry& e : c.entries) {
                std::printf("%s\n", shown(listingLine(e)).c_str());
                if (o.verbose) std::printf("%s\n", verboseLine(e).c_str());
            }
            std::printf("%s\n", totalLine(c.entries).c_str());
            if (c.volumes.size() > 1) std::printf("%s\n", volumesLine(c.volumes).c_str());
        }
        std::fflush(stdout);
        for (const std::string& p : problems) printMessage(p, true);
        return problems.empty() ? kExitOk : kExitFailed;
    }
    // An archive damaged after some entries: extraction and testing handle
    // the entries before the damage, then report it (exit 1).
    const bool reading = o.command == Command::Extract || o.command == Command::ExtractPaths ||
                         o.command == Command::Test;
    const bool damagedAfterEntries = reading && qub::isEntryDamage(c.problem);
    if (!problem.empty() && !damagedAfterEntries) return failed(problem);

    unsigned unmatched = 0;
    std::vector<const ListedEntry*> chosen = selectEntries(c, o.files, unmatched);

    std::string password;
    dos::WipedAtEnd passwordWiped(password);
    if (!readPassword(o, false, password, error)) return usage(error);

    if (o.command == Command::Delete) {
        if (chosen.empty()) return kExitFailed;
        if (!createWorkDir(archive.dos[0])) return failed("cannot create a work directory");
        std::vector<std::uint32_t> offsets;
        for (const ListedEntry* e : chosen) {
            offsets.push_back(static_cast<std::uint32_t>(e->offset));
            if (!quiet())
                std::printf("Deleting %s\n",
                            shown(e->path + qub::entryFullName(e->header)).c_str());
        }
        qub::ArchiveEdit edit{archive.dos, gWorkDir.dosPath(), false, breakRequested};
        int rc = editResult(qub::deleteEntries(edit, offsets), shortName);
        return rc == kExitOk && unmatched > 0 ? kExitFailed : rc;
    }

    if (o.command == Command::Comment) {
        const ListedEntry* entry = nullptr;
        if (!o.files.empty()) {
            if (chosen.empty()) return kExitFailed;
            entry = chosen.front();  // the first in the archive, as the shell takes it
        }
        if (o.setComment.empty()) {
            printComment(entry != nullptr ? entry->comment : c.comment, o.raw);
            return kExitOk;
        }
        std::string text;
        if (!readAllOf(o.setComment, text)) return failed("cannot read " + o.setComment);
        // UTF-8 text as `qub c` shows a comment, stored as code page 437
        // bytes with CR LF line ends; --raw stores the bytes as given.
        if (!o.raw) {
            std::string bytes;
            if (!qub::commentBytes(text, bytes, error))
                return failed(error + " (--raw stores the bytes as they are)");
            text = std::move(bytes);
        }
        noteCutComment(text.size(), qub::kMaxEditedComment,
                       o.setComment == "-" ? "from standard input" : "in " + o.setComment);
        if (!createWorkDir(archive.dos[0])) return failed("cannot create a work directory");
        qub::ArchiveEdit edit{archive.dos, gWorkDir.dosPath(), false, breakRequested};
        if (entry == nullptr) return editResult(qub::setArchiveComment(edit, text), shortName);
        return editResult(
            qub::setFileComment(edit, static_cast<std::uint32_t>(entry->offset), text), shortName);
    }

    // Extraction and testing. A continuation volume holds the rest of files
    // begun on an earlier one: it is refused, as the manager refuses it, so
    // that no file is left out without a word.
    const bool beginsWithPart =
        !c.entries.empty() && (c.entries.front().header.flags & qub::kFlagContinuesPrev) != 0;
    if (base == 0 && c.header.fileCount == 0 && beginsWithPart)
        return failed(std::string(qub::kNotFirstVolumeText));
    if (chosen.empty()) {
        if (damagedAfterEntries) return failed(problem);
        if (unmatched > 0) return kExitFailed;
        printMessage("the archive holds no entries", false);
        return kExitOk;
    }
    const bool set = firstVolumeOfSet(c);
    std::string verb = o.command == Command::Test           ? "test"
                       : o.command == Command::ExtractPaths ? "extractpath"
                                                            : "extract";
    std::string target;
    if (o.command != Command::Test) {
        std::string dir = o.targetDir.empty() ? "." : o.targetDir;
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0) {
            // A missing target is made with its parents, as unzip -d does.
            std::string why;
            if (!makeHostDirs(dir, why))
                return failed("cannot create the target directory " + dir + ": " + why);
        } else if (!S_ISDIR(st.st_mode)) {
            return usage("the target " + dir + " is not a directory");
        }
        target = dosPathOf(hostAbsolute(dir), dir, true);
        if (target.empty()) return kExitFailed;
    }
    bool testSet = false;
    if (set && base == 0) {
        // The first volume of a set: extracted or tested whole, asking for
        // no disk while the further volumes stand beside it.
        if (!o.files.empty()) return usage("a multiple-volume set is extracted whole");
        verb = "extractmva";
        testSet = o.command == Command::Test;
    }
    std::vector<std::string> items;
    std::uint64_t bytes = 0;
    for (const ListedEntry* e : chosen) {
        items.push_back(qub::buildOffsetItem(static_cast<std::uint32_t>(e->offset)));
        bytes += e->header.size;
    }
    std::vector<std::string> keyed;
    if (password.empty())
        for (const ListedEntry* e : chosen)
            if (e->header.flags & qub::kFlagPassword)
                keyed.push_back(qub::entryFullName(e->header));
    bool stopped = false;
    const int rc =
        runEngineVerb(o, verb, archive, target, items, bytes, password,
                      static_cast<std::uint64_t>(base), unmatched, keyed, &stopped, testSet);
    // A set's reader names the damage of its volumes itself.
    if (damagedAfterEntries && !stopped && verb != "extractmva") return failed(problem);
    return rc;
}

// The self-extractor stub for "SEA", read whole: the engine writes it in
// front of the archive beside the ".EXE" name, so that the name never holds
// a stub without its archive. The finished file gets the mode a new
// program gets (the umask's).
bool readStub(const std::string& stub, const ArchiveName& archive, std::string& bytes,
              unsigned& mode, std::string& error) {
    std::string host;
    if (dos::toHostNew(archive.dos, host) != 0) {
        error = "cannot create " + archive.host;
        return false;
    }
    std::ifstream in(stub, std::ios::binary);
    if (!in) {
        error = "File QUBSFX.OVL not found in QUB Directory";
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) {
        error = "File QUBSFX.OVL not found in QUB Directory";
        return false;
    }
    bytes = std::move(all).str();
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0777 & ~mask;
    return true;
}

int writingCommand(const CliOptions& o, std::size_t itemsPerCommand) {
    ArchiveName archive;
    std::string error;
    if (!resolveArchive(o, o.sfx ? ".EXE" : ".QUB", archive, error)) return usage(error);
    const std::string shortName = hostBaseName(archive.host);
    std::string verb = o.command == Command::Freshen  ? "freshen"
                       : o.command == Command::Update ? "update"
                                                      : "add";
    if (o.command != Command::Add && !archive.exists) return failed("Archive must exist");
    if ((o.sfx || o.volumeSize > 0) && archive.exists)
        return failed(archive.host +
                      " exists: a multiple-volume set or a self-extracting file is "
                      "always written new");
    if (archive.exists) {
        int fd = openHost(archive.host);
        if (fd < 0) return kExitFailed;
        ArchiveContents c = readContents(fd, 0);
        ::close(fd);
        std::string problem = problemText(c, shortName);
        if (!problem.empty()) return failed(problem);
    }
    if (!o.commentFile.empty()) {
        struct stat st {};
        if (::stat(o.commentFile.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            noteCutComment(static_cast<std::uint64_t>(st.st_size), qub::kMaxArchiveComment,
                           "in " + o.commentFile);
        std::string dos = dosPathOf(hostAbsolute(o.commentFile), o.commentFile);
        if (dos.empty()) return kExitFailed;
        const_cast<CliOptions&>(o).commentFile = dos;
    }
    std::string password;
    dos::WipedAtEnd passwordWiped(password);
    if (!readPassword(o, true, password, error)) return usage(error);

    Items items;
    if (!gatherFiles(o, items, error)) return usage(error);
    if (items.items.empty()) return failed(std::string(qub::kNothingSelectedText));
    // The header of a set or a self-extracting file counts its files in 16
    // bits, and one command writes it: refused before the stub is copied or
    // a volume is made.
    if ((o.sfx || o.volumeSize > 0) && items.items.size() > qub::kMaxHeaderFileCount)
        return failed(std::string(qub::tooManyFilesText(o.sfx)));

    if (o.volumeSize > 0) verb = "MVA";
    if (o.sfx) {
        StubGiven stub;
        if (!readStub(programDirectory() + "QUBSFX.OVL", archive, stub.bytes, stub.mode, error))
            return failed(error);
        verb = "SEA";
        return runEngineVerb(o, verb, archive, {}, items.items, items.bytes, password, 0,
                             items.missing, {}, nullptr, false, &stub);
    }
    if (verb == "MVA")
        return runEngineVerb(o, verb, archive, {}, items.items, items.bytes, password, 0,
                             items.missing);
    // Add, freshen and update of more files than one request holds run the
    // engine's command once per batch, in order: the archive is the one
    // those successive commands give.
    const std::size_t perCommand = itemsPerCommand == 0 ? 1 : itemsPerCommand;
    int rc = kExitOk;
    for (std::size_t first = 0; first < items.items.size(); first += perCommand) {
        const std::size_t end = std::min(items.items.size(), first + perCommand);
        std::vector<std::string> batch(items.items.begin() + static_cast<std::ptrdiff_t>(first),
                                       items.items.begin() + static_cast<std::ptrdiff_t>(end));
        std::uint64_t bytes = 0;
        for (std::size_t i = first; i < end; ++i) bytes += items.sizes[i];
        bool stopped = false;
        const int batchRc = runEngineVerb(o, verb, archive, {}, batch, bytes, password, 0,
                                          first == 0 ? items.missing : 0, {}, &stopped);
        rc = std::max(rc, batchRc);
        if (stopped) break;
    }
    return rc;
}

}  // namespace

std::string programDirectory() {
    std::string self = dos::programHostPath();
    std::string dir = self.substr(0, self.rfind('/') + 1);
    struct stat st {};
    if (::stat((dir + "bin/QUBSTART").c_str(), &st) == 0) return dir + "bin/";
    return dir + "../lib/qub/";
}

int runCommand(const CliOptions& o, std::size_t itemsPerCommand) {
    // The command works from the directory the user stands in, whatever
    // session a running QUB may have.
    ::unsetenv("QUB_DOSSESSION");
    dos::reinit();
    // Every bad line of the drive table, at each run, so a drive that
    // vanished is explained.
    for (const std::string& m : dos::driveTableMessages()) printMessage(m, true);
    qub::setBoxSink(countedBox);
    setQuiet(o.quiet);
    reachCurrentDirectory();
    installBreakHandler();
    std::atexit(removeWorkDir);
    int rc = kExitUsage;
    switch (o.command) {
        case Command::Add:
        case Command::Freshen:
        case Command::Update:
            rc = writingCommand(o, itemsPerCommand);
            break;
        case Command::Extract:
        case Command::ExtractPaths:
        case Command::Test:
        case Command::List:
        case Command::Delete:
        case Command::Comment:
            rc = readingCommand(o);
            break;
        case Command::Shell:
        case Command::Help:
        case Command::Version:
            break;
    }
    std::fflush(stdout);
    removeWorkDir();
    return rc;
}

}  // namespace cli
