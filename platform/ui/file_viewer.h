// The text file viewer: a window over a file read into memory line by line.
//
// The file is read through the DOS layer until its end or until memory runs
// low: at most kViewerMaxBytes bytes and kViewerMaxLines lines, and no more
// than the layer's largest free block. Lines end at CR LF, LF or CR; each
// is cut to 255 characters after tabs are expanded to every eighth column.
// A file that is valid UTF-8 shows its characters through code page 437
// (others as '?'); any other file shows its bytes as they are.
//
// The window shows the file's name as its title and scrolls with the cursor
// keys, PgUp, PgDn, Home (first line), End (last page), Ctrl+PgUp and
// Ctrl+PgDn, Ctrl+Left and Ctrl+Right (a page sideways), the mouse wheel and
// its scroll bars. A file that cannot be opened makes valid() show
// "Cannot open file NAME." and answer false; so does too little memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/window.h"

namespace ui {

constexpr std::size_t kViewerMaxBytes = 64u * 1024u * 1024u;
constexpr std::size_t kViewerMaxLines = 1000000;
constexpr std::size_t kViewerLineMax = 255;
// Below this much free memory a viewer is not valid at all.
constexpr std::int64_t kViewerLowMemory = 4096;

// Splits `bytes` into display lines as the viewer shows them (used by the
// viewer for each file; also for tests).
std::vector<std::string> viewerLines(std::string_view bytes);

class FileViewer : public View {
  public:
    FileViewer(const Rect& bounds, ScrollBar* hScrollBar, ScrollBar* vScrollBar,
               std::string_view fileName);

    void draw() override;
    void handleEvent(Event& ev) override;
    bool valid(std::uint16_t command) override;
    void changeBounds(const Rect& bounds) override;

    // Shows column x, line y at the top left (clamped).
    void scrollTo(int x, int y);

    std::string fileName;
    std::vector<std::string> lines;  // code page 437
    bool isValid = false;            // the file could be opened
    bool lowMemory = false;          // not even the first bytes fitted
    bool cut = false;                // reading stopped before the end
    Point delta;                     // top-left column and line shown
    Point limit;                     // widest line, number of lines
    ScrollBar* hScrollBar;
    ScrollBar* vScrollBar;

  private:
    void readFile();
    void setLimits();
    bool reported_ = false;
};

class FileWindow : public Window {
  public:
    FileWindow(const Rect& bounds, std::string_view fileName, int number = kWnNoNumber);
    FileViewer* viewer = nullptr;
};

}  // namespace ui
