// The directory window: the shell's base window, which lists the current
// directory and keeps the selection of the directory side. It fills the
// desktop, is created at start-up and lives until the shell ends; while an
// archive is open its list is empty and it cannot be selected.
//
// Layout inside the frame: the path line (row 1), the header line (row 2),
// the list of entry lines (rows 3-20, one or two columns), the totals line
// (row 21), and the scroll bar on the right frame.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/record_file.h"
#include "platform/ui/list_viewer.h"
#include "platform/ui/window.h"
#include "shell/dir_listing.h"
#include "shell/shell_state.h"

namespace shell {

class ShellApp;

// The selected bytes as the shell state keeps them: a signed 32-bit total,
// which a larger sum leaves at its largest value instead of wrapping
// (directory and archive window alike).
inline std::int32_t selectedBytesField(std::uint64_t bytes) {
    return bytes > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(bytes);
}

// Shown when a listing stops early because memory runs short (directory and
// archive window alike).
constexpr std::string_view kLowMemoryText = "There is not enough memory for entire list";

// A list that owns its listing lines (anything with a `text`) and shows
// each line's text unchanged: the directory window's and the archive
// window's.
template <class Lines>
class TextLineList : public ui::ListViewer {
  public:
    TextLineList(const ui::Rect& bounds, int numCols, ui::ScrollBar* vScrollBar,
                 Lines initial = Lines())
        : ui::ListViewer(bounds, numCols, nullptr, vScrollBar), lines(std::move(initial)) {}

    std::string getText(int item, int maxLen) const override {
        if (item < 0 || static_cast<std::size_t>(item) >= lines.size() || maxLen <= 0)
            return std::string();
        return lines[static_cast<std::size_t>(item)].text.substr(0,
                                                                 static_cast<std::size_t>(maxLen));
    }
    // The focused line, 0 for an empty list.
    std::uint32_t focusedIndex() const {
        if (lines.empty()) return 0;
        return static_cast<std::uint32_t>(focused);
    }
    // Focuses the saved line of the shell state, the first when the list
    // has become shorter (the saved index then becomes 0).
    void focusSaved(std::uint32_t& saved) {
        if (saved >= lines.size()) saved = 0;
        focusItemNum(saved);
    }
    // Takes the lines and shows them from the first.
    void newLines(Lines l) {
        lines = std::move(l);
        focused = 0;
        topItem = 0;
        setRange(static_cast<int>(lines.size()));
    }

    Lines lines;
};

// The list of entry lines.
class DirectoryList : public TextLineList<LineCollection> {
  public:
    using TextLineList::TextLineList;
    // The lines in the window's normal text colour, the focused line in its
    // selected text colour.
    void draw() override;
};

// One line of text in a colour of the window's palette, cut to its width.
class WindowText : public ui::View {
  public:
    WindowText(const ui::Rect& bounds, ui::Role role);
    void draw() override;
    std::string text;

  private:
    ui::Role role_;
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
    std::uint32_t focusedIndex() const;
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
    bool selectionCommand(std::uint16_t command);

    ShellState& st_;
    ShellApp* app_ = nullptr;
    WindowText* pathLine_ = nullptr;
    WindowText* headerLine_ = nullptr;
    WindowText* totalsLine_ = nullptr;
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

// The header line for one or two list columns.
std::string directoryHeader(bool twoColumns);
// "Path %-70s " and the totals line, formatted.
std::string pathLineText(const std::string& directory);
std::string totalsLineText(std::uint32_t count, std::int32_t bytes);

}  // namespace shell
