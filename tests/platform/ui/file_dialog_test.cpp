// The file dialog and the change-directory dialog on a private drive
// table, driven by scripted keys: DOS names in the list, moving down into a
// directory and up again, the typed name completed to a full path with the
// wildcard's extension, history lists, drive and directory changes.
#include "platform/ui/file_dialog.h"

#include <utime.h>

#include "platform/screen/keys.h"
#include "platform/ui/chdir_dialog.h"
#include "tests/platform/ui/file_views_fixture.h"

namespace {

using uitest::FileViewsTest;

std::vector<std::string> names(const ui::FileDialog& d) {
    std::vector<std::string> out;
    for (const ui::FileEntry& e : d.fileList->entries) out.push_back(e.name);
    return out;
}

class FileDialogTest : public FileViewsTest {
  protected:
    ui::FileDialog* open(const char* wildcard, std::uint16_t buttons, std::uint16_t histId = 1) {
        return app->desktop->insert(
            std::make_unique<ui::FileDialog>(wildcard, "Archive Name", "~N~ame", buttons, histId));
    }
};

TEST_F(FileDialogTest, ListsDosNamesFilesFirstThenDirectoriesWithoutHiddenOrWorkFiles) {
    fileC("readme.txt");
    fileC("My Report.final.txt");
    fileC("data.qub");
    fileC(".hidden");
    fileC("tmpaqub.&&&");
    mkdirC("work");
    mkdirC("Long Directory Name");
    ui::FileDialog* d = open("*.*", ui::kFdOpenButton);
    std::string alias = dos::aliasName("My Report.final.txt");
    std::string dirAlias = dos::aliasName("Long Directory Name");
    std::vector<std::string> expected{"DATA.QUB", alias, "README.TXT"};
    std::vector<std::string> dirs{dirAlias, "WORK"};
    std::sort(expected.begin(), expected.end());
    std::sort(dirs.begin(), dirs.end());
    expected.insert(expected.end(), dirs.begin(), dirs.end());
    EXPECT_EQ(names(*d), expected);
    EXPECT_EQ(d->directory(), "C:\\");

    // A wildcard lists only what it matches; directories are always listed.
    app->desktop->destroy(d);
    d = open("*.QUB", ui::kFdOKButton | ui::kFdReplaceButton);
    EXPECT_EQ(names(*d), (std::vector<std::string>{"DATA.QUB", dirs[0], dirs[1]}));

    // Drawn: title, the label, the input line showing the wildcard, the two
    // columns with directories marked by a backslash, the buttons and the
    // directory with its wildcard in the information pane.
    script.keys({keys::kEsc});
    EXPECT_EQ(run(d), ui::kCmCancel);
    ASSERT_FALSE(screens.empty());
    const std::string& s = screens.front();
    for (const char* t : {"Archive Name", "Name", "*.QUB", "DATA.QUB", "WORK\\", "OK", "Replace",
                          "Cancel", "C:\\*.QUB", "Files"})
        EXPECT_NE(s.find(t), std::string::npos) << t << "\n" << s;
    app->desktop->destroy(d);
}

TEST_F(FileDialogTest, MovesIntoADirectoryAndUpAgain) {
    fileC("top.qub");
    mkdirC("work");
    fileC("work/inner.qub");
    ui::FileDialog* d = open("*.QUB", ui::kFdOKButton);
    // Tab to the list, Down to WORK, Enter: the input line shows
    // WORK\*.QUB, which the default button takes as a directory to list.
    script.keys({keys::kTab, keys::kDown, keys::kEnter});
    // In C:\WORK: INNER.QUB then "..". Down and Space choose "..".
    script.keys({keys::kTab, keys::kDown, keys::kSpace});
    script.keys({keys::kEsc});
    EXPECT_EQ(run(d), ui::kCmCancel);
    EXPECT_TRUE(shown("C:\\WORK\\*.QUB"));
    EXPECT_TRUE(shown("INNER.QUB"));
    EXPECT_TRUE(shown("..\\"));
    EXPECT_EQ(d->directory(), "C:\\");
    EXPECT_EQ(names(*d), (std::vector<std::string>{"TOP.QUB", "WORK"}));
    app->desktop->destroy(d);
}

TEST_F(FileDialogTest, TypedNameBecomesAFullPathWithTheWildcardsExtension) {
    mkdirC("work");
    fileC("old.qub");
    struct Case {
        const char* wildcard;
        const char* typed;
        const char* full;
    };
    const Case cases[] = {
        {"*.QUB", "new", "C:\\NEW.QUB"},         {"*.QUB", "new.arc", "C:\\NEW.ARC"},
        {"*.QUB", "work\\x", "C:\\WORK\\X.QUB"}, {"*.QUB", "C:\\WORK\\Y", "C:\\WORK\\Y.QUB"},
        {"*.QUB", "d:z", "D:\\Z.QUB"},           {"*.QUB", "old", "C:\\OLD.QUB"},
        {"*.EXE", "sfx", "C:\\SFX.EXE"},         {"*.*", "plain", "C:\\PLAIN"},
        {"*.QUB", "bare.", "C:\\BARE"},
    };
    for (const Case& k : cases) {
        ui::FileDialog* d = open(k.wildcard, ui::kFdOKButton | ui::kFdReplaceButton);
        script.text(k.typed).keys({keys::kEnter});
        EXPECT_EQ(run(d), ui::kCmOK) << k.typed;
        EXPECT_EQ(d->fileName(), k.full) << k.typed;
        app->desktop->destroy(d);
    }
    // The Replace button ends with its own command.
    ui::FileDialog* d = open("*.QUB", ui::kFdOKButton | ui::kFdReplaceButton);
    script.text("old").keys({keys::alt('R')});
    EXPECT_EQ(run(d), ui::kCmReplace);
    EXPECT_EQ(d->fileName(), "C:\\OLD.QUB");
    app->desktop->destroy(d);
}

TEST_F(FileDialogTest, BadNamesAndDirectoriesKeepTheDialogOpenWithAMessage) {
    struct Case {
        const char* typed;
        const char* message;
    };
    const Case cases[] = {
        {"nosuch\\x", "Invalid drive or directory"},
        {"q:\\x", "Invalid drive or directory"},
        {"nosuch\\*.QUB", "Invalid drive or directory"},
        {"much too long name", "Invalid file name."},
        {"a+b", "Invalid file name."},
    };
    for (const Case& k : cases) {
        screens.clear();
        ui::FileDialog* d = open("*.QUB", ui::kFdOKButton);
        // Enter: the message box; Enter closes it; Esc leaves the dialog.
        script.text(k.typed).keys({keys::kEnter, keys::kEnter, keys::kEsc});
        EXPECT_EQ(run(d), ui::kCmCancel) << k.typed;
        EXPECT_TRUE(shown(k.message)) << k.typed;
        app->desktop->destroy(d);
    }
}

TEST_F(FileDialogTest, HistoryListsAreKeptByNumber) {
    ui::FileDialog* d = open("*.QUB", ui::kFdOKButton, 1);
    script.text("first").keys({keys::kEnter});
    EXPECT_EQ(run(d), ui::kCmOK);
    app->desktop->destroy(d);
    d = open("*.QUB", ui::kFdOKButton, 1);
    script.text("second").keys({keys::kEnter});
    EXPECT_EQ(run(d), ui::kCmOK);
    app->desktop->destroy(d);
    ASSERT_EQ(ui::historyCount(1), 2u);
    EXPECT_EQ(ui::historyStr(1, 0), "second");
    EXPECT_EQ(ui::historyStr(1, 1), "first");
    EXPECT_EQ(ui::historyCount(5), 0u);

    // Down opens the list (newest first, then the older one); choosing
    // "first" puts it into the input line.
    d = open("*.QUB", ui::kFdOKButton, 1);
    script.keys({keys::kDown, keys::kDown, keys::kEnter, keys::kEnter});
    EXPECT_EQ(run(d), ui::kCmOK);
    EXPECT_EQ(d->fileName(), "C:\\FIRST.QUB");
    app->desktop->destroy(d);
    EXPECT_EQ(ui::historyStr(1, 0), "first");
    EXPECT_EQ(ui::historyCount(1), 2u);

    // An empty list chooses nothing: the typed text stays.
    d = open("*.QUB", ui::kFdOKButton, 7);
    script.text("typed").keys({keys::kDown, keys::kEnter, keys::kEnter});
    EXPECT_EQ(run(d), ui::kCmOK);
    EXPECT_EQ(d->fileName(), "C:\\TYPED.QUB");
    app->desktop->destroy(d);

    // A list of another number is its own.
    d = open("*.*", ui::kFdOpenButton, 5);
    script.text("edit.txt").keys({keys::kEnter});
    EXPECT_EQ(run(d), ui::kCmOpen);
    app->desktop->destroy(d);
    EXPECT_EQ(ui::historyStr(5, 0), "edit.txt");
    EXPECT_EQ(ui::historyCount(1), 2u);
}

TEST_F(FileDialogTest, WorksWhileEveryOtherCommandIsDisabled) {
    // The shell's close-only mode: all commands off but 139.
    ui::setCommands(ui::CommandSet::of(139));
    ui::FileDialog* d = open("*.*", ui::kFdOpenButton, 5);
    script.text("new.txt").keys({keys::kEnter});
    EXPECT_EQ(run(d), ui::kCmOpen);
    EXPECT_EQ(d->fileName(), "C:\\NEW.TXT");
    app->desktop->destroy(d);
    EXPECT_EQ(ui::getCommands(), ui::CommandSet::of(139));
}

// ---------------------------------------------------- change directory --

class ChDirTest : public FileViewsTest {
  protected:
    ui::ChDirDialog* open() {
        return app->desktop->insert(std::make_unique<ui::ChDirDialog>(ui::kCdNormal, 5));
    }
};

std::vector<std::string> treeTexts(const ui::ChDirDialog& d) {
    std::vector<std::string> out;
    for (const ui::DirEntry& e : d.dirList->entries) out.push_back(e.text);
    return out;
}

TEST_F(ChDirTest, TreeRunsFromTheRootToTheDirectoryAndItsSubdirectories) {
    mkdirC("work");
    mkdirC("work/src");
    mkdirC("work/src/b");
    mkdirC("work/src/a");
    mkdirC("work/src/.git");
    ASSERT_EQ(dos::changeDir("C:\\WORK\\SRC"), dos::kOk);
    ui::ChDirDialog* d = open();
    EXPECT_EQ(treeTexts(*d),
              (std::vector<std::string>{"C:\\", "\xC0\xC4\xC2WORK", "  \xC0\xC4\xC2SRC",
                                        "    \xC3\xC4\xC4"
                                        "A",
                                        "    \xC0\xC4\xC4"
                                        "B",
                                        "D:\\"}));
    EXPECT_EQ(d->dirList->focused, 2);
    // What is no full path shows the root of the current drive.
    for (const char* odd : {"", "C:", "WORK", "\\"})
        EXPECT_EQ(ui::dirTree(odd).at(1).dir, "C:\\WORK") << odd;
    EXPECT_EQ(d->dirInput->text(), "C:\\WORK\\SRC");
    script.keys({keys::kEsc});
    EXPECT_EQ(run(d), ui::kCmCancel);
    for (const char* t : {"Change Directory", "Directory name", "Directory tree", "Chdir", "Revert",
                          "OK", "Cancel", "└─┬WORK"})
        EXPECT_TRUE(shown(t)) << t;
    app->desktop->destroy(d);
    EXPECT_EQ(dos::currentDir(), "C:\\WORK\\SRC");
}

TEST_F(ChDirTest, AcceptingChangesDriveAndDirectory) {
    mkdirC("work");
    ::mkdir((d + "/other").c_str(), 0755);
    struct Case {
        const char* typed;
        char drive;
        const char* dir;
    };
    const Case cases[] = {
        {"work", 'C', "C:\\WORK"}, {"..", 'C', "C:\\"},      {"d:\\other", 'D', "D:\\OTHER"},
        {"c:\\", 'C', "C:\\"},     {"D:", 'D', "D:\\OTHER"},  // a drive alone keeps that drive's
                                                              // directory
    };
    for (const Case& k : cases) {
        ui::ChDirDialog* dlg = open();
        script.text(k.typed).keys({keys::kEnter});
        EXPECT_EQ(run(dlg), ui::kCmOK) << k.typed;
        app->desktop->destroy(dlg);
        EXPECT_EQ(dos::currentDrive(), k.drive) << k.typed;
        EXPECT_EQ(dos::currentDir(), k.dir) << k.typed;
    }
    EXPECT_EQ(ui::historyStr(5, 0), "D:");
}

TEST_F(ChDirTest, ChdirShowsTheFocusedDirectoryAndRevertGoesBack) {
    mkdirC("work");
    mkdirC("work/src");
    ui::ChDirDialog* d = open();
    // Tab to the tree (C:\, WORK, D:\), Down to WORK, Alt+C: the tree and
    // the input line show C:\WORK; Alt+R: back to C:\.
    script.keys({keys::kTab, keys::kDown, keys::alt('C')});
    script.keys({keys::kEsc});
    EXPECT_EQ(run(d), ui::kCmCancel);
    EXPECT_EQ(d->dirInput->text(), "C:\\WORK");
    EXPECT_EQ(d->dirList->entries.at(2).dir, "C:\\WORK\\SRC");
    app->desktop->destroy(d);
    EXPECT_EQ(dos::currentDir(), "C:\\");  // Cancel changes nothing

    d = open();
    script.keys({keys::kTab, keys::kDown, keys::kEnter});  // Enter in the tree: Chdir
    script.keys({keys::alt('R')});
    script.keys({keys::alt('K')});
    EXPECT_EQ(run(d), ui::kCmOK);
    EXPECT_TRUE(shown("C:\\WORK"));
    EXPECT_EQ(d->dirInput->text(), "C:\\");
    app->desktop->destroy(d);
    EXPECT_EQ(dos::currentDir(), "C:\\");

    // OK with the tree moved to a subdirectory and Chdir pressed enters it.
    d = open();
    script.keys(
        {keys::kTab, keys::kDown, keys::alt('C'), keys::kDown, keys::alt('C'), keys::alt('K')});
    EXPECT_EQ(run(d), ui::kCmOK);
    app->desktop->destroy(d);
    EXPECT_EQ(dos::currentDir(), "C:\\WORK\\SRC");
}

TEST_F(ChDirTest, ADirectoryThatCannotBeEnteredKeepsTheDialogOpen) {
    ui::ChDirDialog* d = open();
    script.text("nosuch").keys({keys::kEnter, keys::kEnter, keys::kEsc});
    EXPECT_EQ(run(d), ui::kCmCancel);
    EXPECT_TRUE(shown("Invalid directory"));
    app->desktop->destroy(d);
    EXPECT_EQ(dos::currentDir(), "C:\\");
    EXPECT_EQ(dos::currentDrive(), 'C');
}

}  // namespace

namespace {

// The dialogs as drawn, row by row, on a fixture with one file of a known
// time and one directory.
class DrawnDialogs : public FileViewsTest {
  protected:
    std::vector<std::string> rows(int top, int bottom, int left, int right) {
        std::vector<std::string> out;
        for (int r = top; r <= bottom; ++r) {
            std::string row = uitest::screenRow(r);
            // Columns of UTF-8 text: count characters, not bytes.
            std::string cut;
            int col = 0;
            for (std::size_t i = 0; i < row.size();) {
                std::size_t n = 1;
                unsigned char b = static_cast<unsigned char>(row[i]);
                if (b >= 0xF0)
                    n = 4;
                else if (b >= 0xE0)
                    n = 3;
                else if (b >= 0xC0)
                    n = 2;
                if (col >= left && col <= right) cut += row.substr(i, n);
                i += n;
                ++col;
            }
            out.push_back(cut);
        }
        return out;
    }
};

TEST_F(DrawnDialogs, FileDialogAsDrawn) {
    fileC("readme.txt", std::string(1234, 'r'));
    struct utimbuf t {
        771683640, 771683640
    };  // 15/06/1994 12:34
    ::utime((c + "/readme.txt").c_str(), &t);
    mkdirC("work");
    auto* d = app->desktop->insert(
        std::make_unique<ui::FileDialog>("*.*", "Edit File", "~N~ame", ui::kFdOpenButton, 5));
    app->redraw();
    // The dialog up to the buttons (which are the framework's own), then
    // the information pane in full.
    const std::vector<std::string> expected = {
        "╔═[■]══════════════ Edit File ══════",  "║                                   ",
        "║  Name                             ",  "║   *.*                        ▐↓▌  ",
        "║                                   ",  "║  Files                            ",
        "║   README.TXT    │                 ",  "║   WORK\\         │                 ",
        "║                 │                 ",  "║                 │                 ",
        "║                 │                 ",  "║                 │                 ",
        "║                 │                 ",  "║                 │                 ",
        "║  ◄■▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒►  ",  "║                                   ",
        "║ C:\\*.*                            ", "║ README.TXT        1234  15/06/1994",
        "╚═══════════════════════════════════",
    };
    EXPECT_EQ(rows(3, 21, 15, 50), expected);
    EXPECT_EQ(rows(19, 20, 15, 63),
              (std::vector<std::string>{"║ C:\\*.*                                        ║",
                                        "║ README.TXT        1234  15/06/1994  12:34     ║"}));
    app->desktop->destroy(d);
}

TEST_F(DrawnDialogs, ChangeDirectoryDialogAsDrawn) {
    mkdirC("work");
    mkdirC("work/src");
    ASSERT_EQ(dos::changeDir("C:\\WORK"), dos::kOk);
    auto* d = app->desktop->insert(std::make_unique<ui::ChDirDialog>(ui::kCdNormal, 5));
    app->redraw();
    // Up to the tree's scroll bar; the buttons are the framework's own.
    const std::vector<std::string> expected = {
        "╔═[■]══════════ Change Directory",  "║                               ",
        "║  Directory name               ",  "║   C:\\WORK                   ▐↓",
        "║                               ",  "║  Directory tree               ",
        "║   C:\\                         ", "║   └─┬WORK                     ",
        "║     └──SRC                    ",  "║   D:\\                         ",
        "║                               ",
    };
    EXPECT_EQ(rows(3, 13, 16, 47), expected);
    app->desktop->destroy(d);
}

}  // namespace
