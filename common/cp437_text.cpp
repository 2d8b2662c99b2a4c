// UTF-8 text to code page 437 bytes, and the password rule.
#include "common/cp437_text.h"

#include <cstdint>
#include <cstdio>

#include "common/request_file.h"
#include "platform/dos/secret.h"
#include "platform/screen/cp437.h"

namespace qub {

namespace {

// Decodes one UTF-8 character at `at`; false for a malformed, overlong or
// surrogate sequence.
bool nextCharacter(std::string_view s, std::size_t& at, char32_t& u) {
    auto b = static_cast<std::uint8_t>(s[at]);
    int len = b < 0x80             ? 1
              : (b & 0xE0) == 0xC0 ? 2
              : (b & 0xF0) == 0xE0 ? 3
              : (b & 0xF8) == 0xF0 ? 4
                                   : 0;
    if (len == 0 || at + static_cast<std::size_t>(len) > s.size()) return false;
    u = len == 1 ? b : b & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
        auto c = static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
        if ((c & 0xC0) != 0x80) return false;
        u = u << 6 | (c & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (u < kSmallest[len] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
    at += static_cast<std::size_t>(len);
    return true;
}

std::string codePoint(char32_t u) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(u));
    return buf;
}

}  // namespace

TextResult utf8ToCp437(std::string_view utf8, std::string& out, char32_t& unmapped) {
    out.clear();
    unmapped = 0;
    std::size_t at = 0;
    while (at < utf8.size()) {
        char32_t u = 0;
        if (!nextCharacter(utf8, at, u)) return TextResult::NotUtf8;
        if (u < 0x80 && (u >= 0x20 || u == '\t' || u == '\n' || u == '\r')) {
            out += static_cast<char>(u);
            continue;
        }
        int b = screen::unicodeToCp437(u);
        if (b < 0) {
            unmapped = u;
            return TextResult::Unmapped;
        }
        out += static_cast<char>(b);
    }
    return TextResult::Ok;
}

namespace {

// utf8ToCp437 with the message of a failure: `what` names the text ("the
// password"), `use` what QUB does with code page 437 characters. On a
// failure what was converted is wiped.
bool convertText(std::string_view text, std::string_view what, std::string_view use,
                 std::string& out, std::string& error) {
    char32_t unmapped = 0;
    switch (utf8ToCp437(text, out, unmapped)) {
        case TextResult::Ok:
            return true;
        case TextResult::NotUtf8:
            error = std::string(what) + " is not UTF-8 text";
            break;
        case TextResult::Unmapped:
            error = std::string(what) + " has a character that code page 437 lacks (" +
                    codePoint(unmapped) + "): QUB " + std::string(use) +
                    " code page 437 characters only";
            break;
    }
    dos::wipe(out);
    return false;
}

}  // namespace

bool commentBytes(std::string_view text, std::string& out, std::string& error) {
    std::string bytes;
    if (!convertText(text, "the comment", "stores", bytes, error)) return false;
    out.clear();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out += '\r';
        out += bytes[i];
    }
    return true;
}

bool passwordBytes(std::string_view text, std::string& out, std::string& error) {
    // Room for every byte at once: a growing buffer would leave copies of
    // the password in memory given back.
    out.reserve(text.size());
    if (!convertText(text, "the password", "keys with", out, error)) return false;
    // The shell's field takes printable characters only: a control byte (or
    // the glyph that code page 437 shows for one) could never be typed there.
    for (char c : out) {
        auto b = static_cast<std::uint8_t>(c);
        if (b < 0x20 || b == 0x7F) {
            error = "the password has a control character";
            dos::wipe(out);
            return false;
        }
    }
    if (out.size() > kMaxPasswordLength) {
        error = "a password has at most 12 characters";
        dos::wipe(out);
        return false;
    }
    return true;
}

std::string cp437ForTerminal(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (unsigned char c : cp437) {
        if ((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t')
            out += static_cast<char>(c);
        else if (c != '\r')
            screen::appendCp437(out, c);
    }
    return out;
}

}  // namespace qub
