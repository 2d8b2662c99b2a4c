// Directory search: search attributes, order, the DOS names of a directory
// with their collisions, and what is listed at all.
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/platform/dos/dos_fixture.h"

namespace {

using dostest::writeFile;

// Runs directory searches over files made directly on the host and compares the DOS names, order
// and attributes that come back. Most tests go through names(), which drives findFirst and
// findNext to the end and collects the names; tests that need error codes or single fields call
// these two themselves. Names depend on the whole directory, since files whose DOS names collide
// get variants by host order. A listing may be remembered between calls, so some tests change the
// directory after a first search and check that the names still agree.
class DosSearch : public dostest::DosTest {
  protected:
    // Every DOS name a search finds, in the order found.
    std::vector<std::string> names(const std::string& pattern, std::uint8_t attr) {
        std::vector<std::string> out;
        dos::SearchRec r;
        // Any code but kOk ends the loop, so a missing directory looks here like a pattern without
        // matches.
        for (int e = dos::findFirst(pattern, attr, r); e == dos::kOk; e = dos::findNext(r))
            out.push_back(r.name);
        return out;
    }
};

using Names = std::vector<std::string>;

// Bits 02h, 04h and 10h add hidden files, system files and directories to the plain ones.
// Read-only and archive bits filter nothing: RO.TXT is found even with 00h.
TEST_F(DosSearch, SearchAttributesSelectWhatIsFound) {
    mkdirIn("c/sub");
    std::string s = c + "/sub";
    writeFile(s + "/b.txt", "bb");
    writeFile(s + "/a.txt", "a");
    writeFile(s + "/ro.txt", "");
    ::chmod((s + "/ro.txt").c_str(), 0444);
    // A leading point makes a host file hidden. The directory .hd below is hidden too, so it needs
    // 02h and 10h together and shows only for 12h.
    writeFile(s + "/.h", "");
    mkdirIn("c/sub/dir");
    mkdirIn("c/sub/.hd");
    // Not every file system takes user attributes, so the system file is made and checked only
    // where they work.
    bool xattr = dostest::xattrsWork(s);
    if (xattr) {
        writeFile(s + "/sys.txt", "");
        // 24h is archive 20h plus system 04h, stored as text; the length 4 leaves out the closing
        // NUL.
        ASSERT_EQ(::setxattr((s + "/sys.txt").c_str(), "user.DOSATTRIB", "0x24", 4, 0), 0);
    }
    // These aliases carry a computed tail, so they are asked for rather than written out. Their
    // place in the lists follows the host names, where '.' sorts before letters.
    std::string h = dos::baseDosName(".h"), hd = dos::baseDosName(".hd");
    struct Case {
        std::uint8_t attr;
        Names want;
    } cases[] = {
        {0x00, {"A.TXT", "B.TXT", "RO.TXT"}},
        {0x21, {"A.TXT", "B.TXT", "RO.TXT"}},
        {0x02, {h, "A.TXT", "B.TXT", "RO.TXT"}},
        {0x10, {".", "..", "A.TXT", "B.TXT", "DIR", "RO.TXT"}},
        {0x12, {".", "..", h, hd, "A.TXT", "B.TXT", "DIR", "RO.TXT"}},
    };
    for (const Case& k : cases) {
        Names got = names("C:\\SUB\\*.*", k.attr);
        if (xattr) {
            // sys.txt has 04h and only shows when system files are asked for.
            EXPECT_EQ(std::count(got.begin(), got.end(), "SYS.TXT"), 0) << int(k.attr);
        }
        EXPECT_EQ(got, k.want) << int(k.attr);
    }
    if (xattr) {
        // 27h is 20h + 04h + 02h + 01h, so system files now show while directories stay out.
        Names got = names("C:\\SUB\\*.TXT", 0x27);
        EXPECT_EQ(got, (Names{"A.TXT", "B.TXT", "RO.TXT", "SYS.TXT"}));
    }
    // The fields of one result.
    dos::SearchRec r;
    ASSERT_EQ(dos::findFirst("C:\\SUB\\B.TXT", 0x21, r), dos::kOk);
    EXPECT_EQ(r.name, "B.TXT");
    EXPECT_EQ(r.attr, 0x20);
    EXPECT_EQ(r.size, 2);
    EXPECT_EQ(r.hostName, "b.txt");
    EXPECT_EQ(r.hostPath, s + "/b.txt");
    EXPECT_FALSE(r.link);
    EXPECT_EQ(dos::findNext(r), dos::kNoMoreFiles);
    ASSERT_EQ(dos::findFirst("C:\\SUB\\RO.TXT", 0x21, r), dos::kOk);
    // The mode 0444 set above shows as read-only, 01h, on top of archive 20h.
    EXPECT_EQ(r.attr, 0x21);
    ASSERT_EQ(dos::findFirst("C:\\SUB\\DIR", 0x10, r), dos::kOk);
    EXPECT_EQ(r.attr, 0x10);
    EXPECT_EQ(r.size, 0);
    EXPECT_EQ(dos::findFirst("C:\\SUB\\DIR", 0x21, r), dos::kNoMoreFiles);
    EXPECT_EQ(dos::findFirst("C:\\SUB\\*.ZZZ", 0x37, r), dos::kNoMoreFiles);
    // A missing directory is told apart from a directory in which nothing matches, which gives
    // kNoMoreFiles.
    EXPECT_EQ(dos::findFirst("C:\\NODIR\\*.*", 0x37, r), dos::kPathNotFound);
    EXPECT_EQ(dos::findFirst("C:\\SUB\\*.*", dos::kVolumeId, r), dos::kNoMoreFiles);
}

TEST_F(DosSearch, OrderIsBytewiseByHostNameAndTheRootHasNoDotEntries) {
    for (const char* n : {"b", "B2", "a", "_x", "Zed", "0"}) writeFile(c + "/" + n, "");
    // The bytes run '0' 30h, 'B' 42h, 'Z' 5Ah, '_' 5Fh, 'a' 61h, 'b' 62h. Sorting by DOS name
    // would put A first among the letters instead. Directories are asked for as well, yet the root
    // gives no "." or "..".
    EXPECT_EQ(names("C:\\*.*", 0x37), (Names{"0", "B2", "ZED", "_X", "A", "B"}));
    EXPECT_EQ(names("C:\\*", 0x37), (Names{"0", "B2", "ZED", "_X", "A", "B"}));
    EXPECT_EQ(names("C:\\?", 0x37), (Names{"0", "A", "B"}));
}

TEST_F(DosSearch, CollidingNamesTakeTheNextVariantInBytewiseOrder) {
    // Case twins: the bytewise first keeps the plain name.
    writeFile(c + "/README.TXT", "upper");
    writeFile(c + "/readme.txt", "lower");
    // An alias that would be a real name: the real name keeps it.
    writeFile(c + "/MYREP~XJ.TXT", "real");
    writeFile(c + "/My Report.final.txt", "long");
    // 'Y' (59h) sorts before 'y' (79h), so the real file comes first. The long name would also
    // become MYREP~XJ.TXT, finds it taken and moves to variant 1, MYREP~KS.TXT.
    EXPECT_EQ(names("C:\\*.*", 0x37),
              (Names{"MYREP~XJ.TXT", "MYREP~KS.TXT", "README.TXT", "READM~H2.TXT"}));
    dos::File f;
    char buf[8];
    std::size_t got;
    for (auto [dosName, text] : {std::pair{"README.TXT", "upper"},
                                 {"readm~h2.txt", "lower"},
                                 {"MYREP~XJ.TXT", "real"},
                                 {"MYREP~KS.TXT", "long"}}) {
        // Reading the contents proves that each DOS name leads back to the file it was listed for,
        // in lower case as well.
        ASSERT_EQ(f.open(std::string("C:\\") + dosName, dos::OpenMode::Read), dos::kOk) << dosName;
        f.read(buf, sizeof buf, got);
        EXPECT_EQ(std::string(buf, got), text) << dosName;
        f.close();
    }
}

// An alias comes from the host name alone and changes only on a collision. A tail numbered by
// position would shift when neighbours appear, and a name a program had kept would then reach
// another file.
TEST_F(DosSearch, AliasesStayWhileOtherFilesComeAndGo) {
    const char* keep[] = {"Annual Report 2023.docx", "photo.jpeg", "notes.markdown", ".profile"};
    for (const char* n : keep) writeFile(c + "/" + n, "");
    Names before = names("C:\\*.*", 0x37);
    for (const char* n : {"zzz long name.txt", "aaa long name.txt", "Another One.docx", "x.y"})
        writeFile(c + "/" + n, "");
    dos::File f;
    ASSERT_EQ(f.create("C:\\NEW.TXT"), dos::kOk);
    f.close();
    ::unlink((c + "/x.y").c_str());
    ASSERT_EQ(dos::erase("C:\\NEW.TXT"), dos::kOk);
    Names after;
    // Keeps only the names seen before, in their new order, so the comparison covers both the
    // names and their sequence.
    for (const std::string& n : names("C:\\*.*", 0x37))
        if (std::find(before.begin(), before.end(), n) != before.end()) after.push_back(n);
    EXPECT_EQ(after, before);
    for (const char* n : keep) {
        std::string d;
        // Going from the host path to the DOS path must give the same name as the listing, here
        // the base name since none of the four collide.
        ASSERT_EQ(dos::toDos(c + "/" + n, d), dos::kOk);
        EXPECT_EQ(d, "C:\\" + dos::baseDosName(n));
    }
}

TEST_F(DosSearch, NamesAfterChangesOfThisProgramMatchAFreshListing) {
    useTable("C: " + c + "\nnames: asis\n");
    for (const char* n : {"My Report.final.txt", "b.txt", "Readme.txt"}) writeFile(c + "/" + n, "");
    Names first = names("C:\\*.*", 0x37);  // the directory is now known
    writeFile(c + "/README.TXT", "");      // another program adds a case twin
    dos::File f;
    // Until the twin appeared, Readme.txt answered to README.TXT. The file of exactly that name
    // now takes it, and Readme.txt moves to variant 1.
    for (const char* n : {"C:\\A.TXT", "C:\\README.TXT", "C:\\Z.TXT"}) {
        ASSERT_EQ(f.create(n), dos::kOk) << n;
        f.close();
    }
    ASSERT_EQ(dos::erase("C:\\B.TXT"), dos::kOk);
    ASSERT_EQ(dos::erase("C:\\MYREP~XJ.TXT"), dos::kOk);
    ASSERT_EQ(dos::renameFile("C:\\Z.TXT", "C:\\Y.TXT"), dos::kOk);
    ASSERT_EQ(dos::makeDir("C:\\SUB"), dos::kOk);
    Names seen = names("C:\\*.*", 0x37);
    // A.TXT comes first only because its host name is in upper case: an 'a' would sort after 'R'.
    EXPECT_EQ(seen,
              (Names{"A.TXT", "README.TXT", dos::aliasName("Readme.txt", 1), "SUB", "Y.TXT"}));
    dos::reinit();  // forgets everything it knew
    EXPECT_EQ(seen, names("C:\\*.*", 0x37));
}

TEST_F(DosSearch, OnlyRegularFilesAndDirectoriesAreListed) {
    writeFile(c + "/file", "");
    ASSERT_EQ(::mkfifo((c + "/fifo").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sp = c + "/sock";
    // Strictly less, because the copy below takes the closing NUL along.
    ASSERT_LT(sp.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sp.c_str(), sp.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::symlink((root + "/nowhere").c_str(), (c + "/dangling").c_str()), 0);
    mkdirIn("target");
    ASSERT_EQ(::symlink((root + "/target").c_str(), (c + "/linkdir").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (c + "/devnull").c_str()), 0);
    // A link counts as what it points to: the one to a directory is listed, while those to a
    // device and to nothing are left out.
    EXPECT_EQ(names("C:\\*.*", 0x37), (Names{"FILE", "LINKDIR"}));
    dos::SearchRec r;
    ASSERT_EQ(dos::findFirst("C:\\LINKDIR", 0x10, r), dos::kOk);
    EXPECT_EQ(r.attr, 0x10);
    EXPECT_TRUE(r.link);  // walks do not descend here
    ::close(sock);
    dos::File f;
    // A plain open of a FIFO for reading waits until a writer comes, so an error must be returned
    // instead of hanging the program.
    EXPECT_NE(f.open("C:\\FIFO", dos::OpenMode::Read), dos::kOk);
}

TEST_F(DosSearch, SizesAreRealSizesPast2GiB) {
    int fd = ::open((c + "/big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 3221225472 is 3 * 2^30, above the 2147483647 that a signed 32-bit size can hold, where it
    // would turn negative.
    ASSERT_EQ(::ftruncate(fd, 3221225472LL), 0);  // sparse
    ::close(fd);
    dos::SearchRec r;
    ASSERT_EQ(dos::findFirst("C:\\BIG.BIN", 0x21, r), dos::kOk);
    EXPECT_EQ(r.size, 3221225472LL);
    dos::File f;
    ASSERT_EQ(f.open("C:\\BIG.BIN", dos::OpenMode::Read), dos::kOk);
    EXPECT_EQ(f.size(), 3221225472LL);
}

TEST_F(DosSearch, WorkFilesAreOrdinaryFilesHere) {
    writeFile(c + "/rqstfQUB.&&&", "");
    mkdirIn("c/QB000001.&&&");
    // Both host names are valid 8.3 names, so they are only upper-cased and get no tail. 'Q' sorts
    // before the 'r' of the host name.
    EXPECT_EQ(names("C:\\*.&&&", 0x37), (Names{"QB000001.&&&", "RQSTFQUB.&&&"}));
}

}  // namespace
