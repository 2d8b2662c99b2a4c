// Key helpers: Alt codes of letters and digits, hot keys of "~X~" texts.
#include "platform/ui/event.h"

#include <cstring>

namespace ui {

namespace {

// Scan codes of the letters A-Z, as the BIOS reports them with Alt.
constexpr std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

}  // namespace

char upperCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::uint16_t altCode(char c) {
    c = upperCase(c);
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint16_t>(kLetterScan[c - 'A'] << 8);
    // Alt with the digit row: 1..9 give 78h..80h, 0 gives 81h.
    if (c >= '1' && c <= '9') return static_cast<std::uint16_t>((0x78 + (c - '1')) << 8);
    if (c == '0') return 0x8100;
    return 0;
}

char altChar(std::uint16_t keyCode) {
    if (keyCode & 0xFF) return 0;
    std::uint8_t scan = static_cast<std::uint8_t>(keyCode >> 8);
    for (int i = 0; i < 26; ++i)
        if (kLetterScan[i] == scan) return static_cast<char>('A' + i);
    if (scan >= 0x78 && scan <= 0x80) return static_cast<char>('1' + (scan - 0x78));
    if (scan == 0x81) return '0';
    return 0;
}

char hotKey(std::string_view text) {
    std::size_t p = text.find('~');
    if (p == std::string_view::npos || p + 1 >= text.size() || text[p + 1] == '~') return 0;
    return upperCase(text[p + 1]);
}

int cstrLen(std::string_view text) {
    int n = 0;
    for (char c : text)
        if (c != '~') ++n;
    return n;
}

}  // namespace ui
