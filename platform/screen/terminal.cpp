// The terminal backend: raw input through termios, output as xterm-compatible
// control sequences, code page 437 drawn as UTF-8.
//
// The launcher owns the alternate screen for the whole run: it enters it at
// init(true), marks the environment (QUB_ALTSCREEN) so that the programs it
// starts draw into the same screen without entering or leaving it, and
// leaves it at its end. Every exit path puts the terminal back: the normal
// end through atexit, SIGINT, SIGTERM, SIGHUP and SIGQUIT in their handlers
// (which then end the program by the signal, so the exit status is
// nonzero). SIGTSTP leaves the screen before the program stops, SIGCONT
// comes back and redraws everything; SIGWINCH redraws at the new size.
//
// Output is a diff: the backend remembers what the terminal shows and sends
// only the cells that changed, with as few cursor moves and colour changes
// as it can.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/dos/dos.h"
#include "platform/screen/backend.h"
#include "platform/screen/cp437.h"
#include "platform/screen/key_decoder.h"
#include "platform/screen/keys.h"

namespace screen::detail {
namespace {

constexpr const char* kSharedVar = "QUB_ALTSCREEN";
// The terminal settings the launcher found (before its raw mode), for an
// overlay that outlives it: the overlay's own start saw the raw mode.
constexpr const char* kSettingsVar = "QUB_TERMSETTINGS";
// Rows of cells are compared with memcmp.
static_assert(sizeof(Cell) == 2);

// Modes this program sets: no autowrap (a cell in column 80 must not
// scroll), application keypad (grey + and -), mouse button reports in the
// SGR form.
constexpr char kModesOn[] = "\x1b[?7l\x1b=\x1b[?1000h\x1b[?1006h";
constexpr char kModesOff[] = "\x1b[?1000l\x1b[?1006l\x1b>\x1b[?7h\x1b[0m\x1b[?25h";
constexpr char kEnterAlt[] = "\x1b[?1049h";
constexpr char kLeaveAlt[] = "\x1b[?1049l";

struct State {
    bool started = false;
    bool owner = false;
    pid_t parent = 0;  // the launcher, for an overlay
    bool tty = false;
    termios saved{};
    termios raw{};
    // An overlay: the settings to give back when the launcher died first.
    termios beforeRun{};
    int wakeRead = -1, wakeWrite = -1;
    struct sigaction oldActions[8];
    Cell shown[kRows][kColumns];
    bool shownValid = false;
    // A full redraw clears the terminal first, except the first one of a
    // program drawing into its parent's screen: that one overwrites every
    // cell of what is there, so the screen does not flash between programs.
    bool clearFirst = true;
    bool shownCursorVisible = false;
    int shownCursorCol = -1, shownCursorRow = -1;
    int cols = kColumns, rows = kRows;
    bool small = false;  // smaller than 80 x 25: the request to enlarge shows
    bool resizeAsked = false;
    int smallShownCols = -1, smallShownRows = -1;
    bool consoleColours = false;  // Linux console: bright as bold
    KeyDecoder decoder;
    bool inputEnded = false;
};

State& st() {
    static State s;
    return s;
}

volatile sig_atomic_t gotResize = 0;
volatile sig_atomic_t gotContinue = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};

long long nowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Signal-safe: write(2) in a loop.
void writeAll(const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(STDOUT_FILENO, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            pollfd pf{STDOUT_FILENO, POLLOUT, 0};
            ::poll(&pf, 1, 100);
            continue;
        }
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}
void writeStr(const char* s) {
    writeAll(s, std::strlen(s));
}
void writeString(const std::string& s) {
    writeAll(s.data(), s.size());
}

void wake() {
    int fd = st().wakeWrite;
    if (fd >= 0) {
        char c = 1;
        ssize_t r = ::write(fd, &c, 1);
        (void)r;  // a full pipe already wakes the reader
    }
}

// Puts the terminal back as the program found it (signal-safe).
void restoreTerminal(bool leaveScreen) {
    State& s = st();
    if (leaveScreen) {
        writeAll(kModesOff, sizeof kModesOff - 1);
        writeAll(kLeaveAlt, sizeof kLeaveAlt - 1);
    } else {
        writeStr("\x1b[0m");
    }
    if (s.tty) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &s.saved);
}

void enterTerminal(bool enterScreen) {
    State& s = st();
    if (s.tty) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &s.raw);
    if (enterScreen) writeAll(kEnterAlt, sizeof kEnterAlt - 1);
    writeAll(kModesOn, sizeof kModesOn - 1);
}

void onFatalSignal(int sig) {
    // An overlay whose launcher died is the last program on the terminal:
    // it leaves the shared screen too, and gives back the settings the
    // launcher found.
    State& s = st();
    const bool last = !s.owner && ::getppid() != s.parent;
    if (last) s.saved = s.beforeRun;
    restoreTerminal(s.owner || last);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void onStop(int) {
    int saved = errno;
    // Leave the screen so that the user's shell is readable, then stop.
    restoreTerminal(true);
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGTSTP);
    // Continued: SIGCONT does the rest.
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTSTP, &sa, nullptr);
    errno = saved;
}

void onContinue(int) {
    int saved = errno;
    enterTerminal(true);
    gotContinue = 1;
    wake();
    errno = saved;
}

void onResize(int) {
    int saved = errno;
    gotResize = 1;
    wake();
    errno = saved;
}

void querySize() {
    State& s = st();
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        s.cols = ws.ws_col;
        s.rows = ws.ws_row;
    } else {
        s.cols = kColumns;
        s.rows = kRows;
    }
}

void drainWake() {
    char buf[64];
    while (::read(st().wakeRead, buf, sizeof buf) > 0) {
    }
}

// Waits up to ms for a signal to wake us.
void waitWake(int ms) {
    pollfd pf{st().wakeRead, POLLIN, 0};
    int r = ::poll(&pf, 1, ms);
    if (r > 0) drainWake();
}

// SGR for an attribute: DOS colour order to ANSI order, bright foregrounds,
// blink.
void appendSgr(std::string& out, std::uint8_t attr) {
    static constexpr char kAnsi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    out += "\x1b[0;";
    if (fg >= 8) {
        out += st().consoleColours ? "1;3" : "9";
    } else {
        out += "3";
    }
    out += kAnsi[fg & 7];
    out += ";4";
    out += kAnsi[bg];
    if (attr & 0x80) out += ";5";
    out += 'm';
}

void appendMove(std::string& out, int col, int row) {
    out += "\x1b[";
    out += std::to_string(row + 1);
    out += ';';
    out += std::to_string(col + 1);
    out += 'H';
}

// Takes the signals' news into account; true when the whole screen must be
// drawn again.
void handleSignals() {
    State& s = st();
    if (gotContinue) {
        gotContinue = 0;
        s.shownValid = false;
        gotResize = 1;
    }
    if (!gotResize) return;
    gotResize = 0;
    querySize();
    s.shownValid = false;
    s.clearFirst = true;
    s.smallShownCols = -1;
    bool small = s.cols < kColumns || s.rows < kRows;
    if (small && !s.resizeAsked) {
        // First ask the terminal to resize itself, and give it a moment.
        s.resizeAsked = true;
        writeStr("\x1b[8;25;80t");
        waitWake(200);
        querySize();
        small = s.cols < kColumns || s.rows < kRows;
    }
    if (!small) s.resizeAsked = false;
    s.small = small;
}

void drawEnlargeRequest() {
    State& s = st();
    if (s.smallShownCols == s.cols && s.smallShownRows == s.rows) return;
    s.smallShownCols = s.cols;
    s.smallShownRows = s.rows;
    std::string lines[2] = {
        "Please enlarge this window to 80 x 25.",
        "It is now " + std::to_string(s.cols) + " x " + std::to_string(s.rows) + "."};
    std::string out = "\x1b[0m\x1b[?25l\x1b[2J";
    for (int i = 0; i < 2; ++i) {
        std::string& t = lines[i];
        if (static_cast<int>(t.size()) > s.cols) t.resize(static_cast<std::size_t>(s.cols));
        int row = s.rows / 2 - 1 + i;
        if (row < 0 || row >= s.rows) continue;
        appendMove(out, (s.cols - static_cast<int>(t.size())) / 2, row);
        out += t;
    }
    writeString(out);
}

bool cellEqual(const Cell& a, const Cell& b) {
    return a.ch == b.ch && a.attr == b.attr;
}

void flushFrame(const Frame& f) {
    State& s = st();
    handleSignals();
    if (s.small) {
        drawEnlargeRequest();
        return;
    }
    const bool full = !s.shownValid;
    const bool same = !full && std::memcmp(f.cells, s.shown, sizeof s.shown) == 0;
    if (same && f.cursorVisible == s.shownCursorVisible &&
        (!f.cursorVisible ||
         (f.cursorCol == s.shownCursorCol && f.cursorRow == s.shownCursorRow))) {
        return;  // nothing to send
    }
    std::string out;
    if (full) {
        out += s.clearFirst ? "\x1b[?25l\x1b[0m\x1b[2J" : "\x1b[?25l";
        s.clearFirst = true;
        s.shownCursorVisible = false;
    } else if (s.shownCursorVisible && !same) {
        // Hide the cursor while drawing, so it does not run across the screen.
        out += "\x1b[?25l";
        s.shownCursorVisible = false;
    }
    int atCol = -1, atRow = -1;
    int curAttr = -1;
    for (int r = 0; r < kRows && !same; ++r) {
        if (!full && std::memcmp(f.cells + r * kColumns, s.shown[r], sizeof s.shown[r]) == 0) {
            continue;
        }
        for (int c = 0; c < kColumns; ++c) {
            const Cell& want = f.cells[r * kColumns + c];
            Cell& have = s.shown[r][c];
            if (!full && cellEqual(want, have)) continue;
            if (atRow != r || atCol != c) appendMove(out, c, r);
            if (want.attr != curAttr) {
                appendSgr(out, want.attr);
                curAttr = want.attr;
            }
            appendCp437(out, want.ch);
            have = want;
            atRow = r;
            atCol = c + 1 < kColumns ? c + 1 : -1;  // no autowrap: the cursor stays in column 80
        }
    }
    s.shownValid = true;
    if (f.cursorVisible) {
        const bool drew = atRow >= 0;
        if ((drew && (atCol != f.cursorCol || atRow != f.cursorRow)) ||
            s.shownCursorCol != f.cursorCol || s.shownCursorRow != f.cursorRow ||
            !s.shownCursorVisible) {
            appendMove(out, f.cursorCol, f.cursorRow);
        }
        if (!s.shownCursorVisible) out += "\x1b[?25h";
    } else if (s.shownCursorVisible || full) {
        out += "\x1b[?25l";
    }
    s.shownCursorVisible = f.cursorVisible;
    s.shownCursorCol = f.cursorCol;
    s.shownCursorRow = f.cursorRow;
    if (!out.empty()) writeString(out);
}

// Reads what the terminal has sent, waiting at most timeoutMs (-1: until
// something comes). False when the input has ended.
bool readInput(int timeoutMs) {
    State& s = st();
    pollfd pf[2] = {{STDIN_FILENO, POLLIN, 0}, {s.wakeRead, POLLIN, 0}};
    // While the request to enlarge shows, input waits in the terminal.
    int n = ::poll(pf, s.small ? 0 : 1, 0);
    if (n == 0 || s.small) {
        n = ::poll(s.small ? pf + 1 : pf, s.small ? 1 : 2, timeoutMs);
        if (s.small) {
            if (n > 0) drainWake();
            return true;
        }
    }
    if (n < 0) return errno == EINTR;
    if (pf[1].revents & POLLIN) drainWake();
    if (pf[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[512];
        ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        if (got <= 0) return false;
        s.decoder.feed(std::string_view(buf, static_cast<std::size_t>(got)), nowMs());
    }
    return true;
}

// The next decoded event; Ctrl+F11 and Ctrl+F12 change the disk of A: and
// B: here and go no further.
bool nextEvent(InputEvent& ev) {
    State& s = st();
    while (s.decoder.next(ev, nowMs())) {
        if (ev.type == InputEvent::Type::Key && ev.key == keys::kCtrlF11) {
            dos::changeDisk('A');
            continue;
        }
        if (ev.type == InputEvent::Type::Key && ev.key == keys::kCtrlF12) {
            dos::changeDisk('B');
            continue;
        }
        return true;
    }
    return false;
}

}  // namespace

bool terminalStart(bool ownsTerminal, std::string& error) {
    (void)error;
    State& s = st();
    if (s.started) return true;
    s.owner = ownsTerminal || std::getenv(kSharedVar) == nullptr;
    s.parent = ::getppid();
    s.tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &s.saved) == 0;
    if (s.tty) {
        s.raw = s.saved;
        // Raw input: no echo, no line editing, no signals from keys (Ctrl+C
        // is a key), no flow control, no CR translation. Output processing
        // stays on, so a stray message still starts at the left.
        s.raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        s.raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        s.raw.c_cflag &= ~(CSIZE | PARENB);
        s.raw.c_cflag |= CS8;
        s.raw.c_cc[VMIN] = 1;
        s.raw.c_cc[VTIME] = 0;
        s.beforeRun = s.saved;
        if (s.owner) {
            // What raw mode changes, for the overlays.
            char text[96];
            std::snprintf(
                text, sizeof text, "%x:%x:%x:%x:%u:%u", static_cast<unsigned>(s.saved.c_iflag),
                static_cast<unsigned>(s.saved.c_oflag), static_cast<unsigned>(s.saved.c_cflag),
                static_cast<unsigned>(s.saved.c_lflag), static_cast<unsigned>(s.saved.c_cc[VMIN]),
                static_cast<unsigned>(s.saved.c_cc[VTIME]));
            ::setenv(kSettingsVar, text, 1);
        } else if (const char* v = std::getenv(kSettingsVar)) {
            unsigned i = 0, o = 0, c = 0, l = 0, vmin = 0, vtime = 0;
            if (std::sscanf(v, "%x:%x:%x:%x:%u:%u", &i, &o, &c, &l, &vmin, &vtime) == 6) {
                s.beforeRun.c_iflag = static_cast<tcflag_t>(i);
                s.beforeRun.c_oflag = static_cast<tcflag_t>(o);
                s.beforeRun.c_cflag = static_cast<tcflag_t>(c);
                s.beforeRun.c_lflag = static_cast<tcflag_t>(l);
                s.beforeRun.c_cc[VMIN] = static_cast<cc_t>(vmin);
                s.beforeRun.c_cc[VTIME] = static_cast<cc_t>(vtime);
            }
        }
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        s.wakeRead = fds[0];
        s.wakeWrite = fds[1];
    }
    const char* term = std::getenv("TERM");
    TermKind kind = termKindFor(term ? term : "");
    s.consoleColours = kind == TermKind::LinuxConsole;
    s.decoder = KeyDecoder(kind);
    s.inputEnded = false;

    int i = 0;
    for (int sig : kSignals) {
        struct sigaction sa {};
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sa.sa_handler = sig == SIGTSTP    ? onStop
                        : sig == SIGCONT  ? onContinue
                        : sig == SIGWINCH ? onResize
                                          : onFatalSignal;
        ::sigaction(sig, &sa, &s.oldActions[i++]);
    }
    enterTerminal(s.owner);
    if (s.owner) ::setenv(kSharedVar, "1", 1);
    s.started = true;
    s.shownValid = false;
    s.shownCursorCol = s.shownCursorRow = -1;
    s.resizeAsked = false;
    querySize();
    s.small = s.cols < kColumns || s.rows < kRows;
    s.clearFirst = s.owner || s.small;
    if (s.small) gotResize = 1;  // the first drawing asks for a larger terminal
    return true;
}

void terminalStop() {
    State& s = st();
    if (!s.started) return;
    restoreTerminal(s.owner);
    int i = 0;
    for (int sig : kSignals) ::sigaction(sig, &s.oldActions[i++], nullptr);
    if (s.owner) {
        ::unsetenv(kSharedVar);
        ::unsetenv(kSettingsVar);
    }
    if (s.wakeRead >= 0) ::close(s.wakeRead);
    if (s.wakeWrite >= 0) ::close(s.wakeWrite);
    s.wakeRead = s.wakeWrite = -1;
    s.started = false;
}

void terminalFlush(const Frame& f) {
    if (st().started) flushFrame(f);
}

bool terminalPoll(InputEvent& ev, const Frame& f) {
    State& s = st();
    if (!s.started) return false;
    flushFrame(f);
    if (s.small) return false;
    if (!s.inputEnded && !readInput(0)) s.inputEnded = true;
    return nextEvent(ev);
}

bool terminalWait(InputEvent& ev, const Frame& f) {
    State& s = st();
    if (!s.started) return false;
    while (true) {
        flushFrame(f);
        if (!s.small && nextEvent(ev)) return true;
        if (s.inputEnded) {
            // Whatever is held resolves now; then there is nothing more.
            if (!s.decoder.empty()) {
                waitWake(static_cast<int>(s.decoder.waitMs(nowMs())));
                continue;
            }
            return false;
        }
        long long wait = s.small ? -1 : s.decoder.waitMs(nowMs());
        if (!readInput(static_cast<int>(wait))) s.inputEnded = true;
    }
}

void terminalBeep() {
    if (st().started) writeStr("\a");
}

void terminalForgetShown() {
    st().shownValid = false;
}

}  // namespace screen::detail
