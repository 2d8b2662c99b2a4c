// List viewers in one and two columns: drawing, keys, focus and scrolling,
// the scroll bar, and the "item chosen" announcement.
#include "platform/ui/list_viewer.h"

#include <gtest/gtest.h>

#include "platform/screen/keys.h"
#include "platform/ui/controls.h"
#include "tests/platform/ui/scripted_app_fixture.h"
#include "tests/platform/ui/ui_test_support.h"

namespace {

using ui::Rect;
using uitest::Script;

// A window shaped like the shell's directory window: the list on rows 3-20
// of the window (screen rows 4-21), columns 1-78, the bar on the right frame.
class ListWindow : public ui::Window {
  public:
    ListWindow(int numCols, int count) : ui::Window(Rect(0, 0, 80, 23), "Directory contents", 0) {
        flags = 0;
        bar = standardScrollBar(ui::kSbVertical | ui::kSbHandleKeyboard);
        list = make<ui::ListBox>(Rect(1, 3, 79, 21), numCols, bar);
        auto items = std::make_unique<ui::StringCollection>();
        for (int i = 0; i < count; ++i) items->insert("line " + std::to_string(i));
        list->newList(std::move(items));
    }
    void handleEvent(ui::Event& ev) override {
        ui::Window::handleEvent(ev);
        if (ev.what == ui::kEvBroadcast && ev.command == ui::kCmListItemSelected) {
            chosen.push_back(static_cast<int>(ev.infoLong));
            clearEvent(ev);
        }
    }
    ui::ScrollBar* bar;
    ui::ListBox* list;
    std::vector<int> chosen;
};

class Lists : public uitest::ScriptedApp<> {
  protected:
    ListWindow* open(int numCols, int count) {
        return app->desktop->insert(std::make_unique<ListWindow>(numCols, count));
    }
    // Runs the application over the script (it ends when the script does).
    void run() { app->run(); }
};

constexpr int kListRow = 1 + 3;  // screen row of the list's first line

TEST_F(Lists, TwoColumnsRunDownTheLeftColumnFirst) {
    ListWindow* w = open(2, 50);
    app->redraw();
    EXPECT_EQ(uitest::cells(kListRow, 1, 10), " line 0  ");
    EXPECT_EQ(uitest::cells(kListRow + 17, 1, 10), " line 17 ");
    EXPECT_EQ(uitest::cells(kListRow, 41, 50), " line 18 ");
    EXPECT_EQ(uitest::cells(kListRow + 17, 41, 50), " line 35 ");
    // Each column is 40 cells wide with its divider in the last one.
    EXPECT_EQ(screen::cell(40, kListRow).ch, 0xB3);
    // The focused line is highlighted across its column, the others not.
    auto focusedAttr = ui::colorOf(ui::WindowPalette::Blue, ui::Role::ListFocused);
    auto normalAttr = ui::colorOf(ui::WindowPalette::Blue, ui::Role::ListNormal);
    EXPECT_EQ(screen::attrAt(5, kListRow), focusedAttr);
    EXPECT_EQ(screen::attrAt(5, kListRow + 1), normalAttr);
    EXPECT_EQ(screen::attrAt(45, kListRow), normalAttr);
    EXPECT_EQ(w->list->focused, 0);
}

TEST_F(Lists, KeysMoveTheFocusAndScroll) {
    struct Case {
        int numCols;
        int start;
        std::uint16_t key;
        int focused;
        int topItem;
    };
    const Case cases[] = {
        // Two columns, 36 lines a page, 100 lines.
        {2, 0, keys::kDown, 1, 0},
        {2, 0, keys::kUp, 0, 0},
        {2, 0, keys::kRight, 18, 0},
        {2, 18, keys::kLeft, 0, 0},
        {2, 20, keys::kRight, 38, 18},  // the next column scrolls into view
        {2, 0, keys::kPgDn, 36, 18},
        {2, 50, keys::kPgUp, 14, 14 - 14 % 18},
        {2, 5, keys::kEnd, 35, 0},
        {2, 40, keys::kHome, 18, 18},
        {2, 5, keys::kCtrlPgDn, 99, 72},
        {2, 99, keys::kCtrlPgUp, 0, 0},
        {2, 99, keys::kDown, 99, 72},
        // One column, 18 lines a page.
        {1, 0, keys::kPgDn, 18, 1},
        {1, 0, keys::kRight, 0, 0},
        {1, 17, keys::kDown, 18, 1},
        {1, 30, keys::kCtrlPgUp, 0, 0},
        {1, 0, keys::kCtrlPgDn, 99, 82},
    };
    for (const Case& c : cases) {
        ListWindow* w = open(c.numCols, 100);
        w->list->focusItemNum(c.start);
        script.keys({c.key});
        run();
        EXPECT_EQ(w->list->focused, c.focused)
            << c.numCols << " cols from " << c.start << " key " << std::hex << c.key;
        EXPECT_EQ(w->list->topItem, c.topItem)
            << c.numCols << " cols from " << c.start << " key " << std::hex << c.key;
        EXPECT_EQ(w->bar->value, w->list->focused);
        app->desktop->destroy(w);
        app->setInputSource(script.source());
    }
}

TEST_F(Lists, SpaceAndDoubleClickAnnounceTheChosenItem) {
    ListWindow* w = open(2, 40);
    script.keys({keys::kDown, keys::kSpace, keys::kEnter})
        .add(uitest::click(45, kListRow + 2))         // single click: focus only
        .add(uitest::click(45, kListRow + 3, true));  // double click: chosen
    run();
    EXPECT_EQ(w->chosen, (std::vector<int>{1, 21}));
    EXPECT_EQ(w->list->focused, 21);
}

TEST_F(Lists, EnterAnnouncesOnlyWhenAsked) {
    ListWindow* w = open(1, 5);
    w->list->chooseOnEnter = true;
    script.keys({keys::kDown, keys::kDown, keys::kEnter});
    run();
    EXPECT_EQ(w->chosen, (std::vector<int>{2}));
}

TEST_F(Lists, TheScrollBarFollowsAndMovesTheFocus) {
    ListWindow* w = open(2, 100);
    // Bar on column 79, rows 2..22 of the screen: arrows at both ends.
    script
        .add(uitest::click(79, 22))  // down arrow
        .add(uitest::click(79, 22))
        .add(uitest::click(79, 1 + 10));  // track below the thumb: a page
    run();
    EXPECT_EQ(w->list->focused, 2 + 36);
    EXPECT_EQ(w->bar->value, 38);
    EXPECT_EQ(screen::cell(79, 2).ch, 0x1E);
    EXPECT_EQ(screen::cell(79, 22).ch, 0x1F);
}

TEST_F(Lists, DraggingTheThumbMovesThroughTheList) {
    ListWindow* w = open(1, 100);
    // The bar's track runs over rows 3..21 of the screen, the thumb on row 3.
    script.add(uitest::click(79, 3));
    screen::InputEvent move = uitest::click(79, 12);
    move.press = false;
    script.add(move);
    move.row = 21;
    move.release = true;
    script.add(move);
    run();
    EXPECT_EQ(w->list->focused, 99);  // the end of the track is the last line
    EXPECT_EQ(w->bar->value, 99);
}

TEST_F(Lists, TheScrollBarTakesKeysTheFocusedViewLeaves) {
    ListWindow* w = open(1, 100);
    // A second selectable view in the window takes the focus; the bar (a
    // post-processing view) then gets the list's keys.
    auto* b = w->make<ui::Button>(Rect(60, 21, 70, 22), "X", 200, ui::kBfNormal);
    b->select();
    script.keys({keys::kDown, keys::kDown, keys::kPgDn});
    run();
    EXPECT_EQ(w->bar->value, 2 + 17);
    EXPECT_EQ(w->list->focused, 19);
}

TEST_F(Lists, EmptyListAndWheel) {
    ListWindow* w = open(1, 0);
    app->redraw();
    EXPECT_EQ(uitest::cells(kListRow, 1, 10), "         ");
    w->list->emptyText = "<empty>";
    app->redraw();
    EXPECT_EQ(uitest::cells(kListRow, 1, 10), " <empty> ");
    w->list->newList(std::make_unique<ui::StringCollection>());
    screen::InputEvent wheel = uitest::click(10, kListRow);
    wheel.press = false;
    wheel.wheel = 1;
    script.add(wheel).keys({keys::kDown, keys::kSpace});
    run();
    EXPECT_EQ(w->list->focused, 0);
    EXPECT_TRUE(w->chosen.empty());  // Space on an empty list chooses nothing

    ListWindow* v = open(1, 20);
    script.add(wheel).add(wheel);
    app->setInputSource(script.source());
    run();
    EXPECT_EQ(v->list->focused, 6);
}

TEST_F(Lists, NewListTakeListAndDataValue) {
    ListWindow* w = open(1, 10);
    w->list->focusItemNum(7);
    ui::DataRecord rec;
    w->list->getData(rec);
    EXPECT_EQ(std::get<std::uint16_t>(rec.at(0)), 7);
    w->list->setData(ui::DataRecord{std::uint16_t(500)}, 0);
    EXPECT_EQ(w->list->focused, 9);  // clamped to the last line
    std::unique_ptr<ui::StringCollection> taken = w->list->takeList();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->size(), 10u);
    EXPECT_EQ(w->list->range, 0);
    EXPECT_EQ(w->list->getText(0, 80), "");
}

}  // namespace
