// Shortening a message in the middle of its longest word.
#include "platform/screen/fit_text.h"

namespace screen {
namespace {

// `word` cut to `length` characters: a third of what is kept from its
// start, the rest from its end, around kLeftOut (of a path, the drive and
// the file name matter most).
std::string shortenMiddle(std::string_view word, std::size_t length) {
    if (length <= kLeftOut.size()) return std::string(word.substr(0, length));
    const std::size_t kept = length - kLeftOut.size();
    const std::size_t head = kept / 3, tail = kept - head;
    return std::string(word.substr(0, head)) + std::string(kLeftOut) +
           std::string(word.substr(word.size() - tail));
}

}  // namespace

std::string fitText(std::string_view text, std::size_t width) {
    if (text.size() <= width) return std::string(text);
    const std::size_t excess = text.size() - width;
    // The longest run of non-blank characters; the first of equal ones.
    std::size_t best = 0, bestLength = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        if (j - i > bestLength) {
            best = i;
            bestLength = j - i;
        }
        i = j;
    }
    // The word keeps at least a character on each side of the mark.
    if (bestLength >= excess + kLeftOut.size() + 2)
        return std::string(text.substr(0, best)) +
               shortenMiddle(text.substr(best, bestLength), bestLength - excess) +
               std::string(text.substr(best + bestLength));
    return shortenMiddle(text, width);
}

}  // namespace screen
