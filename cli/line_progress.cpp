// Line output of the engine's commands.
#include "cli/line_progress.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "engine/progress_screen.h"
#include "platform/screen/cp437.h"

namespace cli {

namespace {

constexpr int kBarWidth = 41;
volatile sig_atomic_t gBreak = 0;

void onInterrupt(int) {
    gBreak = 1;
}

std::string trim(std::string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && text[a] == ' ') ++a;
    while (b > a && text[b - 1] == ' ') --b;
    return std::string(text.substr(a, b - a));
}

// Code page 437 bytes as UTF-8 for the terminal: printable ASCII as it is,
// every other byte through the code page's table, so no byte of a name or
// comment reaches the terminal as a control sequence.
std::string shown(std::string_view cp437) {
    std::string out;
    for (unsigned char c : cp437) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c == '\r') {
        } else if (c == '\n' || c == '\t') {
            out += static_cast<char>(c);
        } else {
            screen::appendCp437(out, c);
        }
    }
    return out;
}

bool failureNote(std::string_view text) {
    std::string t = trim(text);
    return t.starts_with("Bad CRC!") || t.starts_with("IO Error") || t.starts_with("Not stored") ||
           t.starts_with("Not extracted");
}

}  // namespace

void printMessage(std::string_view text, bool error) {
    std::string t = trim(text);
    if (t.empty()) return;
    std::fflush(stdout);
    std::fprintf(error ? stderr : stdout, error ? "qub: %s\n" : "%s\n", shown(t).c_str());
    std::fflush(error ? stderr : stdout);
}

void installBreakHandler() {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}

bool breakRequested() {
    return gBreak != 0;
}

bool askTerminal(const std::string& question, bool echo, std::string& answer) {
    answer.clear();
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    termios saved{};
    bool restore = false;
    if (!echo && ::tcgetattr(fd, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        quiet.c_lflag |= ICANON;
        restore = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    bool ok = ::write(fd, question.data(), question.size()) >= 0;
    char c = 0;
    for (;;) {
        ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) {
            ok = ok && !answer.empty();
            break;
        }
        if (c == '\n' || c == '\r') break;
        if (answer.size() < 256) answer += c;
    }
    if (restore) {
        ::tcsetattr(fd, TCSAFLUSH, &saved);
        if (::write(fd, "\n", 1) < 0) ok = false;
    }
    ::close(fd);
    return ok;
}

void LineProgress::begin(std::string_view title, int, bool showMethod) {
    std::string text = trim(title) + " " + shown(s_.archiveShortName);
    if (showMethod) text += "  (" + std::string(engine::methodText(s_.method)) + ")";
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

void LineProgress::end() {
    flushLine();
}

void LineProgress::clearBar() {
    if (!barShown_) return;
    std::fputs("\r\033[K", stdout);
    barShown_ = false;
    lastCells_ = -1;
}

void LineProgress::flushLine() {
    clearBar();
    if (lineOpen_) {
        std::printf("%s\n", shown(line_).c_str());
        lineOpen_ = false;
        line_.clear();
    }
    std::fflush(stdout);
}

void LineProgress::beginFileLine(std::string_view name) {
    flushLine();
    line_ = std::string(name);
    lineOpen_ = true;
}

void LineProgress::endFileLine(std::uint32_t uncompressed, std::uint32_t stored) {
    line_ += "  Ratio: " + engine::ratioText(uncompressed, stored);
    ++s_.processedFiles;
    flushLine();
}

void LineProgress::fileDone() {
    ++s_.processedFiles;
}

void LineProgress::note(std::string_view text) {
    if (failureNote(text)) ++failures_;
    if (!lineOpen_) {
        line_.clear();
        lineOpen_ = true;
    }
    line_ += text;
    flushLine();
}

void LineProgress::showComment(std::string_view text) {
    flushLine();
    std::printf("%s\n", shown(text).c_str());
    std::fflush(stdout);
}

void LineProgress::drawBar(std::uint64_t processed) {
    if (!terminal_) return;
    int cells = engine::barCells(processed, s_.selectedBytes);
    if (cells == lastCells_) return;
    lastCells_ = cells;
    std::string bar = "[" + std::string(static_cast<std::size_t>(cells), '#') +
                      std::string(static_cast<std::size_t>(kBarWidth - cells), ' ') + "]";
    // The bar sits below the line in progress, which is shown when it ends.
    std::fputs(("\r\033[K" + bar).c_str(), stdout);
    std::fflush(stdout);
    barShown_ = true;
}

bool LineProgress::percentBar(std::uint32_t bytes) {
    s_.processedBytes += bytes;
    drawBar(s_.processedBytes);
    return escPressed();
}

void LineProgress::redrawBar() {
    drawBar(s_.processedBytes);
}

void LineProgress::completeBar() {
    clearBar();
}

bool LineProgress::escPressed() {
    return breakRequested();
}

engine::OverwriteAnswer LineProgress::askOverwrite(std::string_view shortName) {
    // Without a terminal nothing is replaced unless -y was given.
    if (!interactive_) return engine::OverwriteAnswer::No;
    flushLine();
    for (;;) {
        std::string answer;
        if (!askTerminal("File " + shown(shortName) + " exist. Overwrite Y/N: ", true, answer))
            return engine::OverwriteAnswer::Break;
        if (breakRequested()) return engine::OverwriteAnswer::Break;
        if (answer == "y" || answer == "Y" || answer.empty()) return engine::OverwriteAnswer::Yes;
        if (answer == "n" || answer == "N") return engine::OverwriteAnswer::No;
    }
}

bool LineProgress::askRetry(int code) {
    std::string text = trim(engine::criticalErrorText(code));
    flushLine();
    if (interactive_) {
        for (;;) {
            std::string answer;
            if (!askTerminal(text + " ", true, answer)) break;
            if (answer == "r" || answer == "R") return true;
            if (answer == "c" || answer == "C") break;
        }
    } else {
        printMessage(text, true);
    }
    s_.criticalCancelled = true;
    return false;
}

bool LineProgress::prompt(std::string_view text) {
    flushLine();
    if (s_.volumeSize > 0) {
        // Volumes of a set written into one directory follow each other
        // without a question; the volume numbers end at 999.
        if (++volumes_ > 999) {
            volumeLimit_ = true;
            return false;
        }
        return true;
    }
    // Reading a set: the volumes stand side by side in one directory, so the
    // first call for a volume goes on at once; the engine asks again only
    // when that volume is not there.
    if (text != lastPrompt_) {
        lastPrompt_ = std::string(text);
        return true;
    }
    if (!interactive_) {
        printMessage(text, true);
        return false;
    }
    std::string answer;
    return askTerminal(trim(text) + " ", true, answer) && !breakRequested();
}

void LineProgress::errorBox(std::string_view text) {
    flushLine();
    ++failures_;
    printMessage(text, true);
}

void LineProgress::noticeBox(std::string_view text) {
    flushLine();
    printMessage(text, false);
}

}  // namespace cli
