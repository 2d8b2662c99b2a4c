// The Select menu on a list of listing lines: one dispatch for the
// directory window and the archive window, each giving the marking rules of
// its own kind of line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/list_viewer.h"
#include "shell/commands.h"
#include "shell/dir_listing.h"
#include "shell/selection.h"

namespace shell {

// The marking rules of one kind of listing. `markEverything` (files and
// directories) is null where the listing has no directory lines, and the
// command then does nothing.
template <class Lines>
struct MarkRules {
    void (*toggle)(Lines&, int);
    void (*markAll)(Lines&);
    void (*markEverything)(Lines&);
    void (*unmarkAll)(Lines&);
    void (*markMatching)(Lines&, const WildPattern&);
    void (*markDated)(Lines&, std::string_view, std::string_view);
    void (*markDatedBefore)(Lines&, std::string_view);
    void (*markDatedAfter)(Lines&, std::string_view);
    // Today's date key: the lines dated today.
    void (*markToday)(Lines&, std::string_view);
    void (*markToBottom)(Lines&, int);
    void (*markToTop)(Lines&, int);
};

// Whether `command` is one of the Select menu's that these rules carry out:
// all files with directories only where the listing has directory lines.
template <class Lines>
bool isSelectMenuCommand(std::uint16_t command, const MarkRules<Lines>& rules) {
    switch (command) {
        case kCmToggle:
        case kCmToggleNext:
        case kCmSelectAll:
        case kCmSelectWildcards:
        case kCmUnselectAll:
        case kCmSelectFromTo:
        case kCmSelectBefore:
        case kCmSelectAfter:
        case kCmSelectToday:
        case kCmSelectToBottom:
        case kCmSelectToTop:
            return true;
        case kCmSelectAllDirs:
            return rules.markEverything != nullptr;
        default:
            return false;
    }
}

// Carries out one command of the Select menu on the lines shown by `list`;
// false when a dialog was cancelled or nothing could change (the caller then
// neither recounts nor redraws).
template <class Lines>
bool selectMenuCommand(std::uint16_t command, const MarkRules<Lines>& rules, Lines& l,
                       ui::ListViewer& list) {
    const int focused = list.focused;
    const bool empty = l.empty();
    std::string a, b;
    switch (command) {
        case kCmToggle:
            if (empty) return false;
            rules.toggle(l, focused);
            return true;
        case kCmToggleNext:
            if (empty) return false;
            rules.toggle(l, focused);
            if (focused + 1 < static_cast<int>(l.size())) list.focusItem(focused + 1);
            return true;
        case kCmSelectAll:
            rules.markAll(l);
            return true;
        case kCmSelectAllDirs:
            if (rules.markEverything == nullptr) return false;
            rules.markEverything(l);
            return true;
        case kCmUnselectAll:
            rules.unmarkAll(l);
            return true;
        case kCmSelectWildcards:
            if (!runWildcardDialog(a)) return false;
            rules.markMatching(l, makeWildPattern(a));
            return true;
        case kCmSelectFromTo:
            if (!runFromToDialog(a, b)) return false;
            rules.markDated(l, dateKey(a), dateKey(b));
            return true;
        case kCmSelectBefore:
            if (!runBeforeDialog(a)) return false;
            rules.markDatedBefore(l, dateKey(a));
            return true;
        case kCmSelectAfter:
            if (!runAfterDialog(a)) return false;
            rules.markDatedAfter(l, dateKey(a));
            return true;
        case kCmSelectToday:
            rules.markToday(l, dateKey(todayText()));
            return true;
        case kCmSelectToBottom:
            if (empty) return false;
            rules.markToBottom(l, focused);
            return true;
        case kCmSelectToTop:
            rules.markToTop(l, focused);
            return true;
        default:
            return false;
    }
}

}  // namespace shell
