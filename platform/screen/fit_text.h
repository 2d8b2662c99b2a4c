// Fitting a message into a box of a given width: a text that is too long is
// shortened in the middle of its longest word, which in a message is the
// path, so that the drive it starts with and the file name it ends with
// stay readable ("C:\WO...\REPORT.TXT").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace screen {

// The mark that stands for the characters left out.
constexpr std::string_view kLeftOut = "...";

// `text` when it has at most `width` characters; otherwise its longest run
// of non-blank characters shortened in the middle (with kLeftOut in place
// of what went) so that the whole is `width` long. When that run is too
// short to give up enough, the middle of the whole text is left out.
std::string fitText(std::string_view text, std::size_t width);

}  // namespace screen
