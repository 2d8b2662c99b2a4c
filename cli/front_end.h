// `qub` from a script: one archive command run through the engine's own
// commands (add, freshen, update, extract, test, the multiple-volume and
// self-extracting writers) and the shared deletion and comment code, with
// line output in place of the progress screen.
//
// A command runs as the launcher would run it: in a private work directory
// a request is written from the command line (host paths mapped through
// the DOS layer to the 8.3 names the shell would store), the engine state
// is read from it, and the engine's dispatcher runs the one command. The
// archives are therefore the ones the shell and QUBWORK.OVL make.
#pragma once

#include <cstddef>

#include "cli/cli_options.h"
#include "common/request_file.h"

namespace cli {

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

// Runs one command; returns the exit code. Add, freshen and update of more
// files than one request holds (`itemsPerCommand`, the request's limit; a
// test may give fewer) run the engine's command once per batch of files.
int runCommand(const CliOptions& options, std::size_t itemsPerCommand = qub::kMaxRequestItems);

// The program directory: bin/ beside this program in the build tree, else
// ../lib/qub/ beside it when installed. Ends in '/'.
std::string programDirectory();

}  // namespace cli
