// DOS paths to host paths and back. Each directory's DOS names are computed
// from its listing (aliases, collisions settled in bytewise order) and kept
// while the directory is unchanged, so a lookup is cheap after the first.
// What this process changes itself (files made, renamed or removed through
// the layer) is told to the kept listing, which stays true without a new
// read.
//
// Resolved directories are kept too: a DOS directory path leads to the host
// directory it led to before while that directory is still there under the
// same host path (one status call: device and inode), the disk in the drive
// is the same, and no kept listing has been dropped or read anew since (a
// new read may give other aliases). So resolving a path costs a status call
// of its directory and one of its last component, whatever the depth. A
// directory above that another program changes is noticed when it is next
// listed or looked up in.
#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos/internal.h"

namespace dos {

using namespace detail;

namespace {

struct CacheEntry {
    DirNames names;  // after changes of this process: unsorted, with holes
    std::vector<std::string> bases;
    std::unordered_map<std::string, std::size_t> byDos, byHost;
    std::unordered_map<std::string, int> baseCount;
    // The host names the listing leaves out (dangling links, devices,
    // pipes): a name neither listed nor here is free while the directory is
    // unchanged, with no look at the disk.
    std::unordered_set<std::string> unlisted;
    bool dirty = false;
    // Read while the directory had just changed: a change in the same tick
    // of the file system's clock would leave the same time stamp, so the
    // listing is read again at its next use (until this program's own change
    // or an older time stamp settles it).
    bool young = false;
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime {
    }, ctime{};
    off_t size = 0;
};

std::map<std::string, CacheEntry>& cache() {
    static std::map<std::string, CacheEntry> c;
    return c;
}

std::uint64_t gDirectoryReads = 0;

// A DOS directory path ("C:\SRC\SUB", upper-case) and where it led.
struct ResolvedDir {
    std::string root;  // the drive's directory when it was resolved
    std::string host;
    bool escapes = false;
    bool throughLink = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

std::unordered_map<std::string, ResolvedDir>& resolvedDirs() {
    static std::unordered_map<std::string, ResolvedDir> r;
    return r;
}

// A kept listing was dropped or read anew: the DOS names it gave may have
// changed, so no resolution through it is trusted any more.
std::uint64_t gResolvedGeneration = 0;

void forgetResolvedDirs() {
    resolvedDirs().clear();
    ++gResolvedGeneration;
}

// Drops a kept listing, and with it the resolutions that went through it.
void dropEntry(std::map<std::string, CacheEntry>::iterator it) {
    cache().erase(it);
    forgetResolvedDirs();
}

bool sameStamp(const CacheEntry& e, const struct stat& st) {
    return e.dev == st.st_dev && e.ino == st.st_ino && e.size == st.st_size &&
           e.mtime.tv_sec == st.st_mtim.tv_sec && e.mtime.tv_nsec == st.st_mtim.tv_nsec &&
           e.ctime.tv_sec == st.st_ctim.tv_sec && e.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

// Only regular files and directories are listed (a link as what it points
// to); devices, pipes, sockets and dangling links are not.
bool listable(const std::string& dir, const struct dirent* de) {
    if (de->d_type == DT_REG || de->d_type == DT_DIR) return true;
    if (de->d_type != DT_LNK && de->d_type != DT_UNKNOWN) return false;
    struct stat st;
    std::string p = dir == "/" ? "/" + std::string(de->d_name) : dir + "/" + de->d_name;
    if (::stat(p.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

void stamp(CacheEntry& e, const struct stat& st) {
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    e.size = st.st_size;
    e.mtime = st.st_mtim;
    e.ctime = st.st_ctim;
}

std::string counterAlias(const std::string& base, unsigned n) {
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string num;
    for (; n; n /= 36) num.insert(num.begin(), kDigits[n % 36]);
    std::size_t dot = base.find('.');
    std::string name = base.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : base.substr(dot);
    std::size_t keep = 7 - std::min<std::size_t>(num.size(), 6);
    std::string r = name.substr(0, std::min(keep, name.find('~'))) + "~" + num;
    return r + ext;
}

int build(const std::string& dir, const struct stat& st, CacheEntry& e) {
    ++gDirectoryReads;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return errno;
    std::vector<std::string> hosts;
    e.unlisted.clear();
    errno = 0;
    while (struct dirent* de = ::readdir(d)) {
        std::string_view n = de->d_name;
        if (n == "." || n == "..") continue;
        if (listable(dir, de))
            hosts.emplace_back(n);
        else
            e.unlisted.emplace(n);
    }
    ::closedir(d);
    std::sort(hosts.begin(), hosts.end());
    std::vector<std::string> bases;
    bases.reserve(hosts.size());
    std::set<std::string> baseSet, taken;
    for (const auto& h : hosts) {
        bases.push_back(baseDosName(h));
        baseSet.insert(bases.back());
    }
    e.names.entries.clear();
    e.byDos.clear();
    e.byHost.clear();
    e.baseCount.clear();
    for (const auto& b : bases) ++e.baseCount[b];
    e.bases = bases;
    e.dirty = false;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        std::string dn = bases[i];
        // The bytewise first holder keeps a name; a later one takes the
        // first variant that is nobody's own name.
        for (unsigned v = 1; taken.count(dn); ++v) {
            // Two base-36 characters give 1296 aliases per name stem; past
            // them a longer counter takes the place of the stem's tail.
            dn = v <= 4096 ? aliasName(hosts[i], v) : counterAlias(bases[i], v - 4096);
            if (baseSet.count(dn)) dn = bases[i];
        }
        taken.insert(dn);
        e.byDos.emplace(dn, i);
        e.byHost.emplace(hosts[i], i);
        e.names.entries.emplace_back(hosts[i], dn);
    }
    stamp(e, st);
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec& last =
        st.st_ctim.tv_sec > st.st_mtim.tv_sec ||
                (st.st_ctim.tv_sec == st.st_mtim.tv_sec && st.st_ctim.tv_nsec > st.st_mtim.tv_nsec)
            ? st.st_ctim
            : st.st_mtim;
    long long ageNs = (static_cast<long long>(now.tv_sec) - last.tv_sec) * 1000000000LL +
                      (now.tv_nsec - last.tv_nsec);
    e.young = ageNs < 50000000LL;
    return 0;
}

// Puts the entries of a directory changed by this process back in bytewise
// order without holes.
void compact(CacheEntry& e) {
    if (!e.dirty) return;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < e.names.entries.size(); ++i)
        if (!e.names.entries[i].first.empty()) order.push_back(i);
    std::sort(order.begin(), order.end(), [&e](std::size_t a, std::size_t b) {
        return e.names.entries[a].first < e.names.entries[b].first;
    });
    DirNames names;
    std::vector<std::string> bases;
    e.byDos.clear();
    e.byHost.clear();
    for (std::size_t i : order) {
        e.byDos.emplace(e.names.entries[i].second, names.entries.size());
        e.byHost.emplace(e.names.entries[i].first, names.entries.size());
        names.entries.push_back(std::move(e.names.entries[i]));
        bases.push_back(std::move(e.bases[i]));
    }
    e.names = std::move(names);
    e.bases = std::move(bases);
    e.dirty = false;
}

// The kept listing of a directory, read anew when the directory changed.
// `known` is a status of the directory the caller has just taken.
CacheEntry* entryFor(const std::string& dir, int& err, bool fresh,
                     const struct stat* known = nullptr) {
    struct stat st;
    if (known != nullptr) {
        st = *known;
    } else if (::stat(dir.c_str(), &st) != 0) {
        err = errno;
        return nullptr;
    }
    if (!S_ISDIR(st.st_mode)) {
        err = ENOTDIR;
        return nullptr;
    }
    auto& c = cache();
    auto it = c.find(dir);
    if (it != c.end() && !fresh && !it->second.young && sameStamp(it->second, st))
        return &it->second;
    CacheEntry e;
    err = build(dir, st, e);
    if (it != c.end()) {
        // A listing read again that names everything as before leaves the
        // resolutions through it true.
        compact(it->second);
        const bool same = err == 0 && e.names.entries == it->second.names.entries;
        c.erase(it);
        if (!same) forgetResolvedDirs();
    } else if (c.size() > 256) {
        c.clear();
        forgetResolvedDirs();
    }
    if (err) return nullptr;
    return &(c[dir] = std::move(e));
}

std::string joinHost(const std::string& dir, std::string_view name) {
    if (dir == "/") return "/" + std::string(name);
    return dir + "/" + std::string(name);
}

std::string realOf(const std::string& p) {
    char buf[PATH_MAX];
    if (::realpath(p.c_str(), buf)) return buf;
    return p;
}

bool underDir(const std::string& path, const std::string& dir) {
    if (dir == "/") return true;
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                           path[dir.size()] == '/');
}

std::string spellNew(std::string_view dosComponent) {
    std::string n = truncate83(dosComponent);
    if (namesSetting() == NameCase::Lower)
        for (char& c : n)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return n;
}

}  // namespace

namespace detail {

int listDir(const std::string& hostDir, const DirNames*& out, const struct stat* dirSt) {
    int err = 0;
    CacheEntry* e = entryFor(hostDir, err, false, dirSt);
    if (!e) return err;
    compact(*e);
    out = &e->names;
    return 0;
}

int findListed(const std::string& hostDir, const struct stat* dirSt, const std::string& dosName,
               const std::pair<std::string, std::string>*& found) {
    found = nullptr;
    int err = 0;
    CacheEntry* e = entryFor(hostDir, err, false, dirSt);
    if (!e) return err;
    // The index points into the entries as they stand, holes and all: no
    // need to put them in order (which costs the whole directory) for one.
    auto it = e->byDos.find(dosName);
    if (it != e->byDos.end()) found = &e->names.entries[it->second];
    return 0;
}

int dosNameOf(const std::string& hostDir, const std::string& hostName, std::string& dosName) {
    dosName.clear();
    int err = 0;
    CacheEntry* e = entryFor(hostDir, err, false);
    if (!e) return err;
    auto it = e->byHost.find(hostName);
    if (it != e->byHost.end()) dosName = e->names.entries[it->second].second;
    return 0;
}

int lookup(const std::string& hostDir, std::string_view dosName, std::string& hostName) {
    struct stat lst;
    return lookupIn(hostDir, nullptr, dosName, hostName, lst);
}

int lookupIn(const std::string& hostDir, const struct stat* dirSt, std::string_view dosName,
             std::string& hostName, struct stat& lst, int dirFd) {
    hostName.clear();
    std::string key = upper(truncate83(dosName));
    for (int pass = 0; pass < 2; ++pass) {
        int err = 0;
        CacheEntry* e = entryFor(hostDir, err, pass == 1, pass == 0 ? dirSt : nullptr);
        if (!e) return err;
        auto it = e->byDos.find(key);
        if (it != e->byDos.end()) {
            const std::string& h = e->names.entries[it->second].first;
            const int got = dirFd >= 0 ? ::fstatat(dirFd, h.c_str(), &lst, AT_SYMLINK_NOFOLLOW)
                                       : ::lstat(joinHost(hostDir, h).c_str(), &lst);
            if (got == 0) {
                hostName = h;
                return 0;
            }
        } else if (pass == 0) {
            return 0;  // the listing is current: the name is not there
        }
    }
    return 0;
}

bool maybeUnlisted(const std::string& hostDir, const std::string& hostName) {
    auto& c = cache();
    auto it = c.find(hostDir);
    return it == c.end() || it->second.unlisted.count(hostName) != 0;
}

void invalidateDir(const std::string& hostDir) {
    cache().erase(hostDir);
    forgetResolvedDirs();
}

// A new entry whose name nobody in the directory holds takes its own name
// and changes no other name, so it is added to what is known; anything else
// makes the directory be read again. This keeps making many files in one
// directory linear.
void noteAdded(const std::string& hostDir, const std::string& hostName, const struct stat* dirSt) {
    auto& c = cache();
    auto it = c.find(hostDir);
    if (it == c.end()) return;
    CacheEntry& e = it->second;
    struct stat st;
    if (dirSt) st = *dirSt;
    std::string base = baseDosName(hostName);
    if (e.byHost.count(hostName) || e.byDos.count(base) || e.unlisted.count(hostName) ||
        (!dirSt && ::stat(hostDir.c_str(), &st) != 0)) {
        dropEntry(it);
        return;
    }
    std::size_t i = e.names.entries.size();
    e.names.entries.emplace_back(hostName, base);
    e.bases.push_back(base);
    e.byDos.emplace(base, i);
    e.byHost.emplace(hostName, i);
    ++e.baseCount[base];
    e.dirty = true;
    e.young = false;
    stamp(e, st);
}

// An entry that held its own name alone can go without changing another
// name; a variant or a shared name makes the directory be read again.
namespace {

// The removal of noteRemoved; the directory's new time stamp is taken only
// when `stampAfter` (a change that follows at once takes it).
void forgetListed(const std::string& hostDir, const std::string& hostName, bool stampAfter) {
    auto& c = cache();
    auto it = c.find(hostDir);
    if (it == c.end()) return;
    CacheEntry& e = it->second;
    auto h = e.byHost.find(hostName);
    struct stat st;
    if (h == e.byHost.end() || (stampAfter && ::stat(hostDir.c_str(), &st) != 0)) {
        dropEntry(it);
        return;
    }
    std::size_t i = h->second;
    std::string base = e.bases[i];
    if (e.names.entries[i].second != base || e.baseCount[base] != 1) {
        dropEntry(it);
        return;
    }
    e.baseCount.erase(base);
    e.byDos.erase(base);
    e.byHost.erase(h);
    e.names.entries[i].first.clear();
    e.dirty = true;
    if (!stampAfter) return;
    e.young = false;
    stamp(e, st);
}

}  // namespace

void noteRemoved(const std::string& hostDir, const std::string& hostName) {
    forgetListed(hostDir, hostName, true);
}

void noteMoved(const std::string& hostDir, const std::string& from, const std::string& to) {
    forgetListed(hostDir, from, false);
    noteAdded(hostDir, to);
}
// An entry that replaced one of the same host name (a rename over it)
// changes no name of the directory.
void noteReplaced(const std::string& hostDir, const std::string& hostName) {
    auto& c = cache();
    auto it = c.find(hostDir);
    if (it == c.end()) return;
    CacheEntry& e = it->second;
    struct stat st;
    if (!e.byHost.count(hostName) || ::stat(hostDir.c_str(), &st) != 0) {
        dropEntry(it);
        return;
    }
    e.young = false;
    stamp(e, st);
}

void invalidateAllDirs() {
    cache().clear();
    forgetResolvedDirs();
}

bool insideDrive(char drive, const std::string& hostPath) {
    std::string root = diskDir(drive);
    if (root.empty()) return false;
    return underDir(realOf(hostPath), realOf(root));
}

namespace {

// The host directory of the DOS directory `key` (every component but the
// last of a resolved path) when it was resolved before and is still there;
// `st` receives its status.
const ResolvedDir* knownDir(const std::string& key, const std::string& root, struct stat& st) {
    auto& r = resolvedDirs();
    auto it = r.find(key);
    if (it == r.end()) return nullptr;
    const ResolvedDir& d = it->second;
    if (d.root != root || ::stat(d.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_dev != d.dev || st.st_ino != d.ino) {
        r.erase(it);
        return nullptr;
    }
    return &d;
}

void rememberDir(const std::string& key, const std::string& root, const std::string& host,
                 bool escapes, bool throughLink, const struct stat& st) {
    auto& r = resolvedDirs();
    if (r.size() > 4096) r.clear();
    r[key] = ResolvedDir{root, host, escapes, throughLink, st.st_dev, st.st_ino};
}

// The last component of a path, `comp` upper-case and `spell` as the
// caller wrote it, in the host directory `dir` (open as `dirFd`, or -1)
// whose status is `dirSt`: fills `out` from its parent on.
int resolveLast(const std::string& dir, const struct stat& dirSt, int dirFd, std::string_view comp,
                std::string_view spell, const std::string& root, bool allowNew, bool probeUnlisted,
                Resolved& out) {
    std::string c = truncate83(comp);
    if (!validName(c)) return allowNew ? kPathNotFound : kFileNotFound;
    std::string hostName;
    struct stat lst {};
    int err = lookupIn(dir, &dirSt, c, hostName, lst, dirFd);
    if (err) return err == ENOENT || err == ENOTDIR ? kPathNotFound : errnoToDos(err);
    out.hostParent = dir;
    out.parentSt = dirSt;
    if (hostName.empty()) {
        if (!allowNew) return kFileNotFound;
        out.hostName = spellNew(spell);
        out.host = joinHost(dir, out.hostName);
        // An entry the listing leaves out (a dangling link, a device) is not
        // to be written through. The listing just judged current knows the
        // names it left out, so a free name costs no look.
        if (probeUnlisted && maybeUnlisted(dir, out.hostName) &&
            (dirFd >= 0 ? ::fstatat(dirFd, out.hostName.c_str(), &lst, AT_SYMLINK_NOFOLLOW)
                        : ::lstat(out.host.c_str(), &lst)) == 0)
            out.escapes = out.unlisted = true;
        return kOk;
    }
    out.hostName = hostName;
    out.host = joinHost(dir, hostName);
    if (S_ISLNK(lst.st_mode)) {
        out.isLink = true;
        if (!underDir(realOf(out.host), realOf(root))) out.escapes = true;
        if (::stat(out.host.c_str(), &out.st) != 0) return kFileNotFound;
    } else {
        out.st = lst;
    }
    out.exists = true;
    return kOk;
}

}  // namespace

std::uint64_t resolvedGeneration() {
    return gResolvedGeneration;
}

int resolveIn(const OpenDir& dir, const struct stat& dirSt, std::string_view name, bool allowNew,
              Resolved& out, bool probeUnlisted) {
    // Anything but one plain name goes the whole way, as any path does.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("\\/:") != std::string_view::npos) {
        std::string whole = dir.dos;
        if (!dir.isRoot) whole += '\\';
        whole.append(name.data(), name.size());
        return resolve(whole, allowNew, out, probeUnlisted);
    }
    out = Resolved();
    const std::string comp = upper(name);
    out.drive = dir.drive;
    out.dos.reserve(dir.dos.size() + 1 + comp.size());
    out.dos = dir.dos;
    if (!dir.isRoot) out.dos += '\\';
    out.dos += comp;
    if (out.dos.size() > kMaxPath) return kPathNotFound;
    out.escapes = dir.escapes;
    out.throughLink = dir.throughLink;
    return resolveLast(dir.host, dirSt, dir.fd, comp, name, dir.root, allowNew, probeUnlisted, out);
}

int resolve(std::string_view dosPath, bool allowNew, Resolved& out, bool probeUnlisted) {
    out = Resolved();
    if (dosPath.empty() || dosPath.size() > 4 * kMaxPath) return kPathNotFound;
    std::string spelled = expandKeepCase(dosPath);
    std::string full = upper(spelled);
    if (full.size() > kMaxPath) return kPathNotFound;
    char drive = full[0];
    std::string root = diskDir(drive);
    if (root.empty()) return kPathNotFound;
    out.drive = drive;
    out.dos = full;
    if (full.size() > 3 && full.back() == '\\') {
        full.pop_back();
        spelled.pop_back();
        out.dos = full;
    }
    std::vector<std::string> comps, spells;
    for (std::size_t i = 3; i < full.size();) {
        std::size_t j = full.find('\\', i);
        if (j == std::string::npos) j = full.size();
        comps.push_back(full.substr(i, j - i));
        spells.push_back(spelled.substr(i, j - i));
        i = j + 1;
    }
    // The directory holding the last component, as resolved before.
    std::string dir;
    struct stat dirSt {};
    std::size_t first = 0;
    const std::string dirKey = comps.size() > 1 ? full.substr(0, full.rfind('\\')) : std::string();
    if (!dirKey.empty()) {
        if (const ResolvedDir* known = knownDir(dirKey, root, dirSt)) {
            dir = known->host;
            out.escapes = known->escapes;
            out.throughLink = known->throughLink;
            first = comps.size() - 1;
        }
    }
    if (first == 0) {
        // The drive's directory itself: missing means no disk in the drive.
        for (;;) {
            if (::stat(root.c_str(), &dirSt) == 0 && S_ISDIR(dirSt.st_mode)) break;
            int code;
            if (!askCritical(kCritNotReady, drive, code)) return code;
            root = diskDir(drive);
        }
        dir = root;
    }
    std::string realRoot;
    if (comps.empty()) {
        out.isRoot = true;
        out.exists = true;
        out.host = root;
        out.hostParent = root;
        out.st = dirSt;
        return kOk;
    }
    for (std::size_t k = first; k < comps.size(); ++k) {
        if (k + 1 == comps.size())
            return resolveLast(dir, dirSt, -1, comps[k], spells[k], root, allowNew, probeUnlisted,
                               out);
        std::string c = truncate83(comps[k]);
        if (!validName(c)) return kPathNotFound;
        std::string hostName;
        struct stat lst {};
        int err = lookupIn(dir, &dirSt, c, hostName, lst);
        if (err) return err == ENOENT || err == ENOTDIR ? kPathNotFound : errnoToDos(err);
        if (hostName.empty()) return kPathNotFound;
        std::string next = joinHost(dir, hostName);
        struct stat st = lst;
        if (S_ISLNK(lst.st_mode)) {
            if (::stat(next.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
            out.throughLink = true;
            if (realRoot.empty()) realRoot = realOf(root);
            if (!underDir(realOf(next), realRoot)) out.escapes = true;
        } else if (!S_ISDIR(st.st_mode)) {
            return kPathNotFound;
        }
        dir = next;
        dirSt = st;
        if (k + 2 == comps.size())
            rememberDir(dirKey, root, dir, out.escapes, out.throughLink, dirSt);
    }
    return kPathNotFound;
}

}  // namespace detail

std::uint64_t directoryReads() {
    return gDirectoryReads;
}

int dosNamesOf(std::string_view hostDir, std::vector<std::pair<std::string, std::string>>& names) {
    names.clear();
    const DirNames* d = nullptr;
    int err = listDir(lexicalNormalize(hostDir), d);
    if (err) return setError(errnoToDos(err));
    names = d->entries;
    return setError(kOk);
}

int toHost(std::string_view dosPath, std::string& hostPath) {
    Resolved r;
    int e = resolve(dosPath, false, r);
    hostPath = e ? std::string() : r.host;
    return setError(e);
}

int toHostNew(std::string_view dosPath, std::string& hostPath) {
    Resolved r;
    int e = resolve(dosPath, true, r);
    hostPath = e ? std::string() : r.host;
    return setError(e);
}

int toDos(std::string_view hostPath, std::string& dosPath) {
    dosPath.clear();
    if (hostPath.empty() || hostPath.find('\0') != std::string_view::npos)
        return setError(kPathNotFound);
    std::string p(hostPath);
    if (p[0] != '/') {
        char buf[PATH_MAX];
        if (!::getcwd(buf, sizeof buf)) return setError(kPathNotFound);
        p = std::string(buf) + "/" + p;
    }
    p = lexicalNormalize(p);
    State& s = state();
    // The drive with the longest matching host directory names the path; on
    // a tie the earlier letter wins.
    int best = -1;
    std::size_t bestLen = 0;
    std::string bestRoot;
    for (int i = 0; i < 26; ++i) {
        if (!s.table.drives[i].letter) continue;
        std::string root = diskDir(static_cast<char>('A' + i));
        for (const std::string& cand : {root, realOf(root)}) {
            if (!underDir(p, cand)) continue;
            std::size_t len = cand == "/" ? 0 : cand.size();
            if (best < 0 || len > bestLen) {
                best = i;
                bestLen = len;
                bestRoot = cand;
            }
        }
    }
    if (best < 0) return setError(kPathNotFound);
    std::string d = std::string(1, static_cast<char>('A' + best)) + ":\\";
    std::string rest = p.substr(bestLen);
    std::string dir = bestRoot;
    std::size_t i = 0;
    bool firstComp = true;
    while (i < rest.size()) {
        if (rest[i] == '/') {
            ++i;
            continue;
        }
        std::size_t j = rest.find('/', i);
        if (j == std::string::npos) j = rest.size();
        std::string h = rest.substr(i, j - i);
        i = j;
        std::string dn;
        if (dosNameOf(dir, h, dn) != 0 || dn.empty()) return setError(kPathNotFound);
        if (!firstComp) d += '\\';
        d += dn;
        firstComp = false;
        dir = joinHost(dir, h);
        if (d.size() > kMaxPath) return setError(kPathNotFound);
    }
    dosPath = d;
    return setError(kOk);
}

}  // namespace dos

namespace dos {

using namespace detail;

namespace detail {

OpenDir::~OpenDir() {
    if (fd >= 0) ::close(fd);
}

int Place::resolve(bool allowNew, Resolved& out, bool probeUnlisted,
                   const struct stat* dirSt) const {
    if (!dir) return detail::resolve(path, allowNew, out, probeUnlisted);
    return resolveIn(*dir, dirSt ? *dirSt : dir->st, name, allowNew, out, probeUnlisted);
}

std::string Place::dosPath() const {
    if (!dir) return std::string(path);
    std::string whole = dir->dos;
    if (!dir->isRoot) whole += '\\';
    whole.append(name.data(), name.size());
    return whole;
}

}  // namespace detail

Directory::Directory() = default;
Directory::~Directory() = default;

bool Directory::isOpen() const {
    return d_ && d_->fd >= 0;
}

const std::string& Directory::givenPath() const {
    static const std::string kNone;
    return d_ ? d_->given : kNone;
}

void Directory::close() {
    d_.reset();
}

int Directory::open(std::string_view dosDir) {
    close();
    Resolved r;
    int e = resolve(dosDir, false, r, false);
    // A directory that is not there fails as a directory on the way does.
    if (e == kFileNotFound || (e == kOk && !S_ISDIR(r.st.st_mode))) e = kPathNotFound;
    if (e) return setError(e);
    auto d = std::make_unique<OpenDir>();
    d->fd = ::open(r.host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (d->fd < 0)
        return setError(errno == ENOENT || errno == ENOTDIR ? kPathNotFound : errnoToDos(errno));
    // What was opened is what was resolved, or the path changed meanwhile.
    if (::fstat(d->fd, &d->st) != 0 || d->st.st_dev != r.st.st_dev || d->st.st_ino != r.st.st_ino)
        return setError(kPathNotFound);
    d->drive = r.drive;
    d->given.assign(dosDir.data(), dosDir.size());
    d->dos = r.dos;
    d->host = r.host;
    d->root = diskDir(r.drive);
    d->isRoot = r.isRoot;
    d->escapes = r.escapes;
    d->throughLink = r.throughLink || r.isLink;
    d->generation = resolvedGeneration();
    d_ = std::move(d);
    return setError(kOk);
}

bool Directory::current() {
    if (!isOpen() || d_->generation != resolvedGeneration() || diskDir(d_->drive) != d_->root)
        return false;
    struct stat st;
    if (::stat(d_->host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != d_->st.st_dev ||
        st.st_ino != d_->st.st_ino)
        return false;
    d_->st = st;
    return true;
}

}  // namespace dos
