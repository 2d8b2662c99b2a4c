// The directory window. This first form is the frame of the right size and
// title; the listing, the selection and the file operations build on it.
#include "shell/directory_window.h"

#include "shell/commands.h"
#include "shell/options.h"

namespace shell {

DirectoryWindow::DirectoryWindow(ShellState& st)
    : ui::Window(ui::Rect(0, 0, kWidth, kHeight), "Directory contents", ui::kWnNoNumber), st_(st) {
    state &= static_cast<std::uint16_t>(~ui::kSfShadow);
    rescan();
}

void DirectoryWindow::handleEvent(ui::Event& ev) {
    ui::Window::handleEvent(ev);
    if (ev.what != ui::kEvCommand) return;
    switch (ev.command) {
        case kCmFileMask:
            // The file mask belongs to the directory window, so it works
            // only while this window is focused.
            clearEvent(ev);
            if (runFilemaskDialog(st_)) {
                rescan();
                drawView();
            }
            break;
        default:
            break;
    }
}

void DirectoryWindow::rescan() {
    st_.selCount = 0;
    st_.selBytes = 0;
}

void DirectoryWindow::emptyList() {}

std::uint16_t DirectoryWindow::focusedIndex() const {
    return 0;
}

int DirectoryWindow::lineCount() const {
    return 0;
}

}  // namespace shell
