// The DOS text-window routines on the cell buffer: a window in 1-based
// whole-screen coordinates, output relative to it that wraps at the right
// edge and scrolls the window when it passes the last row, the text
// attribute, key tests and reads with the two-step extended keys, tone,
// delay, and the BIOS cursor shape.
//
// The cursor is the screen's cursor, as the library kept it in the video
// BIOS: whereX and whereY are its place relative to the window.
#include "platform/screen/crt.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/screen/cp437.h"
#include "platform/screen/screen.h"

namespace crt {
namespace {

struct State {
    int x1 = 1, y1 = 1, x2 = screen::kColumns, y2 = screen::kRows;
    std::uint8_t attr = 0x07;
    int pendingScan = -1;  // second code of an extended key
    int pendingKey = -1;   // a key that keyPressed() took from the input
    std::uint16_t shape = 0x0607;
    bool sounding = false;
    long long lastFlushMs = 0;
};

State& st() {
    static State s;
    return s;
}

long long nowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Output between key reads still reaches the terminal, a few times a second.
void maybeFlush() {
    State& s = st();
    long long now = nowMs();
    if (now - s.lastFlushMs >= 40) {
        s.lastFlushMs = now;
        screen::flush();
    }
}

// Text written while no screen is active goes to standard output as UTF-8.
void writeOut(std::string_view cp437) {
    std::string out;
    for (char c : cp437) {
        if (c == '\n' || c == '\r' || c == '\a' || c == '\b') {
            out += c;
        } else {
            out += screen::cp437ToUtf8(std::string_view(&c, 1));
        }
    }
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // standard output gone: nothing else to tell
        done += static_cast<std::size_t>(n);
    }
}

void scrollUp() {
    const State& s = st();
    for (int r = s.y1; r < s.y2; ++r) {
        for (int c = s.x1; c <= s.x2; ++c) screen::cell(c - 1, r - 1) = screen::cell(c - 1, r);
    }
    screen::fill(s.x1 - 1, s.y2 - 1, s.x2 - 1, s.y2 - 1, screen::Cell{' ', s.attr});
}

// Cursor in 1-based whole-screen coordinates.
int curX() {
    return screen::cursorCol() + 1;
}
int curY() {
    return screen::cursorRow() + 1;
}
void moveTo(int x, int y) {
    screen::setCursor(x - 1, y - 1);
}

void lineFeed() {
    const State& s = st();
    int y = curY() + 1;
    if (y > s.y2) {
        scrollUp();
        y = s.y2;
    }
    moveTo(curX(), y);
}

}  // namespace

void window(int x1, int y1, int x2, int y2) {
    if (x1 < 1 || y1 < 1 || x2 > screen::kColumns || y2 > screen::kRows || x1 > x2 || y1 > y2) {
        return;
    }
    State& s = st();
    s.x1 = x1;
    s.y1 = y1;
    s.x2 = x2;
    s.y2 = y2;
    moveTo(x1, y1);
}

void clrScr() {
    const State& s = st();
    screen::fill(s.x1 - 1, s.y1 - 1, s.x2 - 1, s.y2 - 1, screen::Cell{' ', s.attr});
    moveTo(s.x1, s.y1);
    maybeFlush();
}

void gotoXY(int x, int y) {
    const State& s = st();
    if (x < 1 || y < 1 || x > s.x2 - s.x1 + 1 || y > s.y2 - s.y1 + 1) return;
    moveTo(s.x1 + x - 1, s.y1 + y - 1);
}

int whereX() {
    return curX() - st().x1 + 1;
}
int whereY() {
    return curY() - st().y1 + 1;
}

void write(std::string_view cp437) {
    if (!screen::active()) {
        writeOut(cp437);
        return;
    }
    const State& s = st();
    for (char ch : cp437) {
        switch (ch) {
            case '\a':
                screen::beep();
                break;
            case '\b':
                if (curX() > s.x1) moveTo(curX() - 1, curY());
                break;
            case '\n':
                lineFeed();
                break;
            case '\r':
                moveTo(s.x1, curY());
                break;
            default: {
                int x = curX(), y = curY();
                screen::cell(x - 1, y - 1) = screen::Cell{static_cast<std::uint8_t>(ch), s.attr};
                if (x + 1 > s.x2) {
                    moveTo(s.x1, y);
                    lineFeed();
                } else {
                    moveTo(x + 1, y);
                }
            }
        }
    }
    maybeFlush();
}

void writeLn(std::string_view cp437) {
    write(cp437);
    write(screen::active() ? "\r\n" : "\n");
}

void clrEol() {
    const State& s = st();
    screen::fill(curX() - 1, curY() - 1, s.x2 - 1, curY() - 1, screen::Cell{' ', s.attr});
}

void textColor(int c) {
    State& s = st();
    // A colour above 15 is the blinking form of its low four bits.
    std::uint8_t fg =
        c > 15 ? static_cast<std::uint8_t>((c & 0x0F) | 0x80) : static_cast<std::uint8_t>(c & 0x0F);
    s.attr = static_cast<std::uint8_t>((s.attr & 0x70) | fg);
}

void textBackground(int c) {
    State& s = st();
    s.attr = static_cast<std::uint8_t>((s.attr & 0x8F) | ((c & 0x07) << 4));
}

std::uint8_t textAttr() {
    return st().attr;
}
void setTextAttr(std::uint8_t a) {
    st().attr = a;
}

bool keyPressed() {
    State& s = st();
    if (s.pendingScan >= 0 || s.pendingKey >= 0) return true;
    s.lastFlushMs = nowMs();
    screen::InputEvent ev;
    while (screen::pollInput(ev)) {
        if (ev.type == screen::InputEvent::Type::Key) {
            s.pendingKey = ev.key;
            return true;
        }
    }
    return false;
}

char readKey() {
    State& s = st();
    if (s.pendingScan >= 0) {
        char c = static_cast<char>(s.pendingScan);
        s.pendingScan = -1;
        return c;
    }
    std::uint16_t key;
    if (s.pendingKey >= 0) {
        key = static_cast<std::uint16_t>(s.pendingKey);
        s.pendingKey = -1;
    } else {
        screen::InputEvent ev;
        do {
            ev = screen::waitInput();
        } while (ev.type != screen::InputEvent::Type::Key);
        key = ev.key;
        s.lastFlushMs = nowMs();
    }
    if ((key & 0xFF) == 0) {
        s.pendingScan = key >> 8;
        return 0;
    }
    return static_cast<char>(key & 0xFF);
}

void sound(int hz) {
    State& s = st();
    // The terminal has no tone generator: one bell per tone.
    if (hz > 0 && !s.sounding) screen::beep();
    s.sounding = hz > 0;
}

void noSound() {
    st().sounding = false;
}

void delay(int ms) {
    screen::delayMs(ms);
}

std::uint16_t cursorShape() {
    std::uint16_t shape = st().shape & ~0x2000;
    return screen::cursorVisible() ? shape : static_cast<std::uint16_t>(shape | 0x2000);
}

void setCursorShape(std::uint16_t shape) {
    st().shape = shape;
    screen::showCursor((shape & 0x2000) == 0);
}

}  // namespace crt
