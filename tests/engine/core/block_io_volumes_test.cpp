// Block records across volumes, refills with retries, and whole entries
// spread over several volumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "engine/core/block_io.h"
#include "engine/core/checksum.h"
#include "engine/core/decompressor.h"
#include "tests/engine/core/header_at.h"
#include "tests/engine/core/memory_host.h"

namespace core::testing {
namespace {

// Tests how an entry's block records are written over several volumes and read back, with a
// MemoryHost holding the volumes and scripting the prompts, free space and read errors.
// putBlockRecord sends a record from the block buffer to the current volume, and when the space
// runs out the part is closed and nextOutputVolume starts the next one. In the other direction
// fillBlockBuffer refills the same buffer and follows the continuation flags from volume to
// volume. Both sides work on one CoreState, which coreSetUp must have prepared first, because it
// provides the buffers. The last tests join the two directions and check the writing of restored
// text.
const std::string kSet = "A:\\SET.QUB";
// Some bytes after the first four are nonzero on purpose: a continuation volume gets zeros there,
// so a header merely copied would be noticed.
const std::array<std::uint8_t, 12> kSetHeader = {0xAD, 0x36, 0x22, 0x00, 3, 0,
                                                 0x10, 0x27, 0,    0,    0, 0};

TEST(VolumeNames, OutputNamesAndInputNumbering) {
    EXPECT_EQ(volumeFileName("A:\\SET.QUB", 1), "A:\\SET.001");
    EXPECT_EQ(volumeFileName("A:\\SET", 42), "A:\\SET.042");
    // The dot belongs to the directory, not to the file name, so the number is appended and the
    // directory stays whole.
    EXPECT_EQ(volumeFileName("A:\\DIR.X\\SET", 999), "A:\\DIR.X\\SET.999");
    EXPECT_EQ(volumeFileName("A:SET.QUB", 7), "A:SET.007");
    struct Case {
        const char* name;
        int next;
    };
    // Only an extension of exactly three digits below 999 counts on by one. After 999, and for two
    // digits, a letter among them, no extension or a dot in the directory, the next volume is
    // number 1.
    const Case cases[] = {{"A:\\SET.QUB", 1},  {"A:\\SET.001", 2}, {"A:\\SET.998", 999},
                          {"A:\\SET.999", 1},  {"A:\\SET.01", 1},  {"A:\\SET", 1},
                          {"A:\\D.1\\SET", 1}, {"A:\\SET.0A1", 1}};
    for (const auto& c : cases) EXPECT_EQ(nextInputVolumeNumber(c.name), c.next) << c.name;
}

// A state and host with an entry begun on the first volume of a set: archive
// header, then the entry header at 12, `space` bytes left after it.
struct SetWriter {
    CoreState s;
    MemoryHost host;

    explicit SetWriter(std::int32_t space) {
        EXPECT_EQ(coreSetUp(s, kMethodMama, true), kSetUpReady);
        s.multipleVolume = true;
        s.archiveName = s.volumeName = kSet;
        s.archiveHeader = kSetHeader;
        host.createVolume(kSet);
        host.archiveWrite(kSetHeader.data(), 12);
        // Where the entry header is written again once the length and flags of the part are known;
        // it must point at the header just being placed.
        s.headerPosition = 12;
        s.header.flags = qub::kFlagFixedTables;
        s.header.size = 1000;
        s.headerSize = 35;
        const qub::EntryHeaderBytes h = qub::buildEntryHeader(s.header);
        host.archiveWrite(h.data(), 35);
        // Set last because the two headers go straight to the host and are not charged: `space` is
        // purely what is left for records.
        s.remainingSpace = space;
    }
    void put(int length, std::uint8_t fill) {
        std::memset(s.block, fill, static_cast<std::size_t>(length));
        // `length` is the whole record as it goes to the archive; nothing here adds a record head.
        putBlockRecord(s, host, length);
    }
    qub::EntryHeader headerOn(const std::string& volume) {
        // Valid for these volumes because the entry header directly follows a 12-byte archive
        // header without a comment.
        return headerAt(host.files[volume], 12);
    }
};

TEST(NextOutputVolume, AsksUntilTheDiskHasMoreThan20000BytesAndWritesTheContinuation) {
    SetWriter w(100);
    // The two values sit on the boundary: 20000 is refused and brings the prompt again, 20001 is
    // accepted. Hence two prompts, but one begin and one end around them.
    w.host.freeAnswers = {20000, 20001};
    w.host.answers = {true, true};
    ASSERT_TRUE(nextOutputVolume(w.s, w.host, true));
    const std::string prompt = "Enter next volume A:\\SET.001      Enter to continue ";
    EXPECT_EQ(w.host.prompts, (std::vector<std::string>{prompt, prompt}));
    EXPECT_EQ(w.host.promptsBegun, 1);
    EXPECT_EQ(w.host.promptsEnded, 1);
    // Both headers written on the new disk are taken from its space.
    EXPECT_EQ(w.s.remainingSpace, 20001 - 12 - 35);
    const Bytes& v = w.host.files["A:\\SET.001"];
    ASSERT_EQ(v.size(), 47u);
    EXPECT_EQ(Bytes(v.begin(), v.begin() + 12),
              (Bytes{0xAD, 0x36, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The continuation entry carries no path, so its header is the bare 35 bytes.
    EXPECT_EQ(w.headerOn("A:\\SET.001").pathLength, 0);
    EXPECT_EQ(w.s.headerPosition, 12);
    EXPECT_EQ(w.s.headerSize, 35u);
    EXPECT_EQ(w.s.volumeName, "A:\\SET.001");
}

TEST(NextOutputVolume, NumbersWrapFrom999To1) {
    SetWriter w(100);
    w.s.volumeNumber = 999;
    w.host.answers = {true};
    ASSERT_TRUE(nextOutputVolume(w.s, w.host, false));
    EXPECT_EQ(w.s.volumeNumber, 1);
    // With false no entry header follows, so the volume holds just the 12 bytes of archive header
    // and only those are deducted.
    EXPECT_EQ(w.host.files["A:\\SET.001"].size(), 12u);
    EXPECT_EQ(w.s.remainingSpace, 1457664 - 12);
}

TEST(NextOutputVolume, EscAtThePromptCreatesNothingAndFreeSpaceErrorsAreFatal) {
    SetWriter esc(100);
    esc.host.answers = {false};
    // Esc makes the call return false with userBreak set, apart from `failed`, so the caller can
    // tell a wish to stop from an error.
    EXPECT_FALSE(nextOutputVolume(esc.s, esc.host, true));
    EXPECT_TRUE(esc.s.userBreak);
    EXPECT_EQ(esc.host.files.count("A:\\SET.001"), 0u);

    SetWriter bad(100);
    bad.host.answers = {true};
    // A negative amount of free space is an error code: -15 is reported as I/O error 15 and ends
    // the run as failed, without asking again.
    bad.host.freeAnswers = {-15};
    EXPECT_FALSE(nextOutputVolume(bad.s, bad.host, true));
    EXPECT_TRUE(bad.s.failed);
    EXPECT_EQ(bad.host.ioErrors, (std::vector<int>{15}));
}

TEST(PutBlockRecord, SingleArchiveShortWriteIsDiskFull) {
    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodMama, true), kSetUpReady);
    MemoryHost host;
    host.createVolume("C:\\A.QUB");
    // The first record of 8 fits; the second finds 2 of 10 bytes left and is written short.
    // Without a volume set there is nowhere to go on, so this is a full disk and not a prompt.
    host.capacity = 10;
    putBlockRecord(s, host, 8);
    EXPECT_EQ(s.compressedBytes, 8u);
    EXPECT_EQ(host.diskFulls, 0);
    putBlockRecord(s, host, 8);
    EXPECT_EQ(host.diskFulls, 1);
    EXPECT_TRUE(s.failed);
}

TEST(PutBlockRecord, LongerThanTheSpaceIsCutAndGoesOnAfterTheContinuationHeader) {
    SetWriter w(60);
    w.host.answers = {true};
    w.host.freeAnswers = {30000};
    w.put(100, 0xEE);
    const qub::EntryHeader first = w.headerOn(kSet);
    EXPECT_EQ(first.flags, qub::kFlagFixedTables | qub::kFlagContinuesNext);
    // The length of a part covers its own header and its own data only: 35 + 60 = 95.
    EXPECT_EQ(first.entryLength, 35u + 60u);
    EXPECT_EQ(w.host.files[kSet].size(), 12u + 35u + 60u);
    EXPECT_EQ(w.host.files["A:\\SET.001"].size(), 12u + 35u + 40u);
    // Flags exactly "continues the previous volume" from here on.
    EXPECT_EQ(w.s.header.flags, qub::kFlagContinuesPrev);
    // Counting starts afresh with each part. The first 60 bytes belong to the closed part, so the
    // new one stands at 40; a running total would give the second header a wrong length.
    EXPECT_EQ(w.s.compressedBytes, 40u);
    EXPECT_EQ(w.s.remainingSpace, 30000 - 47 - 40);
}

TEST(PutBlockRecord, RestLargerThanTheNextDiskGoesOnToAnotherOne) {
    SetWriter w(10);
    w.host.answers = {true, true};
    // 20147 bytes free pass the limit of 20000 and leave 20100 after the headers. The record of
    // 30000 thus splits into 10, 20100 and 9890 bytes, and the middle part is marked as continuing
    // in both directions.
    w.host.freeAnswers = {20047 + 100, 30000};
    w.put(30000, 0x11);
    EXPECT_EQ(w.host.files[kSet].size(), 12u + 35u + 10u);
    EXPECT_EQ(w.host.files["A:\\SET.001"].size(), 12u + 35u + 20100u);
    EXPECT_EQ(w.headerOn("A:\\SET.001").flags, qub::kFlagContinuesPrev | qub::kFlagContinuesNext);
    EXPECT_EQ(w.host.files["A:\\SET.002"].size(), 12u + 35u + (30000u - 10u - 20100u));
}

TEST(PutBlockRecord, FewerThanFourBytesLeftFinishesThePartOnlyWhenAnotherRecordFollows) {
    struct Case {
        std::int32_t space;
        int length;
        bool pending;
    };
    // Exactly the space: written whole. 3 left: finished later; 4 left: not.
    const Case cases[] = {{60, 60, true}, {63, 60, true}, {64, 60, false}};
    for (const auto& c : cases) {
        SetWriter w(c.space);
        w.host.answers = {true};
        w.put(c.length, 0x22);
        EXPECT_EQ(w.host.files[kSet].size(), 12u + 35u + c.length) << c.space;
        EXPECT_EQ(w.host.files.count("A:\\SET.001"), 0u) << "no volume opened yet";
        // Running low only sets a mark. Closing the part at once would open a further volume even
        // if this were the entry's last record.
        EXPECT_EQ(w.s.volumeEndPending, c.pending) << c.space;
    }

    // Another record follows: the part ends first, with its length and flag.
    SetWriter w(63);
    w.host.answers = {true};
    w.put(60, 0x22);
    // The mark takes effect here: the first part is closed at 60 data bytes with 3 bytes of the
    // disk unused, and the record of 50 goes undivided to the next volume.
    w.put(50, 0x33);
    const qub::EntryHeader first = w.headerOn(kSet);
    EXPECT_EQ(first.flags & qub::kFlagContinuesNext, qub::kFlagContinuesNext);
    EXPECT_EQ(first.entryLength, 35u + 60u);
    EXPECT_EQ(w.host.files["A:\\SET.001"].size(), 12u + 35u + 50u);
    // The count holds the new record alone, which shows that closing the part reset it before the
    // record was written.
    EXPECT_EQ(w.s.compressedBytes, 50u);
    EXPECT_EQ(w.s.header.flags, qub::kFlagContinuesPrev);
}

TEST(FillBlockBuffer, RetriesAReadFiveTimesInAllFromTheSamePosition) {
    for (int failures : {0, 4, 5}) {
        CoreState s;
        ASSERT_EQ(coreSetUp(s, kMethodMama, false), kSetUpReady);
        MemoryHost host;
        Bytes data(40000);
        // A period of 251 does not line up with block sizes that are powers of two, so a retry
        // that went on from a wrong position would give different bytes.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251);
        host.files[kSet] = data;
        host.openForReading(kSet, 100);
        host.failReads = failures;
        // Marks the whole buffer as used up, so the refill has no tail to keep and starts at the
        // front.
        s.consumed = kBlockBufferSize;
        fillBlockBuffer(s, host);
        if (failures < 5) {
            // Each failed read costs one attempt: after 4 failures the fifth succeeds, and nothing
            // is reported.
            EXPECT_EQ(host.reads, failures + 1);
            EXPECT_EQ(s.blockValid, kBlockBufferSize);
            EXPECT_EQ(0, std::memcmp(s.block, data.data() + 100, kBlockBufferSize)) << failures;
            EXPECT_TRUE(host.ioErrors.empty());
        } else {
            // The fifth failure is the last; the error is then reported once and the state marked
            // as failed.
            EXPECT_EQ(host.reads, 5);
            EXPECT_EQ(host.ioErrors, (std::vector<int>{30}));
            EXPECT_TRUE(s.failed);
        }
    }
}

TEST(FillBlockBuffer, MovesTheUnconsumedTailToTheFront) {
    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodMama, false), kSetUpReady);
    MemoryHost host;
    host.files[kSet] = Bytes(100, 7);
    host.openForReading(kSet, 0);
    // Each byte carries its own index modulo 256, which tells where a moved byte came from.
    for (int i = 0; i < kBlockBufferSize; ++i) s.block[i] = static_cast<std::uint8_t>(i);
    s.consumed = kBlockBufferSize - 3;
    fillBlockBuffer(s, host);
    EXPECT_EQ(s.block[0], static_cast<std::uint8_t>(kBlockBufferSize - 3));
    EXPECT_EQ(s.block[2], static_cast<std::uint8_t>(kBlockBufferSize - 1));
    EXPECT_EQ(s.block[3], 7);
    // The 3 bytes kept and the 100 the file still had. A short read at the end of the file is no
    // error here.
    EXPECT_EQ(s.blockValid, 103);
    EXPECT_EQ(s.block[103], 0);  // past the data: zeros
}

// A volume of a set: archive header, one entry header with the given flags,
// then the part's data.
Bytes volume(std::uint8_t flags, const Bytes& data, std::uint16_t tag = qub::kEntryTag) {
    Bytes v(kSetHeader.begin(), kSetHeader.end());
    qub::EntryHeader h;
    h.tag = tag;
    h.flags = flags;
    // Counts the entry header and this part's data but not the 12 bytes before them, the same rule
    // the writer follows.
    h.entryLength = static_cast<std::uint32_t>(35 + data.size());
    const qub::EntryHeaderBytes b = qub::buildEntryHeader(h);
    v.insert(v.end(), b.begin(), b.end());
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

TEST(FillBlockBuffer, KeepsOpeningVolumesWhileTheBufferIsNotFull) {
    // The middle part is smaller than what is still missing.
    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodMama, false), kSetUpReady);
    MemoryHost host;
    host.files[kSet] = volume(qub::kFlagContinuesNext, Bytes(10, 1));
    host.files["A:\\SET.001"] =
        volume(qub::kFlagContinuesNext | qub::kFlagContinuesPrev, Bytes(5, 2));
    host.files["A:\\SET.002"] = volume(qub::kFlagContinuesPrev, Bytes(20, 3));
    host.openForReading(kSet, 47);
    host.answers = {true, true};
    s.archiveName = s.volumeName = kSet;
    // Says that the part being read goes on in another volume; without it the refill would take
    // the end of this file as the end of the data.
    s.continuation = true;
    s.consumed = kBlockBufferSize;
    fillBlockBuffer(s, host);
    // 10 + 5 + 20: bytes 0 to 9 come from the first volume, 10 to 14 from the second and 15 to 34
    // from the third. One refill has to cross two volume changes.
    EXPECT_EQ(s.blockValid, 35);
    EXPECT_EQ(s.block[9], 1);
    EXPECT_EQ(s.block[10], 2);
    EXPECT_EQ(s.block[15], 3);
    EXPECT_EQ(s.block[34], 3);
    EXPECT_FALSE(s.continuation);
    EXPECT_EQ(s.volumeName, "A:\\SET.002");
    // The header in the state is by now the one of the last part, whose missing next-volume flag
    // is what ended the search.
    EXPECT_EQ(s.header.flags, qub::kFlagContinuesPrev);
    EXPECT_EQ(host.prompts, (std::vector<std::string>{
                                "Enter next volume A:\\SET.001 and press Enter to continue!",
                                "Enter next volume A:\\SET.002 and press Enter to continue!"}));
}

TEST(FillBlockBuffer, AbsentVolumeKeepsThePromptUpUntilEsc) {
    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodMama, false), kSetUpReady);
    MemoryHost host;
    host.files[kSet] = volume(qub::kFlagContinuesNext, Bytes(10, 1));
    host.openForReading(kSet, 47);
    // No SET.001 exists. Two confirmations lead only to the same question again, and Esc on the
    // third is the way out.
    host.answers = {true, true, false};
    s.archiveName = s.volumeName = kSet;
    s.continuation = true;
    s.consumed = kBlockBufferSize;
    fillBlockBuffer(s, host);
    EXPECT_EQ(host.prompts.size(), 3u);
    EXPECT_TRUE(s.userBreak);
}

// A damaged continuation header loses the file, not the set: no break, no
// box; the reader names the volume and goes on with the next one.
TEST(FillBlockBuffer, DamagedContinuationHeaderMarksTheVolumeDamaged) {
    Bytes wrongTag = volume(qub::kFlagContinuesPrev, Bytes(5, 2), 0x1234);
    // An entry length below the header's own 35 bytes: the archive reader's
    // judgement, as everywhere else.
    Bytes tooShort = volume(qub::kFlagContinuesPrev, Bytes(5, 2));
    // Offset 14 is the low byte of the entry length; 40 (35 + 5) becomes 34, one less than any
    // entry header needs.
    tooShort[kSetHeader.size() + 2] = 34;
    tooShort[kSetHeader.size() + 3] = 0;
    Bytes cutShort = volume(qub::kFlagContinuesPrev, {});
    // Leaves 20 of the 35 header bytes, so the header cannot be read in full.
    cutShort.resize(kSetHeader.size() + 20);
    const struct {
        const char* what;
        Bytes volume;
    } cases[] = {
        {"wrong tag", wrongTag},
        {"entry length below its header", tooShort},
        {"entry header cut short", cutShort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CoreState s;
        ASSERT_EQ(coreSetUp(s, kMethodMama, false), kSetUpReady);
        MemoryHost host;
        host.files[kSet] = volume(qub::kFlagContinuesNext, Bytes(10, 1));
        host.files["A:\\SET.001"] = c.volume;
        host.openForReading(kSet, 47);
        host.answers = {true};
        s.archiveName = s.volumeName = kSet;
        s.continuation = true;
        s.consumed = kBlockBufferSize;
        fillBlockBuffer(s, host);
        EXPECT_FALSE(s.userBreak);
        EXPECT_TRUE(s.volumeDamaged);
        EXPECT_TRUE(host.errors.empty());
        // The volume name has already moved on, so a message can name the volume that is damaged
        // and not the one before it.
        EXPECT_EQ(s.volumeName, "A:\\SET.001");
    }
    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodMama, false), kSetUpReady);
    // So does a first entry that is no part of this file: a first volume
    // (no previous-volume flag) or another file's part.
    for (const Bytes& other : {volume(qub::kFlagContinuesNext, Bytes(5, 2)),
                               volume(qub::kFlagContinuesPrev, Bytes(5, 2))}) {
        MemoryHost h2;
        h2.files[kSet] = volume(qub::kFlagContinuesNext, Bytes(10, 1));
        h2.files["A:\\SET.001"] = other;
        // Offset 21 in the entry header. The state's header has an empty name, so X makes it
        // another file's part. The second case has the right flag and can fail only through this.
        h2.files["A:\\SET.001"][12 + 21] = 'X';  // the name's first byte
        h2.openForReading(kSet, 47);
        h2.answers = {true};
        s.archiveName = s.volumeName = kSet;
        // One state serves both cases, so the header and the damage mark left by the first must be
        // cleared, or the second would pass without being tested.
        s.header = qub::EntryHeader{};
        s.volumeDamaged = false;
        s.continuation = true;
        s.consumed = kBlockBufferSize;
        fillBlockBuffer(s, h2);
        EXPECT_TRUE(s.volumeDamaged);
        EXPECT_FALSE(s.userBreak);
    }
}

// Writes a whole entry of stored blocks into a set through putBlockRecord, as
// the compress driver does, and reads it back with decompressEntry.
struct StoredSet {
    SetWriter w;
    Bytes data;

    StoredSet(std::int32_t firstSpace, std::size_t size, long long freeOnEachDisk)
        : w(firstSpace), data(size) {
        // A fixed seed gives the same data on each run, and so the same places where records are
        // cut.
        std::mt19937 rng(99);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        w.host.freeDefault = freeOnEachDisk;
        w.host.answers = std::deque<bool>(10, true);
        w.s.header.flags = 0;
        w.s.header.size = static_cast<std::uint32_t>(size);
        resetChecksum(w.s.checksum);
        for (std::size_t at = 0; at < size; at += kMaxRaw) {
            const int n = static_cast<int>(std::min<std::size_t>(kMaxRaw, size - at));
            w.s.block[0] = 0;
            // A stored block has a 3-byte head, a zero and the raw length with its low byte first.
            // The data starts at offset 3 and the record is n + 3 long.
            w.s.block[1] = static_cast<std::uint8_t>(n);
            w.s.block[2] = static_cast<std::uint8_t>(n >> 8);
            std::memcpy(w.s.block + 3, data.data() + at, static_cast<std::size_t>(n));
            addToChecksum(w.s.checksum, data.data() + at, static_cast<std::size_t>(n));
            putBlockRecord(w.s, w.host, n + 3);
        }
        // The order matters: length and checksum have to be in the state before the header is
        // written again. compressedBytes covers the last part only; earlier parts were completed
        // when their volume was closed.
        w.s.header.entryLength = w.s.headerSize + w.s.compressedBytes;
        sealChecksum(w.s);
        rewriteEntryHeader(w.s, w.host);
    }
};

TEST(VolumeSpanning, EntryOverThreeVolumesIsRestoredWithTheLastPartsChecksum) {
    // Both headers are deducted so that the first disk holds 30000 bytes like the others. The
    // 70009 bytes of records fall into parts of 29953, 29953 and 10103, with cuts inside stored
    // blocks.
    StoredSet set(30000 - 47, 70000, 30000);
    MemoryHost& host = set.w.host;
    ASSERT_EQ(host.files.size(), 3u);
    const qub::EntryHeader h0 = set.w.headerOn(kSet);
    const qub::EntryHeader h1 = set.w.headerOn("A:\\SET.001");
    const qub::EntryHeader h2 = set.w.headerOn("A:\\SET.002");
    EXPECT_EQ(h0.flags, qub::kFlagContinuesNext);
    EXPECT_EQ(h1.flags, qub::kFlagContinuesNext | qub::kFlagContinuesPrev);
    EXPECT_EQ(h2.flags, qub::kFlagContinuesPrev);
    // The checksum is known only after the last byte, so the earlier parts keep zero and the last
    // part alone carries it.
    EXPECT_EQ(h0.checksum, 0u);
    EXPECT_EQ(h1.checksum, 0u);
    EXPECT_NE(h2.checksum, 0u);
    // Three entry headers, the data and three block heads of 3 bytes: nothing is lost or written
    // twice at the cuts.
    EXPECT_EQ(h0.entryLength + h1.entryLength + h2.entryLength, 3u * 35u + 70000u + 9u);
    for (const auto& [name, bytes] : host.files) {
        EXPECT_LE(bytes.size(), 30000u) << name << " fits its disk";
    }

    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodMama, false), kSetUpReady);
    MemoryHost reader;
    reader.files = host.files;
    reader.openForReading(kSet, 47);
    reader.answers = {true, true};
    s.archiveName = s.volumeName = kSet;
    // Reading starts from the first part's header; the later ones are taken from the volumes as
    // they are opened.
    s.header = h0;
    ASSERT_EQ(decompressEntry(s, reader), DecompressResult::Done);
    EXPECT_EQ(reader.output, set.data);
    EXPECT_TRUE(verifyChecksum(s));
    EXPECT_EQ(reader.prompts.size(), 2u);

    // The size in a continuation header does not change how much is restored.
    MemoryHost again;
    again.files = host.files;
    // The low three bytes of the size at entry offset 6, changed to 1. A reader that took its size
    // from this header would stop long before the 70000 bytes.
    again.files["A:\\SET.001"][12 + 6] = 1;
    again.files["A:\\SET.001"][12 + 7] = 0;
    again.files["A:\\SET.001"][12 + 8] = 0;
    again.openForReading(kSet, 47);
    again.answers = {true, true};
    // The first reading left the last volume's name and header in the state; both must go back to
    // the first part before the entry is read again.
    s.volumeName = kSet;
    s.header = h0;
    ASSERT_EQ(decompressEntry(s, again), DecompressResult::Done);
    EXPECT_EQ(again.output, set.data);
}

TEST(VolumeSpanning, EntryEndingWithFewerThanFourBytesLeftKeepsItsChecksumThere) {
    // 32003 + 3 bytes of space: the only record leaves 3 bytes; the entry ends
    // on this volume with its checksum and no next-volume flag.
    StoredSet set(32003 + 3, 32000, 30000);
    EXPECT_EQ(set.w.host.files.size(), 1u);
    const qub::EntryHeader h = set.w.headerOn(kSet);
    // Leaving 3 bytes sets the mark for ending the volume, but no record follows to act on it, so
    // no empty part is written just for the checksum.
    EXPECT_EQ(h.flags, 0);
    EXPECT_NE(h.checksum, 0u);
    EXPECT_EQ(h.entryLength, 35u + 32003u);
}

TEST(VolumeSpanning, ReaderFollowsAnEmptyLastPartForItsChecksum) {
    // A set as the first volume rule wrote it: the data complete on the
    // first volume, an empty last part with the checksum on the next.
    const Bytes data = {'a', 'b', 'c'};
    // One stored block: a zero, the length 3 with its low byte first, then the data.
    Bytes records = {0, 3, 0, 'a', 'b', 'c'};
    MemoryHost host;
    host.files[kSet] = volume(qub::kFlagContinuesNext, records);
    Bytes last = volume(qub::kFlagContinuesPrev, {});
    // The three letters of the data appear again as checksum bytes 17 to 19, followed by a zero,
    // so the value can be checked by eye.
    last[12 + 17] = 0x61;  // checksum 00636261h
    last[12 + 18] = 0x62;
    last[12 + 19] = 0x63;
    host.files["A:\\SET.001"] = last;
    // The first volume ends exactly where the read-ahead stops.
    host.files[kSet].resize(47 + kBlockBufferSize, 0);
    host.files[kSet].erase(host.files[kSet].begin() + 47 + 6, host.files[kSet].end());
    // Together these steps leave the six record bytes followed by zeros, exactly kBlockBufferSize
    // bytes after the headers. The first refill is thus full without opening the next volume.
    host.files[kSet].insert(host.files[kSet].end(), kBlockBufferSize - 6, 0);
    host.openForReading(kSet, 47);
    host.answers = {true};
    CoreState s;
    ASSERT_EQ(coreSetUp(s, kMethodMama, false), kSetUpReady);
    s.archiveName = s.volumeName = kSet;
    s.header = headerAt(host.files[kSet], 12);
    s.header.size = 3;
    // All 3 bytes are restored from the first buffer, yet the reader still has to open the next
    // volume, as only its header holds the checksum.
    ASSERT_EQ(decompressEntry(s, host), DecompressResult::Done);
    EXPECT_EQ(host.output, data);
    EXPECT_EQ(s.volumeName, "A:\\SET.001");
    EXPECT_EQ(s.header.checksum, 0x00636261u);
    EXPECT_TRUE(verifyChecksum(s));
}

// Unfolding the slow way: a line feed after every carriage return.
Bytes unfoldPlain(const Bytes& folded) {
    Bytes out;
    for (std::uint8_t b : folded) {
        out.push_back(b);
        // A line feed already in the input is copied like any other byte; only a carriage return
        // adds one.
        if (b == 13) out.push_back(10);
    }
    return out;
}

TEST(WriteRestoredBlock, UnfoldsTextBlocksAndTouchesNothingElseOfTheWindow) {
    std::mt19937 rng(5);
    // The extremes: a lone carriage return, one at the very end, a run of them, a full block with
    // none, and one whose output doubles from 16000 to 32000 bytes.
    std::vector<Bytes> blocks = {
        {13}, {'a', 13}, {13, 13, 13}, Bytes(32000, 'x'), Bytes(16000, 13)};
    // A full block of short lines: a carriage return at every place of a
    // 16-byte group in turn, and output that grows past the history half.
    Bytes lines(32000, 'y');
    // A step of 17 moves each carriage return one place on within its group of 16: 16, 33 and 50
    // fall on places 0, 1 and 2.
    for (std::size_t i = 16; i < lines.size(); i += 17) lines[i] = 13;
    blocks.push_back(lines);
    for (int round = 0; round < 40; ++round) {
        // Text with lines of every length, blank lines and runs of CRs.
        Bytes b;
        const int size = 1 + static_cast<int>(rng() % 20000);
        while (static_cast<int>(b.size()) < size) {
            // Every fourth round has lines of at most 2 letters, which makes blank lines and runs
            // of carriage returns frequent; the others go up to 39.
            const int line = static_cast<int>(rng() % (round % 4 == 0 ? 3 : 40));
            for (int k = 0; k < line; ++k) b.push_back(static_cast<std::uint8_t>('A' + rng() % 26));
            b.push_back(13);
        }
        // About half of the blocks lose the last carriage return and end in the middle of a line.
        if (rng() % 2) b.pop_back();
        blocks.push_back(b);
    }
    for (const Bytes& folded : blocks) {
        CoreState s;
        ASSERT_EQ(coreSetUp(s, kMethodMama, false), kSetUpReady);
        // Fills the whole window with a changing pattern before the block goes in, so that a stray
        // write is likely to alter a byte.
        for (int i = 0; i < kWindowObtained; ++i)
            s.window[i] = static_cast<std::uint8_t>(i * 7 + 1);
        std::memcpy(s.window + kBlockStart, folded.data(), folded.size());
        const Bytes before(s.window, s.window + kWindowObtained);
        MemoryHost host;
        const long produced = writeRestoredBlock(s, host, static_cast<int>(folded.size()), true);
        // The output has to be flushed before it is compared; until then part of it may not have
        // reached the host.
        ASSERT_TRUE(flushRestoredOutput(s, host));
        const Bytes expected = unfoldPlain(folded);
        ASSERT_EQ(produced, static_cast<long>(expected.size()));
        ASSERT_EQ(host.output, expected);
        // The current block is the next block's history: unfolding leaves
        // it as it was, unless the output itself reaches into it.
        for (int i = std::max<int>(kBlockStart, static_cast<int>(produced)); i < kWindowSize; ++i) {
            ASSERT_EQ(s.window[i], before[i]) << "block byte " << i;
        }
        Lanes lanes{};
        // The checksum is taken over the unfolded text, so the added line feeds count too.
        addToChecksum(lanes, expected.data(), expected.size());
        EXPECT_EQ(s.checksum, lanes);
    }
}

}  // namespace
}  // namespace core::testing
