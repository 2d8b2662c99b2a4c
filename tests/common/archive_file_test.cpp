// Writing an archive through the DOS layer with provisional entry headers,
// and walking it back from the file.
#include "common/archive_file.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/common/one_drive_fixture.h"

namespace qub {
namespace {

// Drive C: on a temporary tree.
class ArchiveFile : public qubtest::OneDriveTest {};

TEST_F(ArchiveFile, ProvisionalHeaderIsRewrittenAndTheWalkFindsBothEntries) {
    dos::File f;
    ASSERT_EQ(f.create("C:\\T.QUB"), 0);
    ASSERT_EQ(writeArchiveHeader(f, ArchiveHeader{}, "hi"), 0);

    std::int64_t pos1 = 0, pos2 = 0;
    EntryHeader e1;
    setEntryName(e1, "A.TXT");
    ASSERT_EQ(beginEntry(f, e1, "SUB\\", "", pos1), 0);
    std::size_t w = 0;
    ASSERT_EQ(f.write("12345", 5, w), 0);
    // The length covers the whole entry: the 35-byte fixed header, the 4 bytes of the path "SUB\"
    // and the 5 data bytes, 44 in all.
    e1.entryLength = 35 + 4 + 5;
    e1.checksum = 0x01020304;
    ASSERT_EQ(rewriteEntryHeader(f, pos1, e1), 0);
    // The archive header takes 12 bytes plus the 2 of "hi", so the first entry starts at 14 and
    // ends at 58, where the next one must begin.
    EXPECT_EQ(f.position(), 14 + 44) << "back at the end after the rewrite";

    EntryHeader e2;
    setEntryName(e2, "B");
    ASSERT_EQ(beginEntry(f, e2, "", "note", pos2), 0);
    e2.entryLength = 35 + 4;
    ASSERT_EQ(rewriteEntryHeader(f, pos2, e2), 0);
    ASSERT_EQ(f.close(), 0);
    EXPECT_EQ(pos1, 14);
    EXPECT_EQ(pos2, 14 + 44);

    const std::string bytes = t.read("c/t.qub");
    ASSERT_EQ(bytes.size(), 14u + 44 + 39);
    // The explicit length is needed because the literal holds zero bytes, at the first of which
    // the string would otherwise end.
    EXPECT_EQ(bytes.substr(0, 14), std::string("\xAD\x36\x22\0\0\0\0\0\0\0\x02\0hi", 14));
    // The entry length follows the two leading bytes, low byte first: 2Ch is 44, the rewritten
    // value.
    EXPECT_EQ(bytes.substr(14, 6), std::string("\x94\x1C\x2C\0\0\0", 6));
    EXPECT_EQ(bytes.substr(14 + 17, 4), "\x04\x03\x02\x01");
    EXPECT_EQ(bytes.substr(14 + 35, 9), "SUB\\12345");

    dos::File r;
    ASSERT_EQ(r.open("C:\\T.QUB", dos::OpenMode::Read), 0);
    FileSource src(r);
    ArchiveHeader h;
    ASSERT_EQ(checkArchiveHeader(src, h), ArchiveProblem::None);
    std::vector<std::string> seen;
    WalkResult res = walkEntries(src, h, [&](const ArchiveEntry& e) {
        seen.push_back(std::to_string(e.offset) + " " + e.path + entryFullName(e.header) + " " +
                       e.comment);
        return true;
    });
    EXPECT_EQ(res.problem, ArchiveProblem::None);
    // The first string ends in a blank because that entry has no comment.
    EXPECT_EQ(seen, (std::vector<std::string>{"14 SUB\\A.TXT ", "58 B note"}));
}

TEST_F(ArchiveFile, ShortWriteOnAFullDiskIsReported) {
    t.write("dos.conf", "C: " + t.path("c") + " capacity=20\n");
    dos::reinit();
    dos::File f;
    ASSERT_EQ(f.create("C:\\T.QUB"), 0);
    // With an empty comment this takes 12 of the 20 bytes, leaving 8, too few for the 35-byte
    // entry header.
    ASSERT_EQ(writeArchiveHeader(f, ArchiveHeader{}, ""), 0);
    EntryHeader e;
    std::int64_t pos = 0;
    EXPECT_EQ(beginEntry(f, e, "", "", pos), kShortWrite);
    f.close();
}

}  // namespace
}  // namespace qub
