// Freshen and update: entries replaced only by newer files, kept entries
// counted, new files appended by update only.
#include <gtest/gtest.h>

#include "tests/engine/engine_sandbox.h"

namespace enginetest {
namespace {

// Even because DOS file times count in steps of two seconds. The cases below differ from it by 2
// for the same reason: a difference of one second could be lost in rounding.
constexpr long long kStoredTime = 1200000000;  // an even second

struct DateCase {
    const char* verb;
    long long delta;  // disk file time minus the stored time, seconds
    bool replaced;
};

class ByDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(ByDate, OnlyANewerFileReplacesItsEntryInPlace) {
    const DateCase& c = GetParam();
    Sandbox box;
    box.write(box.c("a.txt"), "old");
    box.write(box.c("b.txt"), "bee");
    box.touch(box.c("a.txt"), kStoredTime);
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT", "B.TXT"}), 0);
    std::string before = box.read(box.c("x.qub"));

    box.write(box.c("a.txt"), "new and longer");
    // Has to come after the write, which would otherwise leave the file with the current time and
    // make it newer in all cases.
    box.touch(box.c("a.txt"), kStoredTime + c.delta);
    qub::Request r = box.request(c.verb, "C:\\X.QUB");
    r.items = {"A.TXT"};
    // The length of "new and longer", the one file requested.
    r.numbers.bytes = 14;
    EngineRun run = box.run(r);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::string after = box.read(box.c("x.qub"));
    std::vector<Listed> entries = listEntries(after);
    EXPECT_EQ(names(entries), "A.TXT B.TXT ");
    ASSERT_EQ(entries.size(), 2u);
    // The four bytes at offset 6 of the entry hold the size of the unpacked file: 14 for the new
    // text, 3 for "old".
    EXPECT_EQ(le32(after, entries[0].offset + 6), c.replaced ? 14u : 3u);
    if (!c.replaced) {
        EXPECT_EQ(after, before);
        // The kept entry counts as processed with the disk file's size.
        EXPECT_NE(EngineRun::row(run.last(), 21).find("Bytes:14"), std::string::npos) << run.last();
    }
    // The matched request item is blanked in both cases.
    EXPECT_EQ(box.requestRecords().at(8), "");
    EXPECT_FALSE(box.exists(box.work("tmpaQUB.&&&")));
}

// An equal time counts as not newer, so delta 0 keeps the entry for both verbs.
INSTANTIATE_TEST_SUITE_P(Steps, ByDate,
                         ::testing::Values(DateCase{"freshen", 0, false},
                                           DateCase{"freshen", 2, true},
                                           DateCase{"freshen", -2, false},
                                           DateCase{"update", 0, false},
                                           DateCase{"update", 2, true}));

TEST(Freshen, AFileNotInTheArchiveIsIgnoredButUpdateAppendsIt) {
    Sandbox box;
    box.write(box.c("a.txt"), "a");
    box.write(box.c("n.txt"), "new");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    std::string before = box.read(box.c("x.qub"));
    qub::Request r = box.request("freshen", "C:\\X.QUB");
    r.items = {"N.TXT"};
    EngineRun run = box.run(r);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(box.read(box.c("x.qub")), before);

    // The same request with another verb. The archive is still as it was before the freshen, so
    // the entry N.TXT can only come from the update.
    r.verb = "update";
    run = box.run(r);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(names(listEntries(box.read(box.c("x.qub")))), "A.TXT N.TXT ");
}

TEST(Freshen, AnArchiveOfAHeaderAloneStaysAHeaderAlone) {
    Sandbox box;
    // The length 12 is given because the bytes contain zeros: without it the string would end
    // before the first of them, after three bytes.
    box.write(box.c("x.qub"), std::string("\xAD\x36\x22\x00\0\0\0\0\0\0\0\0", 12));
    box.write(box.c("a.txt"), "a");
    qub::Request r = box.request("freshen", "C:\\X.QUB");
    r.items = {"A.TXT"};
    EngineRun run = box.run(r);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(box.read(box.c("x.qub")), std::string("\xAD\x36\x22\x00\0\0\0\0\0\0\0\0", 12));
}

// The file is 10 seconds newer, so Esc arrives while its entry is being replaced. That way out
// shows a message, for which Enter follows in the keys, and removes the temporary archive, unlike
// a break after a kept entry below.
TEST(Update, ABreakWhileReplacingSaysUserBreakAndKeepsTheArchive) {
    Sandbox box;
    box.write(box.c("a.txt"), "old");
    box.touch(box.c("a.txt"), kStoredTime);
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    std::string before = box.read(box.c("x.qub"));
    box.write(box.c("a.txt"), "newer");
    box.touch(box.c("a.txt"), kStoredTime + 10);
    qub::Request r = box.request("update", "C:\\X.QUB");
    r.items = {"A.TXT"};
    EngineRun run = box.run(r, "!Esc Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(box.read(box.c("x.qub")), before);
    EXPECT_NE(EngineRun::row(run.last(), 10).find("User break"), std::string::npos) << run.last();
    EXPECT_FALSE(box.exists(box.work("tmpaQUB.&&&")));
}

TEST(Update, EscAfterAKeptEntryStopsAtOnceAndLeavesTheTemporaryArchive) {
    Sandbox box;
    box.write(box.c("a.txt"), "same");
    box.write(box.c("b.txt"), "bee");
    box.touch(box.c("a.txt"), kStoredTime);
    box.write(box.c("n.txt"), "new");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT", "B.TXT"}), 0);
    std::string before = box.read(box.c("x.qub"));
    qub::Request r = box.request("update", "C:\\X.QUB");
    r.items = {"A.TXT", "N.TXT"};
    // Makes the checks on a.txt and n.txt count: a run that reached its end could delete the files
    // it had processed.
    r.options.deleteAfter = true;
    // The first poll of the run is the one after the kept entry A.TXT.
    EngineRun run = box.run(r, "!Esc");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(box.read(box.c("x.qub")), before);
    // Nothing is copied or deleted, and N.TXT was never stored.
    EXPECT_TRUE(box.exists(box.work("tmpaQUB.&&&")));
    EXPECT_TRUE(box.exists(box.c("a.txt")));
    EXPECT_TRUE(box.exists(box.c("n.txt")));
    EXPECT_EQ(run.last().find("N.TXT"), std::string::npos) << run.last();
}

// A.TXT was not touched after it was added, so its entry is kept and the break comes between
// entries, as in the update above. Freshen differs in what it leaves: here the temporary archive
// must be gone.
TEST(Freshen, EscBetweenEntriesLeavesTheArchiveAndNoTemporaryArchive) {
    Sandbox box;
    box.write(box.c("a.txt"), "a");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    std::string before = box.read(box.c("x.qub"));
    qub::Request r = box.request("freshen", "C:\\X.QUB");
    r.items = {"A.TXT"};
    EngineRun run = box.run(r, "!Esc");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(box.read(box.c("x.qub")), before);
    EXPECT_FALSE(box.exists(box.work("tmpaQUB.&&&")));
}

}  // namespace
}  // namespace enginetest
