// The engine's end signals: the registered file is unlinked (one system
// call, safe in a handler), then the handler that was there before runs.
#include "engine/break_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace engine {

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[3];
bool gInstalled = false;

// Written only with the signals blocked, so the handler never sees half a
// path.
char gPath[4096];

void onEndSignal(int sig) {
    if (gPath[0] != '\0') ::unlink(gPath);
    gPath[0] = '\0';
    for (int i = 0; i < 3; ++i) {
        if (kEndSignals[i] != sig) continue;
        const struct sigaction& prev = gPrevious[i];
        if ((prev.sa_flags & SA_SIGINFO) == 0 && prev.sa_handler != SIG_DFL &&
            prev.sa_handler != SIG_IGN) {
            prev.sa_handler(sig);
        }
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

void installBreakSignals() {
    if (gInstalled) return;
    gInstalled = true;
    struct sigaction sa {};
    sa.sa_handler = onEndSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kEndSignals) sigaddset(&sa.sa_mask, sig);
    for (int i = 0; i < 3; ++i) ::sigaction(kEndSignals[i], &sa, &gPrevious[i]);
}

static_assert(sizeof(sigset_t) <= sizeof(unsigned long[16]));

EndSignalsHeld::EndSignalsHeld() {
    sigset_t block;
    sigemptyset(&block);
    for (int sig : kEndSignals) sigaddset(&block, sig);
    ::sigprocmask(SIG_BLOCK, &block, reinterpret_cast<sigset_t*>(old_));
}

EndSignalsHeld::~EndSignalsHeld() {
    ::sigprocmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(old_), nullptr);
}

void removeOnSignal(const std::string& hostPath) {
    // Only this thread writes the path: when none was set and none is set
    // now (a file with no name vanishes by itself), nothing changes that
    // the handler reads, and the signals need not be held for it.
    if (hostPath.empty() && gPath[0] == '\0') return;
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : kEndSignals) sigaddset(&block, sig);
    ::sigprocmask(SIG_BLOCK, &block, &old);
    if (hostPath.size() < sizeof gPath) {
        std::memcpy(gPath, hostPath.c_str(), hostPath.size() + 1);
    } else {
        gPath[0] = '\0';
    }
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace engine
