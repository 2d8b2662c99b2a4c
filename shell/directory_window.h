// The directory window: the shell's base window, which lists the current
// directory and keeps the selection of the directory side. It fills the
// desktop, is created at start-up and lives until the shell ends; while an
// archive is open its list is empty and it cannot be selected.
//
// Layout inside the frame: the path line (row 1), the header line (row 2),
// the list of entry lines (rows 3-20, one or two columns), the totals line
// (row 21), and the scroll bar on the right frame.
#pragma once

#include <cstdint>
#include <string>

#include "common/record_file.h"
#include "platform/ui/window.h"
#include "shell/dir_listing.h"
#include "shell/list_window.h"
#include "shell/shell_state.h"

namespace shell {

class ShellApp;

// The list of entry lines, marked by the directory's rules.
class DirectoryList : public TextLineList<LineCollection> {
  public:
    DirectoryList(const ui::Rect& bounds, int numCols, ui::ScrollBar* vScrollBar);
    // The lines in the window's normal text colour, the focused line in its
    // selected text colour.
    void draw() override;
};

class DirectoryWindow : public ui::Window {
  public:
    // The window covers the desktop: 80 columns by 23 rows at its origin.
    static constexpr int kWidth = 80;
    static constexpr int kHeight = 23;
    // Lines per page: 18 rows, 36 in two columns.
    static constexpr int kListRows = 18;

    explicit DirectoryWindow(ShellState& st);

    // Connects the window to the application: the file commands that need
    // its command sets and disk unit, the change-directory command and the
    // closing of the file viewer and editor.
    void attach(ShellApp& app);

    void handleEvent(ui::Event& ev) override;
    void draw() override;

    // Rebuilds the list from the disk; marks are lost and the totals become 0.
    // The focus goes to the line at the state's directory focus.
    void rescan();
    // Rebuilds the list from the disk, the focus staying on the line of the
    // same name (on the same place when that name has gone) and on the same
    // row of the page. With `keepMarks` the names still listed keep their
    // marks (Ctrl+R); otherwise marks are lost as by rescan(). After the
    // list was emptied for an archive window, the line focused then is the
    // one kept.
    void rescanInPlace(bool keepMarks = false);
    // Recomputes the selection totals from the marks, walking every marked
    // directory under the "Scanning Directory" notice.
    void recount();
    // Releases every line (the archive window takes the memory).
    void emptyList();
    // Appends one item record for every marked file, and for every file
    // found in a marked directory, to the open request file and closes it.
    // A write error ends the shell through the I/O error exit.
    void writeSelectedItems(qub::RecordFile& request);

    // The focused line, 0 for an empty list.
    std::uint32_t focusedIndex() const { return rows_.focusedIndex(); }
    void focusLine(int index);
    int lineCount() const;
    // The text of a line, empty past the end.
    std::string lineAt(int index) const;
    LineCollection& lines() { return list_->lines; }
    const LineCollection& lines() const { return list_->lines; }
    DirectoryList* list() { return list_; }

    // The viewer and editor opened on files of this directory, and the
    // comment windows of the focused archive; none while closed.
    ui::Window* fileViewer = nullptr;
    ui::Window* fileEditor = nullptr;
    ui::Window* commentViewer = nullptr;
    ui::Window* commentEditor = nullptr;

    ShellState& shellState() { return st_; }
    ShellApp* app() { return app_; }

  private:
    // After a change of marks: recount, redraw.
    void marksChanged();
    // The lines of the current directory into the list, no focus set.
    void loadLines();

    ShellState& st_;
    ShellApp* app_ = nullptr;
    ListWindowRows rows_;
    DirectoryList* list_ = nullptr;
    // The focused line when the list was emptied: its name, index and row
    // on the page.
    struct HeldFocus {
        bool held = false;
        std::string name;
        int index = 0, row = 0;
    } heldFocus_;
    // The focused line as it is now (not held for an empty list).
    HeldFocus focusNow() const;
};

}  // namespace shell
