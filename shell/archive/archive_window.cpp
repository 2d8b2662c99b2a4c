// The archive window: its views, reading the archive into its list, the
// totals rows and the Select menu on listing lines.
#include "shell/archive/archive_window.h"

#include <algorithm>
#include <utility>

#include "common/disk_error.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "shell/commands.h"
#include "shell/dialog_parts.h"
#include "shell/dir_listing.h"
#include "shell/select_menu.h"
#include "shell/selection.h"

namespace shell {
namespace {

constexpr std::string_view kTotalsFormat =
    " Total: %5d file(s)  Size: %-9d  Compessed: %-9d  Ratio: %5s";

// The archive's totals under the selection totals.
const ListWindowLayout kLayout = {
    .path = ui::Rect(1, 1, 77, 2),
    .header = ui::Rect(1, 2, 77, 3),
    .list = ui::Rect(1, 3, 77, 18),
    .selection = ui::Rect(1, 18, 77, 19),
    .moreTotals = {ui::Rect(1, 19, 77, 20)},
    .pathFormat = "Archive %-70s ",
    .headerOne = " T Name     Ext      Size Compressed  Ratio    Date      Time    Attr  CPS",
    .headerTwo = " T Name     Ext      Size Compressed    T Name     Ext      Size Compressed",
    .selectionFormat = "             Selected files: %-5d           Selected bytes: %-9d",
};

// The Select menu's rules for archive lines: there are no directory lines,
// and "today" marks the entries dated today or later.
const MarkRules<ArcCollection> kArchiveMarkRules = {
    .toggle = toggleArcLine,
    .markAll = markAllArcLines,
    .markEverything = nullptr,
    .unmarkAll = unmarkAllArcLines,
    .markMatching = markMatchingArcLines,
    .markDated = markArcDated,
    .markDatedBefore = markArcDatedBefore,
    .markDatedAfter = markArcDatedAfter,
    .markToday = markArcDatedAfter,
    .markToBottom = markArcToBottom,
    .markToTop = markArcToTop,
};

long long asParam(std::uint64_t v) {
    return static_cast<long long>(v);
}

}  // namespace

std::string archiveTotalsText(std::uint32_t count, std::uint64_t size, std::uint64_t compressed) {
    return ui::formatParams(kTotalsFormat, {static_cast<long long>(count), asParam(size),
                                            asParam(compressed), ratioText(size, compressed)});
}

// ---- ArchiveList -----------------------------------------------------------------

ArchiveList::ArchiveList(const ui::Rect& bounds, int numCols, ui::ScrollBar* vScrollBar)
    : TextLineList(bounds, numCols, vScrollBar, kArchiveMarkRules, makeArcCollection(0, 0)) {}

// ---- ArchiveWindow -----------------------------------------------------------------

ArchiveWindow::ArchiveWindow(ShellState& st, dos::File& archive, const bool& cancelled)
    : ArchiveWindowBase(ui::Rect(kLeft, kTop, kRight, kBottom), "Archive contents",
                        ui::kWnNoNumber),
      st_(st),
      archive_(archive),
      cancelled_(cancelled) {
    const bool two = (st_.columns & kTwoColumnsArchive) != 0;
    list_ = rows_.build<ArchiveList>(*this, kLayout, two);
}

void ArchiveWindow::draw() {
    rows_.setTexts(st_.archiveName, st_.selCount, st_.selBytes,
                   {archiveTotalsText(totals_.count, totals_.totalSize, totals_.totalCompressed)});
    ui::Window::draw();
}

std::uint32_t ArchiveWindow::focusedIndex() const {
    return rows_.focusedIndex();
}

bool ArchiveWindow::readArchive() {
    st_.selCount = 0;
    st_.selBytes = 0;
    list_->newLines(makeArcCollection(st_.sortKey, st_.sortOrder));
    qub::noticeBox(kScaningText);
    ArcCollection l = makeArcCollection(st_.sortKey, st_.sortOrder);
    totals_ = ListingResult();
    passwordEntries_ = false;
    ListingResult r;
    if (damaged_ || !archive_.isOpen()) {
        // A damaged archive stays closed; the window stays empty.
        r.problem = qub::ArchiveProblem::BadEntryTag;
    } else {
        r = readListing(archive_, st_.sortKey, st_.sortOrder, l, st_.archiveBase);
    }
    if (r.problem == qub::ArchiveProblem::IoError) qub::ioErrorExit(r.ioError, cancelled_);
    if (r.problem == qub::ArchiveProblem::EntryPastEnd) {
        archive_.close();
        return false;
    }
    if (r.problem != qub::ArchiveProblem::None) {
        if (!damaged_) {
            archive_.close();
            damaged_ = true;
            information(qub::shellDamagedText(messageName(st_.archiveName)));
        }
        drawView();
        return true;
    }
    if (r.lowMemory) information(kLowMemoryText);
    totals_ = r;
    passwordEntries_ = r.passwordEntries;
    list_->newLines(std::move(l));
    list_->focusSaved(st_.arcFocus);
    drawView();
    return true;
}

void ArchiveWindow::rebuildList() {
    st_.arcFocus = focusedIndex();
    if (!readArchive()) {
        // The archive changed under the window since it was opened. The
        // window cannot take itself away here, so it stays empty and
        // offers only closing.
        qub::errorBox(kPastEndText);
        damaged_ = true;
        drawView();
    }
}

void ArchiveWindow::handleEvent(ui::Event& ev) {
    ui::Window::handleEvent(ev);
    // A damaged archive offers nothing but closing: its marks stay as they are.
    if (rows_.markEvent(ev, !damaged_)) {
        marksChanged();
        return;
    }
    if (ev.what != ui::kEvCommand) return;
    const std::uint16_t command = ev.command;
    switch (command) {
        case kCmDeleteInArchive:
        case kCmViewComment:
        case kCmEditComment:
        case kCmPrintArchive:
        case kCmPrintComment:
            // The application carries them out through the units that offer
            // them; a damaged archive offers nothing but closing, and a
            // self-extracting file is read, never rewritten: its stub would
            // not survive the archive's rebuild.
            if (damaged_ ||
                (readOnly() && (command == kCmDeleteInArchive || command == kCmEditComment)))
                clearEvent(ev);
            return;
        case kCmExtract:
        case kCmExtractPath:
        case kCmTest:
            // A damaged archive offers nothing but closing.
            if (damaged_) clearEvent(ev);
            return;
        default:
            return;
    }
}

void ArchiveWindow::marksChanged() {
    SelectionTotals t = arcSelection(lines());
    st_.selCount = t.count;
    st_.selBytes = selectedBytesField(t.bytes);
    list_->drawView();
    drawView();
}

}  // namespace shell
