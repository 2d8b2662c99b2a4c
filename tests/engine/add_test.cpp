// Add: new and existing archives, replacement in place, skipped entries,
// comments, the temporary archive, deletion after archiving, unreadable
// files.
#include <gtest/gtest.h>

#include "tests/engine/engine_sandbox.h"

namespace enginetest {
namespace {

TEST(Add, NewArchiveHasTheHeaderAndOneEntry) {
    Sandbox box;
    box.write(box.c("a.txt"), "hello, hello, hello\r\n");
    qub::Request r = box.request("add", "C:\\NEW.QUB");
    r.items = {"A.TXT"};
    r.numbers.count = 1;
    r.numbers.bytes = 21;
    EngineRun run = box.run(r);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::string b = box.read(box.c("new.qub"));
    ASSERT_GE(b.size(), 12u + 35u);
    EXPECT_EQ(b.substr(0, 12), std::string("\xAD\x36\x22\x00\0\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(static_cast<unsigned char>(b[12]), 0x94);
    EXPECT_EQ(static_cast<unsigned char>(b[13]), 0x1C);
    EXPECT_EQ(le32(b, 12 + 2), b.size() - 12);  // entry length
    EXPECT_EQ(le32(b, 12 + 6), 21u);            // uncompressed size
    EXPECT_EQ(b.substr(12 + 21, 8), std::string("A\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(b.substr(12 + 29, 3), "TXT");
    EXPECT_EQ(b[12 + 32], 0);         // path length
    EXPECT_EQ(le16(b, 12 + 33), 0u);  // comment length
    for (auto& s : run.screens) std::cout << s << "====\n";
}

}  // namespace
}  // namespace enginetest
