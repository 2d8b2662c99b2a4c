// 8.3 names, aliases of host names, wildcards, splitting and expanding
// DOS paths.
#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "tests/platform/dos/dos_fixture.h"

namespace {

// Checks how DOS names are formed, judged and matched, and how path strings are taken apart or
// completed. The DosNames tests call plain string functions with tables of cases and touch no
// drive. The DosExpand tests need the fixture: useTable maps the drives onto host directories
// first, then changeDir sets the current directories that fExpand and File::create build on. Exact
// results are compared where the outcome is fixed, while the odd-byte tests ask only for a valid
// name or a refusal.
TEST(DosNames, AliasOfAHostNameDependsOnItsBytesAlone) {
    struct Case {
        const char* host;
        const char* dos;
    } cases[] = {
        {"readme.txt", "README.TXT"},  // valid 8.3 once upper-cased
        {"README.TXT", "README.TXT"},
        {"a", "A"},
        {"{x}~$.&&&", "{X}~$.&&&"},
        {"My Report.final.txt", "MYREP~XJ.TXT"},  // last extension, blanks dropped
        {".bashrc", "BASHR~UW"},                  // leading point dropped
        {"...", "~49"},
        {"file.", "FILE~ZB"},                   // empty extension
        {"LONGFILENAME.TEXT", "LONGF~7B.TEX"},  // extension cut to three
        {"a b c.tar.gz", "ABC_T~0X.GZ"},        // inner points become '_'
        {"ab+cd.c", "AB_CD~JJ.C"},              // invalid character
        {"\xc3\xbc"
         "ber.txt",
         "_BER~QH.TXT"},  // one '_' for a UTF-8 character
        {"r\xc3\xa9sum\xc3\xa9", "R_SUM~VW"},
        {"x\xff.txt", "X_~72.TXT"},  // invalid UTF-8 byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos::baseDosName(c.host), c.dos) << c.host;
        // The alias must itself pass as a DOS name, since programs hand it back to open the file.
        EXPECT_TRUE(dos::validName(dos::baseDosName(c.host))) << c.host;
    }
    // Variant 1 gives a different tail after the same five letters, MYREP~XJ becoming MYREP~KS. It
    // adds a tail even to readme.txt, which needs none as a base name.
    EXPECT_EQ(dos::aliasName("My Report.final.txt", 1), "MYREP~KS.TXT");
    EXPECT_EQ(dos::aliasName("readme.txt", 1), "READM~H2.TXT");
}

TEST(DosNames, AliasesNeverCrashOnOddBytes) {
    std::string all;
    // Starts at 1, so the string holds each byte value but NUL. The counter is an int because an
    // 8-bit one could never reach 256.
    for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
    // The last two strings end inside a UTF-8 sequence, two bytes of three and two bytes of four,
    // so a decoder that trusts the lead byte would read past the end.
    for (std::string s : {all, std::string(300, 'x'), std::string("\x01\x02"), std::string(" "),
                          std::string("\xe2\x82"), std::string("\xf0\x9f\x98\x80.\xf0\x9f")}) {
        std::string a = dos::baseDosName(s);
        EXPECT_TRUE(dos::validName(a)) << a;
    }
}

// A name has one to eight characters and, after a single point, one to three more. Lower case
// passes, but a point with nothing before or after it does not, which also rules out "..".
TEST(DosNames, ValidNames) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {
        {"A", true},          {"ABCDEFGH.ABC", true}, {"abc.txt", true}, {"QB000001.&&&", true},
        {"ABCDEFGHI", false}, {"A.ABCD", false},      {"A.", false},     {".A", false},
        {"", false},          {"A B", false},         {"A.B.C", false},  {"A*", false},
        {"A+B", false},       {"\x80", false},        {"A\\B", false},   {"..", false},
    };
    for (const Case& c : cases) EXPECT_EQ(dos::validName(c.name), c.valid) << c.name;
    // Patterns may hold '*' and '?', which validName refuses, as "A*" above shows. A blank stays
    // forbidden in both.
    EXPECT_TRUE(dos::validPattern("*.*"));
    EXPECT_TRUE(dos::validPattern("A?C.T*"));
    EXPECT_FALSE(dos::validPattern("A B.*"));
}

// Name and extension are matched apart. A '*' fills the rest of its own part only, so "*" has an
// empty extension and misses README.TXT. A '?' also matches the missing character at the end of a
// part, so "A?.TXT" takes A.TXT but not ABC.TXT.
TEST(DosNames, WildcardsFollowDosRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README.TXT", true},
        {"*.*", "README", true},
        {"*", "README", true},
        {"*", "README.TXT", false},
        {"*.TXT", "A.TXT", true},
        {"*.TXT", "A.TX", false},
        {"A?.TXT", "AB.TXT", true},
        {"A?.TXT", "A.TXT", true},
        {"A?.TXT", "ABC.TXT", false},
        {"?????.*", "AB", true},
        {"R*E.*", "README.TXT", true},  // text after '*' is ignored
        {"readme.txt", "README.TXT", true},
        {"*.T?", "A.T", true},
        {"*.", "README", true},
        {"*.", "README.TXT", false},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"*.&&&", "RQSTFQUB.&&&", true},
        {"", "A", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos::wildMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// Splitting works on the text alone. The directory part ends after the last '\' or the drive
// colon, and the extension starts at the last point, except that "." and ".." are whole names. In
// each case the three parts joined give the input again.
TEST(DosNames, SplitPath) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
    } cases[] = {
        {"C:\\WORK\\A.TXT", "C:\\WORK\\", "A", ".TXT"},
        {"C:\\WORK\\", "C:\\WORK\\", "", ""},
        {"A.B.C", "", "A.B", ".C"},
        {"C:FILE", "C:", "FILE", ""},
        {"C:\\X\\..", "C:\\X\\", "..", ""},
        {".", "", ".", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        dos::PathParts p = dos::splitPath(c.path);
        EXPECT_EQ(p.dir, c.dir) << c.path;
        EXPECT_EQ(p.name, c.name) << c.path;
        EXPECT_EQ(p.ext, c.ext) << c.path;
    }
}

class DosExpand : public dostest::DosTest {};

TEST_F(DosExpand, FullPathsAgainstTheCurrentDirectoryOfEachDrive) {
    useTable("C: " + c + "\nD: " + mkdirIn("d") + "\n");
    mkdirIn("c/work");
    mkdirIn("c/work/src");
    mkdirIn("d/tmp");
    ASSERT_EQ(dos::changeDir("D:\\TMP"), dos::kOk);
    // Each drive keeps a directory of its own: D: stays in \TMP after this call, and C: is the
    // current drive that paths without a letter use.
    ASSERT_EQ(dos::changeDir("c:\\work\\src"), dos::kOk);
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a.txt", "C:\\WORK\\SRC\\A.TXT"},
        {"..\\b.txt", "C:\\WORK\\B.TXT"},
        {"..\\..\\..\\..\\x", "C:\\X"},  // ".." at the root stays there
        {".\\.\\y", "C:\\WORK\\SRC\\Y"},
        {"\\z", "C:\\Z"},
        {"D:f", "D:\\TMP\\F"},  // relative to D:'s own directory
        {"d:", "D:\\TMP"},
        {"D:\\", "D:\\"},
        {"C:/work//x/", "C:\\WORK\\X\\"},  // '/' read as '\', trailing '\' kept
        {"", "C:\\WORK\\SRC"},
        {"Q:\\A", "Q:\\A"},  // unmapped drive: expanded all the same
    };
    for (const Case& k : cases) EXPECT_EQ(dos::fExpand(k.in), k.out) << k.in;
    // Expanding is only a calculation, so the directories and the drive must stand as they were
    // set before the loop.
    EXPECT_EQ(dos::currentDir(), "C:\\WORK\\SRC");
    EXPECT_EQ(dos::currentDir('D'), "D:\\TMP");
    EXPECT_EQ(dos::currentDrive(), 'C');
}

TEST_F(DosExpand, NoPathStringCrashes) {
    std::string all;
    for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
    // The strings mix control and high bytes, lengths far over the DOS limit, runs of separators
    // or points, and colons without a drive letter.
    for (std::string s :
         {all, std::string(300, 'A'), std::string(300, '\\'), "C:" + std::string(100, '.'),
          std::string("\x01:\\\x7f"), std::string("C:\\\xff\xfe"), std::string("::::")}) {
        std::string h;
        dos::SearchRec r;
        dos::File f;
        std::uint8_t a;
        (void)dos::fExpand(s);
        (void)dos::splitPath(s);
        (void)dos::toHost(s, h);
        (void)dos::findFirst(s, dos::kAnyFile, r);
        (void)dos::getAttr(s, a);
        // Nothing of these names a place where a file can be made.
        EXPECT_NE(f.create(s), dos::kOk);
        EXPECT_NE(dos::makeDir(s), dos::kOk);
        (void)dos::diskFree(s);
    }
}

TEST_F(DosExpand, APathLongerThan79IsRefusedNotCut) {
    std::string dir = "C:\\";
    std::string host = c;
    // Seven parts of eight letters and one of four, each with its '\', after the three characters
    // of "C:\" give 3 + 7 * 9 + 5 = 71.
    for (const char* part : {"ABCDEFGH", "ABCDEFGH", "ABCDEFGH", "ABCDEFGH", "ABCDEFGH", "ABCDEFGH",
                             "ABCDEFGH", "ABCD"}) {
        dir += std::string(part) + "\\";
        host += "/" + dostest::lower(part);
        // Made on the host, parent before child, so the long path exists without relying on the
        // DOS calls under test.
        ASSERT_EQ(::mkdir(host.c_str(), 0755), 0);
    }
    ASSERT_EQ(dir.size(), 71u);
    dos::File f;
    EXPECT_EQ(f.create(dir + "ABCDEFGH"), dos::kOk);  // 79 characters
    f.close();
    EXPECT_EQ(dos::fileExists(dir + "ABCDEFGH"), true);
    // The name has nine characters, so 71 + 9 = 80. Were the path cut to 79 instead, a file with
    // another name would be made without any error.
    EXPECT_EQ(f.create(dir + "ABCDEFG.T"), dos::kPathNotFound);  // 80
    EXPECT_EQ(dos::changeDir(dir), dos::kOk);
    EXPECT_EQ(f.create("ABCDEFG.T"), dos::kPathNotFound);  // relative, 80 once expanded
    // The same directory still serves a name that comes to 79, so the refusal above is due to
    // length and not to the directory.
    EXPECT_EQ(f.open("ABCDEFGH", dos::OpenMode::Read), dos::kOk);
}

}  // namespace
