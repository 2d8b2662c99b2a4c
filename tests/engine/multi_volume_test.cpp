// Multiple-volume sets written and read back by QUBWORK.OVL headless, on a
// drive A: with several disks (directories) of a small capacity, the disks
// changed with the Swap:A key at the engine's prompts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/engine/engine_sandbox.h"

namespace enginetest {
namespace {

// The XOR lanes of a file as the entry header stores them.
std::uint32_t lanes(const std::string& data) {
    std::uint8_t l[4] = {};
    for (std::size_t i = 0; i < data.size(); ++i) l[i % 4] ^= static_cast<std::uint8_t>(data[i]);
    return l[0] | l[1] << 8 | l[2] << 16 | static_cast<std::uint32_t>(l[3]) << 24;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A sandbox whose drive A: has `disks` directories of `capacity` bytes each.
class SetBox {
  public:
    SetBox(int disks, std::int64_t capacity) {
        std::string conf = "C: \"" + box.c("") + "\"\nA:";
        for (int i = 1; i <= disks; ++i) {
            const std::string dir = disk(i);
            ::mkdir(dir.c_str(), 0755);
            conf += " \"" + dir + "\"";
        }
        conf += " capacity=" + std::to_string(capacity) + "\n";
        box.write(box.root() + "/dos.conf", conf);
    }

    // Host path of a file on disk n (1-based) of drive A:.
    std::string disk(int n, const std::string& rel = "") const {
        std::string dir = box.root() + "/disk" + std::to_string(n);
        return rel.empty() ? dir : dir + "/" + rel;
    }

    // Adds the files (names below C:) to the set A:\SET.QUB.
    EngineRun make(const std::vector<std::pair<std::string, std::string>>& files,
                   const std::string& keys, const std::string& commentFile = "") {
        qub::Request r = box.request("MVA", "A:\\SET.QUB");
        std::uint32_t total = 0;
        for (const auto& [name, data] : files) {
            box.write(box.c(name), data);
            r.items.push_back(dosName(name));
            total += static_cast<std::uint32_t>(data.size());
        }
        r.numbers.count = static_cast<int>(files.size());
        r.numbers.bytes = total;
        r.options.method = 0;
        r.commentFile = commentFile;
        return box.run(r, keys);
    }

    EngineRun extract(const std::string& keys, const std::string& target = "C:\\OUT") {
        ::mkdir(box.c("out").c_str(), 0755);
        qub::Request r = box.request("extractmva", "A:\\SET.QUB");
        r.targetDir = target;
        return box.run(r, keys);
    }

    static std::string dosName(std::string host) {
        for (char& c : host) {
            if (c == '/') c = '\\';
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return host;
    }

    Sandbox box;
};

constexpr const char* kNextDisk = "Swap:A Enter";

struct Part {
    std::uint8_t flags;
    std::uint32_t checksum;
    std::string path;
};

// The entry at offset 12 of a volume image, and that the volume holds
// nothing after it.
Part onlyEntry(const std::string& volume) {
    EXPECT_GE(volume.size(), 47u);
    if (volume.size() < 47) return {};
    EXPECT_EQ(le32(volume, 14), volume.size() - 12);
    return {static_cast<std::uint8_t>(volume[12 + 15]), le32(volume, 12 + 17),
            volume.substr(12 + 35, static_cast<std::uint8_t>(volume[12 + 32]))};
}

TEST(MultipleVolumes, FileOverThreeVolumesIsSplitRestoredAndCheckedOnce) {
    const std::int64_t capacity = 30000;
    SetBox set(3, capacity);
    const std::string data = pseudoRandom(70000, 3);
    EngineRun run = set.make({{"sub/big.bin", data}}, std::string(kNextDisk) + " " + kNextDisk);
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    const std::string v1 = set.box.read(set.disk(1, "set.qub"));
    const std::string v2 = set.box.read(set.disk(2, "set.001"));
    const std::string v3 = set.box.read(set.disk(3, "set.002"));
    // The header and the continuation headers are counted: the first two
    // disks are filled to the byte and never overflow.
    EXPECT_EQ(v1.size(), capacity);
    EXPECT_EQ(v2.size(), capacity);
    ASSERT_GT(v3.size(), 47u);

    // File count and total in the first header only.
    EXPECT_EQ(v1.substr(0, 12), std::string("\xAD\x36\x22\x00\x01\x00", 6) +
                                    std::string("\x70\x11\x01\x00\x00\x00", 6));
    const std::string continuation("\xAD\x36\x22\x00\0\0\0\0\0\0\0\0", 12);
    EXPECT_EQ(v2.substr(0, 12), continuation);
    EXPECT_EQ(v3.substr(0, 12), continuation);

    // Flags 1 (method 0 also keeps its fixed-code flag in the first part),
    // then exactly 3, then exactly 2; the checksum only in the last part; the
    // path only in the first.
    Part p1 = onlyEntry(v1), p2 = onlyEntry(v2), p3 = onlyEntry(v3);
    EXPECT_EQ(p1.flags, 0x01 | 0x08);
    EXPECT_EQ(p2.flags, 0x03);
    EXPECT_EQ(p3.flags, 0x02);
    EXPECT_EQ(p1.checksum, 0u);
    EXPECT_EQ(p2.checksum, 0u);
    EXPECT_EQ(p3.checksum, lanes(data));
    EXPECT_EQ(p1.path, "SUB\\");
    EXPECT_EQ(p2.path, "");
    // Every part names the file and its size.
    for (const std::string* v : {&v1, &v2, &v3}) {
        EXPECT_EQ(v->substr(12 + 21, 11), std::string("BIG\0\0\0\0\0BIN", 11));
        EXPECT_EQ(le32(*v, 12 + 6), data.size());
    }
    EXPECT_NE(run.last().find(" Creating multiple volume archive SET.QUB "), std::string::npos);

    // Read back from the first disk: the prompts bring in the other two.
    run = set.extract(std::string(kNextDisk) + " " + kNextDisk);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(set.box.read(set.box.c("out/sub/big.bin")), data);
    EXPECT_EQ(count(run.last(), "CRC OK"), 1u) << run.last();
    EXPECT_NE(run.last().find("C:\\OUT\\SUB\\BIG.BIN    CRC OK"), std::string::npos) << run.last();
    EXPECT_FALSE(set.box.exists(set.box.c("out/sub/big.&&&")));
}

TEST(MultipleVolumes, VolumeNumbersWrapFrom999To001WhenReading) {
    SetBox set(3, 30000);
    const std::string data = pseudoRandom(70000, 6);
    ASSERT_EQ(set.make({{"big.bin", data}}, std::string(kNextDisk) + " " + kNextDisk).exitCode, 0);
    // The same set as if its first volume had been numbered 998: the
    // volumes after it are .999 and then .001 again.
    ASSERT_EQ(std::rename(set.disk(1, "set.qub").c_str(), set.disk(1, "set.998").c_str()), 0);
    ASSERT_EQ(std::rename(set.disk(2, "set.001").c_str(), set.disk(2, "set.999").c_str()), 0);
    ASSERT_EQ(std::rename(set.disk(3, "set.002").c_str(), set.disk(3, "set.001").c_str()), 0);
    ::mkdir(set.box.c("out").c_str(), 0755);
    qub::Request r = set.box.request("extractmva", "A:\\SET.998");
    r.targetDir = "C:\\OUT";
    EngineRun run = set.box.run(r, std::string(kNextDisk) + " " + kNextDisk);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(set.box.read(set.box.c("out/big.bin")), data);
    std::string asked;
    for (const std::string& screen : run.screens) {
        const std::string row = EngineRun::row(screen, 25);
        if (row.find("Enter next volume ") == 0) asked += row.substr(18, 10) + " ";
    }
    EXPECT_EQ(asked, "A:\\SET.999 A:\\SET.001 ");
}

TEST(MultipleVolumes, PromptTextsAndTheDiskThatIsNotChanged) {
    SetBox set(2, 30000);
    // The first Enter finds the full first disk still in the drive: the
    // prompt comes again until the disk is changed.
    EngineRun run = set.make({{"big.bin", pseudoRandom(40000, 5)}}, "Enter Swap:A Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::size_t prompts = 0;
    for (const std::string& screen : run.screens)
        if (EngineRun::row(screen, 25)
                .find("Enter next volume A:\\SET.001      Enter to continue ") == 0)
            ++prompts;
    EXPECT_EQ(prompts, 2u);
    EXPECT_TRUE(set.box.exists(set.disk(2, "set.001")));

    // Reading: the prompt stays while the volume is missing (the first disk
    // is still in), then the next disk brings it.
    run = set.extract("Enter Swap:A Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    prompts = 0;
    for (const std::string& screen : run.screens)
        if (EngineRun::row(screen, 25)
                .find("Enter next volume A:\\SET.001 and press Enter to continue!") == 0)
            ++prompts;
    EXPECT_EQ(prompts, 2u);
    EXPECT_EQ(count(run.last(), "CRC OK"), 1u) << run.last();
}

TEST(MultipleVolumes, NewDiskNeedsMoreThan20000FreeBytes) {
    struct Case {
        std::int64_t freeOnSecondDisk;
        bool accepted;
    };
    for (const Case c : {Case{20000, false}, Case{20001, true}}) {
        const std::int64_t capacity = 30000;
        SetBox set(3, capacity);
        set.box.write(set.disk(2, "filler"), std::string(capacity - c.freeOnSecondDisk, 'f'));
        // A refused disk brings the prompt back, and the third disk is taken.
        EngineRun run = set.make({{"big.bin", pseudoRandom(40000, 9)}},
                                 c.accepted ? kNextDisk : "Swap:A Enter Swap:A Enter");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(set.box.exists(set.disk(2, "set.001")), c.accepted) << c.freeOnSecondDisk;
        EXPECT_EQ(set.box.exists(set.disk(3, "set.001")), !c.accepted) << c.freeOnSecondDisk;
        if (c.accepted) {
            EXPECT_EQ(set.box.read(set.disk(1, "set.qub")).size() +
                          set.box.read(set.disk(2, "set.001")).size(),
                      12 + 35 + 40000 + 6 + 12 + 35);
        }
    }
}

// The header counts files in 16 bits: a request for a set or a
// self-extracting file of more files is refused in a box before anything of
// it is written.
TEST(MultipleVolumes, RequestOfMoreThan65535FilesForAHeaderCountIsRefused) {
    struct Case {
        const char* verb;
        const char* archive;
        const char* host;
        const char* text;
    } cases[] = {
        {"MVA", "C:\\SET.QUB", "set.qub", "Multiple volume archive can hold at most 65535 files"},
        {"SEA", "C:\\SETUP.EXE", "setup.exe",
         "Self extracting archive can hold at most 65535 files"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        const std::string stub = pseudoRandom(100, 3);
        if (std::string(c.verb) == "SEA") box.write(box.c(c.host), stub);
        box.write(box.c("a.txt"), "abc");
        qub::Request r = box.request(c.verb, c.archive);
        r.items = {"A.TXT"};
        r.numbers.count = 65536;
        r.numbers.bytes = 3;
        EngineRun run = box.run(r, "Enter");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const bool shown = std::any_of(run.screens.begin(), run.screens.end(), [&](auto& s) {
            return s.find(c.text) != std::string::npos;
        });
        EXPECT_TRUE(shown) << c.verb;
        EXPECT_EQ(box.read(box.c(c.host)), std::string(c.verb) == "SEA" ? stub : "") << c.verb;
    }
}

// A set on five disks read back after each kind of damage: every file that
// cannot be restored is named on its own line with the reason, a damaged
// volume is named as itself, no volume past the last is asked for, and a box
// at the end says how many files were not restored.
TEST(MultipleVolumes, DamagedSetNamesEveryFileItCannotRestore) {
    const std::string r1 = pseudoRandom(40000, 31), r2 = pseudoRandom(40000, 32),
                      r3 = pseudoRandom(40000, 33), small = "a short text\r\n";
    const std::string fourDisks =
        std::string(kNextDisk) + " " + kNextDisk + " " + kNextDisk + " " + kNextDisk;
    auto put32 = [](std::string& v, std::size_t at, std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + i] = static_cast<char>(x >> (8 * i));
    };
    struct Case {
        const char* damage;
        std::function<void(std::vector<std::string>&)> apply;
        std::vector<std::string> lines;
        std::string keys;  // after the four disks: Esc for a fifth prompt, Enter for the box
    } cases[] = {
        {"SET.002 cut short",
         [](std::vector<std::string>& v) { v[2].resize(10000); },
         {"Structure of A:\\SET.002 is damaged",
          "C:\\OUT\\R3.BIN    Not extracted: its first part is missing",
          "Files not restored: 2 of 4"},
         "Enter"},
        {"the length of SET.001's first entry far too long",
         [&](std::vector<std::string>& v) { put32(v[1], 12 + 2, 0x7FFFFFF0u); },
         {"Structure of A:\\SET.001 is damaged",
          "C:\\OUT\\R2.BIN    Not extracted: its first part is missing",
          "Files not restored: 1 of 4"},
         "Enter"},
        {"SET.001 replaced by a copy of SET.QUB",
         [](std::vector<std::string>& v) { v[1] = v[0]; },
         {"Not extracted: Structure of A:\\SET.001 is damaged",
          "C:\\OUT\\R2.BIN    Not extracted: its first part is missing",
          "Files not restored: 2 of 4"},
         "Enter"},
        {"the length of SET.001's first entry shorter than its header",
         [&](std::vector<std::string>& v) { put32(v[1], 12 + 2, 3); },
         {"Not extracted: Structure of A:\\SET.001 is damaged",
          "C:\\OUT\\R2.BIN    Not extracted: its first part is missing",
          "Files not restored: 2 of 4"},
         "Enter"},
        // The header counts a fifth file: the fifth volume may exist and is
        // asked for once; Esc ends the set.
        {"a header count larger than the set's files",
         [](std::vector<std::string>& v) { v[0][4] = 5; },
         {"Files not restored: 1 of 5"},
         "Esc Enter"},
    };
    for (const Case& c : cases) {
        SetBox set(5, 30000);
        ASSERT_EQ(set.make({{"r1.bin", r1}, {"r2.bin", r2}, {"r3.bin", r3}, {"small.txt", small}},
                           fourDisks)
                      .exitCode,
                  0);
        const std::vector<std::string> names = {"set.qub", "set.001", "set.002", "set.003",
                                                "set.004"};
        std::vector<std::string> volumes;
        for (int i = 0; i < 5; ++i) volumes.push_back(set.box.read(set.disk(i + 1, names[i])));
        c.apply(volumes);
        for (int i = 0; i < 5; ++i) set.box.write(set.disk(i + 1, names[i]), volumes[i]);

        EngineRun run = set.extract(fourDisks + " " + c.keys);
        ASSERT_EQ(run.exitCode, 0) << c.damage << run.errors;
        std::string all;
        for (const std::string& s : run.screens) all += s;
        for (const std::string& line : c.lines)
            EXPECT_NE(all.find(line), std::string::npos) << c.damage << ": " << line << "\n"
                                                         << run.last();
        const bool fifthAsked = all.find("SET.005") != std::string::npos;
        EXPECT_EQ(fifthAsked, std::string(c.keys) == "Esc Enter") << c.damage;
    }
}

TEST(MultipleVolumes, SetThatFitsOnOneDiskAsksForNothing) {
    SetBox set(2, 1457664);
    const std::string a = "hello, set\r\n", b = pseudoRandom(5000, 1);
    // No keys at all: a prompt would end the engine with code 99.
    EngineRun run = set.make({{"a.txt", a}, {"b.bin", b}}, "");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string v1 = set.box.read(set.disk(1, "set.qub"));
    EXPECT_EQ(le16(v1, 4), 2u);
    EXPECT_EQ(le32(v1, 6), a.size() + b.size());
    std::vector<Listed> entries = listEntries(v1);
    ASSERT_EQ(entries.size(), 2u);
    for (const Listed& e : entries) EXPECT_EQ(static_cast<std::uint8_t>(v1[e.offset + 15]) & 3, 0);
    EXPECT_FALSE(set.box.exists(set.disk(1, "set.001")));

    // Extraction over an existing longer file leaves exactly the extracted
    // bytes, and asks nothing.
    set.box.write(set.box.c("out/a.txt"), std::string(10000, 'o'));
    run = set.extract("");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(set.box.read(set.box.c("out/a.txt")), a);
    EXPECT_EQ(set.box.read(set.box.c("out/b.bin")), b);
    EXPECT_EQ(count(run.last(), "CRC OK"), 2u);
}

TEST(MultipleVolumes, FirstDiskNeedsTenThousandBytesAfterHeaderAndComment) {
    struct Case {
        std::int64_t capacity;
        std::size_t comment;
        bool refused;
    };
    const Case cases[] = {
        {12 + 9999, 0, true},
        {12 + 10000, 0, false},
        {12 + 500 + 9999, 500, true},
        {12 + 500 + 10000, 500, false},
    };
    for (const Case& c : cases) {
        SetBox set(1, c.capacity);
        std::string commentFile;
        if (c.comment > 0) {
            set.box.write(set.box.c("note.txt"), std::string(c.comment, 'n'));
            commentFile = "C:\\NOTE.TXT";
        }
        // The refusal waits for a key to close its box.
        EngineRun run = set.make({{"a.txt", "abc"}}, c.refused ? "Enter" : "", commentFile);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const bool boxShown = std::any_of(run.screens.begin(), run.screens.end(), [](auto& s) {
            return s.find("Not enough free space on target disk.") != std::string::npos;
        });
        EXPECT_EQ(boxShown, c.refused) << c.capacity;
        const std::string v1 = set.box.read(set.disk(1, "set.qub"));
        if (c.refused) {
            EXPECT_EQ(v1, "") << c.capacity;
        } else {
            EXPECT_EQ(le16(v1, 10), c.comment);
            EXPECT_EQ(v1.substr(12, c.comment), std::string(c.comment, 'n'));
            EXPECT_EQ(listEntries(v1).size(), 1u);
        }
    }
}

TEST(MultipleVolumes, EscDuringCompressionDeletesOnlyTheVolumeBeingWritten) {
    const std::int64_t capacity = 30000;
    SetBox set(3, capacity);
    const std::string data = pseudoRandom(70000, 4);
    EngineRun run = set.make({{"big.bin", data}}, std::string(kNextDisk) + " !Esc");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The finished first volume stays on its disk; the second is gone.
    EXPECT_EQ(set.box.read(set.disk(1, "set.qub")).size(), capacity);
    EXPECT_FALSE(set.box.exists(set.disk(2, "set.001")));
    EXPECT_TRUE(set.box.exists(set.box.c("big.bin")));
}

TEST(MultipleVolumes, EscAtAPromptDeletesNothing) {
    const std::int64_t capacity = 30000;
    SetBox set(2, capacity);
    EngineRun run = set.make({{"big.bin", pseudoRandom(70000, 4)}}, "Esc");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string v1 = set.box.read(set.disk(1, "set.qub"));
    EXPECT_EQ(v1.size(), capacity);
    EXPECT_EQ(onlyEntry(v1).flags & 1, 1);
    EXPECT_FALSE(set.box.exists(set.disk(2, "set.001")));
}

TEST(MultipleVolumes, EscDuringCompressionOfTheFirstVolumeDeletesIt) {
    SetBox set(2, 1457664);
    EngineRun run = set.make({{"big.bin", pseudoRandom(100000, 4)}}, "!Esc");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(set.box.exists(set.disk(1, "set.qub")));
}

// A stored record that leaves 2 bytes on the first disk at the end of its
// entry: the entry is finished there with its checksum, and the next file
// starts whole on the next disk.
class EntryEndsNearTheEndOfADisk : public ::testing::Test {
  protected:
    static constexpr std::int64_t kCapacity = 12 + 35 + 20003 + 2;
    EntryEndsNearTheEndOfADisk()
        : set(2, kCapacity), a(pseudoRandom(20000, 11)), b("second file") {}

    SetBox set;
    std::string a, b;
};

TEST_F(EntryEndsNearTheEndOfADisk, EntryKeepsItsChecksumAndTheNextFileMovesOn) {
    EngineRun run = set.make({{"a.bin", a}, {"b.txt", b}}, kNextDisk);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string v1 = set.box.read(set.disk(1, "set.qub"));
    const std::string v2 = set.box.read(set.disk(2, "set.001"));
    EXPECT_EQ(v1.size(), kCapacity - 2);
    Part p1 = onlyEntry(v1);
    EXPECT_EQ(p1.flags & 3, 0);
    EXPECT_EQ(p1.checksum, lanes(a));
    // The second file, with its full header, right after the continuation
    // volume's header.
    std::vector<Listed> second = listEntries(v2);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].offset, 12u);
    EXPECT_EQ(second[0].name, "B.TXT");
    EXPECT_EQ(static_cast<std::uint8_t>(v2[12 + 15]) & 3, 0);

    // The first volume ends at an entry boundary while the file count says
    // another file follows: the next volume is asked for.
    run = set.extract(kNextDisk);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(set.box.read(set.box.c("out/a.bin")), a);
    EXPECT_EQ(set.box.read(set.box.c("out/b.txt")), b);
    EXPECT_EQ(count(run.last(), "CRC OK"), 2u) << run.last();
}

TEST_F(EntryEndsNearTheEndOfADisk, EscAtTheBoundaryPromptKeepsTheFilesDone) {
    ASSERT_EQ(set.make({{"a.bin", a}, {"b.txt", b}}, kNextDisk).exitCode, 0);
    // Esc ends the set, and the box at the end says what it left out.
    EngineRun run = set.extract("Esc Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(set.box.read(set.box.c("out/a.bin")), a);
    EXPECT_FALSE(set.box.exists(set.box.c("out/b.txt")));
    EXPECT_NE(run.last().find("Files not restored: 1 of 2"), std::string::npos) << run.last();
}

TEST_F(EntryEndsNearTheEndOfADisk, SetWithAnEmptyLastPartIsRead) {
    ASSERT_EQ(set.make({{"a.bin", a}, {"b.txt", b}}, kNextDisk).exitCode, 0);
    // Rewrite the set as the first volume rule wrote it: the first part
    // flagged to go on, checksum 0, and an empty last part with the checksum
    // at the start of the next volume.
    std::string v1 = set.box.read(set.disk(1, "set.qub"));
    std::string v2 = set.box.read(set.disk(2, "set.001"));
    std::string last = v1.substr(12, 35);
    v1[12 + 15] = static_cast<char>(v1[12 + 15] | 1);
    for (int i = 0; i < 4; ++i) v1[12 + 17 + i] = 0;
    last[2] = 35;
    last[3] = last[4] = last[5] = 0;
    last[15] = 2;
    last[32] = 0;
    v2.insert(12, last);
    set.box.write(set.disk(1, "set.qub"), v1);
    set.box.write(set.disk(2, "set.001"), v2);

    EngineRun run = set.extract(kNextDisk);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(set.box.read(set.box.c("out/a.bin")), a);
    EXPECT_EQ(set.box.read(set.box.c("out/b.txt")), b);
    EXPECT_EQ(count(run.last(), "CRC OK"), 2u) << run.last();
}

// Parts on the middle disks are smaller than a block record: one refill of
// the block buffer takes bytes from three volumes.
TEST(MultipleVolumes, MiddlePartsSmallerThanABlockAreReadAcrossSeveralVolumes) {
    const std::int64_t capacity = 20500;
    SetBox set(4, capacity);
    // The first file leaves 100 bytes: the second starts with 65 bytes of
    // data on the first disk.
    const std::string a = pseudoRandom(20350, 21), b = pseudoRandom(50000, 22);
    EngineRun run = set.make({{"a.bin", a}, {"b.bin", b}},
                             std::string(kNextDisk) + " " + kNextDisk + " " + kNextDisk);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string v3 = set.box.read(set.disk(3, "set.002"));
    EXPECT_EQ(onlyEntry(v3).flags, 3);
    EXPECT_EQ(onlyEntry(set.box.read(set.disk(4, "set.003"))).flags, 2);

    run = set.extract(std::string(kNextDisk) + " " + kNextDisk + " " + kNextDisk);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(set.box.read(set.box.c("out/a.bin")), a);
    EXPECT_EQ(set.box.read(set.box.c("out/b.bin")), b);
    EXPECT_EQ(count(run.last(), "CRC OK"), 2u) << run.last();
}

TEST(MultipleVolumes, BadDataIsNotExtractedAndAGoodFileStays) {
    SetBox set(3, 30000);
    const std::string data = pseudoRandom(70000, 8);
    ASSERT_EQ(set.make({{"big.bin", data}}, std::string(kNextDisk) + " " + kNextDisk).exitCode, 0);
    std::string v2 = set.box.read(set.disk(2, "set.001"));
    v2[5000] = static_cast<char>(v2[5000] ^ 0x40);
    set.box.write(set.disk(2, "set.001"), v2);
    set.box.write(set.box.c("out/big.bin"), "the good old file");

    EngineRun run = set.extract(std::string(kNextDisk) + " " + kNextDisk + " Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.last().find("Files not restored: 1 of 1"), std::string::npos) << run.last();
    EXPECT_NE(run.last().find("C:\\OUT\\BIG.BIN    Bad CRC! File not extracted."),
              std::string::npos)
        << run.last();
    EXPECT_EQ(set.box.read(set.box.c("out/big.bin")), "the good old file");
    EXPECT_FALSE(set.box.exists(set.box.c("out/big.&&&")));
}

TEST(MultipleVolumes, VerdictAfterAFileCommentKeepsItsColumn) {
    SetBox set(1, 1457664);
    ASSERT_EQ(set.make({{"a.txt", "abc"}}, "").exitCode, 0);
    // Give the entry a file comment, as the shell's comment editor would.
    std::string v1 = set.box.read(set.disk(1, "set.qub"));
    const std::string comment = "note on a";
    const std::size_t at = 12 + 35 + static_cast<std::uint8_t>(v1[12 + 32]);
    v1.insert(at, comment);
    v1[12 + 33] = static_cast<char>(comment.size());
    v1[12 + 2] = static_cast<char>(static_cast<std::uint8_t>(v1[12 + 2]) + comment.size());
    set.box.write(set.disk(1, "set.qub"), v1);

    EngineRun run = set.extract("");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(set.box.read(set.box.c("out/a.txt")), "abc");
    // The verdict stands at the column after the name and four blanks, on
    // the row the comment left the cursor on.
    const std::string name = "C:\\OUT\\A.TXT";
    std::size_t nameAt = std::string::npos, verdictAt = std::string::npos;
    int nameRow = 0, verdictRow = 0, commentRow = 0;
    for (int r = 3; r <= 18; ++r) {
        const std::string row = EngineRun::row(run.last(), r);
        if (row.find(name) != std::string::npos) nameAt = row.find(name), nameRow = r;
        if (row.find(comment) != std::string::npos) commentRow = r;
        if (row.find("CRC OK") != std::string::npos) verdictAt = row.find("CRC OK"), verdictRow = r;
    }
    ASSERT_NE(nameRow, 0) << run.last();
    ASSERT_NE(verdictRow, 0) << run.last();
    EXPECT_GT(commentRow, nameRow);
    EXPECT_GT(verdictRow, commentRow);
    EXPECT_EQ(verdictAt, nameAt + name.size() + 4) << run.last();
}

TEST(MultipleVolumes, DamagedContinuationHeaderEndsTheExtraction) {
    SetBox set(3, 30000);
    ASSERT_EQ(
        set.make({{"big.bin", pseudoRandom(70000, 8)}}, std::string(kNextDisk) + " " + kNextDisk)
            .exitCode,
        0);
    std::string v2 = set.box.read(set.disk(2, "set.001"));
    v2[12] = 0;  // the entry tag
    set.box.write(set.disk(2, "set.001"), v2);
    // The box waits for a key.
    EngineRun run = set.extract(std::string(kNextDisk) + " Enter");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const bool shown = std::any_of(run.screens.begin(), run.screens.end(), [](auto& s) {
        return s.find("Structure of A:\\SET.001 is damaged") != std::string::npos;
    });
    EXPECT_TRUE(shown);
    EXPECT_FALSE(set.box.exists(set.box.c("out/big.bin")));
    EXPECT_FALSE(set.box.exists(set.box.c("out/big.&&&")));
}

TEST(MultipleVolumes, StoredPathsCannotLeaveTheTargetDirectory) {
    SetBox set(1, 1457664);
    ASSERT_EQ(set.make({{"x/evil.txt", "payload"}}, "").exitCode, 0);
    std::string v1 = set.box.read(set.disk(1, "set.qub"));
    // Turn the stored path "X\" into "..\" .
    ASSERT_EQ(v1.substr(12 + 35, 2), "X\\");
    v1.replace(12 + 35, 2, "..");
    v1.insert(12 + 37, "\\");
    v1[12 + 32] = 3;
    const std::uint32_t length = le32(v1, 14) + 1;
    for (int i = 0; i < 4; ++i) v1[14 + i] = static_cast<char>(length >> (8 * i));
    set.box.write(set.disk(1, "set.qub"), v1);

    EngineRun run = set.extract("");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(set.box.read(set.box.c("out/evil.txt")), "payload");
    EXPECT_FALSE(set.box.exists(set.box.c("evil.txt")));
}

TEST(MultipleVolumes, DeletionAfterArchivingRemovesTheStoredFiles) {
    SetBox set(2, 1457664);
    set.box.write(set.box.c("a.txt"), "one");
    set.box.write(set.box.c("b.txt"), "two");
    qub::Request r = set.box.request("MVA", "A:\\SET.QUB");
    r.items = {"A.TXT", "B.TXT"};
    r.numbers.count = 2;
    r.numbers.bytes = 6;
    r.options.deleteAfter = true;
    EngineRun run = set.box.run(r);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(set.box.exists(set.box.c("a.txt")));
    EXPECT_FALSE(set.box.exists(set.box.c("b.txt")));
    EXPECT_EQ(listEntries(set.box.read(set.disk(1, "set.qub"))).size(), 2u);
    EXPECT_FALSE(set.box.exists(set.box.work("DELFQUB.&&&")));
}

}  // namespace
}  // namespace enginetest
