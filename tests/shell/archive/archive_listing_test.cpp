// The archive side's listing model on its own: listing lines byte for byte,
// their fields read back (shifted columns and ten-digit offsets included),
// the seven sort keys, the Select rules with continuation lines, and the two
// readers on small archives in a temporary drive table.
#include "shell/archive/archive_listing.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/common/one_drive_fixture.h"
#include "tests/common/temp_dir.h"
#include "tests/shell/archive/archive_fixture.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using arctest::FakeEntry;

// The entry goes through the same bytes a reader would meet: entryBytes packs name, date and
// lengths into a header, and the parse unpacks them again. Expected lines therefore show values
// after that round trip. The sample seconds, 6 and 58, are even because a packed DOS time counts
// seconds in steps of two.
qub::EntryHeader headerOf(const FakeEntry& e) {
    std::string b = arctest::entryBytes(e);
    qub::EntryHeader h;
    qub::parseEntryHeader(reinterpret_cast<const std::uint8_t*>(b.data()), b.size(), h);
    return h;
}

// The compressed size is handed over from the entry itself, beside the parsed header. The default
// offset 12 is where the first entry begins in an archive without a comment.
std::string lineOf(const FakeEntry& e, std::uint64_t offset = 12) {
    return listingLine(headerOf(e), e.compressed, offset);
}

// Each case is checked in both directions: the entry is formatted and compared as text, then the
// text is parsed and its size, compressed size and offset must match the numbers it came from.
TEST(ArchiveListingLine, ColumnByColumn) {
    struct Case {
        const char* what;
        FakeEntry entry;
        std::uint64_t offset;
        std::string line;
    };
    FakeEntry plain;
    FakeEntry flagged;
    flagged.name = "README";
    flagged.size = 0;
    flagged.compressed = 7;
    // 0x26 is 0x20 + 0x04 + 0x02, the DOS bits for archive, system and hidden, and prints as HS.A.
    // The dot is the place of the read-only bit, which the 0x01 entry below fills as ..R.
    flagged.attr = 0x26;
    flagged.flags = qub::kFlagPassword;
    flagged.comment = "note";
    flagged.time = {1999, 12, 31, 0, 23, 59, 58, 0};
    FakeEntry first;
    first.name = "BIG.DAT";
    first.size = 123456789;
    first.compressed = 98765;
    first.attr = 0x01;
    first.flags = qub::kFlagContinuesNext;
    FakeEntry cont = first;
    cont.flags = qub::kFlagContinuesNext | qub::kFlagContinuesPrev;
    FakeEntry tiny;
    tiny.name = "T.C";
    tiny.size = 1;
    tiny.compressed = 12;
    // 4294967280 is 15 below the largest 32-bit value, so a size read back through a signed 32-bit
    // number would fail the comparison.
    FakeEntry huge;
    huge.name = "HUGE.BIN";
    huge.size = 4294967280u;
    huge.compressed = 10;
    FakeEntry hugeBare = huge;
    hugeBare.name = "HUGE";
    FakeEntry hugeBoth = huge;
    hugeBoth.compressed = 4000000000u;
    // Counted from 0, an ordinary line has the name at 2, the extension at 11, the size ending at
    // 23, the compressed size ending at 34, the ratio at 37, date at 44, time at 54, attributes at
    // 64, flags at 70 and the offset ending at 82. The ratio is compressed over full size,
    // rounded: 98765 / 123456789 is about 0.0008 and prints as 0.001.
    const std::vector<Case> cases = {
        {"plain", plain, 12,
         "  A        TXT       100         50  0.500  09/03/24  08:07:06  ...A  ...        12"},
        {"comment, password, size 0", flagged, 4711,
         "  README       "
         "        0          7  0.000  31/12/99  23:59:58  HS.A  YY.      4711"},
        {"first part of a split file", first, 999999999,
         "  BIG      DAT 123456789      98765  0.001  09/03/24  08:07:06  ..R.  ..N 999999999"},
        {"continuation part: P wins", cont, 5,
         "  BIG      DAT 123456789      98765  0.001  09/03/24  08:07:06  ..R.  ..P         5"},
        {"ratio of ten or more moves the later columns", tiny, 40,
         "  T        C           1         12  12.000  09/03/24  08:07:06  ...A  ...        40"},
        // Ten digits take the blank before their column: the line keeps its
        // 83 columns.
        {"size of ten digits", huge, 12,
         "  HUGE     BIN4294967280         10  0.000  09/03/24  08:07:06  ...A  ...        12"},
        {"size of ten digits, no extension", hugeBare, 12,
         "  HUGE        4294967280         10  0.000  09/03/24  08:07:06  ...A  ...        12"},
        {"both sizes of ten digits", hugeBoth, 12,
         "  HUGE     BIN4294967280 4000000000  0.931  09/03/24  08:07:06  ...A  ...        12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string line = lineOf(c.entry, c.offset);
        EXPECT_EQ(line, c.line);
        // The fixed width holds while the ratio has one digit before the point. The tiny entry
        // gives 12 / 1 = 12.000, one character more, and is left out here. Taking at least 1 for
        // the size keeps the empty README in the check, since 7 is below 10 while it would not be
        // below 0.
        if (c.entry.compressed < 10 * std::max<std::uint32_t>(c.entry.size, 1)) {
            EXPECT_EQ(line.size(), kArcLineLength);
        }
        ListingFields f;
        // Fatal on failure, because the comparisons that follow would otherwise read fields that
        // were not filled in.
        ASSERT_TRUE(parseListingLine(line, f));
        EXPECT_EQ(f.size, c.entry.size);
        EXPECT_EQ(f.compressed, c.entry.compressed);
        EXPECT_EQ(f.offset, c.offset);
    }
}

TEST(ArchiveListingLine, TenDigitOffsetsReadWholeAndTravelWhole) {
    FakeEntry e;
    std::string line = lineOf(e, 2000000000ULL);
    EXPECT_EQ(line.substr(70), "... 2000000000");
    ArcLine l = makeArcLine(line);
    std::uint64_t offset = 0;
    ASSERT_TRUE(lineOffset(l, offset));
    EXPECT_EQ(offset, 2000000000ULL);
    EXPECT_EQ(offsetItem(offset), "2000000000");
    EXPECT_EQ(offsetItem(12), "       12");
}

// The full size comes first and the compressed size second, so (2, 25) is 25 / 2 = 12.500. A full
// size of 0 must give 0.000 rather than a division by zero.
TEST(ArchiveListingLine, RatioText) {
    EXPECT_EQ(ratioText(0, 0), "0.000");
    EXPECT_EQ(ratioText(1000, 456), "0.456");
    EXPECT_EQ(ratioText(1000, 1000), "1.000");
    EXPECT_EQ(ratioText(2, 25), "12.500");
}

// The samples break off at different places: nothing at all, a name without its extension, letters
// where the size belongs, and a line that ends before the ratio. Each must be refused as a whole.
TEST(ArchiveListingLine, MalformedLinesHaveNoFields) {
    ListingFields f;
    for (const char* text :
         {"", "  A", "  A        TXT   x", "  A        TXT       100         50"})
        EXPECT_FALSE(parseListingLine(text, f)) << text;
}

// ---- Sorting ---------------------------------------------------------------------

// The names in list order, inserted one by one; the listing builds the same
// order in one sort, which must agree.
std::vector<std::string> sortedNames(const std::vector<FakeEntry>& entries, int key, int order) {
    ArcCollection c = makeArcCollection(key, order);
    std::vector<ArcLine> read;
    std::uint64_t offset = 12;
    // Both copies of an entry get the same offset, as it is raised after the second use. The
    // offsets 12, 13, 14 just number the entries in reading order; they are not real distances
    // between entries.
    for (const FakeEntry& e : entries) {
        c.insert(makeArcLine(lineOf(e, offset)));
        read.push_back(makeArcLine(lineOf(e, offset++)));
    }
    std::vector<std::string> names, bulk;
    // Twelve characters from column 2 cover the name, a blank and the extension, so the two
    // results are compared by name alone.
    for (const ArcLine& l : c) names.push_back(l.text.substr(2, 12));
    for (const ArcLine& l : sortedArcLines(read, key, order)) bulk.push_back(l.text.substr(2, 12));
    EXPECT_EQ(bulk, names) << "key " << key << " order " << order;
    return names;
}

TEST(ArchiveListingSort, EveryKeyInBothOrders) {
    // Day, month and time stay at the fixture's defaults, so the year alone decides the order by
    // date.
    auto entry = [](const char* name, std::uint32_t size, std::uint32_t comp, int year) {
        FakeEntry e;
        e.name = name;
        e.size = size;
        e.compressed = comp;
        e.time.year = year;
        return e;
    };
    // Reading order: C.ZIP, A.TXT, B.DOC, D.TXT.
    const std::vector<FakeEntry> entries = {
        entry("C.ZIP", 300, 30, 2000),  // 01 -> "00..." earlier than 99
        entry("A.TXT", 1000, 900, 1999), entry("B.DOC", 20, 2, 2005),
        entry("D.TXT", 1000000000, 5, 2010),  // ten digits sort above shorter sizes
    };
    struct Case {
        int key, order;
        std::vector<std::string> names;
    };
    auto n = [](const char* s) { return std::string(s); };
    // The expected orders show what each key compares: 0 reading order, 1 name, 2 extension, 3
    // size, 4 compressed size, 5 date, 6 ratio. Order 1 is descending. Keys 2, 4 and 6 are spelled
    // out ascending here; the next test runs them descending too, comparing the two ways of
    // building the list.
    const std::vector<Case> cases = {
        {0, 0, {n("C        ZIP"), n("A        TXT"), n("B        DOC"), n("D        TXT")}},
        {0, 1, {n("D        TXT"), n("B        DOC"), n("A        TXT"), n("C        ZIP")}},
        {1, 0, {n("A        TXT"), n("B        DOC"), n("C        ZIP"), n("D        TXT")}},
        {1, 1, {n("D        TXT"), n("C        ZIP"), n("B        DOC"), n("A        TXT")}},
        // Equal extensions: the later line goes before the earlier one.
        {2, 0, {n("B        DOC"), n("D        TXT"), n("A        TXT"), n("C        ZIP")}},
        {3, 0, {n("B        DOC"), n("C        ZIP"), n("A        TXT"), n("D        TXT")}},
        {3, 1, {n("D        TXT"), n("A        TXT"), n("C        ZIP"), n("B        DOC")}},
        {4, 0, {n("B        DOC"), n("D        TXT"), n("C        ZIP"), n("A        TXT")}},
        // Two-digit years: 00 before 05 before 10 before 99.
        {5, 0, {n("C        ZIP"), n("B        DOC"), n("D        TXT"), n("A        TXT")}},
        {5, 1, {n("A        TXT"), n("D        TXT"), n("B        DOC"), n("C        ZIP")}},
        // Ratios 0.100, 0.900, 0.100, 0.000.
        {6, 0, {n("D        TXT"), n("B        DOC"), n("C        ZIP"), n("A        TXT")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sortedNames(entries, c.key, c.order), c.names)
            << "key " << c.key << " order " << c.order;
}

TEST(ArchiveListingSort, OneSortGivesTheOrderOfInsertingLineByLine) {
    // Many equal keys of every kind, so that the order among equals shows.
    std::vector<FakeEntry> entries;
    // The fields repeat with different periods: 5 names, 3 extensions, 11 sizes, 4 compressed
    // sizes and 10 years, so equal keys come with differing other fields. For i = 1 this gives
    // C.Y, size 200, compressed 10, year 1998. The years run from 1995 to 2004 and so cross from
    // 99 to 00.
    for (int i = 0; i < 300; ++i) {
        FakeEntry e;
        e.name = std::string(1, static_cast<char>('A' + (i * 7) % 5)) + "." +
                 std::string(1, static_cast<char>('X' + i % 3));
        e.size = static_cast<std::uint32_t>((i * 13) % 11) * 100;
        e.compressed = static_cast<std::uint32_t>(i % 4) * 10;
        e.time.year = 1995 + (i * 3) % 10;
        entries.push_back(e);
    }
    // The returned names are dropped on purpose: the check is the comparison inside sortedNames,
    // which reports the key and order that disagree.
    for (int key = 0; key <= 6; ++key)
        for (int order = 0; order <= 1; ++order) sortedNames(entries, key, order);
}

// ---- Mark rules --------------------------------------------------------------------

struct Marks {
    // Key 0, order 0 keeps the lines as inserted, so the indexes used by the cases are 0 for
    // A.TXT, 1 for B.DOC, 2 for its continuation and 3 for D.TXT.
    ArcCollection lines = makeArcCollection(0, 0);
    Marks() {
        FakeEntry a, b, cont, d;
        a.name = "A.TXT";
        a.time.year = 2020;
        b.name = "B.DOC";
        b.time.year = 2021;
        cont.name = "B.DOC";
        cont.flags = qub::kFlagContinuesPrev;
        cont.time.year = 2022;
        d.name = "D.TXT";
        d.time.year = 2023;
        // The lines share the default 9 March and differ in year, so as yymmdd they read 200309,
        // 210309, 220309 and 230309. The cases use these values as limits to show that a limit
        // includes its own day.
        for (const FakeEntry& e : {a, b, cont, d}) lines.insert(makeArcLine(lineOf(e)));
    }
    // One character for each line in list order, so a whole selection can be compared as a short
    // string.
    std::string marks() const {
        std::string s;
        for (const ArcLine& l : lines) s += isArcMarked(l) ? '*' : '.';
        return s;
    }
};

TEST(ArchiveListingMarks, ContinuationLinesOnlyByDatesAndRanges) {
    struct Case {
        const char* what;
        std::function<void(ArcCollection&)> apply;
        std::string marks;
    };
    const std::vector<Case> cases = {
        {"toggle a line", [](ArcCollection& l) { toggleArcLine(l, 1); }, ".*.."},
        {"toggle twice", [](ArcCollection& l) { toggleArcLine(l, 1), toggleArcLine(l, 1); },
         "...."},
        {"toggle the continuation", [](ArcCollection& l) { toggleArcLine(l, 2); }, "...."},
        {"all files", [](ArcCollection& l) { markAllArcLines(l); }, "**.*"},
        {"wildcards", [](ArcCollection& l) { markMatchingArcLines(l, makeWildPattern("b*.*")); },
         ".*.."},
        {"wildcards by extension",
         [](ArcCollection& l) { markMatchingArcLines(l, makeWildPattern("*.TXT")); }, "*..*"},
        {"from ... to", [](ArcCollection& l) { markArcDated(l, "210101", "221231"); }, ".**."},
        {"before", [](ArcCollection& l) { markArcDatedBefore(l, "210309"); }, "**.."},
        {"after (today)", [](ArcCollection& l) { markArcDatedAfter(l, "220309"); }, "..**"},
        {"to the bottom", [](ArcCollection& l) { markArcToBottom(l, 1); }, ".***"},
        {"to the top from the first line", [](ArcCollection& l) { markArcToTop(l, 0); }, "...."},
        {"to the top", [](ArcCollection& l) { markArcToTop(l, 3); }, "***."},
        {"unselect all clears a continuation",
         [](ArcCollection& l) { markArcToBottom(l, 0), unmarkAllArcLines(l); }, "...."},
        {"toggling never clears a continuation marked by date",
         [](ArcCollection& l) { markArcDatedAfter(l, "220101"), toggleArcLine(l, 2); }, "..**"},
    };
    for (const Case& c : cases) {
        // Marks are stored in the lines themselves, so each case needs a new set.
        Marks m;
        c.apply(m.lines);
        EXPECT_EQ(m.marks(), c.marks) << c.what;
    }
    Marks m;
    markArcToBottom(m.lines, 1);
    SelectionTotals t = arcSelection(m.lines);
    EXPECT_EQ(t.count, 3);
    EXPECT_EQ(t.bytes, 300u);
}

// ---- Readers -------------------------------------------------------------------------

class ArchiveReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        // C: is a folder of the temporary directory, beside its drive table.
        base_ = qubtest::makeTempDir("qubarcl");
        ASSERT_FALSE(base_.empty());
        // The check above has to come first: with an empty base this path would be a folder in the
        // root of the file system.
        root_ = base_ + "/c";
        fs::create_directories(root_);
        conf_ = base_ + "/dos.conf";
        qubtest::useDriveTable(conf_, "C: \"" + root_ + "\"\n");
    }
    void TearDown() override { qubtest::removeTree(base_); }
    // Opens the bytes as C:\T.QUB.
    dos::File& open(const std::string& bytes) {
        // Each call overwrites the same file and reuses file_, so a test that opens a second
        // archive closes the first one before calling again. The reference returned is to that
        // shared member.
        FILE* f = std::fopen((root_ + "/t.qub").c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        EXPECT_EQ(file_.open("C:\\T.QUB", dos::OpenMode::Read), dos::kOk);
        return file_;
    }
    std::string base_, root_, conf_;
    dos::File file_;
};

TEST_F(ArchiveReaders, ListingTotalsSkipsAndFlags) {
    FakeEntry a, skipped, pw;
    a.comment = "about a";
    a.path = "SRC\\";
    skipped.name = "GONE.TXT";
    skipped.skip = qub::kSkipEntry;
    skipped.lengthOverride = 1 << 30;  // never judged: skipped entries are passed over
    pw.name = "P.BIN";
    pw.flags = qub::kFlagPassword;
    pw.size = 0;
    pw.compressed = 3;
    ArcCollection lines;
    // The header's own file count and byte total are written as 0, so the count and totals
    // expected below can come only from walking the entries.
    ListingResult r =
        readListing(open(arctest::archiveBytes({a, pw}, 0x22, 0, 0, "hi")), 0, 0, lines);
    EXPECT_EQ(r.problem, qub::ArchiveProblem::None);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.totalSize, 100u);
    // 50 + 3: the filler of both entries, without the 4 bytes of path and 7 of comment that are
    // also part of the first entry's length.
    EXPECT_EQ(r.totalCompressed, 53u);
    EXPECT_TRUE(r.passwordEntries);
    ASSERT_EQ(lines.size(), 2u);
    // The archive comment moves the first entry to 14.
    EXPECT_EQ(lines[0].text.substr(64), "...A  Y..        14");
    // The first entry takes 35 bytes of header, 4 of path, 7 of comment and 50 of filler, 96 in
    // all, and 14 + 96 = 110.
    EXPECT_EQ(lines[1].text.substr(64), "...A  .Y.       110");

    // A skipped entry at the end is left out, even when its length runs past
    // the end of the file.
    file_.close();
    // The key and order the collection was made with: name, descending.
    lines = makeArcCollection(1, 1);
    r = readListing(open(arctest::archiveBytes({a, pw, skipped})), lines);
    EXPECT_EQ(r.problem, qub::ArchiveProblem::None);
    EXPECT_EQ(r.count, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text.substr(2, 5), "P    ");
    EXPECT_EQ(lines[1].text.substr(2, 5), "A    ");
}

TEST_F(ArchiveReaders, ProblemsOfAListing) {
    FakeEntry good, bad, past, tooShort;
    bad.badTag = true;
    past.lengthOverride = 10000;
    tooShort.comment = "long comment";
    // 40 would hold the 35-byte header but not the 12 characters of comment after it, which need
    // 47.
    tooShort.lengthOverride = 40;
    struct Case {
        const char* what;
        std::string bytes;
        qub::ArchiveProblem problem;
        std::size_t lines;
    };
    // Lines read before the problem stay in the collection, hence a count of 1 where a good entry
    // comes first. An archive of nothing but its header is valid, and a header cut short is
    // reported the same way as a wrong tag.
    const std::vector<Case> cases = {
        {"no entries", arctest::archiveBytes({}), qub::ArchiveProblem::None, 0},
        {"wrong tag after a good entry", arctest::archiveBytes({good, bad}),
         qub::ArchiveProblem::BadEntryTag, 1},
        {"entry header cut short", arctest::archiveBytes({good}) + "\x94\x1C",
         qub::ArchiveProblem::BadEntryTag, 1},
        {"entry shorter than its header, path and comment", arctest::archiveBytes({tooShort}),
         qub::ArchiveProblem::EntryTooShort, 0},
        {"entry past the end", arctest::archiveBytes({good, past}),
         qub::ArchiveProblem::EntryPastEnd, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArcCollection lines;
        ListingResult r = readListing(open(c.bytes), 0, 0, lines);
        EXPECT_EQ(r.problem, c.problem);
        EXPECT_EQ(lines.size(), c.lines);
        file_.close();
    }
}

TEST_F(ArchiveReaders, ListingStopsForLowMemoryAndKeepsNothingMore) {
    // The setting has to be in the environment before dos::reinit runs, and both must come before
    // the listing is read.
    setenv("QUB_DOSFAULTS", "memory=9999", 1);
    dos::reinit();
    ArcCollection lines;
    ListingResult r =
        readListing(open(arctest::archiveBytes({FakeEntry{}, FakeEntry{}})), 0, 0, lines);
    unsetenv("QUB_DOSFAULTS");
    // Running low on memory is reported apart from damage: the problem stays None, the flag is
    // set, and not even the first line is added.
    EXPECT_EQ(r.problem, qub::ArchiveProblem::None);
    EXPECT_TRUE(r.lowMemory);
    EXPECT_EQ(lines.size(), 0u);
}

TEST_F(ArchiveReaders, WholeArchiveScanLeavesOutContinuationsAndSkipped) {
    FakeEntry a, first, cont, skipped, pw;
    first.name = "S.DAT";
    first.flags = qub::kFlagContinuesNext;
    first.size = 1000;
    cont.name = "S.DAT";
    cont.flags = qub::kFlagContinuesPrev;
    skipped.skip = qub::kSkipEntry;
    pw.flags = qub::kFlagPassword;
    pw.size = 7;
    std::string bytes = arctest::archiveBytes({a, first, cont, skipped, pw});
    ItemScan s = scanArchiveItems(open(bytes));
    EXPECT_FALSE(s.damaged);
    const std::size_t e = qub::kEntryHeaderSize + 50;  // every entry is 85 bytes long
    // The five entries start at 12, 97, 182, 267 and 352. The continuation at 182 and the skipped
    // one at 267 drop out. Items are told apart by offset, so it does not matter that the first
    // and last entries are both named A.TXT.
    EXPECT_EQ(s.items, (std::vector<std::string>{offsetItem(12), offsetItem(12 + e),
                                                 offsetItem(12 + 4 * e)}));
    // 100 + 1000 + 7, the full sizes of the three items; the 100 of the continuation and of the
    // skipped entry are not added.
    EXPECT_EQ(s.bytes, 1107u);
    EXPECT_TRUE(s.passwordEntries);
    file_.close();

    // Two kinds of damage after a good entry: a length that runs past the end of the file, and
    // four stray bytes too few for a header. The scan reports both through one flag, where the
    // listing names the problem.
    FakeEntry past;
    past.lengthOverride = 5000;
    for (const std::string& damaged :
         {arctest::archiveBytes({a, past}), arctest::archiveBytes({a}) + "junk"}) {
        EXPECT_TRUE(scanArchiveItems(open(damaged)).damaged);
        file_.close();
    }
}

}  // namespace
}  // namespace shell
