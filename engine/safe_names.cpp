// Stored paths and names from an archive are outside input: a component ".."
// or a drive or root at the start would lead an extraction anywhere on the
// machine, and a byte the DOS layer refuses would fail the file's creation.
// They are reduced here to names DOS takes, below the target directory.
#include "engine/safe_names.h"

#include <algorithm>

#include "platform/dos/name_chars.h"

namespace engine {

namespace {

char dosByte(unsigned char c) {
    return dos::validNameChar(c) ? static_cast<char>(c) : '_';
}

}  // namespace

std::string dosNameField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (unsigned char c : field) out += dosByte(c);
    return out;
}

std::string dosPathComponent(std::string_view part) {
    std::string name, ext;
    bool inExt = false, sawByte = false;
    for (unsigned char c : part) {
        if (c == '.' && sawByte && !inExt) {
            inExt = true;
            continue;
        }
        if (c != '.') sawByte = true;
        (inExt ? ext : name) += dosByte(c);
    }
    name.resize(std::min<std::size_t>(name.size(), 8));
    ext.resize(std::min<std::size_t>(ext.size(), 3));
    return ext.empty() ? name : name + "." + ext;
}

std::string safeStoredPath(std::string_view stored) {
    // A drive letter and colon at the start go, then the root.
    if (stored.size() >= 2 && stored[1] == ':') stored.remove_prefix(2);
    std::string out;
    std::size_t pos = 0;
    while (pos <= stored.size()) {
        std::size_t next = stored.find('\\', pos);
        if (next == std::string_view::npos) next = stored.size();
        std::string_view part = stored.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty() || part == "." || part == "..") continue;
        out += dosPathComponent(part);
        out += '\\';
    }
    return out;
}

}  // namespace engine
