// Directories, names and the final rename of an extracted file.
#include "engine/extract_file.h"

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

std::string extractTempPath(const std::string& dest, const std::string& name) {
    return dos::splitPath(dest).dir + (name.empty() ? "_" : name) + ".&&&";
}

int replaceDestination(const std::string& tempPath, const std::string& dest) {
    std::uint8_t attr = 0;
    if (dos::getAttr(dest, attr) == 0 &&
        (attr & (dos::kReadOnly | dos::kDirectory)) == dos::kReadOnly)
        dos::setAttr(dest, dos::kArchive);
    return dos::replaceFile(tempPath, dest);
}

std::uint8_t restoredAttributes(std::uint8_t entryAttr) {
    return static_cast<std::uint8_t>(
        entryAttr & (dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive));
}

void beginExtractedFile(EngineHost& host, dos::File& temp, const std::string& tempPath) {
    int rc = temp.create(tempPath);
    if (rc != 0) host.fatal(rc);
    host.setOutput(&temp);
    host.setWriting(&temp, tempPath);
}

void discardExtractedFile(EngineHost& host, dos::File& temp, const std::string& tempPath) {
    temp.close();
    dos::erase(tempPath);
    host.setWriting(nullptr, {});
}

void finishExtractedFile(EngineHost& host, dos::File& temp, const std::string& tempPath,
                         const std::string& dest, const qub::EntryHeader& entry, bool keep) {
    int rc = temp.setTime(entry.dateTime);
    if (rc != 0) host.fatal(rc);
    rc = temp.close();
    if (rc != 0) host.fatal(rc);
    host.setOutput(nullptr);
    if (!keep) {
        host.setWriting(nullptr, {});
        dos::erase(tempPath);
        return;
    }
    rc = replaceDestination(tempPath, dest);
    if (rc != 0) host.fatal(rc);
    host.setWriting(nullptr, {});
    dos::setAttr(dest, restoredAttributes(entry.attr));
}

}  // namespace engine
