// DOS names and paths: 8.3 validity, wildcards, the aliases of host names,
// splitting and expanding DOS paths. Pure string work, no host calls except
// the current directory kept in the layer's state.
#include <cstring>
#include <vector>

#include "platform/dos/internal.h"

namespace dos {
namespace detail {

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::uint32_t fnv1a(std::string_view bytes, std::uint32_t h) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

namespace {

// The components of a path split at `sep`: empty ones and "." are left
// out, and ".." takes away the one before it (never going above the top).
// The views point into `p`.
std::vector<std::string_view> normalComponents(std::string_view p, char sep) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < p.size()) {
        std::size_t j = p.find(sep, i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view c = p.substr(i, j - i);
        if (c.empty() || c == ".") {
        } else if (c == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(c);
        }
        i = j + 1;
    }
    return parts;
}

}  // namespace

std::string lexicalNormalize(std::string_view p) {
    std::string r;
    for (std::string_view c : normalComponents(p, '/')) {
        r += '/';
        r += c;
    }
    return r.empty() ? "/" : r;
}

std::string truncate83(std::string_view c) {
    if (c == "." || c == "..") return std::string(c);
    std::size_t dot = c.find('.');
    std::string_view name = c.substr(0, dot);
    std::string r(name.substr(0, 8));
    if (dot != std::string_view::npos) {
        r += '.';
        r += c.substr(dot + 1, 3);
    }
    return r;
}

// Expands a path keeping the caller's letters; components are cut to 8.3
// only at lookup, so the text here is what the caller wrote.
std::string expandKeepCase(std::string_view in) {
    std::string p(in);
    for (char& c : p)
        if (c == '/') c = '\\';
    char drive;
    std::string_view rest = p;
    if (p.size() >= 2 && p[1] == ':' &&
        ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        drive = upper(std::string_view(&p[0], 1))[0];
        rest = std::string_view(p).substr(2);
    } else {
        drive = currentDrive();
    }
    // A trailing '\\' the caller wrote stays, so a directory part stays one.
    bool trailing = rest.size() > 1 && rest.back() == '\\';
    std::string full;
    if (!rest.empty() && rest[0] == '\\') {
        full = std::string(rest);
    } else {
        const std::string& cwd = state().cwd[drive - 'A'];
        full.reserve(cwd.size() + rest.size() + 2);
        full.push_back('\\');
        for (char ch : cwd)
            if (full.back() != '\\' || ch != '\\') full.push_back(ch);
        if (full.back() != '\\') full.push_back('\\');
        full.append(rest.data(), rest.size());
    }
    const std::vector<std::string_view> parts = normalComponents(full, '\\');
    std::string r;
    r += drive;
    r += ":\\";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) r += '\\';
        r += parts[k];
    }
    if (trailing && !parts.empty()) r += '\\';
    return r;
}

}  // namespace detail

using namespace detail;

namespace {

bool nameChar(unsigned char c) {
    return validNameChar(c);
}

bool checkName(std::string_view s, bool wild) {
    std::size_t dot = s.find('.');
    std::string_view name = s.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    auto ok = [wild](std::string_view part, std::size_t max) {
        if (part.empty() || part.size() > max) return false;
        for (unsigned char c : part)
            if (!nameChar(c) && !(wild && (c == '*' || c == '?'))) return false;
        return true;
    };
    if (!ok(name, 8)) return false;
    if (dot != std::string_view::npos && !ok(ext, 3)) return false;
    return true;
}

// The 11-character FCB form DOS matches wildcards on: name and extension
// padded with blanks, '*' filling the rest of its field with '?'.
std::string fcbForm(std::string_view s) {
    std::string r(11, ' ');
    if (s == "." || s == "..") {
        for (std::size_t i = 0; i < s.size(); ++i) r[i] = '.';
        return r;
    }
    std::size_t dot = s.find('.');
    std::string_view name = s.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    auto fill = [&r](std::string_view part, std::size_t at, std::size_t len) {
        for (std::size_t i = 0; i < len && i < part.size(); ++i) {
            if (part[i] == '*') {
                for (std::size_t k = i; k < len; ++k) r[at + k] = '?';
                return;
            }
            char c = part[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            r[at + i] = c;
        }
    };
    fill(name, 0, 8);
    fill(ext, 8, 3);
    return r;
}

const char kBase36[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

bool validName(std::string_view name) {
    return checkName(name, false);
}
bool validPattern(std::string_view pattern) {
    return checkName(pattern, true);
}

bool wildMatch(std::string_view pattern, std::string_view name) {
    if (pattern.empty()) return false;
    std::string p = fcbForm(pattern), n = fcbForm(name);
    for (int i = 0; i < 11; ++i)
        if (p[i] != '?' && p[i] != n[i]) return false;
    return true;
}

std::string aliasName(std::string_view host, unsigned variant) {
    std::uint32_t h = fnv1a(host);
    if (variant) {
        std::string extra(1, '\0');
        extra += std::to_string(variant);
        h = fnv1a(extra, h);
    }
    // Leading points and blanks go; every other character outside the 8.3
    // set (a whole UTF-8 sequence, or one stray byte) becomes '_'.
    std::size_t start = 0;
    while (start < host.size() && host[start] == '.') ++start;
    std::string cleaned;
    for (std::size_t i = start; i < host.size();) {
        unsigned char c = static_cast<unsigned char>(host[i]);
        if (c == ' ') {
            ++i;
            continue;
        }
        if (c == '.') {
            cleaned += '.';
            ++i;
            continue;
        }
        if (c < 0x80) {
            cleaned += nameChar(c) ? static_cast<char>(c) : '_';
            ++i;
            continue;
        }
        std::size_t len = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
        if (c >= 0xF8) len = 1;
        bool good = i + len <= host.size();
        for (std::size_t k = 1; good && k < len; ++k)
            good = (static_cast<unsigned char>(host[i + k]) & 0xC0) == 0x80;
        cleaned += '_';
        i += good ? len : 1;
    }
    std::size_t lastDot = cleaned.rfind('.');
    std::string name = cleaned.substr(0, lastDot);
    std::string ext = lastDot == std::string::npos ? "" : cleaned.substr(lastDot + 1);
    for (char& c : name)
        if (c == '.') c = '_';
    std::string r = upper(name.substr(0, 5));
    r += '~';
    unsigned v = h % 1296;
    r += kBase36[v / 36];
    r += kBase36[v % 36];
    if (!ext.empty()) {
        r += '.';
        r += upper(ext.substr(0, 3));
    }
    return r;
}

std::string baseDosName(std::string_view host) {
    if (validName(host)) return upper(host);
    return aliasName(host, 0);
}

PathParts splitPath(std::string_view path) {
    PathParts r;
    std::size_t cut = path.find_last_of("\\:/");
    std::size_t restAt = cut == std::string_view::npos ? 0 : cut + 1;
    r.dir = std::string(path.substr(0, restAt));
    std::string_view rest = path.substr(restAt);
    // "." and ".." are names, not an extension.
    if (rest == "." || rest == "..") {
        r.name = std::string(rest);
        return r;
    }
    std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos) {
        r.name = std::string(rest);
    } else {
        r.name = std::string(rest.substr(0, dot));
        r.ext = std::string(rest.substr(dot));
    }
    return r;
}

std::string fExpand(std::string_view path) {
    return upper(expandKeepCase(path));
}

}  // namespace dos
