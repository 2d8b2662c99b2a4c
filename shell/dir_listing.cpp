// Entry lines, the date conversion, sorting, the scan and the directory walk
// of the directory window.
#include "shell/dir_listing.h"

#include <cstdio>
#include <deque>
#include <set>
#include <utility>

#include "platform/dos/dos.h"

namespace shell {
namespace {

std::string padded(std::string_view text, std::size_t width) {
    std::string s(text.substr(0, width));
    s.resize(width, ' ');
    return s;
}

// The name and the extension (without its point) of a DOS name.
std::pair<std::string, std::string> nameAndExt(std::string_view dosName) {
    dos::PathParts parts = dos::splitPath(dosName);
    std::string ext = parts.ext.empty() ? std::string() : parts.ext.substr(1);
    return {parts.name, ext};
}

// The line up to the size field: the blank mark, a blank, name and extension.
std::string lineHead(std::string_view dosName) {
    auto [name, ext] = nameAndExt(dosName);
    return "  " + padded(name, kNameWidth) + " " + padded(ext, kExtWidth);
}

std::string twoDigits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", ((v % 100) + 100) % 100);
    return buf;
}

std::string nonBlank(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

std::string_view field(std::string_view line, std::size_t col, std::size_t width) {
    if (col >= line.size()) return {};
    return line.substr(col, width);
}

int sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

bool isDotName(std::string_view name) {
    return !name.empty() && name[0] == '.';
}

bool isWorkExtension(std::string_view dosName) {
    return dos::splitPath(dosName).ext == ".&&&";
}

}  // namespace

std::string directoryLine(std::string_view dosName) {
    return lineHead(dosName) + std::string(kDirField);
}

std::string fileLine(std::string_view dosName, std::int64_t size, std::uint8_t attr,
                     std::uint32_t packedTime) {
    char sizeBuf[32];
    std::snprintf(sizeBuf, sizeof sizeBuf, "%9lld", static_cast<long long>(size));
    std::string attrs;
    attrs += (attr & dos::kHidden) ? 'H' : '.';
    attrs += (attr & dos::kSystem) ? 'S' : '.';
    attrs += (attr & dos::kReadOnly) ? 'R' : '.';
    attrs += (attr & dos::kArchive) ? 'A' : '.';
    dos::DateTime t = dos::unpackTime(packedTime);
    std::string date = twoDigits(t.day) + "/" + twoDigits(t.month) + "/" + twoDigits(t.year);
    std::string time = twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
    return lineHead(dosName) + sizeBuf + " " + attrs + " " + date + " " + time;
}

bool isDirectoryLine(std::string_view line) {
    return field(line, kDirTagCol, 5) == "<DIR>";
}

std::string entryName(std::string_view line) {
    std::string name = nonBlank(field(line, kNameCol, kNameWidth));
    if (line.size() > kExtCol && line[kExtCol] != ' ')
        name += "." + nonBlank(field(line, kExtCol, kExtWidth));
    return name;
}

bool isMarked(std::string_view line) {
    return !line.empty() && line[0] == kMarkChar;
}

void setMark(std::string& line, bool marked) {
    if (line.empty()) line = " ";
    line[0] = marked ? kMarkChar : ' ';
}

std::size_t sizeShift(std::string_view line) {
    if (isDirectoryLine(line) || line.size() <= kFileLineLength) return 0;
    return line.size() - kFileLineLength;
}

std::string dateText(std::string_view line) {
    if (isDirectoryLine(line)) return std::string();
    return std::string(field(line, kDateCol + sizeShift(line), kDateWidth));
}

std::string sizeText(std::string_view line) {
    return std::string(field(line, kSizeCol, kSizeWidth + sizeShift(line)));
}

std::string dateKey(std::string_view s) {
    // Positions are 1-based: S[1..n] is the date text.
    const std::size_t n = s.size();
    if (n == 0) return std::string();
    auto at = [&](std::size_t pos) { return s[pos - 1]; };
    std::size_t last = 1;
    for (std::size_t p = n; p >= 2; --p)
        if (at(p) == '/') {
            last = p;
            break;
        }
    std::size_t first = n;
    for (std::size_t p = 1; p + 1 <= n; ++p)
        if (at(p) == '/') {
            first = p;
            break;
        }
    // The characters from position a to b, none when a is beyond b.
    auto part = [&](std::size_t a, std::size_t b) {
        std::string out =
            (a >= 1 && a <= b && b <= n) ? std::string(s.substr(a - 1, b - a + 1)) : std::string();
        if (out.size() == 1) out.insert(out.begin(), '0');
        return out;
    };
    std::string year = part(last + 1, n);
    std::string month = first + 1 <= last - 1 ? part(first + 1, last - 1) : std::string();
    std::string day = first >= 2 ? part(1, first - 1) : std::string();
    return year + month + day;
}

std::string todayText() {
    dos::DateTime t = dos::now();
    return twoDigits(t.day) + "/" + twoDigits(t.month) + "/" + twoDigits(t.year);
}

LineKey lineKey(const DirLine& line, int sortKey) {
    LineKey k;
    switch (sortKey) {
        case 1:
            k.text = field(line.text, kNameCol, kNameWidth);
            break;
        case 2:
            k.text = field(line.text, kExtCol, kExtWidth);
            break;
        case 3:
            k.text = sizeText(line.text);
            k.file = !isDirectoryLine(line.text);
            break;
        case 5:
            k.text = dateKey(dateText(line.text));
            break;
        default:
            break;
    }
    return k;
}

namespace {

// a against b, the shorter of the two with blanks in front up to the
// length of the longer; characters compare as unsigned, as the string
// comparison does.
int compareRightAligned(std::string_view a, std::string_view b) {
    if (a.size() == b.size()) return sign(a.compare(b));
    const bool aShorter = a.size() < b.size();
    std::string_view shorter = aShorter ? a : b, longer = aShorter ? b : a;
    const std::size_t pad = longer.size() - shorter.size();
    int c = 0;
    for (std::size_t i = 0; i < pad && c == 0; ++i) {
        const unsigned char l = static_cast<unsigned char>(longer[i]);
        if (l != ' ') c = ' ' < l ? -1 : 1;  // the shorter's blank against it
    }
    if (c == 0) c = sign(shorter.compare(longer.substr(pad)));
    return aShorter ? c : -c;
}

}  // namespace

int compareLineKeys(const LineKey& listed, const LineKey& added, int sortKey, int sortOrder) {
    const bool descending = sortOrder == 1;
    int c = 0;
    switch (sortKey) {
        case 1:
        case 2:
        case 5:
            c = sign(listed.text.compare(added.text));
            break;
        case 3:
            // A size of ten digits or more is wider than the nine columns;
            // two file sizes are compared right-aligned at the same width,
            // so that it sorts above every shorter one. Directory lines keep
            // their " <DIR> " text as it stands.
            c = listed.file && added.file ? compareRightAligned(listed.text, added.text)
                                          : sign(listed.text.compare(added.text));
            break;
        default:
            // Nothing compared: the listed line counts as smaller.
            return descending ? 1 : -1;
    }
    return descending ? -c : c;
}

int compareLines(const DirLine& listed, const DirLine& added, int sortKey, int sortOrder) {
    return compareLineKeys(lineKey(listed, sortKey), lineKey(added, sortKey), sortKey, sortOrder);
}

LineCollection::LineCollection(int key, int order)
    : ui::SortedCollection<DirLine>(
          [key, order](const DirLine& listed, const DirLine& added) {
              return compareLines(listed, added, key, order);
          },
          true),
      sortKey(key),
      sortOrder(order) {}

LineCollection makeLineCollection(int sortKey, int sortOrder) {
    return LineCollection(sortKey, sortOrder);
}

void scanDirectory(const ScanSettings& settings, LineCollection& lines,
                   const std::function<void()>& lowMemory) {
    std::string dir = settings.directory;
    if (dir.empty() || dir.back() != '\\') dir += '\\';

    auto memoryLow = [&] {
        if (dos::largestFreeBlock() >= kScanMemoryReserve) return false;
        if (lowMemory) lowMemory();
        return true;
    };

    // The lines in the order read, placed when the scan is over.
    std::vector<DirLine> read;

    // First pass: the directories (hidden and system ones are never asked for).
    dos::SearchRec rec;
    for (int rc = dos::findFirst(dir + "*.*", dos::kDirectory, rec); rc == dos::kOk;
         rc = dos::findNext(rec)) {
        if (memoryLow()) break;
        if (isWorkExtension(rec.name) || isDotName(rec.name)) continue;
        if (rec.attr & dos::kDirectory) read.push_back({directoryLine(rec.name), 0});
    }
    // Second pass: the files of the mask.
    for (int rc = dos::findFirst(dir + settings.fileMask, settings.listAttr, rec); rc == dos::kOk;
         rc = dos::findNext(rec)) {
        if (memoryLow()) break;
        if (isWorkExtension(rec.name) || isDotName(rec.name)) continue;
        if (rec.attr & dos::kDirectory)
            read.push_back({directoryLine(rec.name), 0});
        else
            read.push_back({fileLine(rec.name, rec.size, rec.attr, rec.time), rec.size});
    }

    const int key = lines.sortKey, order = lines.sortOrder;
    std::vector<LineKey> keys;
    keys.reserve(read.size());
    for (const DirLine& l : read) keys.push_back(lineKey(l, key));
    lines.insertAll(std::move(read), [&](std::size_t listed, std::size_t added) {
        return compareLineKeys(keys[listed], keys[added], key, order);
    });
}

bool isWorkFileName(std::string_view name) {
    return name.size() >= 4 && name.substr(name.size() - 4) == ".&&&";
}

void walkDirectory(std::string_view name, std::string_view fileMask, std::uint8_t listAttr,
                   const std::function<void(const WalkFile&)>& visit) {
    std::deque<std::string> queue;
    queue.push_back(std::string(name) + "\\");
    // Directories already walked, by device and inode, so that a directory
    // reached twice (a bind mount inside itself) is not walked again.
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    while (!queue.empty()) {
        std::string path = std::move(queue.front());
        queue.pop_front();
        dos::FileId id;
        if (dos::fileId(path.substr(0, path.size() - 1), id) == dos::kOk && id.valid &&
            !seen.insert({id.dev, id.ino}).second)
            continue;

        dos::SearchRec rec;
        for (int rc = dos::findFirst(path + "*.*", dos::kDirectory, rec); rc == dos::kOk;
             rc = dos::findNext(rec)) {
            if (rec.attr == dos::kDirectory && !isDotName(rec.name) && !rec.link)
                queue.push_back(path + rec.name + "\\");
        }
        for (int rc = dos::findFirst(path + std::string(fileMask), listAttr, rec); rc == dos::kOk;
             rc = dos::findNext(rec)) {
            if (rec.attr == dos::kDirectory) continue;
            visit({path + rec.name, rec.size});
        }
    }
}

}  // namespace shell
