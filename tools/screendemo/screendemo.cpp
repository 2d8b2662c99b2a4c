// screendemo: draws a double frame with the text-window routines and echoes
// every key and mouse event it gets, by name and BIOS code, one line each
// inside the frame. 'p' makes it busy for a moment: it tests for a pressed
// key three times, as the engine does while it works, and shows what each
// test saw. Ctrl+C ends it.
//
// Used by the end-to-end tests, in a real terminal under tmux and headless.
#include <cstdio>
#include <string>

#include "platform/screen/crt.h"
#include "platform/screen/key_names.h"
#include "platform/screen/keys.h"
#include "platform/screen/screen.h"

namespace {

constexpr int kFirstRow = 4, kLastRow = 23;  // the echo lines, 1-based

void drawFrame() {
    crt::window(1, 1, 80, 25);
    crt::textBackground(1);
    crt::textColor(15);
    crt::clrScr();
    crt::gotoXY(1, 1);
    crt::write("\xC9" + std::string(78, '\xCD') + "\xBB");
    for (int row = 2; row <= 24; ++row) {
        crt::gotoXY(1, row);
        crt::write("\xBA");
        crt::gotoXY(80, row);
        crt::write("\xBA");
    }
    // Column 80 of row 25 would scroll the window: the corner goes in
    // through the cell buffer.
    crt::gotoXY(1, 25);
    crt::write("\xC8" + std::string(78, '\xCD'));
    screen::cell(79, 24) = screen::Cell{0xBC, crt::textAttr()};
    crt::gotoXY(3, 1);
    crt::write(" QUB screen demo ");
    crt::gotoXY(3, 2);
    crt::textColor(14);
    crt::write("Press keys; Ctrl+C ends.");
    crt::textColor(15);
}

int line = kFirstRow;

void echo(const std::string& text) {
    if (line > kLastRow) {
        crt::window(2, kFirstRow, 79, kLastRow);
        crt::gotoXY(1, kLastRow - kFirstRow + 1);
        crt::writeLn();
        crt::window(1, 1, 80, 25);
        line = kLastRow;
    }
    crt::gotoXY(3, line++);
    crt::write(text);
}

std::string describe(const screen::InputEvent& ev) {
    char buf[96];
    if (ev.type == screen::InputEvent::Type::Key) {
        std::snprintf(buf, sizeof buf, "%-14s %04Xh", screen::keyName(ev.key).c_str(), ev.key);
    } else {
        const char* what = ev.wheel < 0     ? "wheel up"
                           : ev.wheel > 0   ? "wheel down"
                           : ev.doubleClick ? "double click"
                           : ev.press       ? "press"
                                            : "release";
        std::snprintf(buf, sizeof buf, "mouse %s button %d at %d,%d", what, ev.button, ev.col,
                      ev.row);
    }
    return buf;
}

}  // namespace

int main() {
    screen::init(true);
    screen::showCursor(false);
    drawFrame();
    while (true) {
        screen::InputEvent ev = screen::waitInput();
        if (ev.type == screen::InputEvent::Type::Key && ev.key == keys::ctrl('c')) break;
        echo(describe(ev));
        if (ev.type == screen::InputEvent::Type::Key && ev.key == keys::forChar('p')) {
            for (int i = 0; i < 3; ++i) {
                std::string seen = "busy: none";
                if (crt::keyPressed()) {
                    char c = crt::readKey();
                    std::uint16_t code = keys::forChar(static_cast<std::uint8_t>(c));
                    if (c == 0)
                        code = static_cast<std::uint16_t>(static_cast<std::uint8_t>(crt::readKey())
                                                          << 8);
                    seen = "busy: " + screen::keyName(code);
                }
                echo(seen);
            }
        }
    }
    screen::shutdown();
    crt::writeLn("screendemo ended");
    return 0;
}
