// History lists and the history icon with its list window.
#include "platform/ui/history.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

#include "platform/screen/keys.h"
#include "platform/ui/list_viewer.h"
#include "platform/ui/window.h"

namespace ui {

namespace {

std::map<std::uint16_t, std::deque<std::string>>& lists() {
    static std::map<std::uint16_t, std::deque<std::string>> all;
    return all;
}

// The icon: a down arrow between two half blocks.
constexpr std::uint8_t kLeftSide = 0xDE;
constexpr std::uint8_t kArrow = 0x19;
constexpr std::uint8_t kRightSide = 0xDD;

// The list window: a cyan window around a list box of the texts. Enter,
// Space or a double click choose a line; Esc or a click outside cancel.
class HistoryWindow : public Window {
  public:
    HistoryWindow(const Rect& bounds, std::uint16_t id) : Window(bounds, "", kWnNoNumber) {
        flags = kWfClose;
        palette = WindowPalette::Cyan;
        ScrollBar* sb = standardScrollBar(kSbVertical | kSbHandleKeyboard);
        Rect r = getExtent();
        r.grow(-1, -1);
        auto texts = std::make_unique<StringCollection>();
        for (std::size_t i = 0; i < historyCount(id); ++i) texts->insert(historyStr(id, i));
        list = make<ListBox>(r, 1, sb);
        list->newList(std::move(texts));
        list->chooseOnEnter = true;
    }

    void handleEvent(Event& ev) override {
        if (ev.what == kEvMouseDown && !containsMouse(ev)) {
            endModal(kCmCancel);
            clearEvent(ev);
            return;
        }
        // Esc leaves the list; so does Enter when there is nothing to choose.
        bool none = list->range == 0 && ev.what == kEvKeyDown &&
                    (ev.keyCode == keys::kEnter || ev.keyCode == keys::kSpace);
        if (none || (ev.what == kEvKeyDown && ev.keyCode == keys::kEsc)) {
            endModal(kCmCancel);
            clearEvent(ev);
            return;
        }
        Window::handleEvent(ev);
        if (ev.what == kEvBroadcast && ev.command == kCmListItemSelected && ev.infoPtr == list) {
            endModal(kCmOK);
            clearEvent(ev);
        } else if (ev.what == kEvCommand && ev.command == kCmCancel) {
            endModal(kCmCancel);
            clearEvent(ev);
        }
    }

    std::string chosen() const {
        if (!list->list() || list->focused < 0 ||
            static_cast<std::size_t>(list->focused) >= list->list()->size())
            return {};
        return (*list->list())[static_cast<std::size_t>(list->focused)];
    }

    ListBox* list;
};

}  // namespace

void historyAdd(std::uint16_t id, std::string_view text) {
    if (text.find_first_not_of(' ') == std::string_view::npos) return;
    std::deque<std::string>& l = lists()[id];
    auto it = std::find(l.begin(), l.end(), text);
    if (it != l.end()) l.erase(it);
    l.emplace_front(text);
    while (l.size() > kHistoryMax) l.pop_back();
}

std::size_t historyCount(std::uint16_t id) {
    auto it = lists().find(id);
    return it == lists().end() ? 0 : it->second.size();
}

std::string historyStr(std::uint16_t id, std::size_t index) {
    auto it = lists().find(id);
    if (it == lists().end() || index >= it->second.size()) return {};
    return it->second[index];
}

void clearHistory() {
    lists().clear();
}

History::History(const Rect& bounds, InputLine* aLink, std::uint16_t aHistoryId)
    : View(bounds), link(aLink), historyId(aHistoryId) {
    options |= kOfPostProcess;
    eventMask |= kEvBroadcast;
}

void History::draw() {
    writeChar(0, 0, kLeftSide, color(Role::HistorySides));
    writeChar(1, 0, kArrow, color(Role::HistoryArrow));
    writeChar(2, 0, kRightSide, color(Role::HistorySides));
}

void History::recordHistory() {
    if (link) historyAdd(historyId, link->text());
}

bool History::openList() {
    if (!link || !owner) return false;
    if (!link->focused()) link->select();
    // Under the input line, as wide as it and its icon, at most 7 lines of
    // texts, kept inside the owner.
    Rect r = link->getBounds();
    r.b.x = getBounds().b.x + 1;
    r.a.x -= 1;
    r.a.y -= 1;
    int lines = static_cast<int>(
        std::min<std::size_t>(std::max<std::size_t>(historyCount(historyId), 1), 7));
    r.b.y = r.a.y + lines + 2;
    Rect limit = owner->getExtent();
    limit.grow(-1, -1);
    if (r.b.y > limit.b.y) r.move(0, limit.b.y - r.b.y);
    if (r.a.y < 0) r.a.y = 0;
    if (r.b.x > owner->size.x) r.move(owner->size.x - r.b.x, 0);
    auto w = std::make_unique<HistoryWindow>(r, historyId);
    HistoryWindow* p = owner->insert(std::move(w));
    std::uint16_t c = owner->execView(p);
    std::string text = p->chosen();
    owner->destroy(p);
    // The window took the focus when it was inserted; give it back.
    link->select();
    // An empty list has nothing to choose: the input line keeps its text.
    if (c != kCmOK || historyCount(historyId) == 0) return false;
    link->setText(text);
    link->selectAll(true);
    link->drawView();
    return true;
}

void History::handleEvent(Event& ev) {
    View::handleEvent(ev);
    if (ev.what == kEvMouseDown) {
        clearEvent(ev);
        openList();
    } else if (ev.what == kEvKeyDown && ev.keyCode == keys::kDown && link && link->focused()) {
        clearEvent(ev);
        openList();
    } else if (ev.what == kEvBroadcast) {
        if (ev.command == kCmRecordHistory) recordHistory();
    }
}

}  // namespace ui
