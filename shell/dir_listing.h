// The directory side's listing lines and the model behind them: building an
// entry line from a directory entry and reading its fixed columns back, the
// date conversion that makes dd/mm/yy texts sort by date, the comparison of
// the seven sort keys, the scan of a directory into sorted lines, and the
// directory walk that the selection totals and the request items share.
//
// Nothing here draws; the scan reports low memory through a callback, so
// the whole unit can be tested on a temporary drive table without a screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/ui/collection.h"

namespace shell {

// ---- Entry lines ----------------------------------------------------------

// The selection mark in column 1 (a diamond in code page 437).
constexpr char kMarkChar = '\x04';

// Columns of an entry line, 0-based offsets and widths.
constexpr std::size_t kNameCol = 2, kNameWidth = 8;
constexpr std::size_t kExtCol = 11, kExtWidth = 3;
constexpr std::size_t kSizeCol = 14, kSizeWidth = 9;
constexpr std::size_t kAttrCol = 24, kAttrWidth = 4;
constexpr std::size_t kDateCol = 29, kDateWidth = 8;
constexpr std::size_t kTimeCol = 38, kTimeWidth = 8;
constexpr std::size_t kDirTagCol = 15;  // "<DIR>" in columns 16-20
constexpr std::size_t kDirLineLength = 21;
constexpr std::size_t kFileLineLength = 46;
constexpr std::string_view kDirField = " <DIR> ";

// One listed entry: the line as shown and, beside it, the file's real size
// (0 for a directory), which the totals add instead of reading the size
// columns back.
struct DirLine {
    std::string text;
    std::int64_t size = 0;
};

// The line of a directory named `dosName`: 21 characters ending in " <DIR> ".
std::string directoryLine(std::string_view dosName);
// The 46-character line of a file; a size of ten digits or more takes that
// many columns and moves the later columns right.
std::string fileLine(std::string_view dosName, std::int64_t size, std::uint8_t attr,
                     std::uint32_t packedTime);

// Columns 16-20 read "<DIR>".
bool isDirectoryLine(std::string_view line);
// NAME.EXT from columns 3-10 and 12-14 (NAME alone without an extension).
std::string entryName(std::string_view line);
bool isMarked(std::string_view line);
void setMark(std::string& line, bool marked);
// How many columns a ten-digit (or longer) size moved the later columns.
std::size_t sizeShift(std::string_view line);
// The dd/mm/yy text of a file line, found after the size however wide it
// is; empty for a directory line.
std::string dateText(std::string_view line);
// The size field: columns 15-23, wider by the shift of a long size.
std::string sizeText(std::string_view line);

// The date conversion: "12/05/97" -> "970512", "1/5/97" -> "970501",
// "  /  /  " -> six blanks, a text without "/" -> its tail from the second
// character followed by its head without the last character.
std::string dateKey(std::string_view text);
// Today's date from the system clock as dd/mm/yy.
std::string todayText();

// ---- Sorting ----------------------------------------------------------------

// compare(listed, added) of the sorted collection for a sort key (0 to 6)
// and order (0 ascending, 1 descending). Keys 0, 4 and 6 compare nothing:
// ascending keeps the order of insertion, descending reverses it.
int compareLines(const DirLine& listed, const DirLine& added, int sortKey, int sortOrder);

// What compareLines reads of a line for a sort key, worked out once per
// line so that sorting a large listing neither cuts fields nor converts
// dates for every comparison: the compared text and whether the line is a
// file's (file sizes are compared right-aligned at the same width).
struct LineKey {
    std::string text;
    bool file = false;
};
LineKey lineKey(const DirLine& line, int sortKey);
// compareLines on the keys of the two lines.
int compareLineKeys(const LineKey& listed, const LineKey& added, int sortKey, int sortOrder);

// The lines of a directory window in the order of a sort key and order,
// which it keeps so that a scan can sort all its lines at once.
class LineCollection : public ui::SortedCollection<DirLine> {
  public:
    LineCollection() = default;
    LineCollection(int key, int order);
    int sortKey = 0;
    int sortOrder = 0;
};
LineCollection makeLineCollection(int sortKey, int sortOrder);

// ---- Scan -------------------------------------------------------------------

// The heap's largest free block below this ends a pass of the scan.
constexpr std::int64_t kScanMemoryReserve = 10000;

struct ScanSettings {
    std::string directory;  // full DOS path of the directory
    std::string fileMask = "*.*";
    std::uint8_t listAttr = dos::kSearchNormal;
    int sortKey = 0;
    int sortOrder = 0;
};

// Reads the directory in two passes (directories, then the files of the
// mask) into `lines`, leaving out the work files (".&&&") and names that
// begin with a point. The lines are placed as inserting them one by one in
// the order read would place them, all at once after the scan. `lowMemory` is called when a pass
// stops for want of memory.
void scanDirectory(const ScanSettings& settings, LineCollection& lines,
                   const std::function<void()>& lowMemory);

// ---- Directory walk --------------------------------------------------------

struct WalkFile {
    std::string path;  // relative to the current directory: DOCS\OLD\B.TXT
    std::int64_t size = 0;
};

// Visits the files below the directory `name` (relative to the current
// directory): those directly inside it first, then those of its
// subdirectories in the order they were found. Only subdirectories whose
// attribute is exactly 10h and whose name does not begin with a point are
// entered, never through a symbolic link and never twice. Files are the
// entries of the mask under the listing attribute that are not plain
// directories. A directory that cannot be searched contributes nothing.
void walkDirectory(std::string_view name, std::string_view fileMask, std::uint8_t listAttr,
                   const std::function<void(const WalkFile&)>& visit);

// True for a name whose last four characters are ".&&&".
bool isWorkFileName(std::string_view name);

}  // namespace shell
