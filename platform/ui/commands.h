// Command codes and the set of enabled commands.
//
// A command is a 16-bit number. The framework's own commands lie below 100;
// programs number theirs from 100 up. Only commands 0 to 255 can be
// disabled: a command above 255 is always enabled. The enabled set is one
// for the whole program; menus dim the items of disabled commands, the
// status line and the menu keys ignore them, and buttons of disabled
// commands are drawn disabled and cannot be pressed.
#pragma once

#include <bitset>
#include <cstdint>

namespace ui {

// The framework's own commands.
constexpr std::uint16_t kCmValid = 0;
constexpr std::uint16_t kCmQuit = 1;
constexpr std::uint16_t kCmError = 2;
constexpr std::uint16_t kCmMenu = 3;
constexpr std::uint16_t kCmClose = 4;
constexpr std::uint16_t kCmZoom = 5;
constexpr std::uint16_t kCmResize = 6;
constexpr std::uint16_t kCmNext = 7;
constexpr std::uint16_t kCmPrev = 8;
constexpr std::uint16_t kCmHelp = 9;
// Dialog endings.
constexpr std::uint16_t kCmOK = 10;
constexpr std::uint16_t kCmCancel = 11;
constexpr std::uint16_t kCmYes = 12;
constexpr std::uint16_t kCmNo = 13;
constexpr std::uint16_t kCmDefault = 14;
// Editing (the editor and input lines of the file-dialog half use them).
constexpr std::uint16_t kCmCut = 20;
constexpr std::uint16_t kCmCopy = 21;
constexpr std::uint16_t kCmPaste = 22;
constexpr std::uint16_t kCmUndo = 23;
constexpr std::uint16_t kCmClear = 24;
// Files.
constexpr std::uint16_t kCmNew = 30;
constexpr std::uint16_t kCmOpen = 31;
constexpr std::uint16_t kCmSave = 32;
constexpr std::uint16_t kCmSaveAs = 33;
constexpr std::uint16_t kCmSaveAll = 34;
constexpr std::uint16_t kCmChDir = 35;
constexpr std::uint16_t kCmReplace = 36;  // the file dialog's Replace button
constexpr std::uint16_t kCmFind = 82;
constexpr std::uint16_t kCmReplaceText = 83;
constexpr std::uint16_t kCmSearchAgain = 84;

// Broadcasts (sent to every view of a group, never disabled in practice).
constexpr std::uint16_t kCmReceivedFocus = 50;
constexpr std::uint16_t kCmReleasedFocus = 51;
constexpr std::uint16_t kCmCommandSetChanged = 52;
constexpr std::uint16_t kCmScrollBarChanged = 53;  // infoPtr: the ScrollBar
constexpr std::uint16_t kCmScrollBarClicked = 54;  // infoPtr: the ScrollBar
constexpr std::uint16_t kCmSelectWindowNum = 55;   // infoLong: the number
constexpr std::uint16_t kCmListItemSelected = 56;  // infoPtr: the ListViewer; infoLong: item
constexpr std::uint16_t kCmGrabDefault = 61;       // a button took the default role
constexpr std::uint16_t kCmReleaseDefault = 62;    // and gave it back

// A set of commands 0 to 255.
class CommandSet {
  public:
    CommandSet() = default;
    static CommandSet all() {
        CommandSet s;
        s.bits_.set();
        return s;
    }
    static CommandSet range(std::uint16_t first, std::uint16_t last) {
        CommandSet s;
        for (unsigned c = first; c <= last && c < kSize; ++c) s.bits_.set(c);
        return s;
    }
    template <class... C>
    static CommandSet of(C... cmds) {
        CommandSet s;
        (s.enableCmd(static_cast<std::uint16_t>(cmds)), ...);
        return s;
    }

    // A command above 255 counts as a member of every set.
    bool has(std::uint16_t cmd) const { return cmd >= kSize || bits_.test(cmd); }
    void enableCmd(std::uint16_t cmd) {
        if (cmd < kSize) bits_.set(cmd);
    }
    void disableCmd(std::uint16_t cmd) {
        if (cmd < kSize) bits_.reset(cmd);
    }
    void enableCmd(const CommandSet& s) { bits_ |= s.bits_; }
    void disableCmd(const CommandSet& s) { bits_ &= ~s.bits_; }
    bool isEmpty() const { return bits_.none(); }

    CommandSet& operator+=(const CommandSet& s) {
        enableCmd(s);
        return *this;
    }
    CommandSet& operator-=(const CommandSet& s) {
        disableCmd(s);
        return *this;
    }
    friend bool operator==(const CommandSet&, const CommandSet&) = default;

  private:
    static constexpr unsigned kSize = 256;
    std::bitset<kSize> bits_;
};

// The program's enabled commands. At start every command is enabled except
// kCmZoom, kCmClose, kCmResize, kCmNext and kCmPrev, which windows enable
// while they are focused. A change is announced to every view
// (kCmCommandSetChanged) before the next event is read.
bool commandEnabled(std::uint16_t cmd);
void enableCommand(std::uint16_t cmd);
void disableCommand(std::uint16_t cmd);
void enableCommands(const CommandSet& s);
void disableCommands(const CommandSet& s);
void setCommands(const CommandSet& s);
CommandSet getCommands();
// True once after any change of the set (the application uses it to
// broadcast kCmCommandSetChanged).
bool takeCommandSetChanged();

}  // namespace ui
