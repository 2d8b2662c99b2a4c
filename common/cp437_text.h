// Text typed or read on the host (UTF-8) as the code page 437 bytes QUB
// stores and keys with, and the one password rule every front end follows:
// the shell's dialog (whose keys already arrive as code page 437 bytes),
// `qub -p`, `qub --password-file` and the self-extractor's prompt turn the
// same typed text into the same bytes, so into the same key.
#pragma once

#include <string>
#include <string_view>

namespace qub {

enum class TextResult {
    Ok,
    NotUtf8,   // a byte sequence that is no UTF-8
    Unmapped,  // a character code page 437 has no byte for
};

// Converts UTF-8 text to code page 437: printable ASCII, tab, line feed and
// carriage return as they are, every other character as the byte whose
// glyph it is. On failure `out` holds what was converted before it and
// `unmapped` the character that has no byte.
TextResult utf8ToCp437(std::string_view utf8, std::string& out, char32_t& unmapped);

// The password `text` (UTF-8, as typed or read from a file) as the code page
// 437 bytes its key is made from. False with a one-line message for text
// that is no UTF-8, a character code page 437 lacks, a control character or
// more than kMaxPasswordLength (12) characters.
bool passwordBytes(std::string_view text, std::string& out, std::string& error);

// A comment given as UTF-8 text (as cp437ForTerminal shows one) as the code
// page 437 bytes QUB stores, its lines ending in CR LF as DOS text does (a
// line feed without its carriage return gets one). False with a one-line
// message for text that is no UTF-8 or a character code page 437 lacks.
bool commentBytes(std::string_view text, std::string& out, std::string& error);

// Code page 437 text (a name, a path, a comment) as UTF-8 for a terminal or
// a pipe: printable ASCII, line feed and tab as they are, carriage returns
// dropped, every other byte as the character of its glyph, so no byte of it
// reaches a terminal as a control sequence (ESC, BEL, C1 and the rest).
std::string cp437ForTerminal(std::string_view cp437);

}  // namespace qub
