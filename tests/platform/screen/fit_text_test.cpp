// Fitting a message into a width: the middle of its longest word goes.
#include "platform/screen/fit_text.h"

#include <gtest/gtest.h>

namespace {

TEST(FitText, ShortensTheLongestWordInItsMiddle) {
    struct Case {
        const char* text;
        std::size_t width;
        const char* shown;
    } cases[] = {
        {"fits as it is", 13, "fits as it is"},
        {"", 0, ""},
        // The path gives up what is too much, keeping a third of the rest from
        // its start and two thirds from its end.
        {"File C:\\DOCS\\LETTERS\\MAY.TXT not found", 30, "File C:\\D...\\MAY.TXT not found"},
        {"Copy C:\\A\\B\\C\\D.TXT to C:\\X", 24, "Copy C:...\\D.TXT to C:\\X"},
        // Equal words: the first is shortened.
        {"aaaaaaaaaa bbbbbbbbbb", 18, "a...aaa bbbbbbbbbb"},
        // No word long enough to give it up: the middle of the whole text.
        {"a b c d e f g h i j", 9, "a ... i j"},
        {"abcdef", 3, "abc"},
    };
    for (const Case& c : cases) {
        const std::string shown = screen::fitText(c.text, c.width);
        EXPECT_EQ(shown, c.shown) << c.text;
        EXPECT_LE(shown.size(), c.width) << c.text;
    }
}

}  // namespace
