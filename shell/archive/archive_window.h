// The archive window: the contents of one archive over the directory
// window, one listing line per entry with the selection and archive totals,
// and the Select menu on its lines.
//
// Layout inside the frame: the archive path (row 1), the column header
// (row 2), the list (rows 3-17, one or two columns), the selection totals
// (row 18) and the archive totals (row 19), the scroll bar on the right.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "shell/archive/archive_listing.h"
#include "shell/list_window.h"
#include "shell/shell_app.h"

namespace shell {

// The notice while an archive is read into a list or scanned.
constexpr std::string_view kScaningText = "Scaning Archive";

// The list of listing lines, marked by the archive's rules.
class ArchiveList : public TextLineList<ArcCollection> {
  public:
    ArchiveList(const ui::Rect& bounds, int numCols, ui::ScrollBar* vScrollBar);
};

class ArchiveWindow : public ArchiveWindowBase {
  public:
    // Columns 1-79, rows 1-22 of the desktop.
    static constexpr int kLeft = 1, kTop = 1, kRight = 79, kBottom = 22;

    // `archive` is the open archive file the window reads; it stays open
    // while the window lives (the window never closes it but on damage).
    // `cancelled` is the disk unit's critical-error flag, for the I/O error
    // exit.
    ArchiveWindow(ShellState& st, dos::File& archive, const bool& cancelled);

    void handleEvent(ui::Event& ev) override;
    void draw() override;
    std::uint32_t focusedIndex() const override;
    void rebuildList() override;

    // Reads the archive into the list under the "Scaning Archive" notice and
    // focuses the saved line. False when an entry runs past the end of the
    // file: the caller shows the error and closes the window.
    bool readArchive();

    // An entry tag was wrong: the file is closed, the list empty, and only
    // closing the window does anything.
    bool damaged() const { return damaged_; }
    bool passwordEntries() const { return passwordEntries_; }
    // The archive is the one behind the stub of a self-extracting file:
    // browsed, extracted and tested, never rewritten.
    bool readOnly() const { return st_.archiveBase != 0; }
    ArcCollection& lines() { return list_->lines; }
    ArchiveList* list() { return list_; }

  private:
    // After a change of marks: the selection totals, redraw.
    void marksChanged();

    ShellState& st_;
    dos::File& archive_;
    const bool& cancelled_;
    ListWindowRows rows_;
    ArchiveList* list_ = nullptr;
    ListingResult totals_;
    bool damaged_ = false;
    bool passwordEntries_ = false;
};

// The error box of an entry running past the end of the archive.
constexpr std::string_view kPastEndText = " Structure of archive is damaged";

// The archive's totals row.
std::string archiveTotalsText(std::uint32_t count, std::uint64_t size, std::uint64_t compressed);

}  // namespace shell
