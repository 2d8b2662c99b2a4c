// Records of the request file: the fixed columns, the options, the verbs,
// the items and whole-request round trips through the record layout.
#include "common/request_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace qub {
namespace {

// A record is 80 bytes: the length and up to 79 characters of text. Longer text is cut without an
// error, so 100 characters come back as 79.
TEST(RecordLayout, LengthByteThenTextCutAt79) {
    RecordBytes r = buildRecord("add");
    EXPECT_EQ(r[0], 3);
    EXPECT_EQ(std::string(r.begin() + 1, r.begin() + 4), "add");
    EXPECT_EQ(parseRecord(r.data()), "add");
    std::string long100(100, 'x');
    r = buildRecord(long100);
    EXPECT_EQ(r[0], 79);
    EXPECT_EQ(parseRecord(r.data()), std::string(79, 'x'));
    r[0] = 200;  // a damaged length byte reads as the whole record
    EXPECT_EQ(parseRecord(r.data()).size(), 79u);
    EXPECT_EQ(parseRecord(buildRecord("").data()), "");
}

// Nearly every field has a value of its own, so two columns swapped in building would show. The
// widths are 5, 9 and six times 5, which gives 44.
TEST(NumbersRecord, FixedColumns) {
    NumbersRecord n;
    n.count = 3;
    n.bytes = 123456;
    n.fileTypeFlags = 1;
    n.sortKey = 2;
    n.sortOrder = 0;
    n.dirFocus = 14;
    n.archiveFocus = 7;
    n.twoColumnFlags = 3;
    //                  1---5 6-------14 15-19 20-24 25-29 30-34 35-39 40-44
    const std::string expected = "    3   123456    1    2    0   14    7    3";
    EXPECT_EQ(buildNumbersRecord(n), expected);
    EXPECT_EQ(expected.size(), kNumbersRecordLength);
    NumbersRecord back = parseNumbersRecord(expected);
    EXPECT_EQ(buildNumbersRecord(back), expected);
}

// A total too wide for its nine columns is written as the largest that fits, not cut to some of
// its digits: 1000000000 becomes 999999999. The last case is also beyond 32 bits, so the total
// must not be narrowed before it is limited.
TEST(NumbersRecord, ByteTotalIsKeptWithinNineDigits) {
    struct Case {
        std::uint64_t bytes;
        const char* column;
    } cases[] = {
        {0, "        0"},
        {999999999, "999999999"},
        {1000000000, "999999999"},
        {5000000000ull, "999999999"},
    };
    for (const Case& c : cases) {
        NumbersRecord n;
        n.bytes = c.bytes;
        // Five digits fill the count column completely, so no blank separates it from the total.
        // Parsing has to go by position, not by spaces.
        n.count = 65535;
        n.twoColumnFlags = 2;
        std::string r = buildNumbersRecord(n);
        ASSERT_EQ(r.size(), kNumbersRecordLength) << c.bytes;
        EXPECT_EQ(r.substr(0, 5), "65535");
        EXPECT_EQ(r.substr(5, 9), c.column) << c.bytes;
        EXPECT_EQ(parseNumbersRecord(r).twoColumnFlags, 2) << "later columns never shift";
    }
}

// The limit is five digits, not 16 bits: 99999 and 65536 still fit the short form. Once one of the
// three values reaches 100000, a tail of three ten-character columns is added, making 74
// characters, which still fits the 79 of a record. In the last case only archiveFocus is too wide,
// yet the tail repeats the count and dirFocus as well.
TEST(NumbersRecord, CountsAndFocusIndexesOfMoreThanFiveDigitsTravelWholeInTheTail) {
    struct Case {
        std::uint32_t count;
        int dirFocus, archiveFocus;
        const char* record;
    } cases[] = {
        // Five digits: the 44 columns alone, as always.
        {99999, 99999, 65536, "99999        0    0    0    09999965536    0"},
        // Wider: the five columns keep their low digits (the later ones never
        // shift), and the tail after column 44 holds the three whole.
        {100000, 5, 0,
         "00000        0    0    0    0    5    0    0    100000         5         0"},
        {65536, 0, 100000,
         "65536        0    0    0    0    000000    0     65536         0    100000"},
    };
    for (const Case& c : cases) {
        NumbersRecord n;
        n.count = c.count;
        n.dirFocus = c.dirFocus;
        n.archiveFocus = c.archiveFocus;
        const std::string r = buildNumbersRecord(n);
        EXPECT_EQ(r, c.record);
        NumbersRecord back = parseNumbersRecord(r);
        EXPECT_EQ(back.count, c.count) << r;
        EXPECT_EQ(back.dirFocus, c.dirFocus) << r;
        EXPECT_EQ(back.archiveFocus, c.archiveFocus) << r;
    }
    // A tail that does not parse leaves the five-column values.
    NumbersRecord n = parseNumbersRecord(
        "   12        0    0    0    0    3    0    0         x         5         0");
    // The tail counts as a whole or not at all: its second number, 5, is readable, but the bad
    // first one makes dirFocus stay at the 3 of its five-column field.
    EXPECT_EQ(n.count, 12u);
    EXPECT_EQ(n.dirFocus, 3);
}

// Columns are parsed independently, and those beyond the end of a short record give zero. In the
// fourth case the total "x100" is unreadable and becomes 0, while the flags after it are still
// read as 1.
TEST(NumbersRecord, ColumnsThatDoNotParseGiveZero) {
    struct Case {
        const char* record;
        int count;
        std::uint64_t bytes;
        int flags;
    } cases[] = {
        {"", 0, 0, 0},
        {"  abc", 0, 0, 0},
        {"   12", 12, 0, 0},
        {"   12     x100    1", 12, 0, 1},
        {"   12      100", 12, 100, 0},
        {"99999", 99999, 0, 0},  // a count above 16 bits is the true count
    };
    for (const Case& c : cases) {
        NumbersRecord n = parseNumbersRecord(c.record);
        EXPECT_EQ(n.count, c.count) << c.record;
        EXPECT_EQ(n.bytes, c.bytes) << c.record;
        EXPECT_EQ(n.fileTypeFlags, c.flags) << c.record;
    }
}

// The record is seven characters wide: the method letter in column 1, then d, q and o in columns
// 3, 5 and 7, with a blank for a switch that is off. Methods 0 to 4 are the letters s, f, l, n and
// m.
TEST(OptionsRecord, Columns) {
    struct Case {
        OptionsRecord o;
        const char* record;
    } cases[] = {
        {{3, false, true, false}, "n   q  "},  // "n", two blanks, " q", two blanks
        {{0, true, false, true}, "s d   o"},   {{4, true, true, true}, "m d q o"},
        {{1, false, false, false}, "f      "}, {{2, false, false, false}, "l      "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(buildOptionsRecord(c.o), c.record);
        OptionsRecord back = parseOptionsRecord(c.record);
        EXPECT_EQ(back.method, c.o.method) << c.record;
        EXPECT_EQ(back.deleteAfter, c.o.deleteAfter) << c.record;
        EXPECT_EQ(back.queryOverwrite, c.o.queryOverwrite) << c.record;
        EXPECT_EQ(back.archiveWindowOpen, c.o.archiveWindowOpen) << c.record;
    }
}

// Parsing never fails: an unknown or absent method letter leaves method 3, and a switch is on only
// for its exact lower-case letter.
TEST(OptionsRecord, UnknownLetterKeepsNormalAndOnlyTheLettersSwitchOn) {
    OptionsRecord o = parseOptionsRecord("x D Q O");
    EXPECT_EQ(o.method, 3);
    EXPECT_FALSE(o.deleteAfter);
    EXPECT_FALSE(o.queryOverwrite);
    EXPECT_FALSE(o.archiveWindowOpen);
    o = parseOptionsRecord("");
    EXPECT_EQ(o.method, 3);
    // The x in columns 2 and 4 is ignored, and the record may end before column 7.
    o = parseOptionsRecord("sxdxq");  // only columns 3 and 5 count
    EXPECT_EQ(o.method, 0);
    EXPECT_TRUE(o.deleteAfter);
    EXPECT_TRUE(o.queryOverwrite);
    // The two directions treat bad values differently: a method out of range is written as n,
    // while an unknown letter is reported as -1 and left to the caller.
    EXPECT_EQ(methodLetter(9), 'n');
    EXPECT_EQ(methodFromLetter('N'), -1);
}

// What each verb reads and writes and which command runs it: reading verbs
// leave the archive read-only and decode, every other engine verb writes it
// and compresses.
TEST(Verbs, WhatEachVerbReadsWritesAndRuns) {
    using C = EngineCommand;
    struct Case {
        const char* verb;
        EngineCommand command;
        ArchiveUse archive;
        CoreWork core;
        StoredPaths paths;
    } cases[] = {
        {"add", C::Add, ArchiveUse::Write, CoreWork::Compress, StoredPaths::NotUsed},
        {"freshen", C::Freshen, ArchiveUse::Write, CoreWork::Compress, StoredPaths::NotUsed},
        {"update", C::Update, ArchiveUse::Write, CoreWork::Compress, StoredPaths::NotUsed},
        {"MVA", C::MultiVolume, ArchiveUse::Write, CoreWork::Compress, StoredPaths::NotUsed},
        {"SEA", C::SelfExtract, ArchiveUse::Write, CoreWork::Compress, StoredPaths::NotUsed},
        {"extract", C::Extract, ArchiveUse::Read, CoreWork::Decode, StoredPaths::Ignored},
        {"extractpath", C::Extract, ArchiveUse::Read, CoreWork::Decode, StoredPaths::Restored},
        {"extractmva", C::ExtractMultiVolume, ArchiveUse::Read, CoreWork::Decode,
         StoredPaths::Restored},
        {"test", C::Test, ArchiveUse::Read, CoreWork::Decode, StoredPaths::NotUsed},
        {"reset", C::None, ArchiveUse::None, CoreWork::None, StoredPaths::NotUsed},
        {"quit", C::None, ArchiveUse::None, CoreWork::None, StoredPaths::NotUsed},
    };
    // With the lookups below, the equal size makes a verb added to the table fail here until it
    // has a row of its own.
    ASSERT_EQ(verbTable().size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        const VerbInfo* v = findVerb(c.verb);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->command, c.command);
        EXPECT_EQ(v->archive, c.archive);
        EXPECT_EQ(v->core, c.core);
        EXPECT_EQ(v->paths, c.paths);
        // The engine flag must agree with the command: reset and quit have none, so they are not
        // engine verbs.
        EXPECT_EQ(v->engine(), c.command != C::None);
    }
}

TEST(Verbs, TableAndLauncherTests) {
    for (const char* v : {"add", "freshen", "update", "MVA", "SEA"})
        EXPECT_EQ(findVerb(v)->items, ItemKind::DiskFiles) << v;
    for (const char* v : {"extract", "extractpath", "test"})
        EXPECT_EQ(findVerb(v)->items, ItemKind::EntryOffsets) << v;
    EXPECT_EQ(findVerb("extractmva")->items, ItemKind::None);
    EXPECT_FALSE(findVerb("reset")->engine());
    EXPECT_FALSE(findVerb("quit")->engine());
    // Verbs match by exact case, including the upper-case ones such as MVA.
    EXPECT_EQ(findVerb("Add"), nullptr);
    EXPECT_EQ(findVerb("mva"), nullptr);

    // These two tests look only at how the record begins, so "resetting" counts as reset and
    // "quitter" as quit. The whole word must be there, in lower case: "rese" and "Quit" do not
    // match.
    struct Case {
        const char* record;
        bool reset, quit;
    } cases[] = {
        {"reset", true, false}, {"resetting", true, false}, {"rese", false, false},
        {"quit", false, true},  {"quitter", false, true},   {"Quit", false, false},
        {"QUIT", false, false}, {"qui", false, false},      {"", false, false},
        {"add", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isResetRecord(c.record), c.reset) << c.record;
        EXPECT_EQ(isQuitRecord(c.record), c.quit) << c.record;
    }
}

TEST(Items, OffsetsRightAlignedInNineAndDiskNames) {
    EXPECT_EQ(buildOffsetItem(12), "       12");
    EXPECT_EQ(buildOffsetItem(123456789), "123456789");
    // Nine is a minimum width: a ten-digit offset makes the item longer rather than losing a
    // digit.
    EXPECT_EQ(buildOffsetItem(1000000000), "1000000000");
    std::uint32_t off = 0;
    ASSERT_TRUE(parseOffsetItem("       12", off));
    EXPECT_EQ(off, 12u);
    // Unlike the number columns, a bad offset is refused instead of read as zero, since 0 could
    // pass for a real offset. Empty text, trailing letters and values beyond 32 bits all fail.
    EXPECT_FALSE(parseOffsetItem("", off));
    EXPECT_FALSE(parseOffsetItem("  12x", off));
    EXPECT_FALSE(parseOffsetItem("99999999999", off));
    // The leading backslash is dropped from the name; the one between folder and file stays.
    EXPECT_EQ(diskItemName("\\SRC\\A.C"), "SRC\\A.C");
    EXPECT_EQ(diskItemName("A.C"), "A.C");
}

// Takes a request through records and a byte image and back, without a file. The empty third item
// matters: it must keep its record, giving 8 + 3 = 11, because handled items are blanked in place.
TEST(Request, RoundTripThroughRecordImage) {
    Request r;
    r.verb = "add";
    r.archive = "C:\\WORK\\BACKUP.QUB";
    r.targetDir = "C:\\OUT";
    r.numbers.count = 2;
    r.numbers.bytes = 1000;
    r.options = {3, false, true, true};
    r.password = "secret";
    r.commentFile = "";
    r.fileMask = "*.TXT";
    r.items = {"A.TXT", "\\SRC\\B.C", ""};
    std::vector<std::string> recs = buildRequestRecords(r);
    ASSERT_EQ(recs.size(), 11u);
    EXPECT_EQ(recs[3], "    2     1000    0    0    0    0    0    0");
    EXPECT_EQ(recs[4], "n   q o");

    std::vector<std::uint8_t> image;
    for (const std::string& t : recs) {
        RecordBytes b = buildRecord(t);
        image.insert(image.end(), b.begin(), b.end());
    }
    image.push_back(7);  // a partial record at the end is ignored
    Request back;
    ASSERT_TRUE(parseRequestBytes(image.data(), image.size(), back));
    EXPECT_EQ(buildRequestRecords(back), recs);

    Request shortOne;
    // Eight fixed records are the least a request can have. Seven are refused; exactly eight parse
    // as a request with no items.
    EXPECT_FALSE(parseRequestBytes(image.data(), 7 * kRecordSize, shortOne));
    EXPECT_TRUE(parseRequestBytes(image.data(), 8 * kRecordSize, shortOne));
    EXPECT_TRUE(shortOne.items.empty());
}

// Index 5 is the password record. The cut happens while building, so the Request itself may hold a
// longer text than the file will.
TEST(Request, PasswordIsCutToTwelve) {
    Request r;
    r.password = "0123456789abcdef";
    EXPECT_EQ(buildRequestRecords(r)[5], "0123456789ab");
}

TEST(OverlayArguments, ExactlyFourWithTheTokenLast) {
    OverlayArguments a{"C:\\WORK", "C:\\QB000001.&&&\\", "C:\\QUB\\"};
    std::vector<std::string> args = buildOverlayArguments(a);
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[3], "QBTK");
    // The program name takes argv[0], so the four arguments make a count of 5. The pointers added
    // below refer to the strings in args, which must stay unchanged until parsing is done.
    std::vector<const char*> argv = {"QUBWORK.OVL"};
    for (const std::string& s : args) argv.push_back(s.c_str());
    OverlayArguments back;
    ASSERT_TRUE(parseOverlayArguments(5, argv.data(), back));
    EXPECT_EQ(back.workDir, a.workDir);
    // The count is right here and only the token differs; the next case has the right token last
    // but one argument too few. Both checks are needed.
    const char* wrongToken[] = {"X", "a", "b", "c", "QBTX"};
    EXPECT_FALSE(parseOverlayArguments(5, wrongToken, back));
    const char* three[] = {"X", "a", "b", "QBTK"};
    EXPECT_FALSE(parseOverlayArguments(4, three, back));
    // A backslash is put between folder and name only when the folder does not already end in one,
    // as the two folders here show.
    EXPECT_EQ(workFilePath("C:\\QB000001.&&&\\", kRequestFileName),
              "C:\\QB000001.&&&\\rqstfQUB.&&&");
    EXPECT_EQ(workFilePath("C:\\X", kTempArchiveName), "C:\\X\\tmpaQUB.&&&");
}

}  // namespace
}  // namespace qub
