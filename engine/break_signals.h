// SIGINT, SIGTERM and SIGHUP from outside end the engine as a break ends a
// command: the incomplete file being written (a new archive beside its
// name, an extracted file's temporary file, a volume) is removed before the
// screen's own handler gives the terminal back and ends the program by the
// signal. The launcher, seeing the signal, ends the run and removes the
// work directory with the temporary archive and the request file.
#pragma once

#include <string>

namespace engine {

// Installs the handlers over the ones the screen set up (call after
// screen::init); the screen's handler runs after the clean-up.
void installBreakSignals();

// The host path removed when one of the signals arrives; empty for none.
void removeOnSignal(const std::string& hostPath);

// Holds the end signals back for its lifetime, so a file is never made
// without being registered for removal.
class EndSignalsHeld {
  public:
    EndSignalsHeld();
    ~EndSignalsHeld();
    EndSignalsHeld(const EndSignalsHeld&) = delete;
    EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

  private:
    unsigned long old_[16];  // the mask before, as sigset_t
};

}  // namespace engine
