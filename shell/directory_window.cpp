// The directory window: its views, the scan into the list, the selection
// totals, the request items, and the dispatch of the selection and file
// commands to their units.
#include "shell/directory_window.h"

#include <algorithm>
#include <climits>
#include <set>
#include <utility>

#include "common/disk_error.h"
#include "platform/dos/dos.h"
#include "platform/screen/keys.h"
#include "platform/ui/controls.h"
#include "platform/ui/editor.h"
#include "platform/ui/message_box.h"
#include "shell/commands.h"
#include "shell/dialog_parts.h"
#include "shell/file_ops.h"
#include "shell/options.h"
#include "shell/select_menu.h"
#include "shell/selection.h"
#include "shell/shell_app.h"

namespace shell {
namespace {

// Lists a directory, keeps its marks and totals, and turns the marked entries into request
// records. A scan fills a collection that the list then owns, and each mark lives in the text of
// its line. Events pass through the base window, then the mark handling, then a command switch
// that calls the file operations. When marks change, the totals are recomputed into the shell
// state, from which the next draw takes its texts. A plain rescan drops focus and marks, while the
// in-place one carries them over by name.
constexpr std::string_view kScanningText = "Scanning Directory";
constexpr std::string_view kMakingRequestText = "Making Request File";

// In window coordinates with exclusive ends: the list from 3 to 21 has the 18 rows of kListRows.
// The rows object keeps a pointer to this layout, so it must outlive the window.
const ListWindowLayout kLayout = {
    .path = ui::Rect(1, 1, 70, 2),
    .header = ui::Rect(1, 2, 79, 3),
    .list = ui::Rect(1, 3, 79, 21),
    .selection = ui::Rect(1, 21, 79, 22),
    .moreTotals = {},
    .pathFormat = "Path %-70s ",
    .headerOne = " T Name     Ext     Size Attr   Date     Time  ",
    .headerTwo = " T Name     Ext     Size Attr   Date     T Name     Ext     Size Attr   Date",
    .selectionFormat = "              Selected files: %-5d           Selected bytes: %-9d",
};

// The Select menu's rules for directory lines: "today" marks the files
// dated today, and all files with directories marks every line.
const MarkRules<LineCollection> kDirectoryMarkRules = {
    .toggle = toggleLine,
    .markAll = markAllFiles,
    .markEverything = markEverything,
    .unmarkAll = unmarkAll,
    .markMatching = markMatching,
    .markDated = markDated,
    .markDatedBefore = markDatedBefore,
    .markDatedAfter = markDatedAfter,
    .markToday = markDatedOn,
    .markToBottom = markToBottom,
    .markToTop = markToTop,
};

}  // namespace

// ---- DirectoryList -----------------------------------------------------------

DirectoryList::DirectoryList(const ui::Rect& bounds, int numCols, ui::ScrollBar* vScrollBar)
    : TextLineList(bounds, numCols, vScrollBar, kDirectoryMarkRules) {}

// Items run down each column before the next one starts. With 18 rows and topItem 0, row 2 of the
// second column shows item 20.
void DirectoryList::draw() {
    constexpr std::uint8_t kDivider = 0xB3;
    const bool active = getState(ui::kSfSelected) && getState(ui::kSfActive);
    const std::uint8_t normal = color(ui::Role::EditorNormal);
    const std::uint8_t selected = color(ui::Role::EditorSelected);
    // Two columns on 78 cells give 78 / 2 + 1 = 40 each, so the first divider is at x 39 and the
    // second would be at 79, outside the view.
    const int colWidth = size.x / numCols + 1;
    for (int row = 0; row < size.y; ++row) {
        for (int col = 0; col < numCols; ++col) {
            const int item = col * size.y + row + topItem;
            const int x = col * colWidth;
            std::uint8_t c = normal;
            // An empty list still has focused 0; the range test keeps its blank first row from
            // being highlighted.
            if (active && item == focused && range > 0) {
                c = selected;
                cursor = {x + 1, row};
            }
            // The whole cell is blanked first, which also clears rows past the last item. The text
            // then leaves one blank before it and one cell for the divider.
            writeChar(x, row, ' ', c, colWidth);
            if (item < range) writeStr(x + 1, row, getText(item, colWidth - 2), c);
            if (numCols > 1) writeChar(x + colWidth - 1, row, kDivider, normal);
        }
    }
}

// ---- DirectoryWindow -------------------------------------------------------------

DirectoryWindow::DirectoryWindow(ShellState& st)
    : ui::Window(ui::Rect(0, 0, kWidth, kHeight), "Directory contents", ui::kWnNoNumber), st_(st) {
    state &= static_cast<std::uint16_t>(~ui::kSfShadow);
    const bool two = (st_.columns & kTwoColumnsDirectory) != 0;
    // The list must exist before rescan(), which loads the lines into it.
    list_ = rows_.build<DirectoryList>(*this, kLayout, two);
    rescan();
}

// Until this runs app_ is null, and the commands do without the application's disk unit. The
// handlers capture this window, so it must live as long as they can be called.
void DirectoryWindow::attach(ShellApp& app) {
    app_ = &app;
    // The editors of this shell (files and comments) ask their save, find
    // and replace questions through the framework's standard dialogs.
    ui::setEditorDialog(ui::standardEditorDialog);
    app.setCommandHandler(kCmChangeDir, [this] { changeDirectory(*this); });
    app.addCloseHandler([this] { return closeFileWindow(*this); });
}

void DirectoryWindow::draw() {
    // The texts are taken from the shell state on each draw, so a change of path or totals shows
    // only after a redraw.
    rows_.setTexts(st_.currentDir, st_.selCount, st_.selBytes);
    ui::Window::draw();
}

void DirectoryWindow::handleEvent(ui::Event& ev) {
    ui::Window::handleEvent(ev);
    if (rows_.markEvent(ev, true)) {
        marksChanged();
        return;
    }
    // Ctrl+R reads the directory again for files that other programs made
    // or removed, keeping the focus and the marks where their names are.
    if (ev.what == ui::kEvKeyDown && ev.keyCode == keys::ctrl('R')) {
        clearEvent(ev);
        rescanInPlace(true);
        return;
    }
    if (ev.what != ui::kEvCommand) return;
    const std::uint16_t command = ev.command;
    // Each case clears the event before its operation starts, so no other view acts on the same
    // command. Other commands stay uncleared.
    switch (command) {
        case kCmCopy:
            clearEvent(ev);
            copySelected(*this);
            break;
        case kCmDelete:
            clearEvent(ev);
            deleteSelected(*this);
            break;
        case kCmDownDir:
            clearEvent(ev);
            downDirectory(*this);
            break;
        case kCmUpDir:
            clearEvent(ev);
            upDirectory(*this);
            break;
        case kCmView:
            clearEvent(ev);
            viewFocused(*this);
            break;
        case kCmEdit:
            clearEvent(ev);
            editFile(*this);
            break;
        case kCmMakeDir:
            clearEvent(ev);
            makeDirectory(*this);
            break;
        case kCmRenameMove:
            clearEvent(ev);
            renameOrMove(*this);
            break;
        case kCmFileMask:
            // The file mask belongs to the directory window, so it works
            // only while this window is focused.
            clearEvent(ev);
            if (runFilemaskDialog(st_)) {
                // Called without keepMarks: after a change of mask the marks are dropped and the
                // totals return to 0.
                rescanInPlace();
                drawView();
            }
            break;
        default:
            break;
    }
}

void DirectoryWindow::marksChanged() {
    // The recount comes first because drawing reads the totals it stores.
    recount();
    list_->drawView();
    drawView();
}

void DirectoryWindow::loadLines() {
    // The new lines start unmarked, so the old totals must not survive them.
    st_.selCount = 0;
    st_.selBytes = 0;
    ScanSettings settings;
    settings.directory = st_.currentDir;
    settings.fileMask = st_.fileMask;
    settings.listAttr = st_.listAttr;
    settings.sortKey = st_.sortKey;
    settings.sortOrder = st_.sortOrder;
    LineCollection l = makeLineCollection(st_.sortKey, st_.sortOrder);
    scanDirectory(settings, l, [] { information(kLowMemoryText); });
    // This also resets focus and top line to 0, so callers set the focus afterwards and save
    // beforehand whatever they want to keep.
    list_->newLines(std::move(l));
}

void DirectoryWindow::rescan() {
    // A line held from an earlier emptyList() must not be picked up by a later in-place rescan.
    heldFocus_ = HeldFocus();
    loadLines();
    list_->focusSaved(st_.dirFocus);
    drawView();
}

DirectoryWindow::HeldFocus DirectoryWindow::focusNow() const {
    HeldFocus f;
    if (lines().empty()) return f;
    f.held = true;
    f.index = list_->focused;
    f.row = list_->focused - list_->topItem;
    f.name = entryName(lines()[static_cast<std::size_t>(list_->focused)].text);
    return f;
}

void DirectoryWindow::rescanInPlace(bool keepMarks) {
    // Focus and marks are read before loadLines() replaces the lines. An empty list has no focus
    // of its own, so the one held by emptyList() is used.
    const HeldFocus was = lines().empty() ? heldFocus_ : focusNow();
    heldFocus_ = HeldFocus();
    std::set<std::string> marked;
    if (keepMarks)
        for (const DirLine& l : lines())
            if (isMarked(l.text)) marked.insert(entryName(l.text));

    loadLines();
    const int count = lineCount();
    // The fallback when the name is gone: index 9 with 5 lines left becomes 4. An empty list gives
    // -1, which the range check below turns into 0.
    int focus = was.held ? std::min(was.index, count - 1) : st_.dirFocus;
    bool named = false;
    for (int i = 0; i < count; ++i) {
        DirLine& l = lines()[static_cast<std::size_t>(i)];
        const std::string name = entryName(l.text);
        if (!marked.empty() && marked.count(name) != 0) setMark(l.text, true);
        if (!named && was.held && name == was.name) {
            focus = i;
            named = true;
        }
    }
    if (focus < 0 || focus >= count) focus = 0;
    // Marked names may have vanished or changed size, so the totals are computed anew. Without
    // marks loadLines() has already set them to 0.
    if (!marked.empty()) recount();
    // The focused line keeps its row on the page where the list allows.
    const int page = list_->size.y * list_->numCols;
    // With 50 lines and a page of 18, focus 30 on row 5 gives top 25; focus 49 on row 5 would give
    // 44 and is held at 32, so the last page stays full. In two columns of 18 rows a top of 25 is
    // rounded down to 18.
    const int top = std::clamp(focus - std::clamp(was.row, 0, std::max(page - 1, 0)), 0,
                               std::max(count - page, 0));
    // In two columns a page starts at the top of a column.
    list_->topItem =
        list_->numCols > 1 && list_->size.y > 0 ? top - top % list_->size.y : std::min(top, focus);
    list_->focusItemNum(focus);
    st_.dirFocus = static_cast<std::uint32_t>(focus);
    drawView();
}

void DirectoryWindow::recount() {
    std::uint32_t count = 0;
    // Summed in 64 bits; the shell state keeps a signed 32-bit total, so a
    // larger sum stays at the largest such number instead of wrapping.
    std::int64_t bytes = 0;
    for (const DirLine& l : lines()) {
        if (!isMarked(l.text)) continue;
        if (!isDirectoryLine(l.text)) {
            ++count;
            bytes += l.size;
            continue;
        }
        qub::noticeBox(kScanningText);
        // The walk uses the mask and attributes of the listing. A marked directory without
        // matching files adds nothing, so the count can be 0 although a line is marked.
        walkDirectory(entryName(l.text), st_.fileMask, st_.listAttr, [&](const WalkFile& f) {
            if (isWorkFileName(f.path)) return;
            ++count;
            bytes += f.size;
        });
    }
    st_.selCount = count;
    // A sum of 3,000,000,000 is stored as 2,147,483,647.
    st_.selBytes = selectedBytesField(static_cast<std::uint64_t>(bytes));
}

void DirectoryWindow::emptyList() {
    // A second call on the already empty list keeps the line held by the first.
    if (!lines().empty()) heldFocus_ = focusNow();
    list_->newLines(makeLineCollection(st_.sortKey, st_.sortOrder));
    drawView();
}

void DirectoryWindow::writeSelectedItems(qub::RecordFile& request) {
    qub::noticeBox(kMakingRequestText);
    auto write = [&](std::string_view item) {
        int rc = request.write(item);
        // A failed write does not return to the loop. Without an application the cancelled flag
        // counts as false.
        if (rc != 0) qub::ioErrorExit(rc, app_ ? app_->disk.cancelled : false);
    };
    for (const DirLine& l : lines()) {
        if (!isMarked(l.text)) continue;
        if (!isDirectoryLine(l.text)) {
            // Marked files go in by bare name, files found in a marked directory by the path the
            // walk reports.
            write(entryName(l.text));
            continue;
        }
        walkDirectory(entryName(l.text), st_.fileMask, st_.listAttr,
                      [&](const WalkFile& f) { write(f.path); });
    }
    // Closing can fail like a write and ends the same way. The caller must not append to the
    // request afterwards.
    int rc = request.close();
    if (rc != 0) qub::ioErrorExit(rc, app_ ? app_->disk.cancelled : false);
}

void DirectoryWindow::focusLine(int index) {
    list_->focusItemNum(index);
}

int DirectoryWindow::lineCount() const {
    return static_cast<int>(list_->lines.size());
}

std::string DirectoryWindow::lineAt(int index) const {
    // The focused index is 0 for an empty list, so this test lets callers ask for that line and
    // get an empty text.
    if (index < 0 || index >= lineCount()) return std::string();
    return list_->lines[static_cast<std::size_t>(index)].text;
}

}  // namespace shell
