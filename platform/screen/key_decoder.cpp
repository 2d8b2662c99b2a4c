// The terminal key-sequence decoder: a small hand-written parser over the
// CSI, SS3 and mouse forms, with the key tables as switch statements.
#include "platform/screen/key_decoder.h"

#include <vector>

#include "platform/screen/cp437.h"
#include "platform/screen/keys.h"

namespace screen {
namespace {

// Bytes from the terminal gather in a buffer, and each request for an event parses the front of it
// until a key or mouse event comes out. The parser hands Esc sequences to one routine per
// introducer and deals with UTF-8 and control bytes itself; its answer says whether to deliver the
// event, drop the bytes or wait for more. Bytes that wait stay where they are and are parsed again
// from their start, until the pause since the last feed has run out and they are resolved or
// dropped. Mouse reports also depend on earlier ones, through the remembered last press.
constexpr char kEscByte = 0x1B;

// F stands for the whole row of function keys; its number travels separately, as the n of
// withModifiers, which the other keys ignore.
enum class Base { None, F, Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del };

// The cursor key that a final byte names in both the CSI and the SS3 form
// (ESC [ A, ESC O A): arrows, Home and End; None for any other byte.
Base cursorBase(unsigned char final) {
    switch (final) {
        case 'A':
            return Base::Up;
        case 'B':
            return Base::Down;
        case 'C':
            return Base::Right;
        case 'D':
            return Base::Left;
        case 'H':
            return Base::Home;
        case 'F':
            return Base::End;
        default:
            return Base::None;
    }
}

// The BIOS code of a base key with the xterm modifier parameter
// (1 + Shift 1 + Alt 2 + Ctrl 4, Meta 8 counting as Alt). The BIOS knows one
// modifier per key; Alt wins over Ctrl, Ctrl over Shift.
void withModifiers(Base base, int n, int mod, InputEvent& ev) {
    // A parameter of 0 or 1 means no modifier. With 6, m is 5, so Shift and Ctrl are set:
    // ev.shifts becomes 0x06 and the key takes its Ctrl code.
    int m = mod > 1 ? mod - 1 : 0;
    bool shift = m & 1, alt = (m & 2) || (m & 8), ctrl = m & 4;
    ev.type = InputEvent::Type::Key;
    // All modifiers are kept here in the BIOS shift-state bits, even though the key code chosen
    // below can express only one of them.
    ev.shifts =
        static_cast<std::uint8_t>((shift ? 0x02 : 0) | (ctrl ? 0x04 : 0) | (alt ? 0x08 : 0));
    // The initialisers below follow this field order. Cursor keys repeat their plain code under
    // shift, so Shift shows only in ev.shifts; Ins and Del have a shifted code of their own.
    struct Codes {
        std::uint16_t plain, ctrl, alt, shift;
    };
    Codes c{};
    switch (base) {
        case Base::F:
            ev.key = alt     ? keys::altF(n)
                     : ctrl  ? keys::ctrlF(n)
                     : shift ? keys::shiftF(n)
                             : keys::fKey(n);
            return;
        case Base::Up:
            c = {keys::kUp, keys::kCtrlUp, keys::kAltUp, keys::kUp};
            break;
        case Base::Down:
            c = {keys::kDown, keys::kCtrlDown, keys::kAltDown, keys::kDown};
            break;
        case Base::Left:
            c = {keys::kLeft, keys::kCtrlLeft, keys::kAltLeft, keys::kLeft};
            break;
        case Base::Right:
            c = {keys::kRight, keys::kCtrlRight, keys::kAltRight, keys::kRight};
            break;
        case Base::Home:
            c = {keys::kHome, keys::kCtrlHome, keys::kAltHome, keys::kHome};
            break;
        case Base::End:
            c = {keys::kEnd, keys::kCtrlEnd, keys::kAltEnd, keys::kEnd};
            break;
        case Base::PgUp:
            c = {keys::kPgUp, keys::kCtrlPgUp, keys::kAltPgUp, keys::kPgUp};
            break;
        case Base::PgDn:
            c = {keys::kPgDn, keys::kCtrlPgDn, keys::kAltPgDn, keys::kPgDn};
            break;
        case Base::Ins:
            c = {keys::kIns, keys::kCtrlIns, keys::kAltIns, keys::kShiftIns};
            break;
        case Base::Del:
            c = {keys::kDel, keys::kCtrlDel, keys::kAltDel, keys::kShiftDel};
            break;
        case Base::None:
            // The type was set to Key above and has to be taken back, or the caller would see a
            // key without a code.
            ev.type = InputEvent::Type::None;
            return;
    }
    ev.key = alt ? c.alt : ctrl ? c.ctrl : shift ? c.shift : c.plain;
}

// Leaves ev.shifts alone, so a caller whose key implies a modifier sets the flag itself.
void key(InputEvent& ev, std::uint16_t code) {
    ev.type = InputEvent::Type::Key;
    ev.key = code;
}

// Keypad digits in application mode: the BIOS gives them with the keypad's
// scan codes.
std::uint16_t keypadDigit(char d) {
    // Scan code in the high byte, character in the low one: '7' picks 0x47 and gives 0x4737. The
    // index is not checked, so d must be '0' to '9'.
    static constexpr std::uint8_t kScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                               0x4C, 0x4D, 0x47, 0x48, 0x49};
    return static_cast<std::uint16_t>(kScan[d - '0'] << 8 | d);
}

// Splits the parameters at ';'. A missing one counts as 0, and even an empty string yields one
// element, which is why parseCsi may read p[0] without asking: "1;5" gives 1 and 5, "" gives 0.
std::vector<int> params(std::string_view s) {
    std::vector<int> out;
    int v = 0;
    bool sub = false;
    for (char c : s) {
        if (c == ';') {
            out.push_back(v);
            v = 0;
            sub = false;
        } else if (c == ':') {
            sub = true;  // sub-parameters (kitty, xterm extended keys) are ignored
        } else if (!sub && c >= '0' && c <= '9' && v < 100000) {
            // The limit of 100000 stops a long run of digits from overflowing the int: the value
            // never gets beyond 999999, and further digits are ignored.
            v = v * 10 + (c - '0');
        }
    }
    out.push_back(v);
    return out;
}

}  // namespace

// The prefix is compared with its hyphen, so a longer name that merely begins with "linux" does
// not count. An empty name falls through to Xterm.
TermKind termKindFor(std::string_view term) {
    if (term == "linux" || term.substr(0, 6) == "linux-" || term == "con80x25") {
        return TermKind::LinuxConsole;
    }
    return TermKind::Xterm;
}

// New bytes restart the pause for everything buffered, so a sequence that arrives in pieces is not
// cut off between them. An empty read returns first and does not prolong the pause.
void KeyDecoder::feed(std::string_view bytes, long long nowMs) {
    if (bytes.empty()) return;
    buf_.append(bytes);
    heldSince_ = nowMs;
}

// Counts for whatever is buffered, complete or not, so call next() until it returns false before
// relying on it. Bytes fed at 1000 with a pause of 350 give 250 at time 1100, and 0 from 1350 on.
long long KeyDecoder::waitMs(long long nowMs) const {
    if (buf_.empty()) return -1;
    long long left = heldSince_ + escPauseMs_ - nowMs;
    return left < 0 ? 0 : left;
}

// The time is stored because mouse() needs it to tell a double click and does not get it as an
// argument.
bool KeyDecoder::next(InputEvent& ev, long long nowMs) {
    now_ = nowMs;
    while (!buf_.empty()) {
        // Each round starts from a blank event, since a sequence that ends in Skip may already
        // have filled in some fields.
        ev = InputEvent{};
        std::size_t used = 0;
        Step s = parse(ev, used);
        if (s == Step::Incomplete) {
            if (nowMs - heldSince_ < escPauseMs_) return false;
            bool produced = false;
            // This empties the buffer in every case, so the loop ends after it whether or not a
            // key was produced.
            resolveHeld(ev, produced);
            if (produced) return true;
            continue;
        }
        // Skipped bytes are removed as well as delivered ones. As used is at least 1 here, every
        // round shortens the buffer and the loop cannot stall.
        buf_.erase(0, used);
        if (s == Step::Event) return true;
    }
    return false;
}

// An incomplete sequence whose pause has passed: a lone Esc is the Esc key,
// Esc with '[' or 'O' is Alt with that key; anything longer was cut off and
// is dropped.
void KeyDecoder::resolveHeld(InputEvent& ev, bool& produced) {
    produced = false;
    // With two bytes the second can only be '[' or 'O', because parse() settles an Esc before any
    // other byte without waiting.
    if (buf_[0] == kEscByte && buf_.size() <= 2) {
        key(ev, buf_.size() == 1 ? keys::kEsc : keys::alt(buf_[1]));
        if (buf_.size() == 2) ev.shifts = 0x08;
        // A zero from keys::alt means that the character has no Alt code; then nothing is
        // reported, but the bytes go all the same.
        produced = ev.key != 0;
        buf_.clear();
        return;
    }
    buf_.clear();
}

KeyDecoder::Step KeyDecoder::parse(InputEvent& ev, std::size_t& used) {
    const auto b = static_cast<std::uint8_t>(buf_[0]);
    // One byte is the default for every path that does not set its own count. The lone Esc at the
    // end of the Esc branch relies on it: only the Esc is removed and the byte after it is parsed
    // afresh.
    used = 1;
    if (b == kEscByte) {
        if (buf_.size() < 2) return Step::Incomplete;
        const char c = buf_[1];
        if (c == '[') return parseCsi(2, ev, used);
        if (c == 'O') return parseSs3(2, ev, used);
        // Tested before the Alt lookup further down, so a digit after Esc is always a function key
        // and never Alt with that digit.
        if (c >= '1' && c <= '9') {
            used = 2;
            key(ev, keys::fKey(c - '0'));
            return Step::Event;
        }
        if (c == '0') {
            used = 2;
            key(ev, keys::kF10);
            return Step::Event;
        }
        if (c == 0x7F || c == 0x08) {
            used = 2;
            key(ev, keys::kAltBackspace);
            ev.shifts = 0x08;
            return Step::Event;
        }
        if (c > 0x20 && c < 0x7F) {
            // A character without an Alt code gives 0 and falls out of this block, to be reported
            // as Esc followed by the character itself.
            if (std::uint16_t code = keys::alt(c)) {
                used = 2;
                key(ev, code);
                ev.shifts = 0x08;
                return Step::Event;
            }
        }
        // Esc before anything else (another Esc, a control key): the Esc key
        // at once, the rest on its own.
        key(ev, keys::kEsc);
        return Step::Event;
    }
    if (b >= 0x80) {
        // UTF-8: the code page 437 byte of the character, if it has one.
        int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        // A stray continuation byte or a lead byte UTF-8 does not have is dropped alone, so
        // decoding picks up again at the next byte.
        if (len == 0 || b >= 0xF8) return Step::Skip;
        if (buf_.size() < static_cast<std::size_t>(len)) return Step::Incomplete;
        // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. C3 A9 starts with 3, and 3 << 6 | 0x29 makes 0xE9.
        char32_t u = b & (0x3F >> (len - 1));
        for (int i = 1; i < len; ++i) {
            auto cb = static_cast<std::uint8_t>(buf_[i]);
            // Here used is still 1, so only the lead byte is lost; the byte that broke the
            // character is then read on its own.
            if ((cb & 0xC0) != 0x80) return Step::Skip;
            u = u << 6 | (cb & 0x3F);
        }
        used = static_cast<std::size_t>(len);
        int cp = unicodeToCp437(u);
        if (cp < 0) {
            // A character without a glyph: said, so a field can refuse it.
            key(ev, keys::kNoCodePage437);
            return Step::Event;
        }
        if (cp < 0x80) return Step::Skip;  // an overlong form of ASCII
        key(ev, keys::forChar(static_cast<std::uint8_t>(cp)));
        return Step::Event;
    }
    // Control bytes that need a code other than the general rule below. The literal codes have the
    // scan code in the high byte and the character in the low one, as in 0x2B1C.
    switch (b) {
        case 0x7F:
        case 0x08:
            key(ev, keys::kBackspace);
            return Step::Event;
        case 0x0A:
            key(ev, keys::kEnter);
            return Step::Event;
        case 0x00:
            key(ev, 0x0300);
            return Step::Event;  // Ctrl+@ (Ctrl+Space)
        case 0x1C:
            key(ev, 0x2B1C);
            return Step::Event;  // Ctrl+backslash
        case 0x1D:
            key(ev, 0x1B1D);
            return Step::Event;  // Ctrl+]
        case 0x1E:
            key(ev, 0x071E);
            return Step::Event;  // Ctrl+^
        case 0x1F:
            key(ev, 0x0C1F);
            return Step::Event;  // Ctrl+_
        default:
            break;
    }
    key(ev, keys::forChar(b));
    // Bytes 1 to 26 are Ctrl with a letter, except Tab and Enter, which have keys of their own.
    // 0x08 and 0x0A never get this far, as the switch has returned for them.
    if (b >= 1 && b <= 26 && b != 0x09 && b != 0x0D) ev.shifts = 0x04;
    return Step::Event;
}

// Takes j as the index just after the introducer. When it answers Incomplete nothing has been
// consumed, and the next call starts over from the Esc.
KeyDecoder::Step KeyDecoder::parseCsi(std::size_t j, InputEvent& ev, std::size_t& used) {
    if (j >= buf_.size()) return Step::Incomplete;
    // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
    if (buf_[j] == '[') {
        if (j + 1 >= buf_.size()) return Step::Incomplete;
        used = j + 2;
        char c = buf_[j + 1];
        // The count was set before this test, so an unknown letter is dropped together with its
        // sequence and is not typed as text.
        if (c < 'A' || c > 'E') return Step::Skip;
        withModifiers(Base::F, c - 'A' + 1, 1, ev);
        return Step::Event;
    }
    // X10 mouse report, from a terminal without the SGR form: three bytes.
    if (buf_[j] == 'M') {
        if (j + 4 > buf_.size()) return Step::Incomplete;
        used = j + 4;
        // Each value is sent with 32 added so that it is no control byte. A column byte of 33
        // gives 1, the first column, which mouse() turns into 0.
        int cb = static_cast<std::uint8_t>(buf_[j + 1]) - 32;
        int cx = static_cast<std::uint8_t>(buf_[j + 2]) - 32;
        int cy = static_cast<std::uint8_t>(buf_[j + 3]) - 32;
        // An X10 release has 3 in the button bits and does not say which button went up, so the
        // last pressed one is put in, with the modifier bits kept. After a right press (2), a cb
        // of 3 becomes 2. Wheel reports are left out by bit 64.
        bool release = (cb & 3) == 3 && !(cb & 64);
        if (release) cb = (cb & ~3) | x10Button_;
        return mouse(cb, cx, cy, release, ev);
    }
    std::size_t k = j;
    char priv = 0;
    if (buf_[k] == '<' || buf_[k] == '?' || buf_[k] == '>' || buf_[k] == '=') priv = buf_[k++];
    std::size_t paramStart = k;
    while (k < buf_.size()) {
        auto c = static_cast<std::uint8_t>(buf_[k]);
        if ((c >= '0' && c <= '9') || c == ';' || c == ':' || (c >= 0x20 && c <= 0x2F)) {
            ++k;
            continue;
        }
        break;
    }
    // This comes before the test for a missing final byte; the other way round, a sequence that
    // never ends would be held and grow with every read.
    if (k - j > 64) {
        // A runaway sequence: dropped with its final byte, if that came.
        used = k < buf_.size() ? k + 1 : k;
        return Step::Skip;
    }
    if (k >= buf_.size()) return Step::Incomplete;
    auto final = static_cast<std::uint8_t>(buf_[k]);
    used = k + 1;
    // An Esc that interrupts a sequence ends up here and stays in the buffer, where it can begin a
    // sequence of its own.
    if (final < 0x40 || final > 0x7E) {
        used = k;  // broken sequence: drop what came before the odd byte
        return Step::Skip;
    }
    std::vector<int> p = params(std::string_view(buf_).substr(paramStart, k - paramStart));
    if (priv == '<') {
        // The SGR form tells press from release by the case of the final letter, so a release
        // names its button and x10Button_ is not needed.
        if ((final != 'M' && final != 'm') || p.size() < 3) return Step::Skip;
        return mouse(p[0], p[1], p[2], final == 'm', ev);
    }
    if (priv) return Step::Skip;  // replies to queries we never make
    // The modifier is the second parameter: ESC [ 1 ; 5 A has 5, which is Ctrl with Up. Without
    // one, 1 stands for no modifier.
    const int mod = p.size() >= 2 ? p[1] : 1;
    if (Base b = cursorBase(final); b != Base::None) {
        withModifiers(b, 0, mod, ev);
        return Step::Event;
    }
    switch (final) {
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            withModifiers(Base::F, final - 'P' + 1, mod, ev);
            return Step::Event;
        case 'Z':
            key(ev, keys::kShiftTab);
            ev.shifts = 0x02;
            return Step::Event;
        case '~':
            break;
        default:
            return Step::Skip;
    }
    Base base = Base::None;
    int n = 0;
    int extraShift = 1;
    // The numbers skip 16, 22, 27 and 30, so the amount subtracted grows by one after each gap: 15
    // - 10 is F5 and 17 - 11 is F6.
    switch (p[0]) {
        case 1:
        case 7:
            base = Base::Home;
            break;
        case 2:
            base = Base::Ins;
            break;
        case 3:
            base = Base::Del;
            break;
        case 4:
        case 8:
            base = Base::End;
            break;
        case 5:
            base = Base::PgUp;
            break;
        case 6:
            base = Base::PgDn;
            break;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            base = Base::F;
            n = p[0] - 10;
            break;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            base = Base::F;
            n = p[0] - 11;
            break;
        case 23:
        case 24:
            base = Base::F;
            if (kind_ == TermKind::LinuxConsole) {
                n = p[0] - 22;  // the console's Shift+F1 and Shift+F2
                extraShift = 2;
            } else {
                n = p[0] - 12;  // F11, F12
            }
            break;
        // F13-F20, which the Linux console (and xterm's VT220 keyboard) send
        // for Shift+F3 to Shift+F10.
        case 25:
        case 26:
            base = Base::F;
            // Numbered as the key that is held with Shift: 25 and 26 give 3 and 4, 28 and 29 give
            // 5 and 6, and 31 to 34 give 7 to 10.
            n = p[0] - 22;
            extraShift = 2;
            break;
        case 28:
        case 29:
            base = Base::F;
            n = p[0] - 23;
            extraShift = 2;
            break;
        case 31:
        case 32:
        case 33:
        case 34:
            base = Base::F;
            n = p[0] - 24;
            extraShift = 2;
            break;
        default:
            return Step::Skip;
    }
    int m = mod > 1 ? mod : 1;
    // Adds the Shift bit to the 1-based parameter without losing the others: 5 (Ctrl) becomes (4 |
    // 1) + 1 = 6, while 2 (Shift already there) stays 2.
    if (extraShift == 2) m = ((m - 1) | 1) + 1;
    withModifiers(base, n, m, ev);
    return Step::Event;
}

KeyDecoder::Step KeyDecoder::parseSs3(std::size_t j, InputEvent& ev, std::size_t& used) {
    if (j >= buf_.size()) return Step::Incomplete;
    // Some terminals put the modifier here: ESC O 2 P, ESC O 1 ; 2 P.
    std::size_t k = j;
    int mod = 0;
    while (k < buf_.size() && ((buf_[k] >= '0' && buf_[k] <= '9') || buf_[k] == ';')) {
        // A ';' starts the number again, so only the last one counts and both "2" and "1;2" give
        // 2.
        mod = buf_[k] == ';' ? 0 : mod * 10 + (buf_[k] - '0');
        // The ninth parameter byte ends the attempt, which bounds the wait for a final byte and
        // keeps mod within an int.
        if (++k - j > 8) {
            used = k;
            return Step::Skip;
        }
    }
    if (k >= buf_.size()) return Step::Incomplete;
    const char final = buf_[k];
    used = k + 1;
    if (mod < 1) mod = 1;
    const bool console = kind_ == TermKind::LinuxConsole;
    if (Base b = cursorBase(static_cast<unsigned char>(final)); b != Base::None) {
        withModifiers(b, 0, mod, ev);
        return Step::Event;
    }
    switch (final) {
        case 'P':
            if (console) return Step::Skip;  // the console's keypad Num Lock
            withModifiers(Base::F, 1, mod, ev);
            return Step::Event;
        case 'Q':
        case 'R':
        case 'S':
            if (console) {
                key(ev, final == 'Q'   ? keys::kGreySlash
                        : final == 'R' ? keys::kGreyStar
                                       : keys::kGreyMinus);
                return Step::Event;
            }
            withModifiers(Base::F, final - 'P' + 1, mod, ev);
            return Step::Event;
        case 'M':
            key(ev, keys::kEnter);
            return Step::Event;
        case 'j':
            key(ev, keys::kGreyStar);
            return Step::Event;
        case 'k':
        case 'l':
            key(ev, keys::kGreyPlus);
            return Step::Event;
        case 'm':
            key(ev, keys::kGreyMinus);
            return Step::Event;
        case 'n':
            key(ev, 0x532E);
            return Step::Event;  // keypad point
        case 'o':
            key(ev, keys::kGreySlash);
            return Step::Event;
        default:
            if (final >= 'p' && final <= 'y') {
                // The letters p to y stand for 0 to 9 in order: w is seven after p and becomes
                // '7'. A modifier read above is not used for keypad keys.
                key(ev, keypadDigit(static_cast<char>('0' + (final - 'p'))));
                return Step::Event;
            }
            return Step::Skip;
    }
}

// The low two bits of b are the button; 4, 8 and 16 are Shift, Alt and Ctrl, 32 is motion and 64
// the wheel. Both report forms end here with coordinates that count from 1.
KeyDecoder::Step KeyDecoder::mouse(int b, int x, int y, bool release, InputEvent& ev) {
    if (b & 32) return Step::Skip;  // motion with a button held
    const int col = x - 1, row = y - 1;
    if (col < 0 || row < 0 || col >= kColumns || row >= kRows) return Step::Skip;
    ev.type = InputEvent::Type::Mouse;
    ev.col = col;
    ev.row = row;
    ev.shifts = static_cast<std::uint8_t>(((b & 4) ? 0x02 : 0) | ((b & 16) ? 0x04 : 0) |
                                          ((b & 8) ? 0x08 : 0));
    if (b & 64) {
        // Only the values 0 and 1 are wheel up (-1) and down (+1); the other two, and releases,
        // give no event.
        if (release || (b & 3) > 1) return Step::Skip;
        ev.wheel = (b & 1) ? 1 : -1;
        return Step::Event;
    }
    const int button = b & 3;
    if (button == 3) return Step::Skip;
    ev.button = button;
    // Returns before the double-click fields are touched, so the release between two presses does
    // not break the pair.
    if (release) {
        ev.release = true;
        return Step::Event;
    }
    ev.press = true;
    x10Button_ = button;
    // The second press must be of the same button in the same cell, at most kDoubleClickMs after
    // the first. The times are those given to next(), not those of feed().
    if (button == lastButton_ && col == lastCol_ && row == lastRow_ &&
        now_ - lastPressMs_ <= kDoubleClickMs) {
        ev.doubleClick = true;
        lastButton_ = -1;  // a third click starts over
    } else {
        lastButton_ = button;
        lastCol_ = col;
        lastRow_ = row;
    }
    lastPressMs_ = now_;
    return Step::Event;
}

}  // namespace screen
