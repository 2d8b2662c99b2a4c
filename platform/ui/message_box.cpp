// Message boxes.
#include "platform/ui/message_box.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen/fit_text.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"

namespace ui {

namespace {

constexpr const char* kTitles[] = {"Warning", "Error", "Information", "Confirm"};
constexpr const char* kButtonNames[] = {"~Y~es", "~N~o", "O~K~", "Cancel"};
constexpr std::uint16_t kButtonCommands[] = {kCmYes, kCmNo, kCmOK, kCmCancel};
constexpr int kButtonWidth = 10;
constexpr int kButtonGap = 2;
// The smallest box and what of it the text does not get (the static text
// runs from column 3 to two short of the right edge, and from row 2 to three
// short of the bottom).
constexpr int kMinBoxWidth = 40, kMinBoxHeight = 9, kBoxMarginX = 5, kBoxMarginY = 5;

}  // namespace

std::uint16_t messageBoxRect(const Rect& r, std::string_view text, std::uint16_t options) {
    Application* app = application();
    if (!app) return kCmCancel;
    // A box can always be answered: its buttons' commands are enabled while
    // it runs, also when the program has disabled every command, and the
    // program's set is restored afterwards.
    CommandSet saved = getCommands();
    enableCommands(CommandSet::of(kCmYes, kCmNo, kCmOK, kCmCancel));
    auto d = std::make_unique<Dialog>(r, kTitles[options & 0x3]);
    d->make<StaticText>(Rect(3, 2, d->size.x - 2, d->size.y - 3), std::string(text));
    std::vector<Button*> buttons;
    int width = -kButtonGap;
    for (int i = 0; i < 4; ++i) {
        if (!(options & (0x0100 << i))) continue;
        buttons.push_back(d->make<Button>(Rect(0, 0, kButtonWidth, 2), kButtonNames[i],
                                          kButtonCommands[i], kBfNormal));
        width += kButtonWidth + kButtonGap;
    }
    int x = (d->size.x - width) / 2;
    for (Button* b : buttons) {
        b->moveTo(x, d->size.y - 3);
        x += kButtonWidth + kButtonGap;
    }
    // The first button has the focus, so Enter answers it.
    if (!buttons.empty()) buttons.front()->select();
    std::uint16_t result = app->executeDialog(std::move(d), nullptr);
    setCommands(saved);
    return result;
}

std::uint16_t messageBox(std::string_view text, std::uint16_t options) {
    Application* app = application();
    if (!app) return kCmCancel;
    const Point area = app->desktop ? app->desktop->size : app->size;
    const BoxFit fit = fitMessageBox(text, area);
    Rect r(0, 0, fit.size.x, fit.size.y);
    r.move((area.x - r.b.x) / 2, (area.y - r.b.y) / 2);
    return messageBoxRect(r, fit.text, options);
}

BoxFit fitMessageBox(std::string_view text, Point area) {
    BoxFit fit;
    // The text's columns and rows inside a box: the frame, a margin and the
    // row of the buttons.
    const int maxInner = std::max(kMinBoxWidth, area.x) - kBoxMarginX;
    // A word wider than the widest box (a long path) is shortened in its
    // middle; every other word makes the box as wide as it needs.
    std::size_t longest = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = std::min(text.find_first_of(" \r\n", i), text.size());
        std::string_view word = text.substr(i, end - i);
        if (word.size() > static_cast<std::size_t>(maxInner)) {
            fit.text += screen::fitText(word, static_cast<std::size_t>(maxInner));
            longest = static_cast<std::size_t>(maxInner);
        } else {
            fit.text += word;
            longest = std::max(longest, word.size());
        }
        if (end < text.size()) fit.text += text[end];
        i = end + 1;
    }
    const int inner = std::clamp(static_cast<int>(longest), kMinBoxWidth - kBoxMarginX, maxInner);
    const int maxRows = std::max(kMinBoxHeight, area.y) - kBoxMarginY;
    const int rows = static_cast<int>(wrapText(fit.text, inner, maxRows).size());
    fit.size.x = inner + kBoxMarginX;
    fit.size.y = std::max(kMinBoxHeight, rows + kBoxMarginY);
    return fit;
}

std::uint16_t messageBox(std::string_view format, const std::vector<ParamArg>& args,
                         std::uint16_t options) {
    return messageBox(formatParams(format, args), options);
}

}  // namespace ui
