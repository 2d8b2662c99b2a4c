// The record file and the request file on the DOS layer, against a real
// temporary drive.
#include "common/record_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "common/request_file.h"
#include "platform/dos/dos.h"
#include "tests/common/one_drive_fixture.h"

namespace qub {
namespace {

// Drive C: on a temporary tree.
class RecordFiles : public qubtest::OneDriveTest {};

// Writes a request with two items, looks at the raw bytes on the host, then reads it back. Eight
// fixed records and two items make 10 records, 800 bytes.
TEST_F(RecordFiles, RequestFileBytesAreEightyByteRecords) {
    Request r;
    r.verb = "extract";
    r.archive = "C:\\A.QUB";
    r.options.method = 2;
    r.items = {buildOffsetItem(12), buildOffsetItem(4711)};
    ASSERT_EQ(writeRequestFile("C:\\rqstfQUB.&&&", r), 0);
    // The DOS layer put the mixed-case name on the host in lower case, so the host side must use
    // that spelling.
    const std::string bytes = t.read("c/rqstfqub.&&&");
    ASSERT_EQ(bytes.size(), 10u * 80);
    // Counts records from 1: record(10) starts at byte 720.
    auto record = [&](int n) { return bytes.substr(80 * (n - 1), 80); };
    // The length byte is a literal of its own because "e" is a hex digit and would be read as part
    // of the \x07 escape. 1 + 7 + 72 bytes fill the record.
    EXPECT_EQ(record(1), std::string("\x07") + "extract" + std::string(72, '\0'));
    EXPECT_EQ(record(5), std::string("\x07") + "l      " + std::string(72, '\0'));
    EXPECT_EQ(record(8), std::string("\x03") + "*.*" + std::string(76, '\0'));
    EXPECT_EQ(record(10), std::string("\x09") + "     4711" + std::string(70, '\0'));
    struct stat st {};
    ASSERT_EQ(::stat(t.path("c/rqstfqub.&&&").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "work files are private";

    // Comparing the rebuilt records checks the fields as they are stored, without needing an
    // equality operator on Request.
    Request back;
    ASSERT_EQ(readRequestFile("C:\\rqstfQUB.&&&", back), 0);
    EXPECT_EQ(buildRequestRecords(back), buildRequestRecords(r));
    std::string first;
    ASSERT_EQ(readFirstRecord("C:\\RQSTFQUB.&&&", first), 0);
    EXPECT_EQ(first, "extract");
}

TEST_F(RecordFiles, ShortOrMissingRequestFilesAreIoErrors) {
    RecordFile f;
    ASSERT_EQ(f.open("C:\\SHORT.&&&", RecordFile::Mode::Create), 0);
    for (int i = 0; i < 7; ++i) ASSERT_EQ(f.write("x"), 0);
    f.write(std::string(40, 'y'));
    ASSERT_EQ(f.close(), 0);
    // Seven whole records and a record's first bytes are not eight records.
    std::string tail(40, 'z');
    // Keeps 560 bytes, seven whole records, and puts 40 loose bytes in place of the eighth, so the
    // file ends at byte 600, inside a record.
    t.write("c/short.&&&", t.read("c/short.&&&").substr(0, 7 * 80) + tail);
    Request r;
    EXPECT_EQ(readRequestFile("C:\\SHORT.&&&", r), kReadPastEnd);
    EXPECT_EQ(readRequestFile("C:\\NONE.&&&", r), dos::kFileNotFound);
    std::string first;
    t.write("c/empty.&&&", "");
    // An empty file opens, so the failure is the read past the end and not the file-not-found code
    // of a missing one.
    EXPECT_EQ(readFirstRecord("C:\\EMPTY.&&&", first), kReadPastEnd);
}

TEST_F(RecordFiles, HandledItemsAreBlankedInPlace) {
    Request r;
    r.verb = "add";
    r.items = {"A.TXT", "SUB\\B.TXT", "C.TXT"};
    ASSERT_EQ(writeRequestFile("C:\\rqstfQUB.&&&", r), 0);
    RecordFile f;
    ASSERT_EQ(f.open("C:\\rqstfQUB.&&&", RecordFile::Mode::ReadWrite), 0);
    // Item indexes start at 0 after the fixed records, so 1 is SUB\B.TXT. Blanking keeps the
    // record: the count stays 8 + 3 = 11 and the later items keep their places.
    ASSERT_EQ(blankItem(f, 1), 0);
    std::uint32_t n = 0;
    ASSERT_EQ(f.count(n), 0);
    EXPECT_EQ(n, 11u);
    ASSERT_EQ(f.seek(kFirstItemIndex), 0);
    std::string text;
    std::vector<std::string> items;
    while (!f.eof()) {
        ASSERT_EQ(f.read(text), 0);
        items.push_back(text);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"A.TXT", "", "C.TXT"}));
    EXPECT_EQ(f.read(text), kReadPastEnd);
    ASSERT_EQ(f.close(), 0);
}

// A record file read to its end sees the records written after that,
// through the same handle or from outside.
TEST_F(RecordFiles, RecordsAddedAfterTheEndAreRead) {
    RecordFile f;
    ASSERT_EQ(f.open("C:\\GROW.&&&", RecordFile::Mode::Create), 0);
    ASSERT_EQ(f.write("one"), 0);
    ASSERT_EQ(f.seek(0), 0);
    std::string text;
    ASSERT_FALSE(f.eof());
    ASSERT_EQ(f.read(text), 0);
    EXPECT_EQ(text, "one");
    EXPECT_TRUE(f.eof());
    ASSERT_EQ(f.write("two"), 0);
    ASSERT_EQ(f.seek(1), 0);
    ASSERT_FALSE(f.eof());
    ASSERT_EQ(f.read(text), 0);
    EXPECT_EQ(text, "two");
    EXPECT_TRUE(f.eof());
    // Grows the file behind the open handle by one record of 1 + 5 + 74 bytes. An end of file
    // remembered from the earlier read would miss it.
    t.write("c/grow.&&&", t.read("c/grow.&&&") + std::string("\x05three") + std::string(74, '\0'));
    ASSERT_FALSE(f.eof());
    ASSERT_EQ(f.read(text), 0);
    EXPECT_EQ(text, "three");
    EXPECT_TRUE(f.eof());
    ASSERT_EQ(f.close(), 0);
}

// The first call is given an unopened RecordFile and the second goes on with the same one; the two
// records must follow each other. The leading backslash stays in the stored text, which makes the
// first length 10.
TEST_F(RecordFiles, DeletionListKeepsItemsAsTheyStood) {
    RecordFile list;
    ASSERT_EQ(appendDeletionItem(list, "C:\\delfQUB.&&&", "\\SUB\\A.TXT"), 0);
    ASSERT_EQ(appendDeletionItem(list, "C:\\delfQUB.&&&", "B.TXT"), 0);
    ASSERT_EQ(list.close(), 0);
    const std::string bytes = t.read("c/delfqub.&&&");
    ASSERT_EQ(bytes.size(), 160u);
    EXPECT_EQ(bytes.substr(0, 11), "\x0a\\SUB\\A.TXT");
    EXPECT_EQ(bytes.substr(80, 6),
              "\x05"
              "B.TXT");
}

}  // namespace
}  // namespace qub
