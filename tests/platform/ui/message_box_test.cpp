// Message boxes: the button answered, the kinds and titles, texts of
// several lines with their leading blanks, and the box in a given rectangle.
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

#include "platform/screen/keys.h"
#include "platform/ui/controls.h"
#include "tests/platform/ui/scripted_app_fixture.h"
#include "tests/platform/ui/ui_test_support.h"

namespace {

using uitest::Script;

class MessageBoxes : public uitest::ScriptedApp<> {
  protected:
    // The screen rows `first` to `last` at the box's first wait.
    void capture(int first, int last, int col1, int col2) {
        app->idleHook = [=, this] {
            if (!rows.empty()) return;
            app->redraw();
            for (int r = first; r <= last; ++r) rows.push_back(uitest::dumpCells(r, col1, col2));
        };
    }
    std::vector<std::string> rows;
};

TEST_F(MessageBoxes, Results) {
    using ui::kMfConfirmation;
    using ui::kMfError;
    using ui::kMfInformation;
    struct Case {
        std::uint16_t options;
        std::vector<screen::InputEvent> events;
        std::uint16_t result;
    };
    const std::uint16_t yesNo = kMfConfirmation | ui::kMfYesButton | ui::kMfNoButton;
    // A 40 x 9 box centred on the desktop: (20,7) on it, (20,8) on the
    // screen; buttons on its row 6, Yes at columns 9-18, No at 21-30.
    const Case cases[] = {
        {kMfInformation | ui::kMfOKButton, {uitest::key(keys::kEnter)}, ui::kCmOK},
        {kMfError | ui::kMfOKButton, {uitest::key(keys::kEsc)}, ui::kCmCancel},
        {yesNo, {uitest::key(keys::kEnter)}, ui::kCmYes},  // Yes has the focus
        {yesNo, {uitest::key(keys::kTab), uitest::key(keys::kEnter)}, ui::kCmNo},
        {yesNo, {uitest::key(ui::altCode('N'))}, ui::kCmNo},
        {yesNo, {uitest::key(uitest::ch('y'))}, ui::kCmYes},
        {yesNo, {uitest::key(keys::kEsc)}, ui::kCmCancel},
        {yesNo, {uitest::click(20 + 21 + 2, 8 + 6)}, ui::kCmNo},
        {yesNo, {uitest::click(20 + 3, 8)}, ui::kCmCancel},  // the close icon
        {kMfConfirmation | ui::kMfYesNoCancel,
         {uitest::key(keys::kShiftTab), uitest::key(keys::kSpace)},
         ui::kCmCancel},
    };
    for (const Case& c : cases) {
        for (const auto& e : c.events) script.add(e);
        app->setInputSource(script.source());
        EXPECT_EQ(ui::messageBox("      Delete Selected file(s)", c.options), c.result);
        EXPECT_TRUE(script.queue.empty());
        script.queue.clear();
    }
}

TEST_F(MessageBoxes, ConfirmationDrawing) {
    script.keys({keys::kEnter});
    capture(8, 17, 20, 62);  // with the shadow's two columns
    ui::messageBox("      Delete Selected file(s)",
                   ui::kMfConfirmation | ui::kMfYesButton | ui::kMfNoButton);
    // 40 x 9 at (20,8) on the screen, buttons centred on row 6.
    const std::vector<std::string> expected = {
        R"(╔═[■]══════════ Confirm ═══════════════╗░░)",
        R"(║                                      ║░░)",
        R"(║        Delete Selected file(s)       ║░░)",
        R"(║                                      ║░░)",
        R"(║                                      ║░░)",
        R"(║                                      ║░░)",
        R"(║           Yes   ▄      No   ▄        ║░░)",
        R"(║          ▀▀▀▀▀▀▀▀    ▀▀▀▀▀▀▀▀        ║░░)",
        R"(╚══════════════════════════════════════╝░░)",
        R"(░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░)",
    };
    EXPECT_EQ(rows, expected);
}

TEST_F(MessageBoxes, ThreeLinesInAGivenRectangle) {
    script.keys({keys::kEnter});
    capture(9, 18, 10, 72);
    EXPECT_EQ(
        ui::messageBoxRect(ui::Rect(10, 8, 70, 18),
                           "                Multiple volume QUB \r        can be created only "
                           "on flopydisk drives \r                and archive must not exist\r",
                           ui::kMfError | ui::kMfOKButton),
        ui::kCmOK);
    const std::vector<std::string> expected = {
        R"(╔═[■]═════════════════════ Error ══════════════════════════╗░░)",
        R"(║                                                          ║░░)",
        R"(║                  Multiple volume QUB                     ║░░)",
        R"(║          can be created only on flopydisk drives         ║░░)",
        R"(║                  and archive must not exist              ║░░)",
        R"(║                                                          ║░░)",
        R"(║                                                          ║░░)",
        R"(║                            OK   ▄                        ║░░)",
        R"(║                          ▀▀▀▀▀▀▀▀                        ║░░)",
        R"(╚══════════════════════════════════════════════════════════╝░░)",
    };
    EXPECT_EQ(rows, expected);
}

TEST_F(MessageBoxes, TitlesOfTheKinds) {
    struct Case {
        std::uint16_t kind;
        const char* title;
    };
    const Case cases[] = {{ui::kMfInformation, " Information "},
                          {ui::kMfError, " Error "},
                          {ui::kMfConfirmation, " Confirm "},
                          {ui::kMfWarning, " Warning "}};
    for (const Case& c : cases) {
        rows.clear();
        script.keys({keys::kEnter});
        app->setInputSource(script.source());
        capture(8, 8, 20, 60);
        ui::messageBox("There is not any Selected file", c.kind | ui::kMfOKButton);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NE(rows[0].find(c.title), std::string::npos) << rows[0];
    }
}

// A dialog that shows a box from its own handler, as the file dialog
// reports a bad name while it runs.
class Asking : public ui::Dialog {
  public:
    Asking(std::uint16_t* answer)
        : ui::Dialog(ui::Rect(20, 8, 60, 16), "Where to put files"), answer_(answer) {}
    void handleEvent(ui::Event& ev) override {
        ui::Dialog::handleEvent(ev);
        if (ev.what == ui::kEvCommand && ev.command == 201) {
            clearEvent(ev);
            *answer_ =
                ui::messageBox("  Target directory not found", ui::kMfError | ui::kMfOKButton);
        }
    }

  private:
    std::uint16_t* answer_;
};

TEST_F(MessageBoxes, ABoxOverARunningDialogGivesItsFocusBack) {
    std::uint16_t answer = 0;
    auto d = std::make_unique<Asking>(&answer);
    d->make<ui::InputLine>(ui::Rect(3, 3, 33, 4), 60);
    d->make<ui::Button>(ui::Rect(5, 5, 15, 7), "~O~k", ui::kCmOK, ui::kBfDefault);
    d->make<ui::Button>(ui::Rect(20, 5, 30, 7), "~T~est", 201, ui::kBfNormal);
    ui::DataRecord data{std::string()};
    // Alt+T shows the box, Enter answers it; the dialog has the keys again,
    // its input line still focused; Enter then presses Ok.
    script.keys({ui::altCode('T'), keys::kEnter}).text("D:\\OUT").keys({keys::kEnter});
    // At the wait after the box: the dialog is the desktop's focused view
    // again (its input line shows the cursor).
    ui::View* dialog = d.get();
    bool focusedAgain = false;
    app->idleHook = [&] {
        if (script.queue.size() == 7)
            focusedAgain = app->desktop->current() == dialog && dialog->getState(ui::kSfFocused);
    };
    EXPECT_EQ(app->executeDialog(std::move(d), &data), ui::kCmOK);
    EXPECT_TRUE(focusedAgain);
    EXPECT_EQ(answer, ui::kCmOK);
    EXPECT_EQ(std::get<std::string>(data.at(0)), "D:\\OUT");
    EXPECT_TRUE(script.queue.empty());
}

TEST_F(MessageBoxes, AnswerableWhileEveryCommandIsDisabled) {
    // The shell's close-only mode: 0 to 255 off, 139 on.
    ui::disableCommands(ui::CommandSet::range(0, 255));
    ui::enableCommand(139);
    ui::CommandSet closeOnly = ui::getCommands();
    script.keys({keys::kEnter});
    EXPECT_EQ(ui::messageBox("       File is too big", ui::kMfError | ui::kMfOKButton), ui::kCmOK);
    EXPECT_TRUE(script.queue.empty());
    EXPECT_EQ(ui::getCommands(), closeOnly);
}

TEST_F(MessageBoxes, FormatsItsTextFromArguments) {
    script.keys({keys::kEnter});
    capture(10, 10, 20, 60);
    ui::messageBox(" %-12s is not QUB archive", {std::string("     FOO.TXT")},
                   ui::kMfInformation | ui::kMfOKButton);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "║        FOO.TXT is not QUB archive    ║");
}

TEST_F(MessageBoxes, WithoutAnApplicationTheAnswerIsCancel) {
    app.reset();
    EXPECT_EQ(ui::messageBox("x", ui::kMfOKButton), ui::kCmCancel);
}

// The box grows for its text as far as the desktop, and a word wider than
// the desktop allows is shortened in its middle.
TEST(MessageBoxFit, WidensForAWordAndGrowsForRows) {
    const ui::Point desktop(80, 23);
    const std::string path = "C:\\HOME\\PROJECTS\\CLIENTS\\ARCHIVED\\NEW\\LETTERS";
    struct Case {
        const char* what;
        std::string text;
        int width, height;
        std::string shown;  // empty: the text as it is
    } cases[] = {
        {"a short text", "There is not any Selected file", 40, 9, ""},
        {"a path wider than 35", "Cannot make directory " + path + ": Path not found",
         static_cast<int>(path.size()) + 1 + 5, 9, ""},
        {"a word wider than the desktop", std::string(100, 'x'), 80, 9,
         std::string(24, 'x') + "..." + std::string(48, 'x')},
        {"many rows",
         std::string(60, ' ') +
             [] {
                 std::string words;
                 for (int i = 0; i < 40; ++i) words += "word ";
                 return words;
             }(),
         40, 12, ""},
    };
    for (const Case& c : cases) {
        const ui::BoxFit fit = ui::fitMessageBox(c.text, desktop);
        EXPECT_EQ(fit.size.x, c.width) << c.what;
        EXPECT_EQ(fit.size.y, c.height) << c.what;
        EXPECT_EQ(fit.text, c.shown.empty() ? c.text : c.shown) << c.what;
    }
}

}  // namespace
