// The directory window: the shell's base window, which lists the current
// directory and keeps the selection of the directory side. It fills the
// desktop, is created at start-up and lives until the shell ends; while an
// archive is open its list is empty and it cannot be selected.
#pragma once

#include <cstdint>

#include "platform/ui/window.h"
#include "shell/shell_state.h"

namespace shell {

class DirectoryWindow : public ui::Window {
  public:
    // The window covers the desktop: 80 columns by 23 rows at its origin.
    static constexpr int kWidth = 80;
    static constexpr int kHeight = 23;

    explicit DirectoryWindow(ShellState& st);

    void handleEvent(ui::Event& ev) override;

    // Rebuilds the list from the disk; marks are lost and the totals become 0.
    void rescan();
    // Releases every line (the archive window takes the memory).
    void emptyList();
    // The focused line, 0 for an empty list.
    std::uint16_t focusedIndex() const;
    int lineCount() const;

  private:
    ShellState& st_;
};

}  // namespace shell
