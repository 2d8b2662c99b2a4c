// The application: its three parts, the event loop and modal dialogs.
#include "platform/ui/application.h"

#include "platform/screen/keys.h"

namespace ui {

namespace {

Application* theApp = nullptr;

// The shift flags of an input event, when the screen reports them.
template <class E>
std::uint8_t shiftsOf(const E& e) {
    if constexpr (requires { e.shifts; })
        return static_cast<std::uint8_t>(e.shifts);
    else
        return 0;
}

}  // namespace

Application* application() {
    return theApp;
}

void postCommand(std::uint16_t cmd, void* info) {
    if (theApp) theApp->putEvent(Event::makeCommand(cmd, info));
}

// ------------------------------------------------------------ Background --

Background::Background(const Rect& bounds, std::uint8_t aPattern)
    : View(bounds), pattern(aPattern) {
    growMode = kGfGrowHiX | kGfGrowHiY;
}

void Background::draw() {
    std::uint8_t attr = color(Role::Background);
    for (int y = 0; y < size.y; ++y) writeChar(0, y, pattern, attr, size.x);
}

// --------------------------------------------------------------- Desktop --

Desktop::Desktop(const Rect& bounds) : Group(bounds) {
    growMode = kGfGrowHiX | kGfGrowHiY;
    background = insert(std::make_unique<Background>(getExtent(), kDesktopPattern));
}

void Desktop::handleEvent(Event& ev) {
    Group::handleEvent(ev);
    if (ev.what != kEvCommand) return;
    if (ev.command == kCmNext || ev.command == kCmPrev) {
        // Cycle through the selectable windows.
        if (ev.command == kCmNext) {
            if (View* c = current()) {
                // Send the current window to the back (just over the pattern).
                std::unique_ptr<View> w = remove(c);
                View* p = w.get();
                insertBefore(std::move(w), at(1));
                (void)p;
            }
            for (std::size_t i = children().size(); i-- > 0;) {
                View* v = at(i);
                if (v->getState(kSfVisible) && (v->options & kOfSelectable)) {
                    v->select();
                    break;
                }
            }
        } else {
            selectNext(false);
        }
        clearEvent(ev);
    }
}

// ----------------------------------------------------------- Application --

Application::Application() : Group(Rect(0, 0, screen::kColumns, screen::kRows)) {
    theApp = this;
    state = kSfVisible | kSfSelected | kSfFocused | kSfModal | kSfExposed | kSfActive;
    options = 0;
}

Application::~Application() {
    // Views may still post or look up the application while they go.
    while (!children().empty()) destroy(at(children().size() - 1));
    if (theApp == this) theApp = nullptr;
}

void Application::init() {
    if (initDone_) return;
    initDone_ = true;
    Rect r = getExtent();
    std::unique_ptr<Desktop> d = initDesktop(Rect(r.a.x, r.a.y + 1, r.b.x, r.b.y - 1));
    if (d) {
        d->options |= kOfSelectable;
        desktop = insert(std::move(d));
    }
    std::unique_ptr<StatusLine> s = initStatusLine(Rect(r.a.x, r.b.y - 1, r.b.x, r.b.y));
    if (s) statusLine = insert(std::move(s));
    std::unique_ptr<MenuBar> m = initMenuBar(Rect(r.a.x, r.a.y, r.b.x, r.a.y + 1));
    if (m) menuBar = insert(std::move(m));
    if (desktop) setCurrent(desktop);
}

std::unique_ptr<MenuBar> Application::initMenuBar(const Rect& r) {
    return std::make_unique<MenuBar>(r, std::vector<MenuItem>{});
}

std::unique_ptr<StatusLine> Application::initStatusLine(const Rect& r) {
    StatusDef def;
    def.items = {{"~Alt+X~ Exit", keys::kAltX, kCmQuit}, {"~F10~ Menu", keys::kF10, kCmMenu}};
    return std::make_unique<StatusLine>(r, std::vector<StatusDef>{def});
}

std::unique_ptr<Desktop> Application::initDesktop(const Rect& r) {
    return std::make_unique<Desktop>(r);
}

std::uint16_t Application::run() {
    init();
    std::uint16_t r = execute();
    return r;
}

void Application::handleEvent(Event& ev) {
    if (ev.what == kEvKeyDown) {
        // Alt+1 .. Alt+9 select the window of that number.
        char c = altChar(ev.keyCode);
        if (c >= '1' && c <= '9') {
            if (message(desktop, kEvBroadcast, kCmSelectWindowNum, nullptr, c - '0')) {
                clearEvent(ev);
                return;
            }
        }
    }
    Group::handleEvent(ev);
    if (ev.what == kEvCommand && ev.command == kCmQuit) {
        endModal(kCmQuit);
        clearEvent(ev);
    }
}

std::uint16_t Application::getHelpCtx() const {
    return Group::getHelpCtx();
}

std::uint16_t Application::currentHelpCtx() const {
    if (openMenu) return openMenu->getHelpCtx();
    return getHelpCtx();
}

void Application::idle() {
    if (statusLine) statusLine->update(currentHelpCtx());
    if (takeCommandSetChanged()) message(this, kEvBroadcast, kCmCommandSetChanged);
    if (idleHook) idleHook();
}

void Application::putEvent(const Event& ev) {
    pending_.push_back(ev);
}

void Application::redraw() {
    if (statusLine) statusLine->update(currentHelpCtx());
    draw();
    // The cursor shows where the focused view keeps it, when that view
    // wants a cursor and the cell is not covered by a view in front of it.
    View* v = this;
    while (Group* g = dynamic_cast<Group*>(v)) {
        if (!g->current()) break;
        v = g->current();
    }
    if (v && v != this && v->getState(kSfCursorVis) && v->getState(kSfFocused) &&
        v->isVisibleChain()) {
        Point p = v->makeGlobal(v->cursor);
        if (v->clipRect().contains(p)) {
            screen::setCursor(p.x, p.y);
            screen::showCursor(true);
            return;
        }
    }
    screen::showCursor(false);
}

void Application::translateInput(const screen::InputEvent& in, Event& ev) {
    ev = Event();
    ev.shifts = shiftsOf(in);
    switch (in.type) {
        case screen::InputEvent::Type::Key:
            ev.what = kEvKeyDown;
            ev.keyCode = in.key;
            break;
        case screen::InputEvent::Type::Mouse:
            ev.where = {in.col, in.row};
            ev.buttons = in.button == 0   ? kMbLeftButton
                         : in.button == 2 ? kMbRightButton
                                          : kMbMiddleButton;
            ev.doubleClick = in.doubleClick;
            if (in.wheel != 0) {
                ev.what = kEvMouseWheel;
                ev.wheel = in.wheel;
            } else if (in.press) {
                ev.what = kEvMouseDown;
            } else if (in.release) {
                ev.what = kEvMouseUp;
            } else {
                ev.what = kEvMouseMove;
            }
            break;
        case screen::InputEvent::Type::None:
            ev.what = kEvNothing;
            break;
    }
}

bool Application::readInput(Event& ev) {
    if (inputEnded_) {
        ev = Event();
        return false;
    }
    if (source_) {
        std::optional<screen::InputEvent> in = source_();
        if (!in) {
            inputEnded_ = true;
            ev = Event();
            return false;
        }
        translateInput(*in, ev);
        return true;
    }
    translateInput(screen::waitInput(), ev);
    return true;
}

void Application::getEvent(Event& ev) {
    if (!pending_.empty()) {
        ev = pending_.front();
        pending_.pop_front();
    } else {
        idle();
        redraw();
        screen::flush();
        readInput(ev);
    }
    // The status line sees every key first, so its keys work in any view,
    // and every click on it.
    if (statusLine &&
        ((ev.what & kEvKeyDown) || ((ev.what & kEvMouseDown) && statusLine->mouseInView(ev.where))))
        statusLine->handleEvent(ev);
}

std::uint16_t Application::executeDialog(std::unique_ptr<Dialog> d, DataRecord* data) {
    if (!d) return kCmCancel;
    Group* host = desktop ? static_cast<Group*>(desktop) : this;
    if (data) d->setData(*data, 0);
    // The view that had the focus gets it back afterwards, also when it is
    // a modal view itself (not selectable while it runs).
    View* before = host->current();
    Dialog* p = host->insert(std::move(d));
    std::uint16_t result = host->execView(p);
    if (result != kCmCancel && data) {
        // The texts given may be a secret (the password line): wiped, not
        // only dropped, before the dialog's own take their place.
        wipeTexts(*data);
        p->getData(*data);
    }
    host->destroy(p);
    if (before && host->indexOf(before) != static_cast<std::size_t>(-1)) host->setCurrent(before);
    return result;
}

Window* Application::insertWindow(std::unique_ptr<Window> w) {
    if (!w) return nullptr;
    if (!w->valid(kCmValid)) return nullptr;
    Group* host = desktop ? static_cast<Group*>(desktop) : this;
    return host->insert(std::move(w));
}

}  // namespace ui
