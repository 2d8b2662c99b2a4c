// Key names and the headless key-script parser.
#include "platform/screen/key_names.h"

#include <gtest/gtest.h>

#include "platform/screen/keys.h"

namespace {

using screen::ScriptStep;

TEST(KeyNames, TheShellsKeyNamesGiveTheirBiosCodes) {
    struct Case {
        const char* name;
        std::uint16_t code;
    };
    // The high byte is the scan code and the low byte the character: y is 1579 and Y is 1559, one
    // key with two characters. Keys that type nothing, such as F1, have a low byte of 0.
    const Case cases[] = {
        {"F1", 0x3B00},        {"F2", 0x3C00},        {"F10", 0x4400},      {"Alt+F2", 0x6900},
        {"Alt+F4", 0x6B00},    {"Alt+F5", 0x6C00},    {"Alt+F6", 0x6D00},   {"Alt+F7", 0x6E00},
        {"Alt+F8", 0x6F00},    {"Alt+F9", 0x7000},    {"Shift+F4", 0x5700}, {"Shift+F5", 0x5800},
        {"Shift+F6", 0x5900},  {"Shift+F7", 0x5A00},  {"Shift+F8", 0x5B00}, {"Shift+F9", 0x5C00},
        {"Ctrl+F2", 0x5F00},   {"Ctrl+F5", 0x6200},   {"Ctrl+F6", 0x6300},  {"Ctrl+F7", 0x6400},
        {"Ctrl+F8", 0x6500},   {"Ctrl+F9", 0x6600},   {"Alt+X", 0x2D00},    {"Ins", 0x5200},
        {"Shift+Ins", 0x0500}, {"Grey+", 0x4E2B},     {"Grey-", 0x4A2D},    {"Enter", 0x1C0D},
        {"Esc", 0x011B},       {"Space", 0x3920},     {"Up", 0x4800},       {"Down", 0x5000},
        {"PgDn", 0x5100},      {"PgUp", 0x4900},      {"Home", 0x4700},     {"End", 0x4F00},
        {"Tab", 0x0F09},       {"Backspace", 0x0E08}, {"Del", 0x5300},      {"Left", 0x4B00},
        {"Right", 0x4D00},     {"Shift+Tab", 0x0F00}, {"Ctrl+F11", 0x8900}, {"F12", 0x8600},
        {"alt+x", 0x2D00},     {"ctrl+c", 0x2E03},    {"Alt+1", 0x7800},    {"Alt+0", 0x8100},
        {"y", 0x1579},         {"Y", 0x1559},         {"+", 0x0D2B},        {"\\", 0x2B5C},
    };
    for (const Case& c : cases) {
        auto code = screen::keyCodeForName(c.name);
        ASSERT_TRUE(code.has_value()) << c.name;
        EXPECT_EQ(*code, c.code) << c.name;
        // Only the capitalised names of more than one character are checked in the other
        // direction. Names are accepted in any case, so alt+x gives 2D00 as well, but keyName can
        // return only one spelling, Alt+X.
        if (c.name[0] >= 'A' && c.name[0] <= 'Z' && c.name[1] != 0) {
            EXPECT_EQ(screen::keyName(c.code), c.name);
        }
    }
    // A bad name must give no value at all, not a code of 0. The list holds near misses: numbers
    // just outside F1 to F12, a modifier without a key, and pairs that have no code.
    for (const char* bad : {"", "F0", "F13", "Alt+", "Shift+X", "Grey", "Ctrl+1", "\x01", "Fn"}) {
        EXPECT_FALSE(screen::keyCodeForName(bad).has_value()) << bad;
    }
}

TEST(KeyScript, NamesTextsMarksAndPseudoKeys) {
    std::vector<ScriptStep> steps;
    std::string error;
    // Quoted text gives one step for each character, so the first quotes make four: a, space, b
    // and the escaped quote mark. Click makes two, a press and a release, and the empty quotes
    // none, which brings the script to twelve steps.
    ASSERT_TRUE(screen::parseKeyScript(
        "F2  \"a b\\\"\" !Esc\n Swap:A unprotect:e !Swap:b \"\xc3\xa9\" Click:3,24 \"\"", steps,
        error))
        << error;
    // A leading ! sets busy, for pseudo-keys such as Swap too. The drive comes out as a capital
    // however it was written, and is 0 for steps that have none.
    struct Want {
        ScriptStep::Kind kind;
        bool busy;
        std::uint16_t key;
        char drive;
    };
    const Want want[] = {
        {ScriptStep::Kind::Key, false, keys::kF2, 0},
        {ScriptStep::Kind::Key, false, 0x1E61, 0},
        {ScriptStep::Kind::Key, false, keys::kSpace, 0},
        {ScriptStep::Kind::Key, false, 0x3062, 0},
        {ScriptStep::Kind::Key, false, 0x2822, 0},
        {ScriptStep::Kind::Key, true, keys::kEsc, 0},
        {ScriptStep::Kind::SwapDisk, false, 0, 'A'},
        {ScriptStep::Kind::Unprotect, false, 0, 'E'},
        {ScriptStep::Kind::SwapDisk, true, 0, 'B'},
        {ScriptStep::Kind::Key, false, 0x0082, 0},
        {ScriptStep::Kind::Mouse, false, 0, 0},
        {ScriptStep::Kind::Mouse, false, 0, 0},
    };
    // The equal sizes keep want[i] in range in the loop, and steps[10] and steps[11] after it.
    ASSERT_EQ(steps.size(), std::size(want));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].kind, want[i].kind) << i;
        EXPECT_EQ(steps[i].busy, want[i].busy) << i;
        EXPECT_EQ(steps[i].key, want[i].key) << i;
        EXPECT_EQ(steps[i].drive, want[i].drive) << i;
    }
    // Click counts from 0, unlike the terminal's own mouse reports, so row 24 is the last of the
    // 25.
    EXPECT_TRUE(steps[10].mouse.press);
    EXPECT_EQ(steps[10].mouse.col, 3);
    EXPECT_EQ(steps[10].mouse.row, 24);
    EXPECT_TRUE(steps[11].mouse.release);
}

TEST(KeyScript, ShiftWithACursorKeyIsThePlainKeyWithShiftHeld) {
    std::vector<ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(
        screen::parseKeyScript("Shift+Left shift+end Left Shift+F4 !Shift+PgDn", steps, error))
        << error;
    struct Want {
        std::uint16_t key;
        std::uint8_t shifts;
        bool busy;
    };
    // Shift+F4 has a code of its own, so its shifts stay 0. Shift+Left has none and becomes kLeft
    // with 0x02 in shifts; the plain Left after it shows that the Shift does not carry over to the
    // next step.
    const Want want[] = {{keys::kLeft, 0x02, false},
                         {keys::kEnd, 0x02, false},
                         {keys::kLeft, 0, false},
                         {keys::shiftF(4), 0, false},
                         {keys::kPgDn, 0x02, true}};
    ASSERT_EQ(steps.size(), std::size(want));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].key, want[i].key) << i;
        EXPECT_EQ(steps[i].shifts, want[i].shifts) << i;
        EXPECT_EQ(steps[i].busy, want[i].busy) << i;
    }
    EXPECT_FALSE(screen::parseKeyScript("Shift+X", steps, error));
    EXPECT_EQ(error, "key 1: unknown key name 'Shift+X'");
}

TEST(KeyScript, BadScriptsSayWhatIsWrong) {
    struct Case {
        const char* script;
        const char* message;
    };
    // The number in a message counts the script's items from 1, so Foo after F2 is key 2. A
    // pseudo-key with a bad argument is reported whole as an unknown name: column 80 is one past
    // the last, 79.
    const Case cases[] = {
        {"F2 Foo", "key 2: unknown key name 'Foo'"},
        {"\"abc", "key 1: the quoted text has no closing '\"'"},
        {"Swap:1", "key 1: unknown key name 'Swap:1'"},
        {"Click:80,0", "key 1: unknown key name 'Click:80,0'"},
    };
    for (const Case& c : cases) {
        // Both are new for each case, so a message left from the case before cannot pass for this
        // one's.
        std::vector<ScriptStep> steps;
        std::string error;
        EXPECT_FALSE(screen::parseKeyScript(c.script, steps, error)) << c.script;
        EXPECT_EQ(error, c.message);
    }
}

}  // namespace
