// QUB as a user meets it in a real terminal: QUBSTART under a private tmux
// server in a temporary home, driven by send-keys and read by capture-pane.
// Each journey checks the screen at its key steps, the host files at its end,
// that the terminal is as it was, and that no work file is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/e2e/terminal_session.h"
#include "tests/engine/engine_sandbox.h"
#include "tests/sfx/sfx_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using enginetest::noise;

std::string prose(std::size_t n, unsigned seed = 7) {
    static const char* words[] = {"archive ", "volume ", "entry ", "block ",    "header ",
                                  "window ",  "match ",  "code ",  "disk ",     "file ",
                                  "DOS ",     "QUB ",    "menu ",  "shell\r\n", "key "};
    std::string s;
    for (unsigned v = seed; s.size() < n; v = v * 69069u + 1u) s += words[(v >> 16) % 15];
    s.resize(n);
    return s;
}

// Entry names and sizes of an archive on the host: "NAME.EXT=size ".
std::string entrySizes(const std::string& image) {
    std::string out;
    for (const enginetest::Listed& e : enginetest::listEntries(image))
        out += e.path + e.name + "=" + std::to_string(enginetest::le32(image, e.offset + 6)) + " ";
    return out;
}

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> out;
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    long c;
    while (in >> c) out.push_back(static_cast<pid_t>(c));
    return out;
}

bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

class Journey : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
        if (!fs::exists(fs::path(QUB_BIN_DIR) / "QUBSTART"))
            GTEST_SKIP() << "QUBSTART is not built";
    }

    // Starts QUBSTART in `dir` (relative to the home) and waits for the
    // directory window.
    void launch(TmuxSession& t, const std::string& dir = "") {
        ASSERT_TRUE(t.start(q.launchCommand(), q.home + (dir.empty() ? "" : "/" + dir)));
        expect(t, "Directory contents");
    }

    void expect(const TmuxSession& t, const std::string& text, int timeoutMs = 10000) {
        ASSERT_TRUE(t.waitFor(text, timeoutMs)) << paneReport(t, text);
    }

    // Alt+X, the run's end, and the terminal and home as they should be.
    void quit(const TmuxSession& t) {
        ASSERT_TRUE(t.keys({"M-x"}));
        ASSERT_TRUE(q.waitForExit()) << paneReport(t, "QUBSTART to end");
        EXPECT_EQ(q.exitCode(), "0");
        expectTerminalRestored(t);
        expectNoWorkFiles();
    }

    void expectTerminalRestored(const TmuxSession& t) { expectTerminalRestored(t, q.sttyAfter()); }
    // `stty`: the terminal's settings (stty -a) as they stand.
    void expectTerminalRestored(const TmuxSession& t, const std::string& stty) {
        EXPECT_EQ(t.format("#{alternate_on}"), "0") << "still in the alternate screen";
        EXPECT_EQ(t.format("#{cursor_flag}"), "1") << "the cursor is hidden";
        EXPECT_EQ(t.format("#{mouse_any_flag}"), "0") << "mouse reporting is still on";
        // Line editing, echo and signal keys are back on.
        std::istringstream words(stty);
        std::vector<std::string> settings;
        for (std::string w; words >> w;) settings.push_back(w);
        for (const char* on : {"icanon", "echo", "isig", "icrnl", "opost"})
            EXPECT_NE(std::find(settings.begin(), settings.end(), on), settings.end())
                << on << " is off:\n"
                << stty;
    }

    void expectNoWorkFiles() {
        for (const std::string& w : q.workFilesLeft()) ADD_FAILURE() << "work file left: " << w;
    }

    QubHome q;
};

// (1) Browse into a directory, mark with Space and F9, F2 to a new archive,
// the progress screen, back to the listing.
TEST_F(Journey, MarkFilesAndAddThemToANewArchive) {
    q.write("docs/data.bin", noise(3000000, 9));
    q.write("docs/notes.txt", prose(12000));
    q.write("docs/readme.txt", "Read me first.\r\n");
    TmuxSession t;
    launch(t);
    expect(t, "Path C:\\ ");
    expect(t, "DOCS         <DIR>");
    ASSERT_TRUE(t.keys({"+"}));
    expect(t, "Path C:\\DOCS ");
    expect(t, "README   TXT       16");
    ASSERT_TRUE(t.keys({"Space"}));
    expect(t, "Selected files: 1 ");
    ASSERT_TRUE(t.keys({"F9"}));
    expect(t, "Selected files: 3 ");
    expect(t, "Selected bytes: 3012016 ");
    ASSERT_TRUE(t.keys({"F2"}));
    expect(t, "Archive Name");
    ASSERT_TRUE(t.type("work"));
    ASSERT_TRUE(t.keys({"Enter"}));
    expect(t, " Adding to WORK.QUB ");
    expect(t, "WORK     QUB");
    expect(t, "Selected files: 0 ");
    EXPECT_EQ(entrySizes(q.read("docs/work.qub")),
              "DATA.BIN=3000000 NOTES.TXT=12000 README.TXT=16 ");
    quit(t);
    EXPECT_NE(t.screen().find("QUB 2.3"), std::string::npos) << t.screen();
}

// (2) Ins on an archive, entries marked, F6 into an existing empty
// directory; F6 again onto the files now there, the overwrite query
// answered Y for one and N for the other.
TEST_F(Journey, ExtractMarkedEntriesAndAnswerTheOverwriteQuery) {
    const std::string a = prose(20000, 11), b = noise(100000, 5), c = "short one\r\n";
    q.write("work/a.txt", a);
    q.write("work/b.bin", b);
    q.write("work/c.txt", c);
    fs::create_directories(q.home + "/out");
    TmuxSession t;
    launch(t, "work");
    ASSERT_TRUE(t.record(q.root + "/output"));
    ASSERT_TRUE(t.keys({"F9", "F2"}));
    expect(t, "Archive Name");
    ASSERT_TRUE(t.type("ARC"));
    ASSERT_TRUE(t.keys({"Enter"}));
    ASSERT_NE(t.waitForRecorded(" Adding to ARC.QUB "), "")
        << recordingReport(t, " Adding to ARC.QUB ");
    expect(t, "ARC      QUB");

    // Listed by name: A.TXT, ARC.QUB, B.BIN, C.TXT.
    ASSERT_TRUE(t.keys({"Home", "Down", "IC"}));
    expect(t, "Archive C:\\WORK\\ARC.QUB");
    expect(t, "Total:     3 file(s)  Size: 120011 ");
    // Enter marks A.TXT and goes on to B.BIN; Down to C.TXT, Space marks it.
    ASSERT_TRUE(t.keys({"Home", "Enter", "Down", "Space"}));
    expect(t, "Selected files: 2 ");
    expect(t, "Selected bytes: 20011 ");
    ASSERT_TRUE(t.keys({"F6"}));
    expect(t, "Where to put files");
    ASSERT_TRUE(t.type("C:\\OUT"));
    ASSERT_TRUE(t.keys({"Enter"}));
    std::string engine = t.waitForRecorded(" Extracting from ARC.QUB ");
    ASSERT_NE(engine, "") << recordingReport(t, " Extracting from ARC.QUB ");
    EXPECT_NE(engine.find("C:\\OUT\\A.TXT   CRC OK"), std::string::npos) << engine;
    EXPECT_NE(engine.find("C:\\OUT\\C.TXT   CRC OK"), std::string::npos) << engine;
    expect(t, "Archive C:\\WORK\\ARC.QUB");
    EXPECT_EQ(q.read("out/a.txt"), a);
    EXPECT_EQ(q.read("out/c.txt"), c);
    EXPECT_FALSE(q.exists("out/b.bin")) << "an entry that was not marked was extracted";
    // Extraction gives the file its time in the archive: the source's,
    // seconds rounded down to even.
    struct stat source {
    }, extracted{};
    ASSERT_EQ(::stat((q.home + "/work/a.txt").c_str(), &source), 0);
    ASSERT_EQ(::stat((q.home + "/out/a.txt").c_str(), &extracted), 0);
    EXPECT_EQ(extracted.st_mtime, source.st_mtime / 2 * 2);

    // The same two again: A.TXT, now a longer file of other bytes, is
    // replaced (Y) and keeps none of them; C.TXT is kept (N).
    const std::string longer = noise(60000, 3), mine = "edited by hand\n";
    q.write("out/a.txt", longer);
    q.write("out/c.txt", mine);
    ASSERT_TRUE(t.record(q.root + "/output2"));
    ASSERT_TRUE(t.keys({"Home", "Enter", "Down", "Space"}));
    expect(t, "Selected files: 2 ");
    ASSERT_TRUE(t.keys({"F6"}));
    expect(t, "Where to put files");
    ASSERT_TRUE(t.type("C:\\OUT"));
    ASSERT_TRUE(t.keys({"Enter"}));
    expect(t, "File A.TXT exist. Overwrite Y/N:");
    ASSERT_TRUE(t.keys({"y"}));
    expect(t, "File C.TXT exist. Overwrite Y/N:");
    expect(t, "C:\\OUT\\A.TXT   CRC OK");
    ASSERT_TRUE(t.keys({"n"}));
    engine = t.waitForRecorded(" Extracting from ARC.QUB ");
    ASSERT_NE(engine, "") << recordingReport(t, " Extracting from ARC.QUB ");
    EXPECT_NE(engine.find("C:\\OUT\\C.TXT   Skiped"), std::string::npos) << engine;
    expect(t, "Archive C:\\WORK\\ARC.QUB");
    EXPECT_EQ(q.read("out/a.txt"), a);
    EXPECT_EQ(q.read("out/c.txt"), mine);
    EXPECT_FALSE(q.exists("out/b.bin"));
    quit(t);
}

// (3) Alt+F6 tests the marked entries; Alt+F8 edits the file comment of
// the focused one, F2 saves, Esc writes it into the archive and the C column
// shows Y.
TEST_F(Journey, TestTheArchiveThenEditAFileComment) {
    q.write("a.txt", prose(9000, 2));
    q.write("b.txt", prose(7000, 4));
    TmuxSession t;
    launch(t);
    ASSERT_TRUE(t.record(q.root + "/output"));
    ASSERT_TRUE(t.keys({"F9", "F2"}));
    expect(t, "Archive Name");
    ASSERT_TRUE(t.type("ARC"));
    ASSERT_TRUE(t.keys({"Enter"}));
    expect(t, "ARC      QUB");
    const std::string before = q.read("arc.qub");
    const std::vector<enginetest::Listed> entries = enginetest::listEntries(before);
    ASSERT_EQ(entries.size(), 2u) << entrySizes(before);
    ASSERT_EQ(entries[1].name, "B.TXT");

    ASSERT_TRUE(t.keys({"Home", "Down", "IC"}));
    expect(t, "Archive C:\\ARC.QUB");
    ASSERT_TRUE(t.keys({"F9"}));
    expect(t, "Selected files: 2 ");
    ASSERT_TRUE(t.keys({"M-F6"}));
    // The verdict waits for a key over the log.
    expect(t, "Files tested: 2   Failed: 0");
    ASSERT_TRUE(t.keys({"Enter"}));
    const std::string engine = t.waitForRecorded(" Testing Integrity of ARC.QUB ");
    ASSERT_NE(engine, "") << recordingReport(t, " Testing Integrity of ARC.QUB ");
    // The test names each file by its short name and writes nothing.
    EXPECT_NE(engine.find("A.TXT   CRC OK"), std::string::npos) << engine;
    EXPECT_NE(engine.find("B.TXT   CRC OK"), std::string::npos) << engine;
    EXPECT_EQ(engine.find("C:\\"), std::string::npos) << engine;
    expect(t, "Archive C:\\ARC.QUB");
    EXPECT_EQ(q.read("arc.qub"), before);

    // B.TXT: a new comment, saved with F2, written back on Esc.
    const std::string comment = "Checked in a real terminal";
    ASSERT_TRUE(t.keys({"Home", "Down", "M-F8"}));
    expect(t, "F2 Save");
    ASSERT_TRUE(t.type(comment));
    expect(t, comment);
    ASSERT_TRUE(t.keys({"F2"}));
    ASSERT_TRUE(t.keys({"Escape"}));
    ASSERT_TRUE(t.waitForGone("F2 Save")) << paneReport(t, "the editor closed");
    expect(t, "Archive C:\\ARC.QUB");
    std::string bLine;
    for (int i = 0; i < 200 && bLine.find("...A  Y..") == std::string::npos; ++i) {
        std::istringstream rows(t.screen());
        for (std::string row; std::getline(rows, row);)
            if (row.find("B        TXT") != std::string::npos) bLine = row;
        if (bLine.find("...A  Y..") == std::string::npos) ::usleep(20000);
    }
    EXPECT_NE(bLine.find("...A  Y..  "), std::string::npos) << t.screen();
    std::istringstream rows(t.screen());
    for (std::string row; std::getline(rows, row);) {
        if (row.find("A        TXT") != std::string::npos) {
            EXPECT_NE(row.find("...A  ...  "), std::string::npos) << row;
        }
    }

    // The archive is the old one with the comment in B.TXT's entry, whose
    // length grew by the comment's.
    const std::size_t at = entries[1].offset;
    const std::size_t pathLength = static_cast<unsigned char>(before[at + 32]);
    std::string header = before.substr(at, 35);
    const std::uint32_t length = enginetest::le32(before, at + 2) + comment.size();
    for (int i = 0; i < 4; ++i) header[2 + i] = static_cast<char>(length >> (8 * i));
    header[33] = static_cast<char>(comment.size());
    header[34] = 0;
    ASSERT_EQ(enginetest::le16(before, at + 33), 0u);
    EXPECT_EQ(q.read("arc.qub"), before.substr(0, at) + header +
                                     before.substr(at + 35, pathLength) + comment +
                                     before.substr(at + 35 + pathLength));

    // Tested again, the engine shows the comment under the entry's name.
    ASSERT_TRUE(t.record(q.root + "/output2"));
    ASSERT_TRUE(t.keys({"F9", "M-F6"}));
    expect(t, "Files tested: 2   Failed: 0");
    ASSERT_TRUE(t.keys({"Enter"}));
    const std::string again = t.waitForRecorded(" Testing Integrity of ARC.QUB ");
    ASSERT_NE(again, "") << recordingReport(t, " Testing Integrity of ARC.QUB ");
    EXPECT_NE(again.find("B.TXT" + std::string(73, ' ') + "\u2551\n\u2551" + comment),
              std::string::npos)
        << again;
    EXPECT_NE(again.find("A.TXT   CRC OK"), std::string::npos) << again;
    expect(t, "Archive C:\\ARC.QUB");
    quit(t);
}

// (7) Comment > From file names a file for the next add; the archive
// comment is then edited by hand, the file moved away, and another file
// added: the add neither puts the file's text back nor fails on the file
// that has gone.
TEST_F(Journey, CommentFromFileServesOneAddOnly) {
    q.write("a.txt", prose(3000, 5));
    q.write("b.txt", prose(2000, 6));
    q.write("words.txt", "from the file");
    auto archiveComment = [&] {
        const std::string bytes = q.read("arc.qub");
        if (bytes.size() < 12) return std::string("(no archive)");
        return bytes.substr(12, enginetest::le16(bytes, 10));
    };
    TmuxSession t;
    launch(t);
    expect(t, "WORDS    TXT");
    ASSERT_TRUE(t.keys({"M-c", "f"}));
    expect(t, "Comment File Name");
    ASSERT_TRUE(t.type("WORDS.TXT"));
    ASSERT_TRUE(t.keys({"Enter"}));
    ASSERT_TRUE(t.waitForGone("Comment File Name")) << paneReport(t, "the dialog closed");
    // Listed: A.TXT, B.TXT, WORDS.TXT; A.TXT is focused.
    ASSERT_TRUE(t.keys({"Space", "F2"}));
    expect(t, "Archive Name");
    ASSERT_TRUE(t.type("ARC"));
    ASSERT_TRUE(t.keys({"Enter"}));
    expect(t, "ARC      QUB");
    EXPECT_EQ(archiveComment(), "from the file");

    // The comment edited: ARC.QUB is the second line.
    ASSERT_TRUE(t.keys({"Home", "Down", "M-F8"}));
    expect(t, "Comment of ARC.QUB");
    expect(t, "from the file");
    ASSERT_TRUE(t.type("edited "));
    expect(t, "edited from the file");
    ASSERT_TRUE(t.keys({"F2", "Escape"}));
    ASSERT_TRUE(t.waitForGone("F2 Save")) << paneReport(t, "the editor closed");
    for (int i = 0; i < 200 && archiveComment() != "edited from the file"; ++i) ::usleep(20000);
    ASSERT_EQ(archiveComment(), "edited from the file");

    // The comment file goes away; B.TXT is added to the same archive.
    fs::rename(q.home + "/words.txt", q.root + "/words.txt");
    ASSERT_TRUE(t.record(q.root + "/output"));
    ASSERT_TRUE(t.keys({"Home", "Down", "Down", "Space"}));
    expect(t, "Selected files: 1 ");
    ASSERT_TRUE(t.keys({"F2"}));
    expect(t, "Archive Name");
    ASSERT_TRUE(t.type("ARC"));
    ASSERT_TRUE(t.keys({"Enter"}));
    const std::string engine = t.waitForRecorded(" Adding to ARC.QUB ");
    ASSERT_NE(engine, "") << recordingReport(t, " Adding to ARC.QUB ");
    expect(t, "Directory contents");
    for (const std::string& screen : t.recordedScreens())
        EXPECT_EQ(screen.find("not found"), std::string::npos) << screen;
    EXPECT_EQ(archiveComment(), "edited from the file");
    EXPECT_EQ(entrySizes(q.read("arc.qub")), "A.TXT=3000 B.TXT=2000 ");
    quit(t);
}

// (8) A test of an archive with a damaged entry: the "Bad CRC!" line, then
// the verdict, which stays until a key; the same archive extracted ends
// with the box of the file not extracted, and a good file gets none.
TEST_F(Journey, TestAndExtractEndWithAVerdictThatWaits) {
    q.write("work/a.bin", noise(40000, 3));
    q.write("work/b.txt", prose(5000, 8));
    fs::create_directories(q.home + "/out");
    TmuxSession t;
    launch(t, "work");
    ASSERT_TRUE(t.keys({"F9", "F2"}));
    expect(t, "Archive Name");
    ASSERT_TRUE(t.type("ARC"));
    ASSERT_TRUE(t.keys({"Enter"}));
    expect(t, "ARC      QUB");
    // A data byte of A.BIN (stored: the noise does not compress) changed.
    std::string bytes = q.read("work/arc.qub");
    const std::vector<enginetest::Listed> entries = enginetest::listEntries(bytes);
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_EQ(entries[0].name, "A.BIN");
    bytes[entries[0].offset + 35 + entries[0].path.size() + 100] ^= 0x55;
    q.write("work/arc.qub", bytes);

    // Listed: A.BIN, ARC.QUB, B.TXT.
    ASSERT_TRUE(t.keys({"Home", "Down", "IC"}));
    expect(t, "Archive C:\\WORK\\ARC.QUB");
    ASSERT_TRUE(t.keys({"F9", "M-F6"}));
    expect(t, "Files tested: 2   Failed: 1");
    expect(t, "A.BIN   Bad CRC!");
    expect(t, "B.TXT   CRC OK");
    // It waits: a while later the verdict is still there.
    ::usleep(500000);
    expect(t, "Files tested: 2   Failed: 1", 100);
    ASSERT_TRUE(t.keys({"Enter"}));
    expect(t, "Archive C:\\WORK\\ARC.QUB");

    ASSERT_TRUE(t.keys({"F9", "F6"}));
    expect(t, "Where to put files");
    ASSERT_TRUE(t.type("C:\\OUT"));
    ASSERT_TRUE(t.keys({"Enter"}));
    expect(t, "Files not extracted: 1 of 2");
    expect(t, "C:\\OUT\\A.BIN   Bad CRC! File not extracted.");
    ASSERT_TRUE(t.keys({"Enter"}));
    expect(t, "Archive C:\\WORK\\ARC.QUB");
    EXPECT_FALSE(q.exists("out/a.bin"));
    EXPECT_EQ(q.read("out/b.txt"), prose(5000, 8));

    // Only B.TXT, which is good: no box, the window comes back by itself.
    ASSERT_TRUE(t.record(q.root + "/output"));
    ASSERT_TRUE(t.keys({"M-F9", "Down", "Space", "F6"}));
    expect(t, "Where to put files");
    ASSERT_TRUE(t.keys({"Enter"}));
    expect(t, "File B.TXT exist. Overwrite Y/N:");
    ASSERT_TRUE(t.keys({"y"}));
    ASSERT_NE(t.waitForRecorded(" Extracting from ARC.QUB "), "")
        << recordingReport(t, " Extracting from ARC.QUB ");
    expect(t, "Archive C:\\WORK\\ARC.QUB");
    for (const std::string& screen : t.recordedScreens())
        EXPECT_EQ(screen.find("Files not extracted"), std::string::npos) << screen;
    quit(t);
}

// An archive whose entries DOS cannot all take as they are: F6 writes the
// one with a blank under its mapped name, names the one with no name and
// the one a directory stands in the way of on their lines, extracts the
// entry after them, and the manager's run goes on after the verdict.
TEST_F(Journey, ExtractionGoesOnPastEntriesItCannotWrite) {
    q.write("work/a.txt", "a file\r\n");
    q.write("work/odd.qub", sfxtest::buildArchive({{"A B", "TXT", "", "a blank\r\n"},
                                                   {"DIR", "", "", "in the way\r\n"},
                                                   {"", "TXT", "", "no name\r\n"},
                                                   {"NEXT", "TXT", "", "the next one\r\n"}}));
    fs::create_directories(q.home + "/out/dir");
    TmuxSession t;
    launch(t, "work");
    // Listed: A.TXT, ODD.QUB.
    ASSERT_TRUE(t.keys({"Home", "Down", "IC"}));
    expect(t, "Archive C:\\WORK\\ODD.QUB");
    ASSERT_TRUE(t.keys({"F9", "F6"}));
    expect(t, "Where to put files");
    ASSERT_TRUE(t.type("C:\\OUT"));
    ASSERT_TRUE(t.keys({"Enter"}));
    expect(t, "Files not extracted: 2 of 4");
    expect(t, "C:\\OUT\\A_B.TXT   CRC OK");
    expect(t, "C:\\OUT\\DIR   Not extracted: a directory of that name exists");
    expect(t, "C:\\OUT\\.TXT   Not extracted: the entry has no name");
    expect(t, "C:\\OUT\\NEXT.TXT   CRC OK");
    ASSERT_TRUE(t.keys({"Enter"}));
    expect(t, "Archive C:\\WORK\\ODD.QUB");
    EXPECT_EQ(q.read("out/a_b.txt"), "a blank\r\n");
    EXPECT_EQ(q.read("out/next.txt"), "the next one\r\n");
    EXPECT_TRUE(fs::is_directory(q.home + "/out/dir"));
    quit(t);
}

// (4) Preferences: Mama Meia and two columns for the archive window, the
// shell restarts, Options > Save, Alt+X, and the next run has them.
TEST_F(Journey, PreferencesSavedAreThereInTheNextRun) {
    {
        TmuxSession t;
        launch(t);
        ASSERT_TRUE(t.keys({"M-o", "p"}));
        expect(t, "Preferences");
        expect(t, "(\u2022) Normal Compression");
        // Method: one down; then to the column boxes, the second of them.
        ASSERT_TRUE(t.keys({"Down", "Tab", "Tab", "Tab", "Down", "Space"}));
        expect(t, "(\u2022) Mama Meia Compression");
        expect(t, "[X] Archive window");
        ASSERT_TRUE(t.keys({"Enter"}));
        ASSERT_TRUE(t.waitForGone("Preferences")) << paneReport(t, "no dialog");
        expect(t, "Directory contents");
        ASSERT_TRUE(t.keys({"M-o", "a"}));
        bool saved = false;
        for (int i = 0; i < 200 && !saved; ++i) {
            for (const auto& e : fs::directory_iterator(q.prog)) {
                std::string n = e.path().filename().string();
                for (char& c : n)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                saved = saved || n == "qub.cfg";
            }
            if (!saved) ::usleep(20000);
        }
        ASSERT_TRUE(saved) << "no QUB.cfg in the program directory\n" << t.screen();
        quit(t);
    }
    TmuxSession t;
    launch(t);
    ASSERT_TRUE(t.keys({"M-o", "p"}));
    expect(t, "(\u2022) Mama Meia Compression");
    expect(t, "[X] Archive window");
    expect(t, "[ ] Directory window");
    ASSERT_TRUE(t.keys({"Escape"}));
    ASSERT_TRUE(t.waitForGone("Preferences")) << paneReport(t, "no dialog");
    quit(t);
}

// (6) Long host names, blanks and non-ASCII names: listed under their
// aliases, added, and extracted with their contents intact.
TEST_F(Journey, LongAndNonAsciiNamesGoThroughTheirAliases) {
    const std::vector<std::string> hostNames = {"My Report.final.txt", "r\xC3\xA9sum\xC3\xA9.txt",
                                                "a very long name without extension",
                                                "\xE6\x97\xA5\xE6\x9C\xAC.doc"};
    std::vector<std::string> aliases;
    for (std::size_t i = 0; i < hostNames.size(); ++i) {
        q.write("names/" + hostNames[i], prose(2000 + 700 * i, static_cast<unsigned>(i + 3)));
        aliases.push_back(dos::aliasName(hostNames[i]));
    }
    fs::create_directories(q.home + "/out");
    TmuxSession t;
    launch(t, "names");
    expect(t, "Path C:\\NAMES ");
    for (const std::string& a : aliases) {
        const std::size_t dot = a.find('.');
        std::string name = a.substr(0, dot),
                    ext = dot == std::string::npos ? "" : a.substr(dot + 1);
        name.resize(9, ' ');
        expect(t, name + ext);
    }
    ASSERT_TRUE(t.keys({"F9"}));
    expect(t, "Selected files: 4 ");
    ASSERT_TRUE(t.keys({"F2"}));
    expect(t, "Archive Name");
    // A name that sorts before the others, so Home focuses it.
    ASSERT_TRUE(t.type("0NAMES"));
    ASSERT_TRUE(t.keys({"Enter"}));
    expect(t, "0NAMES   QUB");
    std::vector<enginetest::Listed> entries = enginetest::listEntries(q.read("names/0names.qub"));
    std::string stored;
    for (const auto& e : entries) stored += e.name + " ";
    EXPECT_EQ(entries.size(), aliases.size()) << stored;
    for (const std::string& a : aliases) EXPECT_NE(stored.find(a + " "), std::string::npos) << a;

    // Ins on the archive, every entry marked, F6 into C:\OUT.
    ASSERT_TRUE(t.keys({"Home", "IC"}));
    expect(t, "Archive C:\\NAMES\\0NAMES.QUB");
    ASSERT_TRUE(t.keys({"F9"}));
    ASSERT_TRUE(t.keys({"F6"}));
    expect(t, "Where to put files");
    ASSERT_TRUE(t.keys({"BSpace", "BSpace", "BSpace"}));
    ASSERT_TRUE(t.type("C:\\OUT"));
    ASSERT_TRUE(t.record(q.root + "/output"));
    ASSERT_TRUE(t.keys({"Enter"}));
    ASSERT_TRUE(t.waitForGone("Where to put files")) << paneReport(t, "the dialog closed");
    // The archive window shows again before the engine starts: the files
    // are there once the engine's screen has made way for the shell's.
    ASSERT_NE(t.waitForRecorded(" Extracting from 0NAMES.QUB "), "")
        << recordingReport(t, " Extracting from 0NAMES.QUB ");
    expect(t, "Archive C:\\NAMES\\0NAMES.QUB");
    for (std::size_t i = 0; i < hostNames.size(); ++i) {
        std::string lower = aliases[i];
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(q.read("out/" + lower), q.read("names/" + hostNames[i])) << aliases[i];
    }
    quit(t);
}

// (5) F1 opens the manual, and so does Esc 1 where the desktop keeps F1 for
// itself; Alt+X does nothing while it is open; Esc closes it.
TEST_F(Journey, ManualOpensWithF1AndClosesWithEsc) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;
    } cases[] = {{"F1", {"F1"}}, {"Esc 1", {"Escape 1"}}};
    TmuxSession t;
    launch(t);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(t.keys(c.keys));
        expect(t, "User's Manual");
        expect(t, "1. What QUB is");
        expect(t, "Esc to Close");
        EXPECT_EQ(t.screen().find("Alt+X Exit"), std::string::npos) << t.screen();
        // The viewer scrolls: the contents give way to the text below them.
        ASSERT_TRUE(t.keys({"PageDown", "PageDown"}));
        ASSERT_TRUE(t.waitForGone("User's Manual")) << paneReport(t, "the manual scrolled");
        ASSERT_TRUE(t.keys({"M-x"}));
        ASSERT_TRUE(t.keys({"Escape"}));
        ASSERT_TRUE(t.waitForGone("Esc to Close")) << paneReport(t, "the manual closed");
        expect(t, "Alt+X Exit");
        expect(t, "Directory contents");
        EXPECT_EQ(q.exitCode(), "") << "Alt+X ended the run while the manual was open";
    }
    quit(t);
}

// SIGTERM from outside, to the launcher or to the overlay that draws: the
// terminal is given back and the run ends.
TEST_F(Journey, SigtermRestoresTheTerminal) {
    for (const bool toOverlay : {false, true}) {
        SCOPED_TRACE(toOverlay ? "SIGTERM to QUBSHELL.OVL" : "SIGTERM to QUBSTART");
        TmuxSession t;
        launch(t);
        std::vector<pid_t> launcher = childrenOf(t.panePid());
        ASSERT_EQ(launcher.size(), 1u);
        std::vector<pid_t> shell = childrenOf(launcher[0]);
        ASSERT_EQ(shell.size(), 1u);
        ASSERT_EQ(::kill(toOverlay ? shell[0] : launcher[0], SIGTERM), 0);
        ASSERT_TRUE(q.waitForExit()) << paneReport(t, "QUBSTART to end");
        EXPECT_NE(q.exitCode(), "0");
        expectTerminalRestored(t);
        for (int i = 0; i < 100 && alive(shell[0]); ++i) ::usleep(20000);
        EXPECT_FALSE(alive(shell[0])) << "the shell overlay outlived the run";
    }
}

// A fatal exit of the engine: a write-protected drive, C at the prompt, the
// I/O error path ends the run, and the terminal is given back.
TEST_F(Journey, CancelOnAWriteProtectedDriveEndsTheRunCleanly) {
    fs::create_directories(q.root + "/locked");
    q.extraDrives = "E: \"" + q.root + "/locked\" readonly\n";
    q.write("a.txt", prose(5000));
    TmuxSession t;
    launch(t);
    expect(t, "A        TXT");
    ASSERT_TRUE(t.keys({"F9"}));
    expect(t, "Selected files: 1 ");
    ASSERT_TRUE(t.keys({"F2"}));
    expect(t, "Archive Name");
    ASSERT_TRUE(t.type("E:\\X"));
    ASSERT_TRUE(t.keys({"Enter"}));
    expect(t, "Disk is write protected     <R>etry or <C>ancel");
    ASSERT_TRUE(t.keys({"c"}));
    ASSERT_TRUE(q.waitForExit()) << paneReport(t, "QUBSTART to end");
    expectTerminalRestored(t);
    expectNoWorkFiles();
    EXPECT_TRUE(fs::is_empty(q.root + "/locked"));
    EXPECT_EQ(q.read("a.txt"), prose(5000));
}

// QUBSTART killed outright cannot restore anything itself: the overlay it
// ran ends with it (the parent-death signal) and gives the terminal back
// whole, raw mode, the alternate screen and the mouse.
TEST_F(Journey, TheOverlayEndsAndRestoresTheTerminalWhenQubstartIsKilled) {
    TmuxSession t;
    launch(t);
    std::vector<pid_t> launcher = childrenOf(t.panePid());
    ASSERT_EQ(launcher.size(), 1u);
    std::vector<pid_t> shell = childrenOf(launcher[0]);
    ASSERT_EQ(shell.size(), 1u);
    ASSERT_EQ(::kill(launcher[0], SIGKILL), 0);
    ASSERT_TRUE(q.waitForExit()) << paneReport(t, "QUBSTART to end");
    EXPECT_EQ(q.exitCode(), std::to_string(128 + SIGKILL));
    for (int i = 0; i < 250 && alive(shell[0]); ++i) ::usleep(20000);
    ASSERT_FALSE(alive(shell[0])) << "the shell overlay outlived QUBSTART";
    // The settings as the overlay left them, read once it is gone.
    const std::string tty = t.format("#{pane_tty}");
    expectTerminalRestored(t, qubtest::commandOutput("stty -a -F " + qubtest::shellQuote(tty)));
}

// A bad line of the drive table is shown with its file and line before the
// screen starts, and on a terminal QUBSTART waits for Enter so it can be
// read; then the run goes on with the good lines.
TEST_F(Journey, BadDriveTableLinesAreShownBeforeTheScreenUntilEnter) {
    q.extraDrives = "A: /media/floppy capacity=1.44MB\n";
    TmuxSession t;
    ASSERT_TRUE(t.start(q.launchCommand(), q.home));
    expect(t, "Press Enter to go on.");
    const std::string before = t.screen();
    EXPECT_NE(before.find("dos.conf:3:"), std::string::npos) << before;
    EXPECT_EQ(before.find("Directory contents"), std::string::npos) << before;
    ASSERT_TRUE(t.keys({"Enter"}));
    expect(t, "Directory contents");
    quit(t);
}

}  // namespace
}  // namespace e2e
