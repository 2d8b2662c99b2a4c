// UTF-8 and code page 437 for the editor and the viewer.
#include "platform/ui/text_encoding.h"

#include "platform/screen/cp437.h"

namespace ui {

namespace {

// Decodes the character at `pos`; returns its length, or 0 when the bytes
// there are not a complete, well-formed character (`cut` then tells whether
// they are a correct beginning that the end of `s` cut off).
std::size_t decode(std::string_view s, std::size_t pos, char32_t& cp, bool& cut) {
    cut = false;
    auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    std::uint8_t lead = b(pos);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    std::size_t len;
    char32_t min;
    // C0 and C1 could only begin overlong forms and F5 upwards would exceed 10FFFFh, so they fall
    // to the last branch together with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < len; ++i) {
        if (pos + i >= s.size()) {
            cut = true;
            return 0;
        }
        std::uint8_t c = b(pos + i);
        if ((c & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 29h = E9h.
        cp = (cp << 6) | (c & 0x3F);
    }
    // The bit pattern alone lets overlong forms through: E0 80 AF decodes to 2Fh, which is below
    // the 800h minimum of three bytes.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

bool validUtf8Prefix(std::string_view s, bool tailMayBeCut) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        char32_t cp;
        bool cut;
        std::size_t n = decode(s, pos, cp, cut);
        // A cut is reported only when the character runs past the end of `s`, so a malformed one
        // in the middle fails even with tailMayBeCut.
        if (n == 0) return cut && tailMayBeCut;
        pos += n;
    }
    return true;
}

bool isUtf8Text(std::string_view s) {
    bool high = false;
    for (char c : s)
        if (static_cast<std::uint8_t>(c) >= 0x80) {
            high = true;
            break;
        }
    // Plain ASCII gives false, and so does text whose last character is incomplete.
    return high && validUtf8Prefix(s);
}

std::size_t utf8CharLen(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return 0;
    char32_t cp;
    bool cut;
    std::size_t n = decode(s, pos, cp, cut);
    // Counting a malformed byte as 1 keeps callers that step through the text moving forward.
    return n == 0 ? 1 : n;
}

std::uint8_t utf8CharToCp437(std::string_view ch) {
    if (ch.empty()) return '?';
    char32_t cp;
    bool cut;
    if (decode(ch, 0, cp, cut) == 0) return '?';
    if (cp < 0x80) return static_cast<std::uint8_t>(cp);
    int b = screen::unicodeToCp437(cp);
    return b < 0 ? '?' : static_cast<std::uint8_t>(b);
}

std::string utf8ToCp437(std::string_view s) {
    std::string out;
    // Enough room for the result, as each step takes at least one byte and adds exactly one; a
    // malformed byte becomes one '?'.
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        std::size_t n = utf8CharLen(s, pos);
        out += static_cast<char>(utf8CharToCp437(s.substr(pos, n)));
        pos += n;
    }
    return out;
}

std::string cp437CharToUtf8(std::uint8_t b) {
    if (b < 0x80) return std::string(1, static_cast<char>(b));
    std::string out;
    screen::appendUtf8(out, screen::cp437ToUnicode(b));
    return out;
}

}  // namespace ui
