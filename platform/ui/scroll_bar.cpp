// Scroll bars: drawing of track, arrows and thumb; clicks, keys and wheel.
#include "platform/ui/scroll_bar.h"

#include <algorithm>

#include "platform/screen/keys.h"

namespace ui {

namespace {

// Turns clicks, drags, wheel turns and keys into a new value of the bar, and draws that value as a
// thumb between two arrows. handleEvent() works out the wanted value and hands it to setValue(),
// which like the other setters ends in setParams(), where the limits are applied and a change is
// broadcast. thumbPos() maps the value to a cell and the drag loop maps a cell back to a value, so
// the two formulas must stay matched.
constexpr std::uint8_t kUpArrow = 0x1E, kDownArrow = 0x1F, kLeftArrow = 0x11, kRightArrow = 0x10;
constexpr std::uint8_t kTrack = 0xB1, kThumb = 0xFE, kEmptyTrack = 0xB2;

}  // namespace

ScrollBar::ScrollBar(const Rect& bounds) : View(bounds) {
    // The View constructor has already set size, which vertical() reads. A vertical bar moves with
    // the owner's right edge and stretches downwards; a horizontal one moves with the bottom edge
    // and stretches to the right.
    growMode = vertical() ? (kGfGrowLoX | kGfGrowHiX | kGfGrowHiY)
                          : (kGfGrowLoY | kGfGrowHiX | kGfGrowHiY);
    eventMask |= kEvMouseWheel;
}

int ScrollBar::trackLength() const {
    // At least 3, so that trackLength() - 3, the distance the thumb can travel, is never negative.
    return std::max(3, vertical() ? size.y : size.x);
}

// Position of the thumb between the arrows: 1 .. length-2.
int ScrollBar::thumbPos() const {
    int r = maxVal - minVal;
    if (r <= 0) return 1;
    // Adding r / 2 rounds to the nearest cell, and the product is 64-bit so that large ranges do
    // not overflow. With length 25, range 0..100 and value 50: (50 * 22 + 50) / 100 = 11, so the
    // thumb is in cell 12.
    long long p = (static_cast<long long>(value - minVal) * (trackLength() - 3) + r / 2) / r;
    return static_cast<int>(p) + 1;
}

void ScrollBar::draw() {
    std::uint8_t page = color(Role::ScrollBarPage);
    std::uint8_t ctl = color(Role::ScrollBarControls);
    int len = vertical() ? size.y : size.x;
    if (len <= 0) return;
    auto put = [&](int i, std::uint8_t ch, std::uint8_t attr) {
        if (vertical())
            writeChar(0, i, ch, attr);
        else
            writeChar(i, 0, ch, attr);
    };
    put(0, vertical() ? kUpArrow : kLeftArrow, ctl);
    for (int i = 1; i < len - 1; ++i) put(i, maxVal == minVal ? kEmptyTrack : kTrack, page);
    if (maxVal != minVal && len > 2) put(std::min(thumbPos(), len - 2), kThumb, ctl);
    put(len - 1, vertical() ? kDownArrow : kRightArrow, ctl);
}

void ScrollBar::handleEvent(Event& ev) {
    View::handleEvent(ev);
    switch (ev.what) {
        case kEvMouseDown: {
            Point p = makeLocal(ev.where);
            int at = vertical() ? p.y : p.x;
            int len = vertical() ? size.y : size.x;
            int step;
            if (at <= 0)
                step = -arStep;
            else if (at >= len - 1)
                step = arStep;
            else if (at < thumbPos())
                step = -pgStep;
            else if (at > thumbPos())
                step = pgStep;
            else
                step = 0;
            // Sent before the value changes, so the owner hears of the click ahead of any
            // kCmScrollBarChanged.
            message(owner, kEvBroadcast, kCmScrollBarClicked, this);
            clearEvent(ev);
            if (step) {
                setValue(value + step);
                break;
            }
            // On the thumb: it follows the mouse until the button is let go.
            for (;;) {
                Event e;
                // This nested loop takes events straight from the application, so they do not pass
                // through the owners. Anything but a move or a release ends the drag, including
                // the kEvNothing that getEvent() gives without an application.
                getEvent(e);
                if (!(e.what & (kEvMouseMove | kEvMouseUp))) break;
                Point q = makeLocal(e.where);
                int track = trackLength() - 3;
                if (track > 0) {
                    // Cell 1 is offset 0; the clamp lets the mouse leave the bar while the thumb
                    // stays at the nearer end.
                    int pos = std::clamp((vertical() ? q.y : q.x) - 1, 0, track);
                    // The inverse of thumbPos(), again rounded: cell 12 of a bar of length 25 is
                    // offset 11, and (11 * 100 + 11) / 22 gives value 50.
                    setValue(
                        minVal +
                        static_cast<int>(
                            (static_cast<long long>(pos) * (maxVal - minVal) + track / 2) / track));
                }
                if (e.what == kEvMouseUp) break;
            }
            break;
        }
        case kEvMouseWheel:
            if (vertical()) {
                // Three arrow steps for each wheel unit; a zero arStep counts as 1, so the wheel
                // still moves the bar.
                setValue(value + ev.wheel * 3 * std::max(1, arStep));
                clearEvent(ev);
            }
            break;
        case kEvKeyDown: {
            if (!getState(kSfVisible)) break;
            int v = value;
            if (vertical()) {
                switch (ev.keyCode) {
                    case keys::kUp:
                        v -= arStep;
                        break;
                    case keys::kDown:
                        v += arStep;
                        break;
                    case keys::kPgUp:
                        v -= pgStep;
                        break;
                    case keys::kPgDn:
                        v += pgStep;
                        break;
                    case keys::kCtrlPgUp:
                        v = minVal;
                        break;
                    case keys::kCtrlPgDn:
                        v = maxVal;
                        break;
                    default:
                        // Returning without clearEvent() leaves a foreign key for the other views.
                        return;
                }
            } else {
                switch (ev.keyCode) {
                    case keys::kLeft:
                        v -= arStep;
                        break;
                    case keys::kRight:
                        v += arStep;
                        break;
                    case keys::kCtrlLeft:
                        v -= pgStep;
                        break;
                    case keys::kCtrlRight:
                        v += pgStep;
                        break;
                    case keys::kHome:
                        v = minVal;
                        break;
                    case keys::kEnd:
                        v = maxVal;
                        break;
                    default:
                        return;
                }
            }
            setValue(v);
            clearEvent(ev);
            break;
        }
        default:
            break;
    }
}

void ScrollBar::setParams(int aValue, int aMin, int aMax, int aPgStep, int aArStep) {
    // std::clamp requires its lower limit not to exceed the upper one; an inverted range shrinks
    // to aMin alone.
    if (aMax < aMin) aMax = aMin;
    aValue = std::clamp(aValue, aMin, aMax);
    int old = value;
    value = aValue;
    minVal = aMin;
    maxVal = aMax;
    pgStep = aPgStep;
    arStep = aArStep;
    drawView();
    // Sent last, so a receiver reads the new value, range and steps from the bar. A new range
    // alone is silent unless it pushes the value: 9 with the range cut to 0..5 becomes 5 and is
    // broadcast. Setting the same value again sends nothing, which ends a round of mutual updates.
    if (old != value) message(owner, kEvBroadcast, kCmScrollBarChanged, this);
}

void ScrollBar::setRange(int aMin, int aMax) {
    setParams(value, aMin, aMax, pgStep, arStep);
}

void ScrollBar::setStep(int aPgStep, int aArStep) {
    setParams(value, minVal, maxVal, aPgStep, aArStep);
}

void ScrollBar::setValue(int aValue) {
    setParams(aValue, minVal, maxVal, pgStep, arStep);
}

}  // namespace ui
