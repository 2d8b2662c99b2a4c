// QUBSHELL.OVL as a program, driven headless: the start-token check,
// restoring its state from a request file or QUB.cfg, ending with "quit"
// and "reset", the Options dialogs and Save.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/test_programs.h"
#include "tests/shell/shell_harness.h"

namespace shelltest {
namespace {

using qubtest::screenHas;

const char kRefusal[] = "\n Incorect start of program!\n";

// A request's eight records and nothing else, as the shell writes it.
void expectRequest(const Sandbox& box, const std::string& verb,
                   const std::vector<std::string>& state) {
    std::vector<std::string> recs;
    std::size_t size = 0;
    ASSERT_TRUE(box.readRequest(recs, &size)) << "no request file";
    std::vector<std::string> expected{verb};
    expected.insert(expected.end(), state.begin(), state.end());
    EXPECT_EQ(recs, expected);
    EXPECT_EQ(size, 8u * 80u);
}

bool anyScreenHas(const Sandbox& box, const std::string& text) {
    return qubtest::anyScreenHas(box.screens(), text);
}

TEST(ShellStart, RefusesAWrongStart) {
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"C:\\HOME", "C:\\WORK\\", "C:\\PROG\\"}},
        {{"C:\\HOME", "C:\\WORK\\", "C:\\PROG\\", "QBtK"}},
        {{"C:\\HOME", "C:\\WORK\\", "C:\\PROG\\", "QBTK", "X"}},
        {{}},
    };
    for (const Case& c : cases) {
        Sandbox box;
        RunResult r = box.shellWithArgs(c.args, "Alt+X");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, kRefusal);
        // No screen was set up and no request written.
        EXPECT_TRUE(box.screens().empty());
        EXPECT_FALSE(Sandbox::exists(box.requestPath()));
    }
}

TEST(ShellStart, FirstStartQuitsWithTheDefaultState) {
    Sandbox box;
    RunResult r = box.shell("Alt+X");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    expectRequest(box, "quit", defaultStateRecords());
}

TEST(ShellStart, RestoresEveryFieldFromTheRequestFile) {
    Sandbox box;
    // An extraction: a verb that leaves the comment file for the next one.
    box.writeRequest({"extract", "B:\\DATA.QUB", "C:\\OUT",
                      "    3     1234    1    5    1    0    4    0", "m d   o", "PASSWORD1234X",
                      "C:\\NOTE.TXT", "*.TXT", "ITEM.TXT"});
    RunResult r = box.shell("Alt+X");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The archive on B: is not reopened, so " o" is not written again and
    // the archive focus is 0; everything else comes back as it was, the
    // selection totals start afresh and the items are gone.
    expectRequest(box, "quit",
                  {"B:\\DATA.QUB", "C:\\OUT", "    0        0    1    5    1    0    0    0",
                   "m d    ", "PASSWORD1234", "C:\\NOTE.TXT", "*.TXT"});
}

TEST(ShellStart, RestoreRulesForOddRecords) {
    struct Case {
        const char* name;
        std::vector<std::string> request;
        std::vector<std::string> expected;  // the state records after quit
    } cases[] = {
        {"record 5 beginning with x gives method 3",
         {"test", "", "C:\\T", "", "x   q"},
         {"", "C:\\T", "    0        0    0    0    0    0    0    0", "n   q  ", "", "", "*.*"}},
        {"a short request keeps the defaults of the missing records",
         {"quit", "C:\\A.QUB"},
         {"C:\\A.QUB", "C:\\HOME", "    0        0    0    0    0    0    0    0", "n   q  ", "",
          "", "*.*"}},
        {"fields that do not parse read as 0",
         {"add", "", "C:\\T", "   xx     abcd    1   zz    1   -1    4    2", "f"},
         {"", "C:\\T", "    0        0    1    0    1    0    0    2", "f      ", "", "", "*.*"}},
        {"an empty request file",
         {},
         {"", "C:\\HOME", "    0        0    0    0    0    0    0    0", "n   q  ", "", "",
          "*.*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        box.writeRequest(c.request);
        RunResult r = box.shell("Alt+X");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        expectRequest(box, "quit", c.expected);
    }
}

TEST(ShellStart, RequestFileErrorsEndWithTheIoErrorBox) {
    struct Case {
        const char* name;
        bool requestPresent;
        const char* keys;
    } cases[] = {
        {"a request file that cannot be read at start", true, "Enter"},
        {"a request file that cannot be created at Alt+X", false, "Alt+X Enter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        if (c.requestPresent) box.writeRequest({"add", "", "C:\\T"});
        box.faults = box.work + "/rqstfqub.&&&=5";
        RunResult r = box.shell(c.keys);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_TRUE(anyScreenHas(box, "IO Error Access denied"));
    }
}

TEST(ShellReopen, ArchiveWindowRuleAtStartUp) {
    const std::string quub = std::string("\xAD\x36\x22\0\0\0\0\0\0\0\0\0", 12);
    const std::string newer = std::string("\xAD\x36\x23\0\0\0\0\0\0\0\0\0", 12);
    struct Case {
        const char* name;
        const char* archive;   // DOS path in the request
        const char* hostFile;  // created below the sandbox root, or null
        std::string bytes;
        const char* message;       // shown at start-up, or null
        const char* archiveAfter;  // record 2 of the next request
    } cases[] = {
        {"floppy archive stays in the state", "B:\\DATA.QUB", nullptr, "", nullptr, "B:\\DATA.QUB"},
        {"not an archive", "C:\\DATA.QUB", "data.qub", "hello, world",
         "    DATA.QUB is not QUB archive", "C:\\DATA.QUB"},
        {"shorter than a header", "C:\\DATA.QUB", "data.qub", "\xAD\x36",
         "    DATA.QUB is not QUB archive", "C:\\DATA.QUB"},
        {"newer version clears the name", "C:\\DATA.QUB", "data.qub", newer,
         " QUB 2.3 or higher is required", ""},
        {"vanished archive", "C:\\GONE.QUB", nullptr, "", "IO Error File not found",
         "C:\\GONE.QUB"},
        {"an archive of this version", "C:\\DATA.QUB", "data.qub", quub, nullptr, "C:\\DATA.QUB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        if (c.hostFile) Sandbox::writeFile(box.root + "/" + c.hostFile, c.bytes);
        box.writeRequest({"extract", c.archive, "C:\\", "", "n   q o", "", "", "*.*"});
        RunResult r = box.shell(c.message ? "Enter Alt+X" : "Alt+X");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        if (c.message) {
            EXPECT_TRUE(anyScreenHas(box, c.message));
        }
        std::vector<std::string> recs;
        ASSERT_TRUE(box.readRequest(recs));
        ASSERT_EQ(recs.size(), 8u);
        EXPECT_EQ(recs[0], "quit");
        EXPECT_EQ(recs[1], c.archiveAfter);
    }
}

std::vector<std::string> withState(std::vector<std::string> st, std::size_t index,
                                   const std::string& value) {
    st[index] = value;
    return st;
}

// Indexes into the seven state records.
constexpr std::size_t kArchive = 0, kNumbers = 2, kOptions = 3, kPassword = 4, kMask = 6;

TEST(ShellOptions, PreferencesStoreTheSettingsWithoutEnding) {
    Sandbox box;
    // Method down to "Mama Meia", delete on, query off, hidden/system on;
    // the shell goes on and Alt+X then quits with the new state.
    RunResult r = box.shell("Alt+O p Down Alt+D Alt+Q Alt+H Enter Alt+X");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    auto st = withState(defaultStateRecords(), kOptions, "m d    ");
    st[kNumbers] = "    0        0    1    0    0    0    0    0";
    expectRequest(box, "quit", st);
}

TEST(ShellOptions, CancelledDialogsChangeNothing) {
    for (const char* keys :
         {"Alt+O p Down Alt+A Alt+D Esc Alt+X", "Alt+O s Down Tab Down Esc Alt+X",
          "Alt+O w \"SECRET\" Esc Alt+X", "Ctrl+F2 \"*.TXT\" Esc Alt+X"}) {
        SCOPED_TRACE(keys);
        Sandbox box;
        RunResult r = box.shell(keys);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        expectRequest(box, "quit", defaultStateRecords());
    }
}

TEST(ShellOptions, ChangingTheColumnsEndsWithReset) {
    struct Case {
        const char* keys;
        const char* numbers;
    } cases[] = {
        {"Alt+O p Alt+A Enter", "    0        0    0    0    0    0    0    2"},
        {"Alt+O p Alt+Y Enter", "    0        0    0    0    0    0    0    1"},
        {"Alt+O p Down Alt+Y Alt+A Enter", "    0        0    0    0    0    0    0    3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Sandbox box;
        // No Alt+X: the shell must end by itself after the dialog.
        RunResult r = box.shell(c.keys);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        auto st = withState(defaultStateRecords(), kNumbers, c.numbers);
        if (std::string(c.keys).find("Down") != std::string::npos) st[kOptions] = "m   q  ";
        expectRequest(box, "reset", st);
    }
}

TEST(ShellOptions, SortStoresKeyAndOrder) {
    Sandbox box;
    RunResult r = box.shell("Alt+O s Down Down Down Down Down Tab Down Enter Alt+X");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    expectRequest(
        box, "quit",
        withState(defaultStateRecords(), kNumbers, "    0        0    0    5    1    0    0    0"));
}

TEST(ShellOptions, PasswordAndFilemaskRulesForWhatIsTyped) {
    struct Case {
        const char* keys;
        std::size_t record;
        const char* value;
    } cases[] = {
        {"Alt+O w \"SECRET\" Enter Alt+X", kPassword, "SECRET"},
        {"Alt+O w \" SECRET\" Enter Alt+X", kPassword, ""},
        {"Alt+O w \"ABCDEFGHIJKLMNOP\" Enter Alt+X", kPassword, "ABCDEFGHIJKL"},
        {"Alt+O w \"OLD\" Enter Alt+O w Backspace Enter Alt+X", kPassword, ""},
        // A character code page 437 lacks is refused with a box (Enter
        // answers it); the rest is typed on.
        {"Alt+O w \"ab\u20ac\" Enter \"c\" Enter Alt+X", kPassword, "abc"},
        // Other fields pass it over, as every key they do not take.
        {"Ctrl+F2 \"*.\u20ac\" Enter Alt+X", kMask, "*."},
        {"Ctrl+F2 \"*.TXT\" Enter Alt+X", kMask, "*.TXT"},
        {"Ctrl+F2 \" *.TXT\" Enter Alt+X", kMask, "*.*"},
        {"Ctrl+F2 Backspace Enter Alt+X", kMask, "*.*"},
        {"Ctrl+F2 \"ABCDEFGHIJKLMNOPQRSTUVW\" Enter Alt+X", kMask, "ABCDEFGHIJKLMNOPQRST"},
        {"Alt+O f \"A*.*\" Enter Alt+X", kMask, "A*.*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Sandbox box;
        RunResult r = box.shell(c.keys);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        expectRequest(box, "quit", withState(defaultStateRecords(), c.record, c.value));
        EXPECT_EQ(anyScreenHas(box, "code page 437 lacks"),
                  std::string(c.keys).find("\u20ac") != std::string::npos && c.record == kPassword);
    }
}

TEST(ShellOptions, PasswordIsNeverShown) {
    Sandbox box;
    box.writeRequest({"quit", "", "C:\\HOME", "", "n   q", "OLDPASSWORD"});
    RunResult r = box.shell("Alt+O w \"SECRET\" Enter Alt+X");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(anyScreenHas(box, "******"));
    for (const auto& s : box.screens()) {
        EXPECT_FALSE(screenHas(s, "SECRET"));
        EXPECT_FALSE(screenHas(s, "OLDPASSWORD"));
    }
}

TEST(ShellSave, SaveWritesQubCfgAndAStartWithoutRequestReadsIt) {
    Sandbox box;
    RunResult r = box.shell(
        "Alt+O p Down Alt+D Alt+Q Alt+H Enter Alt+O s Down Enter Alt+O w \"PW\" Enter "
        "Ctrl+F2 \"*.C\" Enter Alt+O a Alt+X");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::vector<std::string> cfg;
    std::size_t size = 0;
    ASSERT_TRUE(Sandbox::readRecords(box.configPath(), cfg, &size));
    // The password record stays empty.
    EXPECT_EQ(cfg, (std::vector<std::string>{"    1    1    0    0", "m d  ", "", "*.C"}));
    EXPECT_EQ(size, 4u * 80u);

    // The launcher removes the request file before a new run.
    std::remove(box.requestPath().c_str());
    r = box.shell("Alt+X");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    auto st = defaultStateRecords();
    st[kNumbers] = "    0        0    1    1    0    0    0    0";
    st[kOptions] = "m d    ";
    st[kMask] = "*.C";
    expectRequest(box, "quit", st);
}

TEST(ShellSave, ConfigurationRecordsAtStart) {
    struct Case {
        const char* name;
        std::vector<std::string> cfg;
        std::vector<std::string> expected;
    } cases[] = {
        {"m d gives method 4, delete on, query off",
         {"", "m d"},
         withState(defaultStateRecords(), kOptions, "m d    ")},
        {"a password record with text is read",
         {"    0    0    0    0", "n   q", "FROMCFG"},
         withState(defaultStateRecords(), kPassword, "FROMCFG")},
        {"one record only",
         {"    1    6    1    0"},
         withState(defaultStateRecords(), kNumbers,
                   "    0        0    1    6    1    0    0    0")},
        {"an empty file", {}, defaultStateRecords()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        Sandbox::writeRecords(box.prog + "/QUB.cfg", c.cfg);
        RunResult r = box.shell("Alt+X");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        expectRequest(box, "quit", c.expected);
    }
}

TEST(ShellSave, ARequestFileWinsOverQubCfg) {
    Sandbox box;
    Sandbox::writeRecords(box.prog + "/QUB.cfg", {"    1    2    1    0", "s d", "", "*.X"});
    box.writeRequest({"add", "", "C:\\HOME", "", "n   q", "", "", "*.*"});
    RunResult r = box.shell("Alt+X");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    expectRequest(box, "quit", defaultStateRecords());
}

TEST(ShellSave, ReadOnlyProgramDirectoryUsesTheUserConfigDirectory) {
    Sandbox box;
    box.extraDriveLines = "P: \"" + box.prog + "\" readonly\n";
    std::vector<std::string> args{"C:\\HOME", "C:\\WORK\\", "P:\\", "QBTK"};
    RunResult r = box.shellWithArgs(args, "Alt+O p Down Enter Alt+O a Alt+X");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(Sandbox::exists(box.configPath()));
    std::vector<std::string> cfg;
    ASSERT_TRUE(Sandbox::readRecords(box.xdg + "/qub/QUB.cfg", cfg));
    EXPECT_EQ(cfg[1], "m   q");

    std::remove(box.requestPath().c_str());
    r = box.shellWithArgs(args, "Alt+X");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    expectRequest(box, "quit", withState(defaultStateRecords(), kOptions, "m   q  "));
}

TEST(ShellSave, SaveThatCannotCreateTheFileEndsWithTheIoErrorBox) {
    Sandbox box;
    box.faults = box.prog + "/qub.cfg=5";
    RunResult r = box.shell("Alt+O a Enter");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(anyScreenHas(box, "IO Error Access denied"));
}

// Nowhere to save: the program directory is on a write-protected drive and
// the user's configuration directory cannot be made (a regular file in its
// place, or a file system that takes no directories). The box names the
// program directory's write protection, not what the stand-in place met.
TEST(ShellSave, SaveWithNowhereWritableNamesTheWriteProtection) {
    struct Case {
        const char* what;
        std::string xdgFile;  // made as a regular file inside XDG_CONFIG_HOME
        std::string xdg;      // XDG_CONFIG_HOME, empty: the sandbox's own
    };
    const Case cases[] = {
        {"qub is a regular file", "qub", ""},
        {"a directory no one can make", "", "/proc/qub-no-such-dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        box.extraDriveLines = "P: \"" + box.prog + "\" readonly\n";
        if (!c.xdgFile.empty()) Sandbox::writeFile(box.xdg + "/" + c.xdgFile, "x");
        if (!c.xdg.empty()) box.xdg = c.xdg;
        std::vector<std::string> args{"C:\\HOME", "C:\\WORK\\", "P:\\", "QBTK"};
        RunResult r = box.shellWithArgs(args, "Alt+O a Enter");
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_TRUE(anyScreenHas(box, "IO Error Attempted write on write-protected disk"));
        EXPECT_FALSE(anyScreenHas(box, "IO Error File not found"));
        EXPECT_FALSE(Sandbox::exists(box.configPath()));
    }
}

TEST(ShellThroughLauncher, ResetRestartsTheShellWithTheNewColumnsAndQuitEndsTheRun) {
    Sandbox box;
    if (!box.haveLauncher()) GTEST_SKIP() << "QUBSTART is not built";
    RunResult r = box.launcher("Alt+O p Alt+A Enter Alt+O p Esc Alt+X");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The second Preferences dialog, in the restarted shell, shows the
    // archive window's two columns switched on.
    int shown = 0;
    bool checkedAfterReset = false;
    for (const auto& s : box.screens()) {
        if (!screenHas(s, "Use two columns")) continue;
        ++shown;
        if (shown >= 2 && screenHas(s, "[X] Archive window")) checkedAfterReset = true;
    }
    EXPECT_GE(shown, 2);
    EXPECT_TRUE(checkedAfterReset);
    // "quit" ended the run: the launcher removed its work directory with
    // the request file in it.
    for (const auto& e : std::filesystem::directory_iterator(box.root)) {
        std::string name = e.path().filename().string();
        EXPECT_FALSE(name.size() > 4 && name.substr(name.size() - 4) == ".&&&") << name;
    }
}

}  // namespace
}  // namespace shelltest
