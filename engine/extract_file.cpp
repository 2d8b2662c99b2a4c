// Directories, names and the final rename of an extracted file.
#include "engine/extract_file.h"

#include "engine/break_signals.h"

namespace engine {

std::string withBackslash(std::string dir) {
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    return dir;
}

std::string dropTrailingPoint(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

bool makeStoredDirs(const std::string& target, const std::string& path) {
    std::string dir = target;
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t end = path.find('\\', pos);
        if (end == std::string::npos) end = path.size();
        dir = withBackslash(dir) + path.substr(pos, end - pos);
        pos = end + 1;
        // A directory that cannot be made shows up when the file is created.
        if (!dos::dirExists(dir)) dos::makeDir(dir);
        if (dos::isSymbolicLink(dir)) return false;
    }
    return true;
}

std::string extractDestination(const std::string& target, const std::string& path,
                               const std::string& name, const std::string& ext) {
    return dropTrailingPoint(withBackslash(target) + path + name + "." + ext);
}

int replaceDestination(const std::string& tempHost, const std::string& dest) {
    std::uint8_t attr = 0;
    if (dos::getAttr(dest, attr) == 0 &&
        (attr & (dos::kReadOnly | dos::kDirectory)) == dos::kReadOnly)
        dos::setAttr(dest, dos::kArchive);
    return dos::placeFile(tempHost, dest, true);
}

std::uint8_t restoredAttributes(std::uint8_t entryAttr) {
    return static_cast<std::uint8_t>(
        entryAttr & (dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive));
}

void beginExtractedFile(EngineHost& host, dos::File& temp, const std::string& dest) {
    EndSignalsHeld held;
    int rc = temp.createSibling(dest);
    if (rc != 0) host.fatal(rc);
    host.setOutput(&temp);
    host.setWriting(&temp, dest);
}

void discardExtractedFile(EngineHost& host, dos::File& temp) {
    host.eraseWriting();
    host.setWriting(nullptr, {});
    if (temp.isOpen()) temp.close();
}

void finishExtractedFile(EngineHost& host, dos::File& temp, const std::string& dest,
                         const qub::EntryHeader& entry, bool keep) {
    const std::string tempHost = temp.hostPath();
    int rc = temp.setTime(entry.dateTime);
    if (rc != 0) host.fatal(rc);
    rc = temp.close();
    if (rc != 0) host.fatal(rc);
    host.setOutput(nullptr);
    if (!keep) {
        host.eraseWriting();
        return;
    }
    rc = replaceDestination(tempHost, dest);
    if (rc != 0) host.fatal(rc);
    host.setWriting(nullptr, {});
    dos::setAttr(dest, restoredAttributes(entry.attr));
}

}  // namespace engine
