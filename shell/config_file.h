// The configuration file "QUB.cfg": where it lives, reading it at a start
// without a request file, and writing it for the Save command.
//
// It lives in the program directory when the user may write there (a build
// tree, a private install); otherwise in $XDG_CONFIG_HOME/qub/ (default
// ~/.config/qub/), and it is read from the same place it is saved to.
#pragma once

#include <string>
#include <vector>

#include "shell/shell_state.h"

namespace shell {

constexpr const char* kConfigFileName = "QUB.cfg";

struct ConfigLocation {
    // True: `path` is a DOS path in the program directory, read and written
    // through the DOS layer. False: `path` is a host path in the user's
    // configuration directory, which no drive may reach.
    bool inProgramDir = true;
    std::string path;
    // Why the program directory cannot take the file (a DOS code), 0 when
    // it can.
    int programDirProblem = 0;
};

ConfigLocation configLocation(const std::string& programDir);

// Reads the records of the file; false when it cannot be opened. A file
// with fewer than four records gives fewer records.
bool readConfigRecords(const ConfigLocation& where, std::vector<std::string>& records);
// Creates the file afresh and writes the records. 0 or the DOS code of the
// failure to create it (in the user's directory: the program directory's
// cause, when it has one); later write errors are not reported.
int writeConfigRecords(const ConfigLocation& where, const std::vector<std::string>& records);

// At start-up: applies the file to the state when it can be read; keeps the
// defaults silently otherwise.
void readConfig(ShellState& st);

}  // namespace shell
