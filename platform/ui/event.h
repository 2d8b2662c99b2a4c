// Events: what the event loop hands to the views.
//
// Keyboard and command events go to the focused chain of views (with the
// pre- and post-processing views of each group around it), mouse events to
// the topmost view under the mouse, broadcasts to every view of a group.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ui/geometry.h"

namespace ui {

// Event classes (bits of Event::what).
constexpr std::uint16_t kEvNothing = 0x0000;
constexpr std::uint16_t kEvMouseDown = 0x0001;
constexpr std::uint16_t kEvMouseUp = 0x0002;
constexpr std::uint16_t kEvMouseMove = 0x0004;
constexpr std::uint16_t kEvMouseAuto = 0x0008;
constexpr std::uint16_t kEvKeyDown = 0x0010;
constexpr std::uint16_t kEvMouseWheel = 0x0020;
constexpr std::uint16_t kEvCommand = 0x0100;
constexpr std::uint16_t kEvBroadcast = 0x0200;

constexpr std::uint16_t kEvMouse =
    kEvMouseDown | kEvMouseUp | kEvMouseMove | kEvMouseAuto | kEvMouseWheel;
constexpr std::uint16_t kEvKeyboard = kEvKeyDown;
constexpr std::uint16_t kEvMessage = 0xFF00;

// Mouse buttons (bits of Event::buttons).
constexpr int kMbLeftButton = 1;
constexpr int kMbRightButton = 2;
constexpr int kMbMiddleButton = 4;

struct Event {
    std::uint16_t what = kEvNothing;

    // kEvKeyDown: the BIOS key code (scan code high, character low).
    std::uint16_t keyCode = 0;
    // BIOS shift flags known with a key or mouse event: bit 0 right Shift,
    // bit 1 left Shift, bit 2 Ctrl, bit 3 Alt.
    std::uint8_t shifts = 0;
    bool shiftDown() const { return (shifts & 0x03) != 0; }

    // Mouse events: the cell in whole-screen coordinates.
    Point where;
    int buttons = 0;
    bool doubleClick = false;
    int wheel = 0;  // -1 up, +1 down

    // kEvCommand and kEvBroadcast.
    std::uint16_t command = 0;
    void* infoPtr = nullptr;
    long infoLong = 0;

    std::uint8_t charCode() const { return static_cast<std::uint8_t>(keyCode & 0xFF); }
    std::uint8_t scanCode() const { return static_cast<std::uint8_t>(keyCode >> 8); }
    void clear() {
        what = kEvNothing;
        infoPtr = nullptr;
    }

    static Event makeCommand(std::uint16_t cmd, void* info = nullptr, long infoLong = 0) {
        Event e;
        e.what = kEvCommand;
        e.command = cmd;
        e.infoPtr = info;
        e.infoLong = infoLong;
        return e;
    }
    static Event makeBroadcast(std::uint16_t cmd, void* info = nullptr, long infoLong = 0) {
        Event e = makeCommand(cmd, info, infoLong);
        e.what = kEvBroadcast;
        return e;
    }
    static Event makeKey(std::uint16_t key) {
        Event e;
        e.what = kEvKeyDown;
        e.keyCode = key;
        return e;
    }
};

// Key helpers.
// The Alt code of a letter or digit ('x' or 'X' gives Alt+X 2D00h), 0 for
// any other character.
std::uint16_t altCode(char c);
// The letter or digit of an Alt code (2D00h gives 'X'), 0 if it is none.
char altChar(std::uint16_t keyCode);
// The hot key of a "~X~" text: its first marked character upper-cased, or 0.
char hotKey(std::string_view tildeText);
// The shown length of a "~X~" text (the tildes do not count).
int cstrLen(std::string_view tildeText);
// ASCII upper-casing, as the views compare hot letters.
char upperCase(char c);

}  // namespace ui
