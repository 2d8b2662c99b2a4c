// The application's event loop: commands reach the focused window before
// the application, posted events come before input, the idle hook runs
// before every wait, the cursor follows the focused view, the command set
// change reaches every view, and no sequence of input makes it crash.
#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/screen/keys.h"
#include "platform/ui/controls.h"
#include "platform/ui/list_viewer.h"
#include "platform/ui/message_box.h"
#include "tests/platform/ui/dialogs.h"
#include "tests/platform/ui/scripted_app_fixture.h"
#include "tests/platform/ui/shell_like_app.h"
#include "tests/platform/ui/ui_test_support.h"

namespace {

using ui::Rect;
using uitest::Script;

// A window that handles command 132 itself, as the directory window
// handles copy.
class CopyingWindow : public ui::Window {
  public:
    CopyingWindow() : ui::Window(Rect(0, 0, 80, 23), "Directory contents", 0) {}
    void handleEvent(ui::Event& ev) override {
        ui::Window::handleEvent(ev);
        if (ev.what == ui::kEvCommand && ev.command == 132) {
            ++copies;
            clearEvent(ev);
        }
    }
    int copies = 0;
};

class Loop : public uitest::ScriptedApp<uitest::ShellLikeApp> {};

TEST_F(Loop, CommandsGoToTheFocusedWindowFirst) {
    auto* w = app->desktop->insert(std::make_unique<CopyingWindow>());
    script.keys({0x6B00, keys::kF2});  // Alt+F4 copy, F2 add
    app->run();
    EXPECT_EQ(w->copies, 1);
    EXPECT_EQ(app->commands, (std::vector<std::uint16_t>{100}));
}

TEST_F(Loop, PostedEventsComeBeforeInputInTheirOrder) {
    ui::postCommand(201);
    ui::postCommand(202);
    script.keys({keys::kF2});
    std::vector<std::size_t> waits;
    app->idleHook = [&] { waits.push_back(script.queue.size()); };
    app->run();
    EXPECT_EQ(app->commands, (std::vector<std::uint16_t>{201, 202, 100}));
    // One wait before the key, one that finds the input used up.
    EXPECT_EQ(waits, (std::vector<std::size_t>{1, 0}));
}

TEST_F(Loop, TheCursorFollowsTheFocusedView) {
    ui::InputLine* in = nullptr;
    auto d = uitest::fieldDialog("Set Filemask", 14, 20, "~F~ilemask", 12, &in);
    ui::DataRecord data{std::string("*.TXT")};
    bool shown = false;
    int col = -1, row = -1;
    bool hiddenOnButton = false;
    script.keys({keys::kEnd, keys::kTab, keys::kEnter});
    app->idleHook = [&] {
        if (script.queue.size() == 2) {
            app->redraw();
            shown = screen::cursorVisible();
            col = screen::cursorCol();
            row = screen::cursorRow();
        } else if (script.queue.size() == 1) {
            app->redraw();
            hiddenOnButton = !screen::cursorVisible();
        }
    };
    app->executeDialog(std::move(d), &data);
    EXPECT_TRUE(shown);
    // Input line at (3,3) of a dialog at (20,8) on the desktop (row 1):
    // the text starts one cell in, the cursor after its 5 characters.
    EXPECT_EQ(col, 20 + 3 + 1 + 5);
    EXPECT_EQ(row, 1 + 8 + 3);
    EXPECT_TRUE(hiddenOnButton);
}

TEST_F(Loop, ACommandSetChangeReachesTheButtons) {
    auto* d = app->desktop->make<ui::Dialog>(Rect(20, 8, 60, 16), "Ask");
    auto* b = d->make<ui::Button>(Rect(5, 5, 15, 7), "~R~eplace", 210, ui::kBfNormal);
    EXPECT_FALSE(b->getState(ui::kSfDisabled));
    ui::disableCommand(210);
    script.keys({keys::kF5});  // any key: one pass of the loop
    app->run();
    EXPECT_TRUE(b->getState(ui::kSfDisabled));
    ui::enableCommand(210);
    app->setInputSource(script.source());
    app->run();
    EXPECT_FALSE(b->getState(ui::kSfDisabled));
}

TEST_F(Loop, HelpContextOfTheFocusedViewOrItsWindow) {
    auto* w = app->desktop->make<ui::Window>(Rect(0, 0, 80, 23), "Editor", 0);
    auto* in = w->make<ui::InputLine>(Rect(1, 1, 20, 2), 10);
    w->helpCtx = 150;
    EXPECT_EQ(app->currentHelpCtx(), 150);  // the view has none of its own
    in->helpCtx = 138;
    EXPECT_EQ(app->currentHelpCtx(), 138);
}

// Random keys and clicks over a window with a list and a dialog with
// every control, menus and message boxes: nothing may crash or hang.
TEST_F(Loop, RandomInputNeverBreaksTheLoop) {
    std::mt19937 rng(20261222);
    const std::uint16_t pool[] = {
        keys::kF10,       keys::kEsc,       keys::kEnter,       keys::kTab,
        keys::kShiftTab,  keys::kUp,        keys::kDown,        keys::kLeft,
        keys::kRight,     keys::kHome,      keys::kEnd,         keys::kPgUp,
        keys::kPgDn,      keys::kCtrlPgUp,  keys::kCtrlPgDn,    keys::kSpace,
        keys::kBackspace, keys::kDel,       keys::kIns,         keys::kF2,
        keys::kF6,        keys::kGreyPlus,  keys::kAltX,        ui::altCode('F'),
        ui::altCode('A'), ui::altCode('O'), ui::altCode('S'),   uitest::ch('a'),
        uitest::ch('o'),  uitest::ch('~'),  uitest::ch('\xFF'), 0x1519};
    // The application opens a dialog or a message box for some commands.
    struct Opening : uitest::ShellLikeApp {
        void handleEvent(ui::Event& ev) override {
            if (ev.what == ui::kEvCommand && ev.command == 100) {
                clearEvent(ev);
                ui::DataRecord d{std::uint16_t(1), std::uint16_t(3), std::uint16_t(0),
                                 std::uint16_t(2)};
                executeDialog(uitest::preferencesDialog(), &d);
                return;
            }
            if (ev.what == ui::kEvCommand && ev.command == 107) {
                clearEvent(ev);
                ui::messageBox("Line one\rLine two that is rather long and wraps around",
                               ui::kMfConfirmation | ui::kMfYesNoCancel);
                return;
            }
            uitest::ShellLikeApp::handleEvent(ev);
        }
    };
    Opening a;
    a.init();
    auto* w = a.desktop->make<ui::Window>(Rect(0, 0, 80, 23), "Random", 1);
    auto* bar = w->standardScrollBar(ui::kSbVertical | ui::kSbHandleKeyboard);
    auto* list = w->make<ui::ListBox>(Rect(1, 1, 79, 22), 2, bar);
    auto lines = std::make_unique<ui::StringCollection>();
    for (int i = 0; i < 77; ++i) lines->insert(std::string(static_cast<std::size_t>(i), 'x'));
    list->newList(std::move(lines));
    for (int i = 0; i < 4000; ++i) {
        if (rng() % 4 == 0) {
            screen::InputEvent e = uitest::click(static_cast<int>(rng() % 82) - 1,
                                                 static_cast<int>(rng() % 27) - 1, rng() % 5 == 0);
            if (rng() % 6 == 0) e.wheel = rng() % 2 ? 1 : -1;
            script.add(e);
        } else {
            script.keys({pool[rng() % std::size(pool)]});
        }
    }
    a.setInputSource(script.source());
    // Alt+X quits; run again until the input is used up.
    while (!a.inputEnded()) a.run();
    EXPECT_TRUE(script.queue.empty());
    EXPECT_LE(list->focused, 76);
}

}  // namespace
