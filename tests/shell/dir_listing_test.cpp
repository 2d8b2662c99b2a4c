// The directory window's model on its own: entry lines byte for byte, the
// date conversion, the seven sort keys in both orders, the two scan passes
// and the directory walk, on a temporary drive table.
#include "shell/dir_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_programs.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// A temporary directory that is drive C:, with the DOS layer read afresh.
class Drive {
  public:
    explicit Drive(const std::string& faults = "") {
        // C: is a folder of the temporary directory, beside its drive table
        // (which the listing of C: must not show).
        base_ = qubtest::makeTempDir("qubdirl");
        root = base_ + "/c";
        fs::create_directories(root);
        const std::string conf = base_ + "/dos.conf";
        FILE* f = std::fopen(conf.c_str(), "w");
        std::fprintf(f, "C: \"%s\"\n", root.c_str());
        std::fclose(f);
        setenv("QUB_DOSCONF", conf.c_str(), 1);
        unsetenv("QUB_DOSSESSION");
        if (faults.empty())
            unsetenv("QUB_DOSFAULTS");
        else
            setenv("QUB_DOSFAULTS", faults.c_str(), 1);
        dos::reinit();
        dos::changeDir("C:\\");
    }
    ~Drive() {
        qubtest::removeTree(base_);
        unsetenv("QUB_DOSFAULTS");
        dos::reinit();
    }
    // A file of `size` bytes dated in local time.
    void file(const std::string& rel, std::size_t size = 0, int year = 2024, int month = 3,
              int day = 9, int hour = 8, int minute = 7, int second = 6) {
        fs::path p = fs::path(root) / rel;
        fs::create_directories(p.parent_path());
        FILE* f = std::fopen(p.c_str(), "wb");
        for (std::size_t i = 0; i < size; ++i) std::fputc('x', f);
        std::fclose(f);
        stamp(rel, year, month, day, hour, minute, second);
    }
    void dir(const std::string& rel) { fs::create_directories(fs::path(root) / rel); }
    void stamp(const std::string& rel, int year, int month, int day, int hour, int minute,
               int second) {
        qubtest::setLocalTime(root + "/" + rel, year, month, day, hour, minute, second);
    }
    std::string root;

  private:
    std::string base_;
};

std::uint32_t packed(int y, int mo, int d, int h, int mi, int s) {
    dos::DateTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return dos::packTime(t);
}

std::vector<std::string> names(const LineCollection& lines) {
    std::vector<std::string> out;
    for (const DirLine& l : lines) out.push_back(entryName(l.text));
    return out;
}

TEST(DirectoryLines, EntryLinesColumnByColumn) {
    struct Case {
        std::string line, expected;
    };
    const Case cases[] = {
        {directoryLine("DOCS"), "  DOCS         <DIR> "},
        {directoryLine("OLD.D"), "  OLD      D   <DIR> "},
        {fileLine("README.TXT", 1234, 0x20, packed(1997, 5, 12, 9, 5, 2)),
         "  README   TXT     1234 ...A 12/05/97 09:05:02"},
        {fileLine("A", 0, 0x00, packed(2000, 1, 1, 0, 0, 0)),
         "  A                   0 .... 01/01/00 00:00:00"},
        {fileLine("ALL.BAT", 7, 0x27, packed(2009, 12, 31, 23, 59, 58)),
         "  ALL      BAT        7 HSRA 31/12/09 23:59:58"},
        {fileLine("RO.X", 5, 0x21, packed(1980, 1, 1, 0, 0, 0)),
         "  RO       X          5 ..RA 01/01/80 00:00:00"},
        {fileLine("NINE.BIN", 999999999, 0x20, packed(2026, 2, 3, 4, 5, 6)),
         "  NINE     BIN999999999 ...A 03/02/26 04:05:06"},
        // Ten digits take ten columns and move the rest one place right.
        {fileLine("TEN.BIN", 4294967296LL, 0x20, packed(2026, 2, 3, 4, 5, 6)),
         "  TEN      BIN4294967296 ...A 03/02/26 04:05:06"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.line, c.expected);
    EXPECT_EQ(cases[0].line.size(), kDirLineLength);
    EXPECT_EQ(cases[2].line.size(), kFileLineLength);
}

TEST(DirectoryLines, FieldsReadBackFromALine) {
    std::string file = fileLine("README.TXT", 6, 0x20, packed(1999, 12, 31, 10, 20, 30));
    std::string bare = fileLine("BIN", 6, 0x20, packed(1999, 12, 31, 10, 20, 30));
    std::string ten = fileLine("TEN.BIN", 1234567890LL, 0x20, packed(2001, 2, 3, 4, 5, 6));
    std::string dir = directoryLine("FOO.TXT");
    EXPECT_EQ(entryName(file), "README.TXT");
    EXPECT_EQ(entryName(bare), "BIN");
    EXPECT_EQ(entryName(dir), "FOO.TXT");
    EXPECT_FALSE(isDirectoryLine(file));
    EXPECT_TRUE(isDirectoryLine(dir));
    EXPECT_EQ(dateText(file), "31/12/99");
    EXPECT_EQ(dateText(ten), "03/02/01");  // found after the wide size
    EXPECT_EQ(dateText(dir), "");
    EXPECT_EQ(sizeText(ten), "1234567890");
    EXPECT_EQ(sizeText(dir), " <DIR> ");

    std::string marked = file;
    EXPECT_FALSE(isMarked(marked));
    setMark(marked, true);
    EXPECT_EQ(marked[0], '\x04');
    EXPECT_EQ(marked.substr(1), file.substr(1));
    setMark(marked, false);
    EXPECT_EQ(marked, file);
}

TEST(DirectoryLines, DateConversion) {
    struct Case {
        const char* text;
        const char* key;
    };
    const Case cases[] = {
        {"12/05/97", "970512"},
        {"1/5/97", "970501"},
        {"  /  /  ", "      "},
        {"01/01/00", "000101"},
        {"31/12/99", "991231"},
        {"", ""},
        // Without "/": the text from its second character, then the text
        // without its last one.
        {"abc", "bcab"},
        {"x", ""},
        {"1/97", "9701"},
        {"/5/97", "9705"},
        {"12//97", "9712"},
        {"ab/", "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(dateKey(c.text), c.key) << '"' << c.text << '"';
}

// The fixture the sort tests insert, in the order DOS would return it:
// directories first, then files.
std::vector<DirLine> sortFixture() {
    return {
        {directoryLine("FOO"), 0},
        {directoryLine("BAR"), 0},
        {fileLine("FOO.TXT", 300, 0x20, packed(1999, 6, 1, 0, 0, 0)), 300},
        {fileLine("A.DOC", 20, 0x20, packed(2000, 1, 1, 0, 0, 0)), 20},
        {fileLine("A.BAK", 1000, 0x20, packed(1998, 3, 4, 0, 0, 0)), 1000},
        {fileLine("Z.C", 20, 0x20, packed(1999, 6, 1, 0, 0, 0)), 20},
    };
}

TEST(DirectorySort, EveryKeyInBothOrders) {
    using V = std::vector<std::string>;
    struct Case {
        int key, order;
        V expected;
    };
    const V inserted = {"FOO", "BAR", "FOO.TXT", "A.DOC", "A.BAK", "Z.C"};
    const V reversed(inserted.rbegin(), inserted.rend());
    const Case cases[] = {
        // Nothing compared: insertion order, or its reverse.
        {0, 0, inserted},
        {0, 1, reversed},
        {4, 0, inserted},
        {4, 1, reversed},
        {6, 0, inserted},
        {6, 1, reversed},
        // Name: equal keys put the later line first (FOO.TXT before FOO,
        // A.BAK before A.DOC).
        {1, 0, {"A.BAK", "A.DOC", "BAR", "FOO.TXT", "FOO", "Z.C"}},
        {1, 1, {"Z.C", "FOO.TXT", "FOO", "BAR", "A.BAK", "A.DOC"}},
        // Extension: the directories' blank extensions first.
        {2, 0, {"BAR", "FOO", "A.BAK", "Z.C", "A.DOC", "FOO.TXT"}},
        {2, 1, {"FOO.TXT", "A.DOC", "Z.C", "A.BAK", "BAR", "FOO"}},
        // Size: " <DIR> " above every blank-padded number.
        {3, 0, {"Z.C", "A.DOC", "FOO.TXT", "A.BAK", "BAR", "FOO"}},
        {3, 1, {"BAR", "FOO", "A.BAK", "FOO.TXT", "Z.C", "A.DOC"}},
        // Date: directories have an empty key; 00 comes before 98 and 99.
        {5, 0, {"BAR", "FOO", "A.DOC", "A.BAK", "Z.C", "FOO.TXT"}},
        {5, 1, {"Z.C", "FOO.TXT", "A.BAK", "A.DOC", "BAR", "FOO"}},
    };
    for (const Case& c : cases) {
        LineCollection lines = makeLineCollection(c.key, c.order);
        for (DirLine& l : sortFixture()) lines.insert(l);
        EXPECT_EQ(names(lines), c.expected) << "key " << c.key << " order " << c.order;
    }
}

TEST(DirectorySort, TenDigitSizesSortAboveNineDigits) {
    LineCollection lines = makeLineCollection(3, 0);
    lines.insert({fileLine("TEN", 1234567890LL, 0x20, packed(2001, 1, 1, 0, 0, 0)), 1234567890LL});
    lines.insert({fileLine("NINE", 999999999, 0x20, packed(2001, 1, 1, 0, 0, 0)), 999999999});
    lines.insert({fileLine("ONE", 1, 0x20, packed(2001, 1, 1, 0, 0, 0)), 1});
    EXPECT_EQ(names(lines), (std::vector<std::string>{"ONE", "NINE", "TEN"}));

    // A directory's " <DIR> " compared as it stands falls between the sizes
    // of eight digits and those of nine, built at once or line by line.
    std::vector<DirLine> more = {
        {directoryLine("DIR"), 0},
        {fileLine("EIGHT", 99999999, 0x20, packed(2001, 1, 1, 0, 0, 0)), 99999999},
        {fileLine("ELEVEN", 12345678901LL, 0x20, packed(2001, 1, 1, 0, 0, 0)), 12345678901LL},
    };
    LineCollection bulk = makeLineCollection(3, 0);
    bulk.insertAll(lines.items());
    for (DirLine& l : more) lines.insert(l);
    const std::vector<std::string> expected = {"ONE", "EIGHT", "DIR", "NINE", "TEN", "ELEVEN"};
    EXPECT_EQ(names(lines), expected);
    std::vector<LineKey> keys;
    for (const DirLine& l : more) keys.push_back(lineKey(l, 3));
    bulk.insertAll(more, [&](std::size_t listed, std::size_t added) {
        return compareLineKeys(keys[listed], keys[added], 3, 0);
    });
    EXPECT_EQ(names(bulk), expected);
}

ScanSettings settingsFor(const std::string& mask = "*.*", std::uint8_t attr = 0x21) {
    ScanSettings s;
    s.directory = "C:\\";
    s.fileMask = mask;
    s.listAttr = attr;
    return s;
}

TEST(DirectoryScan, DirectoriesThenFilesWithoutWorkFilesOrDotNames) {
    Drive d;
    d.dir("SUB");
    d.dir("WORK.&&&");
    d.dir(".git");
    d.file("B.TXT", 3);
    d.file("A.DOC", 1);
    d.file("TEMP.&&&", 1);
    d.file(".profile", 1);
    LineCollection lines = makeLineCollection(0, 0);
    int lowMemory = 0;
    scanDirectory(settingsFor(), lines, [&] { ++lowMemory; });
    EXPECT_EQ(names(lines), (std::vector<std::string>{"SUB", "A.DOC", "B.TXT"}));
    EXPECT_EQ(lowMemory, 0);
    EXPECT_EQ(lines[2].size, 3);

    // With hidden and system files asked for, the dot file (hidden) shows
    // under its alias; the hidden directory never does.
    LineCollection all = makeLineCollection(0, 0);
    scanDirectory(settingsFor("*.*", 0x27), all, nullptr);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].text, directoryLine("SUB"));
    EXPECT_EQ(all[1].text.substr(kAttrCol, kAttrWidth), "H..A");  // host order: "." first
}

TEST(DirectoryScan, SortsAtOnceAsInsertingLineByLine) {
    // Many ties on every key: names shared across extensions and with
    // directories, few extensions, sizes and dates.
    Drive d;
    auto numbered = [](const char* head, int n) {
        std::string s = head;
        s += static_cast<char>('0' + n);
        return s;
    };
    for (int i = 0; i < 6; ++i) d.dir(numbered("N", i % 4) + (i < 4 ? "" : ".E1"));
    for (int i = 0; i < 60; ++i) {
        std::string name = numbered("N", i % 7);
        name += numbered(".E", i / 7 % 3);
        name += static_cast<char>('0' + i / 21);
        d.file(name, static_cast<std::size_t>(i % 4) * 10, 1999 + i % 3, 5, 12 - i % 2);
    }
    // The lines in the order read: unsorted and ascending appends them.
    LineCollection read = makeLineCollection(0, 0);
    scanDirectory(settingsFor(), read, nullptr);
    ASSERT_EQ(read.size(), 66u);
    for (int key = 0; key <= 6; ++key)
        for (int order = 0; order <= 1; ++order) {
            LineCollection oneByOne = makeLineCollection(key, order);
            for (const DirLine& l : read) oneByOne.insert(l);
            LineCollection scanned = makeLineCollection(key, order);
            scanDirectory(settingsFor(), scanned, nullptr);
            auto texts = [](const LineCollection& l) {
                std::vector<std::string> out;
                for (const DirLine& x : l) out.push_back(x.text);
                return out;
            };
            EXPECT_EQ(texts(scanned), texts(oneByOne)) << "key " << key << " order " << order;
        }
}

TEST(DirectoryScan, MaskKeepsEveryDirectory) {
    Drive d;
    d.dir("SRC");
    d.dir("OLD.BAK");
    d.file("A.TXT");
    d.file("B.DOC");
    d.file("C.TXT");
    LineCollection lines = makeLineCollection(0, 0);
    scanDirectory(settingsFor("*.TXT"), lines, nullptr);
    EXPECT_EQ(names(lines), (std::vector<std::string>{"OLD.BAK", "SRC", "A.TXT", "C.TXT"}));
}

TEST(DirectoryScan, EmptyRootAndMissingDirectoryListNothing) {
    Drive d;
    LineCollection lines = makeLineCollection(0, 0);
    scanDirectory(settingsFor(), lines, nullptr);
    EXPECT_TRUE(lines.empty());
    ScanSettings gone = settingsFor();
    gone.directory = "C:\\NOWHERE";
    scanDirectory(gone, lines, nullptr);
    EXPECT_TRUE(lines.empty());
}

TEST(DirectoryScan, LowMemoryEndsEachPassWithItsMessage) {
    Drive d("memory=9999");
    d.dir("SUB");
    d.file("A.TXT");
    LineCollection lines = makeLineCollection(0, 0);
    int lowMemory = 0;
    scanDirectory(settingsFor(), lines, [&] { ++lowMemory; });
    EXPECT_EQ(lowMemory, 2);  // once for each pass
    EXPECT_TRUE(lines.empty());
}

std::vector<std::string> walk(const std::string& name, const std::string& mask = "*.*",
                              std::uint8_t attr = 0x21) {
    std::vector<std::string> out;
    walkDirectory(name, mask, attr,
                  [&](const WalkFile& f) { out.push_back(f.path + " " + std::to_string(f.size)); });
    return out;
}

TEST(DirectoryWalk, FilesOfTheDirectoryFirstThenItsSubdirectories) {
    Drive d;
    d.file("DOCS/OLD/B.TXT", 2);
    d.file("DOCS/A.TXT", 1);
    d.file("DOCS/NEW/DEEP/C.TXT", 3);
    d.file("DOCS/NEW/D.DOC", 4);
    d.file("DOCS/TEMP.&&&", 5);  // walked; the recount leaves it out by name
    EXPECT_EQ(walk("DOCS"),
              (std::vector<std::string>{"DOCS\\A.TXT 1", "DOCS\\TEMP.&&& 5", "DOCS\\NEW\\D.DOC 4",
                                        "DOCS\\OLD\\B.TXT 2", "DOCS\\NEW\\DEEP\\C.TXT 3"}));
    EXPECT_EQ(walk("DOCS", "*.TXT"),
              (std::vector<std::string>{"DOCS\\A.TXT 1", "DOCS\\OLD\\B.TXT 2",
                                        "DOCS\\NEW\\DEEP\\C.TXT 3"}));
    EXPECT_TRUE(isWorkFileName("DOCS\\TEMP.&&&"));
    EXPECT_FALSE(isWorkFileName("DOCS\\A.TXT"));
}

TEST(DirectoryWalk, OnlyPlainSubdirectoriesAreEntered) {
    Drive d;
    d.file("DOCS/A.TXT", 1);
    d.file("DOCS/RO/B.TXT", 2);
    d.file("DOCS/.hid/C.TXT", 3);
    d.file("DOCS/.h.txt", 4);
    fs::create_directory_symlink(d.root + "/DOCS/RO", d.root + "/DOCS/LINK");
    // A read-only directory has attribute 11h, not exactly 10h.
    ::chmod((d.root + "/DOCS/RO").c_str(), 0555);
    std::vector<std::string> got = walk("DOCS");
    // Hidden files count only with the hidden/system attribute.
    std::vector<std::string> hidden = walk("DOCS", "*.*", 0x27);
    ::chmod((d.root + "/DOCS/RO").c_str(), 0755);
    EXPECT_EQ(got, (std::vector<std::string>{"DOCS\\A.TXT 1"}));
    got = hidden;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].substr(got[0].size() - 2), " 4");  // the dot file, first in host order
    EXPECT_EQ(got[1], "DOCS\\A.TXT 1");
}

TEST(DirectoryWalk, MissingDirectoryGivesNothing) {
    Drive d;
    EXPECT_TRUE(walk("NOWHERE").empty());
    EXPECT_TRUE(walk(std::string(90, 'A')).empty());
}

}  // namespace
}  // namespace shell
