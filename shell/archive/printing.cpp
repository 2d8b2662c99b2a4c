// The three printouts of the Print menu.
#include "shell/archive/printing.h"

#include <cstdio>

#include "common/disk_error.h"
#include "platform/dos/dos.h"
#include "platform/printer/printer.h"
#include "platform/ui/message_box.h"
#include "shell/archive/archive_window.h"
#include "shell/archive/comments.h"
#include "shell/commands.h"
#include "shell/dialog_parts.h"
#include "shell/shell_app.h"

namespace shell {
namespace {

// Both headings start with two blanks. The first stands over the mark column, which blankMark
// clears in each printed line.
constexpr std::string_view kDirectoryHeading = "  Name     Ext     Size Attr   Date     Time  ";
constexpr std::string_view kArchiveHeading =
    "  Name     Ext      Size Compressed  Ratio    Date      Time    Attr  CPS";
// The blank and the entry offset at the end of a listing line.
constexpr std::size_t kOffsetTail = 1 + kArcOffsetWidth;

// Only an explicit Yes lets a printout go ahead; a No, or a box left in another way, counts as not
// ready.
bool printerReady(std::string_view text) {
    return ui::messageBox(text, ui::kMfConfirmation | ui::kMfYesButton | ui::kMfNoButton) ==
           ui::kCmYes;
}

// The width is a minimum, not a limit: 42 in width 5 gives three blanks and "42", while a number
// longer than the width is printed whole and pushes the rest of the line right. The buffer holds
// the 20 digits of the largest 64-bit value, so widths must stay below 32.
std::string rightAligned(std::uint64_t n, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*llu", width, static_cast<unsigned long long>(n));
    return buf;
}

// The first character is overwritten rather than cut, so the columns keep their places under the
// heading. An empty line is returned as it is.
std::string blankMark(std::string line) {
    if (!line.empty()) line[0] = ' ';
    return line;
}

// A listing printout goes out line by line; errors of the printer are not
// checked here, a printer that cannot be opened prints nothing.
void printLines(const std::vector<std::string>& lines) {
    printer::Lpt1 lpt;
    if (lpt.open() != 0) return;
    for (const std::string& l : lines) lpt.writeLine(l);
    lpt.close();
}

}  // namespace

// Builds the text without touching the printer. Lines come in the order of the list, marked or
// not.
std::vector<std::string> directoryPrintout(const std::string& currentDir,
                                           const LineCollection& lines) {
    std::vector<std::string> out = {"", std::string(kPrintTitle),
                                    "Contents of Directory " + currentDir, "",
                                    std::string(kDirectoryHeading)};
    for (const DirLine& l : lines) out.push_back(blankMark(l.text));
    return out;
}

std::string printedArchiveLine(std::string_view line) {
    std::string l = blankMark(std::string(line));
    // The offset is right-aligned in 9, so a blank stands 10 from the end;
    // a ten-digit offset fills those 10 and its blank stands one further.
    std::size_t tail = kOffsetTail;
    if (l.size() >= tail && l[l.size() - tail] != ' ') ++tail;
    // With an offset of 1234 the tenth character from the end is a blank and 10 characters go;
    // with 1234567890 it is the digit 1, so 11 go. A line shorter than the tail is kept whole.
    if (l.size() >= tail) l.resize(l.size() - tail);
    return l;
}

std::vector<std::string> archivePrintout(const std::string& archivePath,
                                         const ArcCollection& lines) {
    std::vector<std::string> out = {"", std::string(kPrintTitle),
                                    "Contents of QUB Archive " + archivePath, "",
                                    std::string(kArchiveHeading)};
    std::uint64_t size = 0, compressed = 0;
    for (const ArcLine& l : lines) {
        out.push_back(printedArchiveLine(l.text));
        ListingFields f;
        // A line that does not parse is still printed and counted in the total, but adds nothing
        // to the two sums.
        if (parseListingLine(l.text, f)) {
            size += f.size;
            compressed += f.compressed;
        }
    }
    out.push_back("");
    out.push_back(
        " Total: " + rightAligned(lines.size(), 5) + " file(s)  Size: " + rightAligned(size, 9) +
        "  Compessed: " + rightAligned(compressed, 9) + "  Ratio: " + ratioText(size, compressed));
    return out;
}

// Must run before any print method, since they use both pointers unchecked. The handlers capture
// this object, so it, the app and the comment side must outlive them. Which comment is meant is
// decided when the command runs, not here.
void PrintSide::install(ShellApp& app, CommentSide& comments) {
    app_ = &app;
    comments_ = &comments;
    app.setCommandHandler(kCmPrintDirectory, [this] { printDirectory(); });
    app.setCommandHandler(kCmPrintArchive, [this] { printArchive(); });
    app.setCommandHandler(kCmPrintComment,
                          [this] { printComment(app_->archiveWindow != nullptr); });
}

void PrintSide::printDirectory() {
    DirectoryWindow* dw = app_->directoryWindow;
    // The directory's contents are printed from the directory window only.
    if (!dw || app_->archiveWindow) return;
    if (!printerReady(kPrinterReadyText)) return;
    qub::noticeBox(kPrintingText);
    printLines(directoryPrintout(app_->state.currentDir, dw->lines()));
    app_->drawView();
}

void PrintSide::printArchive() {
    auto* w = static_cast<ArchiveWindow*>(app_->archiveWindow);
    if (!w) return;
    if (!printerReady(kPrinterReadyText)) return;
    qub::noticeBox(kPrintingText);
    printLines(archivePrintout(app_->state.archiveName, w->lines()));
    app_->drawView();
}

// Borrows the comment side's copy-out, which leaves the comment in the scratch file. Once that has
// succeeded, this method owns the file and has to erase it on each way out, through finish or
// failed.
void PrintSide::printComment(bool inArchiveWindow) {
    const bool cancelled = app_->disk.cancelled;
    CommentSource src;
    if (inArchiveWindow) {
        auto* w = static_cast<ArchiveWindow*>(app_->archiveWindow);
        if (!w || !comments_->copyOutFileComment(*w, src)) {
            // The copy-out may already have put up its scanning notice, so the screen is redrawn
            // even on failure. The archive comment's copy-out below draws no such notice.
            app_->drawView();
            return;
        }
    } else if (!comments_->copyOutArchiveComment(src)) {
        return;
    }
    const std::string scratchPath = comments_->scratchPath();
    dos::File scratch;
    int rc = scratch.open(scratchPath, dos::OpenMode::Read);
    if (rc != dos::kOk) qub::ioErrorExit(rc, cancelled);
    std::int64_t size = scratch.size();
    auto finish = [&] {
        scratch.close();
        dos::erase(scratchPath);
        app_->drawView();
    };
    // An archive or entry without a comment yields an empty scratch file. This is tested before
    // the printer question, so the user isn't asked to prepare for nothing.
    if (size <= 0) {
        information(kNoCommentText);
        finish();
        return;
    }
    if (!printerReady(kPrinterReadyCommentText)) {
        finish();
        return;
    }
    qub::noticeBox(kPrintingText);
    printer::Lpt1 lpt;
    // Printer errors of this printout go to the I/O error box; the scratch
    // file goes first so that nothing is left behind.
    auto failed = [&](int code) {
        // ioErrorExit ends the shell, so the calls to failed need no return or break after them.
        scratch.close();
        dos::erase(scratchPath);
        qub::ioErrorExit(code, cancelled);
    };
    rc = lpt.open();
    if (rc != 0) failed(rc);
    std::string heading =
        src.fileComment ? "Comment of file " + src.entryName + " in QUB Archive " + src.archivePath
                        : "Comment of QUB Archive " + src.archivePath;
    for (const std::string& l :
         {std::string(), " " + std::string(kPrintTitle), heading, std::string()}) {
        rc = lpt.writeLine(l);
        if (rc != 0) failed(rc);
    }
    // The comment byte by byte, as stored: its own line ends make the lines.
    std::uint8_t buf[4096];
    for (;;) {
        std::size_t got = 0;
        rc = scratch.read(buf, sizeof buf, got);
        if (rc != dos::kOk) failed(rc);
        for (std::size_t i = 0; i < got; ++i) {
            rc = lpt.put(buf[i]);
            if (rc != 0) failed(rc);
        }
        // A short read marks the end: 5000 bytes come as 4096 and 904. A comment of exactly 4096
        // bytes takes a second read, which gets 0 and ends the loop.
        if (got < sizeof buf) break;
    }
    // Closing can report an error too, so the scratch file is kept until its result is known.
    rc = lpt.close();
    if (rc != 0) failed(rc);
    finish();
}

}  // namespace shell
