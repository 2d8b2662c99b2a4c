// The two backends behind screen.h, as the cell buffer in screen.cpp calls
// them. Internal to platform/screen.
#pragma once

#include <string>

#include "platform/screen/screen.h"

namespace screen::detail {

// The cell buffer with the cursor, as the backends read it.
struct Frame {
    const Cell* cells;  // kColumns * kRows, row by row
    int cursorCol, cursorRow;
    bool cursorVisible;
};

// Terminal: termios and xterm-compatible sequences.
bool terminalStart(bool ownsTerminal, std::string& error);
void terminalStop();
void terminalFlush(const Frame& f);
bool terminalPoll(InputEvent& ev, const Frame& f);
// False when the input has ended (end of file, or a terminal gone away).
bool terminalWait(InputEvent& ev, const Frame& f);
void terminalBeep();
void terminalForgetShown();

// Headless: the key script.
bool headlessStart(std::string& error);
bool headlessPoll(InputEvent& ev);
// False when the script is used up.
bool headlessWait(InputEvent& ev);
void headlessForget();

}  // namespace screen::detail
