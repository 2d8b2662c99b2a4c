// What a program printed, judged as a terminal would take it: clean UTF-8
// with no control character but line feed and tab (and carriage return,
// for output read back from a pseudo-terminal, which adds one to each line
// end): no ESC, BEL, C1 character or stray byte a terminal would act on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qubtest {

// The first byte a terminal would act on, described; empty when none.
inline std::string controlIn(const std::string& text, bool carriageReturns = false) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            const bool allowed = c == '\n' || c == '\t' || (carriageReturns && c == '\r');
            if ((c < 0x20 && !allowed) || c == 0x7F)
                return "byte " + std::to_string(c) + " at " + std::to_string(i);
            ++i;
            continue;
        }
        const std::size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > text.size())
            return "a byte that is no UTF-8 at " + std::to_string(i);
        std::uint32_t cp = c & (0x7Fu >> len);
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return "a byte that is no UTF-8 at " + std::to_string(i);
            cp = cp << 6 | (b & 0x3Fu);
        }
        if (cp >= 0x80 && cp < 0xA0) return "a C1 character at " + std::to_string(i);
        i += len;
    }
    return {};
}

}  // namespace qubtest
