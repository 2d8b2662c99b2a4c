// The QUB archive container: the 12-byte archive header with its optional
// comment, then a chain of entries, each a 35-byte entry header, the stored
// directory path, an optional file comment and the compressed data.
//
// Headers are plain records with named fields; buildArchiveHeader /
// parseArchiveHeader and buildEntryHeader / parseEntryHeader are the only
// places that know the byte layout (all numbers little-endian). Whether the
// bytes of a file make a sound archive is judged in common/archive_reader.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qub {

// ---- Archive header --------------------------------------------------------

constexpr std::size_t kArchiveHeaderSize = 12;
constexpr std::uint8_t kArchiveMagic0 = 0xAD;
constexpr std::uint8_t kArchiveMagic1 = 0x36;  // '6'; bytes 0-1 read as 13997
constexpr std::uint16_t kArchiveMagic = 13997;
constexpr std::uint8_t kArchiveVersion = 0x22;  // every new archive: version 2.2
constexpr std::size_t kMaxArchiveComment = 8192;

struct ArchiveHeader {
    std::uint16_t magic = kArchiveMagic;
    std::uint8_t version = kArchiveVersion;
    std::uint8_t reserved = 0;
    std::uint16_t fileCount = 0;      // set by the self-extracting and multiple-volume writers
    std::uint32_t totalBytes = 0;     // likewise
    std::uint16_t commentLength = 0;  // bytes of archive comment that follow the header
};

// The header's file count is 16 bits: a set or a self-extracting file of
// more files is refused before anything of it is written.
constexpr std::uint32_t kMaxHeaderFileCount = 65535;

using ArchiveHeaderBytes = std::array<std::uint8_t, kArchiveHeaderSize>;

ArchiveHeaderBytes buildArchiveHeader(const ArchiveHeader& h);
// False when fewer than 12 bytes are given. The magic is not judged here.
bool parseArchiveHeader(const std::uint8_t* bytes, std::size_t size, ArchiveHeader& out);
inline bool hasArchiveMagic(const ArchiveHeader& h) {
    return h.magic == kArchiveMagic;
}
// True when the first `n` bytes given begin with the archive tag ADh 36h:
// for a look at the first bytes of a file.
inline bool startsWithArchiveTag(const std::uint8_t* bytes, std::size_t n) {
    return n >= 2 && bytes[0] == kArchiveMagic0 && bytes[1] == kArchiveMagic1;
}
// Versions up to and including 2.2 are read.
inline bool versionAccepted(std::uint8_t version) {
    return version <= kArchiveVersion;
}
// "2.3" for 23h: each nibble as a decimal number, a point between.
std::string versionText(std::uint8_t version);

// ---- Entry header ----------------------------------------------------------

constexpr std::size_t kEntryHeaderSize = 35;
constexpr std::uint16_t kEntryTag = 7316;  // bytes 94h 1Ch
constexpr std::uint8_t kEntryTag0 = 0x94;
constexpr std::uint8_t kEntryTag1 = 0x1C;
constexpr std::size_t kNameFieldSize = 8;
constexpr std::size_t kExtFieldSize = 3;
constexpr std::size_t kMaxStoredPath = 67;

// Entry flags (byte 15).
constexpr std::uint8_t kFlagContinuesNext = 0x01;  // data goes on in the next volume
constexpr std::uint8_t kFlagContinuesPrev = 0x02;  // continues a file begun on the previous volume
constexpr std::uint8_t kFlagPassword = 0x04;       // checksum combined with the password key
constexpr std::uint8_t kFlagFixedTables = 0x08;    // coded with the fixed tables of method 0
// Skip flags (byte 16).
constexpr std::uint8_t kSkipEntry = 0x80;  // every reader passes the entry over

struct EntryHeader {
    std::uint16_t tag = kEntryTag;
    std::uint32_t entryLength = 0;  // 35 + path + comment + compressed data
    std::uint32_t size = 0;         // uncompressed size
    std::uint32_t dateTime = 0;     // DOS time in the low word, DOS date in the high word
    std::uint8_t attr = 0;          // DOS attribute byte
    std::uint8_t flags = 0;         // kFlag...
    std::uint8_t skipFlags = 0;     // kSkipEntry
    std::uint32_t checksum = 0;
    std::array<std::uint8_t, kNameFieldSize> name{};  // zero-padded
    std::array<std::uint8_t, kExtFieldSize> ext{};    // zero-padded, no point
    std::uint8_t pathLength = 0;
    std::uint16_t commentLength = 0;
};

using EntryHeaderBytes = std::array<std::uint8_t, kEntryHeaderSize>;

EntryHeaderBytes buildEntryHeader(const EntryHeader& h);
// False when fewer than 35 bytes are given. The tag is not judged here.
bool parseEntryHeader(const std::uint8_t* bytes, std::size_t size, EntryHeader& out);

// True when two entry headers can be parts of one file of a set: the same
// name, extension, date and time. (The size of a continuation header is
// not relied on: it never changes how much is restored.)
inline bool samePartsFile(const EntryHeader& a, const EntryHeader& b) {
    return a.name == b.name && a.ext == b.ext && a.dateTime == b.dateTime;
}

inline bool hasEntryTag(const EntryHeader& h) {
    return h.tag == kEntryTag;
}
// True when the first `n` bytes given begin with the entry tag: for a search
// that has only the first bytes of a would-be entry.
inline bool startsWithEntryTag(const std::uint8_t* bytes, std::size_t n) {
    return n >= 2 && bytes[0] == kEntryTag0 && bytes[1] == kEntryTag1;
}
inline bool isSkipped(const EntryHeader& h) {
    return (h.skipFlags & kSkipEntry) != 0;
}
// The smallest entry length a sound entry can have with this header's path
// and comment; anything less is damage (and would make a walker loop).
inline std::uint64_t minimumEntryLength(const EntryHeader& h) {
    return kEntryHeaderSize + h.pathLength + h.commentLength;
}

// Name field up to its first zero byte; extension likewise.
std::string entryName(const EntryHeader& h);
std::string entryExtension(const EntryHeader& h);
// Name, point, extension; no point when the extension is empty.
std::string entryFullName(const EntryHeader& h);
// Fills the name and extension fields from an 8.3 file name ("A.TXT",
// "README"); longer parts are cut to the field widths.
void setEntryName(EntryHeader& h, std::string_view fileName);

// The stored form of an item's directory: the directory part of `item`
// (everything up to and including its last backslash), without a leading
// drive letter and colon, without leading '.' and '\' characters, cut to 67
// characters. "..\SRC\A.C" gives "SRC\", "C:\X\Y\B.TXT" gives "X\Y\".
std::string storedPath(std::string_view item);

// ---- Messages ----------------------------------------------------------------

// The archive name as the shell's boxes show it: right-aligned in 12.
std::string nameField12(std::string_view shortName);
// Engine: name + " is not QUB Archive".
std::string engineNotArchiveText(std::string_view shortName);
// Engine: " Structure of " + name + " is damaged".
std::string engineDamagedText(std::string_view shortName);
// Shell: " %-12s is not QUB archive", " QUB %-3s or higher is required",
// " Structure of %-12s is damaged"; the name is given as the shell forms it.
std::string shellNotArchiveText(std::string_view name12);
std::string shellVersionText(std::uint8_t version);
std::string shellDamagedText(std::string_view name12);
// The refusal to read a set from one of its continuation volumes.
constexpr std::string_view kNotFirstVolumeText = "This is not the first file of QUB MVA";

// The refusal of a multiple-volume set or a self-extracting file of more
// files than kMaxHeaderFileCount.
std::string_view tooManyFilesText(bool selfExtracting);

}  // namespace qub
