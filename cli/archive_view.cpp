// Reading archives for the command line: the start behind a stub, the walk,
// and the archive window's listing columns.
#include "cli/archive_view.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "cli/line_progress.h"
#include "common/disk_error.h"
#include "common/listing_line.h"
#include "platform/dos/dos.h"

namespace cli {

namespace {

// The host file as a ByteSource, shifted so that offset 0 is `base`.
class HostSource : public qub::ByteSource {
  public:
    // The size is measured once here, so a 5000-byte file with base 1200 presents 3800 bytes. A
    // failed seek, or a base past the end, gives size 0 instead of a wrapped unsigned difference.
    // The descriptor is only borrowed: nothing in this class closes it.
    HostSource(int fd, std::uint64_t base) : fd_(fd), base_(base) {
        off_t end = ::lseek(fd, 0, SEEK_END);
        size_ = end < 0 || static_cast<std::uint64_t>(end) < base ? 0 : end - base;
    }
    std::uint64_t size() override { return size_; }
    // Repeats pread until n bytes are in, because one call may return fewer. A count below n
    // therefore means the file ended, and -1 means an error whose DOS code stays in error_ for
    // ioError(). pread takes its own offset, so the position the constructor left at the end does
    // not matter.
    long long readAt(std::uint64_t offset, void* buf, std::size_t n) override {
        std::size_t got = 0;
        while (got < n) {
            ssize_t r = ::pread(fd_, static_cast<char*>(buf) + got, n - got,
                                static_cast<off_t>(base_ + offset + got));
            if (r < 0) {
                error_ = dos::errnoToDos(errno);
                return -1;
            }
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        return static_cast<long long>(got);
    }
    int ioError() const override { return error_; }

  private:
    int fd_;
    std::uint64_t base_, size_ = 0;
    int error_ = 0;
};

// The compressed bytes of the entry in its own volume.
std::uint64_t ownCompressed(const ListedEntry& e) {
    std::uint64_t min = qub::minimumEntryLength(e.header);
    // Without the comparison, an entryLength below the minimum would wrap to a huge unsigned size
    // and spoil ratios and totals.
    return e.header.entryLength > min ? e.header.entryLength - min : 0;
}

std::uint64_t compressedSize(const ListedEntry& e) {
    // laterParts is what readFurtherVolumes adds up from the following volumes, so a split file
    // counts with every part joined so far.
    return ownCompressed(e) + e.laterParts;
}

// Brings patterns and stored paths to one form: ASCII letters in upper case and backslash as the
// only separator. Bytes above 127 stay as they are.
std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == '/') c = '\\';
    }
    return s;
}

}  // namespace

// The caller keeps ownership of fd. Neither the volume list nor a name is set here;
// readFurtherVolumes expects the caller to have put the first volume's name in place.
ArchiveContents readContents(int fd, std::uint64_t base) {
    ArchiveContents c;
    HostSource src(fd, base);
    c.problem = qub::checkArchiveHeader(src, c.header);
    if (c.problem != qub::ArchiveProblem::None) {
        c.ioError = src.ioError();
        return c;
    }
    c.comment.assign(c.header.commentLength, '\0');
    // The archive comment is read from byte 12. A short read keeps the bytes that arrived and a
    // failed one leaves the comment empty; the entries are walked in either case.
    long long got = src.readAt(12, c.comment.data(), c.comment.size());
    c.comment.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    qub::WalkResult walk = qub::walkEntries(src, c.header, [&](const qub::ArchiveEntry& e) {
        // The walk counts from the start of the archive, the listing from the start of the host
        // file: with base 1200, an entry at 12 is listed at 1212.
        c.entries.push_back({e.offset + base, e.header, e.path, e.comment});
        return true;
    });
    // Entries gathered before the walk met a problem stay in c, so a damaged archive can still be
    // listed up to that point.
    c.problem = walk.problem;
    c.ioError = walk.ioError;
    return c;
}

std::string problemText(const ArchiveContents& c, const std::string& shortName) {
    switch (c.problem) {
        case qub::ArchiveProblem::None:
            return {};
        case qub::ArchiveProblem::TooShort:
        case qub::ArchiveProblem::NotArchive:
            return qub::engineNotArchiveText(shortName);
        case qub::ArchiveProblem::VersionTooHigh:
            return qub::shellVersionText(c.header.version);
        case qub::ArchiveProblem::IoError:
            return qub::ioErrorText(c.ioError);
        default:
            // Any problem without a case of its own is reported as damage.
            return qub::engineDamagedText(shortName);
    }
}

namespace {

// A file split over volumes is counted once, where it begins, which makes the sum comparable with
// the file count in the first volume's header.
std::uint32_t filesBegun(const std::vector<ListedEntry>& entries) {
    std::uint32_t n = 0;
    for (const ListedEntry& e : entries)
        if ((e.header.flags & qub::kFlagContinuesPrev) == 0) ++n;
    return n;
}

bool goesOn(const std::vector<ListedEntry>& entries) {
    // Only the last entry is asked, since a file that runs into the next volume has to be the last
    // one in its own.
    return !entries.empty() && (entries.back().header.flags & qub::kFlagContinuesNext) != 0;
}

// A further volume carries the first one's header with no file count, no
// total and no comment; anything else is no volume of this set.
bool continuationHeader(const qub::ArchiveHeader& h) {
    return h.fileCount == 0 && h.totalBytes == 0 && h.commentLength == 0;
}

}  // namespace

bool firstVolumeOfSet(const ArchiveContents& c) {
    // Either sign is enough. A header counting 5 files with 3 begun here needs more volumes; a
    // header counting 3 with all 3 begun still does when the last one continues.
    return c.header.fileCount > filesBegun(c.entries) ||
           std::any_of(c.entries.begin(), c.entries.end(), [](const ListedEntry& e) {
               return (e.header.flags & qub::kFlagContinuesNext) != 0;
           });
}

// Appends the entries of volumes 1, 2 and so on to a set that already holds the first volume's
// contents and its name in volumes. Two values steer the loop: begun, the files started so far,
// and splitFile, whether the last listed file still waits for its next part. Trouble goes into
// problems as text, and what was read before it is kept.
void readFurtherVolumes(ArchiveContents& set, const VolumeOpener& open,
                        std::vector<std::string>& problems) {
    // Bounds the loop when damaged volumes never bring begun up to the header's count.
    constexpr int kLastVolume = 999;
    std::uint32_t begun = filesBegun(set.entries);
    bool splitFile = goesOn(set.entries);
    for (int number = 1; number <= kLastVolume; ++number) {
        // Both conditions are needed. With a count of 3, the first volume may begin 2 files and
        // split the second; volume 1 ends that one and begins the third, and volume 2 is then
        // never opened.
        if (!splitFile && begun >= set.header.fileCount) return;
        const std::string previous = set.volumes.back();
        VolumeFile v = open(number);
        if (v.fd < 0) {
            problems.push_back(
                "volume " + v.name + " is missing: " +
                (splitFile ? qub::entryFullName(set.entries.back().header) + " goes on there"
                           : "the set counts " + std::to_string(set.header.fileCount) +
                                 " files, the volumes up to " + previous + " begin " +
                                 std::to_string(begun)));
            return;
        }
        // Further volumes are read from byte 0, with no stub in front. The descriptor from open
        // belongs to this function and is closed as soon as the contents are in memory.
        ArchiveContents vc = readContents(v.fd, 0);
        ::close(v.fd);
        const std::size_t index = set.volumes.size();
        // The name is recorded even if the volume turns out unreadable, so that index and the
        // volume numbers of later entries keep pointing at the right name.
        set.volumes.push_back(v.name);
        // Damage found during the walk still counts as readable: the entries before it are used,
        // and the problem is reported after the loop over them.
        const bool readable = vc.problem != qub::ArchiveProblem::NotArchive &&
                              vc.problem != qub::ArchiveProblem::TooShort &&
                              vc.problem != qub::ArchiveProblem::VersionTooHigh &&
                              vc.problem != qub::ArchiveProblem::IoError;
        if (!readable || !continuationHeader(vc.header)) {
            problems.push_back(readable ? qub::engineDamagedText(v.name) : problemText(vc, v.name));
            // The chain of parts is broken here, so a part in a later volume must not be joined to
            // the file across the gap.
            splitFile = false;
            continue;
        }
        for (std::size_t i = 0; i < vc.entries.size(); ++i) {
            ListedEntry& e = vc.entries[i];
            const bool part = (e.header.flags & qub::kFlagContinuesPrev) != 0;
            // A part is joined only if it comes first in its volume, is marked as a continuation,
            // a file is waiting and both headers belong to the same file. Otherwise it gets a line
            // of its own.
            if (i == 0 && part && splitFile &&
                qub::samePartsFile(e.header, set.entries.back().header)) {
                // The next part of the file begun before: one line for it,
                // which takes the checksum of the part that ends it.
                ListedEntry& file = set.entries.back();
                // Only data bytes are added, without the part's entry header. Parts of 1000, 700
                // and 300 bytes give laterParts 1000 and a compressed size of 2000.
                file.laterParts += ownCompressed(e);
                ++file.parts;
                if ((e.header.flags & qub::kFlagContinuesNext) == 0) {
                    file.header.checksum = e.header.checksum;
                    file.allParts = true;
                }
                // A middle part leaves this true, so the file can go on through several volumes.
                splitFile = (e.header.flags & qub::kFlagContinuesNext) != 0;
                continue;
            }
            if (i == 0 && splitFile)
                problems.push_back(qub::entryFullName(set.entries.back().header) + " goes on in " +
                                   v.name + ", which does not hold its next part");
            // A part whose first part is not listed (on a damaged volume)
            // still stands for a file of the set.
            if (!part || i == 0) ++begun;
            e.volume = index;
            // Overwritten by each entry, so after the loop it holds the state of the volume's last
            // one.
            splitFile = (e.header.flags & qub::kFlagContinuesNext) != 0;
            set.entries.push_back(std::move(e));
        }
        if (vc.entries.empty()) splitFile = false;
        // The walk stopped early, so the last entry seen may not be the volume's last and its flag
        // cannot announce a part in the next volume.
        if (vc.problem != qub::ArchiveProblem::None) {
            problems.push_back(problemText(vc, v.name));
            splitFile = false;
        }
    }
}

std::string volumesLine(const std::vector<std::string>& volumes) {
    // The list must not be empty, as front() and back() are taken unchecked.
    return " Set of " + std::to_string(volumes.size()) + " volumes: " + volumes.front() + " to " +
           volumes.back();
}

std::string listingLine(const ListedEntry& e) {
    return qub::listingLine(e.header, compressedSize(e), e.offset);
}

std::string listingHeader() {
    return " T Name     Ext      Size Compressed  Ratio    Date      Time    Attr  CPS";
}

// A split file is one entry here, counted once with the compressed bytes of its joined parts.
std::string totalLine(const std::vector<ListedEntry>& entries) {
    std::uint64_t size = 0, compressed = 0;
    for (const ListedEntry& e : entries) {
        size += e.header.size;
        compressed += compressedSize(e);
    }
    char buf[160];
    std::snprintf(
        buf, sizeof buf, " Total: %5zu file(s)  Size: %-9llu  Compessed: %-9llu  Ratio: %5s",
        entries.size(), static_cast<unsigned long long>(size),
        static_cast<unsigned long long>(compressed), qub::ratioText(size, compressed).c_str());
    return buf;
}

namespace {

// How the entry's data is coded, as far as the entry tells: the method
// letter itself is not stored. Every block stored leaves 3 bytes of record
// header per 32000 bytes; that is judged only on an entry whole in this
// file, or a file of a set read with all its parts.
std::string codingText(const ListedEntry& e) {
    const qub::EntryHeader& h = e.header;
    constexpr std::uint64_t kBlock = 32000;
    bool whole = (h.flags & (qub::kFlagContinuesNext | qub::kFlagContinuesPrev)) == 0 || e.allParts;
    // Rounds up to whole blocks: 70000 bytes make 3 blocks, so a stored entry of that size takes
    // 70009 bytes.
    std::uint64_t blocks = (h.size + kBlock - 1) / kBlock;
    // Size 0 is excluded because 0 equals 0 + 3 * 0 and an empty file would pass as stored. This
    // test comes before the flag, so a stored entry is called stored whatever its tables flag
    // says.
    if (whole && h.size > 0 && compressedSize(e) == h.size + 3 * blocks) return "stored";
    if (h.flags & qub::kFlagFixedTables) return "fixed codes (method s)";
    return "own code tables (method f, l, n or m)";
}

// Both verboseLine and the flags array of listingJson use these words, so rewording one changes
// the JSON output too.
std::vector<std::string> flagWords(const qub::EntryHeader& h) {
    std::vector<std::string> words;
    if (h.flags & qub::kFlagContinuesNext) words.emplace_back("continues-next-volume");
    if (h.flags & qub::kFlagContinuesPrev) words.emplace_back("continues-previous-volume");
    if (h.flags & qub::kFlagPassword) words.emplace_back("password");
    if (h.flags & qub::kFlagFixedTables) words.emplace_back("fixed-codes");
    if (h.commentLength != 0) words.emplace_back("comment");
    return words;
}

std::string hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// A JSON string of code page 437 bytes: shown as UTF-8, then escaped.
std::string jsonText(std::string_view cp437) {
    std::string out = "\"";
    for (char ch : shown(cp437)) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fall into the
        // control character branch below.
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string isoDate(std::uint32_t dateTime) {
    const dos::DateTime t = dos::unpackTime(dateTime);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

std::string attributeLetters(std::uint8_t attr) {
    std::string out;
    if (attr & dos::kReadOnly) out += 'R';
    if (attr & dos::kHidden) out += 'H';
    if (attr & dos::kSystem) out += 'S';
    if (attr & dos::kArchive) out += 'A';
    return out;
}

}  // namespace

std::string verboseLine(const ListedEntry& e) {
    std::vector<std::string> words = flagWords(e.header);
    std::string flags;
    for (const std::string& w : words) flags += (flags.empty() ? "" : " ") + w;
    char head[64];
    // The raw flags byte is printed ahead of the words, so bits that flagWords has no word for
    // still show.
    std::snprintf(head, sizeof head, "%02Xh", e.header.flags);
    return "      Path: " + (e.path.empty() ? std::string("(none)") : shown(e.path)) +
           "  Coding: " + codingText(e) + "  CRC: " + hex32(e.header.checksum) +
           "  Flags: " + head + (flags.empty() ? "" : " " + flags);
}

std::string listingJson(const ArchiveContents& c, const std::string& archiveName) {
    std::string volumes;
    for (const std::string& v : c.volumes) volumes += (volumes.empty() ? "" : ", ") + jsonText(v);
    std::string out = "{\n  \"archive\": " + jsonText(archiveName) + ",\n  \"volumes\": [" +
                      volumes + "],\n  \"version\": \"" + qub::versionText(c.header.version) +
                      "\",\n  \"comment\": " + jsonText(c.comment) + ",\n  \"entries\": [";
    std::uint64_t size = 0, compressed = 0;
    bool first = true;
    for (const ListedEntry& e : c.entries) {
        const qub::EntryHeader& h = e.header;
        size += h.size;
        compressed += compressedSize(e);
        std::string flags;
        for (const std::string& w : flagWords(h))
            flags += (flags.empty() ? "\"" : ", \"") + w + "\"";
        // The separator goes before each entry but the first, as JSON allows no comma after the
        // last.
        out += first ? "\n" : ",\n";
        first = false;
        // The volume falls back to the archive's own name when the volume list has no element at
        // the entry's index, as with an empty list.
        out += "    {\"name\": " + jsonText(qub::entryFullName(h)) +
               ", \"path\": " + jsonText(e.path) + ", \"size\": " + std::to_string(h.size) +
               ", \"compressed\": " + std::to_string(compressedSize(e)) + ", \"ratio\": \"" +
               qub::ratioText(h.size, compressedSize(e)) + "\", \"date\": \"" +
               isoDate(h.dateTime) + "\", \"attributes\": \"" + attributeLetters(h.attr) +
               "\", \"flags\": [" + flags + "], \"checksum\": \"" + hex32(h.checksum) +
               "\", \"volume\": " +
               jsonText(e.volume < c.volumes.size() ? c.volumes[e.volume] : archiveName) +
               ", \"parts\": " + std::to_string(e.parts) +
               ", \"offset\": " + std::to_string(e.offset) +
               ", \"comment\": " + jsonText(e.comment) + "}";
    }
    // With no entries the bracket closes at once, giving [] on one line.
    out += first ? "]," : "\n  ],";
    out += "\n  \"totals\": {\"files\": " + std::to_string(c.entries.size()) +
           ", \"size\": " + std::to_string(size) +
           ", \"compressed\": " + std::to_string(compressed) + ", \"ratio\": \"" +
           qub::ratioText(size, compressed) + "\"}\n}\n";
    return out;
}

bool entryMatches(const std::string& pattern, const ListedEntry& e) {
    std::string p = upper(pattern);
    std::string name = qub::entryName(e.header);
    std::string ext = qub::entryExtension(e.header);
    std::string full = ext.empty() ? name : name + "." + ext;
    std::size_t cut = p.rfind('\\');
    // A pattern without a directory matches the name in whatever directory the entry lies.
    if (cut == std::string::npos) return dos::wildMatch(p, full);
    std::string dir = p.substr(0, cut + 1);
    std::string path = upper(e.path);
    // One leading backslash is dropped: \DOCS\*.TXT asks for the path DOCS\, and \A.TXT only for
    // entries with an empty path.
    if (dir.size() >= 1 && dir[0] == '\\') dir.erase(0, 1);
    // The directory must be equal as a whole, closing backslash included; wildcards work only in
    // the last component, so DOCS\*.TXT does not reach into DOCS\OLD\.
    return dir == path && dos::wildMatch(p.substr(cut + 1), full);
}

}  // namespace cli
