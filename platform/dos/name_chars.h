// The bytes DOS takes in an 8.3 name, on their own so that a program that
// does not link the DOS layer (the self-extractor) maps names by the same
// set.
#pragma once

#include <cstring>

namespace dos {

// A-Z a-z 0-9 ! # $ % & ' ( ) - @ ^ _ { } ~ (lower-case letters count as
// their capitals). Every other byte, a point included, is refused inside a
// name or an extension.
inline bool validNameChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    return c != 0 && std::strchr("!#$%&'()-@^_{}~", c) != nullptr;
}

}  // namespace dos
