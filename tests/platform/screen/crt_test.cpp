// The DOS text-window routines on the cell buffer (headless, in-process).
#include "platform/screen/crt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/screen/screen.h"

namespace {

class Crt : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ::setenv("QUB_SCREEN", "headless", 1);
        ::setenv("QUB_KEYS", "F2 !Esc \"x\" Alt+X", 1);
        ::unsetenv("QUB_SCREENDUMP");
        ::unsetenv("QUB_DOSSESSION");
        screen::init();
    }
    void SetUp() override {
        crt::window(1, 1, 80, 25);
        crt::setTextAttr(0x07);
        crt::clrScr();
    }
    // Row `row` (1-based) from column `col`, `n` characters.
    static std::string text(int col, int row, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(screen::cell(col - 1 + i, row - 1).ch);
        return s;
    }
};

TEST_F(Crt, ClearFillsTheWindowWithTheBackgroundAndHomesTheCursor) {
    crt::window(10, 8, 70, 12);
    crt::textBackground(7);
    crt::textColor(15);
    crt::clrScr();
    EXPECT_EQ(screen::attrAt(9, 7), 0x7F);
    EXPECT_EQ(screen::attrAt(69, 11), 0x7F);
    EXPECT_EQ(screen::attrAt(8, 7), 0x07);    // left of the window
    EXPECT_EQ(screen::attrAt(70, 11), 0x07);  // right of it
    EXPECT_EQ(screen::attrAt(9, 12), 0x07);   // below it
    EXPECT_EQ(crt::whereX(), 1);
    EXPECT_EQ(crt::whereY(), 1);
    EXPECT_EQ(screen::cursorCol(), 9);
    EXPECT_EQ(screen::cursorRow(), 7);
}

TEST_F(Crt, GoToIsRelativeToTheWindowAndIgnoresPlacesOutsideIt) {
    crt::window(2, 3, 79, 18);
    crt::gotoXY(5, 4);
    EXPECT_EQ(screen::cursorCol(), 5);
    EXPECT_EQ(screen::cursorRow(), 5);
    EXPECT_EQ(crt::whereX(), 5);
    EXPECT_EQ(crt::whereY(), 4);
    crt::gotoXY(79, 1);  // one past the right edge
    crt::gotoXY(1, 17);
    crt::gotoXY(0, 1);
    EXPECT_EQ(crt::whereX(), 5);
    EXPECT_EQ(crt::whereY(), 4);
    crt::window(0, 1, 80, 25);  // a bad window changes nothing
    crt::window(5, 5, 4, 6);
    EXPECT_EQ(crt::whereX(), 5);
    crt::write("ab");
    EXPECT_EQ(text(6, 6, 2), "ab");
}

TEST_F(Crt, WriteWrapsAtTheRightEdgeAndScrollsTheWindow) {
    crt::window(11, 5, 15, 7);  // five columns, three rows
    crt::textBackground(1);
    crt::clrScr();
    crt::write("abcdefghijklmnopq");
    EXPECT_EQ(text(11, 5, 5), "fghij");
    EXPECT_EQ(text(11, 6, 5), "klmno");
    EXPECT_EQ(text(11, 7, 5), "pq   ");
    EXPECT_EQ(crt::whereX(), 3);
    EXPECT_EQ(crt::whereY(), 3);
    EXPECT_EQ(screen::attrAt(14, 6), 0x17);  // the new row has the window's colours
    EXPECT_EQ(text(10, 5, 1), " ");          // nothing outside moved
    EXPECT_EQ(text(16, 5, 1), " ");

    // Writing into the last cell moves the cursor on at once, scrolling.
    crt::clrScr();
    crt::gotoXY(1, 3);
    crt::write("12345");
    EXPECT_EQ(text(11, 6, 5), "12345");
    EXPECT_EQ(text(11, 7, 5), "     ");
    EXPECT_EQ(crt::whereX(), 1);
    EXPECT_EQ(crt::whereY(), 3);
}

TEST_F(Crt, WriteLnCarriageReturnBackspaceAndClearToEndOfLine) {
    crt::window(2, 3, 79, 18);
    crt::writeLn("one");
    crt::write("two\rT\bW");
    EXPECT_EQ(text(2, 3, 3), "one");
    EXPECT_EQ(text(2, 4, 3), "Wwo");
    crt::gotoXY(2, 2);
    crt::clrEol();
    EXPECT_EQ(text(2, 4, 3), "W  ");
    EXPECT_EQ(crt::whereX(), 2);
    // A line feed on the last row scrolls the window.
    crt::gotoXY(1, 16);
    crt::write("last");
    crt::writeLn();
    EXPECT_EQ(text(2, 17, 4), "last");
    EXPECT_EQ(text(2, 3, 3), "W  ");
    EXPECT_EQ(crt::whereY(), 16);
}

TEST_F(Crt, ColoursAboveFifteenBlink) {
    struct Case {
        int colour;
        std::uint8_t attr;
    };
    const Case cases[] = {{4, 0x04}, {15, 0x0F}, {0x8C, 0x8C}, {16 + 12, 0x8C}, {31, 0x8F}};
    for (const Case& c : cases) {
        crt::setTextAttr(0x10);
        crt::textColor(c.colour);
        EXPECT_EQ(crt::textAttr(), c.attr | 0x10) << c.colour;
    }
    // A plain colour ends the blinking; the background keeps it.
    crt::textColor(0x8C);
    crt::textBackground(3);
    EXPECT_EQ(crt::textAttr(), 0xBC);
    crt::textColor(2);
    EXPECT_EQ(crt::textAttr(), 0x32);
}

TEST_F(Crt, CursorShapeBitFiveHidesTheCursor) {
    std::uint16_t shape = crt::cursorShape();
    crt::setCursorShape(shape | 0x2000);
    EXPECT_FALSE(screen::cursorVisible());
    EXPECT_EQ(crt::cursorShape(), shape | 0x2000);
    crt::setCursorShape(static_cast<std::uint16_t>(crt::cursorShape() & ~0x2000));
    EXPECT_TRUE(screen::cursorVisible());
    EXPECT_EQ(crt::cursorShape(), shape);
}

// The launcher's error box and the engine's frame, drawn the way those
// programs draw them: character by character through the window routines,
// with the writes into column 80 that must wrap without scrolling.
TEST_F(Crt, ErrorBoxAndProgressFrameDrawExactly) {
    crt::textBackground(0);
    crt::clrScr();
    // The engine's frame: rows 2 and 23 from column 1 (80 characters each),
    // BAh at columns 1 and 80 of rows 3 to 22.
    crt::window(1, 2, 80, 23);
    crt::textBackground(1);
    crt::textColor(15);
    crt::clrScr();
    crt::window(1, 1, 80, 25);
    crt::gotoXY(1, 2);
    crt::write("\xC9" + std::string(78, '\xCD') + "\xBB");
    crt::gotoXY(1, 23);
    crt::write("\xC8" + std::string(78, '\xCD') + "\xBC");
    for (int row = 3; row <= 22; ++row) {
        crt::gotoXY(1, row);
        crt::write("\xBA");
        crt::gotoXY(80, row);
        crt::write("\xBA");
    }
    EXPECT_EQ(crt::whereX(), 1);  // column 80 of row 22 wrapped to row 23
    EXPECT_EQ(crt::whereY(), 23);
    // The error box over it: cleared window, frame, message in red.
    crt::window(10, 8, 70, 12);
    crt::textBackground(0);
    crt::textColor(15);
    crt::clrScr();
    crt::window(1, 1, 80, 25);
    crt::gotoXY(10, 8);
    crt::write("\xC9" + std::string(59, '\xCD') + "\xBB");
    crt::gotoXY(10, 12);
    crt::write("\xC8" + std::string(59, '\xCD') + "\xBC");
    for (int row = 9; row <= 11; ++row) {
        crt::gotoXY(10, row);
        crt::write("\xBA");
        crt::gotoXY(70, row);
        crt::write("\xBA");
    }
    const std::string message = "IO Error  File not found";
    crt::textColor(4);
    crt::gotoXY(40 - static_cast<int>(message.size()) / 2, 10);
    crt::write(message);

    std::string want;
    auto line = [&](const std::string& utf8) { want += utf8 + "\n"; };
    auto rep = [](const char* s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i) r += s;
        return r;
    };
    const std::string side = "║" + std::string(78, ' ') + "║";
    line(std::string(80, ' '));
    line("╔" + rep("═", 78) + "╗");
    for (int row = 3; row <= 22; ++row) {
        if (row < 8 || row > 12) {
            line(side);
        } else if (row == 8 || row == 12) {
            line("║" + std::string(8, ' ') + (row == 8 ? "╔" : "╚") + rep("═", 59) +
                 (row == 8 ? "╗" : "╝") + std::string(9, ' ') + "║");
        } else {
            std::string inner(59, ' ');
            if (row == 10) inner.replace(40 - 12 - 11, message.size(), message);
            line("║" + std::string(8, ' ') + "║" + inner + "║" + std::string(9, ' ') + "║");
        }
    }
    line("╚" + rep("═", 78) + "╝");
    line(std::string(80, ' '));
    line(std::string(80, ' '));
    EXPECT_EQ(screen::dumpText(), want);
    EXPECT_EQ(screen::attrAt(0, 1), 0x1F);
    EXPECT_EQ(screen::attrAt(9, 7), 0x0F);
    EXPECT_EQ(screen::attrAt(27, 9), 0x04);  // the message's first letter, column 28
    EXPECT_EQ(screen::attrAt(26, 9), 0x0F);  // the box before it
    EXPECT_EQ(screen::attrAt(0, 23), 0x07);  // rows 24 and 25 untouched
}

// The script is "F2 !Esc "x" Alt+X": the busy Esc is seen by a key test,
// the rest only by reads; extended keys come in two reads.
TEST_F(Crt, KeyTestsAndReadsWithExtendedKeys) {
    EXPECT_FALSE(crt::keyPressed());
    EXPECT_EQ(crt::readKey(), 0);
    EXPECT_TRUE(crt::keyPressed());  // the second code waits
    EXPECT_EQ(crt::readKey(), 0x3C);
    EXPECT_TRUE(crt::keyPressed());
    EXPECT_EQ(crt::readKey(), 0x1B);
    EXPECT_FALSE(crt::keyPressed());
    EXPECT_EQ(crt::readKey(), 'x');
    EXPECT_EQ(crt::readKey(), 0);
    EXPECT_EQ(crt::readKey(), 0x2D);
    EXPECT_FALSE(crt::keyPressed());
}

}  // namespace
