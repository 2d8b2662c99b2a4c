// The change-directory dialog: a directory name with its history, the tree
// of the current drive from the root down to the directory shown and its
// subdirectories, the other drives of the drive table, and the buttons
// OK, "~C~hdir" (show the focused directory of the tree), "~R~evert" (back
// to the directory the dialog started in) and Cancel.
//
// Accepting changes the DOS current drive and directory to the typed (or
// chosen) directory; a directory that cannot be entered shows "Invalid
// directory" and keeps the dialog open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/history.h"
#include "platform/ui/list_viewer.h"
#include "platform/ui/window.h"

namespace ui {

constexpr std::uint16_t kCmRevert = 37;

// Options of ChDirDialog.
constexpr std::uint16_t kCdNormal = 0x0000;
constexpr std::uint16_t kCdNoLoadDir = 0x0001;
constexpr std::uint16_t kCdHelpButton = 0x0002;

// One line of the tree: its text (indent and tree graphics included) and
// the full DOS directory it stands for.
struct DirEntry {
    std::string text;
    std::string dir;
};

// The tree lines for directory `dir` (a full DOS path): every drive of the
// drive table on a line of its own in letter order ("C:\"), and under the
// drive of `dir` the path down to it and its subdirectories.
std::vector<DirEntry> dirTree(const std::string& dir);

class DirListBox : public ListViewer {
  public:
    DirListBox(const Rect& bounds, ScrollBar* bar);
    std::string getText(int item, int maxLen) const override;
    bool isSelected(int item) const override { return item == cur; }
    // Shows the tree of `dir` with the focus on it.
    void newDirectory(const std::string& dir);
    const DirEntry* focusedEntry() const;

    std::vector<DirEntry> entries;
    std::string dir;
    int cur = 0;  // the line of `dir`
};

class ChDirDialog : public Dialog {
  public:
    ChDirDialog(std::uint16_t options, std::uint16_t historyId);

    void handleEvent(Event& ev) override;
    bool valid(std::uint16_t command) override;
    std::uint16_t execute() override;
    // Shows `dir` in the input line and the tree.
    void setUpDialog(const std::string& dir);

    InputLine* dirInput = nullptr;
    DirListBox* dirList = nullptr;
    Button* okButton = nullptr;
    Button* chDirButton = nullptr;
    History* history = nullptr;
    std::string startDir;  // what Revert goes back to
};

}  // namespace ui
