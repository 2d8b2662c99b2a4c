// The colours of the classic look: grey menu bar and status line with red
// hot keys and a green highlight, the blue desktop pattern, blue and cyan
// windows (yellow text, a grey highlight), grey dialogs with green buttons
// and cyan lists, dark shadows.
#include "platform/ui/palette.h"

#include <array>

namespace ui {

namespace {

constexpr std::size_t kRoles = static_cast<std::size_t>(Role::Count);
using Table = std::array<std::uint8_t, kRoles>;

// Controls look the same in every palette; the windows differ in their
// frames, texts, scroll bars and editor colours.
constexpr Table makeTable(std::uint8_t framePassive, std::uint8_t frameActive,
                          std::uint8_t frameIcon, std::uint8_t scrollPage,
                          std::uint8_t scrollControls, std::uint8_t staticText,
                          std::uint8_t editorNormal, std::uint8_t editorSelected, bool cyanLists) {
    Table t{};
    auto set = [&t](Role r, std::uint8_t a) { t[static_cast<std::size_t>(r)] = a; };
    set(Role::Background, 0x71);
    set(Role::MenuNormal, 0x70);
    set(Role::MenuDisabled, 0x78);
    set(Role::MenuShortcut, 0x74);
    set(Role::MenuSelected, 0x20);
    set(Role::MenuSelDisabled, 0x28);
    set(Role::MenuSelShortcut, 0x24);
    set(Role::FramePassive, framePassive);
    set(Role::FrameActive, frameActive);
    set(Role::FrameIcon, frameIcon);
    set(Role::ScrollBarPage, scrollPage);
    set(Role::ScrollBarControls, scrollControls);
    set(Role::StaticText, staticText);
    set(Role::LabelNormal, 0x70);
    set(Role::LabelSelected, 0x7F);
    set(Role::LabelShortcut, 0x7E);
    set(Role::ButtonNormal, 0x20);
    set(Role::ButtonDefault, 0x2B);
    set(Role::ButtonSelected, 0x2F);
    set(Role::ButtonDisabled, 0x78);
    set(Role::ButtonShortcut, 0x2E);
    set(Role::ButtonShadow, 0x70);
    set(Role::ClusterNormal, 0x30);
    set(Role::ClusterSelected, 0x3F);
    set(Role::ClusterShortcut, 0x3E);
    set(Role::ClusterDisabled, 0x38);
    set(Role::InputNormal, 0x1F);
    set(Role::InputSelected, 0x2F);
    set(Role::InputArrow, 0x1A);
    set(Role::HistoryArrow, 0x20);
    set(Role::HistorySides, 0x72);
    // Lists in dialogs are cyan; lists in windows take the window's text
    // colours, the focused line its selected text colour.
    set(Role::ListNormal, cyanLists ? 0x30 : editorNormal);
    set(Role::ListFocused, cyanLists ? 0x2F : editorSelected);
    set(Role::ListSelected, cyanLists ? 0x3E : editorNormal);
    set(Role::ListDivider, cyanLists ? 0x31 : editorNormal);
    set(Role::InfoPane, 0x13);
    set(Role::EditorNormal, editorNormal);
    set(Role::EditorSelected, editorSelected);
    set(Role::Shadow, 0x08);
    return t;
}

constexpr Table kBlue = makeTable(0x17, 0x1F, 0x1A, 0x31, 0x31, 0x1E, 0x1E, 0x71, false);
constexpr Table kCyan = makeTable(0x37, 0x3F, 0x3A, 0x13, 0x13, 0x3E, 0x3E, 0x21, false);
// Grey is the dialogs' palette.
constexpr Table kGray = makeTable(0x70, 0x7F, 0x7A, 0x13, 0x13, 0x70, 0x70, 0x7F, true);

}  // namespace

std::uint8_t colorOf(WindowPalette p, Role r) {
    std::size_t i = static_cast<std::size_t>(r);
    if (i >= kRoles) return 0x07;
    switch (p) {
        case WindowPalette::Blue:
            return kBlue[i];
        case WindowPalette::Cyan:
            return kCyan[i];
        case WindowPalette::Gray:
            return kGray[i];
    }
    return 0x07;
}

std::uint8_t appColor(Role r) {
    return colorOf(WindowPalette::Gray, r);
}

}  // namespace ui
