// The archive container: header and entry bytes, names and stored paths,
// and the reader's checks on damaged archives.
#include "common/archive_format.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/archive_reader.h"

namespace qub {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds archives as byte vectors in memory and holds the format code to fixed bytes, names and
// problem codes. entryBytes lays out one entry, archiveBytes puts the archive header and comment
// before a list of them, and MemorySource hands the result to the reader. The reading tests call
// checkArchiveHeader first, because walkEntries takes the header it fills in. Damage is made by
// giving an entry a false tag or length, or by changing bytes after building; the judgement test
// passes single headers straight to judgeEntryHeader.
Bytes entryBytes(EntryHeader h, const std::string& path = {}, const std::string& comment = {},
                 std::size_t dataLength = 0) {
    h.pathLength = static_cast<std::uint8_t>(path.size());
    h.commentLength = static_cast<std::uint16_t>(comment.size());
    // Zero means the length is worked out here: path "DIR\\", a 9-character comment and 5 data
    // bytes give 35 + 4 + 9 + 5 = 53. Any other value is stored as given, which is how tests make
    // entries whose length is false.
    if (h.entryLength == 0)
        h.entryLength = static_cast<std::uint32_t>(kEntryHeaderSize + path.size() + comment.size() +
                                                   dataLength);
    EntryHeaderBytes b = buildEntryHeader(h);
    Bytes out(b.begin(), b.end());
    out.insert(out.end(), path.begin(), path.end());
    out.insert(out.end(), comment.begin(), comment.end());
    out.insert(out.end(), dataLength, 0x5A);
    return out;
}

// The file count and byte total keep their defaults of zero, so the walks in these tests find
// entries by their lengths and not by a count. The version parameter lets a test store one the
// reader refuses.
Bytes archiveBytes(const std::vector<Bytes>& entries, const std::string& comment = {},
                   std::uint8_t version = kArchiveVersion) {
    ArchiveHeader h;
    h.version = version;
    h.commentLength = static_cast<std::uint16_t>(comment.size());
    ArchiveHeaderBytes hb = buildArchiveHeader(h);
    Bytes out(hb.begin(), hb.end());
    out.insert(out.end(), comment.begin(), comment.end());
    for (const Bytes& e : entries) out.insert(out.end(), e.begin(), e.end());
    return out;
}

TEST(ArchiveFormat, NewArchiveHeaderIsMagicVersionAndZeros) {
    ArchiveHeaderBytes b = buildArchiveHeader(ArchiveHeader{});
    // The magic is stored low byte first: AD 36 is 36ADh, the 13997 checked below.
    EXPECT_EQ(b, (ArchiveHeaderBytes{0xAD, 0x36, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ArchiveHeader h;
    // Each byte of the three values differs, so a swapped byte order or a field at the wrong place
    // changes the expected bytes.
    h.fileCount = 0x0102;
    h.totalBytes = 0x03040506;
    h.commentLength = 0x0708;
    b = buildArchiveHeader(h);
    EXPECT_EQ(b, (ArchiveHeaderBytes{0xAD, 0x36, 0x22, 0, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x08,
                                     0x07}));
    ArchiveHeader back;
    ASSERT_TRUE(parseArchiveHeader(b.data(), b.size(), back));
    EXPECT_EQ(back.magic, 13997);
    EXPECT_EQ(back.fileCount, 0x0102);
    EXPECT_EQ(back.totalBytes, 0x03040506u);
    EXPECT_EQ(back.commentLength, 0x0708);
    // Eleven bytes are one short of a header and must be refused, even though the bytes themselves
    // are good.
    EXPECT_FALSE(parseArchiveHeader(b.data(), 11, back));
}

TEST(ArchiveFormat, EntryHeaderOfOneLetterFileInCurrentDirectory) {
    EntryHeader h;
    setEntryName(h, "A.TXT");
    // Header plus 7 data bytes, with no path or comment. It has to agree with the 7 passed to
    // entryBytes below, which keeps a length that is already set; then the entry ends exactly at
    // the end of the archive, at 12 + 42 = 54.
    h.entryLength = 35 + 7;
    h.size = 0x11223344;
    h.dateTime = 0x5A2B6C3D;  // date 5A2Bh, time 6C3Dh
    h.attr = 0x20;
    h.flags = kFlagPassword;
    h.checksum = 0xCAFEBABE;
    h.pathLength = 0;
    h.commentLength = 0;
    EntryHeaderBytes b = buildEntryHeader(h);
    const EntryHeaderBytes expected{
        0x94, 0x1C,                          // tag
        42,   0,    0,    0,                 // entry length
        0x44, 0x33, 0x22, 0x11,              // size
        0x3D, 0x6C, 0x2B, 0x5A,              // time, then date
        0x20,                                // attribute
        0x04,                                // flags
        0x00,                                // skip flags
        0xBE, 0xBA, 0xFE, 0xCA,              // checksum
        'A',  0,    0,    0,    0, 0, 0, 0,  // name
        'T',  'X',  'T',                     // extension
        0,                                   // path length
        0,    0,                             // comment length
    };
    EXPECT_EQ(b, expected);
    EntryHeader back;
    ASSERT_TRUE(parseEntryHeader(b.data(), b.size(), back));
    // Building the parsed header again compares every stored field at once, the zero padding of
    // the name included.
    EXPECT_EQ(buildEntryHeader(back), expected);
    EXPECT_EQ(entryFullName(back), "A.TXT");

    // The archive: the first entry starts right after the 12-byte header.
    Bytes a = archiveBytes({entryBytes(h, "", "", 7)});
    MemorySource src(a.data(), a.size());
    ArchiveHeader ah;
    ASSERT_EQ(checkArchiveHeader(src, ah), ArchiveProblem::None);
    std::vector<std::uint64_t> offsets;
    WalkResult r = walkEntries(src, ah, [&](const ArchiveEntry& e) {
        offsets.push_back(e.offset);
        return true;
    });
    EXPECT_EQ(r.problem, ArchiveProblem::None);
    EXPECT_EQ(offsets, std::vector<std::uint64_t>{12});
}

TEST(ArchiveFormat, NamesAndExtensions) {
    struct Case {
        const char* file;
        const char* name;
        const char* ext;
        const char* full;
    } cases[] = {
        {"README", "README", "", "README"},  // no extension: three zero bytes, no point
        {"ABCDEFGH.ABC", "ABCDEFGH", "ABC", "ABCDEFGH.ABC"},  // fields full, no terminator
        {"X.C", "X", "C", "X.C"},
        {"TOOLONGNAME.TEXT", "TOOLONGN", "TEX", "TOOLONGN.TEX"},
    };
    // The name field holds 8 bytes and the extension 3. Longer parts are cut, not refused, so
    // TOOLONGNAME.TEXT reads back as TOOLONGN.TEX.
    for (const Case& c : cases) {
        EntryHeader h;
        setEntryName(h, c.file);
        EXPECT_EQ(entryName(h), c.name) << c.file;
        EXPECT_EQ(entryExtension(h), c.ext) << c.file;
        EXPECT_EQ(entryFullName(h), c.full) << c.file;
    }
    EntryHeader h;
    setEntryName(h, "README");
    // The getters above give text, so the zero bytes of a missing extension are checked in the
    // field itself.
    EXPECT_EQ(h.ext, (std::array<std::uint8_t, 3>{0, 0, 0}));
}

// The result is the directory part with its closing backslash. A drive, a leading backslash and
// leading "." or ".." parts are dropped, so a file given without a directory has an empty path.
TEST(ArchiveFormat, StoredPathIsNormalised) {
    struct Case {
        const char* item;
        const char* path;
    } cases[] = {
        {"A.TXT", ""},
        {"\\A.TXT", ""},
        {"SRC\\A.TXT", "SRC\\"},
        {"SRC\\SUB\\A.TXT", "SRC\\SUB\\"},
        {"..\\SRC\\A.C", "SRC\\"},
        {"C:\\X\\Y\\B.TXT", "X\\Y\\"},
        {"C:B.TXT", ""},
        {".\\.\\DOC\\M.DOC", "DOC\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(storedPath(c.item), c.path) << c.item;
    std::string deep;
    for (int i = 0; i < 20; ++i) deep += "DIR" + std::to_string(i % 10) + "\\";
    // Twenty parts of 5 characters make 100, and the path is cut at 67 characters wherever that
    // falls: 13 whole parts and "DI" of the next, with no closing backslash.
    EXPECT_EQ(storedPath(deep + "F.TXT"), deep.substr(0, 67));
}

TEST(ArchiveFormat, VersionTextAndAcceptance) {
    EXPECT_EQ(versionText(0x23), "2.3");
    // The high four bits are the major number and the low four the minor, written in decimal: 1Fh
    // is 1 and 15.
    EXPECT_EQ(versionText(0x1F), "1.15");
    EXPECT_TRUE(versionAccepted(0x22));
    EXPECT_TRUE(versionAccepted(0x21));
    EXPECT_FALSE(versionAccepted(0x23));
    EXPECT_EQ(shellVersionText(0x23), " QUB 2.3 or higher is required");
    // nameField12 pads on the left to 12 characters, so "A.QUB" gets 7 spaces, and the message
    // adds one in front. The engine's texts further down take the bare name and differ in spacing
    // and capitals, so the two sets can't be exchanged.
    EXPECT_EQ(shellNotArchiveText(nameField12("A.QUB")), "        A.QUB is not QUB archive");
    EXPECT_EQ(shellDamagedText(nameField12("BACKUP.QUB")), " Structure of   BACKUP.QUB is damaged");
    EXPECT_EQ(engineNotArchiveText("A.QUB"), "A.QUB is not QUB Archive");
    EXPECT_EQ(engineDamagedText("A.QUB"), " Structure of A.QUB is damaged");
}

TEST(ArchiveFormat, WalkerReadsPathCommentAndPassesSkippedEntries) {
    EntryHeader one, skipped, two;
    setEntryName(one, "ONE.TXT");
    setEntryName(skipped, "OLD.TXT");
    skipped.skipFlags = kSkipEntry;
    setEntryName(two, "TWO");
    Bytes e1 = entryBytes(one, "DIR\\", "a comment", 5);
    Bytes e2 = entryBytes(skipped, "", "", 3);
    // An entry with no data is sound: its length is the bare 35 bytes of header and it ends
    // exactly at the end of the archive.
    Bytes e3 = entryBytes(two, "", "", 0);
    Bytes a = archiveBytes({e1, e2, e3}, "archive comment");
    MemorySource src(a.data(), a.size());
    ArchiveHeader ah;
    ASSERT_EQ(checkArchiveHeader(src, ah), ArchiveProblem::None);
    std::vector<std::string> seen;
    std::vector<std::uint64_t> offsets;
    auto visit = [&](const ArchiveEntry& e) {
        seen.push_back(e.path + entryFullName(e.header) + "|" + e.comment);
        offsets.push_back(e.offset);
        return true;
    };
    WalkResult r = walkEntries(src, ah, visit);
    EXPECT_EQ(r.problem, ArchiveProblem::None);
    EXPECT_EQ(seen, (std::vector<std::string>{"DIR\\ONE.TXT|a comment", "TWO|"}));
    // The archive comment of 15 characters lies between the header and the first entry, which so
    // starts at 27. The next visited one starts at 27 + 53 + 38 = 118: a skipped entry is not
    // visited, but its length still counts.
    const std::uint64_t first = 12 + 15;
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{first, first + e1.size() + e2.size()}));
    seen.clear();
    offsets.clear();
    // A second walk over the same source starts again from the first entry, so the lists are
    // cleared before it.
    walkEntries(src, ah, visit, /*includeSkipped=*/true);
    EXPECT_EQ(seen.size(), 3u);
}

TEST(ArchiveFormat, DamagedArchivesAreRejected) {
    EntryHeader good;
    setEntryName(good, "GOOD.TXT");
    Bytes goodEntry = entryBytes(good, "", "", 4);

    EntryHeader badTag = good;
    badTag.tag = 0x1C95;
    EntryHeader zeroLength = good;  // would make a walker stand still
    zeroLength.entryLength = 0;
    EntryHeader shortLength = good;  // shorter than its own path and comment
    // The path and comment used below take 5 + 7 bytes, so the least possible length is 47, and 37
    // would put the next entry inside this one's comment.
    shortLength.entryLength = 35 + 2;
    EntryHeader pastEnd = good;
    pastEnd.entryLength = 35 + 1000;

    Bytes zeroEntry = entryBytes(zeroLength, "P\\", "C");
    // entryBytes fills a zero length in; put the zero back.
    zeroEntry[2] = zeroEntry[3] = zeroEntry[4] = zeroEntry[5] = 0;

    struct Case {
        const char* what;
        Bytes bytes;
        ArchiveProblem header;  // from checkArchiveHeader
        ArchiveProblem walk;    // from walkEntries when the header passed
    };
    Bytes truncatedHeader = archiveBytes({goodEntry, goodEntry});
    // Leaves the first entry whole and 20 of the second header's 35 bytes. Its tag is intact, yet
    // a header cut short is reported as a bad tag.
    truncatedHeader.resize(12 + goodEntry.size() + 20);
    Bytes badMagic = archiveBytes({goodEntry});
    // Only the second magic byte changes, from 36h ('6') to 37h.
    badMagic[1] = '7';
    std::vector<Case> cases = {
        {"eleven bytes", Bytes(11, 0xAD), ArchiveProblem::TooShort, ArchiveProblem::None},
        {"empty file", Bytes{}, ArchiveProblem::TooShort, ArchiveProblem::None},
        {"bad magic", badMagic, ArchiveProblem::NotArchive, ArchiveProblem::None},
        {"version 2.3", archiveBytes({goodEntry}, "", 0x23), ArchiveProblem::VersionTooHigh,
         ArchiveProblem::None},
        {"wrong tag", archiveBytes({goodEntry, entryBytes(badTag)}), ArchiveProblem::None,
         ArchiveProblem::BadEntryTag},
        {"entry header cut short", truncatedHeader, ArchiveProblem::None,
         ArchiveProblem::BadEntryTag},
        {"entry length 0", archiveBytes({zeroEntry}), ArchiveProblem::None,
         ArchiveProblem::EntryTooShort},
        {"entry length below path and comment",
         archiveBytes({entryBytes(shortLength, "PATH\\", "COMMENT")}), ArchiveProblem::None,
         ArchiveProblem::EntryTooShort},
        {"entry past the end", archiveBytes({goodEntry, entryBytes(pastEnd)}), ArchiveProblem::None,
         ArchiveProblem::EntryPastEnd},
    };
    for (Case& c : cases) {
        MemorySource src(c.bytes.data(), c.bytes.size());
        ArchiveHeader ah;
        EXPECT_EQ(checkArchiveHeader(src, ah), c.header) << c.what;
        // The walk needs a header that passed, so the walk column of such a case is only a filler
        // and is not checked.
        if (c.header != ArchiveProblem::None) continue;
        int visited = 0;
        WalkResult r = walkEntries(src, ah, [&](const ArchiveEntry&) {
            ++visited;
            return true;
        });
        EXPECT_EQ(r.problem, c.walk) << c.what;
        // Where the damaged entry comes first the count is 0, where it follows a good one it is 1.
        EXPECT_LE(visited, 1) << c.what;  // the good entry, never the damaged one
    }
}

// The one judgement every program asks: the same header bytes, each fit
// rule, and what is wrong, checked in the order tag, length, end.
TEST(ArchiveFormat, EntryHeaderJudgementUnderEachFitRule) {
    EntryHeader good;
    setEntryName(good, "A.TXT");
    good.pathLength = 4;
    good.commentLength = 6;
    good.entryLength = 35 + 4 + 6 + 100;
    EntryHeader badTag = good;
    badTag.tag = 0x1C95;
    badTag.entryLength = 0;  // the tag is judged first
    EntryHeader tooShort = good;
    // One byte less than the 45 that header, path and comment need. Its case sets the end to 0, so
    // the entry is past the end as well, and the expected answer shows that the length is judged
    // first.
    tooShort.entryLength = 35 + 4 + 5;
    EntryHeader skipped = good;
    skipped.skipFlags = kSkipEntry;
    using P = ArchiveProblem;
    using F = EntryFit;
    struct Case {
        const char* what;
        EntryHeader header;
        std::size_t got;    // header bytes at hand
        std::uint64_t end;  // end of the file, the entry being at offset 1000
        P whole, unlessSkipped, headerOnly;
    };
    // The end is exclusive: at offset 1000 with length 145 an entry fits a file of 1145 bytes but
    // not one of 1144.
    const std::uint64_t fits = 1000 + good.entryLength;
    const std::vector<Case> cases = {
        {"sound, ending at the end", good, 35, fits, P::None, P::None, P::None},
        {"one byte past the end", good, 35, fits - 1, P::EntryPastEnd, P::EntryPastEnd, P::None},
        {"skipped, past the end", skipped, 35, fits - 1, P::EntryPastEnd, P::None, P::None},
        {"header cut short", good, 34, fits, P::BadEntryTag, P::BadEntryTag, P::BadEntryTag},
        {"nothing read", good, 0, fits, P::BadEntryTag, P::BadEntryTag, P::BadEntryTag},
        {"wrong tag", badTag, 35, fits, P::BadEntryTag, P::BadEntryTag, P::BadEntryTag},
        {"length below header, path and comment", tooShort, 35, 0, P::EntryTooShort,
         P::EntryTooShort, P::EntryTooShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EntryHeaderBytes b = buildEntryHeader(c.header);
        EntryHeader out;
        // The buffer holds all 35 bytes in every case; only the count passed with it says how many
        // were read.
        EXPECT_EQ(judgeEntryHeader(b.data(), c.got, 1000, c.end, F::Whole, out), c.whole);
        EXPECT_EQ(judgeEntryHeader(b.data(), c.got, 1000, c.end, F::WholeUnlessSkipped, out),
                  c.unlessSkipped);
        EXPECT_EQ(judgeEntryHeader(b.data(), c.got, 1000, c.end, F::HeaderOnly, out), c.headerOnly);
    }
    // An offset near 4 GiB with a length near 4 GiB is past the end, not a
    // wrapped sum that fits.
    EntryHeader huge = good;
    // The sum is 1FFFFFEF0h. Kept to 32 bits it would be FFFFFEF0h, which lies below the end and
    // would seem to fit.
    huge.entryLength = 0xFFFFFFF0u;
    const EntryHeaderBytes b = buildEntryHeader(huge);
    EntryHeader out;
    EXPECT_EQ(judgeEntryHeader(b.data(), 35, 0xFFFFFF00u, 0xFFFFFFFFu, F::Whole, out),
              P::EntryPastEnd);
    EXPECT_TRUE(isEntryDamage(P::EntryPastEnd));
    // A failed read says nothing about the archive's contents, so it must not count as damage.
    EXPECT_FALSE(isEntryDamage(P::IoError));
}

TEST(ArchiveFormat, SkippedEntryRunningPastTheEndEndsTheWalk) {
    EntryHeader h;
    setEntryName(h, "OLD");
    h.skipFlags = kSkipEntry;
    // The entry claims 535 bytes but only its 35-byte header is there. Without the skip flag this
    // is EntryPastEnd; with it the walk ends with no problem, and the entry is not counted.
    h.entryLength = 35 + 500;
    Bytes a = archiveBytes({entryBytes(h)});
    MemorySource src(a.data(), a.size());
    ArchiveHeader ah;
    ASSERT_EQ(checkArchiveHeader(src, ah), ArchiveProblem::None);
    WalkResult r = walkEntries(src, ah, [](const ArchiveEntry&) { return true; });
    EXPECT_EQ(r.problem, ArchiveProblem::None);
    EXPECT_EQ(r.entries, 0u);
}

}  // namespace
}  // namespace qub
