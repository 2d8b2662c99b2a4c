// Message boxes.
#include "platform/ui/message_box.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"

namespace ui {

namespace {

constexpr const char* kTitles[] = {"Warning", "Error", "Information", "Confirm"};
constexpr const char* kButtonNames[] = {"~Y~es", "~N~o", "O~K~", "Cancel"};
constexpr std::uint16_t kButtonCommands[] = {kCmYes, kCmNo, kCmOK, kCmCancel};
constexpr int kButtonWidth = 10;
constexpr int kButtonGap = 2;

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
    Rect r(0, 0, 40, 9);
    Point area = app->desktop ? app->desktop->size : app->size;
    r.move((area.x - r.b.x) / 2, (area.y - r.b.y) / 2);
    return messageBoxRect(r, text, options);
}

std::uint16_t messageBox(std::string_view format, const std::vector<ParamArg>& args,
                         std::uint16_t options) {
    return messageBox(formatParams(format, args), options);
}

}  // namespace ui
