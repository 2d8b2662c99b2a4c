// Windows, their frames, and dialogs.
#include "platform/ui/window.h"

#include <algorithm>

#include "platform/screen/keys.h"

namespace ui {

namespace {

// Frame characters: double lines for the active window, single ones for
// the others.
struct FrameChars {
    std::uint8_t tl, tr, bl, br, h, v;
};
constexpr FrameChars kDouble{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
constexpr FrameChars kSingle{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};

// The click test in Frame::handleEvent relies on this icon and the zoom icons filling three cells:
// columns 2 to 4 for close, size.x - 5 to size.x - 3 for zoom.
constexpr std::string_view kCloseIcon = "[~\xFE~]";
constexpr std::string_view kZoomIcon = "[~\x18~]";
constexpr std::string_view kUnZoomIcon = "[~\x12~]";
constexpr std::string_view kDragIcon = "~\xC4\xD9~";

// Gives null for a null view and for an owner that is not a Window, so callers test the result
// before using it.
Window* windowOf(View* v) {
    return dynamic_cast<Window*>(v);
}

}  // namespace

// ----------------------------------------------------------------- Frame --

Frame::Frame(const Rect& bounds) : View(bounds) {
    growMode = kGfGrowHiX | kGfGrowHiY;
    eventMask |= kEvBroadcast;
}

void Frame::draw() {
    Window* w = windowOf(owner);
    bool active = getState(kSfActive) || (owner && owner->getState(kSfActive));
    bool dragging = owner && owner->getState(kSfDragging);
    // During a drag an active window takes the passive colour but keeps its double lines, since
    // the line set depends on active alone.
    std::uint8_t attr = color(active && !dragging ? Role::FrameActive : Role::FramePassive);
    std::uint8_t icon = color(Role::FrameIcon);
    const FrameChars& f = active ? kDouble : kSingle;
    int w_ = size.x, h_ = size.y;
    if (w_ <= 0 || h_ <= 0) return;

    writeChar(0, 0, f.tl, attr);
    writeChar(1, 0, f.h, attr, w_ - 2);
    writeChar(w_ - 1, 0, f.tr, attr);
    for (int y = 1; y < h_ - 1; ++y) {
        writeChar(0, y, f.v, attr);
        writeChar(1, y, ' ', attr, w_ - 2);
        writeChar(w_ - 1, y, f.v, attr);
    }
    if (h_ > 1) {
        writeChar(0, h_ - 1, f.bl, attr);
        writeChar(1, h_ - 1, f.h, attr, w_ - 2);
        writeChar(w_ - 1, h_ - 1, f.br, attr);
    }
    if (!w) return;

    // Title centred on the top line, with a blank on each side.
    if (!w->getTitle().empty()) {
        // Ten columns are held back from the title. At width 40 a 12-character title gives l = 12
        // and i = 14, so it fills columns 14 to 25 with blanks at 13 and 26; one of 35 characters
        // is cut to 30.
        int l = std::min(static_cast<int>(w->getTitle().size()), std::max(0, w_ - 10));
        int i = (w_ - l) / 2;
        writeChar(i - 1, 0, ' ', attr);
        writeStr(i, 0, std::string_view(w->getTitle()).substr(0, l), attr);
        writeChar(i + l, 0, ' ', attr);
    }
    if (w->number > 0 && w->number < 10) {
        // The zoom icon starts at w_ - 5, so with it the digit moves left to w_ - 7, leaving one
        // column between them.
        int i = (w->flags & kWfZoom) ? 7 : 3;
        writeChar(w_ - i, 0, static_cast<std::uint8_t>('0' + w->number), attr);
    }
    if (active) {
        if (w->flags & kWfClose) writeCStr(2, 0, kCloseIcon, attr, icon);
        if (w->flags & kWfZoom) {
            bool zoomed = w->owner && w->size == w->owner->size;
            writeCStr(w_ - 5, 0, zoomed ? kUnZoomIcon : kZoomIcon, attr, icon);
        }
        if ((w->flags & kWfGrow) && h_ > 1) writeCStr(w_ - 2, h_ - 1, kDragIcon, attr, icon);
    }
}

void Frame::handleEvent(Event& ev) {
    View::handleEvent(ev);
    Window* w = windowOf(owner);
    if (!w || ev.what != kEvMouseDown) return;
    Point p = makeLocal(ev.where);
    if (p.y == 0) {
        if ((w->flags & kWfClose) && p.x >= 2 && p.x <= 4) {
            // Posted as a command instead of calling close() here, because closing can destroy the
            // window and this frame with it while the handler is still running. Passing w lets
            // Window::handleEvent in other windows ignore the command.
            putEvent(Event::makeCommand(kCmClose, w));
            clearEvent(ev);
            return;
        }
        // A double click counts anywhere on the title line outside the close icon, and is tested
        // before the drag so that it does not start a move.
        if ((w->flags & kWfZoom) && ((p.x >= size.x - 5 && p.x <= size.x - 3) || ev.doubleClick)) {
            putEvent(Event::makeCommand(kCmZoom, w));
            clearEvent(ev);
            return;
        }
    }
    bool grow = (w->flags & kWfGrow) && p.y == size.y - 1 && p.x >= size.x - 2;
    bool move = (w->flags & kWfMove) && p.y == 0;
    if (!grow && !move) return;
    // Drag until the button is let go: the title line moves the window,
    // the bottom-right corner resizes it.
    clearEvent(ev);
    // Kept in the event's own coordinates, not the frame's, so the distances measured below do not
    // shift as the window moves.
    Point start = ev.where;
    // Every step is worked out from these starting bounds and the total distance, so movement lost
    // to clamping is regained when the mouse comes back.
    Rect orig = w->getBounds();
    w->setState(kSfDragging, true);
    for (;;) {
        Event e;
        getEvent(e);
        if (e.what == kEvNothing) break;
        if (!(e.what & (kEvMouseMove | kEvMouseUp))) {
            if (e.what == kEvMouseDown) continue;
            break;
        }
        Point d = e.where - start;
        Rect r = orig;
        if (grow) {
            Point mn, mx;
            w->sizeLimits(mn, mx);
            // std::clamp needs its lower bound not to exceed the upper one, hence the std::max for
            // an upper limit below the minimum. With a minimum of 16, a width of 40 dragged by -30
            // stops at 16, not 10.
            r.b.x = r.a.x + std::clamp(orig.width() + d.x, mn.x, std::max(mn.x, mx.x));
            r.b.y = r.a.y + std::clamp(orig.height() + d.y, mn.y, std::max(mn.y, mx.y));
        } else if (w->owner) {
            // At least one column stays inside the owner: a window 40 wide in an owner 80 wide can
            // have x from -39 to 79. The row below never goes under 0, which keeps the title line
            // from leaving at the top.
            int x = std::clamp(orig.a.x + d.x, -(orig.width() - 1), w->owner->size.x - 1);
            int y = std::clamp(orig.a.y + d.y, 0, w->owner->size.y - 1);
            r = Rect(x, y, x + orig.width(), y + orig.height());
        }
        // Also runs for the button release, so the final mouse position counts.
        w->changeBounds(r);
        if (e.what == kEvMouseUp) break;
    }
    w->setState(kSfDragging, false);
}

// ---------------------------------------------------------------- Window --

Window::Window(const Rect& bounds, std::string aTitle, int aNumber)
    : Group(bounds), title(std::move(aTitle)), number(aNumber) {
    state |= kSfShadow;
    options |= kOfSelectable | kOfTopSelect;
    growMode = kGfGrowAll | kGfGrowRel;
    // Gives zoom() bounds to return to if the window already has its maximum size when first
    // zoomed.
    zoomRect = getBounds();
    frame = insert(std::make_unique<Frame>(getExtent()));
}

void Window::close() {
    // The window may no longer exist after this, so callers must not touch its members once
    // close() returns.
    if (valid(kCmClose) && owner) owner->destroy(this);
}

void Window::zoom() {
    if (!owner) return;
    Point mn, mx;
    sizeLimits(mn, mx);
    // Size alone decides the direction; no zoomed flag is kept. With a maximum of 80 by 23, a 40
    // by 10 window is saved in zoomRect and enlarged, and the next call restores it. Resizing in
    // between makes the next call save and enlarge again.
    if (size != mx) {
        zoomRect = getBounds();
        changeBounds(Rect(0, 0, mx.x, mx.y));
    } else {
        changeBounds(zoomRect);
    }
}

void Window::handleEvent(Event& ev) {
    Group::handleEvent(ev);
    if (ev.what == kEvCommand) {
        // A null infoPtr addresses whichever window receives the command.
        bool mine = ev.infoPtr == nullptr || ev.infoPtr == this;
        switch (ev.command) {
            case kCmClose:
                if ((flags & kWfClose) && mine) {
                    clearEvent(ev);
                    // A modal window is not destroyed here. It posts kCmCancel, which
                    // Dialog::handleEvent turns into endModal.
                    if (!getState(kSfModal))
                        close();  // may delete this window
                    else
                        putEvent(Event::makeCommand(kCmCancel));
                    return;
                }
                break;
            case kCmZoom:
                if ((flags & kWfZoom) && mine) {
                    zoom();
                    clearEvent(ev);
                }
                break;
            default:
                break;
        }
    } else if (ev.what == kEvKeyDown) {
        if (ev.keyCode == keys::kTab) {
            selectNext(true);
            clearEvent(ev);
        } else if (ev.keyCode == keys::kShiftTab) {
            selectNext(false);
            clearEvent(ev);
        }
    } else if (ev.what == kEvBroadcast && ev.command == kCmSelectWindowNum) {
        if (ev.infoLong == number && (options & kOfSelectable)) {
            select();
            clearEvent(ev);
        }
    }
}

void Window::setState(std::uint16_t flag, bool enable) {
    Group::setState(flag, enable);
    if (flag & kSfSelected) {
        // Calls this method again with kSfActive alone, so the selected branch is not entered a
        // second time.
        setState(kSfActive, enable);
        CommandSet windowCommands = CommandSet::of(kCmNext, kCmPrev);
        // The set is built from flags at the moment of the change, so flags altered while the
        // window is selected do not update the enabled commands until selection changes again.
        if (flags & (kWfGrow | kWfMove)) windowCommands.enableCmd(kCmResize);
        if (flags & kWfClose) windowCommands.enableCmd(kCmClose);
        if (flags & kWfZoom) windowCommands.enableCmd(kCmZoom);
        if (enable)
            enableCommands(windowCommands);
        else
            disableCommands(windowCommands);
    }
}

void Window::sizeLimits(Point& min, Point& max) const {
    View::sizeLimits(min, max);
    // Replaces the minimum only; the maximum from View stays and may be smaller than this.
    min = {16, 6};
}

ScrollBar* Window::standardScrollBar(std::uint16_t opts) {
    // Both bars leave the frame corners free. In a 40 by 12 window the vertical one covers column
    // 39, rows 1 to 10, and the horizontal one row 11, columns 2 to 37, clear of the drag icon at
    // 38.
    Rect r = getExtent();
    if (opts & kSbVertical)
        r = Rect(r.b.x - 1, r.a.y + 1, r.b.x, r.b.y - 1);
    else
        r = Rect(r.a.x + 2, r.b.y - 1, r.b.x - 2, r.b.y);
    auto* sb = insert(std::make_unique<ScrollBar>(r));
    if (opts & kSbHandleKeyboard) sb->options |= kOfPostProcess;
    // The window owns the bar; the caller gets a plain pointer that must not be deleted.
    return sb;
}

// ---------------------------------------------------------------- Dialog --

Dialog::Dialog(const Rect& bounds, std::string aTitle)
    : Window(bounds, std::move(aTitle), kWnNoNumber) {
    // These replace values set by the Window constructor. Without kWfGrow and kWfZoom the frame
    // offers no resize corner or zoom icon, and kCmZoom is ignored.
    growMode = 0;
    flags = kWfMove | kWfClose;
    palette = WindowPalette::Gray;
}

void Dialog::handleEvent(Event& ev) {
    // Runs first, so a control that consumes Enter or Esc keeps it from reaching the cases below.
    Window::handleEvent(ev);
    switch (ev.what) {
        case kEvKeyDown:
            if (ev.keyCode == keys::kEsc) {
                putEvent(Event::makeCommand(kCmCancel));
                clearEvent(ev);
            } else if (ev.keyCode == keys::kEnter) {
                putEvent(Event::makeBroadcast(kCmDefault));
                clearEvent(ev);
            }
            break;
        case kEvCommand:
            switch (ev.command) {
                case kCmOK:
                case kCmCancel:
                case kCmYes:
                case kCmNo:
                    // When the dialog is not modal the command stays uncleared, for other handlers
                    // to take.
                    if (getState(kSfModal)) {
                        endModal(ev.command);
                        clearEvent(ev);
                    }
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

bool Dialog::valid(std::uint16_t command) {
    // Cancelling skips the check of the views inside, so a field that refuses its contents cannot
    // hold the user in the dialog. kCmClose still goes through that check.
    if (command == kCmCancel) return true;
    return Group::valid(command);
}

}  // namespace ui
