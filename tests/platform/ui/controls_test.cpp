// Controls driven through modal dialogs with scripted keys: parameter
// texts, input lines (length limit, selection on entry, password mask),
// radio buttons and check boxes, labels, buttons, data records, Tab order.
#include "platform/ui/controls.h"

#include <gtest/gtest.h>

#include "platform/screen/keys.h"
#include "tests/platform/ui/dialogs.h"
#include "tests/platform/ui/scripted_app_fixture.h"
#include "tests/platform/ui/ui_test_support.h"

namespace {

using ui::DataRecord;
using ui::Rect;
using uitest::Script;

class Controls : public uitest::ScriptedApp<> {};

std::uint16_t word(const DataRecord& r, std::size_t i) {
    return std::get<std::uint16_t>(r.at(i));
}
std::string text(const DataRecord& r, std::size_t i) {
    return std::get<std::string>(r.at(i));
}

TEST(FormatParams, PrintfStyleConversions) {
    using ui::formatParams;
    using V = std::vector<ui::ParamArg>;
    struct Case {
        const char* fmt;
        V args;
        const char* out;
    };
    const Case cases[] = {
        {"Selected files: %-5d bytes: %-9d|", V{12LL, 34567LL},
         "Selected files: 12    bytes: 34567    |"},
        {"Total: %5d file(s)", V{7LL}, "Total:     7 file(s)"},
        {"Ratio: %5s", V{std::string("0.000")}, "Ratio: 0.000"},
        {"[%5s]", V{std::string("ab")}, "[   ab]"},
        {"[%-12s]", V{std::string("README.TXT")}, "[README.TXT  ]"},
        {"[%12s]", V{std::string("README.TXT")}, "[  README.TXT]"},
        {" QUB %-3s or higher", V{std::string("2.3")}, " QUB 2.3 or higher"},
        {"%d%%", V{50LL}, "50%"},
        {"%-5d|", V{-3LL}, "-3   |"},
        {"%.2s", V{std::string("abc")}, "ab"},
        // A missing argument, or one of the other kind, prints nothing.
        {"a%db%sc", V{}, "abc"},
        {"[%5d]", V{std::string("x")}, "[     ]"},
        // Unknown conversions stand as they are; a lone % at the end too.
        {"%q %", V{}, "%q %"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatParams(c.fmt, c.args), c.out) << c.fmt;
    // The path line of the directory window: a 70-wide field.
    std::string path = formatParams("Path %-70s ", V{std::string("C:\\WORK")});
    EXPECT_EQ(path.size(), 5u + 70u + 1u);
    // No format makes more than 255 characters.
    EXPECT_EQ(formatParams("%300s", V{std::string("x")}).size(), 255u);
}

TEST_F(Controls, ParamTextDrawsItsArguments) {
    auto* w = app->desktop->make<ui::Window>(Rect(0, 0, 80, 23), "Directory contents", 0);
    auto* totals = w->make<ui::ParamText>(
        Rect(1, 21, 79, 22), "              Selected files: %-5d           Selected bytes: %-9d");
    totals->setParams(3, 1234567);
    app->redraw();
    std::string expected =
        "              Selected files: 3               Selected bytes: 1234567  ";
    expected.resize(78, ' ');
    EXPECT_EQ(uitest::cells(1 + 21, 1, 79), expected);
}

TEST_F(Controls, StaticTextBreaksLinesKeepsLeadingBlanksAndWraps) {
    auto* w = app->desktop->make<ui::Dialog>(Rect(0, 0, 40, 10), "T");
    w->make<ui::StaticText>(Rect(1, 1, 21, 6), "  one\rtwo three four five six\r\n\x03mid");
    app->redraw();
    // Desktop row 1 + dialog row 1.
    EXPECT_EQ(uitest::cells(2, 1, 21), "  one               ");
    EXPECT_EQ(uitest::cells(3, 1, 21), "two three four five ");
    EXPECT_EQ(uitest::cells(4, 1, 21), "six                 ");
    EXPECT_EQ(uitest::cells(5, 1, 21), "        mid         ");
}

TEST_F(Controls, InputLineLimitSelectionOnEntryAndEditing) {
    ui::InputLine* in = nullptr;
    auto d = uitest::fieldDialog("Set Filemask", 14, 20, "~F~ilemask", 12, &in);
    DataRecord data{std::string("*.*")};
    // The initial text is selected, so typing replaces it; typing past the
    // limit is dropped; Home, Del and Backspace edit.
    script.text("ABCDEFGHIJKLMNOPQRSTUVWXYZ")
        .keys({keys::kHome, keys::kDel, keys::kEnd, keys::kBackspace, keys::kLeft})
        .text("9")
        .keys({keys::kEnter});
    EXPECT_EQ(app->executeDialog(std::move(d), &data), ui::kCmOK);
    EXPECT_EQ(text(data, 0), "BCDEFGHIJKLMNOPQR9S");
}

TEST_F(Controls, CancelLeavesTheDataRecordAlone) {
    auto d = uitest::fieldDialog("Set Filemask", 14, 20, "~F~ilemask", 12);
    DataRecord data{std::string("*.*")};
    script.text("XYZ").keys({keys::kEsc});
    EXPECT_EQ(app->executeDialog(std::move(d), &data), ui::kCmCancel);
    EXPECT_EQ(text(data, 0), "*.*");
}

TEST_F(Controls, PasswordShowsOneMaskCharacterPerCharacter) {
    ui::InputLine* in = nullptr;
    auto d = uitest::fieldDialog("Please set Password", 14, 12, "~P~assword", 12, &in);
    in->setPasswordMask('*');
    ui::Dialog* dp = app->desktop->insert(std::move(d));
    in->setText("old");
    script.text("secret12345678");  // 14 characters, 12 fit
    script.keys({keys::kEnter});
    // Look at the screen at the wait after the last character.
    std::string shown;
    app->idleHook = [&] {
        if (script.queue.size() == 1) {
            app->redraw();
            shown = uitest::cells(1 + 8 + 3, 20 + 3, 20 + 17);
        }
    };
    EXPECT_EQ(app->desktop->execView(dp), ui::kCmOK);
    EXPECT_EQ(in->text(), "secret123456");
    EXPECT_EQ(shown, " ************ ");
    EXPECT_EQ(shown.find('s'), std::string::npos);
    app->desktop->destroy(dp);
}

TEST_F(Controls, RadioButtonsAndCheckBoxesData) {
    auto d = uitest::preferencesDialog();
    DataRecord data{std::uint16_t(3), std::uint16_t(2), std::uint16_t(0), std::uint16_t(1)};
    // Up twice from "Normal" gives "Stupid"; Tab to "File processing",
    // Space toggles "Delete"; Alt+H checks "Hidden/System" and focuses its
    // cluster; Tab to "Use two columns", Down, Space toggles "Archive
    // window"; Enter presses Ok.
    script.keys({keys::kUp, keys::kUp, keys::kTab, keys::kSpace, ui::altCode('H'), keys::kTab})
        .keys({keys::kDown, keys::kSpace, keys::kEnter});
    EXPECT_EQ(app->executeDialog(std::move(d), &data), ui::kCmOK);
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(word(data, 0), 1);      // Stupid Compression
    EXPECT_EQ(word(data, 1), 2 | 1);  // Delete toggled on, Query kept
    EXPECT_EQ(word(data, 2), 1);      // Hidden/System
    EXPECT_EQ(word(data, 3), 1 | 2);  // Archive window toggled on
}

TEST_F(Controls, CheckBoxesBeyondTheSixteenBitsDoNothing) {
    std::vector<std::string> items;
    for (int i = 0; i < 40; ++i) items.push_back("Item " + std::to_string(i));
    auto d = std::make_unique<ui::Dialog>(Rect(0, 0, 80, 23), "Many");
    d->make<ui::CheckBoxes>(Rect(1, 1, 79, 11), items);  // four columns of ten
    DataRecord data{std::uint16_t(0)};
    // Item 1 (Down, Space), item 21 (Right twice, Space), item 31 (Right, Space).
    script.keys({keys::kDown, keys::kSpace, keys::kRight, keys::kRight, keys::kSpace, keys::kRight,
                 keys::kSpace, keys::kEnter});
    d->make<ui::Button>(Rect(1, 20, 11, 22), "~O~k", ui::kCmOK, ui::kBfDefault);
    EXPECT_EQ(app->executeDialog(std::move(d), &data), ui::kCmOK);
    EXPECT_EQ(word(data, 0), 1 << 1);
}

TEST_F(Controls, DataRecordRoundTripInControlOrder) {
    auto d = uitest::preferencesDialog();
    ui::Dialog* dp = app->desktop->insert(std::move(d));
    EXPECT_EQ(dp->dataCount(), 4u);
    DataRecord in{std::uint16_t(4), std::uint16_t(1), std::uint16_t(1), std::uint16_t(3)};
    EXPECT_EQ(dp->setData(in, 0), 4u);
    DataRecord out;
    dp->getData(out);
    EXPECT_EQ(out, in);
    // A short record, or values of the wrong kind, leave the controls alone.
    DataRecord bad{std::string("x")};
    dp->setData(bad, 0);
    out.clear();
    dp->getData(out);
    EXPECT_EQ(out, in);
    app->desktop->destroy(dp);
}

TEST_F(Controls, HotLettersAndLabels) {
    auto d = uitest::preferencesDialog();
    DataRecord data{std::uint16_t(3), std::uint16_t(0), std::uint16_t(0), std::uint16_t(0)};
    // Alt+Q checks "Query on overwrite" from anywhere; Alt+A "Archive
    // window"; then the plain letter D while that check box cluster is
    // focused does nothing (its items are Y and A), and Alt+O presses Ok.
    script.keys({ui::altCode('Q'), ui::altCode('A'), ui::altCode('O')});
    EXPECT_EQ(app->executeDialog(std::move(d), &data), ui::kCmOK);
    EXPECT_EQ(word(data, 1), 2);
    EXPECT_EQ(word(data, 3), 2);

    // A label's hot letter focuses the linked control.
    ui::InputLine* in = nullptr;
    auto f = uitest::fieldDialog("Where to put files", 30, 60, "~T~arget directory", 20, &in);
    DataRecord target{std::string("C:\\")};
    script.keys({keys::kTab, ui::altCode('T')}).text("D:\\OUT").keys({keys::kEnter});
    EXPECT_EQ(app->executeDialog(std::move(f), &target), ui::kCmOK);
    EXPECT_EQ(text(target, 0), "D:\\OUT");
}

TEST_F(Controls, EnterPressesTheFocusedOrDefaultButton) {
    struct Case {
        std::vector<std::uint16_t> keys;
        std::uint16_t result;
    };
    const Case cases[] = {
        {{keys::kEnter}, ui::kCmOK},                              // default button
        {{keys::kTab, keys::kTab, keys::kEnter}, ui::kCmCancel},  // Cancel focused
        {{keys::kTab, keys::kEnter}, ui::kCmOK},                  // Ok focused
        {{keys::kTab, keys::kTab, keys::kSpace}, ui::kCmCancel},
        {{keys::kEsc}, ui::kCmCancel},
        {{keys::kShiftTab, keys::kEnter}, ui::kCmCancel},  // backwards to Cancel
    };
    for (const Case& c : cases) {
        for (auto k : c.keys) script.keys({k});
        auto d = uitest::fieldDialog("Set Filemask", 14, 20, "~F~ilemask", 12);
        EXPECT_EQ(app->executeDialog(std::move(d), nullptr), c.result);
        EXPECT_TRUE(script.queue.empty());
        script.queue.clear();
    }
}

TEST_F(Controls, ButtonOfADisabledCommandIsDrawnDisabledAndDoesNotPress) {
    ui::disableCommand(ui::kCmOK);
    auto d = uitest::fieldDialog("Set Filemask", 14, 20, "~F~ilemask", 12);
    // Enter does nothing (Ok is disabled), so Esc ends the dialog.
    script.keys({keys::kEnter, ui::altCode('O'), keys::kEsc});
    std::uint8_t okAttr = 0;
    app->idleHook = [&] {
        if (script.queue.size() == 3) {
            app->redraw();
            okAttr = screen::attrAt(20 + 5 + 4, 1 + 8 + 5);
        }
    };
    EXPECT_EQ(app->executeDialog(std::move(d), nullptr), ui::kCmCancel);
    EXPECT_EQ(okAttr, ui::colorOf(ui::WindowPalette::Gray, ui::Role::ButtonDisabled));
}

TEST_F(Controls, ClicksOnControls) {
    auto d = uitest::preferencesDialog();
    DataRecord data{std::uint16_t(0), std::uint16_t(0), std::uint16_t(0), std::uint16_t(0)};
    // Dialog at (10,4) on the desktop, which starts on row 1: screen origin
    // (10,5). Click "Mama Meia" (row 3+4), "Hidden/System", then Ok.
    script.add(uitest::click(10 + 3 + 2, 5 + 3 + 4))
        .add(uitest::click(10 + 33 + 2, 5 + 3))
        .add(uitest::click(10 + 15 + 3, 5 + 13));
    EXPECT_EQ(app->executeDialog(std::move(d), &data), ui::kCmOK);
    EXPECT_EQ(word(data, 0), 4);
    EXPECT_EQ(word(data, 2), 1);
}

}  // namespace
