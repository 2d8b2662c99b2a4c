// History lists: the texts a user typed into input lines, kept by list
// number for the whole run of the program, and the small icon beside an
// input line that opens its list.
//
// A list holds the newest text first; adding a text that is already listed
// moves it to the front, and a list keeps at most kHistoryMax texts. The
// icon opens a list window under the input line on a click or on Down
// while the input line is focused; choosing a line puts it into the input
// line. Dialogs record their input lines when they end with anything but
// Cancel (broadcast kCmRecordHistory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/controls.h"
#include "platform/ui/view.h"

namespace ui {

// Broadcast to a dialog's views: every history records its input line.
constexpr std::uint16_t kCmRecordHistory = 60;

constexpr std::size_t kHistoryMax = 20;

// Adds `text` to list `id` (an empty or all-blank text is not added).
void historyAdd(std::uint16_t id, std::string_view text);
std::size_t historyCount(std::uint16_t id);
// Text `index` of list `id`, newest first; empty past the end.
std::string historyStr(std::uint16_t id, std::size_t index);
// Empties every list (tests).
void clearHistory();

class History : public View {
  public:
    History(const Rect& bounds, InputLine* link, std::uint16_t historyId);

    void draw() override;
    void handleEvent(Event& ev) override;

    // Opens the list window; returns true when a line was chosen (it is then
    // in the input line).
    bool openList();
    void recordHistory();

    InputLine* link;
    std::uint16_t historyId;
};

}  // namespace ui
