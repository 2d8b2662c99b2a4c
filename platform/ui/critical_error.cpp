// The framework's critical-error handler: the error and its choices on the
// status line, answered with Enter (Retry) or Esc (Cancel).
#include "platform/ui/critical_error.h"

#include <utility>

#include "platform/dos/dos.h"
#include "platform/screen/keys.h"
#include "platform/ui/application.h"

namespace ui {

namespace {

// Turns a disk error code into a one-line message, shows it with two choices on the application's
// status line and reads input itself until one is chosen. The installed hook wraps that prompt and
// maps its answer to the DOS layer's Retry or Cancel action. The handler that the first install
// replaced is kept in file-level state, so a single removal undoes repeated installs.
constexpr std::string_view kRetryCancel = "   ~Enter~ Retry   ~Esc~ Cancel";

dos::CriticalErrorHandler previous;
bool installed = false;

std::string driveText(const char* before, char drive) {
    std::string s = before;
    // A letter outside A to Z, such as '?', leaves the message without a drive.
    if (drive >= 'A' && drive <= 'Z') {
        s += " in drive ";
        s += drive;
    }
    return s;
}

}  // namespace

std::string criticalErrorText(int code, char drive) {
    switch (code) {
        case dos::kCritWriteProtected:
            return driveText("Disk is write-protected", drive);
        case dos::kCritNotReady:
            return driveText("Disk is not ready", drive);
        case dos::kCritWriteFault:
            return driveText("Write fault", drive);
        case dos::kCritReadFault:
            return driveText("Read fault", drive);
        default:
            return driveText("Critical disk error", drive);
    }
}

bool criticalErrorPrompt(int code, char drive, bool* cancelled) {
    Application* app = application();
    StatusLine* line = app ? app->statusLine : nullptr;
    if (!app || !line) {
        if (cancelled) *cancelled = true;
        return false;
    }
    std::string text = criticalErrorText(code, drive);
    std::string shown = text + std::string(kRetryCancel);
    line->showMessage(shown);
    // The prompt reads input itself: nothing else may run until it is
    // answered. Clicks on the two choices answer as their keys do.
    const int retryAt = 1 + cstrLen(text) + 3;
    // The blanks after "Retry" count to its click area, so the two areas meet without a gap.
    const int cancelAt = retryAt + cstrLen("~Enter~ Retry   ");
    bool retry = false;
    for (;;) {
        app->redraw();
        screen::flush();
        Event ev;
        if (!app->readEvent(ev)) break;  // no more input: Cancel
        if (ev.what == kEvKeyDown) {
            if (ev.keyCode == keys::kEnter) {
                retry = true;
                break;
            }
            if (ev.keyCode == keys::kEsc) break;
        } else if (ev.what == kEvMouseDown && line->mouseInView(ev.where)) {
            int x = line->makeLocal(ev.where).x;
            if (x >= retryAt && x < cancelAt) {
                retry = true;
                break;
            }
            if (x >= cancelAt && x < cancelAt + cstrLen("~Esc~ Cancel")) break;
        }
    }
    line->clearMessage();
    app->redraw();
    screen::flush();
    // A Retry leaves *cancelled as it was; resetting the flag between operations is up to the
    // caller.
    if (!retry && cancelled) *cancelled = true;
    return retry;
}

void installCriticalErrorHandler(bool* cancelled) {
    // The hook keeps the raw pointer, so the flag must live until the hook is removed.
    dos::CriticalErrorHandler old = dos::setCriticalErrorHandler([cancelled](int code, char drive) {
        return criticalErrorPrompt(code, drive, cancelled) ? dos::CriticalAction::Retry
                                                           : dos::CriticalAction::Cancel;
    });
    // On a repeated install `old` is normally this file's own hook, which must not overwrite the
    // saved one.
    if (!installed) previous = std::move(old);
    installed = true;
}

void removeCriticalErrorHandler() {
    if (!installed) return;
    dos::setCriticalErrorHandler(std::move(previous));
    previous = nullptr;
    installed = false;
}

}  // namespace ui
