// The Options menu's dialogs (Preferences, Sort, Password, Filemask) and the
// "Where to put files" dialog that copy and extract ask the target with.
//
// Each make*Dialog builds the dialog with its bounds, labels and items; each
// run* function fills its data record from the shell state, runs it on the
// running application and stores what the user chose.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/window.h"
#include "shell/shell_state.h"

namespace shell {

// The password field shows this character once for every character typed.
constexpr char kPasswordMaskChar = '*';

std::unique_ptr<ui::Dialog> makePreferencesDialog();
std::unique_ptr<ui::Dialog> makeSortDialog();
std::unique_ptr<ui::Dialog> makePasswordDialog();
std::unique_ptr<ui::Dialog> makeFilemaskDialog();
std::unique_ptr<ui::Dialog> makeTargetDialog();

enum class PreferencesResult {
    Cancelled,
    Stored,          // method, flags, hidden/system stored; columns unchanged
    ColumnsChanged,  // stored, and the column setting differs: the shell must restart
};
PreferencesResult runPreferencesDialog(ShellState& st);
// True when the user accepted a sort key and order (the list is then
// rebuilt by the caller).
bool runSortDialog(ShellState& st);
// True when the user accepted; an empty text or one beginning with a blank
// clears the password.
bool runPasswordDialog(ShellState& st);
// True when the user accepted; an empty text or one beginning with a blank
// gives "*.*".
bool runFilemaskDialog(ShellState& st);
// Offers `text` (cut to 60 characters); true and the edited text when the
// user accepted, false on cancel.
bool runTargetDialog(std::string& text);

}  // namespace shell
