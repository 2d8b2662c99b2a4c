// F1: the user manual MANUAL.DOC of the program directory in the text
// viewer, with every command but "Esc to Close" disabled until it closes.
// The application closes it first of all windows on Esc.
#pragma once

#include <string_view>

namespace shell {

class ShellApp;

constexpr std::string_view kManualFileName = "MANUAL.DOC";

// Opens the manual viewer; nothing more happens when it cannot be opened
// (the viewer has said so).
void showManual(ShellApp& app);

}  // namespace shell
