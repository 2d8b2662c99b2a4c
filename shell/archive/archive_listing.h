// The archive side's listing model: the 83-character listing line of an
// entry and the reading of its fields back, the seven sort keys, the mark
// rules of the Select menu on listing lines, and the two readers of an open
// archive (the listing of the archive window and the scan that turns a whole
// archive into request items).
//
// Nothing here draws: the readers report low memory through a callback and
// problems through their results, so the unit is tested on files alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/archive_format.h"
#include "common/archive_reader.h"
#include "common/listing_line.h"
#include "platform/dos/dos.h"
#include "platform/ui/collection.h"
#include "shell/selection.h"

namespace shell {

// ---- Listing lines --------------------------------------------------------

// The selection mark of the archive side: a check mark in code page 437.
constexpr char kArcMarkChar = '\xFB';

// Columns of a listing line: the one builder of the line is common's.
using qub::kArcAttrWidth;
using qub::kArcCompressedWidth;
using qub::kArcDateWidth;
using qub::kArcExtCol;
using qub::kArcExtWidth;
using qub::kArcFlagsWidth;
using qub::kArcLineLength;
using qub::kArcNameCol;
using qub::kArcNameWidth;
using qub::kArcOffsetWidth;
using qub::kArcRatioWidth;
using qub::kArcSizeCol;
using qub::kArcSizeWidth;
using qub::kArcTimeWidth;

// The ratio as the listing writes it: stored / uncompressed bytes with three
// decimals, "0.000" for an empty file.
using qub::ratioText;

// The line of one entry; `compressed` is the entry length less its header,
// path and comment.
using qub::listingLine;

// The fields of a listing line as texts (blank-padded as written).
struct ListingFields {
    std::string name, ext;  // without padding
    std::uint64_t size = 0, compressed = 0, offset = 0;
    std::string sizeText, compressedText, ratio, date, time, attr, flags;
};
// False for a line too short or malformed to carry the fields. The entry
// offset is the number after the last blank, so an offset of ten digits
// reads whole.
bool parseListingLine(std::string_view line, ListingFields& out);

// One listed entry: the line as shown and what sorting and the selection
// totals read of it, taken from the line once when it is made.
struct ArcLine {
    std::string text;
    std::uint64_t size = 0;
    std::string sizeKey, compressedKey, dateKey, ratioKey;
    bool continuation = false;  // "P" in the S column: never marked by hand
};
ArcLine makeArcLine(std::string text);

bool isArcMarked(const ArcLine& l);
void setArcMark(ArcLine& l, bool marked);
// The entry offset of a line (see parseListingLine); false when it has none.
bool lineOffset(const ArcLine& l, std::uint64_t& offset);
// The request item of an entry offset: right-aligned in 9, wider when it
// has ten digits.
std::string offsetItem(std::uint64_t offset);

// ---- Sorting ------------------------------------------------------------------

// compare(listed, added) for a sort key (0 to 6) and order (1 descending).
// Key 0 keeps the reading order, or reverses it when descending.
int compareArcLines(const ArcLine& listed, const ArcLine& added, int sortKey, int sortOrder);

// The lines of an archive window in the order of a sort key and order,
// which it keeps so that a whole listing can be sorted at once.
class ArcCollection : public ui::SortedCollection<ArcLine> {
  public:
    ArcCollection() = default;
    ArcCollection(int key, int order);
    int sortKey = 0;
    int sortOrder = 0;
};
ArcCollection makeArcCollection(int sortKey, int sortOrder);
// The collection that inserting the lines one by one, in reading order,
// into makeArcCollection(sortKey, sortOrder) would give, built in
// n log n.
ArcCollection sortedArcLines(std::vector<ArcLine> read, int sortKey, int sortOrder);

// ---- Mark rules -----------------------------------------------------------------

// Continuation lines are never marked by toggling, all files or wildcards;
// the date and range rules mark them like any other line.
void toggleArcLine(ArcCollection& lines, int index);
void markAllArcLines(ArcCollection& lines);
void unmarkAllArcLines(ArcCollection& lines);
void markMatchingArcLines(ArcCollection& lines, const WildPattern& pattern);
// Date keys as dateKey() gives them (YYMMDD), both ends included.
void markArcDated(ArcCollection& lines, std::string_view fromKey, std::string_view toKey);
void markArcDatedBefore(ArcCollection& lines, std::string_view key);
void markArcDatedAfter(ArcCollection& lines, std::string_view key);
void markArcToBottom(ArcCollection& lines, int focused);
void markArcToTop(ArcCollection& lines, int focused);

struct SelectionTotals {
    std::uint32_t count = 0;
    std::uint64_t bytes = 0;
};
SelectionTotals arcSelection(const ArcCollection& lines);

// ---- Reading an archive -----------------------------------------------------------

// Reading stops when the largest free block falls below this.
constexpr std::int64_t kListMemoryReserve = 10000;

struct ListingResult {
    // What the reader found wrong with the bytes: TooShort for a header cut
    // short, BadEntryTag or EntryTooShort for a broken chain, EntryPastEnd
    // for a listed entry running past the end of the file, IoError.
    qub::ArchiveProblem problem = qub::ArchiveProblem::None;
    bool lowMemory = false;  // the list was cut short, the bytes being sound so far
    int ioError = 0;
    std::uint32_t count = 0;  // listed entries
    std::uint64_t totalSize = 0, totalCompressed = 0;
    bool passwordEntries = false;
};

// Reads the entries of the archive in reading order: skipped entries are
// left out. On entry damage and low memory the lines read so far stay for
// the caller to judge.
// `base` is where the archive starts in its file (behind the stub of a
// self-extracting file); the lines carry the entries' offsets in the file.
ListingResult readLines(qub::ByteSource& src, std::vector<ArcLine>& lines, std::uint64_t base = 0);
// readLines, then the lines sorted by the key and order into `out`.
ListingResult readListing(qub::ByteSource& src, int sortKey, int sortOrder, ArcCollection& out,
                          std::uint64_t base = 0);
ListingResult readListing(dos::File& archive, int sortKey, int sortOrder, ArcCollection& out,
                          std::uint64_t base = 0);
// The same with the key and order `lines` was made with.
ListingResult readListing(qub::ByteSource& src, ArcCollection& lines);
ListingResult readListing(dos::File& archive, ArcCollection& lines);

struct ItemScan {
    bool damaged = false;
    int ioError = 0;
    std::vector<std::string> items;  // one offset item per entry to process
    std::uint64_t bytes = 0;         // uncompressed sizes of those entries
    bool passwordEntries = false;
};
// The whole-archive scan of the extract and test commands: one item for
// every entry that is neither skipped nor the continuation of a file from a
// previous volume.
ItemScan scanArchiveItems(qub::ByteSource& src, std::uint64_t base = 0);
ItemScan scanArchiveItems(dos::File& archive, std::uint64_t base = 0);

}  // namespace shell
