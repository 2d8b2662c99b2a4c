/*
 * Drives a program in a detached tmux window and checks what it shows and leaves on disk. A
 * QubHome builds a temporary tree and yields a shell command, which a TmuxSession runs; input and
 * screen reads then go through separate tmux client calls, so waiting is done by polling. Screens
 * too brief to poll are rebuilt by replaying the recorded terminal output, which needs record()
 * before that output appears. The exit code and terminal settings come back as files in the
 * temporary root, so they can be read while the window stays open.
 */
#include "tests/e2e/terminal_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/common/temp_dir.h"
#include "tests/common/test_programs.h"

namespace e2e {

namespace fs = std::filesystem;

namespace {

// True only for exit status 0: a command that fails, is killed or cannot be started gives a
// nonzero result from system().
bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// A file that cannot be opened reads as "", so callers can poll for files that do not exist yet.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr const char* kPrograms[] = {"QUBSTART", "QUBSHELL.OVL", "QUBWORK.OVL", "QUBSFX.OVL",
                                     "MANUAL.DOC"};

}  // namespace

bool haveTmux() {
    return run("command -v tmux >/dev/null 2>&1");
}

// ---- TmuxSession ------------------------------------------------------------

TmuxSession::TmuxSession() {
    // The process id separates test processes running at once and the counter separates sessions
    // within one process, as in "qub-e2e-4711-0" and then "qub-e2e-4711-1".
    static std::atomic<int> counter{0};
    socket_ = "qub-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

TmuxSession::~TmuxSession() {
    // Only a session that started has a server to stop. A failing kill-server is ignored, since a
    // destructor has no result to return.
    if (started_ && !run(tmux() + " kill-server >/dev/null 2>&1")) {
    }
}

// Each tmux call must begin with this prefix, or it would reach the user's default server instead
// of this session's. Both options belong to tmux itself and so come before the subcommand.
std::string TmuxSession::tmux() const {
    return "tmux -L " + socket_ + " -f /dev/null";
}

bool TmuxSession::start(const std::string& command, const std::string& directory) {
    // -d leaves the new session detached, so the tests need no terminal of their own. The command
    // is quoted as one argument and is split only by the shell inside the window.
    started_ = run(tmux() + " new-session -d -x 80 -y 25 -c " + qubtest::shellQuote(directory) +
                   " " + qubtest::shellQuote(command));
    return started_;
}

std::string TmuxSession::screen() const {
    return qubtest::commandOutput(tmux() + " capture-pane -p 2>/dev/null");
}

bool TmuxSession::keys(const std::vector<std::string>& names) const {
    for (const std::string& k : names) {
        if (!run(tmux() + " send-keys " + k)) return false;
        // Let an Esc-prefixed sequence arrive as one key: the decoder takes a
        // lone Esc after a short pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return true;
}

bool TmuxSession::type(const std::string& text) const {
    // With -l tmux does not look up key names: "Enter" arrives as five letters, where keys() would
    // press the key.
    return run(tmux() + " send-keys -l " + qubtest::shellQuote(text));
}

bool TmuxSession::waitFor(const std::string& text, int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The screen is read before the clock is checked, so even a timeout of 0 gets one look.
    do {
        if (screen().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// Text that has not appeared yet counts as gone, so wait for it with waitFor() first when its
// disappearance is what matters.
bool TmuxSession::waitForGone(const std::string& text, int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if (screen().find(text) == std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::string TmuxSession::format(const std::string& fmt) const {
    std::string out = qubtest::commandOutput(tmux() + " display-message -p " +
                                             qubtest::shellQuote(fmt) + " 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

pid_t TmuxSession::panePid() const {
    // Output that is not a number turns into 0 here, so 0 means that no process id was obtained.
    return static_cast<pid_t>(std::atol(format("#{pane_pid}").c_str()));
}

bool TmuxSession::record(const std::string& file) {
    recording_ = file;
    // The file name is quoted twice because two shells read it: the one started by run() and the
    // one tmux starts for the cat command. cat appends, so whatever the file already holds is
    // replayed too.
    return run(tmux() + " pipe-pane -O " +
               qubtest::shellQuote("cat >> " + qubtest::shellQuote(file)));
}

std::vector<std::string> TmuxSession::recordedScreens() const {
    if (recording_.empty()) return {};
    return replayScreens(slurp(recording_));
}

std::string TmuxSession::waitForRecorded(const std::string& text, int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        // Each poll replays the whole file from its start, so a sequence or character that was
        // only half written last time is read complete once the rest arrives.
        const std::vector<std::string> screens = recordedScreens();
        // The last screen is left out because it may still be changing. Writing i + 1 < size()
        // also keeps an empty list from wrapping around, as size() - 1 would.
        for (std::size_t i = 0; i + 1 < screens.size(); ++i)
            if (screens[i].find(text) != std::string::npos) return screens[i];
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return "";
}

std::vector<std::string> replayScreens(const std::string& out) {
    constexpr int kCols = 80, kRows = 25;
    // Each cell holds a whole UTF-8 character as a string, so columns count characters, not bytes.
    // row stays within 0 to 24, and col is below 80 whenever a cell is written, which keeps the
    // index at 1999 or less.
    std::vector<std::string> grid(kCols * kRows, " ");
    std::vector<std::string> screens;
    int row = 0, col = 0;
    const auto snapshot = [&] {
        std::string s;
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kCols; ++c) s += grid[static_cast<std::size_t>(r * kCols + c)];
            s += '\n';
        }
        screens.push_back(s);
    };
    // The snapshot must come before the fill, or the finished screen would be lost. The cursor
    // stays where it is, so text "A", a clear and "B" give two screens, the second with B in
    // column 1.
    const auto clear = [&] {
        snapshot();
        std::fill(grid.begin(), grid.end(), " ");
    };
    const std::size_t n = out.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (c == 0x1b) {
            if (i + 1 < n && out[i + 1] == '[') {
                // Parameters run up to the first byte from 0x40 to 0x7e, which names the command.
                // Sequences not handled below, such as colours, are skipped whole, so their digits
                // never land in the grid.
                std::size_t j = i + 2;
                while (j < n && (out[j] < 0x40 || out[j] > 0x7e)) ++j;
                if (j >= n) break;  // cut off at the end of the recording
                const std::string params = out.substr(i + 2, j - i - 2);
                const char final = out[j];
                if (final == 'H' || final == 'f') {
                    const std::size_t semi = params.find(';');
                    // Terminal positions count from 1 and the grid from 0: "5;10H" gives row 4,
                    // column 9. A bare "H" has empty parameters, which atoi reads as 0, and goes
                    // to the top left corner. Positions beyond the edge are clamped to it.
                    const int r = std::atoi(params.substr(0, semi).c_str());
                    const int k =
                        semi == std::string::npos ? 1 : std::atoi(params.c_str() + semi + 1);
                    row = std::clamp(r < 1 ? 0 : r - 1, 0, kRows - 1);
                    col = std::clamp(k < 1 ? 0 : k - 1, 0, kCols - 1);
                } else if ((final == 'J' && params == "2") ||
                           ((final == 'h' || final == 'l') && params == "?1049")) {
                    clear();
                }
                i = j + 1;
            } else if (i + 1 < n && out[i + 1] == ']') {
                // An operating system command ends with BEL or ESC backslash.
                std::size_t j = i + 2;
                while (j < n && out[j] != '\a' && !(out[j] == 0x1b && j + 1 < n)) ++j;
                i = j < n && out[j] == 0x1b ? j + 2 : j + 1;
            } else {
                i += 2;  // the two-byte escapes (keypad modes)
            }
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (c == '\r') col = 0;
            // There is no scrolling: a line feed on the bottom row leaves the cursor there, and
            // later text overwrites that row.
            if (c == '\n' && row < kRows - 1) ++row;
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7f) {
            ++i;
            continue;
        }
        // The lead byte tells the length: 0xe2 starts a three-byte character, which is stored
        // whole in one cell. The limit on the next line covers a recording that ends inside a
        // character.
        std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        len = std::min(len, n - i);
        // Filling column 79 leaves col at 80, and the wrap happens only when another character
        // follows. A carriage return or cursor move in between cancels it, so a full 80-character
        // row does not push the cursor down by itself.
        if (col >= kCols) {  // the pending wrap of a terminal with autowrap
            col = 0;
            if (row < kRows - 1) ++row;
        }
        grid[static_cast<std::size_t>(row * kCols + col)] = out.substr(i, len);
        ++col;
        i += len;
    }
    // The screen after the last clear is added here, so the result always has at least one entry,
    // a blank one for empty output.
    snapshot();
    return screens;
}

std::string recordingReport(const TmuxSession& t, const std::string& expected) {
    std::string out = "expected on a recorded screen: \"" + expected + "\"\n";
    for (const std::string& s : t.recordedScreens()) out += "---- recorded ----\n" + s;
    return out + "------------------";
}

std::string paneReport(const TmuxSession& t, const std::string& expected) {
    return "expected on the screen: \"" + expected + "\"\n---- the pane ----\n" + t.screen() +
           "------------------";
}

// ---- QubHome ----------------------------------------------------------------

QubHome::QubHome() {
    root = qubtest::makeTempDir("qub-e2e-");
    // Checked before any path is built from it: with an empty root, "/home" and "/qub" would be
    // directories of the real system.
    if (root.empty()) throw std::runtime_error("cannot make a temporary directory");
    home = root + "/home";
    prog = root + "/qub";
    conf = root + "/dos.conf";
    fs::create_directories(home);
    fs::create_directories(prog);
    fs::create_directories(root + "/xdg");
    for (const char* p : kPrograms) {
        const fs::path from = fs::path(QUB_BIN_DIR) / p;
        std::error_code ec;
        // A program missing from the build directory, or one that fails to copy, raises no error
        // here. Without QUBSTART, env reports 127 as the exit code.
        if (fs::exists(from)) fs::copy_file(from, fs::path(prog) / p, ec);
    }
}

QubHome::~QubHome() {
    qubtest::removeTree(root);
}

// Building the command also writes the drive table and removes the old exit file, so set
// extraDrives first, and call this again for each launch so that waitForExit() cannot see the
// previous result.
std::string QubHome::launchCommand() const {
    // C: is the home, D: the program directory; what the test adds follows.
    std::ofstream(conf) << "C: \"" << home << "\"\nD: \"" << prog << "\"\n" << extraDrives;
    const std::string exitFile = root + "/exit", sttyFile = root + "/stty";
    ::unlink(exitFile.c_str());
    // The exit code goes to a .part file and is renamed only after stty has finished. Once "exit"
    // exists, both files are therefore complete. The final sleep keeps the pane open so its last
    // screen can still be captured.
    return "env -u QUB_SCREEN -u QUB_KEYS -u QUB_SCREENDUMP -u QUB_DOSSESSION -u QUB_DOSFAULTS"
           " HOME=" +
           qubtest::shellQuote(home) + " XDG_CONFIG_HOME=" + qubtest::shellQuote(root + "/xdg") +
           " QUB_DOSCONF=" + qubtest::shellQuote(conf) + " " +
           qubtest::shellQuote(prog + "/QUBSTART") + "; echo $? > " +
           qubtest::shellQuote(exitFile + ".part") + "; stty -a > " +
           qubtest::shellQuote(sttyFile) + " 2>&1; mv " + qubtest::shellQuote(exitFile + ".part") +
           " " + qubtest::shellQuote(exitFile) + "; exec sleep 600";
}

std::string QubHome::exitCode() const {
    std::string s = slurp(root + "/exit");
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// Looks for the file rather than the process, because the pane's shell lives on after QUBSTART.
// After true, exitCode() and sttyAfter() can be read.
bool QubHome::waitForExit(int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        struct stat st;
        if (::stat((root + "/exit").c_str(), &st) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::string QubHome::sttyAfter() const {
    return slurp(root + "/stty");
}

void QubHome::write(const std::string& rel, const std::string& bytes) const {
    const fs::path p = fs::path(home) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string QubHome::read(const std::string& rel) const {
    return slurp((fs::path(home) / rel).string());
}

bool QubHome::exists(const std::string& rel) const {
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    return ::lstat((fs::path(home) / rel).c_str(), &st) == 0;
}

std::vector<std::string> QubHome::workFilesLeft() const {
    std::vector<std::string> left;
    std::error_code ec;
    // An error ends the walk quietly, and the names found up to then are returned.
    for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".&&&") == 0)
            left.push_back(fs::relative(it->path(), home).string());
    }
    return left;
}

}  // namespace e2e
