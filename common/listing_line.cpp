// The archive listing line and the ratio text.
#include "common/listing_line.h"

#include <algorithm>
#include <cstdio>

#include "platform/dos/dos.h"

namespace qub {

std::string rightField(std::uint64_t v, std::size_t width) {
    std::string d = std::to_string(v);
    if (d.size() < width) d.insert(0, width - d.size(), ' ');
    return d;
}

namespace {

// A number right-aligned in `width` after the `gap` blanks that separate it
// from the field before. A number wider than its field takes blanks of its
// gap (all but one when the gap has two), so the later columns stay where
// they are; only a number wider still moves them.
void appendNumber(std::string& line, std::uint64_t v, std::size_t width, std::size_t gap) {
    const std::string digits = std::to_string(v);
    const std::size_t over = digits.size() > width ? digits.size() - width : 0;
    const std::size_t taken = std::min(over, gap > 1 ? gap - 1 : gap);
    line.append(gap - taken, ' ');
    line += rightField(v, width + taken);
}

std::string padded(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

std::string twoDigits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v % 100);
    return buf;
}

}  // namespace

std::string ratioText(std::uint64_t uncompressed, std::uint64_t stored) {
    if (uncompressed == 0) return "0.000";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%4.3f",
                  static_cast<double>(stored) / static_cast<double>(uncompressed));
    return buf;
}

std::string listingLine(const EntryHeader& h, std::uint64_t compressed, std::uint64_t offset) {
    const dos::DateTime t = dos::unpackTime(h.dateTime);
    std::string attr = "....";
    if (h.attr & dos::kHidden) attr[0] = 'H';
    if (h.attr & dos::kSystem) attr[1] = 'S';
    if (h.attr & dos::kReadOnly) attr[2] = 'R';
    if (h.attr & dos::kArchive) attr[3] = 'A';
    std::string flags = "...";
    if (h.commentLength != 0) flags[0] = 'Y';
    if (h.flags & kFlagPassword) flags[1] = 'Y';
    if (h.flags & kFlagContinuesPrev)
        flags[2] = 'P';
    else if (h.flags & kFlagContinuesNext)
        flags[2] = 'N';

    std::string line = "  ";
    line += padded(entryName(h), kArcNameWidth);
    line += ' ';
    line += padded(entryExtension(h), kArcExtWidth);
    appendNumber(line, h.size, kArcSizeWidth, kArcSizeCol - kArcExtCol - kArcExtWidth);
    appendNumber(line, compressed, kArcCompressedWidth, 2);
    line += "  ";
    line += ratioText(h.size, compressed);
    line += "  ";
    line += twoDigits(t.day) + "/" + twoDigits(t.month) + "/" + twoDigits(t.year);
    line += "  ";
    line += twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
    line += "  ";
    line += attr;
    line += "  ";
    line += flags;
    line += ' ';
    line += rightField(offset, kArcOffsetWidth);
    return line;
}

}  // namespace qub
