// Message boxes: a small modal dialog with a text and buttons.
//
// The text may hold several lines ("\r" or "\n" breaks a line, long lines
// wrap at word boundaries); blanks at the start of a line are kept. The box
// is 40 by 9 cells, centred on the desktop, unless a rectangle is given; it
// grows for a word wider than its 35 columns and for text longer than its
// four rows, up to the desktop, and a word wider than the desktop allows (a
// long path) is shortened in its middle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/geometry.h"

namespace ui {

// Kind (title) of the box.
constexpr std::uint16_t kMfWarning = 0x0000;       // "Warning"
constexpr std::uint16_t kMfError = 0x0001;         // "Error"
constexpr std::uint16_t kMfInformation = 0x0002;   // "Information"
constexpr std::uint16_t kMfConfirmation = 0x0003;  // "Confirm"
// Buttons, in this order from left to right.
constexpr std::uint16_t kMfYesButton = 0x0100;
constexpr std::uint16_t kMfNoButton = 0x0200;
constexpr std::uint16_t kMfOKButton = 0x0400;
constexpr std::uint16_t kMfCancelButton = 0x0800;
constexpr std::uint16_t kMfYesNoCancel = kMfYesButton | kMfNoButton | kMfCancelButton;
constexpr std::uint16_t kMfOKCancel = kMfOKButton | kMfCancelButton;

// The size of the centred box for `text` on a desktop of `area`, and the
// text as it is shown (words too wide shortened).
struct BoxFit {
    Point size;
    std::string text;
};
BoxFit fitMessageBox(std::string_view text, Point area);

// Shows the box and returns the command of the button pressed (kCmYes,
// kCmNo, kCmOK) or kCmCancel (Esc, the Cancel button, the close icon).
// The box's own commands are enabled while it runs, so it can be answered
// even while the program has every command disabled; the view that had the
// focus has it again afterwards.
std::uint16_t messageBox(std::string_view text, std::uint16_t options);
// The same in the rectangle `r` of the desktop.
std::uint16_t messageBoxRect(const Rect& r, std::string_view text, std::uint16_t options);
// With a printf-style format and its arguments (formatParams):
// messageBox(" %-12s is not QUB archive", {name}, kMfInformation | kMfOKButton).
std::uint16_t messageBox(std::string_view format, const std::vector<ParamArg>& args,
                         std::uint16_t options);

}  // namespace ui
