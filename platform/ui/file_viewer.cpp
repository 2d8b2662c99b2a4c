// The text file viewer and its window.
#include "platform/ui/file_viewer.h"

#include <algorithm>

#include "platform/dos/dos.h"
#include "platform/screen/cp437.h"
#include "platform/screen/keys.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/text_encoding.h"

namespace ui {

namespace {

// Shows a text file read-only, holding it in memory as lines ready for the screen. LineSplitter
// cuts the bytes into raw lines and judges the encoding of the whole text, and displayLine then
// converts and shortens them. The viewer's delta is the top left cell shown and limit the size of
// the text; keys, wheel and scroll bars all change delta through scrollTo, which clamps it. Lines
// are converted only after the last block has been read, since a late byte can still change the
// encoding.
constexpr std::size_t kReadBlock = 32768;
constexpr int kTabSize = 8;

// A raw line is kept up to this many bytes: enough for 255 characters of
// four bytes each.
constexpr std::size_t kRawLineMax = kViewerLineMax * 4;

std::string displayLine(std::string_view raw, bool utf8) {
    // A UTF-8 line longer in bytes than kViewerLineMax may still fit in characters, so it is not
    // cut here but goes through the conversion below.
    if (raw.find('\t') == std::string_view::npos && (!utf8 || raw.size() <= kViewerLineMax)) {
        // The common line: nothing to expand.
        bool ascii = true;
        for (char c : raw)
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        if (ascii || !utf8) return std::string(raw.substr(0, kViewerLineMax));
    }
    // Converted before the tabs are expanded, so that tab stops count shown characters and not
    // UTF-8 bytes.
    std::string shown = utf8 ? utf8ToCp437(raw) : std::string(raw);
    std::string out;
    out.reserve(std::min(shown.size(), kViewerLineMax));
    for (char c : shown) {
        if (out.size() >= kViewerLineMax) break;
        if (c == '\t') {
            // Moves to the next multiple of 8: after "ab" the next character lands in column 8,
            // and a tab in column 8 leads to column 16.
            std::size_t next = (out.size() / kTabSize + 1) * kTabSize;
            out.resize(std::min(next, kViewerLineMax), ' ');
        } else {
            out += c;
        }
    }
    return out;
}

// Collects raw lines from blocks of bytes.
class LineSplitter {
  public:
    std::vector<std::string> raw;
    bool allUtf8 = true;
    bool anyHigh = false;  // a byte of 80h or above: UTF-8 only then
    bool utf8() const { return allUtf8 && anyHigh; }

    // May be called with blocks cut anywhere; the unfinished line and a pending CR carry over.
    // finish() must follow the last block.
    void feed(std::string_view block) {
        std::size_t i = 0;
        while (i < block.size()) {
            // CR, LF and CR LF each end one line. The flag outlives the block, so a CR at the end
            // of one block and an LF at the start of the next still make a single line end.
            if (pendingCr_) {
                pendingCr_ = false;
                if (block[i] == '\n') {  // the LF of CR LF
                    ++i;
                    continue;
                }
            }
            // Whole runs of line bytes at once, then the line end.
            std::size_t end = i;
            while (end < block.size() && block[end] != '\r' && block[end] != '\n') ++end;
            std::size_t stop = end;
            if (end == block.size()) end = std::string_view::npos;
            if (stop > i) {
                // Bytes past kRawLineMax are dropped, but the line stays open until its end is
                // found, so a long line does not spill into a second one.
                if (cur_.size() < kRawLineMax)
                    cur_.append(block.substr(i, std::min(stop - i, kRawLineMax - cur_.size())));
                open_ = true;
            }
            if (end == std::string_view::npos) break;
            pendingCr_ = block[end] == '\r';
            endLine();
            i = end + 1;
        }
    }
    void finish() {
        // Adds a last line that has no line end. After a final line end open_ is false, so no
        // empty line appears.
        if (open_) endLine();
    }
    std::size_t lines() const { return raw.size(); }

  private:
    void endLine() {
        bool high = false;
        for (char c : cur_)
            if (static_cast<unsigned char>(c) >= 0x80) {
                high = true;
                break;
            }
        anyHigh = anyHigh || high;
        // One line that is not valid UTF-8 settles it for the whole text. The second argument
        // tells the check that the line reached the cap, where a character may have been cut in
        // two.
        if (high && allUtf8 && !validUtf8Prefix(cur_, cur_.size() >= kRawLineMax)) allUtf8 = false;
        raw.push_back(std::move(cur_));
        cur_.clear();
        open_ = false;
    }
    std::string cur_;
    bool open_ = false;
    bool pendingCr_ = false;
};

}  // namespace

std::vector<std::string> viewerLines(std::string_view bytes) {
    LineSplitter s;
    s.feed(bytes);
    s.finish();
    std::vector<std::string> out;
    out.reserve(s.raw.size());
    for (const std::string& r : s.raw) out.push_back(displayLine(r, s.utf8()));
    return out;
}

// ------------------------------------------------------------ FileViewer --

FileViewer::FileViewer(const Rect& bounds, ScrollBar* aH, ScrollBar* aV, std::string_view aName)
    : View(bounds), fileName(aName), hScrollBar(aH), vScrollBar(aV) {
    options |= kOfSelectable;
    eventMask |= kEvBroadcast | kEvMouseWheel;
    growMode = kGfGrowHiX | kGfGrowHiY;
    readFile();
}

// Ends in one of three ways: isValid false when the file does not open, lowMemory with no lines,
// or the lines read, with cut set if a limit stopped the reading. setLimits runs in all three, so
// the bars match the text.
void FileViewer::readFile() {
    lines.clear();
    dos::File f;
    if (f.open(fileName, dos::OpenMode::Read) != dos::kOk) {
        isValid = false;
        setLimits();
        return;
    }
    isValid = true;
    std::int64_t room = dos::largestFreeBlock();
    if (room < kViewerLowMemory) {
        lowMemory = true;
        f.close();
        setLimits();
        return;
    }
    std::size_t budget = std::min<std::size_t>(kViewerMaxBytes, static_cast<std::size_t>(room));
    LineSplitter s;
    std::string block(kReadBlock, '\0');
    std::size_t total = 0;
    for (;;) {
        std::size_t got = 0;
        if (f.read(block.data(), block.size(), got) != dos::kOk || got == 0) break;
        // Memory runs low: stop at the budget, in the middle of a line if
        // need be (that line is shown as far as it was read).
        std::size_t take = std::min(got, budget - total);
        s.feed(std::string_view(block.data(), take));
        total += take;
        // Leaving once the budget is reached keeps budget - total from wrapping below zero. With a
        // budget of 100000, three full blocks make 98304 and the fourth contributes 1696 bytes.
        if (s.lines() >= kViewerMaxLines || total >= budget) {
            cut = true;
            break;
        }
        if (got < block.size()) break;
    }
    f.close();
    s.finish();
    // The line limit is tested once per block, so the last block can overshoot it.
    if (s.raw.size() > kViewerMaxLines) s.raw.resize(kViewerMaxLines);
    lines.reserve(s.raw.size());
    for (const std::string& r : s.raw) lines.push_back(displayLine(r, s.utf8()));
    setLimits();
}

// The bars count positions of the top left cell: 100 lines in 20 rows give a range of 0 to 80 and
// a page of 19. The final scrollTo pulls delta back in when the view has grown or the text is
// shorter.
void FileViewer::setLimits() {
    int widest = 0;
    for (const std::string& l : lines) widest = std::max(widest, static_cast<int>(l.size()));
    limit = {widest, static_cast<int>(lines.size())};
    if (hScrollBar)
        hScrollBar->setParams(delta.x, 0, std::max(0, limit.x - size.x), std::max(1, size.x - 1),
                              1);
    if (vScrollBar)
        vScrollBar->setParams(delta.y, 0, std::max(0, limit.y - size.y), std::max(1, size.y - 1),
                              1);
    scrollTo(delta.x, delta.y);
}

void FileViewer::changeBounds(const Rect& bounds) {
    View::changeBounds(bounds);
    setLimits();
}

// delta is stored before the bars are set. A bar that broadcasts its change leads back here
// through handleEvent with the same numbers, and the value tests then stop the exchange.
void FileViewer::scrollTo(int x, int y) {
    x = std::clamp(x, 0, std::max(0, limit.x - size.x));
    y = std::clamp(y, 0, std::max(0, limit.y - size.y));
    delta = {x, y};
    if (hScrollBar && hScrollBar->value != x) hScrollBar->setValue(x);
    if (vScrollBar && vScrollBar->value != y) vScrollBar->setValue(y);
    drawView();
}

void FileViewer::draw() {
    std::uint8_t attr = color(Role::EditorNormal);
    for (int y = 0; y < size.y; ++y) {
        writeChar(0, y, ' ', attr, size.x);
        std::size_t i = static_cast<std::size_t>(delta.y + y);
        if (i >= lines.size()) continue;
        const std::string& l = lines[i];
        if (static_cast<int>(l.size()) > delta.x)
            writeStr(0, y, std::string_view(l).substr(static_cast<std::size_t>(delta.x)), attr);
    }
}

void FileViewer::handleEvent(Event& ev) {
    View::handleEvent(ev);
    int page = std::max(1, size.y - 1);
    int wide = std::max(1, size.x - 1);
    if (ev.what == kEvKeyDown) {
        Point d = delta;
        switch (ev.keyCode) {
            case keys::kUp:
                --d.y;
                break;
            case keys::kDown:
                ++d.y;
                break;
            case keys::kLeft:
                --d.x;
                break;
            case keys::kRight:
                ++d.x;
                break;
            case keys::kPgUp:
                d.y -= page;
                break;
            case keys::kPgDn:
                d.y += page;
                break;
            case keys::kHome:
            case keys::kCtrlHome:
            case keys::kCtrlPgUp:
                d = {0, 0};
                break;
            case keys::kEnd:
            case keys::kCtrlEnd:
            case keys::kCtrlPgDn:
                // Deliberately too far: scrollTo clamps it to limit.y - size.y, which puts the
                // last line on the bottom row.
                d = {0, limit.y};
                break;
            case keys::kCtrlLeft:
                d.x -= wide;
                break;
            case keys::kCtrlRight:
                d.x += wide;
                break;
            default:
                // Leaves the event uncleared, so other views can still use the key.
                return;
        }
        scrollTo(d.x, d.y);
        clearEvent(ev);
    } else if (ev.what == kEvMouseWheel) {
        scrollTo(delta.x, delta.y + 3 * ev.wheel);
        clearEvent(ev);
    } else if (ev.what == kEvBroadcast && ev.command == kCmScrollBarChanged) {
        // Either bar may be null, and the infoPtr test keeps a broadcast without a sender from
        // matching a missing bar and dereferencing it.
        if (ev.infoPtr && ev.infoPtr == vScrollBar)
            scrollTo(delta.x, vScrollBar->value);
        else if (ev.infoPtr && ev.infoPtr == hScrollBar)
            scrollTo(hScrollBar->value, delta.y);
    }
}

// Refuses only kCmValid, so a viewer without a file never blocks closing. Low memory also gives
// false, but without a message from here.
bool FileViewer::valid(std::uint16_t command) {
    if (command != kCmValid) return true;
    if (!isValid) {
        // Said once, however often the window is asked.
        if (!reported_) {
            reported_ = true;
            DialogCommandScope scope;
            messageBox("Cannot open file " + fileName + ".", kMfError | kMfOKButton);
        }
        return false;
    }
    return !lowMemory;
}

// ------------------------------------------------------------ FileWindow --

FileWindow::FileWindow(const Rect& bounds, std::string_view fileName, int aNumber)
    : Window(bounds, std::string(fileName), aNumber) {
    options |= kOfTileable;
    // The bars must exist before the viewer, whose constructor reads the file and sets their
    // ranges at once.
    ScrollBar* h = standardScrollBar(kSbHorizontal);
    ScrollBar* v = standardScrollBar(kSbVertical);
    Rect r = getExtent();
    r.grow(-1, -1);
    viewer = make<FileViewer>(r, h, v, fileName);
}

}  // namespace ui
