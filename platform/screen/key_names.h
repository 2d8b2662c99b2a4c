// Key names, as the shell's key tables and the headless key scripts write
// them ("F2", "Alt+F2", "Shift+F4", "Ctrl+F9", "Alt+X", "Shift+Ins",
// "Grey+", "Enter", "Esc", "Space", "Up", "PgDn", ...), and the parser of a
// key script: names separated by blanks, a quoted text for its characters,
// the pseudo-keys that act on the drives, and the '!' mark of a key that is
// pressed while the program is busy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/screen.h"

namespace screen {

// The BIOS code of a key name (letter case of the name does not matter; a
// single character stands for the key typing it, case kept).
std::optional<std::uint16_t> keyCodeForName(std::string_view name);
// The name of a BIOS code: the inverse of keyCodeForName for every named
// key, "'c'" for other typed characters, hexadecimal otherwise.
std::string keyName(std::uint16_t code);

// One step of a key script.
struct ScriptStep {
    enum class Kind { Key, Mouse, SwapDisk, Unprotect } kind = Kind::Key;
    bool busy = false;        // marked '!': seen by the non-blocking key tests
    std::uint16_t key = 0;    // Kind::Key
    std::uint8_t shifts = 0;  // Kind::Key: BIOS shift flags (Shift+Up: left shift held)
    char drive = 0;           // Kind::SwapDisk, Kind::Unprotect
    InputEvent mouse;         // Kind::Mouse
};

// Parses a whole script. Names:
//   a key name above;
//   Shift+Up, Shift+Down, Shift+Left, Shift+Right, Shift+Home, Shift+End,
//     Shift+PgUp, Shift+PgDn: the cursor key with Shift held (selections);
//   "text" for the keys typing its characters (a backslash before '"' or
//     another backslash takes it literally; UTF-8 characters become their
//     code page 437 bytes);
//   Swap:A  puts the next disk into drive A:;
//   Unprotect:E  ends drive E:'s write protection;
//   Click:col,row  RightClick:col,row  DoubleClick:col,row
//   WheelUp:col,row  WheelDown:col,row  mouse at a 0-based cell.
// Any of them may carry the '!' prefix. On a bad name returns false and says
// which in `error`.
bool parseKeyScript(std::string_view text, std::vector<ScriptStep>& steps, std::string& error);

}  // namespace screen
