// Code page 437 as Unicode: the glyph every byte shows on the PC text
// screen, the control range included, so that any byte of a name or comment
// draws as a printable character and never reaches the terminal as a
// control code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace screen {

// The Unicode code point byte b draws as. All 256 are printable and distinct.
char32_t cp437ToUnicode(std::uint8_t b);
// The byte drawing as code point u, or -1 when code page 437 has no such
// glyph (ASCII maps to itself).
int unicodeToCp437(char32_t u);

// Appends the UTF-8 form of u.
void appendUtf8(std::string& out, char32_t u);
// CP437 text as UTF-8.
std::string cp437ToUtf8(std::string_view cp437);
// Appends the UTF-8 form of byte b (from a table built once).
void appendCp437(std::string& out, std::uint8_t b);

}  // namespace screen
