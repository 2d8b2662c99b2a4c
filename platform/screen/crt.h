// The DOS text-window routines the launcher and the engine call: a window
// in 1-based whole-screen coordinates, output relative to it with wrapping
// and scrolling, colours, key tests and reads with extended keys, tone,
// delay, and the BIOS cursor shape whose start-line bit 5 hides the cursor.
#pragma once

#include <cstdint>
#include <string_view>

namespace crt {

void window(int x1, int y1, int x2, int y2);
void clrScr();              // clears the window to the current background
void gotoXY(int x, int y);  // 1-based, relative to the window
int whereX();
int whereY();
void write(std::string_view cp437);  // wraps at the right edge, scrolls the window
void writeLn(std::string_view cp437 = {});
void clrEol();
void textColor(int c);  // above 15: blinking colour of the low four bits
void textBackground(int c);
std::uint8_t textAttr();
void setTextAttr(std::uint8_t a);

bool keyPressed();
// An extended key returns 0 first and its scan code on the next call.
char readKey();

void sound(int hz);
void noSound();
void delay(int ms);

// BIOS video service: read and set the cursor shape (start line in the high
// byte; bit 5 of it set hides the cursor).
std::uint16_t cursorShape();
void setCursorShape(std::uint16_t shape);

}  // namespace crt
