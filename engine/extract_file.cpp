// Directories, names and the final rename of an extracted file.
#include "engine/extract_file.h"

#include "common/disk_error.h"
#include "engine/break_signals.h"
#include "engine/safe_names.h"

namespace engine {

std::string withBackslash(std::string dir) {
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    return dir;
}

std::string dropTrailingPoint(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

namespace {

// Makes the directories of the (safe) stored path below the target
// directory: empty when all of them stand, else why the entry cannot go
// there.
std::string makeStoredDirs(const std::string& target, const std::string& path) {
    // The entries of one directory come one after the other: when the whole
    // path stands already, as directories and through no link, one look at
    // its last directory settles it.
    dos::PathState whole;
    std::string last = withBackslash(target) + path;
    if (!last.empty() && last.back() == '\\') last.pop_back();
    if (dos::pathState(last, whole) == 0 && whole.kind == dos::PathKind::Directory && !whole.link &&
        !whole.throughLink)
        return {};
    std::string dir = target;
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t end = path.find('\\', pos);
        if (end == std::string::npos) end = path.size();
        dir = withBackslash(dir) + path.substr(pos, end - pos);
        pos = end + 1;
        dos::PathState st;
        int rc = dos::pathState(dir, st);
        if (rc == 0 && st.kind == dos::PathKind::Missing) {
            const int made = dos::makeDir(dir);
            if (made == 0) continue;
            if (dos::pathState(dir, st) != 0 || st.kind == dos::PathKind::Missing)
                return qub::ioErrorText(made);
        }
        if (rc != 0) return qub::ioErrorText(rc);
        if (st.kind != dos::PathKind::Directory) return std::string(kFileInPathText);
        if (st.link) return std::string(kThroughLinkText);
    }
    return {};
}

std::string upperText(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool numberedExtension(const std::string& ext) {
    if (ext.size() != 3) return false;
    for (char c : ext)
        if (c < '0' || c > '9') return false;
    return true;
}

// The DOS directory an entry goes to: the target directory and the stored
// path, with no backslash at its end but for a root.
std::string destinationDir(const std::string& target, const std::string& path) {
    std::string dir = withBackslash(target) + path;
    if (dir.empty()) return ".";
    if (dir.size() > 1 && dir.back() == '\\' && dir[dir.size() - 2] != ':') dir.pop_back();
    return dir;
}

}  // namespace

std::string extractDestination(const std::string& target, const std::string& path,
                               const std::string& name, const std::string& ext) {
    return dropTrailingPoint(withBackslash(target) + path + name + "." + ext);
}

ExtractGuard extractGuard(const std::string& archivePath, const std::string& workDir, bool set) {
    ExtractGuard g;
    dos::PathState st;
    if (dos::pathState(archivePath, st) == 0) {
        g.archive = st.id;
        g.archiveDir = st.parent;
    }
    if (!workDir.empty() && dos::fileId(workDir, g.workDir) != 0) g.workDir = dos::FileId();
    g.archiveName = upperText(dos::splitPath(dos::fExpand(archivePath)).name);
    g.set = set;
    return g;
}

Placement placeEntry(const std::string& target, const std::string& storedPath,
                     const qub::EntryHeader& entry, const ExtractGuard& guard,
                     dos::Directory& dir) {
    const std::string path = safeStoredPath(storedPath);
    const std::string name = dosNameField(qub::entryName(entry));
    const std::string ext = dosNameField(qub::entryExtension(entry));
    Placement p;
    p.dest = extractDestination(target, path, name, ext);
    auto refuse = [&p](std::string_view why) {
        p.why = std::string(kNotExtractedText) + std::string(why);
        return p;
    };
    if (name.empty()) return refuse(kNoNameText);
    // A destination longer than a DOS path may be is not cut to another
    // name, and no directory is made for it.
    if (p.dest.size() > dos::kMaxPath) return refuse(kPathTooLongText);
    // The entries of one directory come one after the other: while the
    // directory the last one went to is still where its path leads, it is
    // neither looked for nor made again.
    const std::string dirPath = destinationDir(target, path);
    if (!(dir.isOpen() && dir.givenPath() == dirPath && dir.current())) {
        dir.close();
        if (!path.empty()) {
            const std::string why = makeStoredDirs(target, path);
            if (!why.empty()) return refuse(why);
        }
        if (int rc = dir.open(dirPath); rc != 0) return refuse(qub::ioErrorText(rc));
    }
    p.name = dropTrailingPoint(name + "." + ext);
    dos::PathState st;
    int rc = dir.state(p.name, st);
    if (rc != 0) return refuse(qub::ioErrorText(rc));
    if (st.kind == dos::PathKind::Directory) return refuse(kDirectoryThereText);
    if (st.kind == dos::PathKind::Other) return refuse(kSpecialFileThereText);
    if (guard.workDir.valid && st.parent == guard.workDir) return refuse(kWorkDirectoryReason);
    if (st.kind == dos::PathKind::File && guard.archive.valid && st.id == guard.archive)
        return refuse(kArchiveItselfReason);
    // A set's further volumes are read later: none is replaced before.
    if (guard.set && guard.archiveDir.valid && st.parent == guard.archiveDir &&
        upperText(name) == guard.archiveName && numberedExtension(ext))
        return refuse(kArchiveItselfReason);
    p.fileThere = st.kind == dos::PathKind::File;
    p.dir = &dir;
    return p;
}

std::string entryShortName(const qub::EntryHeader& entry) {
    return dropTrailingPoint(dosNameField(qub::entryName(entry)) + "." +
                             dosNameField(qub::entryExtension(entry)));
}

int replaceDestination(dos::File& temp, const std::string& tempHost, const Placement& place) {
    std::uint8_t attr = 0;
    if (place.fileThere && dos::getAttr(place.dest, attr) == 0 &&
        (attr & (dos::kReadOnly | dos::kDirectory)) == dos::kReadOnly)
        dos::setAttr(place.dest, dos::kArchive);
    if (temp.unnamed())
        return place.dir ? temp.placeUnnamedIn(*place.dir, place.name, true)
                         : temp.placeUnnamed(place.dest, true);
    return dos::placeFile(tempHost, place.dest, true, false);
}

std::uint8_t restoredAttributes(std::uint8_t entryAttr) {
    return static_cast<std::uint8_t>(
        entryAttr & (dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive));
}

int beginExtractedFile(EngineState& s, EngineHost& host, dos::File& temp, const Placement& place,
                       int made) {
    EndSignalsHeld held;
    int rc = place.dir ? temp.createUnnamedIn(*place.dir, place.name, made)
                       : temp.createUnnamed(place.dest);
    if (rc != 0) {
        if (s.criticalCancelled) host.fatal(rc);
        return rc;
    }
    host.setOutput(&temp);
    host.setWriting(&temp, place.dest);
    return 0;
}

void discardExtractedFile(EngineHost& host, dos::File& temp) {
    host.eraseWriting();
    host.setWriting(nullptr, {});
    if (temp.isOpen()) temp.close();
}

int finishExtractedFile(EngineState& s, EngineHost& host, dos::File& temp, const Placement& place,
                        const qub::EntryHeader& entry, bool keep) {
    const std::string tempHost = temp.hostPath();
    int rc = temp.setTime(entry.dateTime);
    if (rc != 0) host.fatal(rc);
    // The attributes go on before the rename, through the open file, so
    // the destination has them from the moment it stands there.
    if (keep) temp.setAttr(restoredAttributes(entry.attr));
    // A file with no name is given one while it is open; a hidden sibling
    // is closed first and renamed.
    const bool linkOpen = keep && temp.unnamed();
    if (!linkOpen) {
        rc = temp.close();
        if (rc != 0) host.fatal(rc);
    }
    host.setOutput(nullptr);
    if (!keep) {
        host.eraseWriting();
        return 0;
    }
    rc = replaceDestination(temp, tempHost, place);
    if (rc == 0 && linkOpen) {
        rc = temp.close();
        if (rc != 0) host.fatal(rc);
    }
    if (rc != 0) {
        // Something came in the way after the checks (a directory made
        // meanwhile, a file the layer may not replace): this entry fails.
        if (s.criticalCancelled) host.fatal(rc);
        host.eraseWriting();
        return rc;
    }
    host.setWriting(nullptr, {});
    return 0;
}

}  // namespace engine
