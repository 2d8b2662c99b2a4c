// Static and parameter texts, input lines, labels, clusters and buttons.
#include "platform/ui/controls.h"

#include <algorithm>
#include <cstdio>

#include "platform/dos/secret.h"
#include "platform/screen/keys.h"

namespace ui {

namespace {

// Limit on what formatParams() returns. The scan stops once the output reaches it, and a field
// that overshoots is trimmed at the end.
constexpr std::size_t kMaxText = 255;
constexpr std::uint16_t kCtrlY = 0x1519;

bool isBreak(char c) {
    return c == '\r' || c == '\n';
}

}  // namespace

// ------------------------------------------------------------ StaticText --

StaticText::StaticText(const Rect& bounds, std::string text)
    : View(bounds), text_(std::move(text)) {
    growMode |= kGfGrowRel;
}

void StaticText::setText(std::string text) {
    // A ParamText keeps its format in text_, so calling this on one swaps the format and leaves
    // its arguments as they were.
    text_ = std::move(text);
    drawView();
}

// Word wrap: a line takes words while they fit; a word longer than the
// line is cut. Blanks that open a line are kept, blanks at a wrap point
// are dropped. "\r", "\n" and "\r\n" break lines; "\x03" at the start of a
// line centres it.
std::vector<TextRow> wrapText(std::string_view s, int width, int maxRows) {
    std::vector<TextRow> rows;
    const int l = static_cast<int>(s.size());
    int p = 0;
    bool center = false;
    for (int y = 0; y < maxRows && p < l; ++y) {
        // The flag stays set for every row wrapped from the same paragraph and is dropped at the
        // next line break, so the mark is needed once per paragraph.
        if (s[p] == '\x03') {
            center = true;
            ++p;
        }
        int i = p;
        int j;
        // Each pass takes blanks and one word, with j holding the end reached before that word.
        // With width 8, "the quick fox" first gets to 3, then to 9, which is too far, so the row
        // falls back to j = 3 and holds "the"; "quick" and "fox" follow on rows of their own.
        do {
            j = p;
            while (p < l && s[p] == ' ') ++p;
            while (p < l && s[p] != ' ' && !isBreak(s[p])) ++p;
        } while (p < l && p < i + width && !isBreak(s[p]));
        // j still equals i when the very first word ran over, and only then is the word cut:
        // "abcdefghij" at width 4 gives "abcd", "efgh" and "ij". A row that ends exactly at the
        // width is kept whole.
        if (p > i + width) p = (j > i) ? j : i + width;
        rows.push_back({static_cast<std::size_t>(i), static_cast<std::size_t>(p - i), center});
        while (p < l && s[p] == ' ') ++p;
        // One break is consumed per row, so two breaks in a row produce an empty row between the
        // texts. A break at the very end of the text adds no further row.
        if (p < l && isBreak(s[p])) {
            center = false;
            if (s[p] == '\r' && p + 1 < l && s[p + 1] == '\n') ++p;
            ++p;
        }
    }
    return rows;
}

void StaticText::draw() {
    std::uint8_t attr = color(Role::StaticText);
    // The rows are offsets into this string, so wrapping and printing have to use the same copy.
    const std::string s = getText();
    const std::vector<TextRow> rows = wrapText(s, size.x, size.y);
    for (int y = 0; y < size.y; ++y) {
        // Rows past the end of the text are blanked too, otherwise a shorter text would leave
        // parts of the longer one before it on screen.
        writeChar(0, y, ' ', attr, size.x);
        if (static_cast<std::size_t>(y) >= rows.size()) continue;
        const TextRow& r = rows[static_cast<std::size_t>(y)];
        // An odd remainder goes to the right: 5 characters in a width of 20 start at column 7.
        const int x = r.centered ? (size.x - static_cast<int>(r.length)) / 2 : 0;
        writeStr(x, y, std::string_view(s).substr(r.start, r.length), attr);
    }
}

// ------------------------------------------------------------- ParamText --

std::string formatParams(std::string_view fmt, const std::vector<ParamArg>& args) {
    // The format is interpreted here and each argument's type is checked before use. A missing
    // argument or one of the wrong type therefore gives an empty field, still padded to its width,
    // where handing the format to printf would be undefined behaviour.
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < fmt.size() && out.size() < kMaxText; ++i) {
        char c = fmt[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // Remembers where the percent sign stands, so that a conversion that is cut short or not
        // known can be copied to the output as written.
        std::size_t start = i++;
        if (i < fmt.size() && fmt[i] == '%') {
            out += '%';
            continue;
        }
        bool left = false;
        // Only '-' has an effect; the other flags are accepted and skipped. Padding is done with
        // blanks, so "%05d" with 42 gives three blanks and "42".
        while (i < fmt.size() &&
               (fmt[i] == '-' || fmt[i] == '+' || fmt[i] == ' ' || fmt[i] == '0')) {
            if (fmt[i] == '-') left = true;
            ++i;
        }
        int width = 0;
        // The bound keeps the number from overflowing: reading stops once the value has reached
        // 1000, so it can't exceed 9999. A digit left over is then taken as the conversion
        // character, which is unknown, and the sequence is copied as text.
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9' && width < 1000)
            width = width * 10 + (fmt[i++] - '0');
        // -1 means that no precision was given. A lone '.' means 0, which empties a %s field; the
        // numeric conversions ignore the precision.
        int prec = -1;
        if (i < fmt.size() && fmt[i] == '.') {
            prec = 0;
            ++i;
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9' && prec < 1000)
                prec = prec * 10 + (fmt[i++] - '0');
        }
        while (i < fmt.size() && (fmt[i] == 'l' || fmt[i] == 'h')) ++i;
        if (i >= fmt.size()) {
            out += fmt.substr(start);
            break;
        }
        char conv = fmt[i];
        std::string field;
        bool known = true;
        // Null once the arguments have run out. Each known conversion advances next even when the
        // type doesn't match, so later conversions stay paired with their own arguments; "%%" and
        // unknown conversions take none.
        const ParamArg* arg = next < args.size() ? &args[next] : nullptr;
        switch (conv) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'c':
                ++next;
                if (arg && std::holds_alternative<long long>(*arg)) {
                    long long v = std::get<long long>(*arg);
                    char buf[32];
                    if (conv == 'c')
                        field = std::string(1, static_cast<char>(v));
                    else if (conv == 'x' || conv == 'X')
                        std::snprintf(buf, sizeof buf, conv == 'x' ? "%llx" : "%llX",
                                      static_cast<unsigned long long>(v)),
                            field = buf;
                    else if (conv == 'u')
                        std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v)),
                            field = buf;
                    else
                        std::snprintf(buf, sizeof buf, "%lld", v), field = buf;
                }
                break;
            case 's':
                ++next;
                if (arg && std::holds_alternative<std::string>(*arg)) {
                    field = std::get<std::string>(*arg);
                    if (prec >= 0 && field.size() > static_cast<std::size_t>(prec))
                        field.resize(static_cast<std::size_t>(prec));
                }
                break;
            default:
                known = false;
                break;
        }
        if (!known) {
            out += fmt.substr(start, i - start + 1);
            continue;
        }
        std::size_t w = static_cast<std::size_t>(width);
        // The width is a minimum and never cuts: "%-5s" with "ab" gives "ab" and three blanks,
        // "%5s" puts the blanks in front, and a longer field goes out whole.
        if (field.size() < w) {
            std::string pad(w - field.size(), ' ');
            field = left ? field + pad : pad + field;
        }
        out += field;
    }
    // The loop tests the length only between pieces, so the last field can carry the text past the
    // limit.
    if (out.size() > kMaxText) out.resize(kMaxText);
    return out;
}

ParamText::ParamText(const Rect& bounds, std::string format)
    : StaticText(bounds, std::move(format)) {}

std::string ParamText::getText() const {
    return formatParams(text_, args_);
}

void ParamText::setArgs(std::vector<ParamArg> args) {
    args_ = std::move(args);
    drawView();
}

// ------------------------------------------------------------- InputLine --

InputLine::InputLine(const Rect& bounds, int maxLen) : View(bounds), maxLen_(std::max(0, maxLen)) {
    // A negative maxLen has been raised to 0 by now, which gives a line that accepts no
    // characters. setText() relies on this when it converts maxLen_ to an unsigned length.
    state |= kSfCursorVis;
    options |= kOfSelectable | kOfFirstClick;
}

InputLine::~InputLine() {
    // Only a line with a mask character passes its text to dos::wipe; this must happen here, while
    // data_ still exists.
    if (mask_) dos::wipe(data_);
}

void InputLine::draw() {
    std::uint8_t attr = color(Role::InputNormal);
    std::uint8_t sel = color(Role::InputSelected);
    std::uint8_t arrow = color(Role::InputArrow);
    writeChar(0, 0, ' ', attr, size.x);
    int len = static_cast<int>(data_.size());
    // The first and last cells are kept for the scroll arrows, so text occupies columns 1 to
    // size.x - 2, beginning with the character at firstPos.
    int room = std::max(0, size.x - 2);
    for (int k = 0; k < room && firstPos + k < len; ++k) {
        int idx = firstPos + k;
        std::uint8_t ch = mask_ ? static_cast<std::uint8_t>(mask_)
                                : static_cast<std::uint8_t>(data_[static_cast<std::size_t>(idx)]);
        // The selection is half open: selStart is in it, selEnd is not. It is highlighted only
        // while the line has the focus, though the range itself is kept without it.
        bool inSel = getState(kSfFocused) && idx >= selStart && idx < selEnd;
        writeChar(1 + k, 0, ch, inSel ? sel : attr);
    }
    if (canScroll(1)) writeChar(size.x - 1, 0, 0x10, arrow);
    if (canScroll(-1)) writeChar(0, 0, 0x11, arrow);
    cursor = {curPos - firstPos + 1, 0};
}

bool InputLine::canScroll(int delta) const {
    if (delta < 0) return firstPos > 0;
    return static_cast<int>(data_.size()) - firstPos + 2 > size.x;
}

// Keeps the cursor in view: at most on the last cell, over the right arrow.
void InputLine::adjustFirst() {
    int len = static_cast<int>(data_.size());
    // The cursor has to be brought into range first, because both limits on firstPos are worked
    // out from it. Callers may thus change curPos or shorten the text and leave the rest to this
    // method.
    curPos = std::clamp(curPos, 0, len);
    if (firstPos > curPos) firstPos = curPos;
    // The smallest firstPos that still shows the cursor. With size.x = 12 and curPos = 11 it is 1,
    // and draw() then puts the cursor in column 11, the last one.
    int least = curPos - size.x + 2;
    if (firstPos < least) firstPos = least;
    firstPos = std::max(0, firstPos);
}

void InputLine::selectAll(bool enable) {
    selStart = 0;
    int len = static_cast<int>(data_.size());
    selEnd = enable ? len : 0;
    // The cursor goes to the end when selecting and to the start when not, so a text too long for
    // the line is scrolled to show its end as soon as it is selected.
    curPos = selEnd;
    firstPos = 0;
    adjustFirst();
    anchor_ = -1;
    drawView();
}

void InputLine::setText(std::string_view text) {
    // Text beyond maxLen_ is dropped silently. The new text is selected whole only if the line is
    // the selected view of its group; otherwise the cursor returns to the start.
    data_.assign(text.substr(0, static_cast<std::size_t>(maxLen_)));
    selectAll(getState(kSfSelected));
}

void InputLine::deleteSelect() {
    // With nothing selected the cursor stays where it is, which lets the typing code call this
    // before every character.
    if (selStart < selEnd) {
        data_.erase(static_cast<std::size_t>(selStart),
                    static_cast<std::size_t>(selEnd - selStart));
        curPos = selStart;
    }
    selStart = selEnd = 0;
}

void InputLine::setState(std::uint16_t flag, bool enable) {
    View::setState(flag, enable);
    // Gaining or losing either state resets the selection and the cursor. A change of kSfActive
    // matters only to the line that is selected at the time; the others keep their position.
    if (flag == kSfSelected || (flag == kSfActive && getState(kSfSelected))) selectAll(enable);
}

void InputLine::getData(DataRecord& rec) const {
    rec.emplace_back(data_);
}

std::size_t InputLine::setData(const DataRecord& rec, std::size_t at) {
    if (at >= rec.size()) return at;
    // A value of another type is passed over but still uses up its place, so the controls after
    // this one read the right entries. At the end of the record the index comes back unchanged.
    if (const auto* s = std::get_if<std::string>(&rec[at])) setText(*s);
    return at + 1;
}

void InputLine::handleEvent(Event& ev) {
    View::handleEvent(ev);
    // Tested after the base class has seen the event, so it goes by the state that call leaves
    // behind.
    if (!getState(kSfSelected)) return;
    if (ev.what == kEvMouseDown) {
        Point p = makeLocal(ev.where);
        if (ev.doubleClick) {
            selectAll(true);
        } else {
            // Text starts in column 1, hence the -1: with firstPos = 5 a click in column 3 puts
            // the cursor at 7. Clicks beyond the text go to its end.
            curPos = std::clamp(firstPos + p.x - 1, 0, static_cast<int>(data_.size()));
            selStart = selEnd = 0;
            adjustFirst();
        }
        clearEvent(ev);
        return;
    }
    if (ev.what != kEvKeyDown) return;
    int len = static_cast<int>(data_.size());
    // Cursor moves; with Shift held they extend the selection from where
    // it started.
    auto moveTo = [&](int pos) {
        pos = std::clamp(pos, 0, len);
        if (ev.shiftDown()) {
            // The anchor is the fixed end of the selection and is set afresh when there is none.
            // From position 4, Shift+Right twice selects [4, 6); three times Shift+Left then
            // crosses the anchor and selects [3, 4).
            if (anchor_ < 0 || selStart == selEnd) anchor_ = curPos;
            curPos = pos;
            selStart = std::min(anchor_, curPos);
            selEnd = std::max(anchor_, curPos);
        } else {
            curPos = pos;
            selStart = selEnd = 0;
            anchor_ = -1;
        }
    };
    switch (ev.keyCode) {
        case keys::kLeft:
            moveTo(curPos - 1);
            break;
        case keys::kRight:
            moveTo(curPos + 1);
            break;
        case keys::kHome:
            moveTo(0);
            break;
        case keys::kEnd:
            moveTo(len);
            break;
        case keys::kBackspace:
            if (selStart < selEnd)
                deleteSelect();
            else if (curPos > 0) {
                data_.erase(static_cast<std::size_t>(curPos - 1), 1);
                --curPos;
            }
            break;
        case keys::kDel:
            if (selStart < selEnd)
                deleteSelect();
            else if (curPos < len)
                data_.erase(static_cast<std::size_t>(curPos), 1);
            break;
        case keys::kIns:
            overwrite_ = !overwrite_;
            setState(kSfCursorIns, overwrite_);
            break;
        case kCtrlY:
            data_.clear();
            curPos = 0;
            selStart = selEnd = 0;
            break;
        case keys::kNoCodePage437:
            // Cleared here because this case returns without reaching the common end of the
            // method.
            clearEvent(ev);
            if (onCharacterMissing) {
                // What it shows (a box) takes the focus for a while; the
                // text goes on from where the cursor was, not selected whole
                // as a newly focused line would be.
                const int pos = curPos, first = firstPos;
                onCharacterMissing();
                curPos = pos;
                firstPos = first;
                selStart = selEnd = 0;
                drawView();
            }
            return;
        default: {
            // Every key with a printable character types it (grey + and -
            // too); control characters and extended keys are left alone.
            std::uint8_t ch = ev.charCode();
            // The event is left uncleared, so keys such as Tab, Enter and Esc remain available to
            // the other views of the dialog.
            if (ch < 0x20) return;
            deleteSelect();
            // Overwriting keeps the length and so works in a full line too; inserting needs room.
            // At the end of the text overwrite mode inserts as well. A character that finds no
            // room is dropped, but its key still counts as handled.
            if (overwrite_ && curPos < static_cast<int>(data_.size())) {
                data_[static_cast<std::size_t>(curPos)] = static_cast<char>(ch);
                ++curPos;
            } else if (static_cast<int>(data_.size()) < maxLen_) {
                data_.insert(static_cast<std::size_t>(curPos), 1, static_cast<char>(ch));
                ++curPos;
            }
            break;
        }
    }
    // Reached by the cases that changed the text or the cursor; they leave curPos and firstPos to
    // be brought into line here before drawing.
    adjustFirst();
    drawView();
    clearEvent(ev);
}

// ----------------------------------------------------------------- Label --

Label::Label(const Rect& bounds, std::string text, View* link)
    : StaticText(bounds, std::move(text)), link_(link) {
    // A label isn't made selectable here; it gets its keys in the passes before and after the
    // focused view, and learns of focus changes from broadcasts.
    options |= kOfPreProcess | kOfPostProcess;
    eventMask |= kEvBroadcast;
    // The linked view may already have the focus when the label is made, and no broadcast would
    // follow to light it.
    light_ = link_ && link_->getState(kSfFocused);
}

void Label::draw() {
    std::uint8_t attr = color(light_ ? Role::LabelSelected : Role::LabelNormal);
    std::uint8_t hot = color(Role::LabelShortcut);
    writeChar(0, 0, ' ', attr, size.x);
    writeCStr(1, 0, text_, attr, hot);
    for (int y = 1; y < size.y; ++y) writeChar(0, y, ' ', attr, size.x);
}

void Label::handleEvent(Event& ev) {
    StaticText::handleEvent(ev);
    if (ev.what == kEvMouseDown) {
        // The click is used up even when the linked view is absent, disabled or not selectable.
        if (link_ && (link_->options & kOfSelectable) && !link_->getState(kSfDisabled))
            link_->select();
        clearEvent(ev);
    } else if (ev.what == kEvKeyDown) {
        char c = hotKey(text_);
        if (!c) return;
        bool alt = altCode(c) == ev.keyCode;
        // The bare letter counts only after the focused view has let it pass, so typing it in an
        // input line doesn't jump to the linked control. Alt with the letter works in any pass.
        bool plain = owner && owner->phase == Group::Phase::PostProcess &&
                     upperCase(static_cast<char>(ev.charCode())) == c && ev.charCode() != 0;
        if (alt || plain) {
            if (link_ && (link_->options & kOfSelectable) && !link_->getState(kSfDisabled))
                link_->select();
            clearEvent(ev);
        }
    } else if (ev.what == kEvBroadcast && link_ && ev.infoPtr == link_ &&
               (ev.command == kCmReceivedFocus || ev.command == kCmReleasedFocus)) {
        // Only a broadcast whose infoPtr is the linked view gets here, so focus moving among other
        // views leaves the label as it is.
        light_ = ev.command == kCmReceivedFocus;
        drawView();
    }
}

// --------------------------------------------------------------- Cluster --

Cluster::Cluster(const Rect& bounds, std::vector<std::string> items)
    : View(bounds), items_(std::move(items)) {
    options |= kOfSelectable | kOfFirstClick | kOfPreProcess | kOfPostProcess;
    state |= kSfCursorVis;
}

// Items run down in columns of size.y; each column is as wide as its
// longest item plus the six cells of the box and its blanks.
int Cluster::column(int item) const {
    if (size.y <= 0) return 0;
    // Adds up the widths of the columns to the left of the item. With size.y = 2 and items of
    // lengths 4, 6 and 3, item 2 starts at 6 + 6 = 12.
    int col = 0;
    int group = item / size.y;
    for (int g = 0; g < group; ++g) {
        int width = 0;
        for (int i = g * size.y; i < (g + 1) * size.y && i < itemCount(); ++i)
            width = std::max(width, cstrLen(items_[static_cast<std::size_t>(i)]));
        col += width + 6;
    }
    return col;
}

int Cluster::row(int item) const {
    return size.y > 0 ? item % size.y : 0;
}

int Cluster::findSel(Point p) const {
    if (!getExtent().contains(p) || size.y <= 0) return -1;
    int group = 0;
    while ((group + 1) * size.y < itemCount() && p.x >= column((group + 1) * size.y)) ++group;
    // The inverse of column() and row(), with -1 for a cell that holds no item. With three items,
    // size.y = 2 and the second column starting at 12, the point (13, 0) is item 2, while (13, 1)
    // would be item 3 and gives -1.
    int s = group * size.y + p.y;
    return s < itemCount() ? s : -1;
}

void Cluster::drawBox(const char* icon, std::uint8_t marker) {
    bool disabled = getState(kSfDisabled);
    std::uint8_t norm = color(disabled ? Role::ClusterDisabled : Role::ClusterNormal);
    std::uint8_t selc = color(Role::ClusterSelected);
    std::uint8_t hot = color(Role::ClusterShortcut);
    for (int y = 0; y < size.y; ++y) writeChar(0, y, ' ', norm, size.x);
    for (int i = 0; i < itemCount(); ++i) {
        int x = column(i), y = row(i);
        std::uint8_t c = (i == sel && getState(kSfFocused)) ? selc : norm;
        // The highlight runs up to the next column, or to the right edge when the item has no
        // neighbour there.
        int width = (i + size.y < itemCount()) ? column(i + size.y) - x : size.x - x;
        writeChar(x, y, ' ', c, width);
        writeStr(x, y, icon, c);
        // Written after the icon, because it replaces the icon's middle cell; the item's text
        // follows the five cells of the icon.
        if (mark(i)) writeChar(x + 2, y, marker, c);
        writeCStr(x + 5, y, items_[static_cast<std::size_t>(i)], c, hot);
    }
    if (sel >= 0 && sel < itemCount()) cursor = {column(sel) + 2, row(sel)};
}

void Cluster::setState(std::uint16_t flag, bool enable) {
    View::setState(flag, enable);
    if (flag == kSfSelected) drawView();
}

void Cluster::getData(DataRecord& rec) const {
    rec.emplace_back(value);
}

std::size_t Cluster::setData(const DataRecord& rec, std::size_t at) {
    if (at >= rec.size()) return at;
    if (const auto* v = std::get_if<std::uint16_t>(&rec[at])) {
        value = *v;
        // Gives the concrete cluster a chance to follow a value that was loaded and not pressed by
        // the user.
        valueChanged();
    }
    return at + 1;
}

void Cluster::handleEvent(Event& ev) {
    View::handleEvent(ev);
    if (!(options & kOfSelectable)) return;
    if (ev.what == kEvMouseDown) {
        int s = findSel(makeLocal(ev.where));
        if (s >= 0) {
            // sel is set before press(), and the redraw comes last so that it shows the mark as
            // press() leaves it. A click on an empty cell changes nothing but is still used up.
            sel = s;
            press(sel);
            drawView();
        }
        clearEvent(ev);
        return;
    }
    if (ev.what != kEvKeyDown || itemCount() == 0) return;
    // The cluster also receives keys in the passes before and after the focused view; arrows and
    // Space must act only in its own turn.
    if (getState(kSfFocused) && owner && owner->phase == Group::Phase::Focused) {
        int n = itemCount();
        switch (ev.keyCode) {
            case keys::kUp:
                // Up and Down wrap around: with 4 items, Up from 0 gives (0 + 3) % 4 = 3. Adding n
                // keeps the remainder from going negative.
                sel = (sel + n - 1) % n;
                movedTo(sel);
                drawView();
                clearEvent(ev);
                return;
            case keys::kDown:
                sel = (sel + 1) % n;
                movedTo(sel);
                drawView();
                clearEvent(ev);
                return;
            case keys::kRight:
                // Moving by size.y keeps the row and changes the column. Where there is no item,
                // the event stays uncleared and other views may use the key.
                if (sel + size.y < n) {
                    sel += size.y;
                    movedTo(sel);
                    drawView();
                    clearEvent(ev);
                }
                return;
            case keys::kLeft:
                if (sel - size.y >= 0) {
                    sel -= size.y;
                    movedTo(sel);
                    drawView();
                    clearEvent(ev);
                }
                return;
            case keys::kSpace:
                press(sel);
                drawView();
                clearEvent(ev);
                return;
            default:
                break;
        }
    }
    // Hot letters: Alt+letter from anywhere in the dialog, the letter alone
    // while this cluster is focused or when the focused view passed it on.
    for (int i = 0; i < itemCount(); ++i) {
        char c = hotKey(items_[static_cast<std::size_t>(i)]);
        if (!c) continue;
        bool alt = altCode(c) == ev.keyCode;
        bool plain = ev.charCode() != 0 && upperCase(static_cast<char>(ev.charCode())) == c &&
                     ((owner && owner->phase == Group::Phase::PostProcess) || getState(kSfFocused));
        if (alt || plain) {
            // A focused cluster would otherwise take its bare letter in the early pass; it waits
            // for its own turn, and only Alt combinations act this early.
            if (owner && owner->phase == Group::Phase::PreProcess && !alt) continue;
            select();
            sel = i;
            movedTo(sel);
            press(sel);
            drawView();
            clearEvent(ev);
            return;
        }
    }
}

void RadioButtons::draw() {
    // The icon is five cells wide, so the marker that drawBox() writes at offset 2 lands between
    // the brackets.
    drawBox(" ( ) ", 0x07);
}

void CheckBoxes::draw() {
    drawBox(" [ ] ", 'X');
}

// ---------------------------------------------------------------- Button --

Button::Button(const Rect& bounds, std::string aTitle, std::uint16_t aCommand, std::uint8_t aFlags)
    : View(bounds), title(std::move(aTitle)), command(aCommand), flags(aFlags) {
    options |= kOfSelectable | kOfFirstClick | kOfPreProcess | kOfPostProcess;
    eventMask |= kEvBroadcast;
    // flags records whether this is the dialog's own default button and isn't changed here later;
    // amDefault tells who holds the role now and moves with the focus.
    amDefault = (flags & kBfDefault) != 0;
    if (!commandEnabled(command)) state |= kSfDisabled;
}

// The face fills all but the last column and the last row; the last column
// and row hold the shadow (half blocks in the dialog's colour).
// Column 0 and the last column take the dialog's colour: the face lies
// between them, with a half-block shadow on its right and a row of upper
// half blocks under it, one column to the right.
void Button::draw() {
    Role role = Role::ButtonNormal;
    // The order decides: disabled hides every other state, and a focused button looks selected
    // even though it also holds the default role.
    if (getState(kSfDisabled))
        role = Role::ButtonDisabled;
    else if (getState(kSfFocused))
        role = Role::ButtonSelected;
    else if (amDefault)
        role = Role::ButtonDefault;
    std::uint8_t face = color(role);
    std::uint8_t hot = getState(kSfDisabled) ? face : color(Role::ButtonShortcut);
    std::uint8_t shadow = color(Role::ButtonShadow);
    int s = size.x - 1;
    int faceRows = std::max(1, size.y - 1);
    int titleRow = std::max(0, size.y / 2 - 1);
    for (int y = 0; y < faceRows; ++y) {
        writeChar(0, y, ' ', shadow);
        writeChar(1, y, ' ', face, s - 1);
        writeChar(s, y, y == 0 ? 0xDC : 0xDB, shadow);
        if (y == titleRow) {
            int l = cstrLen(title);
            // Centres the title on the face, columns 1 to s - 1. A title of length 2 on a button
            // 10 wide has s = 9 and starts at 1 + (9 - 2 - 1) / 2 = 4, with three blanks on either
            // side; one too long starts at column 1.
            int x = (flags & kBfLeftJust) ? 1 : 1 + std::max(0, (s - l - 1) / 2);
            writeCStr(x, y, title, face, hot);
        }
    }
    if (size.y > 1) {
        writeChar(0, size.y - 1, ' ', shadow, 2);
        writeChar(2, size.y - 1, 0xDF, shadow, s - 1);
    }
}

void Button::makeDefault(bool enable) {
    // The dialog's own default button doesn't announce itself; it gives up the role and takes it
    // back by answering the broadcasts that the other buttons send from here.
    if (flags & kBfDefault) return;
    message(owner, kEvBroadcast, enable ? kCmGrabDefault : kCmReleaseDefault, this);
    amDefault = enable;
    drawView();
}

void Button::setState(std::uint16_t flag, bool enable) {
    View::setState(flag, enable);
    // An ordinary button holds the default role exactly as long as it has the focus, so kCmDefault
    // presses the focused button.
    if (flag & kSfFocused) makeDefault(enable);
}

void Button::press() {
    // With kBfBroadcast the owner's views get the command as a broadcast; otherwise it is put out
    // as a command event. Both carry this button as their source.
    if (flags & kBfBroadcast)
        message(owner, kEvBroadcast, command, this);
    else
        putEvent(Event::makeCommand(command, this));
}

void Button::handleEvent(Event& ev) {
    // Handled before the base class, so a click on a disabled button is used up without any other
    // effect.
    if (ev.what == kEvMouseDown && getState(kSfDisabled)) {
        clearEvent(ev);
        return;
    }
    View::handleEvent(ev);
    switch (ev.what) {
        case kEvMouseDown:
            if (!getState(kSfDisabled)) press();
            clearEvent(ev);
            break;
        case kEvKeyDown: {
            char c = hotKey(title);
            bool alt = c && altCode(c) == ev.keyCode;
            bool plain = c && ev.charCode() != 0 && owner &&
                         owner->phase == Group::Phase::PostProcess &&
                         upperCase(static_cast<char>(ev.charCode())) == c;
            bool space = getState(kSfFocused) && ev.keyCode == keys::kSpace && owner &&
                         owner->phase == Group::Phase::Focused;
            if ((alt || plain || space) && !getState(kSfDisabled)) {
                press();
                clearEvent(ev);
            }
            break;
        }
        case kEvBroadcast:
            switch (ev.command) {
                case kCmDefault:
                    // Clearing the broadcast marks it as answered. A disabled default button
                    // leaves it alone.
                    if (amDefault && !getState(kSfDisabled)) {
                        press();
                        clearEvent(ev);
                    }
                    break;
                case kCmGrabDefault:
                case kCmReleaseDefault:
                    // Only the dialog's own default button reacts: it loses the role when another
                    // button grabs it and regains it on release.
                    if (flags & kBfDefault) {
                        amDefault = ev.command == kCmReleaseDefault;
                        drawView();
                    }
                    break;
                case kCmCommandSetChanged:
                    // Enabled and disabled having the same truth value means that the button's
                    // state no longer matches the command set; only then is it changed, which
                    // spares needless redraws.
                    if (commandEnabled(command) == getState(kSfDisabled))
                        setState(kSfDisabled, !commandEnabled(command));
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

}  // namespace ui
