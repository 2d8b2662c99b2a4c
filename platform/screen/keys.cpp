// Scan codes of the US PC keyboard, for building BIOS key codes from the
// characters a terminal sends.
#include "platform/screen/keys.h"

namespace keys {

// Searches the table from the top, and both characters of a key give the same result: 'a' and 'A'
// both return 0x1E. No row holds scan code 0, so 0 can only mean that no row matched.
std::uint8_t scanCodeOf(char c) {
    // One row per key: the unshifted and the shifted character share a scan code.
    static constexpr struct {
        char plain, shifted;
        std::uint8_t scan;
    } kKeys[] = {
        {'1', '!', 0x02}, {'2', '@', 0x03},  {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},
        {'6', '^', 0x07}, {'7', '&', 0x08},  {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B},
        {'-', '_', 0x0C}, {'=', '+', 0x0D},  {'q', 'Q', 0x10}, {'w', 'W', 0x11}, {'e', 'E', 0x12},
        {'r', 'R', 0x13}, {'t', 'T', 0x14},  {'y', 'Y', 0x15}, {'u', 'U', 0x16}, {'i', 'I', 0x17},
        {'o', 'O', 0x18}, {'p', 'P', 0x19},  {'[', '{', 0x1A}, {']', '}', 0x1B}, {'a', 'A', 0x1E},
        {'s', 'S', 0x1F}, {'d', 'D', 0x20},  {'f', 'F', 0x21}, {'g', 'G', 0x22}, {'h', 'H', 0x23},
        {'j', 'J', 0x24}, {'k', 'K', 0x25},  {'l', 'L', 0x26}, {';', ':', 0x27}, {'\'', '"', 0x28},
        {'`', '~', 0x29}, {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E},
        {'v', 'V', 0x2F}, {'b', 'B', 0x30},  {'n', 'N', 0x31}, {'m', 'M', 0x32}, {',', '<', 0x33},
        {'.', '>', 0x34}, {'/', '?', 0x35},  {' ', ' ', 0x39},
    };
    for (const auto& k : kKeys) {
        if (k.plain == c || k.shifted == c) return k.scan;
    }
    return 0;
}

std::uint16_t forChar(std::uint8_t c) {
    // These four must be taken before the Ctrl range below, which also covers 0x08, 0x09 and 0x0D:
    // Tab would otherwise come out as Ctrl+I, 0x1709 instead of 0x0F09.
    switch (c) {
        case 0x1B:
            return kEsc;
        case 0x0D:
            return kEnter;
        case 0x09:
            return kTab;
        case 0x08:
            return kBackspace;
        default:
            break;
    }
    if (c >= 1 && c <= 26) return static_cast<std::uint16_t>(ctrl(static_cast<char>('a' + c - 1)));
    if (c >= 0x80) return c;
    // 'A' gives 0x1E41 and 'a' 0x1E61. A character without a row, such as 0x7F, keeps a zero high
    // byte.
    return static_cast<std::uint16_t>(scanCodeOf(static_cast<char>(c)) << 8 | c);
}

std::uint16_t alt(char c) {
    // The digit row has its own run of codes, not built from scan codes: '9' gives 0x8000, and '0'
    // follows it.
    if (c >= '1' && c <= '9') return static_cast<std::uint16_t>((0x78 + (c - '1')) << 8);
    if (c == '0') return 0x8100;
    if (c == '-') return 0x8200;
    if (c == '=') return 0x8300;
    if (c == ' ') return 0;
    // The list below holds only small letters, so capitals are folded first.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Only the unshifted character of a key has an Alt code.
    static constexpr char kWithAlt[] = "qwertyuiop[]asdfghjkl;'`\\zxcvbnm,./";
    for (const char* p = kWithAlt; *p; ++p) {
        // The low byte stays 0, which marks an extended key.
        if (*p == c) return static_cast<std::uint16_t>(scanCodeOf(c) << 8);
    }
    return 0;
}

std::uint16_t ctrl(char c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Checked after folding, so the low byte below stays within 1 to 26: 'C' gives 0x2E03.
    if (c < 'a' || c > 'z') return 0;
    return static_cast<std::uint16_t>(scanCodeOf(c) << 8 | (c - 'a' + 1));
}

}  // namespace keys
