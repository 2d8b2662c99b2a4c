// Byte layout, name fields and messages of the archive format.
#include "common/archive_format.h"

#include <algorithm>
#include <cstring>

namespace qub {

namespace {

// Stores the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The text ends at the first zero byte or at the field's full width, so a name that fills its
// field needs no terminator.
template <std::size_t N>
std::string fieldText(const std::array<std::uint8_t, N>& f) {
    std::string s;
    for (std::uint8_t c : f) {
        if (c == 0) break;
        s.push_back(static_cast<char>(c));
    }
    return s;
}

}  // namespace

// Fields are placed by explicit offset, so struct padding never reaches the disk.
// parseArchiveHeader must use the same offsets.
ArchiveHeaderBytes buildArchiveHeader(const ArchiveHeader& h) {
    ArchiveHeaderBytes b{};
    put16(&b[0], h.magic);
    b[2] = h.version;
    b[3] = h.reserved;
    put16(&b[4], h.fileCount);
    put32(&b[6], h.totalBytes);
    put16(&b[10], h.commentLength);
    return b;
}

// True means only that enough bytes were there; magic and version are stored unjudged for the
// caller to check. On false, out is left as it was.
bool parseArchiveHeader(const std::uint8_t* bytes, std::size_t size, ArchiveHeader& out) {
    if (size < kArchiveHeaderSize) return false;
    out.magic = get16(bytes);
    out.version = bytes[2];
    out.reserved = bytes[3];
    out.fileCount = get16(bytes + 4);
    out.totalBytes = get32(bytes + 6);
    out.commentLength = get16(bytes + 10);
    return true;
}

// The high four bits are the major number and the low four the minor: 0x25 gives "2.5" and 0x1A
// gives "1.10".
std::string versionText(std::uint8_t version) {
    return std::to_string(version >> 4) + "." + std::to_string(version & 0x0F);
}

// The fields are packed without gaps, so the checksum sits at odd offset 17. The name takes bytes
// 21 to 28, the extension 29 to 31, and the comment length ends at byte 34. A change here needs
// the same change in parseEntryHeader.
EntryHeaderBytes buildEntryHeader(const EntryHeader& h) {
    EntryHeaderBytes b{};
    put16(&b[0], h.tag);
    put32(&b[2], h.entryLength);
    put32(&b[6], h.size);
    put32(&b[10], h.dateTime);
    b[14] = h.attr;
    b[15] = h.flags;
    b[16] = h.skipFlags;
    put32(&b[17], h.checksum);
    std::copy(h.name.begin(), h.name.end(), b.begin() + 21);
    std::copy(h.ext.begin(), h.ext.end(), b.begin() + 29);
    b[32] = h.pathLength;
    put16(&b[33], h.commentLength);
    return b;
}

// Checks the size but not the tag, and takes the lengths as they stand, so the caller has to
// compare them with the file.
bool parseEntryHeader(const std::uint8_t* bytes, std::size_t size, EntryHeader& out) {
    if (size < kEntryHeaderSize) return false;
    out.tag = get16(bytes);
    out.entryLength = get32(bytes + 2);
    out.size = get32(bytes + 6);
    out.dateTime = get32(bytes + 10);
    out.attr = bytes[14];
    out.flags = bytes[15];
    out.skipFlags = bytes[16];
    out.checksum = get32(bytes + 17);
    std::copy(bytes + 21, bytes + 29, out.name.begin());
    std::copy(bytes + 29, bytes + 32, out.ext.begin());
    out.pathLength = bytes[32];
    out.commentLength = get16(bytes + 33);
    return true;
}

std::string entryName(const EntryHeader& h) {
    return fieldText(h.name);
}
std::string entryExtension(const EntryHeader& h) {
    return fieldText(h.ext);
}

// Without an extension no dot is added, so a name stored from "README." comes back as "README".
std::string entryFullName(const EntryHeader& h) {
    std::string ext = entryExtension(h);
    return ext.empty() ? entryName(h) : entryName(h) + "." + ext;
}

// Splits at the last dot and cuts each part to its field: "LONGFILENAME.TEXT" is stored as
// "LONGFILE" and "TEX". Zeroing both fields first ends shorter names and clears what an earlier
// name left.
void setEntryName(EntryHeader& h, std::string_view fileName) {
    h.name.fill(0);
    h.ext.fill(0);
    std::size_t dot = fileName.rfind('.');
    // Without a dot, rfind gives npos and this takes the whole name as the base.
    std::string_view base = fileName.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : fileName.substr(dot + 1);
    for (std::size_t i = 0; i < base.size() && i < kNameFieldSize; ++i)
        h.name[i] = static_cast<std::uint8_t>(base[i]);
    for (std::size_t i = 0; i < ext.size() && i < kExtFieldSize; ++i)
        h.ext[i] = static_cast<std::uint8_t>(ext[i]);
}

// Keeps only the directory part, with its closing backslash, and makes it relative:
// "C:\DATA\SUB\A.TXT" gives "DATA\SUB\", "..\X\A.TXT" gives "X\", and a bare file name gives an
// empty path.
std::string storedPath(std::string_view item) {
    std::size_t slash = item.rfind('\\');
    std::string_view dir =
        slash == std::string_view::npos ? std::string_view{} : item.substr(0, slash + 1);
    // The drive goes first, since the loop below looks only at the front and would stop at the
    // letter, leaving the root backslash in place.
    if (dir.size() >= 2 && dir[1] == ':') dir.remove_prefix(2);
    while (!dir.empty() && (dir.front() == '.' || dir.front() == '\\')) dir.remove_prefix(1);
    if (dir.size() > kMaxStoredPath) dir = dir.substr(0, kMaxStoredPath);
    return std::string(dir);
}

// Right-aligns the name: "A.TXT" gets seven blanks in front. A name longer than 12 is not cut.
std::string nameField12(std::string_view shortName) {
    std::string s(shortName);
    if (s.size() < 12) s.insert(0, 12 - s.size(), ' ');
    return s;
}

std::string engineNotArchiveText(std::string_view shortName) {
    return std::string(shortName) + " is not QUB Archive";
}

std::string engineDamagedText(std::string_view shortName) {
    return " Structure of " + std::string(shortName) + " is damaged";
}

namespace {
// printf's "%-Ns": left-aligned, padded with blanks to at least N.
std::string leftField(std::string_view s, std::size_t width) {
    std::string r(s);
    if (r.size() < width) r.append(width - r.size(), ' ');
    return r;
}
}  // namespace

std::string shellNotArchiveText(std::string_view name12) {
    // Built by appending: g++ 12 at -O3 takes the one-character prefix form
    // for an overlapping copy and warns (-Wrestrict) where there is none.
    std::string r = " ";
    r += leftField(name12, 12);
    r += " is not QUB archive";
    return r;
}

// The version is padded to three characters, which "2.5" fills exactly; a longer one such as
// "1.10" is kept whole.
std::string shellVersionText(std::uint8_t version) {
    return " QUB " + leftField(versionText(version), 3) + " or higher is required";
}

std::string shellDamagedText(std::string_view name12) {
    return " Structure of " + leftField(name12, 12) + " is damaged";
}

// Both texts are literals, so the returned view stays valid after the call.
std::string_view tooManyFilesText(bool selfExtracting) {
    return selfExtracting ? " Self extracting archive can hold at most 65535 files"
                          : " Multiple volume archive can hold at most 65535 files";
}

}  // namespace qub
