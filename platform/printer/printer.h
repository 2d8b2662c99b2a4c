// LPT1, the first parallel printer, as a text output stream on the host.
//
// The destination comes from the drive table's printer: setting ("|command"
// pipes to a command run by /bin/sh, anything else is a file appended to);
// without a setting it is "|lp" where lp exists, otherwise ~/qub-lpt1.txt.
// A printout opens the stream, writes its text and closes it again, so each
// printout is one print job.
//
// Text goes out converted from code page 437 to UTF-8. The host's line end
// is LF, so the DOS line end CR LF becomes LF; a lone CR, tab and form feed
// pass as they are, and the other control bytes print as the glyphs the
// screen shows for them, so no byte of a printed name or comment can act as
// a control sequence on a terminal that shows the printer file.
//
// The command's own output (lp's "request id is ...") goes to /dev/null so
// that it never writes over the full screen. SIGPIPE is ignored while a pipe
// is open; a command that ended early shows as a write error instead.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

namespace printer {

// The error code of a failed write or a command that failed: the run-time
// code of a device write fault.
constexpr int kDeviceWriteFault = 160;

// The destination LPT1 is bound to now (the drive table's setting or the
// default).
std::string destination();

class Lpt1 {
  public:
    Lpt1() = default;
    ~Lpt1();
    Lpt1(const Lpt1&) = delete;
    Lpt1& operator=(const Lpt1&) = delete;

    // Opens the stream on `dest` ("|command" or a host file name; a leading
    // "~/" is the home directory). 0, or a DOS error code of the file's
    // opening, or kDeviceWriteFault when the command cannot be started.
    int open(std::string_view dest);
    // open(destination()).
    int open();

    // One byte of code page 437 text; 0 or kDeviceWriteFault. Output is
    // buffered; a failure of an earlier buffered write shows at the byte
    // whose write found it.
    int put(std::uint8_t b);
    // Text, and text followed by a line end.
    int write(std::string_view cp437);
    int writeLine(std::string_view cp437 = {});

    // Sends what is buffered, ends the stream and, for a command, waits for
    // it: 0, or kDeviceWriteFault when a write failed or the command ended
    // with a nonzero status. Closing a closed stream answers 0.
    int close();
    bool isOpen() const { return fd_ >= 0; }

  private:
    int flush();
    int emit(std::uint8_t b);

    int fd_ = -1;
    pid_t child_ = -1;
    bool failed_ = false;
    bool pendingCr_ = false;
    bool sigpipeSaved_ = false;
    struct sigaction oldSigpipe_ {};
    std::string buffer_;
};

}  // namespace printer
