// Directory search, first and next, with DOS semantics: normal files always
// match; hidden, system and directory entries only when the search
// attribute asks for them; wildcards on the 8.3 name. Entries come in the
// bytewise order of their host names, with "." and ".." first in a
// subdirectory, so listings are the same on every machine.
#include <unistd.h>

#include "platform/dos/internal.h"

namespace dos {

using namespace detail;

namespace {

bool wanted(std::uint8_t entry, std::uint8_t search) {
    constexpr std::uint8_t kSpecial = kHidden | kSystem | kDirectory;
    return (entry & kSpecial & ~search) == 0;
}

void take(SearchRec& rec) {
    const SearchRec::Found& f = rec.pending[rec.next++];
    rec.name = f.name;
    rec.attr = f.attr;
    rec.time = f.time;
    rec.size = f.size;
    rec.hostName = f.hostName;
    rec.link = f.link;
    if (f.hostName.empty())
        rec.hostPath = rec.hostDir;
    else
        rec.hostPath = rec.hostDir == "/" ? "/" + f.hostName : rec.hostDir + "/" + f.hostName;
}

}  // namespace

int findFirst(std::string_view pattern, std::uint8_t attr, SearchRec& rec) {
    rec = SearchRec();
    if (pattern.empty() || pattern.size() > 4 * kMaxPath) return setError(kPathNotFound);
    std::string full = fExpand(pattern);
    if (full.size() > kMaxPath) return setError(kPathNotFound);
    PathParts parts = splitPath(full);
    std::string mask = parts.name + parts.ext;
    // A search for the volume label alone finds nothing: drives have none.
    if (mask.empty() || attr == kVolumeId) return setError(kNoMoreFiles);
    if (!validPattern(mask) && mask != "." && mask != "..") return setError(kNoMoreFiles);
    for (;;) {
        Resolved dir;
        int e = resolve(parts.dir, false, dir);
        if (e) return setError(kPathNotFound);
        if (!S_ISDIR(dir.st.st_mode)) return setError(kPathNotFound);
        if (int f = checkFault(dir.host, dir.drive)) {
            if (f < 0) continue;
            return setError(f);
        }
        // A name without wildcards is looked up, not matched against every
        // entry: searching for one file costs the same in any directory.
        const bool single =
            mask.find_first_of("*?") == std::string::npos && mask != "." && mask != "..";
        const DirNames* names = nullptr;
        DirNames one;
        int err = 0;
        if (single) {
            const std::pair<std::string, std::string>* found = nullptr;
            err = findListed(dir.host, &dir.st, mask, found);
            if (found != nullptr) one.entries.push_back(*found);
            names = &one;
        } else {
            err = listDir(dir.host, names, &dir.st);
        }
        if (err) {
            int h = hostFailure(err, dir.drive, false);
            if (h < 0) continue;
            return setError(kPathNotFound);
        }
        rec.hostDir = dir.host;
        std::uint32_t dirTime = dosTimeFromHost(dir.st.st_mtim.tv_sec);
        if (!dir.isRoot && (attr & kDirectory)) {
            for (const char* dot : {".", ".."}) {
                if (!wildMatch(mask, dot)) continue;
                rec.pending.push_back({dot, "", kDirectory, dirTime, 0, false});
            }
        }
        for (const auto& [host, dosName] : names->entries) {
            if (!wildMatch(mask, dosName)) continue;
            std::string hp = dir.host == "/" ? "/" + host : dir.host + "/" + host;
            // The entry itself first: only a link needs a second look, at
            // what it points to.
            struct stat st;
            if (::lstat(hp.c_str(), &st) != 0) continue;
            const bool link = S_ISLNK(st.st_mode);
            if (link && ::stat(hp.c_str(), &st) != 0) continue;
            if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
            std::uint8_t a = attrOf(hp, host, st);
            if (!wanted(a, attr)) continue;
            rec.pending.push_back({dosName, host, a, dosTimeFromHost(st.st_mtim.tv_sec),
                                   S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size),
                                   link});
        }
        break;
    }
    if (rec.pending.empty()) return setError(kNoMoreFiles);
    take(rec);
    return setError(kOk);
}

int findNext(SearchRec& rec) {
    if (rec.next >= rec.pending.size()) return setError(kNoMoreFiles);
    take(rec);
    return setError(kOk);
}

}  // namespace dos
