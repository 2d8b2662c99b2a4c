// Records of the request file, the overlay command line and the deletion
// list.
#include "common/request_file.h"

#include <algorithm>
#include <array>
#include <climits>

namespace qub {

namespace {

using C = EngineCommand;
using A = ArchiveUse;
using W = CoreWork;
using P = StoredPaths;
// The values of a row stand in the member order of VerbInfo. "extract" and "extractpath" run the
// same command and differ only in the stored paths; "reset" and "quit" carry command None, so
// engine() is false for them.
constexpr std::array<VerbInfo, 11> kVerbs{{
    {"add", ItemKind::DiskFiles, C::Add, A::Write, W::Compress, P::NotUsed},
    {"freshen", ItemKind::DiskFiles, C::Freshen, A::Write, W::Compress, P::NotUsed},
    {"update", ItemKind::DiskFiles, C::Update, A::Write, W::Compress, P::NotUsed},
    {"MVA", ItemKind::DiskFiles, C::MultiVolume, A::Write, W::Compress, P::NotUsed},
    {"SEA", ItemKind::DiskFiles, C::SelfExtract, A::Write, W::Compress, P::NotUsed},
    {"extract", ItemKind::EntryOffsets, C::Extract, A::Read, W::Decode, P::Ignored},
    {"extractpath", ItemKind::EntryOffsets, C::Extract, A::Read, W::Decode, P::Restored},
    {"test", ItemKind::EntryOffsets, C::Test, A::Read, W::Decode, P::NotUsed},
    {"extractmva", ItemKind::None, C::ExtractMultiVolume, A::Read, W::Decode, P::Restored},
    {"reset", ItemKind::None, C::None, A::None, W::None, P::NotUsed},
    {"quit", ItemKind::None, C::None, A::None, W::None, P::NotUsed},
}};

// The position of a letter is its method code, so the order is part of the record format: 'n' at
// index 3 has to agree with kDefaultMethod.
constexpr std::string_view kMethodLetters = "sflnm";

std::string cut79(std::string_view s) {
    return std::string(s.substr(0, std::min(s.size(), kRecordTextMax)));
}

// Right-aligned in `width`, keeping the low digits when the number is wider.
std::string rightAligned(std::uint64_t v, std::size_t width) {
    // With width 5, 42 becomes "   42" and 123456 becomes "23456". The result is always exactly
    // `width` characters, which keeps the columns after it in place.
    std::string d = std::to_string(v);
    if (d.size() > width) d = d.substr(d.size() - width);
    return std::string(width - d.size(), ' ') + d;
}

// A decimal number with leading blanks allowed (trailing blanks too, which
// only a hand-edited file would have); anything else is not a number.
bool parseDecimal(std::string_view s, std::uint64_t& v) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t j = s.size();
    while (j > i && s[j - 1] == ' ') --j;
    // Blank input is no number, not zero. Nineteen digits are at most 9999999999999999999, which
    // still fits 64 bits, so the loop below cannot overflow.
    if (i == j || j - i > 19) return false;
    std::uint64_t r = 0;
    for (std::size_t k = i; k < j; ++k) {
        if (s[k] < '0' || s[k] > '9') return false;
        r = r * 10 + static_cast<unsigned>(s[k] - '0');
    }
    // Written only on success; a caller's value survives a failed parse.
    v = r;
    return true;
}

std::uint64_t column(std::string_view rec, std::size_t start, std::size_t width) {
    // substr throws when the start lies past the end, so a short record is caught here. A column
    // that is merely cut short is still parsed from the characters it has.
    if (start >= rec.size()) return 0;
    std::uint64_t v = 0;
    return parseDecimal(rec.substr(start, width), v) ? v : 0;
}

}  // namespace

// ---- Command line and work files -------------------------------------------

std::vector<std::string> buildOverlayArguments(const OverlayArguments& a) {
    return {a.startDir, a.workDir, a.programDir, std::string(kStartToken)};
}

bool parseOverlayArguments(int argc, const char* const* argv, OverlayArguments& out) {
    // argc counts the program name too, so four arguments mean 5.
    if (argc != static_cast<int>(kOverlayArgumentCount) + 1 || argv == nullptr) return false;
    for (int i = 1; i <= 4; ++i)
        if (argv[i] == nullptr) return false;
    // All checks come before the first assignment, so `out` is unchanged when the result is false.
    if (std::string_view(argv[4]) != kStartToken) return false;
    out.startDir = cut79(argv[1]);
    out.workDir = cut79(argv[2]);
    out.programDir = cut79(argv[3]);
    return true;
}

std::string workFilePath(std::string_view workDir, std::string_view name) {
    std::string p(workDir);
    // An empty directory gets no backslash, since that would turn the bare name into a path from
    // the root.
    if (!p.empty() && p.back() != '\\') p.push_back('\\');
    p.append(name);
    return p;
}

// ---- Verbs -------------------------------------------------------------------

std::span<const VerbInfo> verbTable() {
    return kVerbs;
}

const VerbInfo* findVerb(std::string_view verb) {
    // The pointer leads into the static table, so it stays valid for the whole run and must not be
    // freed.
    for (const VerbInfo& v : kVerbs)
        if (v.verb == verb) return &v;
    return nullptr;
}

bool isResetRecord(std::string_view record1) {
    // A prefix is enough here, so trailing characters do no harm, whereas findVerb wants the whole
    // text to match.
    return record1.starts_with("reset");
}
bool isQuitRecord(std::string_view record1) {
    return record1.starts_with("quit");
}

// ---- Record 4 ----------------------------------------------------------------

std::string buildNumbersRecord(const NumbersRecord& n) {
    std::string r;
    r.reserve(kNumbersRecordLength);
    r += rightAligned(n.count, kCountWidth);
    // The total is capped, not cut: 1234567890 is written as 999999999, where low digits alone
    // would give a misleading 234567890.
    r += rightAligned(std::min(n.bytes, kMaxByteTotal), kBytesWidth);
    // Negative values become 0 first; cast directly, -1 would turn into a huge unsigned number and
    // leave "51615" in its column.
    for (int v :
         {n.fileTypeFlags, n.sortKey, n.sortOrder, n.dirFocus, n.archiveFocus, n.twoColumnFlags})
        r += rightAligned(static_cast<std::uint64_t>(std::max(v, 0)), kNumberWidth);
    constexpr std::uint64_t kFiveDigits = 99999;
    // One wide value is enough to write all three, because the parser takes the tail as a unit. A
    // count of 123456 leaves "23456" in the first column and "    123456" in the tail.
    if (n.count > kFiveDigits || n.dirFocus > static_cast<int>(kFiveDigits) ||
        n.archiveFocus > static_cast<int>(kFiveDigits)) {
        r += rightAligned(n.count, kWideWidth);
        for (int v : {n.dirFocus, n.archiveFocus})
            r += rightAligned(static_cast<std::uint64_t>(std::max(v, 0)), kWideWidth);
    }
    return r;
}

NumbersRecord parseNumbersRecord(std::string_view rec) {
    NumbersRecord n;
    n.count = static_cast<std::uint32_t>(column(rec, 0, kCountWidth));
    n.bytes = column(rec, kCountWidth, kBytesWidth);
    std::size_t at = kCountWidth + kBytesWidth;
    int* fields[] = {&n.fileTypeFlags, &n.sortKey,      &n.sortOrder,
                     &n.dirFocus,      &n.archiveFocus, &n.twoColumnFlags};
    // The array must list the fields in the order buildNumbersRecord writes them, as only the
    // position tells them apart.
    for (int* f : fields) {
        *f = static_cast<int>(column(rec, at, kNumberWidth));  // five digits always fit
        at += kNumberWidth;
    }
    // The length check also keeps the three substr calls below within the record.
    if (rec.size() >= kWideNumbersRecordLength) {
        std::uint64_t wide[3];
        // The tail counts only if all three fields parse and fit an int; otherwise the five-column
        // values read above stand. After the first failure the rest of `wide` stays unset, so it
        // may be read only when `whole` holds.
        bool whole = true;
        for (std::size_t i = 0; i < 3; ++i)
            whole = whole &&
                    parseDecimal(rec.substr(kNumbersRecordLength + i * kWideWidth, kWideWidth),
                                 wide[i]) &&
                    wide[i] <= INT32_MAX;
        if (whole) {
            n.count = static_cast<std::uint32_t>(wide[0]);
            n.dirFocus = static_cast<int>(wide[1]);
            n.archiveFocus = static_cast<int>(wide[2]);
        }
    }
    return n;
}

// ---- Record 5 ----------------------------------------------------------------

char methodLetter(int method) {
    // A code out of range is written as the default method, so the index below is always valid.
    if (method < 0 || method >= static_cast<int>(kMethodLetters.size())) method = kDefaultMethod;
    return kMethodLetters[static_cast<std::size_t>(method)];
}

int methodFromLetter(char letter) {
    std::size_t i = kMethodLetters.find(letter);
    return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

std::string buildOptionsRecord(const OptionsRecord& o) {
    std::string r(1, methodLetter(o.method));
    // Both branches add two characters, which fixes the flags at columns 3, 5 and 7. Method 3 with
    // deletion and an open archive window gives "n d   o".
    r += o.deleteAfter ? " d" : "  ";
    r += o.queryOverwrite ? " q" : "  ";
    r += o.archiveWindowOpen ? " o" : "  ";
    return r;
}

OptionsRecord parseOptionsRecord(std::string_view rec) {
    OptionsRecord o;
    // Columns count from 1, and one past the end reads as blank, so a short record leaves its
    // missing options off.
    auto at = [&](std::size_t col) { return col <= rec.size() ? rec[col - 1] : ' '; };
    int m = rec.empty() ? -1 : methodFromLetter(rec[0]);
    o.method = m < 0 ? kDefaultMethod : m;
    o.deleteAfter = at(3) == 'd';
    o.queryOverwrite = at(5) == 'q';
    o.archiveWindowOpen = at(7) == 'o';
    return o;
}

// ---- Items -------------------------------------------------------------------

// An offset of ten digits (an archive past 999999999 bytes) is written
// whole: the item is a record of its own, so nothing after it can shift,
// while cutting it would name another entry.
std::string buildOffsetItem(std::uint32_t offset) {
    std::string d = std::to_string(offset);
    if (d.size() < kOffsetItemWidth) d.insert(0, kOffsetItemWidth - d.size(), ' ');
    return d;
}

bool parseOffsetItem(std::string_view item, std::uint32_t& offset) {
    std::uint64_t v = 0;
    // The range is checked before narrowing, so a larger number is refused instead of wrapping
    // round to another entry's offset.
    if (!parseDecimal(item, v) || v > 0xFFFFFFFFu) return false;
    offset = static_cast<std::uint32_t>(v);
    return true;
}

std::string_view diskItemName(std::string_view item) {
    // At most one backslash goes. The result is a view into the caller's text and must not outlive
    // it.
    if (!item.empty() && item.front() == '\\') item.remove_prefix(1);
    return item;
}

// ---- The request -------------------------------------------------------------

std::vector<std::string> buildRequestRecords(const Request& r) {
    std::vector<std::string> recs;
    recs.reserve(kHeaderRecords + r.items.size());
    // The order of these calls is the file format: parseRequestRecords finds each field by its
    // index, and the items must start right after the eighth record.
    recs.push_back(cut79(r.verb));
    recs.push_back(cut79(r.archive));
    recs.push_back(cut79(r.targetDir));
    recs.push_back(buildNumbersRecord(r.numbers));
    recs.push_back(buildOptionsRecord(r.options));
    recs.push_back(cut79(
        std::string_view(r.password).substr(0, std::min(r.password.size(), kMaxPasswordLength))));
    recs.push_back(cut79(r.commentFile));
    recs.push_back(cut79(r.fileMask));
    for (const std::string& item : r.items) recs.push_back(cut79(item));
    return recs;
}

bool parseRequestRecords(const std::vector<std::string>& recs, Request& out) {
    if (recs.size() < kHeaderRecords) return false;
    out.verb = recs[0];
    out.archive = recs[1];
    out.targetDir = recs[2];
    out.numbers = parseNumbersRecord(recs[3]);
    out.options = parseOptionsRecord(recs[4]);
    out.password = recs[5];
    out.commentFile = recs[6];
    out.fileMask = recs[7];
    // The size check above makes this start valid; exactly eight records give an empty list, and
    // items already in `out` are replaced.
    out.items.assign(recs.begin() + kHeaderRecords, recs.end());
    return true;
}

bool parseRequestBytes(const std::uint8_t* data, std::size_t size, Request& out) {
    std::vector<std::string> recs;
    // `at` advances only when a whole record was left, so the unsigned subtraction cannot wrap.
    // With 200 bytes it reads at 0 and 80 and stops at the remaining 40. Null data gives no
    // records and therefore false.
    for (std::size_t at = 0; data != nullptr && size - at >= kRecordSize; at += kRecordSize)
        recs.push_back(parseRecord(data + at));
    return parseRequestRecords(recs, out);
}

int writeRequestFile(const std::string& dosPath, const Request& r) {
    RecordFile f;
    int err = f.open(dosPath, RecordFile::Mode::Create);
    if (err != 0) return err;
    err = f.writeAll(buildRequestRecords(r));
    if (err != 0) {
        // The result of this close is dropped so that the caller gets the write error that came
        // first.
        f.close();
        return err;
    }
    return f.close();
}

int readRequestFile(const std::string& dosPath, Request& out, bool withItems) {
    RecordFile f;
    int err = f.open(dosPath, RecordFile::Mode::Read);
    if (err != 0) return err;
    std::vector<std::string> recs;
    std::string text;
    // The end of file is not tested during the header records, so a short file fails in read.
    // Later it ends the loop normally.
    while (recs.size() < kHeaderRecords || (withItems && !f.eof())) {
        err = f.read(text);
        if (err != 0) {
            f.close();
            return err;
        }
        recs.push_back(text);
    }
    err = f.close();
    if (err != 0) return err;
    // The result needs no check, as the loop has gathered at least eight records. `out` is first
    // touched here, after every read and the close succeeded.
    parseRequestRecords(recs, out);
    return 0;
}

int readFirstRecord(const std::string& dosPath, std::string& record1) {
    RecordFile f;
    int err = f.open(dosPath, RecordFile::Mode::Read);
    if (err != 0) return err;
    err = f.read(record1);
    int closeErr = f.close();
    // The file is closed in either case, and a read error takes precedence over a close error.
    return err != 0 ? err : closeErr;
}

int blankItem(RecordFile& file, std::uint32_t itemIndex) {
    // Item 0 is record index 8, at byte 640. The write leaves the position at the following item,
    // so a caller that needs another position must seek again.
    int err = file.seek(kFirstItemIndex + itemIndex);
    if (err != 0) return err;
    return file.write({});
}

int appendDeletionItem(RecordFile& list, const std::string& dosPath, std::string_view item) {
    if (!list.isOpen()) {
        // Create truncates, so the caller has to keep `list` open between calls; a call after
        // closing it would start the list anew and lose the earlier items.
        int err = list.open(dosPath, RecordFile::Mode::Create);
        if (err != 0) return err;
    }
    return list.write(item);
}

}  // namespace qub
