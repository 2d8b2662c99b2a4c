// The rows and marks of a list window.
#include "shell/list_window.h"

#include "platform/ui/controls.h"

namespace shell {

// Draws the one-line texts of a list window and applies mark events to its list. New texts appear
// at the next draw, cut to the view's width. The row and list pointers come from build(), which
// must run first.
WindowText::WindowText(const ui::Rect& bounds, ui::Role role) : ui::View(bounds), role_(role) {}

void WindowText::draw() {
    std::uint8_t c = color(role_);
    writeChar(0, 0, ' ', c, size.x);
    writeStr(0, 0, std::string_view(text).substr(0, static_cast<std::size_t>(size.x)), c);
}

void ListWindowRows::setTexts(const std::string& path, std::uint32_t selCount,
                              std::int32_t selBytes,
                              std::initializer_list<std::string> moreTotals) {
    path_->text = ui::formatParams(layout_->pathFormat, {path});
    selection_->text =
        ui::formatParams(layout_->selectionFormat,
                         {static_cast<long long>(selCount), static_cast<long long>(selBytes)});
    // Texts beyond the rows of the layout are ignored; rows without a new text keep their old one.
    std::size_t i = 0;
    for (const std::string& t : moreTotals)
        if (i < moreTotals_.size()) moreTotals_[i++]->text = t;
}

bool ListWindowRows::markEvent(ui::Event& ev, bool marksEnabled) {
    // The sender is compared so that another list's announcement is left alone.
    if (ev.what == ui::kEvBroadcast && ev.command == ui::kCmListItemSelected &&
        ev.infoPtr == list_) {
        window_->clearEvent(ev);
        if (!marksEnabled) return false;
        list_->toggleFocused();
        return true;
    }
    if (ev.what == ui::kEvCommand && list_->offersSelectCommand(ev.command)) {
        // The command is copied because clearing the event may overwrite it.
        const std::uint16_t command = ev.command;
        window_->clearEvent(ev);
        return marksEnabled && list_->selectCommand(command);
    }
    return false;
}

}  // namespace shell
