// Views and groups: geometry, clipped drawing into the screen's cell
// buffer, focus, event routing and modal loops.
#include "platform/ui/view.h"

#include <algorithm>

#include "platform/dos/secret.h"
#include "platform/screen/screen.h"
#include "platform/ui/application.h"

namespace ui {

namespace {

// Places views on the screen, clips what they write, and carries events and focus through the tree
// of groups. A write is moved to screen coordinates through the chain of owners, cut by clipRect()
// and stored in the cell buffer. Events enter at the top group, whose handleEvent() passes them on
// to its views; a handler that takes one clears it, which stops the routing. Groups share three
// pieces of state between their methods: current_ directs keys and focus, phase tells doHandle()
// which views may answer, and a nonzero endState ends the loop in execute().
Rect screenRect() {
    return Rect(0, 0, screen::kColumns, screen::kRows);
}

// Calls f(cell, i) for the cells i = 0 .. count-1 of the screen row of `g`
// from its column on that lie inside the clip rectangle.
template <class Count, class F>
void forClippedCells(const Rect& clip, Point g, Count count, F&& f) {
    if (g.y < clip.a.y || g.y >= clip.b.y) return;
    for (Count i = 0; i < count; ++i) {
        const int cx = g.x + static_cast<int>(i);
        // Skipped cells still count in i, so a string that starts two columns left of the clip
        // rectangle shows from its third character.
        if (cx < clip.a.x) continue;
        if (cx >= clip.b.x) break;
        f(screen::cell(cx, g.y), static_cast<std::size_t>(i));
    }
}

}  // namespace

// ------------------------------------------------------------------ View --

View::View(const Rect& bounds) {
    locate(bounds);
}

View::~View() = default;

void View::draw() {
    std::uint8_t attr = color(Role::StaticText);
    for (int y = 0; y < size.y; ++y) writeChar(0, y, ' ', attr, size.x);
}

void View::handleEvent(Event& ev) {
    // The click that selects a view is used up by selecting it, unless kOfFirstClick lets it
    // through to act as well. Derived handlers that call this first must therefore expect a
    // cleared event.
    if (ev.what == kEvMouseDown && !getState(kSfSelected) && !getState(kSfDisabled) &&
        (options & kOfSelectable)) {
        select();
        if (!(options & kOfFirstClick)) clearEvent(ev);
    }
}

std::uint16_t View::getHelpCtx() const {
    if (getState(kSfDragging)) return kHcDragging;
    return helpCtx;
}

bool View::valid(std::uint16_t) {
    return true;
}

void View::getData(DataRecord&) const {}

std::size_t View::setData(const DataRecord&, std::size_t at) {
    // Takes no value and returns the index unchanged, so the next view reads the same entry.
    return at;
}

void View::setState(std::uint16_t flag, bool enable) {
    if (enable)
        state |= flag;
    else
        state &= static_cast<std::uint16_t>(~flag);
    // The flag is already set here; without an owner there is no focus to move and nobody to tell.
    // Group::remove() relies on this when it clears the flags of a view it has detached.
    if (!owner) return;
    if (flag & kSfVisible) {
        if (enable && !owner->current() && (options & kOfSelectable)) owner->setCurrent(this);
        // The hidden view no longer qualifies in selectNext(), so the focus goes to another one.
        // If none qualifies the view is still current, and the next line leaves the group without
        // a current view.
        if (!enable && owner->current() == this) owner->selectNext(true);
        if (!enable && owner->current() == this) owner->setCurrent(nullptr);
    }
    if (flag & kSfFocused)
        message(owner, kEvBroadcast, enable ? kCmReceivedFocus : kCmReleasedFocus, this);
    drawView();
}

std::uint16_t View::execute() {
    return kCmCancel;
}

void View::endModal(std::uint16_t command) {
    // Climbs to the nearest modal owner, whose loop then ends; without one the call has no effect.
    for (Group* p = owner; p; p = p->owner)
        if (p->getState(kSfModal)) {
            p->endModal(command);
            return;
        }
}

void View::changeBounds(const Rect& bounds) {
    locate(bounds);
}

void View::sizeLimits(Point& min, Point& max) const {
    min = {0, 0};
    max = owner ? owner->size : Point{screen::kColumns, screen::kRows};
}

void View::calcBounds(Rect& bounds, Point delta) const {
    bounds = getBounds();
    // A vertical scroll bar at (79,1)-(80,24) with both x edges and the lower y edge growing, and
    // a delta of (-10,-5), becomes (69,1)-(70,19).
    if (growMode & kGfGrowLoX) bounds.a.x += delta.x;
    if (growMode & kGfGrowHiX) bounds.b.x += delta.x;
    if (growMode & kGfGrowLoY) bounds.a.y += delta.y;
    if (growMode & kGfGrowHiY) bounds.b.y += delta.y;
    Point min, max;
    sizeLimits(min, max);
    // Limits move the right and bottom edges and keep the top left corner. std::clamp needs
    // ordered limits, hence the inner max: when the owner is smaller than the minimum size, the
    // minimum wins.
    bounds.b.x = bounds.a.x + std::clamp(bounds.width(), min.x, std::max(min.x, max.x));
    bounds.b.y = bounds.a.y + std::clamp(bounds.height(), min.y, std::max(min.y, max.y));
}

void View::locate(const Rect& bounds) {
    origin = bounds.a;
    // An inverted rectangle becomes an empty view, so sizes are never negative.
    size = {std::max(0, bounds.width()), std::max(0, bounds.height())};
    drawView();
}

void View::moveTo(int x, int y) {
    changeBounds(Rect(x, y, x + size.x, y + size.y));
}

void View::growTo(int x, int y) {
    changeBounds(Rect(origin.x, origin.y, origin.x + x, origin.y + y));
}

Point View::makeGlobal(Point local) const {
    Point g = local + origin;
    // Origins are relative to the owner, so they add up: a view at (2,1) in a window at (10,5) on
    // a desktop at (0,1) starts at screen cell (12,7).
    for (const Group* o = owner; o; o = o->owner) g = g + o->origin;
    return g;
}

Point View::makeLocal(Point global) const {
    Point zero = makeGlobal({0, 0});
    return global - zero;
}

bool View::mouseInView(Point global) const {
    return getExtent().contains(makeLocal(global));
}

Rect View::clipRect() const {
    Point g = makeGlobal({0, 0});
    Rect r(g, g + size);
    // The recursion cuts the rectangle by each owner in turn and finally by the screen, so a view
    // cannot draw outside a group that holds it.
    r.intersect(owner ? owner->clipRect() : screenRect());
    return r;
}

void View::select() {
    if (!(options & kOfSelectable) || !owner) return;
    // makeTop() reorders the owner's children, so code that walks them by index must not go on
    // after a select().
    if (options & kOfTopSelect) owner->makeTop(this);
    owner->setCurrent(this);
}

void View::show() {
    if (!getState(kSfVisible)) setState(kSfVisible, true);
}

void View::hide() {
    if (getState(kSfVisible)) setState(kSfVisible, false);
}

bool View::isVisibleChain() const {
    for (const View* v = this; v; v = v->owner)
        if (!v->getState(kSfVisible)) return false;
    return true;
}

void View::setCursor(int x, int y) {
    cursor = {x, y};
    drawView();
}

void View::writeChar(int x, int y, std::uint8_t ch, std::uint8_t attr, int count) {
    forClippedCells(clipRect(), makeGlobal({x, y}), count, [&](screen::Cell& c, std::size_t) {
        c.ch = ch;
        c.attr = attr;
    });
}

void View::writeStr(int x, int y, std::string_view cp437, std::uint8_t attr) {
    forClippedCells(clipRect(), makeGlobal({x, y}), cp437.size(),
                    [&](screen::Cell& c, std::size_t i) {
                        c.ch = static_cast<std::uint8_t>(cp437[i]);
                        c.attr = attr;
                    });
}

void View::writeCStr(int x, int y, std::string_view text, std::uint8_t normal, std::uint8_t hot) {
    bool lit = false;
    for (char c : text) {
        if (c == '~') {
            // The marker takes no column: "~F~ile" fills four cells, the F in `hot` and the rest
            // in `normal`.
            lit = !lit;
            continue;
        }
        writeChar(x++, y, static_cast<std::uint8_t>(c), lit ? hot : normal);
    }
}

void View::setAttr(int x, int y, std::uint8_t attr, int count) {
    forClippedCells(clipRect(), makeGlobal({x, y}), count,
                    [&](screen::Cell& c, std::size_t) { c.attr = attr; });
}

void View::drawView() {}

std::uint8_t View::color(Role r) const {
    // The search begins with the view itself, and the nearest palette owner wins.
    for (const View* v = this; v; v = v->owner)
        if (v->ownsPalette()) return colorOf(v->paletteKind(), r);
    return appColor(r);
}

void View::clearEvent(Event& ev) {
    ev.what = kEvNothing;
    // Leaves the answering view in the event; message() returns this pointer to its caller.
    ev.infoPtr = this;
}

void View::putEvent(const Event& ev) {
    if (Application* app = application()) app->putEvent(ev);
}

void View::getEvent(Event& ev) {
    if (Application* app = application())
        app->getEvent(ev);
    else
        ev.what = kEvNothing;
}

void* message(View* receiver, std::uint16_t what, std::uint16_t command, void* infoPtr,
              long infoLong) {
    if (!receiver) return nullptr;
    Event ev;
    ev.what = what;
    ev.command = command;
    ev.infoPtr = infoPtr;
    ev.infoLong = infoLong;
    receiver->handleEvent(ev);
    if (ev.what == kEvNothing) return ev.infoPtr;
    return nullptr;
}

// ----------------------------------------------------------------- Group --

Group::Group(const Rect& bounds) : View(bounds) {
    options |= kOfSelectable;
    // A group must accept all event types in order to pass them on; the mask of each view is
    // applied in doHandle().
    eventMask = 0xFFFF;
}

Group::~Group() {
    // Reset first, so that current() cannot return a view that is already destroyed.
    current_ = nullptr;
    // Destroy from the top down, as windows are closed.
    while (!children_.empty()) children_.pop_back();
}

void Group::draw() {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        View* v = children_[i].get();
        if (!v->getState(kSfVisible)) continue;
        v->draw();
        // Drawn right after its view, the shadow falls on the views below, and those above are
        // drawn over it.
        if (v->getState(kSfShadow)) drawShadow(*v);
    }
}

void Group::drawShadow(const View& v) {
    // A shadow two columns wide on the right and one row high below,
    // offset by one row and two columns: the cells keep their characters
    // and take the shadow attribute.
    std::uint8_t attr = color(Role::Shadow);
    Rect b = v.getBounds();
    // For bounds (10,5)-(20,8), rows 6 and 7 are shaded in columns 20 and 21, and row 8 in columns
    // 12 to 21.
    for (int y = b.a.y + 1; y <= b.b.y; ++y) {
        int from = y == b.b.y ? b.a.x + 2 : b.b.x;
        setAttr(from, y, attr, b.b.x + 2 - from);
    }
}

void Group::doHandle(View* v, Event& ev) {
    if (!v) return;
    // Broadcasts still reach a disabled view, so it can follow changes while it takes no input.
    if (v->getState(kSfDisabled) && (ev.what & (kEvMouse | kEvKeyboard | kEvCommand))) return;
    switch (phase) {
        case Phase::PreProcess:
            if (!(v->options & kOfPreProcess)) return;
            break;
        case Phase::PostProcess:
            if (!(v->options & kOfPostProcess)) return;
            break;
        case Phase::Focused:
            break;
    }
    if (ev.what & v->eventMask) v->handleEvent(ev);
}

void Group::handleEvent(Event& ev) {
    View::handleEvent(ev);
    // The group's own selection may have used up the click, in which case its views do not see it.
    if (ev.what == kEvNothing) return;
    // A handler may remove views; walk a snapshot and skip the ones gone.
    std::vector<View*> snap;
    snap.reserve(children_.size());
    for (auto& c : children_) snap.push_back(c.get());
    // Compares addresses without following them, so it can be asked about a view that has been
    // destroyed.
    auto member = [this](View* v) { return indexOf(v) != static_cast<std::size_t>(-1); };

    if (ev.what & (kEvKeyboard | kEvCommand)) {
        // Keys and commands make three passes: views with kOfPreProcess, the current view, then
        // views with kOfPostProcess. A current view that has one of these options can see an
        // uncleared event twice.
        phase = Phase::PreProcess;
        for (View* v : snap) {
            if (ev.what == kEvNothing) break;
            if (member(v)) doHandle(v, ev);
        }
        phase = Phase::Focused;
        // Reads current_ afresh instead of the snapshot, so a focus change made in the first pass
        // decides who gets the event.
        if (ev.what != kEvNothing) doHandle(current_, ev);
        phase = Phase::PostProcess;
        for (View* v : snap) {
            if (ev.what == kEvNothing) break;
            if (member(v)) doHandle(v, ev);
        }
        phase = Phase::Focused;
    } else if (ev.what & kEvMouse) {
        phase = Phase::Focused;
        // Walks from the top down, and the first visible view under the mouse is the only one
        // offered the event, even if it does not clear it.
        for (auto it = snap.rbegin(); it != snap.rend(); ++it) {
            View* v = *it;
            if (v->getState(kSfVisible) && v->containsMouse(ev)) {
                doHandle(v, ev);
                break;
            }
        }
    } else if (ev.what & kEvBroadcast) {
        phase = Phase::Focused;
        for (View* v : snap) {
            if (ev.what == kEvNothing) break;
            if (member(v)) doHandle(v, ev);
        }
    }
}

std::uint16_t Group::getHelpCtx() const {
    std::uint16_t h = current_ ? current_->getHelpCtx() : kHcNoContext;
    // The group's own context serves as the fallback when the current view has none.
    if (h == kHcNoContext) h = View::getHelpCtx();
    return h;
}

bool Group::valid(std::uint16_t command) {
    // For a focus change just the current view is asked, and only if it has kOfValidate. For other
    // commands the first view that refuses settles the answer.
    if (command == kCmReleasedFocus) {
        if (current_ && (current_->options & kOfValidate)) return current_->valid(command);
        return true;
    }
    for (auto& c : children_)
        if (!c->valid(command)) return false;
    return true;
}

void wipeTexts(DataRecord& data) {
    for (DataValue& v : data)
        if (auto* text = std::get_if<std::string>(&v)) dos::wipe(*text);
    data.clear();
}

void Group::getData(DataRecord& rec) const {
    for (auto& c : children_) c->getData(rec);
}

std::size_t Group::setData(const DataRecord& rec, std::size_t at) {
    // The index passes from view to view in the order getData() uses. Reordering the views between
    // the two calls would give values to the wrong ones.
    for (auto& c : children_) at = c->setData(rec, at);
    return at;
}

std::size_t Group::dataCount() const {
    std::size_t n = 0;
    for (auto& c : children_) n += c->dataCount();
    return n;
}

void Group::setState(std::uint16_t flag, bool enable) {
    View::setState(flag, enable);
    // Active and dragging concern all views of the group, while focus goes down the chain of
    // current views. The mask keeps other flags of a combined call from reaching the children.
    if (flag & (kSfActive | kSfDragging))
        for (auto& c : children_) c->setState(flag & (kSfActive | kSfDragging), enable);
    if ((flag & kSfFocused) && current_) current_->setState(kSfFocused, enable);
}

std::uint16_t Group::execute() {
    Application* app = application();
    do {
        // Zero means still running, so a command of 0 cannot end the loop. If valid() refuses the
        // ending command, the outer loop resets this and goes on reading events.
        endState = 0;
        do {
            Event ev;
            getEvent(ev);
            handleEvent(ev);
            // Returns without asking valid(): once input has ended, a view that refuses could keep
            // the loop turning for ever.
            if (app && app->inputEnded()) {
                endState = getState(kSfModal) && app == this ? kCmQuit : kCmCancel;
                return endState;
            }
        } while (endState == 0);
    } while (!valid(endState));
    return endState;
}

void Group::endModal(std::uint16_t command) {
    if (getState(kSfModal))
        endState = command;
    else
        View::endModal(command);
}

void Group::changeBounds(const Rect& bounds) {
    // Must be taken before locate() overwrites size. The owner then already has its new size when
    // calcBounds() limits the children by it.
    Point delta{bounds.width() - size.x, bounds.height() - size.y};
    locate(bounds);
    // A pure move needs no work on the children, since their origins are relative to the group.
    if (delta.x == 0 && delta.y == 0) return;
    for (auto& c : children_) {
        Rect r;
        c->calcBounds(r, delta);
        c->changeBounds(r);
    }
}

View* Group::insert(std::unique_ptr<View> v) {
    return insertBefore(std::move(v), nullptr);
}

View* Group::insertBefore(std::unique_ptr<View> v, View* before) {
    if (!v) return nullptr;
    View* p = v.get();
    // Centred once, at insertion: a view 20 wide in a group 80 wide gets x = 30. Later size
    // changes follow growMode instead.
    if (p->options & kOfCenterX) p->origin.x = (size.x - p->size.x) / 2;
    if (p->options & kOfCenterY) p->origin.y = (size.y - p->size.y) / 2;
    p->owner = this;
    std::size_t at = before ? indexOf(before) : children_.size();
    // indexOf() gives the largest size_t for a view that is not a member, so an unknown `before`
    // puts the new view on top.
    if (at > children_.size()) at = children_.size();
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(at), std::move(v));
    if (getState(kSfActive)) p->setState(kSfActive, true);
    // The first selectable view becomes current; a window (top-select)
    // takes the focus from the one below it.
    if (p->getState(kSfVisible) && (p->options & kOfSelectable) && !p->getState(kSfDisabled) &&
        (!current_ || (p->options & kOfTopSelect)))
        setCurrent(p);
    drawView();
    return p;
}

void Group::makeTop(View* v) {
    std::size_t i = indexOf(v);
    if (i + 1 >= children_.size()) return;  // already on top, or not a member
    // Moving the pointer out first leaves an empty slot, so erase() does not delete the view and
    // plain pointers to it stay valid.
    std::unique_ptr<View> keep = std::move(children_[i]);
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
    children_.push_back(std::move(keep));
}

std::size_t Group::indexOf(const View* v) const {
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i].get() == v) return i;
    return static_cast<std::size_t>(-1);
}

std::unique_ptr<View> Group::remove(View* v) {
    std::size_t i = indexOf(v);
    if (i == static_cast<std::size_t>(-1)) return nullptr;
    if (current_ == v) {
        // Done while the view still has its owner, so that the loss of focus is broadcast in the
        // group.
        setCurrent(nullptr);
        // The topmost selectable view left takes over.
        for (std::size_t k = children_.size(); k-- > 0;) {
            View* c = children_[k].get();
            if (c != v && c->getState(kSfVisible) && (c->options & kOfSelectable) &&
                !c->getState(kSfDisabled)) {
                setCurrent(c);
                break;
            }
        }
    }
    std::unique_ptr<View> out = std::move(children_[i]);
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
    // Detached before the flags are cleared, so setState() neither notifies this group nor moves
    // its focus.
    out->owner = nullptr;
    out->setState(kSfActive | kSfSelected | kSfFocused, false);
    drawView();
    return out;
}

void Group::destroy(View* v) {
    // The view is deleted when `gone` leaves scope; for a view that is not a member this does
    // nothing.
    std::unique_ptr<View> gone = remove(v);
}

void Group::setCurrent(View* v) {
    if (current_ == v) return;
    View* old = current_;
    if (old) {
        // The old view loses focus while it is still current_, and the new one gains it after the
        // switch. In a group without focus the current view is just selected; setState() passes
        // the focus down when the group receives it.
        if (getState(kSfFocused)) old->setState(kSfFocused, false);
        old->setState(kSfSelected, false);
    }
    current_ = v;
    if (v) {
        v->setState(kSfSelected, true);
        if (getState(kSfFocused)) v->setState(kSfFocused, true);
    }
    drawView();
}

bool Group::focusNext(bool forwards) {
    selectNext(forwards);
    return true;
}

void Group::selectNext(bool forwards) {
    if (children_.empty()) return;
    std::size_t n = children_.size();
    // Without a current view the start is chosen so that the first step lands on an end: with
    // three views, forwards begins at 2 and tries 0, backwards begins at 0 and tries 2.
    std::size_t start = current_ ? indexOf(current_) : (forwards ? n - 1 : 0);
    if (start >= n) start = 0;
    std::size_t i = start;
    for (std::size_t step = 0; step < n; ++step) {
        i = forwards ? (i + 1) % n : (i + n - 1) % n;
        View* c = children_[i].get();
        if (c == current_) break;
        if (c->getState(kSfVisible) && !c->getState(kSfDisabled) && (c->options & kOfSelectable)) {
            // Selecting may reorder children_, so the walk ends here.
            c->select();
            return;
        }
    }
}

View* Group::firstThat(const std::function<bool(View*)>& pred) const {
    // Iterates over the live list, so `pred` must not insert, remove or reorder views; forEach()
    // takes a snapshot and allows it.
    for (auto& c : children_)
        if (pred(c.get())) return c.get();
    return nullptr;
}

void Group::forEach(const std::function<void(View*)>& fn) const {
    std::vector<View*> snap;
    for (auto& c : children_) snap.push_back(c.get());
    for (View* v : snap)
        if (indexOf(v) != static_cast<std::size_t>(-1)) fn(v);
}

std::uint16_t Group::execView(View* v) {
    if (!v || v->owner != this) return kCmCancel;
    std::uint16_t saveOptions = v->options;
    View* saveCurrent = current_;
    CommandSet saveCommands = getCommands();
    setCurrent(v);
    // While the view runs, clicks on it do not select it again and Tab order skips it. All options
    // are put back afterwards, so changes the view makes to them during its loop are lost.
    v->options &= static_cast<std::uint16_t>(~kOfSelectable);
    v->setState(kSfModal, true);
    std::uint16_t result = v->execute();
    v->setState(kSfModal, false);
    v->options = saveOptions;
    // The earlier view may have been removed during the loop, so its address is looked up before
    // use.
    if (saveCurrent && indexOf(saveCurrent) != static_cast<std::size_t>(-1))
        setCurrent(saveCurrent);
    setCommands(saveCommands);
    return result;
}

std::uint16_t Group::execView(std::unique_ptr<View>& v) {
    if (!v) return kCmCancel;
    // Noted before insert(), which may already make the new view current; the inner execView()
    // would then save the new view itself.
    View* before = current_;
    View* p = insert(std::move(v));
    std::uint16_t result = execView(p);
    // The caller gets the view back alive and can still read its data. remove() may choose another
    // current view, which the next line corrects.
    v = remove(p);
    if (before && indexOf(before) != static_cast<std::size_t>(-1)) setCurrent(before);
    return result;
}

}  // namespace ui
