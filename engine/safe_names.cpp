// Stored paths and names from an archive are outside input: a component ".."
// or a drive or root at the start would lead an extraction anywhere on the
// machine. They are reduced here to a path below the target directory.
#include "engine/safe_names.h"

namespace engine {

bool unsafeNameByte(unsigned char c) {
    if (c < 0x20 || c == 0x7F) return true;
    switch (c) {
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            return true;
        default:
            return false;
    }
}

std::string safeNamePart(std::string_view part, bool isName) {
    std::string out;
    out.reserve(part.size());
    bool onlyPoints = !part.empty();
    for (unsigned char c : part) {
        if (c != '.') onlyPoints = false;
        out += (unsafeNameByte(c) || c == '\\') ? '_' : static_cast<char>(c);
    }
    if (isName && onlyPoints && out.size() <= 2) out.assign(out.size(), '_');
    return out;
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
        for (unsigned char c : part) out += unsafeNameByte(c) ? '_' : static_cast<char>(c);
        out += '\\';
    }
    return out;
}

}  // namespace engine
