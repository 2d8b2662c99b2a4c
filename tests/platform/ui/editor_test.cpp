// The editor and the file editor: edits by key, auto-indent, overwrite,
// selection and the clipboard, undo, find and replace through the standard
// dialogs, UTF-8 characters kept whole, line ends kept, saving with the
// modified flag, and saves that fail without losing anything.
#include "platform/ui/editor.h"

#include <sys/stat.h>

#include "platform/screen/keys.h"
#include "platform/ui/text_encoding.h"
#include "tests/platform/ui/file_views_fixture.h"

namespace {

using ui::TextPos;
using uitest::FileViewsTest;

constexpr std::uint8_t kShift = 0x02;

class EditorTest : public FileViewsTest {
  protected:
    void SetUp() override {
        FileViewsTest::SetUp();
        ui::setEditorDialog(ui::standardEditorDialog);
        ui::editorFindState() = {};
    }
    void TearDown() override {
        ui::setEditorDialog({});
        FileViewsTest::TearDown();
    }
    ui::EditWindow* openWindow(const char* name) {
        return static_cast<ui::EditWindow*>(
            app->insertWindow(std::make_unique<ui::EditWindow>(app->desktop->getExtent(), name)));
    }
    // An editor on its own, in a window on the desktop.
    ui::Editor* editorWith(std::string_view text) {
        ui::EditWindow* w = openWindow("");
        w->editor->setText(text);
        return w->editor;
    }
    static void press(ui::Editor* e, std::uint16_t key, std::uint8_t shifts = 0) {
        ui::Event ev = ui::Event::makeKey(key);
        ev.shifts = shifts;
        e->handleEvent(ev);
    }
    static void type(ui::Editor* e, std::string_view cp437) {
        for (char c : cp437) press(e, keys::forChar(static_cast<std::uint8_t>(c)));
    }
};

TEST_F(EditorTest, KeysEditTheText) {
    using K = std::vector<std::uint16_t>;
    struct Case {
        const char* name;
        const char* before;
        TextPos at;
        K keys;
        const char* typed;  // typed after the keys
        const char* after;
        TextPos cursor;
    };
    const std::uint16_t ins = keys::kIns, del = keys::kDel, bs = keys::kBackspace,
                        enter = keys::kEnter;
    const Case cases[] = {
        {"typing", "", {0, 0}, {}, "abc", "abc", {0, 3}},
        {"Backspace at a line start joins", "ab\r\ncd", {1, 0}, {bs}, "", "abcd", {0, 2}},
        {"Delete at a line end joins", "ab\ncd\n", {0, 2}, {del}, "", "abcd\n", {0, 2}},
        {"Delete at the very end does nothing", "ab", {0, 2}, {del}, "", "ab", {0, 2}},
        {"Backspace at the very start does nothing", "ab", {0, 0}, {bs}, "", "ab", {0, 0}},
        {"Enter keeps the indentation",
         "  \tfoo\r\nbar",
         {0, 6},
         {enter},
         "x",
         "  \tfoo\r\n  \tx\r\nbar",
         {1, 4}},
        {"Enter in the indentation",
         "    foo",
         {0, 2},
         {enter},
         "",
         "  \r\n  "
         "  foo",
         {1, 2}},
        {"overwrite", "abcd", {0, 1}, {ins}, "XYZW", "aXYZW", {0, 5}},
        {"Home, End and typing", "abc\r\ndef", {1, 1}, {keys::kHome}, ">", "abc\r\n>def", {1, 1}},
        {"Ctrl+End", "abc\r\ndef", {0, 0}, {keys::kCtrlEnd}, "!", "abc\r\ndef!", {1, 4}},
        {"Ctrl+Home", "abc\r\ndef", {1, 2}, {keys::kCtrlHome}, "!", "!abc\r\ndef", {0, 1}},
        {"Up and Down keep the column",
         "abcdef\r\nx\r\nabcdef",
         {0, 4},
         {keys::kDown, keys::kDown},
         "|",
         "abcdef\r\nx\r\nabcd|ef",
         {2, 5}},
        {"a tab counts to its column",
         "\tab\r\n0123456789",
         {1, 9},
         {keys::kUp},
         "|",
         "\ta|b\r\n0123456789",
         {0, 3}},
        {"Ctrl+Y deletes the line",
         "one\ntwo\nthree",
         {1, 1},
         {keys::ctrl('Y')},
         "",
         "one\nthree",
         {1, 0}},
        {"words",
         "foo bar.baz",
         {0, 0},
         {keys::kCtrlRight, keys::kCtrlRight},
         "|",
         "foo bar.|baz",
         {0, 9}},
        {"Left over a line start", "ab\ncd", {1, 0}, {keys::kLeft}, "|", "ab|\ncd", {0, 3}},
        {"Tab inserts a tab", "ab", {0, 1}, {keys::kTab}, "", "a\tb", {0, 2}},
    };
    for (const Case& c : cases) {
        ui::Editor* e = editorWith(c.before);
        e->setCursorPos(c.at);
        for (std::uint16_t k : c.keys) press(e, k);
        type(e, c.typed);
        EXPECT_EQ(e->text(), c.after) << c.name;
        EXPECT_EQ(e->cursorPos(), c.cursor) << c.name;
        app->desktop->destroy(e->owner);
    }
}

TEST_F(EditorTest, LineEndsAreKeptAndNewLinesTakeTheFilesOwn) {
    struct Case {
        const char* before;
        const char* after;  // Enter at the end, then "x"
    };
    const Case cases[] = {
        {"", "\r\nx"},                  // a new text gets CR LF
        {"one", "one\r\nx"},            // so does a text without line ends
        {"a\nb", "a\nb\nx"},            // LF
        {"a\rb", "a\rb\rx"},            // CR
        {"a\nb\r\nc", "a\nb\r\nc\nx"},  // the first line end counts
    };
    for (const Case& c : cases) {
        ui::Editor* e = editorWith(c.before);
        EXPECT_EQ(e->text(), c.before);
        e->setCursorPos({e->lineCount() - 1, e->line(e->lineCount() - 1).text.size()});
        press(e, keys::kEnter);
        type(e, "x");
        EXPECT_EQ(e->text(), c.after) << c.before;
        app->desktop->destroy(e->owner);
    }
}

TEST_F(EditorTest, SelectionCutCopyPasteAndClear) {
    ui::Editor* e = editorWith("alpha beta\r\ngamma");
    // Shift+Right five times selects "alpha"; Ctrl+Ins copies it.
    for (int i = 0; i < 5; ++i) press(e, keys::kRight, kShift);
    EXPECT_EQ(e->selectedText(), "alpha");
    press(e, keys::kCtrlIns);
    // Ctrl+End, Shift+Ins pastes.
    press(e, keys::kCtrlEnd);
    press(e, keys::kShiftIns);
    EXPECT_EQ(e->text(), "alpha beta\r\ngammaalpha");
    // Shift+Home and Shift+Left select across the line end; Shift+Del cuts.
    press(e, keys::kHome, kShift);
    press(e, keys::kLeft, kShift);
    EXPECT_EQ(e->selectedText(), "\r\ngammaalpha");
    press(e, keys::kShiftDel);
    EXPECT_EQ(e->text(), "alpha beta");
    // Typing replaces a selection; Ctrl+Del clears one.
    press(e, keys::kHome, kShift);
    type(e, "new");
    EXPECT_EQ(e->text(), "new");
    press(e, keys::kHome);
    press(e, keys::kShiftIns);
    EXPECT_EQ(e->text(), "\r\ngammaalphanew");
    press(e, keys::kCtrlHome, kShift);
    press(e, keys::kCtrlDel);
    EXPECT_EQ(e->text(), "new");
    // The clipboard is shared by all editors.
    ui::Editor* other = editorWith("x");
    press(other, keys::kEnd);
    press(other, keys::kShiftIns);
    EXPECT_EQ(other->text(), "x\r\ngammaalpha");
}

TEST_F(EditorTest, UndoStepsBackToTheTextAsItWas) {
    const std::string original = "first\nsecond\r\nthird";
    ui::Editor* e = editorWith(original);
    e->setCursorPos({1, 3});
    type(e, "abc");  // one step
    press(e, keys::kEnter);
    type(e, "x");
    press(e, keys::kDel);
    press(e, keys::kIns);
    type(e, "YZ");  // overwrite
    press(e, keys::ctrl('Y'));
    for (int i = 0; i < 3; ++i) press(e, keys::kRight, kShift);
    press(e, keys::kShiftDel);
    std::vector<std::string> seen;
    while (e->undo()) seen.push_back(e->text());
    EXPECT_EQ(e->text(), original);
    EXPECT_EQ(e->cursorPos(), (TextPos{1, 3}));
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[5], "first\nsecabcond\r\nthird");
    // Ctrl+U and Alt+Backspace undo as well.
    type(e, "q");
    press(e, keys::ctrl('U'));
    EXPECT_EQ(e->text(), original);
    type(e, "q");
    press(e, keys::kAltBackspace);
    EXPECT_EQ(e->text(), original);
}

TEST_F(EditorTest, Utf8CharactersAreNeverSplit) {
    // é, the box line ─, a character code page 437 lacks (€), then x.
    ui::Editor* e = editorWith(
        "\xC3\xA9\xE2\x94\x80\xE2\x82\xAC"
        "x\n");
    EXPECT_TRUE(e->utf8());
    app->redraw();
    EXPECT_EQ(uitest::cells(2, 1, 5), "\x82\xC4?x");
    press(e, keys::kRight);
    EXPECT_EQ(e->cursorPos(), (TextPos{0, 2}));
    press(e, keys::kDel);  // the whole ─
    EXPECT_EQ(e->text(),
              "\xC3\xA9\xE2\x82\xAC"
              "x\n");
    press(e, keys::kBackspace);  // the whole é
    EXPECT_EQ(e->text(),
              "\xE2\x82\xAC"
              "x\n");
    // A typed code page 437 character goes in as UTF-8; the others keep
    // their bytes.
    press(e, keys::forChar(0x82));
    EXPECT_EQ(e->text(),
              "\xC3\xA9\xE2\x82\xAC"
              "x\n");
    EXPECT_EQ(e->cursorLocation(), (ui::Point{1, 0}));
    app->desktop->destroy(e->owner);

    // The same byte in a code page 437 text is one character of its own.
    e = editorWith("caf\x82\n");
    EXPECT_FALSE(e->utf8());
    e->setCursorPos({0, 4});
    press(e, keys::kBackspace);
    press(e, keys::forChar(0x82));
    EXPECT_EQ(e->text(), "caf\x82\n");
}

TEST_F(EditorTest, FindAndReplaceWithTheStandardDialogs) {
    ui::Editor* e = editorWith("one two\r\none TWO twofold");
    // Ctrl+Q F: the Find dialog; "two", Enter: found and selected.
    script.text("two").keys({keys::kEnter});
    press(e, keys::ctrl('Q'));
    press(e, 'f');
    EXPECT_TRUE(shown("Text to find"));
    EXPECT_TRUE(shown("Whole words only"));
    EXPECT_EQ(e->selectedText(), "two");
    EXPECT_EQ(e->cursorPos(), (TextPos{0, 7}));
    // Ctrl+L: the next one, whatever its case.
    press(e, keys::ctrl('L'));
    EXPECT_EQ(e->cursorPos(), (TextPos{1, 7}));
    press(e, keys::ctrl('L'));
    EXPECT_EQ(e->cursorPos(), (TextPos{1, 11}));
    // Nothing more: "Search string not found." until Enter.
    script.keys({keys::kEnter});
    press(e, keys::ctrl('L'));
    EXPECT_TRUE(shown("Search string not found."));
    EXPECT_TRUE(script.queue.empty());

    // Whole words only and case sensitive: only "two" of the first line.
    e->setCursorPos({0, 0});
    script.keys({keys::kEnter});  // the texts stay; Enter accepts them
    ui::editorFindState().options = ui::kEfWholeWordsOnly | ui::kEfCaseSensitive;
    press(e, keys::ctrl('Q'));
    press(e, 'F');
    EXPECT_EQ(e->cursorPos(), (TextPos{0, 7}));
    script.keys({keys::kEnter});
    press(e, keys::ctrl('L'));
    EXPECT_TRUE(script.queue.empty());

    // Ctrl+Q A: replace all, asked at each: Yes (Y), No (N), Yes (Enter),
    // then Esc stops.
    ui::editorFindState().options = ui::kEfPromptOnReplace;
    script.text("o").keys({keys::kTab}).text("0").keys({keys::alt('R'), keys::kEnter});
    script.text("y").text("n").keys({keys::kEnter, keys::kEsc});
    press(e, keys::ctrl('Q'));
    press(e, 'a');
    EXPECT_TRUE(shown("Replace this occurrence?"));
    EXPECT_TRUE(script.queue.empty());
    EXPECT_EQ(e->text(), "0ne two\r\n0ne TWO twofold");
    // Without the prompt every one goes at once; one undo step each.
    script.keys({keys::alt('P'), keys::kEnter});
    press(e, keys::ctrl('Q'));
    press(e, 'A');
    EXPECT_EQ(e->text(), "0ne tw0\r\n0ne TW0 tw0f0ld");
    for (int i = 0; i < 4; ++i) e->undo();
    EXPECT_EQ(e->text(), "0ne two\r\n0ne TWO twofold");
}

TEST_F(EditorTest, SavesTheFileAndClearsTheModifiedFlag) {
    fileC("notes.txt", "line one\nline two\r\nend");
    // The shell's close-only mode: the editor enables its own commands
    // while it has the focus, and only then.
    ui::setCommands(ui::CommandSet::of(139));
    ui::EditWindow* w = openWindow("NOTES.TXT");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(ui::commandEnabled(ui::kCmSave));
    EXPECT_TRUE(ui::commandEnabled(ui::kCmFind));
    ui::FileEditor* e = w->editor;
    EXPECT_EQ(e->fileName, "C:\\NOTES.TXT");
    EXPECT_FALSE(e->modified);
    app->redraw();
    EXPECT_NE(uitest::screenRow(1).find(" C:\\NOTES.TXT "), std::string::npos);
    EXPECT_EQ(uitest::cells(2, 1, 9), "line one");

    e->setCursorPos({1, 4});
    type(e, "s");
    EXPECT_TRUE(e->modified);
    app->redraw();
    // The status on the bottom frame: the modified mark, line and column.
    EXPECT_EQ(uitest::cells(23, 2, 16), "\x0F\xCD\xCD\xCD\xCD\xCD 2:6 \xCD\xCD\xCD");
    // F2 gives the save command (the shell's status line binds it); it
    // comes to the editor as a command event.
    app->putEvent(ui::Event::makeCommand(ui::kCmSave));
    ui::Event ev;
    app->getEvent(ev);
    w->handleEvent(ev);
    EXPECT_FALSE(e->modified);
    EXPECT_EQ(uitest::readHostFile(c + "/notes.txt"), "line one\nlines two\r\nend");
    // A shorter text leaves no old bytes behind.
    e->setCursorPos({0, 0});
    for (int i = 0; i < 5; ++i) press(e, keys::kDel);
    EXPECT_TRUE(e->save());
    EXPECT_EQ(uitest::readHostFile(c + "/notes.txt"), "one\nlines two\r\nend");

    app->desktop->destroy(w);
    EXPECT_FALSE(ui::commandEnabled(ui::kCmSave));
    EXPECT_EQ(ui::getCommands(), ui::CommandSet::of(139));
}

TEST_F(EditorTest, ANewFileIsCreatedWhenSaved) {
    ui::EditWindow* w = openWindow("NEW.TXT");
    ASSERT_NE(w, nullptr);
    type(w->editor, "hello");
    press(w->editor, keys::kEnter);
    type(w->editor, "world");
    EXPECT_TRUE(w->editor->save());
    EXPECT_EQ(uitest::readHostFile(c + "/new.txt"), "hello\r\nworld");
}

TEST_F(EditorTest, FailedSavesSaySoAndLoseNothing) {
    // A read-only file: refused by the DOS layer, as DOS refuses it.
    fileC("ro.txt", "keep");
    ::chmod((c + "/ro.txt").c_str(), 0444);
    ui::EditWindow* w = openWindow("RO.TXT");
    ASSERT_NE(w, nullptr);
    type(w->editor, "more ");
    script.keys({keys::kEnter});
    EXPECT_FALSE(w->editor->save());
    EXPECT_TRUE(shown("Error creating file C:\\RO.TXT."));
    EXPECT_TRUE(w->editor->modified);
    EXPECT_EQ(w->editor->text(), "more keep");
    EXPECT_EQ(uitest::readHostFile(c + "/ro.txt"), "keep");
    app->desktop->destroy(w);

    // A disk without room for the longer text: the file stays as it was.
    std::string e = root + "/e";
    ::mkdir(e.c_str(), 0755);
    uitest::writeHostFile(e + "/small.txt", std::string(40, 's'));
    uitest::writeHostFile(root + "/dos.conf", "C: " + c + "\nE: " + e + " capacity=100\n");
    dos::reinit();
    w = openWindow("E:\\SMALL.TXT");
    ASSERT_NE(w, nullptr);
    type(w->editor, std::string(100, 'n'));
    script.keys({keys::kEnter});
    EXPECT_FALSE(w->editor->save());
    EXPECT_TRUE(shown("Error writing file E:\\SMALL.TXT."));
    EXPECT_EQ(uitest::readHostFile(e + "/small.txt"), std::string(40, 's'));
    // Cut back to what fits, it saves.
    for (int i = 0; i < 60; ++i) press(w->editor, keys::kBackspace);
    EXPECT_TRUE(w->editor->save());
    EXPECT_EQ(uitest::readHostFile(e + "/small.txt"), std::string(40, 'n') + std::string(40, 's'));
}

TEST_F(EditorTest, ClosingAModifiedEditorAsksToSave) {
    fileC("a.txt", "a");
    struct Case {
        std::uint16_t answer;  // key in the prompt
        bool closes;
        const char* file;
    };
    const Case cases[] = {
        {keys::alt('Y'), true, "ba"},
        {keys::alt('N'), true, "a"},
        {keys::kEsc, false, "a"},
    };
    for (const Case& k : cases) {
        uitest::writeHostFile(c + "/a.txt", "a");
        ui::EditWindow* w = openWindow("A.TXT");
        type(w->editor, "b");
        script.keys({k.answer});
        EXPECT_EQ(w->valid(ui::kCmClose), k.closes);
        EXPECT_TRUE(shown("C:\\A.TXT has been modified. Save?"));
        EXPECT_EQ(uitest::readHostFile(c + "/a.txt"), k.file);
        app->desktop->destroy(w);
    }
    // Without the standard dialogs the hook answers Cancel: nothing shows.
    ui::setEditorDialog({});
    ui::EditWindow* w = openWindow("A.TXT");
    type(w->editor, "b");
    EXPECT_FALSE(w->valid(ui::kCmClose));
}

TEST_F(EditorTest, AFileThatCannotBeReadMakesTheWindowInvalid) {
    fileC("locked.txt", "x");
    fileC("large.txt", std::string(500, 'l'));
    mkdirC("work");
    setenv("QUB_DOSFAULTS", (c + "/locked.txt=5;memory=400").c_str(), 1);
    dos::reinit();
    struct Case {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"LOCKED.TXT", "Error reading file C:\\LOCKED.TXT."},
        {"WORK", "Error reading file C:\\WORK."},
        {"LARGE.TXT", "Not enough memory for this"},
    };
    for (const Case& k : cases) {
        script.keys({keys::kEnter});
        EXPECT_EQ(openWindow(k.name), nullptr) << k.name;
        EXPECT_TRUE(shown(k.message)) << k.name;
        EXPECT_TRUE(script.queue.empty()) << k.name;
    }
    unsetenv("QUB_DOSFAULTS");
}

TEST_F(EditorTest, ClickPutsTheCursorAndDraggingSelects) {
    ui::Editor* e = editorWith("first line\r\nsecond line");
    // The text starts at screen column 1, row 2.
    auto mouse = [&](std::uint16_t what, int col, int row) {
        ui::Event ev;
        ev.what = what;
        ev.where = {col, row};
        ev.buttons = ui::kMbLeftButton;
        e->handleEvent(ev);
    };
    mouse(ui::kEvMouseDown, 1 + 6, 2);
    EXPECT_EQ(e->cursorPos(), (TextPos{0, 6}));
    EXPECT_FALSE(e->hasSelection());
    mouse(ui::kEvMouseMove, 1 + 6, 3);
    mouse(ui::kEvMouseUp, 1 + 3, 3);
    EXPECT_EQ(e->selectedText(), "line\r\nsec");
    // A move without the button held changes nothing.
    mouse(ui::kEvMouseMove, 1, 2);
    EXPECT_EQ(e->selectedText(), "line\r\nsec");
    // Past the end of the text: the last line.
    mouse(ui::kEvMouseDown, 70, 20);
    EXPECT_EQ(e->cursorPos(), (TextPos{1, 11}));
}

}  // namespace

namespace {

// Random key runs over texts with mixed line ends and UTF-8: the text
// never holds a split character, the cursor stays on a character boundary,
// and undoing everything gives back the very bytes loaded.
TEST_F(EditorTest, RandomEditsKeepCharactersWholeAndUndoToTheOriginal) {
    const std::uint16_t pool[] = {
        keys::kLeft,        keys::kRight,     keys::kUp,          keys::kDown,
        keys::kHome,        keys::kEnd,       keys::kPgUp,        keys::kPgDn,
        keys::kCtrlHome,    keys::kCtrlEnd,   keys::kCtrlLeft,    keys::kCtrlRight,
        keys::kDel,         keys::kBackspace, keys::kEnter,       keys::kIns,
        keys::kTab,         keys::kShiftDel,  keys::kCtrlIns,     keys::kShiftIns,
        keys::kCtrlDel,     keys::ctrl('Y'),  keys::forChar('a'), keys::forChar(0x82),
        keys::forChar(' '),
    };
    const std::string texts[] = {
        "caf\xC3\xA9\r\n\xE2\x94\x80\xE2\x94\x80 line\nlast \xF0\x9F\x98\x80 one\r",
        "plain\r\ntext\r\n\r\n\tindented\r\n",
        "code page \x82\x8A\r\n\xC4\xC4\xC4\r\n",
    };
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (const std::string& original : texts) {
        for (int round = 0; round < 20; ++round) {
            ui::Editor* e = editorWith(original);
            bool utf8 = e->utf8();
            for (int i = 0; i < 60; ++i) {
                std::uint16_t k = pool[next() % std::size(pool)];
                press(e, k, next() % 3 == 0 ? kShift : 0);
                TextPos p = e->cursorPos();
                ASSERT_LT(p.line, e->lineCount());
                ASSERT_LE(p.byte, e->line(p.line).text.size());
                if (utf8) {
                    ASSERT_TRUE(ui::validUtf8Prefix(e->text())) << round << " " << i;
                    const std::string& l = e->line(p.line).text;
                    ASSERT_TRUE(p.byte == l.size() ||
                                (static_cast<std::uint8_t>(l[p.byte]) & 0xC0) != 0x80);
                }
            }
            while (e->undo()) {
            }
            ASSERT_EQ(e->text(), original) << round;
            app->desktop->destroy(e->owner);
        }
    }
}

}  // namespace
