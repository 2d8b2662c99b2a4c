// The text file viewer: lines split at every kind of line end, cut to 255
// characters, tabs expanded, UTF-8 shown through code page 437; scrolling
// over a long file with long lines; a missing file; the memory limits.
#include "platform/ui/file_viewer.h"

#include "platform/screen/keys.h"
#include "tests/platform/ui/file_views_fixture.h"

namespace {

using uitest::FileViewsTest;
using Lines = std::vector<std::string>;

TEST(ViewerLines, SplitsCutsExpandsAndConverts) {
    struct Case {
        const char* name;
        std::string bytes;
        Lines lines;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"LF and a last line without end", "one\ntwo", {"one", "two"}},
        {"CR alone", "one\rtwo\r", {"one", "two"}},
        {"empty lines", "\r\n\n\r\rx", {"", "", "", "", "x"}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        {"tabs to every eighth column", "a\tb\t\tc", {"a       b               c"}},
        {"UTF-8 through code page 437",
         "caf\xC3\xA9 \xE2\x94\x80\xF0\x9F\x98\x80",
         {"caf\x82 \xC4?"}},
        {"not UTF-8: bytes as they are", "caf\xE9 \xC4", {"caf\xE9 \xC4"}},
        {"one line not UTF-8 makes the file code page 437",
         "caf\xC3\xA9\ncaf\xE9",
         {"caf\xC3\xA9", "caf\xE9"}},
        {"control bytes stay", std::string("a\x1A\0b", 4), {std::string("a\x1A\0b", 4)}},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::viewerLines(c.bytes), c.lines) << c.name;

    // Long lines are cut to 255 characters, UTF-8 ones by characters.
    EXPECT_EQ(ui::viewerLines(std::string(300, 'x') + "\nnext"),
              (Lines{std::string(255, 'x'), "next"}));
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "\xC3\xA9";
    EXPECT_EQ(ui::viewerLines(wide), (Lines{std::string(255, '\x82')}));
    // A tab near the end does not push a line past 255.
    EXPECT_EQ(ui::viewerLines(std::string(250, 'x') + "\tyz"),
              (Lines{std::string(250, 'x') + "     "}));
}

class ViewerTest : public FileViewsTest {
  protected:
    ui::FileWindow* openWindow(const char* name) {
        ui::Rect r = app->desktop->getExtent();
        return static_cast<ui::FileWindow*>(
            app->insertWindow(std::make_unique<ui::FileWindow>(r, name)));
    }
    // A row of the window's text area, as CP437 bytes (78 columns).
    std::string textRow(int i) { return uitest::cells(2 + i, 1, 79); }
};

std::string padded(std::string s) {
    s.resize(78, ' ');
    return s;
}

TEST_F(ViewerTest, ScrollsOverALongFileWithLongLines) {
    std::string text;
    for (int i = 1; i <= 500; ++i) {
        std::string line = "line " + std::to_string(i);
        if (i % 100 == 0) line += std::string(300, '0' + static_cast<char>(i / 100));
        text += line + "\r\n";
    }
    fileC("long.txt", text);
    ui::FileWindow* w = openWindow("LONG.TXT");
    ASSERT_NE(w, nullptr);
    ui::FileViewer* v = w->viewer;
    EXPECT_EQ(v->lines.size(), 500u);
    EXPECT_EQ(v->lines[99].size(), 255u);
    EXPECT_FALSE(v->cut);
    app->redraw();
    EXPECT_NE(uitest::screenRow(1).find(" LONG.TXT "), std::string::npos);
    EXPECT_EQ(textRow(0), padded("line 1"));
    EXPECT_EQ(textRow(20), padded("line 21"));

    // The text area is 78 by 21: End shows the last line at the bottom.
    const int rows = 21;
    struct Step {
        std::uint16_t key;
        int top;  // first line shown (1-based)
        int left;
    };
    const Step steps[] = {
        {keys::kDown, 2, 0},
        {keys::kPgDn, 22, 0},
        {keys::kUp, 21, 0},
        {keys::kEnd, 500 - rows + 1, 0},
        {keys::kPgDn, 500 - rows + 1, 0},
        {keys::kHome, 1, 0},
        {keys::kUp, 1, 0},
        {keys::kPgUp, 1, 0},
        {keys::kRight, 1, 1},
        {keys::kCtrlRight, 1, 78},
        {keys::kCtrlRight, 1, 155},
        {keys::kCtrlRight, 1, 255 - 78},
        {keys::kLeft, 1, 255 - 79},
        {keys::kCtrlPgDn, 500 - rows + 1, 0},
        {keys::kCtrlPgUp, 1, 0},
    };
    for (const Step& s : steps) {
        ui::Event ev = ui::Event::makeKey(s.key);
        v->handleEvent(ev);
        EXPECT_EQ(v->delta.y + 1, s.top) << std::hex << s.key;
        EXPECT_EQ(v->delta.x, s.left) << std::hex << s.key;
    }
    // The drawn rows follow: the last page, and a long line scrolled right
    // as far as it goes, so that its last character is in the last column.
    v->scrollTo(0, 500 - rows);
    app->redraw();
    EXPECT_EQ(textRow(rows - 1), padded("line 500" + std::string(70, '5')));
    v->scrollTo(200, 99);
    EXPECT_EQ(v->delta.x, 255 - 78);
    app->redraw();
    EXPECT_EQ(textRow(0), std::string(78, '1'));
    EXPECT_EQ(textRow(1), padded(""));
    app->desktop->destroy(w);
}

TEST_F(ViewerTest, AFileThatCannotBeOpenedSaysSoAndIsNotValid) {
    mkdirC("work");
    fileC("locked.txt", "secret");
    setenv("QUB_DOSFAULTS", (c + "/locked.txt=5").c_str(), 1);
    dos::reinit();
    // The box shows while the program's commands are all off, as in the
    // shell's close-only mode, and Enter still closes it.
    ui::setCommands(ui::CommandSet::of(139));
    for (const char* name : {"NOPE.TXT", "WORK", "LOCKED.TXT", "Q:\\X.TXT"}) {
        script.keys({keys::kEnter});
        EXPECT_EQ(openWindow(name), nullptr) << name;
        EXPECT_TRUE(shown(std::string("Cannot open file ") + name + ".")) << name;
        EXPECT_TRUE(script.queue.empty()) << name;
    }
    EXPECT_EQ(ui::getCommands(), ui::CommandSet::of(139));
    unsetenv("QUB_DOSFAULTS");
}

TEST_F(ViewerTest, StopsReadingWhenMemoryRunsLow) {
    fileC("big.txt", std::string(20000, 'a') + "\n" + std::string(100, 'b'));
    std::string faults = "memory=5000";
    setenv("QUB_DOSFAULTS", faults.c_str(), 1);
    dos::reinit();
    ui::FileWindow* w = openWindow("BIG.TXT");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->viewer->cut);
    EXPECT_EQ(w->viewer->lines, (Lines{std::string(255, 'a')}));
    app->desktop->destroy(w);

    // With next to no memory the viewer is not valid, without a message.
    setenv("QUB_DOSFAULTS", "memory=100", 1);
    dos::reinit();
    EXPECT_EQ(openWindow("BIG.TXT"), nullptr);
    EXPECT_FALSE(shown("Cannot open file"));
    unsetenv("QUB_DOSFAULTS");
}

TEST_F(ViewerTest, StopsAtAMillionLines) {
    fileC("many.txt", std::string(1000005, '\n'));
    ui::FileWindow* w = openWindow("MANY.TXT");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->viewer->lines.size(), ui::kViewerMaxLines);
    EXPECT_TRUE(w->viewer->cut);
    app->desktop->destroy(w);
}

}  // namespace
