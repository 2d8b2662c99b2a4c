// Windows and dialogs: the drawing of a dialog compared with its expected
// picture, frames, shadows, Tab order, modal results, window commands,
// closing and numbers.
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include "platform/screen/keys.h"
#include "platform/ui/controls.h"
#include "tests/platform/ui/dialogs.h"
#include "tests/platform/ui/scripted_app_fixture.h"
#include "tests/platform/ui/ui_test_support.h"

namespace {

using ui::Rect;
using uitest::Script;

class Windows : public uitest::ScriptedApp<> {};

TEST_F(Windows, PreferencesDialogDrawsAsExpected) {
    auto d = uitest::preferencesDialog();
    ui::DataRecord data{std::uint16_t(3), std::uint16_t(2), std::uint16_t(0), std::uint16_t(1)};
    std::vector<std::string> shown;
    std::vector<std::uint8_t> attrs;
    script.keys({keys::kEnter});
    app->idleHook = [&] {
        app->redraw();
        for (int row = 5; row < 22; ++row) shown.push_back(uitest::dumpCells(row, 10, 72));
        // Frame, label of the focused cluster, plain label, focused radio
        // item, default button face and hot letter, Cancel, the shadows.
        for (auto [c, r] : {std::pair{10, 5},
                            {13, 7},
                            {43, 7},
                            {14, 11},
                            {26, 18},
                            {29, 18},
                            {41, 18},
                            {70, 6},
                            {71, 20},
                            {12, 21},
                            {71, 21},
                            {11, 21}})
            attrs.push_back(screen::attrAt(c, r));
    };
    EXPECT_EQ(app->executeDialog(std::move(d), &data), ui::kCmOK);
    const std::vector<std::string> expected = {
        R"(╔═[■]══════════════════ Preferences ═══════════════════════╗░░)",
        R"(║                                                          ║░░)",
        R"(║  Compression Method            Type of files             ║░░)",
        R"(║   ( ) *NO* Compression          [ ] Hidden/System        ║░░)",
        R"(║   ( ) Stupid Compression                                 ║░░)",
        R"(║   ( ) Little Compression       Use two columns           ║░░)",
        R"(║   (•) Normal Compression        [X] Directory window     ║░░)",
        R"(║   ( ) Mama Meia Compression     [ ] Archive window       ║░░)",
        R"(║                                                          ║░░)",
        R"(║  File processing                                         ║░░)",
        R"(║   [ ] Delete after archiving                             ║░░)",
        R"(║   [X] Query on overwrite                                 ║░░)",
        R"(║                                                          ║░░)",
        R"(║                  Ok   ▄       Cancel ▄                   ║░░)",
        R"(║                ▀▀▀▀▀▀▀▀       ▀▀▀▀▀▀▀▀                   ║░░)",
        R"(╚══════════════════════════════════════════════════════════╝░░)",
        R"(░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░)",
    };
    EXPECT_EQ(shown, expected);
    auto gray = [](ui::Role r) { return ui::colorOf(ui::WindowPalette::Gray, r); };
    const std::vector<std::uint8_t> expectedAttrs = {
        gray(ui::Role::FrameActive),
        gray(ui::Role::LabelSelected),
        gray(ui::Role::LabelNormal),
        gray(ui::Role::ClusterSelected),
        gray(ui::Role::ButtonDefault),
        gray(ui::Role::ButtonShortcut),
        gray(ui::Role::ButtonNormal),
        0x08,
        0x08,
        0x08,
        0x08,
        ui::appColor(ui::Role::Background),
    };
    EXPECT_EQ(attrs, expectedAttrs);
}

TEST_F(Windows, FrameTitleNumberAndIconsFollowTheFlags) {
    auto* w = app->desktop->make<ui::Window>(Rect(0, 0, 30, 6), "Files", 3);
    app->redraw();
    // Active: double frame, close icon, number, zoom icon; resize corner.
    EXPECT_EQ(uitest::dumpCells(1, 0, 30), "╔═[■]══════ Files ═════3═[↑]═╗");
    EXPECT_EQ(uitest::dumpCells(6, 0, 30), "╚═══════════════════════════─┘");
    EXPECT_EQ(screen::attrAt(3, 1), ui::colorOf(ui::WindowPalette::Blue, ui::Role::FrameIcon));
    // Without flags (the shell's windows) and without a number.
    w->flags = 0;
    w->number = ui::kWnNoNumber;
    w->state &= static_cast<std::uint16_t>(~ui::kSfShadow);
    app->redraw();
    EXPECT_EQ(uitest::dumpCells(1, 0, 30), "╔══════════ Files ═══════════╗");
    EXPECT_EQ(screen::attrAt(30, 2), ui::appColor(ui::Role::Background));  // no shadow
    // A second window on top makes the first one passive: single frame.
    app->desktop->make<ui::Window>(Rect(40, 0, 60, 5), "Other", 0);
    app->redraw();
    EXPECT_EQ(uitest::dumpCells(1, 0, 30), "┌────────── Files ───────────┐");
}

TEST_F(Windows, TabOrderIsTheOrderOfInsertion) {
    auto d = std::make_unique<ui::Dialog>(Rect(0, 0, 40, 12), "Tabs");
    auto* a = d->make<ui::InputLine>(Rect(2, 2, 20, 3), 10);
    d->make<ui::StaticText>(Rect(2, 3, 20, 4), "not selectable");
    auto* b = d->make<ui::InputLine>(Rect(2, 4, 20, 5), 10);
    auto* c = d->make<ui::InputLine>(Rect(2, 6, 20, 7), 10);
    d->make<ui::Button>(Rect(2, 8, 12, 10), "~O~k", ui::kCmOK, ui::kBfDefault);
    ui::Dialog* dp = app->desktop->insert(std::move(d));
    EXPECT_EQ(dp->current(), a);  // the first control is focused
    // Each line selects its text when it is entered, so End first to add.
    script.text("1").keys({keys::kTab}).text("2").keys({keys::kTab}).text("3");
    script.keys({keys::kShiftTab, keys::kEnd}).text("x");
    script.keys({keys::kTab, keys::kTab, keys::kTab, keys::kEnd}).text("4");
    script.keys({keys::kEnter});
    EXPECT_EQ(app->desktop->execView(dp), ui::kCmOK);
    EXPECT_EQ(a->text(), "14");
    EXPECT_EQ(b->text(), "2x");
    EXPECT_EQ(c->text(), "3");
    app->desktop->destroy(dp);
}

// A dialog that ends with a command of its own, as the directory dialogs
// end with their buttons.
class OwnCommandDialog : public ui::Dialog {
  public:
    using ui::Dialog::Dialog;
    void handleEvent(ui::Event& ev) override {
        ui::Dialog::handleEvent(ev);
        if (ev.what == ui::kEvCommand && ev.command == 200) {
            endModal(200);
            clearEvent(ev);
        }
    }
};

TEST_F(Windows, ModalDialogsReturnTheirEndingCommand) {
    struct Case {
        std::vector<screen::InputEvent> events;
        std::uint16_t result;
    };
    // The close icon of a dialog at (20,8) on the desktop: screen (23,9).
    const Case cases[] = {
        {{uitest::key(keys::kEsc)}, ui::kCmCancel}, {{uitest::key(keys::kEnter)}, ui::kCmOK},
        {{uitest::click(23, 9)}, ui::kCmCancel},    {{uitest::key(ui::altCode('C'))}, 200},
        {{uitest::click(20 + 21, 1 + 8 + 5)}, 200}, {{}, ui::kCmCancel},  // no input left
    };
    for (const Case& c : cases) {
        auto d = std::make_unique<OwnCommandDialog>(Rect(20, 8, 60, 16), "Ask");
        d->make<ui::Button>(Rect(5, 5, 15, 7), "~O~k", ui::kCmOK, ui::kBfDefault);
        d->make<ui::Button>(Rect(20, 5, 30, 7), "~C~hdir", 200, ui::kBfNormal);
        for (const auto& e : c.events) script.add(e);
        app->setInputSource(script.source());
        EXPECT_EQ(app->executeDialog(std::move(d), nullptr), c.result);
        EXPECT_TRUE(script.queue.empty());
    }
}

TEST_F(Windows, TheFocusedWindowEnablesItsCommandsAndCloses) {
    EXPECT_FALSE(ui::commandEnabled(ui::kCmClose));
    auto* w = app->desktop->make<ui::Window>(Rect(5, 2, 40, 12), "Closable", 1);
    EXPECT_TRUE(ui::commandEnabled(ui::kCmClose));
    EXPECT_TRUE(ui::commandEnabled(ui::kCmZoom));
    EXPECT_EQ(app->desktop->current(), w);
    // Zoom fills the desktop, a second zoom gives the old bounds back.
    w->zoom();
    EXPECT_EQ(w->getBounds(), Rect(0, 0, 80, 23));
    w->zoom();
    EXPECT_EQ(w->getBounds(), Rect(5, 2, 40, 12));
    // A click on the close icon closes (destroys) it.
    script.add(uitest::click(5 + 3, 1 + 2));
    app->run();
    EXPECT_EQ(app->desktop->children().size(), 1u);  // the background alone
    EXPECT_FALSE(ui::commandEnabled(ui::kCmClose));
}

TEST_F(Windows, DraggingTheTitleMovesAndTheCornerResizes) {
    auto* w = app->desktop->make<ui::Window>(Rect(5, 2, 40, 12), "Movable", 0);
    auto drag = [&](int fromX, int fromY, int toX, int toY) {
        script.add(uitest::click(fromX, fromY));
        screen::InputEvent move = uitest::click(toX, toY);
        move.press = false;
        script.add(move);
        move.release = true;
        script.add(move);
    };
    drag(20, 3, 30, 8);  // on the title line: moves by (10,5)
    app->run();
    EXPECT_EQ(w->getBounds(), Rect(15, 7, 50, 17));
    app->setInputSource(script.source());
    drag(49, 17, 59, 19);  // the bottom-right corner: grows by (10,2)
    app->run();
    EXPECT_EQ(w->getBounds(), Rect(15, 7, 60, 19));
    EXPECT_EQ(w->frame->size, w->size);  // the frame follows
    // Without the flags the frame does neither.
    w->flags = 0;
    app->setInputSource(script.source());
    drag(30, 8, 40, 12);
    app->run();
    EXPECT_EQ(w->getBounds(), Rect(15, 7, 60, 19));
}

TEST_F(Windows, AltNumberSelectsTheWindowOfThatNumber) {
    auto* one = app->desktop->make<ui::Window>(Rect(0, 0, 30, 10), "One", 1);
    auto* two = app->desktop->make<ui::Window>(Rect(10, 5, 40, 15), "Two", 2);
    EXPECT_EQ(app->desktop->current(), two);
    script.keys({ui::altCode('1')});
    app->run();
    EXPECT_EQ(app->desktop->current(), one);
    // The selected window comes to the top.
    EXPECT_EQ(app->desktop->at(app->desktop->children().size() - 1), one);
}

TEST_F(Windows, AWindowThatCannotBeSelectedKeepsNoFocus) {
    // The shell makes the directory window unselectable while the archive
    // window lies over it, by clearing its options.
    auto* dir = app->desktop->make<ui::Window>(Rect(0, 0, 80, 23), "Directory contents", 0);
    auto* arc = app->desktop->make<ui::Window>(Rect(1, 1, 80, 23), "Archive contents", 0);
    std::uint16_t saved = dir->options;
    dir->options = 0;
    script.add(uitest::click(0, 10));  // on the directory window's frame
    app->run();
    EXPECT_EQ(app->desktop->current(), arc);
    app->desktop->destroy(arc);
    dir->options = saved;
    dir->select();
    EXPECT_EQ(app->desktop->current(), dir);
}

}  // namespace
