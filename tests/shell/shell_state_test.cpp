// The shell state's defaults and the column rules of the records it
// travels in: the request file's records 2 to 8 and the four records of
// QUB.cfg.
#include "shell/shell_state.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace shell {
namespace {

// A numbers record from its eight fields, each right-aligned in its column
// (count 5, bytes 9, the rest 5); a field wider than its column is kept
// whole, which shifts the later ones as a hand-edited file would.
std::string numbers(std::vector<std::string> fields) {
    // The eight widths add up to 44 characters, so a record whose fields all fit has that length.
    // Fewer than eight fields give a record that simply stops early, and fields past the eighth
    // are dropped.
    static const std::size_t widths[] = {5, 9, 5, 5, 5, 5, 5, 5};
    std::string r;
    for (std::size_t i = 0; i < fields.size() && i < 8; ++i) {
        // The size test must come first: the sizes are unsigned, so for a field wider than its
        // column the subtraction would wrap to a huge padding count instead of going negative.
        if (fields[i].size() < widths[i]) r += std::string(widths[i] - fields[i].size(), ' ');
        r += fields[i];
    }
    return r;
}

// Gives each test its own state holding nothing but defaults. The four directories differ from one
// another, so a value that lands in the wrong member shows up in the comparison.
ShellState fresh() {
    ShellState st;
    setDefaults(st, "C:\\WORK", "C:\\QB000001.&&&\\", "C:\\QUB\\", "C:\\WORK\\SRC");
    return st;
}

TEST(ShellState, FirstStartDefaults) {
    ShellState st = fresh();
    EXPECT_EQ(st.method, 3);
    EXPECT_FALSE(st.deleteAfter);
    EXPECT_TRUE(st.queryOverwrite);
    EXPECT_EQ(st.columns, 0);
    EXPECT_EQ(st.fileMask, "*.*");
    EXPECT_EQ(st.password, "");
    EXPECT_EQ(st.sortKey, 0);
    EXPECT_EQ(st.sortOrder, 0);
    EXPECT_EQ(st.dirFocus, 0);
    // The value goes with hiddenSystem being off; the tests that switch it on expect 0x27, which
    // is 0x06 more.
    EXPECT_EQ(st.listAttr, 0x21);
    EXPECT_EQ(st.targetDir, "C:\\WORK");
    EXPECT_EQ(st.currentDir, "C:\\WORK\\SRC");
    EXPECT_EQ(st.archiveName, "");
    EXPECT_FALSE(st.archiveOpen);
    // The three work-file paths are the second argument with a name appended directly, so that
    // argument has to end in a backslash already.
    EXPECT_EQ(st.requestFile, "C:\\QB000001.&&&\\rqstfQUB.&&&");
    EXPECT_EQ(st.tempArchive, "C:\\QB000001.&&&\\tmpaQUB.&&&");
    EXPECT_EQ(st.deleteList, "C:\\QB000001.&&&\\delfQUB.&&&");
}

// The long path is 3 + 100 = 103 characters, well past the limit. The target directory starts as
// the start directory after the cut, so it is shortened along with it.
TEST(ShellState, DirectoriesFromTheCommandLineAreCutTo79) {
    ShellState st;
    std::string longDir = "C:\\" + std::string(100, 'A');
    setDefaults(st, longDir, "C:\\", longDir, "C:\\");
    EXPECT_EQ(st.startDir.size(), 79u);
    EXPECT_EQ(st.programDir.size(), 79u);
    EXPECT_EQ(st.targetDir, st.startDir);
}

// Element 0 is the verb, so record n of the request sits at index n - 1. The ninth record, an item
// name, comes after the state and fills none of the members checked here.
TEST(ShellState, RestoresEveryFieldOfARequest) {
    ShellState st = fresh();
    restoreFromRequest(st, {
                               "add",
                               "C:\\ARC\\DATA.QUB",
                               "C:\\OUT",
                               numbers({"3", "12345", "1", "5", "1", "17", "4", "3"}),
                               "m d q o",
                               "SECRETPASSWORD",
                               "C:\\NOTE.TXT",
                               "*.TXT",
                               "ITEM1.TXT",
                           });
    EXPECT_TRUE(st.restored);
    EXPECT_EQ(st.lastRequest, "add");
    EXPECT_EQ(st.archiveName, "C:\\ARC\\DATA.QUB");
    EXPECT_EQ(st.targetDir, "C:\\OUT");
    EXPECT_EQ(st.hiddenSystem, 1);
    EXPECT_EQ(st.listAttr, 0x27);
    EXPECT_EQ(st.sortKey, 5);
    EXPECT_EQ(st.sortOrder, 1);
    EXPECT_EQ(st.dirFocus, 17);
    EXPECT_EQ(st.arcFocus, 4);
    EXPECT_EQ(st.columns, 3);
    // The options record is read by position: in "m d q o" the letter m in column 1 gives method
    // 4, and d, q and o in columns 3, 5 and 7 switch on their flags.
    EXPECT_EQ(st.method, 4);
    EXPECT_TRUE(st.deleteAfter);
    EXPECT_TRUE(st.queryOverwrite);
    EXPECT_TRUE(st.archiveOpen);
    EXPECT_EQ(st.password, "SECRETPASSWO");  // first 12 characters
    // The engine has stored the comment file in the archive: it is not
    // stored again by the next request.
    EXPECT_EQ(st.commentFile, "");
    EXPECT_EQ(st.fileMask, "*.TXT");
    // The selection totals are not read back.
    EXPECT_EQ(st.selCount, 0);
    EXPECT_EQ(st.selBytes, 0);
}

// The comment file is one-shot: the verbs whose command stores it in an
// archive use it up; every other request carries it on to the next.
TEST(ShellState, CommentFileIsKeptOnlyUntilARequestStoresIt) {
    // The verb is compared with its case: "add" uses the comment file up, while "ADD" is not
    // recognised as a storing verb and keeps it.
    struct Case {
        const char* verb;
        bool kept;
    } cases[] = {{"add", false},       {"freshen", false}, {"update", false},     {"MVA", false},
                 {"SEA", false},       {"extract", true},  {"extractpath", true}, {"test", true},
                 {"extractmva", true}, {"reset", true},    {"quit", true},        {"ADD", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        ShellState st = fresh();
        restoreFromRequest(
            st, {c.verb, "C:\\A.QUB", "C:\\", numbers({"0", "0", "0", "0", "0", "0", "0", "0"}),
                 "n  q  ", "", "C:\\NOTE.TXT", "*.*"});
        EXPECT_EQ(st.commentFile, c.kept ? "C:\\NOTE.TXT" : "");
    }
}

// A flag counts when its own lower-case letter stands in its own column, so "m D Q O" sets the
// method and nothing else. The method letters s, f, l, n and m stand for 0 to 4.
TEST(ShellState, OptionsRecordColumns) {
    struct Case {
        const char* record;
        int method;
        bool del, query, open;
    } cases[] = {
        {"x      ", 3, false, false, false},  // unknown letter: method 3
        {"s      ", 0, false, false, false}, {"f d    ", 1, true, false, false},
        {"l   q  ", 2, false, true, false},  {"n     o", 3, false, false, true},
        {"mxdxqxo", 4, true, true, true},  // only columns 1, 3, 5 and 7 count
        {"m D Q O", 4, false, false, false}, {"", 3, false, false, false},
    };
    for (const Case& c : cases) {
        ShellState st = fresh();
        // The fifth record is present here even when it is empty. An empty record switches the
        // overwrite query off, whereas a missing one leaves it at its default of on.
        restoreFromRequest(st, {"quit", "", "", "", c.record});
        EXPECT_EQ(st.method, c.method) << c.record;
        EXPECT_EQ(st.deleteAfter, c.del) << c.record;
        EXPECT_EQ(st.queryOverwrite, c.query) << c.record;
        EXPECT_EQ(st.archiveOpen, c.open) << c.record;
    }
}

// A field is taken as a whole number or not at all: "4a" gives 0, not 4, and "-3" gives 0 as well.
// A bad field does not disturb its neighbours, as the columns value after it is still read as 1.
// The record with four fields ends at character 24, right after the sort key, so the later fields
// read as 0.
TEST(ShellState, NumbersThatDoNotParseReadAsZero) {
    struct Case {
        std::string record;
        std::uint32_t sortKey, dirFocus, columns;
    } cases[] = {
        {numbers({"0", "0", "0", "2", "0", "40", "0", "1"}), 2, 40, 1},
        {numbers({"0", "0", "0", "x2", "0", "4a", "0", "1"}), 0, 0, 1},
        {numbers({"0", "0", "0", "2", "0", "-3", "0", "1"}), 2, 0, 1},
        {numbers({"0", "0", "0", "2", "0", "99999", "0", "1"}), 2, 99999, 1},  // whole
        {numbers({"0", "0", "0", "2"}), 2, 0, 0},  // record too short for the rest
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        ShellState st = fresh();
        restoreFromRequest(st, {"quit", "", "", c.record});
        EXPECT_EQ(st.sortKey, c.sortKey) << c.record;
        EXPECT_EQ(st.dirFocus, c.dirFocus) << c.record;
        EXPECT_EQ(st.columns, c.columns) << c.record;
    }
}

// Each five-wide column keeps the last five digits, so 100000 appears as "00000" and the first 44
// characters hold their layout. The whole count, directory focus and archive focus then follow in
// three ten-wide columns. The archive focus can come back as 100000 only from that tail, since its
// own column would give 0.
TEST(ShellState, CountAndFocusPast65535ComeBackWhole) {
    ShellState st = fresh();
    st.selCount = 100000;
    std::vector<std::string> recs = stateRecords(st, {65536, 100000, true});
    EXPECT_EQ(recs[2],
              "00000        0    0    0    06553600000    0"
              "    100000     65536    100000");
    // stateRecords leaves out the verb, but restoreFromRequest expects it in front; without this
    // insertion every record would be read as the one before it.
    recs.insert(recs.begin(), "quit");
    ShellState back = fresh();
    restoreFromRequest(back, recs);
    EXPECT_EQ(back.dirFocus, 65536u);
    EXPECT_EQ(back.arcFocus, 100000u);
}

TEST(ShellState, ShortRequestKeepsDefaultsOfMissingRecords) {
    ShellState st = fresh();
    restoreFromRequest(st, {"quit", "C:\\A.QUB", "C:\\T"});
    EXPECT_EQ(st.archiveName, "C:\\A.QUB");
    EXPECT_EQ(st.targetDir, "C:\\T");
    EXPECT_EQ(st.method, 3);
    EXPECT_TRUE(st.queryOverwrite);
    EXPECT_EQ(st.fileMask, "*.*");

    // A request with no records at all still marks the state as restored, although every value
    // checked is a default.
    ShellState empty = fresh();
    restoreFromRequest(empty, {});
    EXPECT_TRUE(empty.restored);
    EXPECT_EQ(empty.targetDir, "C:\\WORK");
    EXPECT_EQ(empty.method, 3);
}

TEST(ShellState, StateRecordsAreTheSevenRecordsAfterTheVerb) {
    ShellState st = fresh();
    st.archiveName = "C:\\ARC\\DATA.QUB";
    st.targetDir = "C:\\OUT";
    st.selCount = 2;
    st.selBytes = 1234;
    st.hiddenSystem = 1;
    st.sortKey = 6;
    st.sortOrder = 1;
    st.columns = 2;
    st.method = 0;
    st.deleteAfter = true;
    st.queryOverwrite = false;
    st.password = "pw";
    st.commentFile = "C:\\C.TXT";
    st.fileMask = "*.C";
    // The three extra arguments are the directory focus 9, the archive focus 3 and whether there
    // is an archive window. They end up in columns six and seven of the numbers record and as the
    // o in column 7 of the options, which does not depend on st.archiveOpen.
    std::vector<std::string> recs = stateRecords(st, {9, 3, true});
    std::vector<std::string> expected = {
        "C:\\ARC\\DATA.QUB",
        "C:\\OUT",
        "    2     1234    1    6    1    9    3    2",
        "s d   o",
        "pw",
        "C:\\C.TXT",
        "*.C",
    };
    EXPECT_EQ(recs, expected);

    // Without an archive window the archive focus is written as 0 and the
    // " o" flag as blanks.
    recs = stateRecords(fresh(), {0, 7, false});
    EXPECT_EQ(recs[2], "    0        0    0    0    0    0    0    0");
    EXPECT_EQ(recs[3], "n   q  ");
}

// Two thousand million has ten digits and its column has room for nine, so the total is capped at
// 999999999. Written in full it would push each later field one place to the right, and a reader
// going by position would misread them.
TEST(ShellState, ByteTotalNeverShiftsTheColumns) {
    ShellState st = fresh();
    st.selBytes = 2000000000;
    std::string r = numbersRecord(st, 0, 0);
    EXPECT_EQ(r.size(), 44u);
    EXPECT_EQ(r.substr(5, 9), "999999999");
}

TEST(ShellState, WrittenStateReadsBackTheSame) {
    ShellState st = fresh();
    st.archiveName = "D:\\X.QUB";
    st.hiddenSystem = 1;
    st.sortKey = 3;
    st.sortOrder = 1;
    st.columns = 1;
    st.method = 1;
    st.queryOverwrite = false;
    st.fileMask = "A*.*";
    std::vector<std::string> recs = stateRecords(st, {12, 0, false});
    recs.insert(recs.begin(), "quit");
    ShellState back = fresh();
    restoreFromRequest(back, recs);
    EXPECT_EQ(back.archiveName, st.archiveName);
    EXPECT_EQ(back.hiddenSystem, 1);
    // listAttr is not among the written records; it has to be derived again from hiddenSystem when
    // the state is read.
    EXPECT_EQ(back.listAttr, 0x27);
    EXPECT_EQ(back.sortKey, 3);
    EXPECT_EQ(back.sortOrder, 1);
    EXPECT_EQ(back.columns, 1);
    EXPECT_EQ(back.dirFocus, 12);
    EXPECT_EQ(back.method, 1);
    EXPECT_FALSE(back.queryOverwrite);
    EXPECT_FALSE(back.archiveOpen);
    EXPECT_EQ(back.fileMask, "A*.*");
}

// The first record here has four five-wide fields: hiddenSystem, sort key, sort order and columns.
// The options stop at column 5, so the open-archive flag is not saved, and the password "SECRET"
// must leave an empty record, unlike in a request, where it is written out.
TEST(ConfigRecords, SaveWritesFourRecordsWithAnEmptyPassword) {
    ShellState st = fresh();
    st.hiddenSystem = 1;
    st.sortKey = 2;
    st.sortOrder = 1;
    st.columns = 3;
    st.method = 4;
    st.deleteAfter = true;
    st.queryOverwrite = false;
    st.password = "SECRET";
    st.fileMask = "*.DOC";
    std::vector<std::string> expected = {"    1    2    1    3", "m d  ", "", "*.DOC"};
    EXPECT_EQ(configRecords(st), expected);
    EXPECT_EQ(configRecords(fresh())[1], "n   q");
}

TEST(ConfigRecords, ReadingAppliesEachRecord) {
    ShellState st = fresh();
    // There is no verb in these records, so index 0 is already the numbers record. "m d" ends
    // before column 5, which turns the overwrite query off although its default is on.
    applyConfig(st, {"    1    5    1    2", "m d", "", "*.TXT"});
    EXPECT_EQ(st.hiddenSystem, 1);
    EXPECT_EQ(st.listAttr, 0x27);
    EXPECT_EQ(st.sortKey, 5);
    EXPECT_EQ(st.sortOrder, 1);
    EXPECT_EQ(st.columns, 2);
    EXPECT_EQ(st.method, 4);  // "m d": method 4, delete on, query off
    EXPECT_TRUE(st.deleteAfter);
    EXPECT_FALSE(st.queryOverwrite);
    EXPECT_EQ(st.password, "");
    EXPECT_EQ(st.fileMask, "*.TXT");

    // A password record that holds text is read (first 12 characters).
    ShellState pw = fresh();
    applyConfig(pw, {"", "", "ABCDEFGHIJKLMNOP"});
    EXPECT_EQ(pw.password, "ABCDEFGHIJKL");
    EXPECT_EQ(pw.method, 3);  // record 2 empty: unknown letter keeps 3
    EXPECT_FALSE(pw.queryOverwrite);

    // Missing records keep their defaults.
    ShellState one = fresh();
    applyConfig(one, {"    0    1"});
    EXPECT_EQ(one.sortKey, 1);
    EXPECT_EQ(one.method, 3);
    EXPECT_TRUE(one.queryOverwrite);
    EXPECT_EQ(one.fileMask, "*.*");
}

// A blank in first place discards the whole input: the password becomes empty and the mask falls
// back to "*.*". Blanks further in are kept. The 15 characters of "LONGPASSWORD123" are cut to 12
// as a password but stay whole as a mask.
TEST(DialogRules, BlankFirstCharacter) {
    struct Case {
        const char* typed;
        const char* password;
        const char* mask;
    } cases[] = {
        {"", "", "*.*"},
        {" ", "", "*.*"},
        {" SECRET", "", "*.*"},
        {" *.TXT", "", "*.*"},
        {"SECRET", "SECRET", "SECRET"},
        {"*.TXT", "*.TXT", "*.TXT"},
        {"LONGPASSWORD123", "LONGPASSWORD", "LONGPASSWORD123"},
        {"A B", "A B", "A B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(passwordFromInput(c.typed), c.password) << '"' << c.typed << '"';
        EXPECT_EQ(maskFromInput(c.typed), c.mask) << '"' << c.typed << '"';
    }
}

// Whether the shell process holds a password, from the request it reads
// back or the dialog's text, it keeps out of core dumps: seen from a child
// that does the one or the other.
TEST(ShellState, TheShellHoldingAPasswordIsNotDumpable) {
    const struct {
        const char* what;
        // Lambdas without captures convert to plain function pointers, so each case builds its own
        // state inside the child and shares nothing with the parent.
        void (*take)();
        int dumpable;
    } cases[] = {
        {"a request with a password",
         [] {
             ShellState st = fresh();
             restoreFromRequest(st, {"add", "", "", "", "", "SECRET"});
         },
         0},
        {"a request without one",
         [] {
             ShellState st = fresh();
             restoreFromRequest(st, {"add", "", "", "", "", ""});
         },
         1},
        {"a typed password", [] { passwordFromInput("SECRET"); }, 0},
    };
    for (const auto& c : cases) {
        // The dumpable setting belongs to the process and would outlast a case, so each one runs
        // in a fresh child. The row expecting 1 relies on the test process itself still being
        // dumpable, because a child inherits the setting.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            c.take();
            // The child reports the setting, 0 or 1, as its exit status. _exit ends it at once, so
            // it neither runs the test program's exit handlers nor goes on to the remaining cases.
            _exit(::prctl(PR_GET_DUMPABLE));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // An exit status means something only after a normal exit, so a child killed by a signal
        // has to fail here before its status is compared.
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), c.dumpable) << c.what;
    }
}

}  // namespace
}  // namespace shell
