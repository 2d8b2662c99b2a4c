// The Print menu: the directory listing, the archive listing with its
// totals, and the archive comment or a file comment, printed as text lines
// on LPT1 (the drive table's printer). The listings are printed as the
// windows hold them, with the selection mark column blank; the marks in the
// windows stay as they were.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/archive/archive_listing.h"
#include "shell/dir_listing.h"

namespace shell {

class ShellApp;
class CommentSide;

constexpr std::string_view kPrinterReadyText = "   Is the printer ready?";
constexpr std::string_view kPrinterReadyCommentText = "    Is the printer ready?";
constexpr std::string_view kNoCommentText = "           No comment here";
constexpr std::string_view kPrintingText = "Printing...";
// The title of every printout: "QUB 2.3", the byte E1h, the product name.
constexpr std::string_view kPrintTitle = "QUB 2.3\xE1 File Compression Archiver Utility";

// The lines of the two listing printouts, without their line ends.
std::vector<std::string> directoryPrintout(const std::string& currentDir,
                                           const LineCollection& lines);
std::vector<std::string> archivePrintout(const std::string& archivePath,
                                         const ArcCollection& lines);
// A listing line as printed: the mark column blank, the entry offset and
// the blank before it left out.
std::string printedArchiveLine(std::string_view line);

class PrintSide {
  public:
    // `comments` copies the comments out for the comment printout.
    void install(ShellApp& app, CommentSide& comments);

    void printDirectory();
    void printArchive();
    void printComment(bool inArchiveWindow);

  private:
    ShellApp* app_ = nullptr;
    CommentSide* comments_ = nullptr;
};

}  // namespace shell
