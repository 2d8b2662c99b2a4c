// BIOS key codes: scan code in the high byte, character in the low byte.
#pragma once

#include <cstdint>

namespace keys {

constexpr std::uint16_t kF1 = 0x3B00, kF2 = 0x3C00, kF3 = 0x3D00, kF4 = 0x3E00, kF5 = 0x3F00,
                        kF6 = 0x4000, kF7 = 0x4100, kF8 = 0x4200, kF9 = 0x4300, kF10 = 0x4400;
constexpr std::uint16_t kShiftF1 = 0x5400, kCtrlF1 = 0x5E00, kAltF1 = 0x6800;  // F2..F10 follow
constexpr std::uint16_t kEsc = 0x011B, kEnter = 0x1C0D, kTab = 0x0F09, kShiftTab = 0x0F00,
                        kBackspace = 0x0E08, kSpace = 0x3920;
constexpr std::uint16_t kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00,
                        kHome = 0x4700, kEnd = 0x4F00, kPgUp = 0x4900, kPgDn = 0x5100,
                        kIns = 0x5200, kDel = 0x5300, kShiftIns = 0x0500;
constexpr std::uint16_t kCtrlHome = 0x7700, kCtrlEnd = 0x7500, kCtrlLeft = 0x7300,
                        kCtrlRight = 0x7400, kCtrlPgUp = 0x8400, kCtrlPgDn = 0x7600;
constexpr std::uint16_t kGreyPlus = 0x4E2B, kGreyMinus = 0x4A2D;
constexpr std::uint16_t kAltX = 0x2D00;

}  // namespace keys
