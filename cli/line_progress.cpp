// Line output of the engine's commands.
#include "cli/line_progress.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/cp437_text.h"
#include "engine/progress_screen.h"
#include "platform/screen/cp437.h"

namespace cli {

namespace {

volatile sig_atomic_t gBreak = 0;
bool gQuiet = false;
bool gProgressShown = false;  // the progress line stands on standard error

// Wipes the progress line, so that a message or question starts on a clean
// row.
void wipeProgressLine() {
    if (!gProgressShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    gProgressShown = false;
}

// The progress line shows once a command has run this long, and is drawn
// again at most this often.
constexpr std::chrono::milliseconds kRedraw{100};

// Bytes as a short figure: "812 B", "12.3 kB", "4.1 MB", "1.2 GB".
std::string byteText(std::uint64_t n) {
    char buf[32];
    if (n < 1000) {
        std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(n));
        return buf;
    }
    static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB"};
    double v = static_cast<double>(n) / 1000.0;
    int unit = 0;
    while (v >= 1000.0 && unit < 3) {
        v /= 1000.0;
        ++unit;
    }
    std::snprintf(buf, sizeof buf, "%.1f %s", v, kUnits[unit]);
    return buf;
}

std::string durationText(double seconds) {
    auto total = static_cast<long long>(seconds + 0.5);
    char buf[32];
    if (total >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", total / 60, total % 60);
    return buf;
}

void onInterrupt(int) {
    gBreak = 1;
}

std::string trim(std::string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && text[a] == ' ') ++a;
    while (b > a && text[b - 1] == ' ') --b;
    return std::string(text.substr(a, b - a));
}

bool failureNote(std::string_view text);

}  // namespace

std::string shown(std::string_view cp437) {
    return qub::cp437ForTerminal(cp437);
}

namespace {

bool failureNote(std::string_view text) {
    std::string t = trim(text);
    return t.starts_with("Bad CRC!") || t.starts_with("IO Error") || t.starts_with("Not stored") ||
           t.starts_with("Not extracted") || t.starts_with("Files not restored");
}

}  // namespace

std::string progressText(std::uint64_t done, std::uint64_t total, double seconds) {
    if (done > total) total = done;
    unsigned percent = total == 0 ? 100 : static_cast<unsigned>(done * 100 / total);
    std::string text = std::to_string(percent) + "%  " + byteText(done) + " of " + byteText(total);
    if (seconds > 0 && done > 0) {
        double rate = static_cast<double>(done) / seconds;
        text += "  " + byteText(static_cast<std::uint64_t>(rate)) + "/s  " +
                durationText(static_cast<double>(total - done) / rate) + " left";
    } else {
        text += "  --  --:-- left";
    }
    return text;
}

void setQuiet(bool q) {
    gQuiet = q;
}

bool quiet() {
    return gQuiet;
}

void printMessage(std::string_view text, bool error) {
    std::string t = trim(text);
    if (t.empty() || (!error && gQuiet)) return;
    wipeProgressLine();
    std::fflush(stdout);
    std::fprintf(error ? stderr : stdout, error ? "qub: %s\n" : "%s\n", shown(t).c_str());
    std::fflush(error ? stderr : stdout);
}

void installBreakHandler() {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    // Ctrl+C, a kill and a closed terminal all end the command as a break
    // does: what a break removes is removed, the work directory too.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

bool breakRequested() {
    return gBreak != 0;
}

constexpr std::size_t kLongestAnswer = 256;

bool askTerminal(const std::string& question, bool echo, std::string& answer) {
    answer.clear();
    // Room for the longest answer taken, so that a password typed here
    // leaves no copy in memory given back as it grows.
    answer.reserve(kLongestAnswer + 1);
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
        if (answer.size() < kLongestAnswer) answer += c;
    }
    if (restore) {
        ::tcsetattr(fd, TCSAFLUSH, &saved);
        if (::write(fd, "\n", 1) < 0) ok = false;
    }
    ::close(fd);
    return ok;
}

LineProgress::LineProgress(engine::EngineState& s, bool progressLine, bool interactive)
    : s_(s),
      progressLine_(progressLine),
      interactive_(interactive),
      start_(std::chrono::steady_clock::now()) {
    // Tests see the line at once instead of waiting for a slow command.
    const char* now = std::getenv("QUB_PROGRESS");
    if (now != nullptr && std::string_view(now) == "now") delay_ = std::chrono::milliseconds(0);
}

void LineProgress::begin(std::string_view title, int, bool showMethod) {
    if (gQuiet) return;
    clearBar();
    std::string text = trim(title) + " " + shown(s_.archiveShortName);
    if (showMethod) text += "  (" + std::string(engine::methodText(s_.method)) + ")";
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

void LineProgress::end() {
    flushLine();
}

void LineProgress::clearBar() {
    if (!gProgressShown) return;
    wipeProgressLine();
    drawnOnce_ = false;  // drawn again at the next step, not a redraw later
}

void LineProgress::flushLine() {
    clearBar();
    if (lineOpen_) {
        // Quiet, a file line shows only when it tells of a failure, and
        // then among the errors.
        if (!gQuiet)
            std::printf("%s\n", shown(line_).c_str());
        else if (lineFailed_)
            printMessage(line_, true);
        if (lineNeedsPassword_) {
            std::string name = trim(line_.substr(0, line_.find("   ")));
            printMessage(name + " has a password: give it with -p or --password-file", true);
        }
        lineOpen_ = false;
        lineFailed_ = false;
        lineNeedsPassword_ = false;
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
    if (failureNote(text)) {
        ++failures_;
        lineFailed_ = true;
        if (trim(text).starts_with("Bad CRC!") && keyedLine()) lineNeedsPassword_ = true;
    }
    if (!lineOpen_) {
        line_.clear();
        lineOpen_ = true;
    }
    line_ += text;
    flushLine();
}

// The line in progress names an entry that carries the password flag.
bool LineProgress::keyedLine() const {
    std::string name = trim(line_);
    std::size_t cut = name.rfind('\\');
    if (cut != std::string::npos) name.erase(0, cut + 1);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const std::string& keyed : keyedNames_)
        if (keyed == name) return true;
    return false;
}

void LineProgress::showComment(std::string_view text) {
    flushLine();
    if (gQuiet) return;
    std::string t = shown(text);
    if (!t.empty() && t.back() == '\n') t.pop_back();
    std::printf("%s\n", t.c_str());
    std::fflush(stdout);
}

void LineProgress::drawBar(std::uint64_t processed) {
    if (!progressLine_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - start_ < delay_) return;
    if (drawnOnce_ && now - lastDraw_ < kRedraw) return;
    lastDraw_ = now;
    drawnOnce_ = true;
    double seconds = std::chrono::duration<double>(now - start_).count();
    // The file lines go to standard output, which is mostly the same
    // terminal: the line in progress is shown there when it ends, and the
    // progress line stays below it on its own row.
    std::fflush(stdout);
    std::string text = "\r" + progressText(processed, s_.selectedBytes, seconds) + "\033[K";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    gProgressShown = true;
}

bool LineProgress::percentBar(std::uint32_t bytes) {
    s_.processedBytes += bytes;
    done_ += bytes;
    drawBar(done_);
    return escPressed();
}

void LineProgress::redrawBar() {
    drawBar(done_);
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
    if (gQuiet) return;
    printMessage(text, false);
}

}  // namespace cli
