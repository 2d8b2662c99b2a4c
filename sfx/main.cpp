// QUBSFX.OVL, the self-extractor stub. A self-extracting file is a copy of
// this program with an archive appended; run under that file's name, it
// finds the archive at the end of its own ELF image (never by looking for a
// byte pattern, which the program's own bytes could hold) and restores every
// file below the current directory.
//
// Usage: NAME [-y]. With a terminal it asks before replacing a file (Y, N,
// A for all) and asks for the password without echo when an entry carries
// the password flag; without one it replaces nothing unless given -y, and
// entries that need the password fail. The exit code is 0 when every file
// was restored, 1 when any failed, 2 when there is no archive or the usage
// is wrong, 130 after an interrupt.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/cp437_text.h"
#include "platform/dos/secret.h"
#include "sfx/elf_image.h"
#include "sfx/self_extractor.h"

namespace {

volatile sig_atomic_t gInterrupted = 0;

void onSignal(int) {
    gInterrupted = 1;
}

// Reads one line from standard input; false at its end or on an interrupt.
bool readLine(std::string& text) {
    text.clear();
    for (;;) {
        char c;
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR && !gInterrupted) continue;
        if (n <= 0) return false;
        if (c == '\n') return true;
        if (c != '\r') text += c;
    }
}

class TerminalConsole : public sfx::Console {
  public:
    bool interactive() const override { return ::isatty(STDIN_FILENO) == 1; }

    sfx::ReplaceAnswer askReplace(const std::string& name) override {
        for (;;) {
            std::printf("Replace %s? (Y)es, (N)o, (A)ll: ", qub::cp437ForTerminal(name).c_str());
            std::fflush(stdout);
            std::string answer;
            if (!readLine(answer)) {
                std::printf("\n");
                return sfx::ReplaceAnswer::Quit;
            }
            const std::size_t at = answer.find_first_not_of(' ');
            const char c = at == std::string::npos ? 0 : answer[at];
            if (c == 'y' || c == 'Y') return sfx::ReplaceAnswer::Yes;
            if (c == 'n' || c == 'N') return sfx::ReplaceAnswer::No;
            if (c == 'a' || c == 'A') return sfx::ReplaceAnswer::All;
        }
    }

    bool askPassword(std::string& password) override {
        // Echo goes off before the prompt shows, so nothing typed after the
        // prompt can appear on the terminal.
        termios saved{};
        const bool quiet = ::tcgetattr(STDIN_FILENO, &saved) == 0;
        if (quiet) {
            termios silent = saved;
            silent.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
            ::tcsetattr(STDIN_FILENO, TCSANOW, &silent);
        }
        bool got = false;
        for (;;) {
            std::printf("Password: ");
            std::fflush(stdout);
            std::string typed, error;
            dos::WipedAtEnd typedWiped(typed);
            // Room enough that the typed text is not copied as it grows.
            typed.reserve(256);
            got = readLine(typed);
            if (got && !typed.empty()) ::prctl(PR_SET_DUMPABLE, 0);  // it holds a password now
            std::printf("\n");
            // The typed text keys as its code page 437 bytes, as in QUB.
            if (!got || typed.empty() || qub::passwordBytes(typed, password, error)) break;
            std::printf("%s\n", error.c_str());
        }
        if (quiet) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fflush(stdout);
        return got && !password.empty();
    }

    void line(const std::string& text) override {
        // Names and comments come from the archive: through the mapping.
        const std::string out = qub::cp437ForTerminal(text);
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    bool interrupted() override { return gInterrupted != 0; }
};

}  // namespace

int main(int argc, char** argv) {
    sfx::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-y" || arg == "-Y") {
            options.replaceAll = true;
        } else {
            std::fprintf(stderr,
                         "Usage: %s [-y]\n"
                         "Restores the files of this self-extracting archive below the current\n"
                         "directory; -y replaces existing files without asking.\n",
                         argv[0]);
            return arg == "-h" || arg == "--help" ? sfx::kExitOk : sfx::kExitNoArchive;
        }
    }

    // An interrupt ends the file being restored cleanly (its temporary file
    // goes) and then the program; no SA_RESTART, so a question waiting for
    // input is left at once.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);

    // The running image itself; where /proc is not mounted, the file the
    // program was started as.
    int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0 && argc > 0 && std::strchr(argv[0], '/') != nullptr)
        fd = ::open(argv[0], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "Cannot read this program's own file: %s\n", std::strerror(errno));
        return sfx::kExitNoArchive;
    }
    const std::int64_t length = sfx::elfImageLength(fd);
    if (length < 0) {
        std::fprintf(stderr, "This program's own image cannot be read.\n");
        ::close(fd);
        return sfx::kExitNoArchive;
    }

    TerminalConsole console;
    sfx::Summary summary;
    int rc = sfx::extractArchive(fd, length, options, console, summary);
    ::close(fd);
    if (summary.failed > 0)
        std::printf("%d file%s not extracted.\n", summary.failed, summary.failed == 1 ? "" : "s");
    if (gInterrupted) return 130;
    return rc;
}
