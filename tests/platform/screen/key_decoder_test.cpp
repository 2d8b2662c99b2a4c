// The terminal key-sequence decoder: what xterm-like terminals (xterm, VTE,
// konsole, tmux, screen) and the Linux console send, to BIOS codes.
#include "platform/screen/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen/key_names.h"
#include "platform/screen/keys.h"

namespace {

using screen::InputEvent;
using screen::KeyDecoder;
using screen::TermKind;

// All events the bytes give, the pause after them included.
std::vector<InputEvent> decodeAll(TermKind kind, const std::string& bytes) {
    // The clock is passed in as a number, so nothing here sleeps. The first loop takes what is
    // decided at once, the second what only the elapsed pause decides: a lone ESC gives nothing at
    // 1000 and the Esc key at 1000 + kEscPauseMs.
    KeyDecoder d(kind);
    d.feed(bytes, 1000);
    std::vector<InputEvent> out;
    InputEvent ev;
    while (d.next(ev, 1000)) out.push_back(ev);
    while (d.next(ev, 1000 + KeyDecoder::kEscPauseMs)) out.push_back(ev);
    return out;
}

// Four upper-case digits, as the tables write the codes, so that a failed comparison prints 5800
// and not 22528. The largest code, FFFF, needs five of the eight bytes with its end mark.
std::string hex(std::uint16_t code) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", code);
    return b;
}

// The bytes are read as a C string and end at the first zero byte, so a key that sends byte 0
// cannot stand in these tables. Where a hex digit follows the ESC, as in ESC a, the literal must
// be written in two pieces: in one piece, \x1ba would be a single hex escape.
struct Case {
    const char* bytes;
    std::uint16_t code;
};

// Each case gets a new decoder through decodeAll, so no pending bytes reach the next case. A wrong
// number of events ends this helper and skips the rest of its table, but the calling test goes on
// with its next table.
void expectKeys(TermKind kind, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::vector<InputEvent> evs = decodeAll(kind, c.bytes);
        std::string shown;
        for (char ch : std::string(c.bytes)) {
            // ESC is spelled out so that a failure message does not send a live control sequence
            // to the terminal that shows it.
            shown += ch == '\x1b' ? std::string("ESC") : std::string(1, ch);
        }
        // This must stop the helper, not just note a failure: with no events, evs[0] below would
        // be out of range.
        ASSERT_EQ(evs.size(), 1u) << shown;
        EXPECT_EQ(evs[0].type, InputEvent::Type::Key) << shown;
        EXPECT_EQ(hex(evs[0].key), hex(c.code)) << shown << " gave " << screen::keyName(evs[0].key);
    }
}

// Sequences both terminal kinds send alike.
const std::vector<Case> kCommon = {
    {"\x1b[15~", keys::kF5},
    {"\x1b[17~", keys::kF6},
    {"\x1b[18~", keys::kF7},
    {"\x1b[19~", keys::kF8},
    {"\x1b[20~", keys::kF9},
    {"\x1b[21~", keys::kF10},
    {"\x1b[A", keys::kUp},
    {"\x1b[B", keys::kDown},
    {"\x1b[C", keys::kRight},
    {"\x1b[D", keys::kLeft},
    {"\x1bOA", keys::kUp},
    {"\x1bOD", keys::kLeft},
    {"\x1b[1~", keys::kHome},
    {"\x1b[4~", keys::kEnd},
    {"\x1b[2~", keys::kIns},
    {"\x1b[3~", keys::kDel},
    {"\x1b[5~", keys::kPgUp},
    {"\x1b[6~", keys::kPgDn},
    {"\x1b[2;2~", keys::kShiftIns},
    {"\x1b[Z", keys::kShiftTab},
    {"\r", keys::kEnter},
    {"\t", keys::kTab},
    {"\x7f", keys::kBackspace},
    {"\x08", keys::kBackspace},
    {"\x1b", keys::kEsc},
    {" ", keys::kSpace},
    {"\x1bx", keys::kAltX},
    {"\x1bX", keys::kAltX},
    {"\x1b"
     "a",
     0x1E00},
    {"\x1bO", 0x1800},
    {"\x03", 0x2E03},
    {"\x01", 0x1E01},
    {"\x1a", 0x2C1A},
    {"\x1b"
     "1",
     keys::kF1},
    {"\x1b"
     "2",
     keys::kF2},
    {"\x1b"
     "9",
     keys::kF9},
    {"\x1b"
     "0",
     keys::kF10},
    {"\x1bOk", keys::kGreyPlus},
    {"\x1bOm", keys::kGreyMinus},
    {"\x1bOM", keys::kEnter},
    {"+", 0x0D2B},
    {"-", 0x0C2D},
    {"a", 0x1E61},
    {"A", 0x1E41},
    {"\xc3\xa9", 0x0082},
    {"\xe2\x95\x94", 0x00C9},
    {"\x1b[[A", keys::kF1},
    {"\x1b[[E", keys::kF5},
};

// The number after the semicolon is one more than the sum of Shift 1, Alt 2 and Ctrl 4. A key has
// one code, so of two modifiers one wins: 6 is Ctrl and Shift and gives the Ctrl code 5E00, 7 is
// Ctrl and Alt and gives the Alt code 6C00.
const std::vector<Case> kXterm = {
    // F1-F4 and their modified forms.
    {"\x1bOP", keys::kF1},
    {"\x1bOQ", keys::kF2},
    {"\x1bOR", keys::kF3},
    {"\x1bOS", keys::kF4},
    {"\x1b[1;2P", keys::kShiftF1},
    {"\x1b[1;5Q", 0x5F00},
    {"\x1b[1;3S", 0x6B00},
    {"\x1bO2S", 0x5700},
    {"\x1b[1;2S", 0x5700},
    // F5-F12 with Shift, Ctrl, Alt: the shell's keys.
    {"\x1b[15;2~", 0x5800},
    {"\x1b[17;2~", 0x5900},
    {"\x1b[18;2~", 0x5A00},
    {"\x1b[19;2~", 0x5B00},
    {"\x1b[20;2~", 0x5C00},
    {"\x1b[15;5~", 0x6200},
    {"\x1b[17;5~", 0x6300},
    {"\x1b[18;5~", 0x6400},
    {"\x1b[19;5~", 0x6500},
    {"\x1b[20;5~", 0x6600},
    {"\x1b[1;3Q", 0x6900},
    {"\x1b[15;3~", 0x6C00},
    {"\x1b[17;3~", 0x6D00},
    {"\x1b[18;3~", 0x6E00},
    {"\x1b[19;3~", 0x6F00},
    {"\x1b[20;3~", 0x7000},
    {"\x1b[21;3~", 0x7100},
    {"\x1b[23~", keys::kF11},
    {"\x1b[24~", keys::kF12},
    {"\x1b[23;5~", keys::kCtrlF11},
    {"\x1b[24;5~", keys::kCtrlF12},
    {"\x1b[1;6P", 0x5E00},
    {"\x1b[15;7~", 0x6C00},
    // Cursor keys in the other forms and with Ctrl.
    {"\x1b[H", keys::kHome},
    {"\x1b[F", keys::kEnd},
    {"\x1bOH", keys::kHome},
    {"\x1bOF", keys::kEnd},
    {"\x1b[7~", keys::kHome},
    {"\x1b[8~", keys::kEnd},
    {"\x1b[1;5D", keys::kCtrlLeft},
    {"\x1b[1;5C", keys::kCtrlRight},
    {"\x1b[1;5H", keys::kCtrlHome},
    {"\x1b[1;5F", keys::kCtrlEnd},
    {"\x1b[5;5~", keys::kCtrlPgUp},
    {"\x1b[6;5~", keys::kCtrlPgDn},
    {"\x1b[2;5~", keys::kCtrlIns},
    {"\x1b[3;2~", keys::kShiftDel},
    {"\x1b[1;3A", keys::kAltUp},
    {"\x1b[11~", keys::kF1},
    {"\x1b[14~", keys::kF4},
    {"\x1bOj", keys::kGreyStar},
    {"\x1bOo", keys::kGreySlash},
    {"\x1bOl", keys::kGreyPlus},
    {"\x1bOq", 0x4F31},
};

// These cannot be merged with kXterm, because the same bytes mean other keys there: ESC [ 23 ~ is
// Shift+F1 here and F11 there, ESC O S is grey minus here and F4 there.
const std::vector<Case> kConsole = {
    {"\x1b[[B", keys::kF2},       {"\x1b[[C", keys::kF3},       {"\x1b[[D", keys::kF4},
    {"\x1b[23~", keys::kShiftF1}, {"\x1b[24~", 0x5500},         {"\x1b[25~", 0x5600},
    {"\x1b[26~", 0x5700},         {"\x1b[28~", 0x5800},         {"\x1b[29~", 0x5900},
    {"\x1b[31~", 0x5A00},         {"\x1b[32~", 0x5B00},         {"\x1b[33~", 0x5C00},
    {"\x1b[34~", 0x5D00},         {"\x1bOl", keys::kGreyPlus},  {"\x1bOS", keys::kGreyMinus},
    {"\x1bOR", keys::kGreyStar},  {"\x1bOQ", keys::kGreySlash},
};

TEST(KeyDecoder, XtermFamilySequencesGiveBiosCodes) {
    expectKeys(TermKind::Xterm, kCommon);
    expectKeys(TermKind::Xterm, kXterm);
}

TEST(KeyDecoder, LinuxConsoleSequencesGiveBiosCodes) {
    // The shared table runs again under this kind, so a console entry that hides a common sequence
    // fails here.
    expectKeys(TermKind::LinuxConsole, kCommon);
    expectKeys(TermKind::LinuxConsole, kConsole);
}

TEST(KeyDecoder, TermChoosesTheTable) {
    EXPECT_EQ(screen::termKindFor("linux"), TermKind::LinuxConsole);
    for (const char* t : {"xterm", "xterm-256color", "screen", "tmux-256color", "konsole", ""}) {
        EXPECT_EQ(screen::termKindFor(t), TermKind::Xterm) << t;
    }
    // The console keypad's NumLock sends what xterm's F1 sends: nothing on the console.
    EXPECT_TRUE(decodeAll(TermKind::LinuxConsole, "\x1bOP").empty());
}

TEST(KeyDecoder, EscWaitsForThePauseButNotForAFollowingKey) {
    KeyDecoder d(TermKind::Xterm);
    InputEvent ev;
    d.feed("\x1b", 0);
    // ESC may be the key or the start of a sequence, so it is held back. After 10 ms waitMs gives
    // the rest of the pause, and at exactly kEscPauseMs the pause counts as over.
    EXPECT_FALSE(d.next(ev, 10));
    EXPECT_EQ(d.waitMs(10), KeyDecoder::kEscPauseMs - 10);
    EXPECT_TRUE(d.next(ev, KeyDecoder::kEscPauseMs));
    EXPECT_EQ(ev.key, keys::kEsc);
    // With nothing pending the answer is -1, not 0, so that a caller can tell no deadline from one
    // already reached.
    EXPECT_EQ(d.waitMs(0), -1);

    // A sequence split across two reads is one key.
    d.feed("\x1b[1", 0);
    // The decoder keeps the unfinished bytes between feeds. ESC [ 1 and 5;2~ join to ESC [ 15;2 ~,
    // which is Shift+F5, 5800.
    EXPECT_FALSE(d.next(ev, 1));
    d.feed("5;2~", 2);
    ASSERT_TRUE(d.next(ev, 2));
    EXPECT_EQ(ev.key, 0x5800);

    // Two Esc presses: the first at once, the second after its pause.
    d.feed("\x1b\x1b", 0);
    // The second ESC shows that the first begins no sequence, so the first need not wait. Nothing
    // follows the second yet, so it does.
    ASSERT_TRUE(d.next(ev, 0));
    EXPECT_EQ(ev.key, keys::kEsc);
    EXPECT_FALSE(d.next(ev, 1));
    EXPECT_TRUE(d.next(ev, KeyDecoder::kEscPauseMs));
    EXPECT_EQ(ev.key, keys::kEsc);
}

TEST(KeyDecoder, KeysInOneReadComeInOrder) {
    // ESC takes just one letter with it: ESC x is Alt+X, while the a and b after it stay plain
    // keys. The last ESC comes out only in decodeAll's second loop.
    std::vector<InputEvent> evs = decodeAll(TermKind::Xterm, "\x1bOQ\x1bxab\x1b[1;2S\r\x1b");
    std::vector<std::uint16_t> codes;
    for (const auto& e : evs) codes.push_back(e.key);
    EXPECT_EQ(codes, (std::vector<std::uint16_t>{keys::kF2, keys::kAltX, 0x1E61, 0x3062, 0x5700,
                                                 keys::kEnter, keys::kEsc}));
}

TEST(KeyDecoder, JunkAndUnknownSequencesAreDroppedQuietly) {
    struct Case {
        const char* bytes;
        std::size_t events;
    };
    // A dropped sequence must go as a whole, or its digits would turn up as typed keys. The one
    // cut off after 1;2 gives nothing even when the pause is over, not even an Esc.
    const Case cases[] = {
        {"\x1b[I", 0},      // focus in
        {"\x1b[?1;2c", 0},  // a device attributes reply
        {"\x1b[99~", 0},    // no such key
        {"\x1b[1;2", 0},    // cut off
        {"\xff\xfe", 0},    // not UTF-8
        {"\x1b[12345678901234567890123456789012345678901234567890123456789012345678~", 0},
        {"\x1b[1;2\x03", 1},  // broken by a control key: the key survives
    };
    for (const Case& c : cases) {
        // The message skips the first byte, which is ESC in all but the UTF-8 case. So no case may
        // have empty bytes.
        EXPECT_EQ(decodeAll(TermKind::Xterm, c.bytes).size(), c.events) << c.bytes + 1;
    }
}

// A character code page 437 has no byte for is no key that types, but it is
// said, so that the password field can refuse it instead of dropping it.
TEST(KeyDecoder, ACharacterWithoutACodePage437ByteIsSaid) {
    // The middle character is the euro sign. It must keep its place between a and the accented e,
    // whose code 0082 is its code page 437 byte with no scan code.
    std::vector<InputEvent> evs = decodeAll(TermKind::Xterm, "a\xe2\x82\xac\xc3\xa9");
    std::vector<std::uint16_t> codes;
    for (const auto& e : evs) codes.push_back(e.key);
    EXPECT_EQ(codes, (std::vector<std::uint16_t>{0x1E61, keys::kNoCodePage437, 0x0082}));
    std::vector<screen::ScriptStep> steps;
    std::string error;
    // Key scripts follow the same rule, so a headless run can also type a character that has no
    // byte.
    ASSERT_TRUE(screen::parseKeyScript("\"a\xe2\x82\xac\"", steps, error)) << error;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].key, keys::kNoCodePage437);
}

TEST(KeyDecoder, SgrMouseClicksDoubleClicksAndWheel) {
    // One decoder serves the whole test, since a double click is judged against the press before
    // it.
    KeyDecoder d(TermKind::Xterm);
    InputEvent ev;
    // A final M is a press and a final m a release. Reports count columns and rows from 1, events
    // from 0: 11;6 becomes column 10, row 5.
    d.feed("\x1b[<0;11;6M\x1b[<0;11;6m", 100);
    ASSERT_TRUE(d.next(ev, 100));
    EXPECT_EQ(ev.type, InputEvent::Type::Mouse);
    EXPECT_TRUE(ev.press);
    EXPECT_FALSE(ev.doubleClick);
    EXPECT_EQ(ev.col, 10);
    EXPECT_EQ(ev.row, 5);
    EXPECT_EQ(ev.button, 0);
    ASSERT_TRUE(d.next(ev, 100));
    EXPECT_TRUE(ev.release);

    // This press comes 200 ms after the first, in the same cell.
    d.feed("\x1b[<0;11;6M", 300);
    ASSERT_TRUE(d.next(ev, 300));
    EXPECT_TRUE(ev.doubleClick);

    // Too late, or elsewhere: a single click.
    d.feed("\x1b[<0;11;6M", 2000);
    ASSERT_TRUE(d.next(ev, 2000));
    EXPECT_FALSE(ev.doubleClick);
    // Only 100 ms have passed since the last press, so the time would do for a double click; the
    // column, 12 instead of 11, rules it out.
    d.feed("\x1b[<0;12;6M", 2100);
    ASSERT_TRUE(d.next(ev, 2100));
    EXPECT_FALSE(ev.doubleClick);

    // In order: button 2 in the first cell, wheel up (64, given as -1), wheel down (65, given as
    // 1), a press in column 200, and a motion report, which has 32 added to its button.
    d.feed("\x1b[<2;1;1M\x1b[<64;5;5M\x1b[<65;5;5M\x1b[<0;200;5M\x1b[<32;5;5M", 5000);
    ASSERT_TRUE(d.next(ev, 5000));
    EXPECT_EQ(ev.button, 2);
    EXPECT_EQ(ev.col, 0);
    ASSERT_TRUE(d.next(ev, 5000));
    EXPECT_EQ(ev.wheel, -1);
    ASSERT_TRUE(d.next(ev, 5000));
    EXPECT_EQ(ev.wheel, 1);
    EXPECT_FALSE(d.next(ev, 5000));  // off the screen, and a drag: nothing
}

}  // namespace
