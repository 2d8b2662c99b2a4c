// BIOS key codes: scan code in the high byte, character in the low byte.
//
// These are the codes the PC keyboard BIOS hands out, as the programs read
// them: a key that types a character carries it in the low byte, an extended
// key (function keys, cursor keys, Alt combinations) has 0 there. The few
// codes the BIOS has no slot for (Shift+Ins and friends) are the ones the
// text-mode application framework has always used.
#pragma once

#include <cstdint>

namespace keys {

constexpr std::uint16_t kF1 = 0x3B00, kF2 = 0x3C00, kF3 = 0x3D00, kF4 = 0x3E00, kF5 = 0x3F00,
                        kF6 = 0x4000, kF7 = 0x4100, kF8 = 0x4200, kF9 = 0x4300, kF10 = 0x4400;
constexpr std::uint16_t kShiftF1 = 0x5400, kCtrlF1 = 0x5E00, kAltF1 = 0x6800;  // F2..F10 follow
constexpr std::uint16_t kF11 = 0x8500, kF12 = 0x8600, kShiftF11 = 0x8700, kShiftF12 = 0x8800,
                        kCtrlF11 = 0x8900, kCtrlF12 = 0x8A00, kAltF11 = 0x8B00, kAltF12 = 0x8C00;
constexpr std::uint16_t kEsc = 0x011B, kEnter = 0x1C0D, kTab = 0x0F09, kShiftTab = 0x0F00,
                        kBackspace = 0x0E08, kSpace = 0x3920;
constexpr std::uint16_t kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00,
                        kHome = 0x4700, kEnd = 0x4F00, kPgUp = 0x4900, kPgDn = 0x5100,
                        kIns = 0x5200, kDel = 0x5300, kShiftIns = 0x0500;
constexpr std::uint16_t kCtrlIns = 0x0400, kShiftDel = 0x0700, kCtrlDel = 0x0600;
constexpr std::uint16_t kCtrlHome = 0x7700, kCtrlEnd = 0x7500, kCtrlLeft = 0x7300,
                        kCtrlRight = 0x7400, kCtrlPgUp = 0x8400, kCtrlPgDn = 0x7600,
                        kCtrlUp = 0x8D00, kCtrlDown = 0x9100;
constexpr std::uint16_t kAltUp = 0x9800, kAltDown = 0xA000, kAltLeft = 0x9B00, kAltRight = 0x9D00,
                        kAltHome = 0x9700, kAltEnd = 0x9F00, kAltPgUp = 0x9900, kAltPgDn = 0xA100,
                        kAltIns = 0xA200, kAltDel = 0xA300;
constexpr std::uint16_t kAltBackspace = 0x0E00, kCtrlEnter = 0x1C0A, kCtrlBackspace = 0x0E7F;
constexpr std::uint16_t kGreyPlus = 0x4E2B, kGreyMinus = 0x4A2D, kGreyStar = 0x372A,
                        kGreySlash = 0x352F;
constexpr std::uint16_t kAltX = 0x2D00;
// A character typed on the terminal that code page 437 has no byte for: no
// BIOS key gives this code, so only a control that wants to say so (the
// password field) takes it; everywhere else it is a key nobody handles.
constexpr std::uint16_t kNoCodePage437 = 0xFF00;

// Function key n (1-12) plain and with one modifier.
constexpr std::uint16_t fKey(int n) {
    return n <= 10 ? static_cast<std::uint16_t>((0x3A + n) << 8) : (n == 11 ? kF11 : kF12);
}
constexpr std::uint16_t shiftF(int n) {
    return n <= 10 ? static_cast<std::uint16_t>((0x53 + n) << 8)
                   : (n == 11 ? kShiftF11 : kShiftF12);
}
constexpr std::uint16_t ctrlF(int n) {
    return n <= 10 ? static_cast<std::uint16_t>((0x5D + n) << 8) : (n == 11 ? kCtrlF11 : kCtrlF12);
}
constexpr std::uint16_t altF(int n) {
    return n <= 10 ? static_cast<std::uint16_t>((0x67 + n) << 8) : (n == 11 ? kAltF11 : kAltF12);
}

// BIOS scan code of the key that types ASCII character c on a US keyboard
// (0 for characters no key types).
std::uint8_t scanCodeOf(char c);
// The code of a key typing c: scan code and character; bytes 80h-FFh (typed
// through the terminal as Unicode) get scan code 0.
std::uint16_t forChar(std::uint8_t c);
// Alt with a letter, digit or punctuation key (0 when the BIOS has none):
// Alt+X 2D00h, Alt+1 7800h ... Alt+0 8100h, Alt+- 8200h, Alt+= 8300h.
std::uint16_t alt(char c);
// Ctrl with a letter: Ctrl+A 1E01h ... Ctrl+Z 2C1Ah (0 for other characters).
std::uint16_t ctrl(char c);

}  // namespace keys
