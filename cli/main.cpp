// `qub`: with no arguments the full-screen QUB (QUBSTART from the program
// directory); with a command, that one archive command for a script.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
    if (options.command == cli::Command::Shell) {
        std::string launcher = cli::programDirectory() + "QUBSTART";
        char* args[] = {launcher.data(), nullptr};
        ::execv(launcher.c_str(), args);
        std::fprintf(stderr, "qub: cannot start %s: %s\n", launcher.c_str(), std::strerror(errno));
        return cli::kExitFailed;
    }
    return cli::runCommand(options);
}
