// The 80 x 25 text screen every QUB program draws on, and its input.
//
// One cell buffer of code page 437 bytes and attribute bytes (foreground
// 0-15 in the low nibble, background 0-7 in bits 4-6, blink in bit 7). The
// backend is chosen at init(): the terminal (termios, xterm-compatible
// sequences, CP437 shown as Unicode) or headless (QUB_SCREEN=headless, keys
// from QUB_KEYS, screens appended to QUB_SCREENDUMP).
//
// Coordinates here are 0-based whole-screen cells; the DOS-style text-window
// routines with their 1-based, window-relative coordinates are in crt.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace screen {

constexpr int kColumns = 80;
constexpr int kRows = 25;

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
};

// Starts the backend. Safe to call more than once. `ownsTerminal` is true
// for the launcher, which enters the alternate screen once for the whole run;
// a program started by another QUB program draws into the same alternate
// screen and never leaves it.
void init(bool ownsTerminal = false);
// Restores the terminal (leaves the alternate screen when this program
// owns it). Also run on every exit path through atexit and signal handlers.
void shutdown();
bool headless();

Cell& cell(int col, int row);
// Writes CP437 bytes from (col,row) on, clipped at the right edge.
void putText(int col, int row, std::string_view cp437, std::uint8_t attr);
void fill(int col1, int row1, int col2, int row2, Cell c);  // inclusive corners

void setCursor(int col, int row);
int cursorCol();
int cursorRow();
void showCursor(bool visible);
bool cursorVisible();

// Makes the terminal show the buffer (only changed cells are sent).
void flush();

// Input. Key codes are BIOS codes (scan code in the high byte, character in
// the low byte); see keys.h.
struct InputEvent {
    enum class Type { None, Key, Mouse } type = Type::None;
    std::uint16_t key = 0;
    // Mouse: 0-based cell, button 0 left 1 middle 2 right, wheel -1 up +1 down.
    int col = 0, row = 0, button = 0, wheel = 0;
    bool press = false, release = false, doubleClick = false;
    // BIOS shift flags known with the event: bit 0 right Shift, bit 1 left
    // Shift, bit 2 Ctrl, bit 3 Alt (the terminal reports Shift as left Shift).
    std::uint8_t shifts = 0;
};
// Headless, the key script is one queue for the whole run: the position of
// its next key is kept beside the DOS session (the session file's name with
// ".keys"), or without a session in FILE.pos for QUB_KEYS=@FILE (a test
// that reruns a script removes FILE.pos), else in the program alone.
// Pseudo-keys (Swap:A, Unprotect:E) act when a read reaches them, or a key
// test when they are marked '!'.
//
// Non-blocking. Headless: sees only keys marked '!' in the script.
bool pollInput(InputEvent& ev);
// Blocking. Headless: the next key; with the script used up the program ends
// with exit code 99 and says so on stderr.
InputEvent waitInput();

void beep();
void delayMs(int ms);  // real time; nothing in headless mode

// The screen as 25 lines of UTF-8, each ended by '\n' (for tests and the
// headless dump).
std::string dumpText();
std::uint8_t attrAt(int col, int row);

// Exit code of a program that waits for a key when the headless key script
// is used up (or the terminal's input has ended).
constexpr int kExitScriptUsedUp = 99;

// True between init() and shutdown(). Outside that time the text-window
// routines write their text to standard output as lines of UTF-8 (the
// launcher's last words stay in the terminal after it left the screen).
bool active();
// For a program that ran another one on the same screen: takes over the
// screen the child left (kept beside the DOS session) and redraws the whole
// terminal at the next flush.
void resync();
// Removes what the screen keeps beside the DOS session (the key-script
// position and the screen handed from program to program); the launcher
// calls it when it ends the session.
void endSession();

}  // namespace screen
