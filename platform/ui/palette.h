// Colours: the classic look.
//
// Every view draws with colours of a named role; the role is looked up in
// the palette of the window the view lies in (blue, cyan or grey), or in
// the application's palette for the views outside windows (menu bar, menu
// boxes, status line, desktop). Attributes are screen attribute bytes:
// foreground in the low nibble, background in bits 4-6.
#pragma once

#include <cstdint>

namespace ui {

enum class WindowPalette : std::uint8_t { Blue, Cyan, Gray };

enum class Role : std::uint8_t {
    // Application.
    Background,       // desktop pattern
    MenuNormal,       // menu bar, menu boxes and status line text
    MenuDisabled,     // dimmed item
    MenuShortcut,     // highlighted hot key
    MenuSelected,     // highlighted item
    MenuSelDisabled,  // highlighted dimmed item
    MenuSelShortcut,  // hot key of the highlighted item
    // Windows and dialogs.
    FramePassive,       // frame of a window that is not the active one
    FrameActive,        // frame of the active window
    FrameIcon,          // close and zoom icons; also the shell's path and header lines
    ScrollBarPage,      // scroll bar track
    ScrollBarControls,  // scroll bar arrows and thumb; also the shell's totals line
    StaticText,
    LabelNormal,
    LabelSelected,  // label of the focused control
    LabelShortcut,
    ButtonNormal,
    ButtonDefault,
    ButtonSelected,  // the focused button
    ButtonDisabled,
    ButtonShortcut,
    ButtonShadow,
    ClusterNormal,
    ClusterSelected,  // the focused cluster
    ClusterShortcut,
    ClusterDisabled,
    InputNormal,
    InputSelected,  // selected text of the input line
    InputArrow,     // the scroll arrows of a long input line
    HistoryArrow,
    HistorySides,
    ListNormal,
    ListFocused,   // focused line while the list is the focused view
    ListSelected,  // focused line while the list is not focused
    ListDivider,
    InfoPane,        // information line of the file dialog
    EditorNormal,    // editor and viewer text
    EditorSelected,  // selected editor text
    Shadow,          // attribute of cells under a shadow
    Count
};

std::uint8_t colorOf(WindowPalette p, Role r);
// The application's palette (menus, status line, desktop).
std::uint8_t appColor(Role r);

// Pattern character of the desktop.
constexpr std::uint8_t kDesktopPattern = 0xB0;

}  // namespace ui
