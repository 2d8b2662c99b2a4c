// `qub`: with no arguments the full-screen QUB (QUBSTART from the program
// directory); with a command, that one archive command for a script.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/cli_options.h"
#include "cli/front_end.h"

int main(int argc, char** argv) {
    cli::CliOptions options;
    std::string error;
    if (!cli::parseCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "qub: %s\n", error.c_str());
        return cli::kExitUsage;
    }
    if (options.command == cli::Command::Help) {
        std::fputs(cli::helpText(), stdout);
        return cli::kExitOk;
    }
    if (options.command == cli::Command::Version) {
        std::fputs(cli::versionText().c_str(), stdout);
        return cli::kExitOk;
    }
    if (options.command == cli::Command::Shell) {
        // The full-screen QUB draws on the terminal and reads its keys; run
        // from a script or a pipe it would write escape codes down the pipe
        // and wait for keys that never come. Headless runs bring their own
        // screen and keys.
        const char* screen = std::getenv("QUB_SCREEN");
        bool headless = screen != nullptr && std::strcmp(screen, "headless") == 0;
        if (!headless && (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1)) {
            std::fputs(
                "qub: the full-screen QUB needs a terminal on standard input and output "
                "(for scripts: qub COMMAND ARCHIVE ..., see qub --help)\n",
                stderr);
            return cli::kExitUsage;
        }
        std::string launcher = cli::programDirectory() + "QUBSTART";
        char* args[] = {launcher.data(), nullptr};
        ::execv(launcher.c_str(), args);
        std::fprintf(stderr, "qub: cannot start %s: %s\n", launcher.c_str(), std::strerror(errno));
        return cli::kExitFailed;
    }
    // The engine takes its thread count from the environment, as it does
    // when the full-screen QUB starts it.
    if (options.threads > 0 &&
        ::setenv("QUB_THREADS", std::to_string(options.threads).c_str(), 1) != 0) {
        std::fprintf(stderr, "qub: cannot set QUB_THREADS: %s\n", std::strerror(errno));
        return cli::kExitFailed;
    }
    return cli::runCommand(options);
}
