// The key-name table and the key-script parser of the headless mode.
#include "platform/screen/key_names.h"

#include <cctype>
#include <cstdio>

#include "platform/screen/cp437.h"
#include "platform/screen/keys.h"

namespace screen {
namespace {

// Translates between key names and BIOS key codes, and turns a headless key script into a list of
// steps. One table serves both directions, while function keys and Alt or Ctrl with a character
// are worked out by rule. The script parser cuts the text into blank-separated items and quoted
// strings, and tries each unquoted item as a key name, then as Shift with a cursor key, a drive
// command and a mouse action. The first item that fits none of them stops it with an error, and
// the steps added before it stay in the caller's vector.
struct NamedKey {
    const char* name;
    std::uint16_t code;
};

// Every named key but the function keys and Alt/Ctrl with a character, which
// are built below.
constexpr NamedKey kNamed[] = {
    {"Esc", keys::kEsc},
    {"Enter", keys::kEnter},
    {"Ctrl+Enter", keys::kCtrlEnter},
    {"Space", keys::kSpace},
    {"Tab", keys::kTab},
    {"Shift+Tab", keys::kShiftTab},
    {"Backspace", keys::kBackspace},
    {"Alt+Backspace", keys::kAltBackspace},
    {"Up", keys::kUp},
    {"Down", keys::kDown},
    {"Left", keys::kLeft},
    {"Right", keys::kRight},
    {"Home", keys::kHome},
    {"End", keys::kEnd},
    {"PgUp", keys::kPgUp},
    {"PgDn", keys::kPgDn},
    {"Ins", keys::kIns},
    {"Del", keys::kDel},
    {"Shift+Ins", keys::kShiftIns},
    {"Ctrl+Ins", keys::kCtrlIns},
    {"Shift+Del", keys::kShiftDel},
    {"Ctrl+Del", keys::kCtrlDel},
    {"Ctrl+Up", keys::kCtrlUp},
    {"Ctrl+Down", keys::kCtrlDown},
    {"Ctrl+Left", keys::kCtrlLeft},
    {"Ctrl+Right", keys::kCtrlRight},
    {"Ctrl+Home", keys::kCtrlHome},
    {"Ctrl+End", keys::kCtrlEnd},
    {"Ctrl+PgUp", keys::kCtrlPgUp},
    {"Ctrl+PgDn", keys::kCtrlPgDn},
    {"Alt+Up", keys::kAltUp},
    {"Alt+Down", keys::kAltDown},
    {"Alt+Left", keys::kAltLeft},
    {"Alt+Right", keys::kAltRight},
    {"Alt+Home", keys::kAltHome},
    {"Alt+End", keys::kAltEnd},
    {"Alt+PgUp", keys::kAltPgUp},
    {"Alt+PgDn", keys::kAltPgDn},
    {"Alt+Ins", keys::kAltIns},
    {"Alt+Del", keys::kAltDel},
    {"Grey+", keys::kGreyPlus},
    {"Grey-", keys::kGreyMinus},
    {"Grey*", keys::kGreyStar},
    {"Grey/", keys::kGreySlash},
};

// The casts to unsigned char are needed because std::tolower is undefined for negative values,
// which a plain char above 0x7F may have.
bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// An empty prefix fits every string; keyCodeForName uses that for the function keys without a
// modifier.
bool startsNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalNoCase(s.substr(0, prefix.size()), prefix);
}

// "F1".."F12" to 1..12, else 0.
int functionKeyNumber(std::string_view s) {
    // Two or three characters leave one or two digits, so n stays below 100. "F0" and "F13" pass
    // this test and are turned down by the range check at the end.
    if (s.size() < 2 || s.size() > 3 || (s[0] != 'F' && s[0] != 'f')) return 0;
    int n = 0;
    for (char c : s.substr(1)) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 12 ? n : 0;
}

// Reads "col,row" counted from 0, so "0,0" is the top left cell, unlike terminal reports, which
// start at 1. The outputs are overwritten even when the result is false.
bool parseCell(std::string_view s, int& col, int& row) {
    col = row = 0;
    std::size_t i = 0;
    auto number = [&](int& v) {
        std::size_t start = i;
        // At most four digits are taken, which rules out overflow; a fifth one is left standing
        // and fails the test for the comma or for the end.
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 4)
            v = v * 10 + (s[i++] - '0');
        return i > start;
    };
    // The order matters: the length is checked before the comma is read, and reading it moves i on
    // to the row. The last test refuses anything after the row.
    if (!number(col) || i >= s.size() || s[i++] != ',' || !number(row) || i != s.size())
        return false;
    return col < kColumns && row < kRows;
}

}  // namespace

std::optional<std::uint16_t> keyCodeForName(std::string_view name) {
    if (name.size() == 1) {
        auto c = static_cast<std::uint8_t>(name[0]);
        // Control characters have no one-character name; a script has to write them as "Enter",
        // "Tab" and the like.
        if (c < 0x20 || c == 0x7F) return std::nullopt;
        return keys::forChar(c);
    }
    for (const auto& k : kNamed) {
        if (equalNoCase(name, k.name)) return k.code;
    }
    struct Modifier {
        const char* prefix;
        std::uint16_t (*fkey)(int);
    };
    static constexpr Modifier kMods[] = {
        {"", keys::fKey}, {"Shift+", keys::shiftF}, {"Ctrl+", keys::ctrlF}, {"Alt+", keys::altF}};
    // For "Shift+F5" the empty prefix comes first, but the whole name is too long for a function
    // key and gives 0, so the search goes on to "Shift+" and finds 5.
    for (const auto& m : kMods) {
        std::string_view p = m.prefix;
        if (!startsNoCase(name, p)) continue;
        if (int n = functionKeyNumber(name.substr(p.size()))) return m.fkey(n);
    }
    // Exactly one character may follow the prefix. A zero from keys::alt or keys::ctrl means no
    // such key, and the name then counts as unknown.
    if (name.size() == 5 && startsNoCase(name, "Alt+")) {
        if (std::uint16_t code = keys::alt(name[4])) return code;
    }
    if (name.size() == 6 && startsNoCase(name, "Ctrl+")) {
        if (std::uint16_t code = keys::ctrl(name[5])) return code;
    }
    return std::nullopt;
}

std::string keyName(std::uint16_t code) {
    // The table comes before the rules below, so a code that would also fit one of them gets its
    // table name.
    for (const auto& k : kNamed) {
        if (k.code == code) return k.name;
    }
    for (int n = 1; n <= 12; ++n) {
        const std::string f = "F" + std::to_string(n);
        if (code == keys::fKey(n)) return f;
        if (code == keys::shiftF(n)) return "Shift+" + f;
        if (code == keys::ctrlF(n)) return "Ctrl+" + f;
        if (code == keys::altF(n)) return "Alt+" + f;
    }
    for (char c : std::string_view("abcdefghijklmnopqrstuvwxyz0123456789-=[];'`\\,./")) {
        if (code == keys::alt(c)) {
            return std::string("Alt+") +
                   static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (code == keys::ctrl(c)) {
            return std::string("Ctrl+") +
                   static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    const auto ch = static_cast<std::uint8_t>(code & 0xFF);
    // The low byte alone would not do, since several keys can share a character; the whole code
    // must be the one that typing the character gives. Anything else is shown in hex.
    if (ch >= 0x20 && code == keys::forChar(ch)) {
        return "'" + cp437ToUtf8(std::string(1, static_cast<char>(ch))) + "'";
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04Xh", code);
    return hex;
}

// Steps are appended and the vector is not cleared. An empty or blank text succeeds and adds
// nothing.
bool parseKeyScript(std::string_view text, std::vector<ScriptStep>& steps, std::string& error) {
    std::size_t i = 0;
    int item = 0;
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (true) {
        while (i < text.size() && isBlank(text[i])) ++i;
        if (i >= text.size()) return true;
        // Counts items from 1 for the error messages; a quoted text is one item, however many keys
        // it types.
        ++item;
        bool busy = false;
        // A '!' marks the item after it as one a poll may take while the program is busy. Alone
        // before a blank or the end it is the key itself, and "!!" is that key marked busy.
        if (text[i] == '!' && i + 1 < text.size() && !isBlank(text[i + 1])) {
            busy = true;
            ++i;
        }
        if (text[i] == '"') {
            // Quoted text: every character is the key that types it.
            std::string bytes;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                char c = text[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < text.size() && (text[i] == '"' || text[i] == '\\'))
                    c = text[i++];
                bytes += c;
            }
            if (!closed) {
                error = "key " + std::to_string(item) + ": the quoted text has no closing '\"'";
                return false;
            }
            // UTF-8 characters become the code page 437 byte that shows them.
            for (std::size_t k = 0; k < bytes.size();) {
                auto b = static_cast<std::uint8_t>(bytes[k]);
                int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
                int byte = b;
                // A character cut off by the end of the text is not decoded; its bytes are taken
                // one by one as code page 437 bytes, as a malformed one is below. In good UTF-8,
                // C3 A9 becomes the single byte 0x82 and k moves on by 2.
                if (len > 1 && k + len <= bytes.size()) {
                    char32_t u = b & (0x3F >> (len - 1));
                    bool ok = true;
                    for (int j = 1; j < len; ++j) {
                        auto cb = static_cast<std::uint8_t>(bytes[k + j]);
                        if ((cb & 0xC0) != 0x80) ok = false;
                        u = u << 6 | (cb & 0x3F);
                    }
                    int mapped = ok ? unicodeToCp437(u) : -1;
                    if (mapped >= 0) {
                        byte = mapped;
                    } else if (ok) {
                        byte = -1;  // typed as the terminal gives it
                    } else {
                        len = 1;
                    }
                } else {
                    len = 1;
                }
                ScriptStep s;
                s.busy = busy;
                // A line break inside the quotes types Enter, so a quoted text may span several
                // lines.
                s.key = byte < 0       ? keys::kNoCodePage437
                        : byte == '\n' ? keys::kEnter
                                       : keys::forChar(static_cast<std::uint8_t>(byte));
                steps.push_back(s);
                k += static_cast<std::size_t>(len);
            }
            // No blank is needed after the closing quote: "AB"Enter is read as two items.
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && !isBlank(text[i])) ++i;
        std::string_view name = text.substr(start, i - start);
        ScriptStep s;
        s.busy = busy;
        if (auto code = keyCodeForName(name)) {
            s.key = *code;
            steps.push_back(s);
            continue;
        }
        // Shift with a cursor key has no BIOS code of its own: the plain key
        // arrives with the shift flag set.
        if (name.size() > 6 && startsNoCase(name, "Shift+")) {
            static constexpr std::string_view kCursorKeys[] = {"Up",   "Down", "Left", "Right",
                                                               "Home", "End",  "PgUp", "PgDn"};
            std::string_view rest = name.substr(6);
            bool found = false;
            for (std::string_view k : kCursorKeys) {
                // With the lengths equal, the prefix test is a full comparison. Ins and Del are
                // not in the list because the table has codes for them with Shift, found before
                // this point.
                if (rest.size() == k.size() && startsNoCase(rest, k)) found = true;
            }
            if (auto code = found ? keyCodeForName(rest) : std::nullopt) {
                s.key = *code;
                s.shifts = 0x02;  // left Shift, as the terminal reports Shift
                steps.push_back(s);
                continue;
            }
        }
        // Accepts the prefix and one drive letter, stored in upper case: "swap:b" gives 'B'. On
        // failure s is left unchanged for the attempts that follow.
        auto driveArg = [&](std::string_view prefix, ScriptStep::Kind kind) {
            if (name.size() != prefix.size() + 1 || !startsNoCase(name, prefix)) return false;
            char d = static_cast<char>(std::toupper(static_cast<unsigned char>(name.back())));
            if (d < 'A' || d > 'Z') return false;
            s.kind = kind;
            s.drive = d;
            steps.push_back(s);
            return true;
        };
        if (driveArg("Swap:", ScriptStep::Kind::SwapDisk) ||
            driveArg("Unprotect:", ScriptStep::Kind::Unprotect))
            continue;
        struct MouseName {
            const char* prefix;
            int button, wheel;
            bool twice;
        };
        static constexpr MouseName kMouse[] = {{"Click:", 0, 0, false},
                                               {"RightClick:", 2, 0, false},
                                               {"DoubleClick:", 0, 0, true},
                                               {"WheelUp:", 0, -1, false},
                                               {"WheelDown:", 0, 1, false}};
        // The flag is needed because a continue inside the loop would go on to the next mouse name
        // and not to the next item of the script.
        bool mouse = false;
        for (const auto& m : kMouse) {
            std::string_view p = m.prefix;
            int col, row;
            // A bad or off-screen cell is treated like a wrong prefix, so the item ends as an
            // unknown key name.
            if (!startsNoCase(name, p) || !parseCell(name.substr(p.size()), col, row)) continue;
            InputEvent ev;
            ev.type = InputEvent::Type::Mouse;
            ev.col = col;
            ev.row = row;
            ev.button = m.button;
            s.kind = ScriptStep::Kind::Mouse;
            // A wheel turn is one step, with neither press nor release.
            if (m.wheel != 0) {
                ev.wheel = m.wheel;
                s.mouse = ev;
                steps.push_back(s);
            } else {
                // Each click is a press step and a release step, the pair a terminal would report.
                // A double click makes four steps, and only its second press carries doubleClick,
                // as in KeyDecoder::mouse.
                for (int click = 0; click < (m.twice ? 2 : 1); ++click) {
                    ev.press = true;
                    ev.release = false;
                    ev.doubleClick = click == 1;
                    s.mouse = ev;
                    steps.push_back(s);
                    ev.press = false;
                    ev.release = true;
                    ev.doubleClick = false;
                    s.mouse = ev;
                    steps.push_back(s);
                }
            }
            mouse = true;
            break;
        }
        if (mouse) continue;
        error = "key " + std::to_string(item) + ": unknown key name '" + std::string(name) + "'";
        return false;
    }
}

}  // namespace screen
