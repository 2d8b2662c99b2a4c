// The menu bar with its pull-down menus, and the status line.
//
// Menu items are "~X~" texts with a command, a key, a shown key text and a
// help context; an item of a disabled command is dimmed and cannot be
// chosen. While no modal view runs, the key of an enabled item produces its
// command. F10 (or kCmMenu) opens the bar, Alt with a menu's hot letter
// opens that menu; in an open menu the arrows move, Enter or the item's hot
// letter chooses, Esc closes. The highlighted item's help context is the
// one the status line shows.
//
// The status line shows the entries of the first definition whose range
// holds the current help context; an entry with a key produces its command
// while it is shown and its command enabled, an entry without a key is a
// hint. Every shown entry with a command can be clicked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace ui {

struct Menu;

struct MenuItem {
    std::string name;  // "~A~dd to archive"
    std::uint16_t command = 0;
    std::uint16_t keyCode = 0;  // 0: no key
    std::uint16_t helpCtx = kHcNoContext;
    std::string param;              // the shown key text, "F2"
    std::shared_ptr<Menu> subMenu;  // a submenu instead of a command
    bool disabled = false;          // kept up to date from the enabled commands
};

struct Menu {
    std::vector<MenuItem> items;
    int deflt = 0;  // the item highlighted when the menu opens
};

// Builders: item("~A~dd to archive", 100, 0x3C00, 102, "F2"),
// subMenu("~F~ile", 100, {item(...), ...}).
MenuItem menuItem(std::string name, std::uint16_t command, std::uint16_t keyCode,
                  std::uint16_t helpCtx = kHcNoContext, std::string param = {});
MenuItem subMenu(std::string name, std::uint16_t helpCtx, std::vector<MenuItem> items);

class MenuBox;

// What the bar and the boxes share: a menu with its highlighted item.
class MenuView : public View {
  public:
    MenuView(const Rect& bounds, std::shared_ptr<Menu> menu);

    // The item with hot letter `ch` (upper case) in this menu, or nullptr.
    MenuItem* findItem(char ch) const;
    // The item with key `keyCode` in this menu and its submenus, or nullptr.
    MenuItem* hotKey(std::uint16_t keyCode) const;
    // The rectangle of item `i` in this view's coordinates.
    virtual Rect getItemRect(int i) const = 0;
    // The item under a whole-screen point, or -1.
    int itemAt(Point global) const;
    // Dims the items of disabled commands.
    void updateDisabled();

    std::shared_ptr<Menu> menu;
    int current = -1;  // highlighted item, -1 none
};

// The menu bar. While it is open (execute) it runs its own modal loop
// with at most one pull-down box under the highlighted title.
class MenuBar : public MenuView {
  public:
    MenuBar(const Rect& bounds, std::vector<MenuItem> menus);

    void draw() override;
    void handleEvent(Event& ev) override;
    std::uint16_t getHelpCtx() const override;
    Rect getItemRect(int i) const override;
    // Opens the bar with item `item` highlighted (and its box dropped when
    // `drop`), runs until a choice or Esc, posts the chosen command and
    // returns it (0 for none).
    std::uint16_t openAt(int item, bool drop);
    std::uint16_t execute() override { return openAt(0, false); }
    bool isOpen() const { return open_; }
    MenuBox* box() const { return box_; }

  private:
    void dropBox();
    void closeBox();
    bool itemEnabled(const MenuItem& it) const;

    MenuBox* box_ = nullptr;
    bool open_ = false;
};

class MenuBox : public MenuView {
  public:
    MenuBox(const Rect& bounds, std::shared_ptr<Menu> menu);
    void draw() override;
    Rect getItemRect(int i) const override;
    // The box rectangle for `menu` dropping at column x under row y (whole
    // screen), kept on the screen.
    static Rect boxRect(int x, int y, const Menu& menu);
};

struct StatusItem {
    std::string text;  // "~F1~ Help"; a hint when keyCode and command are 0
    std::uint16_t keyCode = 0;
    std::uint16_t command = 0;
    // A hint about a command (the menu item it describes): drawn dim, as
    // the item is, while that command is disabled. 0 for none.
    std::uint16_t hintFor = 0;
};

struct StatusDef {
    std::uint16_t min = 0;
    std::uint16_t max = 0xFFFF;
    std::vector<StatusItem> items;
};

class StatusLine : public View {
  public:
    StatusLine(const Rect& bounds, std::vector<StatusDef> defs);

    void draw() override;
    void handleEvent(Event& ev) override;
    // A hint text shown after the entries (none by default).
    virtual std::string hint(std::uint16_t helpCtx) const;
    // Chooses the entries for `helpCtx` (the application calls it whenever
    // the help context may have changed).
    void update(std::uint16_t helpCtx);
    const StatusDef* currentDef() const { return items_; }
    std::uint16_t shownContext() const { return ctx_; }

    // The critical-error prompt takes the line over while it is shown.
    void showMessage(std::string text);
    void clearMessage();

  private:
    int itemAt(Point global) const;

    std::vector<StatusDef> defs_;
    const StatusDef* items_ = nullptr;
    std::uint16_t ctx_ = 0xFFFF;
    int pressed_ = -1;
    std::string message_;
    bool hasMessage_ = false;
};

}  // namespace ui
