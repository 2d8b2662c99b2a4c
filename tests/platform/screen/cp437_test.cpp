// The code page 437 glyph table.
#include "platform/screen/cp437.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <set>

namespace {

// Each pair is checked in both directions, so C9h must give ╔ and ╔ must give C9h again.
TEST(Cp437, FrameShadeAndSymbolBytesShowTheirGlyphs) {
    struct Case {
        std::uint8_t byte;
        char32_t glyph;
    };
    const Case cases[] = {
        {0xC9, U'╔'}, {0xCD, U'═'}, {0xBB, U'╗'}, {0xBA, U'║'}, {0xC8, U'╚'}, {0xBC, U'╝'},
        {0xDB, U'█'}, {0xFE, U'■'}, {0xF9, U'∙'}, {0x04, U'♦'}, {0xFB, U'√'}, {0xE1, U'ß'},
        {0xB0, U'░'}, {0xB1, U'▒'}, {0xB2, U'▓'}, {0x18, U'↑'}, {0x19, U'↓'}, {0x1A, U'→'},
        {0x1B, U'←'}, {0x7F, U'⌂'}, {0x41, U'A'}, {0x20, U' '}, {0x82, U'é'}, {0xDA, U'┌'},
    };
    for (const Case& c : cases) {
        // The cast to int makes a failure print the byte as a number; a std::uint8_t would stream
        // as a character.
        EXPECT_EQ(screen::cp437ToUnicode(c.byte), c.glyph) << "byte " << int(c.byte);
        EXPECT_EQ(screen::unicodeToCp437(c.glyph), c.byte) << "byte " << int(c.byte);
    }
}

TEST(Cp437, AllBytesArePrintableAndDistinct) {
    // iswprint follows the current locale, and the default "C" locale need not count glyphs beyond
    // ASCII as printable.
    std::setlocale(LC_ALL, "C.UTF-8");
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
        char32_t u = screen::cp437ToUnicode(static_cast<std::uint8_t>(b));
        // insert() yields false for a glyph already seen; two bytes sharing one would leave the
        // way back to a byte ambiguous.
        EXPECT_TRUE(seen.insert(u).second) << "byte " << b << " repeats U+" << std::hex << int(u);
        // No control character of any kind: C0, DEL, C1.
        EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u < 0xA0)) << "byte " << b;
        EXPECT_TRUE(std::iswprint(static_cast<wint_t>(u))) << "byte " << b;
    }
}

TEST(Cp437, TextConvertsToUtf8) {
    EXPECT_EQ(screen::cp437ToUtf8("\xC9\xCD\xBB A\xE1"), "╔═╗ Aß");
    // The explicit length keeps the leading NUL, where a plain C string would end at once.
    EXPECT_EQ(screen::cp437ToUtf8(std::string_view("\x00\x1b", 2)), "\u2007←");
    // -1 lies outside 0 to 255, so a character without a byte can't be taken for one.
    EXPECT_EQ(screen::unicodeToCp437(U'€'), -1);
}

}  // namespace
