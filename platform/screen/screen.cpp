// The cell buffer and the choice of backend. Every program draws into one
// 80 x 25 buffer; flush() hands it to the terminal backend, which sends only
// what changed, and the headless backend appends it to the screen dump at
// every wait for a key and at the end of the program.
//
// The buffer is handed from program to program through a file beside the
// DOS session, as the DOS screen memory stayed when one program ended and
// the next began: a child starts with the screen its parent showed, and the
// parent takes over what the child left (resync()).
#include "platform/screen/screen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos/dos.h"
#include "platform/screen/backend.h"
#include "platform/screen/cp437.h"

namespace screen {
namespace {

enum class Mode { Inactive, Headless, Terminal };

struct State {
    Cell cells[kRows][kColumns];
    int cursorCol = 0, cursorRow = 0;
    bool cursorVisible = true;
    Mode mode = Mode::Inactive;
    pid_t owner = 0;  // the process that started the backend
    bool atexitDone = false;
    bool dumpWarned = false;
    Cell scratch;  // what cell() hands out for a cell off the screen
};

State& st() {
    static State s;
    return s;
}

detail::Frame frame() {
    State& s = st();
    return {&s.cells[0][0], s.cursorCol, s.cursorRow, s.cursorVisible};
}

// The shared screen: a magic word, the cells, the cursor.
constexpr char kScreenMagic[8] = {'Q', 'U', 'B', 'S', 'C', 'R', 'N', '1'};
constexpr std::size_t kScreenBytes = kColumns * kRows * 2;

std::string sharedScreenFile() {
    std::string session = dos::sessionFile();
    // Nothing is kept beside a session that has already ended.
    if (session.empty() || ::access(session.c_str(), F_OK) != 0) return {};
    return session + ".screen";
}

void loadSharedScreen() {
    std::string path = sharedScreenFile();
    if (path.empty()) return;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    unsigned char buf[sizeof kScreenMagic + kScreenBytes + 3];
    std::size_t got = 0;
    while (got < sizeof buf) {
        ssize_t n = ::read(fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != sizeof buf || std::memcmp(buf, kScreenMagic, sizeof kScreenMagic) != 0) return;
    State& s = st();
    const unsigned char* p = buf + sizeof kScreenMagic;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            s.cells[r][c].ch = *p++;
            s.cells[r][c].attr = *p++;
        }
    }
    if (p[0] < kColumns && p[1] < kRows) {
        s.cursorCol = p[0];
        s.cursorRow = p[1];
    }
    s.cursorVisible = p[2] != 0;
}

void saveSharedScreen() {
    std::string path = sharedScreenFile();
    if (path.empty()) return;
    State& s = st();
    unsigned char buf[sizeof kScreenMagic + kScreenBytes + 3];
    std::memcpy(buf, kScreenMagic, sizeof kScreenMagic);
    unsigned char* p = buf + sizeof kScreenMagic;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            *p++ = s.cells[r][c].ch;
            *p++ = s.cells[r][c].attr;
        }
    }
    p[0] = static_cast<unsigned char>(s.cursorCol);
    p[1] = static_cast<unsigned char>(s.cursorRow);
    p[2] = s.cursorVisible ? 1 : 0;
    // Written whole under a temporary name and renamed, so the next program
    // never reads half a screen.
    std::string tmp = path + ".new";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    bool ok = ::write(fd, buf, sizeof buf) == static_cast<ssize_t>(sizeof buf);
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) ::unlink(tmp.c_str());
}

void appendDump() {
    const char* path = std::getenv("QUB_SCREENDUMP");
    if (!path || !*path) return;
    std::string text = dumpText() + "----\n";
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        std::size_t done = 0;
        while (ok && done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<std::size_t>(n);
        }
        ok = ::close(fd) == 0 && ok;
    }
    if (!ok && !st().dumpWarned) {
        st().dumpWarned = true;
        std::fprintf(stderr, "QUB: cannot append the screen to %s: %s\n", path,
                     std::strerror(errno));
    }
}

[[noreturn]] void endScriptUsedUp(const char* what) {
    std::fprintf(stderr, "%s: %s while waiting for a key\n", program_invocation_short_name, what);
    std::exit(kExitScriptUsedUp);
}

void atExit() {
    shutdown();
}

}  // namespace

void init(bool ownsTerminal) {
    State& s = st();
    if (s.mode != Mode::Inactive) return;
    const char* which = std::getenv("QUB_SCREEN");
    bool headlessMode = which && std::strcmp(which, "headless") == 0;
    std::string error;
    if (headlessMode) {
        if (!detail::headlessStart(error)) {
            std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, error.c_str());
            std::exit(kExitScriptUsedUp);
        }
        s.mode = Mode::Headless;
    } else {
        if (!detail::terminalStart(ownsTerminal, error)) {
            std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, error.c_str());
            std::exit(1);
        }
        s.mode = Mode::Terminal;
    }
    s.owner = ::getpid();
    loadSharedScreen();
    if (!s.atexitDone) {
        s.atexitDone = true;
        std::atexit(atExit);
    }
}

void shutdown() {
    State& s = st();
    if (s.mode == Mode::Inactive) return;
    // A child between fork and exec that ends through exit() must not take
    // the terminal away from its parent.
    if (::getpid() != s.owner) return;
    saveSharedScreen();
    if (s.mode == Mode::Headless) {
        appendDump();
    } else {
        detail::terminalFlush(frame());
        detail::terminalStop();
    }
    s.mode = Mode::Inactive;
}

bool headless() {
    return st().mode == Mode::Headless;
}
bool active() {
    return st().mode != Mode::Inactive;
}

Cell& cell(int col, int row) {
    State& s = st();
    if (col < 0 || col >= kColumns || row < 0 || row >= kRows) {
        s.scratch = Cell{};
        return s.scratch;
    }
    return s.cells[row][col];
}

void putText(int col, int row, std::string_view cp437, std::uint8_t attr) {
    if (row < 0 || row >= kRows) return;
    State& s = st();
    for (char c : cp437) {
        if (col >= kColumns) break;
        if (col >= 0) s.cells[row][col] = Cell{static_cast<std::uint8_t>(c), attr};
        ++col;
    }
}

void fill(int col1, int row1, int col2, int row2, Cell c) {
    State& s = st();
    if (col1 < 0) col1 = 0;
    if (row1 < 0) row1 = 0;
    if (col2 >= kColumns) col2 = kColumns - 1;
    if (row2 >= kRows) row2 = kRows - 1;
    for (int r = row1; r <= row2; ++r) {
        for (int k = col1; k <= col2; ++k) s.cells[r][k] = c;
    }
}

void setCursor(int col, int row) {
    State& s = st();
    s.cursorCol = col < 0 ? 0 : (col >= kColumns ? kColumns - 1 : col);
    s.cursorRow = row < 0 ? 0 : (row >= kRows ? kRows - 1 : row);
}
int cursorCol() {
    return st().cursorCol;
}
int cursorRow() {
    return st().cursorRow;
}
void showCursor(bool visible) {
    st().cursorVisible = visible;
}
bool cursorVisible() {
    return st().cursorVisible;
}

void flush() {
    if (st().mode == Mode::Terminal) detail::terminalFlush(frame());
}

bool pollInput(InputEvent& ev) {
    State& s = st();
    if (s.mode == Mode::Inactive) init(false);
    ev = InputEvent{};
    if (s.mode == Mode::Headless) return detail::headlessPoll(ev);
    return detail::terminalPoll(ev, frame());
}

InputEvent waitInput() {
    State& s = st();
    if (s.mode == Mode::Inactive) init(false);
    InputEvent ev;
    if (s.mode == Mode::Headless) {
        if (!detail::headlessWait(ev)) endScriptUsedUp("the key script is used up");
        // The screen the key was pressed on. A wait that finds the script
        // used up appends nothing here: the end of the program appends it.
        appendDump();
        return ev;
    }
    if (!detail::terminalWait(ev, frame())) endScriptUsedUp("the input has ended");
    return ev;
}

void beep() {
    if (st().mode == Mode::Terminal) detail::terminalBeep();
}

void delayMs(int ms) {
    State& s = st();
    if (s.mode == Mode::Headless || ms <= 0) return;
    flush();
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

std::string dumpText() {
    const State& s = st();
    std::string out;
    out.reserve(kRows * (kColumns * 3 + 1));
    for (int r = 0; r < kRows; ++r) {
        char line[kColumns];
        for (int c = 0; c < kColumns; ++c) line[c] = static_cast<char>(s.cells[r][c].ch);
        out += cp437ToUtf8(std::string_view(line, kColumns));
        out += '\n';
    }
    return out;
}

std::uint8_t attrAt(int col, int row) {
    if (col < 0 || col >= kColumns || row < 0 || row >= kRows) return 0;
    return st().cells[row][col].attr;
}

void resync() {
    State& s = st();
    loadSharedScreen();
    if (s.mode == Mode::Terminal) detail::terminalForgetShown();
}

void endSession() {
    std::string path = sharedScreenFile();
    if (!path.empty()) ::unlink(path.c_str());
    detail::headlessForget();
}

}  // namespace screen
