// The program's set of enabled commands.
#include "platform/ui/commands.h"

namespace ui {

namespace {

CommandSet initialCommands() {
    CommandSet s = CommandSet::all();
    // Window commands are enabled by the focused window when it has them.
    s.disableCmd(CommandSet::of(kCmZoom, kCmClose, kCmResize, kCmNext, kCmPrev));
    return s;
}

CommandSet& current() {
    static CommandSet set = initialCommands();
    return set;
}

// Raised by assign() when the stored set really differs and lowered by takeCommandSetChanged().
// Disabling a command and enabling it again in between leaves it raised, although the set ends up
// as it began.
bool changed = false;

// Each function that alters the set works on a copy and ends here, so storing an equal set raises
// no flag. Writing to current() directly would change commands without the change being announced.
void assign(const CommandSet& s) {
    if (!(current() == s)) {
        current() = s;
        changed = true;
    }
}

}  // namespace

bool commandEnabled(std::uint16_t cmd) {
    return current().has(cmd);
}

void enableCommand(std::uint16_t cmd) {
    CommandSet s = current();
    s.enableCmd(cmd);
    assign(s);
}

void disableCommand(std::uint16_t cmd) {
    CommandSet s = current();
    s.disableCmd(cmd);
    assign(s);
}

void enableCommands(const CommandSet& set) {
    CommandSet s = current();
    s.enableCmd(set);
    assign(s);
}

void disableCommands(const CommandSet& set) {
    CommandSet s = current();
    s.disableCmd(set);
    assign(s);
}

void setCommands(const CommandSet& s) {
    assign(s);
}

CommandSet getCommands() {
    return current();
}

bool takeCommandSetChanged() {
    bool c = changed;
    changed = false;
    return c;
}

}  // namespace ui
