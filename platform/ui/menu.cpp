// The menu bar, its pull-down boxes and the status line.
#include "platform/ui/menu.h"

#include <algorithm>

#include "platform/screen/keys.h"
#include "platform/ui/application.h"

namespace ui {

namespace {

// Keys that stand for the grey + and - where no text is typed.
std::uint16_t greyKeyFor(std::uint16_t keyCode) {
    // The low byte of a key code is taken as its character. An answer of 0 means there is no grey
    // key to try; MenuBar::handleEvent asks only after the key itself matched no item.
    char c = static_cast<char>(keyCode & 0xFF);
    if (keyCode == keys::kGreyPlus || keyCode == keys::kGreyMinus) return keyCode;
    if (c == '+') return keys::kGreyPlus;
    if (c == '-') return keys::kGreyMinus;
    return 0;
}

// Searches depth first in item order, so the first match wins when two items share a key. An item
// with a submenu is never returned itself; only the items inside it are looked at. The pointer
// leads into the menu's own vector and holds until that vector changes.
MenuItem* findKey(Menu& m, std::uint16_t keyCode) {
    for (MenuItem& it : m.items) {
        if (it.subMenu) {
            if (MenuItem* p = findKey(*it.subMenu, keyCode)) return p;
        } else if (it.keyCode == keyCode) {
            return &it;
        }
    }
    return nullptr;
}

}  // namespace

MenuItem menuItem(std::string name, std::uint16_t command, std::uint16_t keyCode,
                  std::uint16_t helpCtx, std::string param) {
    MenuItem it;
    it.name = std::move(name);
    it.command = command;
    it.keyCode = keyCode;
    it.helpCtx = helpCtx;
    it.param = std::move(param);
    // Only the state at the time of building; updateDisabled computes it again from the command
    // set.
    it.disabled = !commandEnabled(command);
    return it;
}

MenuItem subMenu(std::string name, std::uint16_t helpCtx, std::vector<MenuItem> items) {
    MenuItem it;
    it.name = std::move(name);
    it.helpCtx = helpCtx;
    // The submenu is shared because MenuBar hands the same Menu to the MenuBox it opens, so both
    // see the same items and disabled marks.
    it.subMenu = std::make_shared<Menu>();
    it.subMenu->items = std::move(items);
    return it;
}

// -------------------------------------------------------------- MenuView --

MenuView::MenuView(const Rect& bounds, std::shared_ptr<Menu> m) : View(bounds), menu(std::move(m)) {
    // Needed for MenuBar to hear kCmCommandSetChanged.
    eventMask |= kEvBroadcast;
}

// Matches a typed letter against the marked letters of this menu's own items, not those of its
// submenus. The ui:: prefix is needed because the member hotKey would otherwise hide the free
// function.
MenuItem* MenuView::findItem(char ch) const {
    if (!menu || !ch) return nullptr;
    ch = upperCase(ch);
    for (MenuItem& it : menu->items)
        if (ui::hotKey(it.name) == ch) return &it;
    return nullptr;
}

MenuItem* MenuView::hotKey(std::uint16_t keyCode) const {
    // Key code 0 is turned away because it would match the first item whose keyCode is 0.
    if (!menu || keyCode == 0) return nullptr;
    return findKey(*menu, keyCode);
}

// Takes screen coordinates and relies on the getItemRect of the bar or box, so hit testing follows
// the drawn layout. Gives -1 where no item lies.
int MenuView::itemAt(Point global) const {
    if (!menu) return -1;
    Point p = makeLocal(global);
    for (std::size_t i = 0; i < menu->items.size(); ++i)
        if (getItemRect(static_cast<int>(i)).contains(p)) return static_cast<int>(i);
    return -1;
}

// Goes one level down, from the bar to the items of its boxes. An item that has a submenu keeps
// its own disabled mark, since it has no command of its own to ask about.
void MenuView::updateDisabled() {
    if (!menu) return;
    for (MenuItem& it : menu->items) {
        if (it.subMenu) {
            for (MenuItem& sub : it.subMenu->items) sub.disabled = !commandEnabled(sub.command);
        } else {
            it.disabled = !commandEnabled(it.command);
        }
    }
}

// --------------------------------------------------------------- MenuBar --

MenuBar::MenuBar(const Rect& bounds, std::vector<MenuItem> menus)
    : MenuView(bounds, std::make_shared<Menu>()) {
    // The base class is given an empty Menu first, and the titles are moved into it here.
    menu->items = std::move(menus);
    growMode = kGfGrowHiX;
    options |= kOfPreProcess;
}

// Titles start at column 1 and take their text plus a blank on each side: two titles of 4
// characters span columns 1 to 6 and 7 to 12. An index out of range gives an empty rectangle,
// which contains no point.
Rect MenuBar::getItemRect(int i) const {
    int x = 1;
    for (int k = 0; k < static_cast<int>(menu->items.size()); ++k) {
        int l = cstrLen(menu->items[static_cast<std::size_t>(k)].name);
        if (k == i) return Rect(x, 0, x + l + 2, 1);
        x += l + 2;
    }
    return Rect(0, 0, 0, 0);
}

void MenuBar::draw() {
    updateDisabled();
    std::uint8_t normal = color(Role::MenuNormal);
    writeChar(0, 0, ' ', normal, size.x);
    for (int i = 0; i < static_cast<int>(menu->items.size()); ++i) {
        const MenuItem& it = menu->items[static_cast<std::size_t>(i)];
        Rect r = getItemRect(i);
        // A title that does not fit whole is left out, together with those after it.
        if (r.b.x > size.x) break;
        bool sel = open_ && i == current;
        std::uint8_t c = color(sel ? (it.disabled ? Role::MenuSelDisabled : Role::MenuSelected)
                                   : (it.disabled ? Role::MenuDisabled : Role::MenuNormal));
        // A disabled title shows its shortcut letter in the same colour as the rest.
        std::uint8_t hot =
            it.disabled ? c : color(sel ? Role::MenuSelShortcut : Role::MenuShortcut);
        writeChar(r.a.x, 0, ' ', c, r.width());
        writeCStr(r.a.x + 1, 0, it.name, c, hot);
    }
}

bool MenuBar::itemEnabled(const MenuItem& it) const {
    return !it.subMenu && it.command != 0 && commandEnabled(it.command);
}

std::uint16_t MenuBar::getHelpCtx() const {
    // While the menu is open the most specific context wins: the highlighted box item, then the
    // bar title, then the view's own. An item with kHcNoContext passes the question on.
    if (!open_) return helpCtx;
    if (box_ && box_->current >= 0 && box_->current < static_cast<int>(box_->menu->items.size())) {
        std::uint16_t h = box_->menu->items[static_cast<std::size_t>(box_->current)].helpCtx;
        if (h != kHcNoContext) return h;
    }
    if (current >= 0 && current < static_cast<int>(menu->items.size())) {
        std::uint16_t h = menu->items[static_cast<std::size_t>(current)].helpCtx;
        if (h != kHcNoContext) return h;
    }
    return helpCtx;
}

void MenuBar::dropBox() {
    // The old box must go first, since box_ can hold one box and is overwritten below.
    closeBox();
    if (current < 0 || current >= static_cast<int>(menu->items.size())) return;
    const MenuItem& it = menu->items[static_cast<std::size_t>(current)];
    if (!it.subMenu || !owner) return;
    // The box opens one column left of its title, under the bar.
    Point g = makeGlobal({getItemRect(current).a.x - 1, 1});
    // boxRect works in screen columns because it keeps the box within 80 of them; the result is
    // then shifted into the owner's coordinates, which insert expects.
    Rect r = MenuBox::boxRect(g.x, g.y, *it.subMenu);
    Point o = owner->makeGlobal({0, 0});
    r.move(-o.x, -o.y);
    auto b = std::make_unique<MenuBox>(r, it.subMenu);
    // The remembered default is clamped in case the submenu has fewer items; an empty submenu gets
    // -1, which openAt checks before choosing.
    b->current =
        it.subMenu->items.empty()
            ? -1
            : std::clamp(it.subMenu->deflt, 0, static_cast<int>(it.subMenu->items.size()) - 1);
    // The owner holds the box from here on; box_ only refers to it, and closeBox has the owner
    // destroy it.
    box_ = owner->insert(std::move(b));
}

void MenuBar::closeBox() {
    if (box_ && owner) owner->destroy(box_);
    // Clearing the pointer makes a second call harmless, which openAt relies on when it closes on
    // its way out.
    box_ = nullptr;
}

// Runs its own event loop until an item is chosen or the menu is left, and returns the command or
// 0. The choice is also posted as an event, so callers need not act on the result.
std::uint16_t MenuBar::openAt(int item, bool drop) {
    if (menu->items.empty()) return 0;
    Application* app = application();
    current = std::clamp(item, 0, static_cast<int>(menu->items.size()) - 1);
    open_ = true;
    if (app) app->openMenu = this;
    // This is the wanted state and box_ the actual one; the top of the loop brings them together.
    // Branches that change current just close the box, and the next pass opens the right one.
    bool dropped = drop;
    std::uint16_t result = 0;
    const int n = static_cast<int>(menu->items.size());
    // Records the command and answers true if the item can be chosen. A submenu or disabled item
    // answers false, which leaves the menu open.
    auto choose = [&](MenuItem& it) -> bool {
        if (it.subMenu || it.disabled || !commandEnabled(it.command)) return false;
        result = it.command;
        return true;
    };

    bool done = false;
    while (!done) {
        if (dropped && !box_) dropBox();
        if (!dropped && box_) closeBox();
        updateDisabled();
        Event e;
        getEvent(e);
        // Leaves by break so that the shared cleanup after the loop still runs.
        if (app && app->inputEnded()) break;
        if (e.what == kEvKeyDown) {
            std::uint16_t k = e.keyCode;
            char alt = altChar(k);
            if (k == keys::kEsc) {
                // The first Esc folds the box and leaves the bar active; the next one ends the
                // menu.
                if (dropped)
                    dropped = false;
                else
                    done = true;
            } else if (k == keys::kLeft) {
                // Adding n before the modulo keeps the value from going negative: with five
                // titles, 0 becomes (0 + 5 - 1) % 5 = 4.
                current = (current + n - 1) % n;
                if (box_) closeBox();
            } else if (k == keys::kRight) {
                current = (current + 1) % n;
                if (box_) closeBox();
            } else if (box_ && (k == keys::kUp || k == keys::kDown || k == keys::kHome ||
                                k == keys::kEnd || k == keys::kPgUp || k == keys::kPgDn)) {
                int m = static_cast<int>(box_->menu->items.size());
                if (m > 0) {
                    // A reference, so the moves below change the box's highlight directly. Up and
                    // Down wrap around at the ends.
                    int& c = box_->current;
                    if (k == keys::kUp) c = (c + m - 1) % m;
                    if (k == keys::kDown) c = (c + 1) % m;
                    if (k == keys::kHome || k == keys::kPgUp) c = 0;
                    if (k == keys::kEnd || k == keys::kPgDn) c = m - 1;
                }
            } else if (k == keys::kEnter || (!box_ && k == keys::kDown)) {
                // With a box open, Enter chooses its highlighted item. Without one, Enter or Down
                // drops the current title's box, or chooses the title itself when it has no
                // submenu.
                if (box_) {
                    if (box_->current >= 0 &&
                        choose(box_->menu->items[static_cast<std::size_t>(box_->current)]))
                        done = true;
                } else if (menu->items[static_cast<std::size_t>(current)].subMenu) {
                    dropped = true;
                } else if (choose(menu->items[static_cast<std::size_t>(current)])) {
                    done = true;
                }
            } else if (alt && findItem(alt)) {
                // Alt with a title's letter moves to that menu and drops it.
                current = static_cast<int>(findItem(alt) - &menu->items[0]);
                if (box_) closeBox();
                dropped = true;
            } else if (!alt && e.charCode() >= 0x20) {
                char ch = static_cast<char>(e.charCode());
                // A plain letter belongs to the box while one is open, and to the bar's titles
                // otherwise.
                MenuItem* p = box_ ? box_->findItem(ch) : findItem(ch);
                if (p && box_) {
                    // findItem returns a pointer into the item vector, so subtracting the first
                    // element's address gives the index.
                    box_->current = static_cast<int>(p - &box_->menu->items[0]);
                    if (choose(*p)) done = true;
                } else if (p) {
                    current = static_cast<int>(p - &menu->items[0]);
                    dropped = true;
                    if (box_) closeBox();
                }
            } else if (MenuItem* p = hotKey(k)) {
                // An item's own key works while the menu is open, too.
                if (choose(*p)) done = true;
            }
        } else if (e.what == kEvMouseDown) {
            // The bar is tested first, then the box, and a click on neither ends the menu.
            int bi = itemAt(e.where);
            if (bi >= 0) {
                // A second click on the open title folds its box; a title without a submenu has
                // nothing to fold, so the menu ends.
                if (bi == current && dropped) {
                    dropped = false;
                    done = !menu->items[static_cast<std::size_t>(bi)].subMenu;
                } else {
                    current = bi;
                    if (box_) closeBox();
                    dropped = true;
                    if (!menu->items[static_cast<std::size_t>(bi)].subMenu &&
                        choose(menu->items[static_cast<std::size_t>(bi)]))
                        done = true;
                }
            } else if (box_ && box_->mouseInView(e.where)) {
                int i = box_->itemAt(e.where);
                // A click on the box's frame hits no item and leaves the menu open.
                if (i >= 0) {
                    box_->current = i;
                    if (choose(box_->menu->items[static_cast<std::size_t>(i)])) done = true;
                }
            } else {
                done = true;  // a click elsewhere closes the menu
            }
        } else if (e.what == kEvMouseWheel && box_) {
            int m = static_cast<int>(box_->menu->items.size());
            // The wheel stops at the first and last item, where the arrow keys wrap around.
            if (m > 0) box_->current = std::clamp(box_->current + e.wheel, 0, m - 1);
        } else if (e.what == kEvCommand) {
            // A command posted while the menu is open waits until it closes.
            if (e.command != kCmMenu) {
                // This return skips the cleanup after the loop, so the same steps are done here
                // before the event goes back into the queue. The answer is 0 because the command
                // was not chosen from this menu. A kCmMenu is dropped, as the menu is already
                // open.
                closeBox();
                open_ = false;
                if (app) app->openMenu = nullptr;
                current = -1;
                putEvent(e);
                return 0;
            }
        }
    }
    // The menu is fully closed before the command is posted, so whatever handles it finds no open
    // box and no openMenu set.
    closeBox();
    open_ = false;
    if (app) app->openMenu = nullptr;
    current = -1;
    if (result) putEvent(Event::makeCommand(result));
    return result;
}

void MenuBar::handleEvent(Event& ev) {
    MenuView::handleEvent(ev);
    switch (ev.what) {
        case kEvMouseDown: {
            int i = itemAt(ev.where);
            // The click is consumed even where it hits no title or the menu command is disabled.
            clearEvent(ev);
            if (i >= 0 && commandEnabled(kCmMenu)) openAt(i, true);
            break;
        }
        case kEvKeyDown: {
            char alt = altChar(ev.keyCode);
            if (alt && findItem(alt)) {
                // Breaking off before clearEvent leaves the key for other views while the menu is
                // disabled; the F10 branch does the same.
                if (!commandEnabled(kCmMenu)) break;
                int i = static_cast<int>(findItem(alt) - &menu->items[0]);
                clearEvent(ev);
                openAt(i, true);
                break;
            }
            if (ev.keyCode == keys::kF10) {
                if (!commandEnabled(kCmMenu)) break;
                clearEvent(ev);
                openAt(0, false);
                break;
            }
            MenuItem* p = hotKey(ev.keyCode);
            if (!p) {
                // A typed + or - gets a second try as the grey key, but only if no item claims the
                // plain key.
                std::uint16_t grey = greyKeyFor(ev.keyCode);
                if (grey) p = hotKey(grey);
            }
            // A key whose command is disabled stays uncleared and travels on. The command is
            // posted rather than run here, so it takes the same way as one chosen from the menu.
            if (p && commandEnabled(p->command)) {
                putEvent(Event::makeCommand(p->command));
                clearEvent(ev);
            }
            break;
        }
        case kEvCommand:
            if (ev.command == kCmMenu) {
                clearEvent(ev);
                // Opens on the first title without dropping its box, as F10 does.
                openAt(0, false);
            }
            break;
        case kEvBroadcast:
            if (ev.command == kCmCommandSetChanged) updateDisabled();
            break;
        default:
            break;
    }
}

// --------------------------------------------------------------- MenuBox --

MenuBox::MenuBox(const Rect& bounds, std::shared_ptr<Menu> m) : MenuView(bounds, std::move(m)) {
    state |= kSfShadow;
}

Rect MenuBox::boxRect(int x, int y, const Menu& m) {
    // The starting values are the least width and the two frame rows. Each text adds 6 cells, for
    // a blank, a frame line and another blank on both sides. A name of 4 with a parameter of 2
    // needs 4 + 6 + 2 + 2 = 14 columns, leaving two blanks between the texts.
    int w = 10, h = 2;
    for (const MenuItem& it : m.items) {
        int l = cstrLen(it.name) + 6;
        if (it.subMenu)
            l += 3;
        else if (!it.param.empty())
            l += static_cast<int>(it.param.size()) + 2;
        w = std::max(w, l);
        ++h;
    }
    Rect r(x, y, x + w, y + h);
    // A box running past column 80 moves left: x 70 and width 20 end at 90, so it starts at 60.
    // The second test comes last so that the left edge wins when the box is too wide.
    if (r.b.x > 80) r.move(80 - r.b.x, 0);
    if (r.a.x < 0) r.move(-r.a.x, 0);
    return r;
}

Rect MenuBox::getItemRect(int i) const {
    // Row 0 is the top frame line, so item i sits on row i + 1. The columns exclude the outer
    // blanks and the frame lines.
    return Rect(2, i + 1, size.x - 2, i + 2);
}

// A single frame with one blank column on each side; the highlighted row
// is coloured between the frame lines.
void MenuBox::draw() {
    updateDisabled();
    std::uint8_t normal = color(Role::MenuNormal);
    // Draws one full row in five pieces. Only the fill takes the item's colour, so the highlight
    // stops at the frame lines.
    auto line = [&](int y, std::uint8_t l, std::uint8_t fillCh, std::uint8_t r,
                    std::uint8_t fillAttr) {
        writeChar(0, y, ' ', normal);
        writeChar(1, y, l, normal);
        writeChar(2, y, fillCh, fillAttr, size.x - 4);
        writeChar(size.x - 2, y, r, normal);
        writeChar(size.x - 1, y, ' ', normal);
    };
    line(0, 0xDA, 0xC4, 0xBF, normal);
    int y = 1;
    for (int i = 0; i < static_cast<int>(menu->items.size()); ++i, ++y) {
        const MenuItem& it = menu->items[static_cast<std::size_t>(i)];
        bool sel = i == current;
        std::uint8_t c = color(sel ? (it.disabled ? Role::MenuSelDisabled : Role::MenuSelected)
                                   : (it.disabled ? Role::MenuDisabled : Role::MenuNormal));
        std::uint8_t hot =
            it.disabled ? c : color(sel ? Role::MenuSelShortcut : Role::MenuShortcut);
        line(y, 0xB3, ' ', 0xB3, c);
        writeCStr(3, y, it.name, c, hot);
        // The arrow or the parameter text is set against the right side, in the room that boxRect
        // added for it; an item with a submenu shows no parameter.
        if (it.subMenu)
            writeChar(size.x - 4, y, 0x10, c);
        else if (!it.param.empty())
            writeStr(size.x - 3 - static_cast<int>(it.param.size()), y, it.param, c);
    }
    // After the loop y is the row below the last item, which is the bottom frame row of a box
    // sized by boxRect.
    line(y, 0xC0, 0xC4, 0xD9, normal);
}

// ------------------------------------------------------------ StatusLine --

StatusLine::StatusLine(const Rect& bounds, std::vector<StatusDef> defs)
    : View(bounds), defs_(std::move(defs)) {
    // Together with handleEvent this lets the line turn shortcut keys into commands before the
    // focused view gets them.
    options |= kOfPreProcess;
    eventMask |= kEvBroadcast;
    growMode = kGfGrowLoY | kGfGrowHiX | kGfGrowHiY;
    update(kHcNoContext);
}

std::string StatusLine::hint(std::uint16_t) const {
    return {};
}

void StatusLine::update(std::uint16_t helpCtx) {
    ctx_ = helpCtx;
    items_ = nullptr;
    // The first definition whose range holds the context wins, both ends included, so narrower
    // ranges must come before wider ones. With no match the line has no entries. items_ points
    // into defs_, which must therefore not be changed while it is in use.
    for (const StatusDef& d : defs_)
        if (helpCtx >= d.min && helpCtx <= d.max) {
            items_ = &d;
            break;
        }
    drawView();
}

void StatusLine::showMessage(std::string text) {
    message_ = std::move(text);
    // Kept apart from the text so that an empty message still hides the entries. Until
    // clearMessage is called, handleEvent also ignores clicks and keys.
    hasMessage_ = true;
    drawView();
}

void StatusLine::clearMessage() {
    message_.clear();
    hasMessage_ = false;
    drawView();
}

// Each entry is drawn as a blank, its text and a blank; entries of
// disabled commands are dimmed.
void StatusLine::draw() {
    std::uint8_t normal = color(Role::MenuNormal);
    std::uint8_t shortcut = color(Role::MenuShortcut);
    writeChar(0, 0, ' ', normal, size.x);
    if (hasMessage_) {
        writeCStr(1, 0, message_, normal, shortcut);
        return;
    }
    int x = 0;
    if (items_) {
        for (std::size_t i = 0; i < items_->items.size(); ++i) {
            const StatusItem& it = items_->items[i];
            int l = cstrLen(it.text);
            // The last blank may be cut off but the text must fit. x moves on even for an entry
            // left out, so those after it do not fit either and the hint is dropped too.
            if (x + l < size.x) {
                // An entry is enabled only if both its command and its hintFor command are; a 0 in
                // either counts as no condition.
                bool enabled = (it.command == 0 || commandEnabled(it.command)) &&
                               (it.hintFor == 0 || commandEnabled(it.hintFor));
                bool pressed = static_cast<int>(i) == pressed_;
                std::uint8_t c = color(pressed   ? Role::MenuSelected
                                       : enabled ? Role::MenuNormal
                                                 : Role::MenuDisabled);
                std::uint8_t h =
                    enabled ? color(pressed ? Role::MenuSelShortcut : Role::MenuShortcut) : c;
                writeChar(x, 0, ' ', c);
                writeCStr(x + 1, 0, it.text, c, h);
                writeChar(x + l + 1, 0, ' ', c);
            }
            x += l + 2;
        }
    }
    std::string h = hint(ctx_);
    // The hint follows the last entry and needs room for the divider and its blank.
    if (!h.empty() && x < size.x - 2) {
        writeStr(x, 0, "\xB3 ", normal);
        writeStr(x + 2, 0, h, normal);
    }
}

int StatusLine::itemAt(Point global) const {
    if (!items_ || !mouseInView(global)) return -1;
    Point p = makeLocal(global);
    // Steps through the entries with the same widths as draw, so the two must change together:
    // texts of 4 and 6 characters answer to columns 0 to 5 and 6 to 13.
    int x = 0;
    for (std::size_t i = 0; i < items_->items.size(); ++i) {
        int l = cstrLen(items_->items[i].text);
        if (p.x >= x && p.x < x + l + 2) return static_cast<int>(i);
        x += l + 2;
    }
    return -1;
}

void StatusLine::handleEvent(Event& ev) {
    View::handleEvent(ev);
    if (hasMessage_) return;
    switch (ev.what) {
        case kEvMouseDown: {
            int i = itemAt(ev.where);
            if (i >= 0) {
                const StatusItem& it = items_->items[static_cast<std::size_t>(i)];
                // A click on a disabled entry, or beside the entries, does nothing but is still
                // consumed below.
                if (it.command != 0 && commandEnabled(it.command))
                    putEvent(Event::makeCommand(it.command));
            }
            clearEvent(ev);
            break;
        }
        case kEvKeyDown:
            if (!items_) break;
            for (const StatusItem& it : items_->items) {
                if (it.keyCode != 0 && it.keyCode == ev.keyCode && it.command != 0 &&
                    commandEnabled(it.command)) {
                    // The key event is turned into the command in place and left uncleared, so it
                    // goes on to the other views as that command. infoPtr is reset because a
                    // command from here carries no sender. A key with a disabled command passes
                    // through unchanged.
                    ev.what = kEvCommand;
                    ev.command = it.command;
                    ev.infoPtr = nullptr;
                    return;
                }
            }
            break;
        case kEvBroadcast:
            // Draw asks for the state of each command afresh, so redrawing is enough to update the
            // dimming.
            if (ev.command == kCmCommandSetChanged) drawView();
            break;
        default:
            break;
    }
}

}  // namespace ui
