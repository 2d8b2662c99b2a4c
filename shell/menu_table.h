// What the user sees of the shell's commands: the six menus of the menu bar
// and the status-line definitions, as plain tables. The application turns
// them into the framework's menu bar and status line; tests read them to
// check the drawn screen.
#pragma once

#include <cstdint>
#include <vector>

namespace shell {

struct MenuItemDef {
    const char* text;
    const char* keyText;  // the key shown beside the item, "" for none
    std::uint16_t key;    // BIOS key code, 0 for none
    std::uint16_t command;
    std::uint16_t helpCtx;
};

struct MenuDef {
    const char* title;
    std::uint16_t helpCtx;
    std::vector<MenuItemDef> items;
};

struct StatusEntryDef {
    const char* text;
    std::uint16_t key;  // 0 for a hint
    std::uint16_t command;
};

// Each definition covers exactly one help context.
struct StatusDef {
    std::uint16_t helpCtx;
    std::vector<StatusEntryDef> entries;
};

// Help contexts of the windows that pick the status line.
constexpr std::uint16_t kHcWindows = 0;
constexpr std::uint16_t kHcViewer = 138;
constexpr std::uint16_t kHcEditor = 150;

// The menus in menu-bar order.
const std::vector<MenuDef>& shellMenus();
// The status definitions in the order the status line searches them.
const std::vector<StatusDef>& shellStatusDefs();

}  // namespace shell
