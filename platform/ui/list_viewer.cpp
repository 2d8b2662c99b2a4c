// List viewers and list boxes.
#include "platform/ui/list_viewer.h"

#include <algorithm>

#include "platform/screen/keys.h"

namespace ui {

namespace {

// Keeps focused, topItem and range in step with each other and with the vertical scroll bar, whose
// value is the focused item rather than the top line. Mouse, keys, wheel and scroll bar broadcasts
// pass through focusItemNum, which clamps the item, to focusItem, which scrolls the page, moves
// the bar and redraws. ListBox supplies the texts from a collection it owns, so its range has to
// be set again whenever that collection changes size.
constexpr std::uint8_t kDivider = 0xB3;

}  // namespace

ListViewer::ListViewer(const Rect& bounds, int aNumCols, ScrollBar* aHScrollBar,
                       ScrollBar* aVScrollBar)
    : View(bounds),
      numCols(std::max(1, aNumCols)),
      hScrollBar(aHScrollBar),
      vScrollBar(aVScrollBar) {
    options |= kOfFirstClick | kOfSelectable;
    eventMask |= kEvBroadcast | kEvMouseWheel;
    if (vScrollBar) {
        // A single column pages by one row less than its height, so one line stays in view as
        // context; several columns page by a whole screenful, 36 items for 18 rows in two columns.
        int pg = numCols == 1 ? size.y - 1 : size.y * numCols;
        vScrollBar->setStep(std::max(1, pg), 1);
    }
    if (hScrollBar) hScrollBar->setRange(0, std::max(0, size.x / numCols));
}

void ListViewer::draw() {
    bool active = getState(kSfSelected) && getState(kSfActive);
    std::uint8_t normal = color(Role::ListNormal);
    std::uint8_t focusedColor = color(Role::ListFocused);
    std::uint8_t selectedColor = color(Role::ListSelected);
    std::uint8_t divider = color(Role::ListDivider);
    int indent = hScrollBar ? hScrollBar->value : 0;
    // The extra cell pushes the last divider past the right edge: with size.x 40 and one column,
    // colWidth is 41 and the divider lands on column 40, just outside the view.
    int colWidth = size.x / numCols + 1;
    for (int i = 0; i < size.y; ++i) {
        for (int j = 0; j < numCols; ++j) {
            // Items run down a column before moving right: with 18 rows and topItem 0, row 2 of
            // column 1 shows item 20.
            int item = j * size.y + i + topItem;
            int curCol = j * colWidth;
            std::uint8_t c;
            // Without the active state the focused item falls through to isSelected, which by
            // default marks the same item in the selected colour. The range test keeps an empty
            // list, where focused is 0, from showing a highlight.
            if (active && focused == item && range > 0) {
                c = focusedColor;
                cursor = {curCol + 1, i};
            } else if (item < range && isSelected(item)) {
                c = selectedColor;
            } else {
                c = normal;
            }
            writeChar(curCol, i, ' ', c, colWidth);
            if (item < range) {
                // The indent is added to the length asked for because that many characters are
                // skipped again below. A text no longer than the indent is not drawn, which also
                // keeps substr from throwing on a start past the end.
                std::string text = getText(item, colWidth + indent);
                if (static_cast<int>(text.size()) > indent)
                    writeStr(curCol + 1, i,
                             std::string_view(text).substr(static_cast<std::size_t>(indent),
                                                           static_cast<std::size_t>(colWidth - 2)),
                             c);
            } else if (i == 0 && j == 0 && range == 0 && !emptyText.empty()) {
                writeStr(curCol + 1, i, emptyText, normal);
            }
            writeChar(curCol + colWidth - 1, i, kDivider, divider);
        }
    }
}

// Does no clamping itself; focusItemNum does that. One column scrolls just far enough: 10 rows,
// topItem 0 and item 12 give topItem 3. Several columns keep topItem on a column boundary: 18
// rows, two columns and item 40 give 40 - 4 - 18 = 18, so the item lands in the last column.
void ListViewer::focusItem(int item) {
    focused = item;
    if (size.y > 0) {
        if (item < topItem) {
            topItem = numCols == 1 ? item : item - item % size.y;
        } else if (item >= topItem + size.y * numCols) {
            topItem =
                numCols == 1 ? item - size.y + 1 : item - item % size.y - size.y * (numCols - 1);
        }
        topItem = std::max(0, topItem);
    }
    // Setting the bar only when it differs, together with the same test in the broadcast handler,
    // stops the two from calling each other without end.
    if (vScrollBar && vScrollBar->value != item) vScrollBar->setValue(item);
    drawView();
}

void ListViewer::focusItemNum(int item) {
    // On an empty list nothing happens at all, so focused stays 0 and no redraw follows.
    if (item < 0)
        item = 0;
    else if (item >= range && range > 0)
        item = range - 1;
    if (range != 0) focusItem(item);
}

// Moves the page without moving the focus; the next focusItem scrolls back if the focused item is
// then out of view.
void ListViewer::setTopItem(int item) {
    topItem = std::max(0, item);
    drawView();
}

void ListViewer::setRange(int aRange) {
    range = std::max(0, aRange);
    // A shrinking list pulls the focus to its last item, and an empty one leaves it at 0. The
    // index is therefore valid only while range is above 0.
    if (focused >= range) focused = range > 0 ? range - 1 : 0;
    if (focused < 0) focused = 0;
    if (topItem > focused)
        topItem = numCols == 1 ? focused : focused - (size.y ? focused % size.y : 0);
    // The bar holds an item index, so its maximum is range - 1: ten items give 0 to 9.
    if (vScrollBar)
        vScrollBar->setParams(focused, 0, std::max(0, range - 1), vScrollBar->pgStep,
                              vScrollBar->arStep);
    drawView();
}

void ListViewer::selectItem(int item) {
    message(owner, kEvBroadcast, kCmListItemSelected, this, item);
}

void ListViewer::changeBounds(const Rect& bounds) {
    View::changeBounds(bounds);
    if (vScrollBar) {
        int pg = numCols == 1 ? size.y - 1 : size.y * numCols;
        // The page step follows the new height, while the arrow step is kept as it was.
        vScrollBar->setStep(std::max(1, pg), vScrollBar->arStep);
    }
}

void ListViewer::setState(std::uint16_t flag, bool enable) {
    View::setState(flag, enable);
    if (flag & (kSfSelected | kSfActive | kSfVisible)) {
        // The bars show while the view is both active and visible; losing the selection alone does
        // not hide them.
        bool show = getState(kSfActive) && getState(kSfVisible);
        if (vScrollBar) show ? vScrollBar->show() : vScrollBar->hide();
        if (hScrollBar) show ? hScrollBar->show() : hScrollBar->hide();
    }
}

void ListViewer::handleEvent(Event& ev) {
    View::handleEvent(ev);
    if (ev.what == kEvMouseDown) {
        Point p = makeLocal(ev.where);
        int colWidth = size.x / numCols + 1;
        // Inverts the layout used in draw: whole columns to the left of the click count size.y
        // items each.
        int item = topItem + p.y + (p.x / colWidth) * size.y;
        if (item < range) {
            focusItemNum(item);
            if (ev.doubleClick) selectItem(focused);
        }
        // A click below the last item moves nothing but is still consumed.
        clearEvent(ev);
        return;
    }
    if (ev.what == kEvMouseWheel) {
        focusItemNum(focused + ev.wheel * 3);
        clearEvent(ev);
        return;
    }
    if (ev.what == kEvKeyDown) {
        int newItem;
        if (ev.keyCode == keys::kSpace || (chooseOnEnter && ev.keyCode == keys::kEnter)) {
            // Fails on an empty list, where focused and range are both 0; the key is consumed all
            // the same.
            if (focused < range) selectItem(focused);
            clearEvent(ev);
            return;
        }
        switch (ev.keyCode) {
            case keys::kUp:
                newItem = focused - 1;
                break;
            case keys::kDown:
                newItem = focused + 1;
                break;
            case keys::kRight:
                // Returning without clearing the event leaves the key for other views, as the
                // default case does for unknown keys.
                if (numCols <= 1) return;
                newItem = focused + size.y;
                break;
            case keys::kLeft:
                if (numCols <= 1) return;
                newItem = focused - size.y;
                break;
            case keys::kPgDn:
                newItem = focused + size.y * numCols;
                break;
            case keys::kPgUp:
                newItem = focused - size.y * numCols;
                break;
            case keys::kHome:
                newItem = topItem;
                break;
            case keys::kEnd:
                newItem = topItem + size.y * numCols - 1;
                break;
            case keys::kCtrlPgDn:
                newItem = range - 1;
                break;
            case keys::kCtrlPgUp:
                newItem = 0;
                break;
            default:
                return;
        }
        focusItemNum(newItem);
        clearEvent(ev);
        return;
    }
    if (ev.what == kEvBroadcast) {
        if (ev.command == kCmScrollBarChanged && vScrollBar && ev.infoPtr == vScrollBar) {
            if (vScrollBar->value != focused) focusItemNum(vScrollBar->value);
        } else if (ev.command == kCmScrollBarChanged && hScrollBar && ev.infoPtr == hScrollBar) {
            // No state changes here, since draw reads the indent straight from the bar.
            drawView();
        } else if (ev.command == kCmScrollBarClicked &&
                   (ev.infoPtr == vScrollBar || ev.infoPtr == hScrollBar)) {
            select();
        }
    }
}

// --------------------------------------------------------------- ListBox --

ListBox::ListBox(const Rect& bounds, int aNumCols, ScrollBar* aVScrollBar)
    : ListViewer(bounds, aNumCols, nullptr, aVScrollBar) {
    setRange(0);
}

std::string ListBox::getText(int item, int maxLen) const {
    // A bad index or a missing collection gives an empty text; a negative maxLen means no cut.
    if (!list_ || item < 0 || static_cast<std::size_t>(item) >= list_->size()) return {};
    const std::string& s = (*list_)[static_cast<std::size_t>(item)];
    return maxLen >= 0 && s.size() > static_cast<std::size_t>(maxLen)
               ? s.substr(0, static_cast<std::size_t>(maxLen))
               : s;
}

void ListBox::newList(std::unique_ptr<StringCollection> list) {
    list_ = std::move(list);
    // The position is reset before setRange so that the old focus is not clamped into the new
    // list.
    focused = 0;
    topItem = 0;
    setRange(list_ ? static_cast<int>(list_->size()) : 0);
    if (range > 0) focusItem(0);
}

std::unique_ptr<StringCollection> ListBox::takeList() {
    std::unique_ptr<StringCollection> out = std::move(list_);
    // The collection has already been moved out, so the range must drop to 0 before anything
    // draws.
    focused = topItem = 0;
    setRange(0);
    return out;
}

void ListBox::listChanged() {
    // Unlike newList this keeps the focus where it was, as far as the new size allows.
    setRange(list_ ? static_cast<int>(list_->size()) : 0);
}

void ListBox::getData(DataRecord& rec) const {
    rec.emplace_back(static_cast<std::uint16_t>(focused));
}

std::size_t ListBox::setData(const DataRecord& rec, std::size_t at) {
    if (at >= rec.size()) return at;
    // An entry of another type leaves the focus alone but still uses up its place, so the views
    // after this one read the right entries.
    if (const auto* v = std::get_if<std::uint16_t>(&rec[at])) focusItemNum(*v);
    return at + 1;
}

}  // namespace ui
