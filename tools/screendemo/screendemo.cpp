// screendemo: draws a double frame with the text-window routines and echoes
// every key and mouse event it gets, by name and BIOS code, one line each
// inside the frame. 'p' makes it busy for a moment: it tests for a pressed
// key three times, as the engine does while it works, and shows what each
// test saw. 'd' shows which disk is in drive A:. Ctrl+C ends it; 'q' ends
// it with exit(3) at once, leaving the screen to the exit handlers.
//
// `screendemo --launch N` plays the launcher: it makes a DOS session, owns
// the screen and runs the demo N times in turn on it (each run shows its
// number, counted from the screen the run before left), ending with 99 at
// once when a run ends with 99.
//
// `screendemo --bench > FILE` times the terminal backend's flush (no change,
// one cell, every cell) and reports on standard error.
//
// Used by the end-to-end tests, in a real terminal under tmux and headless.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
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

// The run number the previous run left at the top right ("run N"), plus one.
int runNumber() {
    std::string text;
    for (int c = 70; c < 78; ++c) text += static_cast<char>(screen::cell(c, 0).ch);
    if (text.rfind(" run ", 0) != 0) return 1;
    return std::atoi(text.c_str() + 5) + 1;
}

int launch(int runs) {
    if (dos::createSession() != 0) {
        std::fprintf(stderr, "screendemo: cannot make a DOS session\n");
        return 1;
    }
    screen::init(true);
    int code = 0;
    for (int i = 0; i < runs && code == 0; ++i) {
        int exitValue = 0;
        if (dos::exec(dos::programHostPath(), {"--child"}, exitValue) != 0) code = 1;
        screen::resync();
        if ((exitValue & 0xFF) == screen::kExitScriptUsedUp) code = screen::kExitScriptUsedUp;
    }
    screen::endSession();
    dos::endSession();
    screen::shutdown();
    crt::writeLn("launcher ended");
    return code;
}

}  // namespace

int bench() {
    screen::init(true);
    screen::flush();
    using Clock = std::chrono::steady_clock;
    auto time = [](const char* what, int rounds, auto change) {
        auto t0 = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            change(i);
            screen::flush();
        }
        double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / rounds;
        std::fprintf(stderr, "%-28s %9.2f us per flush\n", what, us);
    };
    time("no change", 100000, [](int) {});
    time("one cell", 100000, [](int i) {
        screen::cell(i % screen::kColumns, i % screen::kRows).ch = static_cast<std::uint8_t>(i);
    });
    time("every cell, one colour", 2000, [](int i) {
        screen::fill(0, 0, screen::kColumns - 1, screen::kRows - 1,
                     screen::Cell{static_cast<std::uint8_t>(0xB0 + i % 3), 0x1F});
    });
    time("every cell, its own colour", 2000, [](int i) {
        for (int r = 0; r < screen::kRows; ++r) {
            for (int c = 0; c < screen::kColumns; ++c) {
                screen::cell(c, r) = screen::Cell{static_cast<std::uint8_t>(0xC9 + (i & 1)),
                                                  static_cast<std::uint8_t>((c + r + i) & 0x7F)};
            }
        }
    });
    screen::shutdown();
    return 0;
}

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--launch") return launch(std::atoi(args[1].c_str()));
    if (args.size() == 1 && args[0] == "--bench") return bench();
    const bool child = args.size() == 1 && args[0] == "--child";
    screen::init(!child);
    screen::showCursor(false);
    const int run = runNumber();
    drawFrame();
    char number[24];
    std::snprintf(number, sizeof number, " run %d ", run);
    screen::putText(70, 0, number, crt::textAttr());
    while (true) {
        screen::InputEvent ev = screen::waitInput();
        if (ev.type == screen::InputEvent::Type::Key && ev.key == keys::ctrl('c')) break;
        echo(describe(ev));
        if (ev.type == screen::InputEvent::Type::Key && ev.key == keys::forChar('q')) std::exit(3);
        if (ev.type == screen::InputEvent::Type::Key && ev.key == keys::forChar('d')) {
            echo("disk A: " + std::to_string(dos::currentDisk('A')));
        }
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
    if (!child) crt::writeLn("screendemo ended");
    return 0;
}
