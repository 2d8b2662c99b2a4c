// The Select menu's mark rules on one fixture: wildcard patterns, the date
// commands with their bounds and untouched fields, and the commands around
// the focused line.
#include "shell/selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace shell {
namespace {

// Packs a calendar day into the timestamp that fileLine takes. The year is given in full, so 2000
// here is the day the date commands are given as 01/01/00.
std::uint32_t day(int y, int m, int d) {
    dos::DateTime t;
    t.year = y;
    t.month = m;
    t.day = d;
    return dos::packTime(t);
}

// Three directories and five files, in list order.
LineCollection fixture() {
    LineCollection l = makeLineCollection(0, 0);
    // The directory NOTES.TXT carries an extension and A shares its base name with the file A.TXT,
    // so the pattern cases show that directories are matched by name just as files are.
    for (const char* d : {"SRC", "NOTES.TXT", "A"}) l.insert({directoryLine(d), 0});
    // The files are deliberately not in date or name order. Positions matter to the tests below:
    // directories take 0 to 2, A.TXT is 3, README is 6 and D.BA is 7.
    l.insert({fileLine("A.TXT", 1, 0x20, day(1997, 12, 31)), 1});
    l.insert({fileLine("B.BAK", 2, 0x20, day(1997, 12, 30)), 2});
    l.insert({fileLine("C.BAT", 3, 0x20, day(1998, 1, 1)), 3});
    l.insert({fileLine("README", 4, 0x20, day(2000, 1, 1)), 4});
    l.insert({fileLine("D.BA", 5, 0x20, day(1997, 6, 15)), 5});
    return l;
}

// The names of the marked lines, in list order.
std::vector<std::string> marked(const LineCollection& l) {
    std::vector<std::string> out;
    for (const DirLine& x : l)
        if (isMarked(x.text)) out.push_back(entryName(x.text));
    return out;
}

using Names = std::vector<std::string>;

// Checks both halves of a pattern: the typed text becomes an eight-character name and a
// three-character extension padded with blanks, then those fields are matched against the lines.
TEST(SelectWildcards, PatternsAndTheLinesTheyMark) {
    struct Case {
        const char* typed;
        const char* name;
        const char* ext;
        Names expected;
    };
    const Case cases[] = {
        {"*.TXT", "????????", "TXT", {"NOTES.TXT", "A.TXT"}},
        {"*.txt", "????????", "TXT", {"NOTES.TXT", "A.TXT"}},
        {"*", "????????", "   ", {"SRC", "A", "README"}},
        {"A", "A       ", "   ", {"A"}},
        {"*.BA?", "????????", "BA?", {"B.BAK", "C.BAT", "D.BA"}},
        {"*.*",
         "????????",
         "???",
         {"SRC", "NOTES.TXT", "A", "A.TXT", "B.BAK", "C.BAT", "README", "D.BA"}},
        {"R*E.*", "R???????", "???", {"README"}},
        {"?.B*", "?       ", "B??", {"B.BAK", "C.BAT", "D.BA"}},
        {"C:\\X\\A.TXT", "A       ", "TXT", {"A.TXT"}},
        {"", "        ", "   ", {}},
    };
    for (const Case& c : cases) {
        WildPattern p = makeWildPattern(c.typed);
        EXPECT_EQ(p.name, c.name) << c.typed;
        EXPECT_EQ(p.ext, c.ext) << c.typed;
        // A fresh list for each case, since marks would otherwise carry over from the pattern
        // before.
        LineCollection l = fixture();
        markMatching(l, p);
        EXPECT_EQ(marked(l), c.expected) << c.typed;
    }
}

// Directories are absent from every expected list, even where the bounds admit all five files.
TEST(SelectDates, BeforeAfterFromToAndUntouchedFields) {
    struct Case {
        const char* what;
        void (*apply)(LineCollection&);
        Names expected;
    };
    // Both bounds are inclusive, and years order by their last two digits: README, dated 2000,
    // counts as 00 and falls before 97, so it is missing from the after case. Reversed bounds are
    // not swapped and mark nothing. An untouched field orders below every file's date, so before
    // it lies nothing and after it lies everything.
    const Case cases[] = {
        // On or before 31/12/97 in the nineties, and the file of 01/01/00.
        {"before 31/12/97",
         [](LineCollection& l) { markDatedBefore(l, dateKey("31/12/97")); },
         {"A.TXT", "B.BAK", "README", "D.BA"}},
        {"after 31/12/97",
         [](LineCollection& l) { markDatedAfter(l, dateKey("31/12/97")); },
         {"A.TXT", "C.BAT"}},
        {"from 30/12/97 to 1/1/98",
         [](LineCollection& l) { markDated(l, dateKey("30/12/97"), dateKey("1/1/98")); },
         {"A.TXT", "B.BAK", "C.BAT"}},
        {"from a later date to an earlier one",
         [](LineCollection& l) { markDated(l, dateKey("01/01/98"), dateKey("30/12/97")); },
         {}},
        {"a day in 2000",
         [](LineCollection& l) { markDatedOn(l, dateKey("01/01/00")); },
         {"README"}},
        {"before an untouched field",
         [](LineCollection& l) { markDatedBefore(l, dateKey(kEmptyDate)); },
         {}},
        {"after an untouched field",
         [](LineCollection& l) { markDatedAfter(l, dateKey(kEmptyDate)); },
         {"A.TXT", "B.BAK", "C.BAT", "README", "D.BA"}},
        {"a day without files", [](LineCollection& l) { markDatedOn(l, dateKey("02/02/02")); }, {}},
    };
    for (const Case& c : cases) {
        LineCollection l = fixture();
        c.apply(l);
        EXPECT_EQ(marked(l), c.expected) << c.what;
    }
}

TEST(SelectCommands, MarksKeptSetOrCleared) {
    LineCollection l = fixture();
    toggleLine(l, 0);  // the directory SRC
    // Adds the files to the marks already there: SRC stays marked, while NOTES.TXT and A stay
    // unmarked because they are directories.
    markAllFiles(l);
    EXPECT_EQ(marked(l), (Names{"SRC", "A.TXT", "B.BAK", "C.BAT", "README", "D.BA"}));
    // Index 3 is A.TXT, marked just above, so the toggle clears it.
    toggleLine(l, 3);
    EXPECT_EQ(marked(l), (Names{"SRC", "B.BAK", "C.BAT", "README", "D.BA"}));
    markEverything(l);
    EXPECT_EQ(marked(l).size(), l.size());
    unmarkAll(l);
    EXPECT_TRUE(marked(l).empty());
    toggleLine(l, 99);  // past the end: nothing
    toggleLine(l, -1);
    EXPECT_TRUE(marked(l).empty());
}

// The two commands treat the focused line differently: marking to the top stops just before it,
// marking to the bottom includes it.
TEST(SelectCommands, AboveAndBelowTheFocusedLine) {
    const int last = static_cast<int>(fixture().size()) - 1;
    struct Case {
        bool toBottom;
        int focused;
        Names expected;
    };
    const Case cases[] = {
        {false, 0, {}},
        {false, 2, {"SRC", "NOTES.TXT"}},
        {true, last, {"D.BA"}},
        {true, 6, {"README", "D.BA"}},
        {true, 0, {"SRC", "NOTES.TXT", "A", "A.TXT", "B.BAK", "C.BAT", "README", "D.BA"}},
    };
    for (const Case& c : cases) {
        LineCollection l = fixture();
        if (c.toBottom)
            markToBottom(l, c.focused);
        else
            markToTop(l, c.focused);
        EXPECT_EQ(marked(l), c.expected) << c.toBottom << " " << c.focused;
    }
    // In an empty list even focus 0 is past the end, and the commands must neither fail nor add
    // lines.
    LineCollection empty = makeLineCollection(0, 0);
    markToBottom(empty, 0);
    markToTop(empty, 0);
    markAllFiles(empty);
    EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace shell
