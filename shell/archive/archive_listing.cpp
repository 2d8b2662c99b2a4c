// Listing lines of archive entries, their sort keys, the Select rules on
// them and the two readers of an open archive.
#include "shell/archive/archive_listing.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "common/archive_file.h"
#include "common/disk_error.h"
#include "common/request_file.h"
#include "shell/dir_listing.h"

namespace shell {
namespace {

// A number field for comparing as text: right-aligned in ten, so that a
// size of ten digits sorts above every shorter one.
std::string numberKey(std::uint64_t v) {
    // Without the padding 950 would sort above 1200 as text; padded, the leading blank puts "
    // 950" below "      1200".
    return qub::rightField(v, 10);
}

// The next field after `pos`: skips the blanks, takes the characters up to
// the next blank.
std::string_view nextToken(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    // At the end of the line the result is empty, which the caller's number and width checks
    // refuse. From 0 in "  120  64" this returns "120" and leaves `pos` at 5, on the next blank.
    return line.substr(start, pos - start);
}

bool toNumber(std::string_view s, std::uint64_t& v) {
    // Nineteen digits are the most that fit in 64 bits whatever their values, so the loop below
    // needs no overflow check.
    if (s.empty() || s.size() > 19) return false;
    v = 0;
    for (char c : s) {
        // A refusal here leaves the digits read so far in `v`: "12x" returns false with `v` at 12,
        // so callers use the value only on true.
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

std::string trimmed(std::string_view s) {
    // Only trailing blanks go; a field of nothing but blanks becomes an empty string.
    std::size_t e = s.size();
    while (e > 0 && s[e - 1] == ' ') --e;
    return std::string(s.substr(0, e));
}

}  // namespace

// Name and extension are cut by column because either may be blank, which would shift a split by
// blanks. `out` is filled along the way, so after a false return it may hold a mix of new and old
// fields.
bool parseListingLine(std::string_view line, ListingFields& out) {
    if (line.size() < kArcSizeCol) return false;
    out.name = trimmed(line.substr(kArcNameCol, kArcNameWidth));
    out.ext = trimmed(line.substr(kArcExtCol, kArcExtWidth));
    // From the size on every field is separated by blanks and none holds one;
    // a size of ten digits begins in the blank after the extension.
    std::size_t pos = kArcExtCol + kArcExtWidth;
    std::string_view size = nextToken(line, pos);
    std::string_view compressed = nextToken(line, pos);
    std::string_view ratio = nextToken(line, pos);
    std::string_view date = nextToken(line, pos);
    std::string_view time = nextToken(line, pos);
    std::string_view attr = nextToken(line, pos);
    std::string_view flags = nextToken(line, pos);
    std::string_view offset = nextToken(line, pos);
    // A line that ends early yields empty tokens and fails here. The width check on `flags` also
    // matters to makeArcLine, which indexes the third character without a test of its own.
    if (!toNumber(size, out.size) || !toNumber(compressed, out.compressed) ||
        date.size() != kArcDateWidth || time.size() != kArcTimeWidth ||
        attr.size() != kArcAttrWidth || flags.size() != kArcFlagsWidth)
        return false;
    // A trailing blank leaves nothing after it, so toNumber refuses the empty text and the line
    // counts as malformed.
    std::size_t lastBlank = line.find_last_of(' ');
    if (lastBlank == std::string_view::npos || !toNumber(line.substr(lastBlank + 1), out.offset))
        return false;
    (void)offset;
    out.sizeText = std::string(size);
    out.compressedText = std::string(compressed);
    out.ratio = std::string(ratio);
    out.date = std::string(date);
    out.time = std::string(time);
    out.attr = std::string(attr);
    out.flags = std::string(flags);
    return true;
}

// A line that does not parse keeps its text but has size 0, empty keys and no continuation flag;
// on an ascending sort by size, compressed size, date or ratio it therefore comes before the
// parsed ones.
ArcLine makeArcLine(std::string text) {
    ArcLine l;
    l.text = std::move(text);
    ListingFields f;
    if (parseListingLine(l.text, f)) {
        l.size = f.size;
        l.sizeKey = numberKey(f.size);
        l.compressedKey = numberKey(f.compressed);
        l.dateKey = dateKey(f.date);
        l.ratioKey = l.text.substr(37, kArcRatioWidth);
        l.continuation = f.flags[2] == 'P';
    }
    return l;
}

// The mark is the first character of the text itself, so it moves with the line through sorting
// and needs no separate flag.
bool isArcMarked(const ArcLine& l) {
    return !l.text.empty() && l.text[0] == kArcMarkChar;
}

void setArcMark(ArcLine& l, bool marked) {
    // An empty line gets one blank first, so that there is a character to overwrite.
    if (l.text.empty()) l.text = " ";
    l.text[0] = marked ? kArcMarkChar : ' ';
}

bool lineOffset(const ArcLine& l, std::uint64_t& offset) {
    ListingFields f;
    // The offset is parsed from the text on each call instead of being kept in ArcLine; `offset`
    // stays untouched when the line is refused.
    if (!parseListingLine(l.text, f)) return false;
    offset = f.offset;
    return true;
}

std::string offsetItem(std::uint64_t offset) {
    // The item is built from 32 bits, so offsets passed in must not exceed 4294967295.
    return qub::buildOffsetItem(static_cast<std::uint32_t>(offset));
}

// ---- Sorting ------------------------------------------------------------------

int compareArcLines(const ArcLine& listed, const ArcLine& added, int sortKey, int sortOrder) {
    int r = 0;
    auto cmp = [](std::string_view a, std::string_view b) { return a < b ? -1 : (b < a ? 1 : 0); };
    // A line shorter than the column gives an empty text, where substr would throw for a start
    // beyond the end.
    auto col = [](const ArcLine& l, std::size_t at, std::size_t w) {
        return at < l.text.size() ? std::string_view(l.text).substr(at, w) : std::string_view();
    };
    switch (sortKey) {
        case 1:
            r = cmp(col(listed, kArcNameCol, kArcNameWidth),
                    col(added, kArcNameCol, kArcNameWidth));
            break;
        case 2:
            r = cmp(col(listed, kArcExtCol, kArcExtWidth), col(added, kArcExtCol, kArcExtWidth));
            break;
        case 3:
            r = cmp(listed.sizeKey, added.sizeKey);
            break;
        case 4:
            r = cmp(listed.compressedKey, added.compressedKey);
            break;
        case 5:
            r = cmp(listed.dateKey, added.dateKey);
            break;
        case 6:
            r = cmp(listed.ratioKey, added.ratioKey);
            break;
        default:
            // Unsorted: every listed line ranks below the new one.
            r = -1;
            break;
    }
    // Negative means the listed line stays ahead of the new one. Descending by size, listed 100
    // against new 200 gives -1, negated to 1, so 200 goes in front. For key 0 the same negation
    // puts each new line first, which reverses the reading order.
    return sortOrder == 1 ? -r : r;
}

ArcCollection sortedArcLines(std::vector<ArcLine> read, int sortKey, int sortOrder) {
    // Inserting one by one at the first line that does not compare below
    // the new one sorts by key and puts equal keys in reverse reading order;
    // a stable sort of the reversed reading order gives the same list
    // without moving the whole list for every line. Key 0 compares nothing:
    // reading order, or its reverse when descending.
    if (sortKey >= 1 && sortKey <= 6) {
        // Take A and B of size 5, then C of size 3, sorted ascending by size: reversed they are C,
        // B, A, and the stable sort keeps B before A. Inserting singly gives A, then B A, then C B
        // A, the same list.
        std::reverse(read.begin(), read.end());
        // stable_sort needs a strict order, in which equal lines are not below each other. Key 0
        // answers -1 for both directions of a pair, so it has to stay out of this branch.
        std::stable_sort(read.begin(), read.end(), [&](const ArcLine& a, const ArcLine& b) {
            return compareArcLines(a, b, sortKey, sortOrder) < 0;
        });
    } else if (sortOrder == 1) {
        std::reverse(read.begin(), read.end());
    }
    // Appended in that order, then given the comparison for later lines.
    ArcCollection lines;
    // The comparison must still be unset here: with it in place, each insert would search for its
    // position and put equal keys in reverse a second time.
    for (ArcLine& l : read) lines.insert(std::move(l));
    lines.sortKey = sortKey;
    lines.sortOrder = sortOrder;
    // Key and order are captured by value because the comparison lives on in the returned
    // collection after this function's parameters are gone.
    lines.setCompare([sortKey, sortOrder](const ArcLine& listed, const ArcLine& added) {
        return compareArcLines(listed, added, sortKey, sortOrder);
    });
    return lines;
}

// The comparison holds its own copies of key and order. Assigning `sortKey` or `sortOrder` later
// changes what the next readListing sorts by, but not where insert puts a line until then.
ArcCollection::ArcCollection(int key, int order)
    : ui::SortedCollection<ArcLine>(
          [key, order](const ArcLine& listed, const ArcLine& added) {
              return compareArcLines(listed, added, key, order);
          },
          true),
      sortKey(key),
      sortOrder(order) {}

ArcCollection makeArcCollection(int sortKey, int sortOrder) {
    return ArcCollection(sortKey, sortOrder);
}

// ---- Mark rules -----------------------------------------------------------------

void toggleArcLine(ArcCollection& lines, int index) {
    // An index outside the list, such as a negative one or any index into an empty list, is
    // ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) return;
    ArcLine& l = lines[static_cast<std::size_t>(index)];
    if (l.continuation) return;
    setArcMark(l, !isArcMarked(l));
}

void markAllArcLines(ArcCollection& lines) {
    for (ArcLine& l : lines)
        if (!l.continuation) setArcMark(l, true);
}

void unmarkAllArcLines(ArcCollection& lines) {
    // Continuation lines are included here, since the date and range rules can mark them.
    for (ArcLine& l : lines) setArcMark(l, false);
}

void markMatchingArcLines(ArcCollection& lines, const WildPattern& pattern) {
    for (ArcLine& l : lines)
        if (!l.continuation && matchesPattern(pattern, l.text)) setArcMark(l, true);
}

void markArcDated(ArcCollection& lines, std::string_view fromKey, std::string_view toKey) {
    for (ArcLine& l : lines)
        if (l.dateKey >= fromKey && l.dateKey <= toKey) setArcMark(l, true);
}

void markArcDatedBefore(ArcCollection& lines, std::string_view key) {
    for (ArcLine& l : lines)
        if (l.dateKey <= key) setArcMark(l, true);
}

void markArcDatedAfter(ArcCollection& lines, std::string_view key) {
    for (ArcLine& l : lines)
        if (l.dateKey >= key) setArcMark(l, true);
}

void markArcToBottom(ArcCollection& lines, int focused) {
    // The focused line itself is marked too, and a negative focus starts from the first line.
    for (std::size_t i = focused < 0 ? 0 : static_cast<std::size_t>(focused); i < lines.size(); ++i)
        setArcMark(lines[i], true);
}

void markArcToTop(ArcCollection& lines, int focused) {
    for (std::size_t i = 0; i < lines.size() && static_cast<long>(i) < focused; ++i)
        setArcMark(lines[i], true);
}

// Recounts from the marks on each call, so there is no running total to keep in step with the mark
// rules; sizes come from ArcLine without parsing the text again.
SelectionTotals arcSelection(const ArcCollection& lines) {
    SelectionTotals t;
    for (const ArcLine& l : lines) {
        if (!isArcMarked(l)) continue;
        ++t.count;
        t.bytes += l.size;
    }
    return t;
}

// ---- Reading an archive -----------------------------------------------------------

namespace {

// A source that failed without a DOS code still fails.
int ioCode(int ioError) {
    return ioError != 0 ? ioError : qub::kFileNotOpen;
}

// The archive header; false at a short source or an I/O error (rc). Whether
// it is one of ours was judged when the archive was opened.
bool readHeaderOf(qub::ByteSource& src, std::uint64_t base, qub::ArchiveHeader& header, int& rc) {
    std::array<std::uint8_t, qub::kArchiveHeaderSize> hb{};
    long long got = src.readAt(base, hb.data(), hb.size());
    // A short read is not an I/O error: `rc` stays kOk while the header parse fails, and the
    // callers tell the two cases apart by that.
    rc = got < 0 ? ioCode(src.ioError()) : dos::kOk;
    return qub::parseArchiveHeader(hb.data(), got < 0 ? 0 : static_cast<std::size_t>(got), header);
}

}  // namespace

ListingResult readListing(qub::ByteSource& src, int sortKey, int sortOrder, ArcCollection& out,
                          std::uint64_t base) {
    std::vector<ArcLine> lines;
    ListingResult r = readLines(src, lines, base);
    // `out` is replaced even when reading stopped on a problem, so it then holds the lines read up
    // to that point.
    out = sortedArcLines(std::move(lines), sortKey, sortOrder);
    return r;
}

ListingResult readListing(dos::File& archive, int sortKey, int sortOrder, ArcCollection& out,
                          std::uint64_t base) {
    qub::FileSource src(archive);
    return readListing(src, sortKey, sortOrder, out, base);
}

ListingResult readListing(qub::ByteSource& src, ArcCollection& lines) {
    // Key and order are passed by value, so they survive the replacement of `lines` by the newly
    // sorted collection.
    return readListing(src, lines.sortKey, lines.sortOrder, lines);
}

ListingResult readListing(dos::File& archive, ArcCollection& lines) {
    return readListing(archive, lines.sortKey, lines.sortOrder, lines);
}

// Walks the chain of entries by adding each entry's length to the position, and stops at the first
// problem without clearing `lines`, `count` or the totals.
ListingResult readLines(qub::ByteSource& src, std::vector<ArcLine>& lines, std::uint64_t base) {
    ListingResult r;
    int rc = dos::kOk;
    qub::ArchiveHeader header;
    if (!readHeaderOf(src, base, header, rc)) {
        r.problem = rc != dos::kOk ? qub::ArchiveProblem::IoError : qub::ArchiveProblem::TooShort;
        r.ioError = rc;
        return r;
    }
    const std::uint64_t end = src.size();
    // The first entry follows the header and the archive comment. With a stub of 5000 bytes `base`
    // is 5000, and every position and listed offset is 5000 higher than in the bare archive.
    std::uint64_t pos = base + qub::kArchiveHeaderSize + header.commentLength;
    while (pos < end) {
        // Tested before each entry, ahead of the allocation for its line. `problem` stays None, so
        // callers must look at `lowMemory` to know that the list is incomplete.
        if (dos::largestFreeBlock() < kListMemoryReserve) {
            r.lowMemory = true;
            return r;
        }
        const std::uint64_t offset = pos;
        qub::EntryHeader h;
        r.problem = qub::readEntryHeaderAt(src, pos, qub::EntryFit::WholeUnlessSkipped, h, &rc);
        if (r.problem == qub::ArchiveProblem::IoError) r.ioError = ioCode(rc);
        if (r.problem != qub::ArchiveProblem::None) return r;
        // The position moves on before the skip test; otherwise a skipped entry would be read
        // again forever. `offset` keeps the entry's start for its line.
        pos += h.entryLength;
        if (qub::isSkipped(h)) continue;
        // The subtraction is unsigned and relies on the entry being at least its minimum length.
        const std::uint64_t compressed = h.entryLength - qub::minimumEntryLength(h);
        r.totalSize += h.size;
        r.totalCompressed += compressed;
        // Skipped entries never get here, so a password on one of them does not set the flag.
        if (h.flags & qub::kFlagPassword) r.passwordEntries = true;
        lines.push_back(makeArcLine(listingLine(h, compressed, offset)));
        ++r.count;
    }
    return r;
}

// Follows the same chain as readLines but builds no lines and has no low-memory stop. After a
// failure the items found so far remain in the result, so `damaged` and `ioError` have to be
// checked before `items` is used.
ItemScan scanArchiveItems(qub::ByteSource& src, std::uint64_t base) {
    ItemScan s;
    int rc = dos::kOk;
    qub::ArchiveHeader header;
    if (!readHeaderOf(src, base, header, rc)) {
        s.ioError = rc;
        // Exactly one of the two is set on failure: a nonzero `ioError` for a failed read,
        // `damaged` for a header that is cut short.
        s.damaged = rc == dos::kOk;
        return s;
    }
    const std::uint64_t end = src.size();
    std::uint64_t pos = base + qub::kArchiveHeaderSize + header.commentLength;
    while (pos < end) {
        const std::uint64_t offset = pos;
        qub::EntryHeader h;
        const qub::ArchiveProblem p =
            qub::readEntryHeaderAt(src, pos, qub::EntryFit::WholeUnlessSkipped, h, &rc);
        if (p != qub::ArchiveProblem::None) {
            s.ioError = p == qub::ArchiveProblem::IoError ? ioCode(rc) : dos::kOk;
            s.damaged = p != qub::ArchiveProblem::IoError;
            return s;
        }
        pos += h.entryLength;
        if (qub::isSkipped(h)) continue;
        // Comes before the continuation test, so a password on the continued part of a file is
        // reported even though that part yields no item.
        if (h.flags & qub::kFlagPassword) s.passwordEntries = true;
        if (h.flags & qub::kFlagContinuesPrev) continue;
        s.items.push_back(offsetItem(offset));
        // Continuations are not in this sum, whereas readLines counts their sizes in its totals,
        // so the two can differ for one archive.
        s.bytes += h.size;
    }
    return s;
}

ItemScan scanArchiveItems(dos::File& archive, std::uint64_t base) {
    // The source is local to the call; the result holds only copied texts and numbers and does not
    // refer to it.
    qub::FileSource src(archive);
    return scanArchiveItems(src, base);
}

}  // namespace shell
