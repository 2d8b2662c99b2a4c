// Text of the editor and the viewer: code page 437 bytes, or UTF-8 shown
// through code page 437.
//
// A file whose bytes are valid UTF-8 (with at least one character beyond
// ASCII) is taken as UTF-8: each of its characters shows as the code page
// 437 byte of the same glyph, or '?' where code page 437 has none, and a
// character is never split. Any other file is code page 437, one byte a
// character. ASCII (control bytes included) is the same in both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or code
// points above 10FFFFh). With `tailMayBeCut`, an incomplete character at
// the very end is accepted (text cut off at a byte limit).
bool validUtf8Prefix(std::string_view s, bool tailMayBeCut = false);
// Valid UTF-8 with at least one byte of 80h or above.
bool isUtf8Text(std::string_view s);
// The length of the UTF-8 character that starts at `pos` (1 for a byte
// that starts none, 0 at the end).
std::size_t utf8CharLen(std::string_view s, std::size_t pos);
// The code page 437 byte a UTF-8 character shows as.
std::uint8_t utf8CharToCp437(std::string_view ch);
// Every character of UTF-8 text as code page 437.
std::string utf8ToCp437(std::string_view s);
// The UTF-8 form of a code page 437 byte typed or pasted into UTF-8 text
// (ASCII stays as it is).
std::string cp437CharToUtf8(std::uint8_t b);

}  // namespace ui
