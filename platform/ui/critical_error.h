// The framework's handler for critical disk errors (write-protected disk,
// drive not ready, read and write faults) while an application runs.
//
// Installed as the DOS layer's critical-error hook, it shows the error on
// the status line with Retry and Cancel, waits for Enter (or a click on
// Retry) or Esc (or a click on Cancel), restores the status line and
// answers. Cancel also sets the caller's cancelled flag, which the
// program's I/O error exit tests so that it does not report the error a
// second time.
#pragma once

#include <string>

namespace ui {

// The text shown for a DOS critical-error code (dos::kCrit*) on drive
// letter `drive` ('?' when unknown), e.g. "Disk is write-protected in drive A".
std::string criticalErrorText(int code, char drive);

// Shows the prompt and answers true for Retry, false for Cancel (setting
// *cancelled when given). Without a running application it answers Cancel.
bool criticalErrorPrompt(int code, char drive, bool* cancelled);

// Installs the prompt as the DOS layer's critical-error hook; `cancelled`
// (may be nullptr) is set on every Cancel. removeCriticalErrorHandler()
// puts back the hook that was there before.
void installCriticalErrorHandler(bool* cancelled);
void removeCriticalErrorHandler();

}  // namespace ui
