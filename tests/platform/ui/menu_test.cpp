// The menu bar, its pull-down menus and the status line, driven with keys
// and clicks: commands they produce, dimmed disabled items, help contexts
// choosing the status entries, and the keys those entries bind.
#include "platform/ui/menu.h"

#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "tests/platform/ui/scripted_app_fixture.h"
#include "tests/platform/ui/shell_like_app.h"
#include "tests/platform/ui/ui_test_support.h"

namespace {

using ui::Rect;
using uitest::Script;
using Cmds = std::vector<std::uint16_t>;

// Drives the whole application with scripted events and compares the commands that reach it.
// Command numbers identify menu items and status entries, while help contexts are a separate set
// of numbers: 138 is a context in some tests and a Select menu command in another.
class Menus : public uitest::ScriptedApp<uitest::ShellLikeApp> {
  protected:
    void SetUp() override {
        // The base SetUp has to come first, because the window is made on the desktop of the
        // application it creates.
        ScriptedApp::SetUp();
        window = app->desktop->make<ui::Window>(Rect(0, 0, 80, 23), "Directory contents", 0);
        window->flags = 0;
    }
    // Runs until the script is used up and returns the commands that
    // reached the application.
    Cmds run() {
        // The list grows for as long as the application lives, so without this a test that loops
        // over cases would also see the commands of earlier cases.
        app->commands.clear();
        app->setInputSource(script.source());
        app->run();
        return app->commands;
    }
    // Calls `fn` at the wait for input when `left` events remain.
    void at(std::size_t left, std::function<void()> fn) {
        // The hook outlives this call, so it holds its own copies of `left` and `fn`. It stays
        // installed after the run, while the callbacks refer to the test's locals; a later run
        // must install a new hook before those locals are gone.
        app->idleHook = [this, left, fn] {
            if (script.queue.size() == left) {
                // Drawing first makes `fn` read the state left by the events already handled, not
                // an older screen.
                app->redraw();
                fn();
            }
        };
    }
    // Made by the desktop and not deleted here. Tests set its helpCtx to choose the status line
    // shown while no menu is open.
    ui::Window* window = nullptr;
};

TEST_F(Menus, KeyboardNavigationProducesCommands) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> keys;
        Cmds commands;
    };
    // F10 only highlights a title, so the next Down drops the box with its first item highlighted:
    // F10, Right, Down, Enter gives 107. Alt with a letter drops the box at once, so the same Down
    // already moves to the second item: Alt+A, Down, Enter gives 106.
    const Case cases[] = {
        {"F10 highlights File; Down drops it; Enter chooses the first item",
         {keys::kF10, keys::kDown, keys::kEnter},
         {100}},
        {"arrows in the box",
         {keys::kF10, keys::kDown, keys::kDown, keys::kDown, keys::kEnter},
         {104}},
        {"Up wraps to the last item", {keys::kF10, keys::kDown, keys::kUp, keys::kEnter}, {135}},
        {"Right moves to the next menu",
         {keys::kF10, keys::kRight, keys::kDown, keys::kEnter},
         {107}},
        {"Left wraps to the last menu",
         {keys::kF10, keys::kLeft, keys::kDown, keys::kEnter},
         {125}},
        {"Alt letter drops its menu", {ui::altCode('A'), keys::kDown, keys::kEnter}, {106}},
        {"a hot letter in the box chooses", {ui::altCode('F'), uitest::ch('o')}, {132}},
        {"hot letters ignore case", {ui::altCode('O'), uitest::ch('A')}, {151}},
        {"a title's letter on the bar drops it",
         {keys::kF10, uitest::ch('s'), uitest::ch('o')},
         {153}},
        {"Esc closes the box, then the bar", {keys::kF10, keys::kDown, keys::kEsc, keys::kEsc}, {}},
        {"an item's key works with the menu open", {ui::altCode('F'), keys::kF6}, {107}},
    };
    for (const Case& c : cases) {
        for (auto k : c.keys) script.keys({k});
        EXPECT_EQ(run(), c.commands) << c.name;
        // Choosing an item must close the bar as well as the box; a bar left open would take the
        // first keys of the next case.
        EXPECT_FALSE(app->menuBar->isOpen()) << c.name;
    }
}

TEST_F(Menus, ItemKeysWorkWhileNoDialogIsOpen) {
    struct Case {
        std::uint16_t key;
        Cmds commands;
    };
    // No menu is open here, so even Enter acts as an item's key and gives 147.
    const Case cases[] = {
        {keys::kF2, {100}},        {0x5A00, {149}},
        {keys::kGreyPlus, {134}},  {0x0D2B, {134}},  // a plain '+' stands in for grey +
        {keys::kGreyMinus, {135}}, {keys::kEnter, {147}},
        {0x5700, {153}},           {keys::kF5, {}},  // no item has F5 here
    };
    for (const Case& c : cases) {
        script.keys({c.key});
        EXPECT_EQ(run(), c.commands) << std::hex << c.key;
    }
    // Inside a modal dialog the menu keys do nothing.
    app->commands.clear();
    auto d = std::make_unique<ui::Dialog>(Rect(20, 8, 60, 16), "Sort function");
    d->make<ui::Button>(Rect(5, 5, 15, 7), "~O~k", ui::kCmOK, ui::kBfDefault);
    // F2 and F6 would give 100 and 107 outside the dialog. Esc is needed to end the modal loop,
    // and its answer is Cancel.
    script.keys({keys::kF2, keys::kF6, keys::kEsc});
    app->setInputSource(script.source());
    EXPECT_EQ(app->executeDialog(std::move(d), nullptr), ui::kCmCancel);
    EXPECT_EQ(app->commands, Cmds{});
}

TEST_F(Menus, DisabledCommandsDoNotFireAndAreDrawnDimmed) {
    // These are the commands behind F2 and F6, the two keys sent next.
    ui::disableCommands(ui::CommandSet::of(100, 107));
    script.keys({keys::kF2, keys::kF6});
    EXPECT_EQ(run(), Cmds{});

    // Enter on the dimmed item leaves the menu open; the next item works.
    std::uint8_t dimmed = 0, normal = 0, highlighted = 0;
    std::string row;
    script.keys({ui::altCode('F'), keys::kEnter, keys::kDown, keys::kEnter});
    // Three events remain once Alt+F is handled, so the box is open and Enter has not yet been
    // tried on its first item.
    at(3, [&] {
        // The box drops one column left of "File", at column 0, 28 columns
        // wide (its widest item and key text): items from row 2, text from
        // column 3.
        row = uitest::cells(2, 0, 28);
        // Row 2 holds the first item, both highlighted and disabled, which has a colour of its
        // own. Row 3 holds an enabled item without the highlight.
        dimmed = screen::attrAt(3, 2);
        normal = screen::attrAt(4, 3);
    });
    // Only 103 arrives: Enter on disabled 100 neither fires nor closes the box, so Down and the
    // second Enter still reach the next item.
    EXPECT_EQ(run(), Cmds{103});
    EXPECT_EQ(row, " \xB3 Add to archive      F2 \xB3 ");
    EXPECT_EQ(dimmed, ui::appColor(ui::Role::MenuSelDisabled));
    EXPECT_EQ(normal, ui::appColor(ui::Role::MenuNormal));

    script.keys({ui::altCode('A'), keys::kDown, keys::kEsc, keys::kEsc});
    // Two events remain after Alt+A and Down, so the highlight is on the second item, 106, which
    // is enabled although 107 above it is not.
    at(2, [&] { highlighted = screen::attrAt(8, 3); });
    EXPECT_EQ(run(), Cmds{});
    EXPECT_EQ(highlighted, ui::appColor(ui::Role::MenuSelected));
    (void)dimmed;
}

TEST_F(Menus, TheMenuBarRowAndBoxLook) {
    script.keys({ui::altCode('F'), keys::kEsc, keys::kEsc});
    std::string bar, top, bottom;
    std::uint8_t hot = 0, shadow = 0;
    // The box spans rows 1 to 9 with its frame, and its 28 columns end at column 27, so column 28
    // is the first one of the shadow.
    at(2, [&] {
        bar = uitest::cells(0, 0, 40);
        top = uitest::cells(1, 0, 28);
        bottom = uitest::cells(9, 0, 28);
        hot = screen::attrAt(2, 0);
        shadow = screen::attrAt(28, 5);
    });
    run();
    EXPECT_EQ(bar, "  File  Archive  Select  Options        ");
    EXPECT_EQ(top, " \xDA" + std::string(24, '\xC4') + "\xBF ");
    EXPECT_EQ(bottom, " \xC0" + std::string(24, '\xC4') + "\xD9 ");
    EXPECT_EQ(hot, ui::appColor(ui::Role::MenuSelShortcut));  // "F" of the open title
    EXPECT_EQ(shadow, ui::appColor(ui::Role::Shadow));
}

TEST_F(Menus, TheStatusLineFollowsTheHelpContext) {
    struct Case {
        std::uint16_t windowCtx;
        std::vector<std::uint16_t> keys;  // to reach the state; Esc follow
        std::string line;
    };
    const std::string ctx0 =
        " F1 Help  Alt+X Exit  F10 Main menu  Ins View Archive   Shift+Ins Close Archive ";
    // An open box shows the context of its highlighted item, a bar without a box that of the
    // title. Alt+F and F10 both stand on File, yet expect different lines for that reason.
    const Case cases[] = {
        {0, {}, ctx0},
        {138, {}, " Esc to Close "},
        {150, {}, " Esc to Close  F2 Save "},
        // Menu titles and items: their contexts; 123 has no definition.
        {0, {ui::altCode('F')}, " Add Selected disk files to archive  "},
        {0, {keys::kF10}, " Procceses Selected files in directory "},
        {0, {ui::altCode('S')}, ""},
        {0, {ui::altCode('O')}, " Set compession method, type of files etc. "},
        // "~O~ptions" itself has context 0: the windows' entries.
        {138, {keys::kF10, keys::kLeft}, ctx0},
    };
    for (const Case& c : cases) {
        window->helpCtx = c.windowCtx;
        for (auto k : c.keys) script.keys({k});
        // The two Esc close a box and then the bar, and also mark the moment to look: two events
        // remain just when the case's own keys are used up, even if it has none. Commands they
        // cause are ignored.
        script.keys({keys::kEsc, keys::kEsc});
        std::string line;
        at(2, [&] { line = uitest::cells(24, 0, 80); });
        run();
        std::string expected = c.line;
        // The captured row is the full 80 columns, so shorter texts are padded; the empty one
        // stands for a blank row.
        expected.resize(80, ' ');
        EXPECT_EQ(line, expected) << "context " << c.windowCtx << " keys " << c.keys.size();
    }
}

TEST_F(Menus, StatusKeysWorkOnlyWhileTheirEntryIsShown) {
    struct Case {
        std::uint16_t ctx;
        std::uint16_t key;
        Cmds commands;
    };
    // F2 shows the order of precedence: in context 0 no status entry has it and the menu item
    // gives 100, while in context 150 the status entry wins and gives the save command.
    const Case cases[] = {
        {0, keys::kAltX, {116}},         {0, keys::kF1, {136}},    {0, keys::kIns, {111}},
        {0, keys::kShiftIns, {112}},     {0, keys::kF2, {100}},  // the menu's key
        {138, keys::kAltX, {}},          {138, keys::kEsc, {139}}, {138, keys::kF1, {}},
        {150, keys::kF2, {ui::kCmSave}},  // the editor's save, not "add"
        {150, keys::kEsc, {139}},
    };
    for (const Case& c : cases) {
        window->helpCtx = c.ctx;
        script.keys({c.key});
        EXPECT_EQ(run(), c.commands) << "context " << c.ctx << " key " << std::hex << c.key;
    }
    // An entry of a disabled command does not fire.
    window->helpCtx = 0;
    // Context 0 is the one that shows the Alt+X entry, so the empty result comes from the disabled
    // command and not from a hidden entry.
    ui::disableCommand(116);
    script.keys({keys::kAltX});
    EXPECT_EQ(run(), Cmds{});
}

TEST_F(Menus, F10FromTheStatusLineOpensTheMenu) {
    window->helpCtx = 0;
    // Two Rights go from File past Archive to Select, the first Down drops its box and the second
    // moves to its second item, 147.
    script.keys({keys::kF10, keys::kRight, keys::kRight, keys::kDown, keys::kDown, keys::kEnter});
    EXPECT_EQ(run(), Cmds{147});
}

TEST_F(Menus, CloseOnlyModeLeavesOnlyItsCommand) {
    // As the shell does while a viewer is open: 0 to 255 off, 139 on.
    ui::disableCommands(ui::CommandSet::range(0, 255));
    // The range just disabled includes 139, so enabling it has to come second.
    ui::enableCommand(139);
    window->helpCtx = 138;
    // The first four keys must do nothing. Had one of them opened a menu, Esc would close that
    // instead of reaching the status entry that gives 139.
    script.keys({keys::kF10, ui::altCode('F'), keys::kF2, keys::kEnter, keys::kEsc});
    EXPECT_EQ(run(), Cmds{139});
    EXPECT_FALSE(app->menuBar->isOpen());
}

TEST_F(Menus, ClicksOnMenusAndStatusEntries) {
    struct Case {
        const char* name;
        std::vector<screen::InputEvent> events;
        Cmds commands;
    };
    // Clicks are given as column, row. Archive covers columns 8 to 14 of the bar, and items start
    // on row 2, so a click on row 3 takes its second item, 106. On the status row, column 4 falls
    // in the F1 entry and column 14 in the Alt+X entry.
    const Case cases[] = {
        {"title then item", {uitest::click(10, 0), uitest::click(12, 3)}, {106}},
        {"a click elsewhere closes", {uitest::click(2, 0), uitest::click(60, 12)}, {}},
        {"status entry", {uitest::click(4, 24)}, {136}},
        {"status entry further right", {uitest::click(14, 24)}, {116}},
        {"menu bar beyond the titles", {uitest::click(70, 0)}, {}},
        {"switching titles by clicking",
         {uitest::click(2, 0), uitest::click(17, 0), uitest::click(20, 2)},
         {138}},
    };
    for (const Case& c : cases) {
        for (const auto& e : c.events) script.add(e);
        EXPECT_EQ(run(), c.commands) << c.name;
    }
}

TEST_F(Menus, PostedQuitEndsTheLoop) {
    ui::Application plain;
    plain.init();
    Script s;
    // Alt+X gives the quit command in a plain application, not the 116 of the fixture's one. F1 is
    // there to show whether the loop reads on after quitting.
    s.keys({keys::kAltX, keys::kF1});
    plain.setInputSource(s.source());
    EXPECT_EQ(plain.run(), ui::kCmQuit);
    EXPECT_EQ(s.queue.size(), 1u);  // F1 was never read

    // A command posted before the loop starts is handled before any input is read, so F1 is still
    // queued after this second run.
    ui::postCommand(ui::kCmQuit);
    EXPECT_EQ(plain.run(), ui::kCmQuit);
    EXPECT_EQ(s.queue.size(), 1u);
}

}  // namespace
