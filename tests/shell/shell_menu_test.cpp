// The menu bar and the status line as QUBSHELL.OVL draws them, headless:
// every menu title, item text, shown key and hint, walked through with the
// keyboard and compared with the screen dumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shell/shell_harness.h"

namespace shelltest {
namespace {

// Screen lines are padded with blanks, so the tests trim them before comparing. The expected texts
// must therefore not end in a space, while their leading spaces do count.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

const char kMenuBar[] = "  File  Archive  Select  Comment  Options  Print";
// Also the expected line for the Options and Print titles, which show the same text as the window
// does.
const char kWindowStatus[] =
    " F1 Help  Alt+X Exit  F10 Main menu  Ins View Archive   Shift+Ins Close Archive";

// The texts are compared with the screen as they stand, so a spelling such as "arcive" must stay
// as the program draws it.
struct Item {
    const char* text;    // as drawn, without the hot-key marks
    const char* key;     // shown key, "" for none
    const char* status;  // the status line while the item is highlighted
};

// An empty `status` means that a blank status line is expected, not that the check is left out.
struct Menu {
    const char* title;
    const char* status;  // while the title is highlighted
    std::vector<Item> items;
};

// The order of the menus and their items is part of the expectation: the tests derive both the
// keys they send and the screen they look at from the positions in this table. An item added,
// removed or moved here must match the program's menu, or each later item is compared with the
// wrong screen.
const std::vector<Menu>& menus() {
    static const std::vector<Menu> m = {
        {"File",
         " Procceses Selected files in directory",
         {
             {"Add to archive", "F2", " Add Selected disk files to archive"},
             {"Freshen in archive", "F3",
              " Update matching files in archive that are older than the Selected files"},
             {"Update in arcive", "F4", " Update older files in archive and add new files"},
             {"MVQ", "Alt+F2", " Create Multiple Volume QUB (MVQ) on drive A or B"},
             {"Self-extracting", "Alt+F3", " Create self extracting QUB (EXE) from Selected files"},
             {"Copy", "Alt+F4", " Copy Selected file(s) to another drive/directory"},
             {"Delete", "Alt+F5", " Delete Selected file(s)"},
             {"View", "Shift+F7", " View text file"},
             {"Edit", "Shift+F8", " Edit text file"},
             {"Change dir...", "F5", " Change current drive/directory"},
             {"Down dir...", "+", " Change current directory with focused"},
             {"Up dir...", "-", " Change current directory with parent"},
         }},
        {"Archive",
         " Processes commpressed files in archive",
         {
             {"Extract File(s)", "F6",
              " Extract Selected Files from the archive to the specified directory"},
             {"Extract with path", "F7", " Extract Selected files from the archive with full path"},
             {"Extract MVQ", "F8",
              " Extract all files from focused in Directory window Multiple Volume Archive-MVA"},
             {"Delete in Archive", "Ctrl+F5", " Delete Selected files from the archive"},
             {"Test integrity", "Alt+F6", " Test integrity of archive - extract files to memory"},
         }},
        {"Select",
         "",  // context 123 has no status definition
         {
             {"Select/Unselect focused", "Space Bar", " Select or unselect focused file"},
             {"Select focused & go next", "Enter",
              " Select or unselect focused file and focus next file"},
             {"All files", "F9", " Select all files"},
             {"All files & directories", "Shift+F9", " Select all files and directories"},
             {"Per willcards", "Ctrl+F9", " Select files per willcard"},
             {"Unselect all", "Alt+F9", " UnSelect all files and directories"},
             {"From ... to ...", "",
              " Select all files from specified date to another specified date"},
             {"Before ...", "", " Select all files before specified date"},
             {"After ...", "", " Select all files after specified date"},
             {"Today", "Shift+F4", ""},  // context 153 has no status definition
             {"All to the bottom", "Shift+F5",
              " Select all files from focused to the bottom of list"},
             {"All to the top", "Shift+F6", " Select all files from focused to the top of list"},
         }},
        {"Comment",
         " Processes comment of focused archive/file in archive",
         {
             {"View", "Alt+F7", " View comment of focused archive/file in archive"},
             {"Edit", "Alt+F8", " Edit comment of focused archive/file in archive"},
             {"From file", "", " Get archive comment from text file"},
         }},
        {"Options",
         kWindowStatus,
         {
             {"Preferences", "", " Set compession method, type of files etc."},
             {"Sort", "", " Choose file sorting key and method"},
             {"Password", "", " Set/Clear password wich encrypte archive"},
             {"Filemask", "Ctrl+F2",
              " Set filemask for files to be listed in the Directory window"},
             {"Save", "", " Save all the settings in the Options menu to file QUB.cfg"},
         }},
        {"Print",
         kWindowStatus,
         {
             {"Archive contents", "Ctrl+F6",
              " Print archive contents - the same you seen in archive window"},
             {"Comment", "Ctrl+F7", " Print comment of currently focused archive/file in archive"},
             {"Directory contents", "Ctrl+F8",
              " Print directory contents - the same you seen in directory window"},
         }},
    };
    return m;
}

// The line of the pull-down box that holds `text`: "│ text ... key │".
const std::string* boxLine(const std::vector<std::string>& screen, const std::string& text) {
    // The first match from the top wins. This matters where one text begins another: "All files"
    // also fits the line of "All files & directories", but its own line stands above that one. The
    // border in front keeps a text from matching in the middle of an item.
    for (const std::string& line : screen)
        if (line.find("\u2502 " + text + " ") != std::string::npos) return &line;
    return nullptr;
}

// The first screen shows the state before any menu is opened: the menu bar in row 0, the top
// border of the directory window with its title in row 1, and the status line in row 24.
TEST(ShellMenuBar, MenuBarAndStatusLineOfTheDirectoryWindow) {
    Sandbox box;
    RunResult r = box.shell("Alt+X");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    auto screens = box.screens();
    ASSERT_FALSE(screens.empty());
    // Rows up to 24 are indexed below, so a dump of another size has to end the test here.
    ASSERT_EQ(screens[0].size(), 25u);
    EXPECT_EQ(rtrim(screens[0][0]), kMenuBar);
    EXPECT_EQ(rtrim(screens[0][24]), kWindowStatus);
    EXPECT_NE(screens[0][1].find(" Directory contents "), std::string::npos);
}

// Relies on one screen for each key. Screen 0 is the start, F10 highlights File on screen 1, and
// the five Right keys bring the other titles on screens 2 to 6. Esc then leaves the menu bar so
// that Alt+X can end the program.
TEST(ShellMenuBar, EveryTitleShowsItsStatusLine) {
    Sandbox box;
    RunResult r = box.shell("F10 Right Right Right Right Right Esc Alt+X");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    auto screens = box.screens();
    // One start screen and six titles make 7, the least that the loop may index.
    ASSERT_GE(screens.size(), 7u);
    for (std::size_t m = 0; m < menus().size(); ++m) {
        SCOPED_TRACE(menus()[m].title);
        EXPECT_EQ(rtrim(screens[1 + m][24]), menus()[m].status);
        // The bar's text must stay the same whichever title is highlighted, as the dump is
        // compared by its characters.
        EXPECT_EQ(rtrim(screens[1 + m][0]), kMenuBar);
    }
}

// Builds one long key script from menus() and checks all items in a single run, rather than
// starting the program for each of them.
TEST(ShellMenuBar, EveryItemShowsItsTextKeyAndHint) {
    // F10, Down opens the first menu; Down walks its items; Right opens the
    // next menu on its first item.
    std::string keys = "F10";
    // Each menu takes as many keys as it has items: one to reach its first item and one Down for
    // each further item. File has 12 items, so its Down and 11 more fill screens 2 to 13, and the
    // Right to Archive gives screen 14.
    for (std::size_t m = 0; m < menus().size(); ++m) {
        keys += m == 0 ? " Down" : " Right";
        for (std::size_t i = 1; i < menus()[m].items.size(); ++i) keys += " Down";
    }
    keys += " Esc Esc Alt+X";
    Sandbox box;
    RunResult r = box.shell(keys);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    auto screens = box.screens();
    // Screen 0 is the start and screen 1 has only the title highlighted by F10, so the first item
    // comes with the Down after it.
    std::size_t at = 2;  // the screen with the first item highlighted
    for (const Menu& m : menus()) {
        for (const Item& it : m.items) {
            SCOPED_TRACE(std::string(m.title) + " / " + it.text);
            // Ends the test when the program drew fewer screens than there are items, instead of
            // reading past the list.
            ASSERT_LT(at, screens.size());
            // Advances once for each item, in the same order in which the key script visited them,
            // which keeps table and screens in step.
            const auto& screen = screens[at++];
            EXPECT_EQ(rtrim(screen[24]), it.status);
            const std::string* line = boxLine(screen, it.text);
            ASSERT_NE(line, nullptr);
            // The shown key must stand at the right edge of the box, with one blank before the
            // border. For an item with an empty key nothing is checked here.
            if (*it.key) {
                EXPECT_NE(line->find(std::string(it.key) + " \u2502"), std::string::npos);
            }
        }
    }
}

// Columns [from, to) of a UTF-8 screen line, counted in characters.
std::string columns(const std::string& line, int from, int to) {
    // Byte offsets cannot serve as columns, because a frame character such as ║ takes three bytes
    // but one place on the screen. For "║ A" the columns [2, 3) give "A", although that letter is
    // at byte 4. A line that ends before `from` gives an empty string.
    std::string out;
    int col = 0;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t len = 1;
        unsigned char c = static_cast<unsigned char>(line[i]);
        // The first byte of a character tells its length, tested from the highest range down: ║
        // begins with 0xE2 and so has 3 bytes. The text must be valid UTF-8, since the loop steps
        // over the following bytes without looking at them.
        if (c >= 0xF0)
            len = 4;
        else if (c >= 0xE0)
            len = 3;
        else if (c >= 0xC0)
            len = 2;
        if (col >= from && col < to) out += line.substr(i, len);
        i += len;
        // Counts one column for each character, which holds for the letters, frames and block
        // characters in these dialogs.
        ++col;
    }
    return out;
}

// Opens each dialog by its keys, leaves it with Esc and compares the whole box, including the
// frame, the marks of the default settings and the shadows of the buttons.
TEST(ShellDialogs, OptionsDialogsAsDrawn) {
    struct Case {
        // The keys before Esc open the dialog and fill it in; Esc closes it unconfirmed, and Alt+X
        // ends the program.
        const char* keys;
        // Counted from 0, with `right` one past the last column: 10 to 70 is a box 60 characters
        // wide, and each row must have exactly that width.
        int left, top, right;  // the dialog's screen columns and first row
        // The first row also serves to find the dialog among the screens, so its title must tell
        // it from whatever else is drawn at that place.
        std::vector<std::string> rows;
    } cases[] = {
        {"Alt+O p Esc Alt+X",
         10,
         5,
         70,
         {
             "╔═[■]══════════════════ Preferences ═══════════════════════╗",
             "║                                                          ║",
             "║  Compression Method            Type of files             ║",
             "║   ( ) *NO* Compression          [ ] Hidden/System        ║",
             "║   ( ) Stupid Compression                                 ║",
             "║   ( ) Little Compression       Use two columns           ║",
             "║   (•) Normal Compression        [ ] Directory window     ║",
             "║   ( ) Mama Meia Compression     [ ] Archive window       ║",
             "║                                                          ║",
             "║  File processing                                         ║",
             "║   [ ] Delete after archiving                             ║",
             "║   [X] Query on overwrite                                 ║",
             "║                                                          ║",
             "║                  Ok   ▄       Cancel ▄                   ║",
             "║                ▀▀▀▀▀▀▀▀       ▀▀▀▀▀▀▀▀                   ║",
             "╚══════════════════════════════════════════════════════════╝",
         }},
        {"Alt+O s Esc Alt+X",
         10,
         6,
         70,
         {
             "╔═[■]═════════════════ Sort function ══════════════════════╗",
             "║                                                          ║",
             "║  Sorted by                   Sorting method              ║",
             "║   (•) Not sorted              (•) Ascending              ║",
             "║   ( ) File name               ( ) Descending             ║",
             "║   ( ) File extension                                     ║",
             "║   ( ) Original size                                      ║",
             "║   ( ) Compressed size                                    ║",
             "║   ( ) Date                                               ║",
             "║   ( ) Compession ratio                                   ║",
             "║                                                          ║",
             "║                  Ok   ▄       Cancel ▄                   ║",
             "║                ▀▀▀▀▀▀▀▀       ▀▀▀▀▀▀▀▀                   ║",
             "╚══════════════════════════════════════════════════════════╝",
         }},
        {"Ctrl+F2 Esc Alt+X",
         20,
         9,
         60,
         {
             "╔═[■]════════ Set Filemask ════════════╗",
             "║                                      ║",
             "║  Filemask                            ║",
             "║   *.*                                ║",
             "║                                      ║",
             "║        Ok   ▄       Cancel ▄         ║",
             "║      ▀▀▀▀▀▀▀▀       ▀▀▀▀▀▀▀▀         ║",
             "╚══════════════════════════════════════╝",
         }},
        // The password shows one mask character for each one typed.
        {"Alt+O w \"AB\" Esc Alt+X",
         20,
         9,
         60,
         {
             "╔═[■]════ Please set Password ═════════╗",
             "║                                      ║",
             "║  Password                            ║",
             "║   **                                 ║",
             "║                                      ║",
             "║        Ok   ▄       Cancel ▄         ║",
             "║      ▀▀▀▀▀▀▀▀       ▀▀▀▀▀▀▀▀         ║",
             "╚══════════════════════════════════════╝",
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // A new sandbox for each case, so that neither settings nor screens of the previous dialog
        // are left over.
        Sandbox box;
        RunResult r = box.shell(c.keys);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        auto screens = box.screens();
        // The screen while the dialog waits for Esc: the last one that
        // shows the dialog's top row.
        const std::vector<std::string>* shown = nullptr;
        // A later match replaces an earlier one. The password box needs this: it has the same top
        // row when empty, after "A" and after "B", and only the last of these shows both mask
        // characters. The size is tested first because the row index is valid only in a full
        // screen.
        for (const auto& s : screens)
            if (s.size() == 25 && columns(s[c.top], c.left, c.right) == c.rows[0]) shown = &s;
        // No match means that the dialog did not open or that its top row differs; the rows below
        // could not be read through a null pointer.
        ASSERT_NE(shown, nullptr);
        // Compares row by row without stopping, so one run reports each row that differs. Row 0
        // matched already in the search.
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(columns((*shown)[c.top + i], c.left, c.right), c.rows[i]) << "row " << i;
    }
}

}  // namespace
}  // namespace shelltest
