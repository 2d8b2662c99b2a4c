// QUBSTART, the program the user starts. It finds its own directory, picks
// the drive with the most free space for the run's private work directory,
// removes work directories left by runs that died, and then runs the shell
// and the engine in turn as the request file says, until the shell asks to
// quit or the engine fails. It owns the terminal's alternate screen for the
// whole run; the texts it writes at the end go out after it has left it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/disk_error.h"
#include "common/request_file.h"
#include "platform/dos/dos.h"
#include "platform/screen/crt.h"
#include "platform/screen/screen.h"

namespace {

constexpr std::string_view kShellName = "QUBSHELL.ovl";
constexpr std::string_view kEngineName = "QUBWORK.ovl";
constexpr std::string_view kEngineMissingText = "QUBWORK.OVL is not found in QUB directory!";
constexpr std::string_view kShellMissingText = "QUBSHELL.OVL is not found in QUB directory!";
constexpr std::string_view kNoSpaceText = "Not enough free disk space to start the program!";
constexpr std::string_view kNoDriveText = "The QUB directory is on no drive of the drive table!";
constexpr std::string_view kStartNoDriveText =
    "The current directory is on no drive of the drive table!";
constexpr std::string_view kNoWorkDirText = "Cannot create the work directory:";
constexpr std::string_view kShellFailingText = "QUBSHELL.OVL failed 3 times in a row; the run ends";
// The banner: the title, byte E1h of code page 437 (shown as its Unicode
// character, since it goes to the terminal after the screen was left), the
// product line and a closing line of our own.
constexpr std::string_view kBannerTitle = "QUB 2.3";
constexpr std::string_view kBannerE1 = "\xC3\x9F";  // CP437 E1h
constexpr std::string_view kBannerProduct = " File Compression Archiver Utility";
constexpr std::string_view kBannerClosing = "Your files and archives are where you left them.";

constexpr std::int64_t kMinimumFree = 20000;
constexpr int kKeysUsedUp = 99;  // an overlay found its headless keys used up
constexpr int kShellFailureLimit = 3;

// What the run holds and must give back on every way out.
dos::WorkDir gWorkDir;
bool gSession = false;

void releaseRun() {
    if (gWorkDir.active()) gWorkDir.remove();
    if (gSession) {
        dos::endSession();
        gSession = false;
    }
}

// Leaves the screen and writes lines to the terminal, each after an empty
// line as the original wrote them, then ends.
[[noreturn]] void endWithText(std::initializer_list<std::string_view> lines, int code) {
    releaseRun();
    screen::shutdown();
    for (std::string_view l : lines) std::printf("\n%.*s\n", static_cast<int>(l.size()), l.data());
    std::fflush(stdout);
    std::exit(code);
}

// The launcher's own error box: black inside, the text in red, any key
// (both codes of an extended key) closes it and the run ends.
[[noreturn]] void errorBoxEnd(std::string_view text, int code) {
    qub::hideCursor();
    qub::drawBox(text, 0, 4);
    if (crt::readKey() == 0) crt::readKey();
    qub::plainScreen();
    releaseRun();
    std::exit(code);
}

// The free space a candidate drive offers for work files: -1 for a drive
// that does not exist, 0 for one this user cannot write.
std::int64_t candidateFree(char drive) {
    if (!dos::driveExists(drive)) return -1;
    std::string host = dos::driveHostDir(drive);
    if (dos::driveReadOnly(drive) || host.empty() || ::access(host.c_str(), W_OK) != 0) return 0;
    return dos::diskFree(std::string(1, drive) + ":\\");
}

// The candidates in order: the start drive, then C:, D:, E:. A later one
// wins only with strictly more free space, so ties go to the earlier.
char chooseWorkDrive(char startDrive, std::int64_t& bestFree) {
    const char candidates[] = {startDrive, 'C', 'D', 'E'};
    char best = 0;
    bestFree = -1;
    for (char d : candidates) {
        std::int64_t f = candidateFree(d);
        if (best == 0 || f > bestFree) {
            best = d;
            bestFree = f;
        }
    }
    return best;
}

// What tells one request file from the next: the shell rewrites it whole.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& dosPath) {
    FileStamp s;
    std::string host;
    struct stat st {};
    if (dos::toHost(dosPath, host) != 0 || ::stat(host.c_str(), &st) != 0) return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

// SIGINT, SIGTERM and SIGHUP from outside end the whole run. While an
// overlay runs, it is the one holding the terminal in raw mode, so the
// signal is passed on to it: it gives the terminal back and ends by the
// signal, and runOverlay then ends the run, removing the work directory.
// Between overlays the screen's own handler restores the terminal and ends
// the launcher.
struct sigaction gScreenHandlers[3];
constexpr int kEndSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void onEndSignal(int sig) {
    const pid_t child = dos::runningChild();
    if (child > 0) {
        ::kill(child, sig);
        return;
    }
    for (int i = 0; i < 3; ++i)
        if (kEndSignals[i] == sig && gScreenHandlers[i].sa_handler != SIG_DFL &&
            gScreenHandlers[i].sa_handler != SIG_IGN)
            gScreenHandlers[i].sa_handler(sig);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void passEndSignalsToOverlays() {
    struct sigaction sa {};
    sa.sa_handler = onEndSignal;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 3; ++i) ::sigaction(kEndSignals[i], &sa, &gScreenHandlers[i]);
}

bool endedBySignalFromOutside(int exitValue) {
    if ((exitValue & 0x100) == 0) return false;
    const int sig = exitValue & 0xFF;
    return sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
}

// Runs an overlay; an overlay that cannot be started at all ends the run
// with the error box, one ended by a signal from outside ends the run.
int runOverlay(const std::string& programDir, std::string_view name,
               const std::vector<std::string>& args) {
    crt::writeLn();
    screen::flush();
    std::string path = programDir + std::string(name);
    int exitValue = 0;
    int err = dos::exec(path, args, exitValue);
    // The overlay drew on the shared screen; take over what it left so the
    // launcher's own box draws over it and the next flush is complete.
    screen::resync();
    if (err != 0) {
        std::string text = "Cannot start " + path + ":";
        text += qub::ioErrorDescription(err);
        errorBoxEnd(text, 1);
    }
    if (exitValue == kKeysUsedUp) {
        releaseRun();
        screen::shutdown();
        std::exit(kKeysUsedUp);
    }
    if (endedBySignalFromOutside(exitValue)) {
        releaseRun();
        screen::shutdown();
        std::exit(128 + (exitValue & 0xFF));
    }
    return exitValue;
}

}  // namespace

// Every bad line of the drive table, with its file and line, on the
// terminal before the screen takes it; on a terminal the user reads them
// and presses Enter.
void reportDriveTable() {
    const std::vector<std::string>& messages = dos::driveTableMessages();
    if (messages.empty()) return;
    for (const std::string& m : messages) std::fprintf(stderr, "QUBSTART: %s\n", m.c_str());
    if (::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1) {
        std::fputs("Press Enter to go on.", stderr);
        std::fflush(stderr);
        for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
        }
    }
}

int main() {
    std::atexit(releaseRun);
    reportDriveTable();
    screen::init(/*ownsTerminal=*/true);
    passEndSignalsToOverlays();
    crt::delay(500);

    std::string programDir = dos::splitPath(dos::programPath()).dir;
    if (programDir.empty()) endWithText({kNoDriveText}, 1);
    if (programDir.size() == 2 && programDir[1] == ':') programDir += '\\';
    if (!dos::fileExists(programDir + std::string(kEngineName)))
        endWithText({kEngineMissingText}, 0);

    // The DOS layer would start an unreachable directory at a drive's root;
    // the user should hear that the directory they started in is not on any
    // drive instead of finding themselves somewhere else.
    std::string hostCwd(4096, '\0'), dosCwd;
    if (::getcwd(hostCwd.data(), hostCwd.size()) == nullptr ||
        dos::toDos(hostCwd.c_str(), dosCwd) != 0)
        endWithText({kStartNoDriveText}, 1);
    const std::string startDir = dos::currentDir(0);
    if (startDir.empty()) endWithText({kStartNoDriveText}, 1);

    std::int64_t free = 0;
    const char workDrive = chooseWorkDrive(startDir[0], free);
    if (free < kMinimumFree) endWithText({kNoSpaceText}, 1);

    dos::removeStaleWorkDirs(workDrive);
    int err = gWorkDir.create(workDrive);
    if (err != 0)
        endWithText({std::string(kNoWorkDirText) + std::string(qub::ioErrorDescription(err))}, 1);
    gSession = dos::createSession() == 0;
    const std::string workDir = gWorkDir.dosPath();
    for (std::string_view name :
         {qub::kRequestFileName, qub::kTempArchiveName, qub::kDeletionListName}) {
        std::string p = qub::workFilePath(workDir, name);
        if (dos::fileExists(p)) dos::erase(p);
    }
    const std::string requestPath = qub::workFilePath(workDir, qub::kRequestFileName);
    if (!dos::fileExists(programDir + std::string(kShellName))) endWithText({kShellMissingText}, 0);

    const std::vector<std::string> args =
        qub::buildOverlayArguments({startDir, workDir, programDir});
    int shellFailures = 0;
    for (;;) {
        qub::showCursor();
        FileStamp before = stampOf(requestPath);
        if (runOverlay(programDir, kShellName, args) != 0) {
            // A shell that keeps failing without leaving a new request would
            // otherwise be started again for ever.
            shellFailures = stampOf(requestPath) == before ? shellFailures + 1 : 0;
            if (shellFailures >= kShellFailureLimit) errorBoxEnd(kShellFailingText, 1);
            continue;
        }
        shellFailures = 0;
        crt::writeLn();
        qub::showCursor();
        std::string record1;
        err = qub::readFirstRecord(requestPath, record1);
        if (err != 0) errorBoxEnd("IO Error " + std::string(qub::ioErrorDescription(err)), 0);
        if (qub::isResetRecord(record1)) continue;
        if (qub::isQuitRecord(record1)) break;
        if (runOverlay(programDir, kEngineName, args) != 0) break;
    }

    dos::erase(requestPath);
    dos::changeDir(startDir);
    qub::plainScreen();
    std::string title =
        std::string(kBannerTitle) + std::string(kBannerE1) + std::string(kBannerProduct);
    releaseRun();
    screen::shutdown();
    std::printf("\n\n%s\n%.*s\n", title.c_str(), static_cast<int>(kBannerClosing.size()),
                kBannerClosing.data());
    std::fflush(stdout);
    return 0;
}
