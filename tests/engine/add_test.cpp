// Add: new and existing archives, replacement in place, skipped entries,
// comments, the temporary archive, deletion after archiving, unreadable
// files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "engine/item_index.h"
#include "tests/engine/engine_sandbox.h"

namespace enginetest {
namespace {

// Drives the engine as a whole: a test lays out files on the sandbox drives, fills in a request,
// runs the engine on it and then judges the exit code, the screens and the bytes left on the
// drives. Archives are read back either byte by byte or through listEntries, whose names are
// compared in stored order. Where a test needs an older archive it first runs addFiles, so the
// second run has entries to keep, replace or drop. Keys for message boxes and for polls during the
// work are passed to the run as a script.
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
    // 12 bytes of archive header plus 35 of an entry header without path and comment; the indexing
    // below relies on at least that much being there.
    ASSERT_GE(b.size(), 12u + 35u);
    // The explicit length 12 is needed because the literal contains zero bytes; without it the
    // string would end after three characters.
    EXPECT_EQ(b.substr(0, 12), std::string("\xAD\x36\x22\x00\0\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(static_cast<unsigned char>(b[12]), 0x94);
    EXPECT_EQ(static_cast<unsigned char>(b[13]), 0x1C);
    // The entry length counts from the entry's own tag through its data, so with one entry it is
    // the file size less the 12 header bytes.
    EXPECT_EQ(le32(b, 12 + 2), b.size() - 12);  // entry length
    EXPECT_EQ(le32(b, 12 + 6), 21u);            // uncompressed size
    // The name field is 8 bytes at offset 21, filled up with zeros; the 3 extension bytes follow
    // at 29 without a stored dot.
    EXPECT_EQ(b.substr(12 + 21, 8), std::string("A\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(b.substr(12 + 29, 3), "TXT");
    EXPECT_EQ(b[12 + 32], 0);         // path length
    EXPECT_EQ(le16(b, 12 + 33), 0u);  // comment length
}

TEST(Add, SameNameReplacesInPlaceAndASecondItemOfThatNameIsAppended) {
    Sandbox box;
    box.write(box.c("sub1/a.txt"), "old a");
    box.write(box.c("b.txt"), "bee");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"SUB1\\A.TXT", "B.TXT"}), 0);
    box.write(box.c("sub2/a.txt"), "new a from sub2");
    box.write(box.c("sub3/a.txt"), "another a from sub3");

    qub::Request r = box.request("add", "C:\\X.QUB");
    r.items = {"\\SUB2\\A.TXT", "SUB3\\A.TXT"};
    EngineRun run = box.run(r);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::vector<Listed> entries = listEntries(box.read(box.c("x.qub")));
    // Matching goes by file name alone, so SUB2's file takes the place of the SUB1 entry, ahead of
    // B.TXT. With that entry used up, SUB3's file finds nothing to replace and goes to the end.
    // The leading backslash of the first item is not stored.
    EXPECT_EQ(names(entries), "SUB2\\A.TXT B.TXT SUB3\\A.TXT ");
    // The item that replaced the entry is blanked; the appended one stays.
    std::vector<std::string> records = box.requestRecords();
    // Eight fixed records precede the items, so the two items are records 8 and 9.
    ASSERT_EQ(records.size(), 10u);
    EXPECT_EQ(records[8], "");
    EXPECT_EQ(records[9], "SUB3\\A.TXT");
    EXPECT_FALSE(box.exists(box.work("tmpaQUB.&&&")));
}

TEST(Add, AnEntryMarkedSkippedIsDroppedWhenTheArchiveIsRebuilt) {
    Sandbox box;
    box.write(box.c("a.txt"), "a");
    box.write(box.c("b.txt"), "b");
    box.write(box.c("c.txt"), "c");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT", "B.TXT"}), 0);
    std::string b = box.read(box.c("x.qub"));
    std::vector<Listed> before = listEntries(b);
    ASSERT_EQ(before.size(), 2u);
    // Byte 16 of an entry header lies between the flags at 15 and the checksum at 17. Setting 0x80
    // there marks A.TXT; the entry stays in the file until the next add rebuilds the archive and
    // leaves it out.
    b[before[0].offset + 16] = '\x80';
    box.write(box.c("x.qub"), b);
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"C.TXT"}), 0);
    EXPECT_EQ(names(listEntries(box.read(box.c("x.qub")))), "B.TXT C.TXT ");
}

TEST(Add, ACommentFileReplacesTheCommentAndIsCutTo8192Bytes) {
    Sandbox box;
    std::string text;
    for (int i = 0; i < 10000; ++i) text += static_cast<char>('a' + i % 26);
    box.write(box.c("note.txt"), text);
    box.write(box.c("a.txt"), "a");
    qub::Request r = box.request("add", "C:\\X.QUB");
    r.commentFile = "C:\\NOTE.TXT";
    r.items = {"A.TXT"};
    EngineRun run = box.run(r);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::string b = box.read(box.c("x.qub"));
    // The comment's length is the 16-bit value at offset 10 of the archive header and its text
    // starts at 12, so the first entry begins at 12 plus that length.
    EXPECT_EQ(le16(b, 10), 8192u);
    EXPECT_EQ(b.substr(12, 8192), text.substr(0, 8192));
    EXPECT_EQ(names(listEntries(b)), "A.TXT ");

    // A later comment file replaces it; the entries move along with it.
    box.write(box.c("short.txt"), "short");
    r.commentFile = "C:\\SHORT.TXT";
    // No items at all: the run changes only the comment. The entry has to survive a move from
    // offset 8204 (12 + 8192) to 17 (12 + 5).
    r.items = {};
    run = box.run(r);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    b = box.read(box.c("x.qub"));
    EXPECT_EQ(le16(b, 10), 5u);
    EXPECT_EQ(b.substr(12, 5), "short");
    EXPECT_EQ(names(listEntries(b)), "A.TXT ");
}

TEST(Add, AMissingCommentFileIsReportedAndNothingIsWritten) {
    Sandbox box;
    box.write(box.c("a.txt"), "a");
    qub::Request r = box.request("add", "C:\\X.QUB");
    r.commentFile = "C:\\NONE.TXT";
    r.items = {"A.TXT"};
    EngineRun run = box.run(r, "Enter");
    // The missing file is a message to be confirmed with Enter, not a failure of the run, hence
    // exit code 0 although A.TXT was not stored.
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_FALSE(run.screens.empty());
    EXPECT_NE(EngineRun::row(run.screens[0], 10).find("File C:\\NONE.TXT not found"),
              std::string::npos);
    EXPECT_EQ(box.read(box.c("x.qub")), "");  // the empty file of the start-up
}

TEST(Add, ANewArchiveOnAFloppyIsBuiltInTheWorkDirectoryAndCopied) {
    // The first argument limits what drive A: takes: ample here, while the 100 of the next test is
    // too little even for a small archive.
    Sandbox box(1457664);
    box.write(box.c("a.txt"), "floppy content");
    qub::Request r = box.request("add", "A:\\F.QUB");
    r.items = {"A.TXT"};
    EngineRun run = box.run(r);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(names(listEntries(box.read(box.a("f.qub")))), "A.TXT ");
    // The temporary archive has to be gone once its copy on the target is complete.
    EXPECT_FALSE(box.exists(box.work("tmpaQUB.&&&")));
}

TEST(Add, NotEnoughSpaceForTheCopyKeepsTheTargetAndTheStoredFiles) {
    Sandbox box(100);
    std::string noise;
    // Noise is used because it does not compress: 400 bytes of it stay well above the 100 that fit
    // on A:. The shift takes higher bits of the generator, since its lowest bits repeat after a
    // few steps.
    for (unsigned i = 0, v = 1; i < 400; ++i, v = v * 1103515245u + 12345u)
        noise += static_cast<char>(v >> 16);
    box.write(box.c("a.txt"), noise);
    qub::Request r = box.request("add", "A:\\F.QUB");
    r.items = {"A.TXT"};
    r.options.deleteAfter = true;
    EngineRun run = box.run(r, "Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_FALSE(run.screens.empty());
    EXPECT_NE(run.screens.back().find("Not enough space to copy temp archive"), std::string::npos);
    // The copy failed, so the temporary archive is the only complete one and must be kept. The
    // source must stay too, although deletion after archiving was asked for.
    EXPECT_TRUE(box.exists(box.work("tmpaQUB.&&&")));
    EXPECT_TRUE(box.exists(box.c("a.txt")));
    EXPECT_FALSE(box.exists(box.work("delfQUB.&&&")));
}

TEST(Add, DeletionAfterArchivingRemovesTheStoredFilesAndEscStopsIt) {
    Sandbox box;
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) box.write(box.c(n), std::string("data ") + n);
    qub::Request r = box.request("add", "C:\\X.QUB");
    r.items = {"A.TXT", "B.TXT", "C.TXT"};
    r.options.deleteAfter = true;
    EngineRun run = box.run(r);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(box.exists(box.c("a.txt")));
    EXPECT_FALSE(box.exists(box.c("b.txt")));
    EXPECT_FALSE(box.exists(box.c("c.txt")));
    EXPECT_FALSE(box.exists(box.work("delfQUB.&&&")));

    // Polls: one per block of each file, one at completion, then one before
    // each deletion; Esc before the second deletion leaves B and C.
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) box.write(box.c(n), std::string("data ") + n);
    r.archive = "C:\\Y.QUB";
    // One key answers one poll. Spaces 1 to 3 go to the blocks of A, B and C, the fourth to the
    // completion and the fifth to the deletion of A; Esc then meets the poll before B. A change in
    // how often the engine polls shifts this count and breaks the test.
    run = box.run(r, "!Space !Space !Space !Space !Space !Esc");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(box.exists(box.c("a.txt")));
    EXPECT_TRUE(box.exists(box.c("b.txt")));
    EXPECT_TRUE(box.exists(box.c("c.txt")));
    EXPECT_FALSE(box.exists(box.work("delfQUB.&&&")));
    // Esc during the deletions stops only those; the archive was finished before them and keeps
    // all three entries.
    EXPECT_EQ(names(listEntries(box.read(box.c("y.qub")))), "A.TXT B.TXT C.TXT ");
}

TEST(Add, AFileThatCannotBeReadIsLoggedSkippedAndCounted) {
    Sandbox box;
    box.write(box.c("a.txt"), "readable");
    box.write(box.c("secret.txt"), "not for us");
    qub::Request r = box.request("add", "C:\\X.QUB");
    // The item that can be stored stands between two that fail, so the run has to go on after an
    // error and still count the later one.
    r.items = {"SECRET.TXT", "A.TXT", "GONE.TXT"};
    r.options.deleteAfter = true;
    // The third argument makes access to the named file fail with error 5, which the screen shows
    // as "Access denied".
    EngineRun run = box.run(r, "Enter", box.c("secret.txt") + "=5");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(names(listEntries(box.read(box.c("x.qub")))), "A.TXT ");
    // Deletion covers just what was stored: A.TXT goes, while the file that failed keeps its only
    // copy.
    EXPECT_TRUE(box.exists(box.c("secret.txt")));
    EXPECT_FALSE(box.exists(box.c("a.txt")));
    ASSERT_FALSE(run.screens.empty());
    const std::string& screen = run.screens.back();
    EXPECT_NE(EngineRun::row(screen, 4).find("SECRET.TXT   IO Error Access denied"),
              std::string::npos)
        << screen;
    EXPECT_NE(EngineRun::row(screen, 6).find("GONE.TXT   IO Error File not found"),
              std::string::npos)
        << screen;
    // SECRET.TXT and GONE.TXT make 2; A.TXT was stored and is not counted.
    EXPECT_NE(EngineRun::row(screen, 10).find("Files not stored: 2"), std::string::npos) << screen;
}

TEST(Add, AnUnreadableFileKeepsItsOldEntry) {
    Sandbox box;
    box.write(box.c("a.txt"), "first version");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    std::string before = box.read(box.c("x.qub"));
    box.write(box.c("a.txt"), "second version, longer");
    qub::Request r = box.request("add", "C:\\X.QUB");
    r.items = {"A.TXT"};
    EngineRun run = box.run(r, "Enter", box.c("a.txt") + "=5");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Compares the whole archive, not just the names: the old entry may be given up only when its
    // replacement can really be read, otherwise the first version would be lost as well.
    EXPECT_EQ(box.read(box.c("x.qub")), before);
}

TEST(Add, TheArchiveItselfIsNeverStoredIntoItself) {
    Sandbox box;
    box.write(box.c("a.txt"), "a");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    qub::Request r = box.request("add", "C:\\X.QUB");
    // The item names the very archive the run is writing to. It is refused with a message, and the
    // existing entry stays.
    r.items = {"X.QUB"};
    EngineRun run = box.run(r, "Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(names(listEntries(box.read(box.c("x.qub")))), "A.TXT ");
    EXPECT_NE(run.last().find("Not stored: the archive itself"), std::string::npos);
}

TEST(Add, EscDuringTheFileDeletesANewArchiveWrittenInPlace) {
    Sandbox box;
    box.write(box.c("a.txt"), "a");
    qub::Request r = box.request("add", "C:\\X.QUB");
    r.items = {"A.TXT"};
    // Esc answers the first poll, which falls within the only file. The unfinished archive already
    // bears its final name, so the engine itself has to remove it.
    EngineRun run = box.run(r, "!Esc");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(box.exists(box.c("x.qub")));
}

TEST(Add, EscDuringTheFileLeavesAnExistingArchiveAsItWas) {
    Sandbox box;
    box.write(box.c("a.txt"), "a");
    box.write(box.c("b.txt"), "b");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    std::string before = box.read(box.c("x.qub"));
    qub::Request r = box.request("add", "C:\\X.QUB");
    r.items = {"B.TXT"};
    EngineRun run = box.run(r, "!Esc");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // An existing archive must come through a break byte for byte, and the unfinished temporary
    // archive must not be left in the work directory.
    EXPECT_EQ(box.read(box.c("x.qub")), before);
    EXPECT_FALSE(box.exists(box.work("tmpaQUB.&&&")));
}

TEST(Add, ADamagedArchiveIsReportedAndLeftAsItWas) {
    Sandbox box;
    box.write(box.c("a.txt"), "a");
    box.write(box.c("b.txt"), "b");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    std::string b = box.read(box.c("x.qub"));
    // Offset 12 is the first tag byte of the first entry. The archive header before it stays
    // intact, so the file still counts as an archive and is reported as damaged, with exit code 0,
    // instead of being refused as no archive.
    b[12] = 'Z';
    box.write(box.c("x.qub"), b);
    qub::Request r = box.request("add", "C:\\X.QUB");
    r.items = {"B.TXT"};
    EngineRun run = box.run(r, "Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(box.read(box.c("x.qub")), b);
    EXPECT_NE(run.last().find(" Structure of X.QUB is damaged"), std::string::npos);
    EXPECT_FALSE(box.exists(box.work("tmpaQUB.&&&")));
}

TEST(Add, AFileShorterThanAHeaderIsNotAnArchive) {
    Sandbox box;
    box.write(box.c("x.qub"), "short");
    box.write(box.c("a.txt"), "a");
    qub::Request r = box.request("add", "C:\\X.QUB");
    r.items = {"A.TXT"};
    EngineRun run = box.run(r, "Enter");
    // Five bytes cannot hold the 12-byte header. Unlike a damaged archive this ends the run with
    // code 1, and the file is not overwritten.
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_FALSE(run.screens.empty());
    EXPECT_NE(EngineRun::row(run.screens[0], 10).find("X.QUB is not QUB Archive"),
              std::string::npos);
    EXPECT_EQ(box.read(box.c("x.qub")), "short");
}

TEST(Add, AFullDiskEndsTheRunAndRemovesTheArchiveBeingWritten) {
    std::string noise;
    for (unsigned i = 0, v = 5; i < 60000; ++i, v = v * 1103515245u + 12345u)
        noise += static_cast<char>(v >> 16);
    // The second argument limits drive C:. The 60000 bytes of source use up part of the 100000,
    // and the at most 40000 left cannot take an archive of noise that hardly shrinks.
    Sandbox box(0, 100000);
    box.write(box.c("a.bin"), noise);
    qub::Request r = box.request("add", "C:\\X.QUB");
    r.items = {"A.BIN"};
    EngineRun run = box.run(r, "Enter");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.screens.at(0).find("Disk Full"), std::string::npos) << run.screens.at(0);
    // A cut-off archive must not remain under the name of a good one; the source is untouched.
    EXPECT_FALSE(box.exists(box.c("x.qub")));
    EXPECT_TRUE(box.exists(box.c("a.bin")));
}

// Old entries of one name, items of that name in several directories and
// blank items: each entry is replaced by the item the scan of the request
// file from its first item chooses, and exactly those items are blanked,
// for add and for update alike.
TEST(Add, EveryOldEntryTakesTheItemTheScanOfTheRequestChooses) {
    for (const char* verb : {"add", "update"}) {
        Sandbox box;
        for (const char* f : {"d1/a.txt", "b.txt", "d2/a.txt", "c.dat"}) {
            box.write(box.c(f), std::string("old ") + f);
            // Dates the old files back, so that the ones written below are clearly newer when the
            // update verb compares times.
            box.touch(box.c(f), 1577836800);  // 2020
        }
        ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"D1\\A.TXT", "B.TXT", "D2\\A.TXT", "C.DAT"}), 0);
        for (const char* f : {"s1/a.txt", "s2/a.txt", "s3/a.txt", "q.txt"})
            box.write(box.c(f), std::string("new ") + f);
        box.write(box.c("b.txt"), "new b");
        // Traced by hand: D1\A.TXT takes item 1 (S1), B.TXT takes item 2, D2\A.TXT takes item 4
        // (S2) because item 1 is used up, and C.DAT finds none and stays. S3\A.TXT and Q.TXT are
        // left and follow at the end. The blank items 0 and 3 match nothing.
        const std::vector<std::string> items = {"",          "S1\\A.TXT",   "B.TXT", "",
                                                "S2\\A.TXT", "\\S3\\A.TXT", "Q.TXT"};
        // What the scan gives: the old entries in their places, replaced
        // where an item matched, then the items left in request order.
        std::vector<std::string> left = items;
        std::string expected;
        for (const char* old : {"D1\\A.TXT", "B.TXT", "D2\\A.TXT", "C.DAT"}) {
            std::string name = old;
            name = name.substr(name.rfind('\\') + 1);
            std::optional<std::uint32_t> i =
                engine::firstMatchingItem(left, engine::itemMatchName(name));
            if (i) {
                expected += std::string(qub::diskItemName(left[*i])) + " ";
                // Clearing the item keeps the next old entry of that name from taking it again,
                // and also builds the list of records expected in the request file after the run.
                left[*i].clear();
            } else {
                expected += std::string(old) + " ";
            }
        }
        for (const std::string& item : left)
            if (!item.empty()) expected += std::string(qub::diskItemName(item)) + " ";

        qub::Request r = box.request(verb, "C:\\X.QUB");
        r.items = items;
        EngineRun run = box.run(r);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(names(listEntries(box.read(box.c("x.qub")))), expected) << verb;
        std::vector<std::string> records = box.requestRecords();
        ASSERT_EQ(records.size(), 8u + items.size());
        EXPECT_EQ(std::vector<std::string>(records.begin() + 8, records.end()), left) << verb;
    }
}

// Another run holding the archive: the engine waits a short while, then
// shows the refusal in its box and ends with 0, so that the launcher goes
// back to the manager (a nonzero code would end the whole run); the
// archive and the files to be deleted after archiving stay as they were.
TEST(Add, AnArchiveAnotherRunChangesIsRefusedInABoxAndTheManagerGoesOn) {
    Sandbox box;
    box.write(box.c("a.txt"), "alpha");
    ASSERT_EQ(addFiles(box, "C:\\X.QUB", {"A.TXT"}), 0);
    const std::string before = box.read(box.c("x.qub"));
    box.write(box.c("b.txt"), "beta");
    // A flock lock belongs to the open file, so a separate open of the archive by the engine runs
    // into it. O_CLOEXEC keeps this descriptor out of a program started meanwhile, which leaves
    // the lock with the test alone.
    const int held = ::open(box.c("x.qub").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    qub::Request r = box.request("add", "C:\\X.QUB");
    r.items = {"B.TXT"};
    r.options.deleteAfter = true;
    EngineRun run = box.run(r, "Enter");
    ::close(held);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_FALSE(run.screens.empty());
    EXPECT_NE(run.screens.back().find("X.QUB is being changed by another QUB run: not changed"),
              std::string::npos)
        << run.screens.back();
    EXPECT_EQ(box.read(box.c("x.qub")), before);
    // Deletion after archiving was requested, yet b.txt must survive, because it was never stored.
    EXPECT_EQ(box.read(box.c("b.txt")), "beta");
}

}  // namespace
}  // namespace enginetest
