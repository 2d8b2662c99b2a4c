// The command line of `qub`: one command letter, the archive, the files or
// entry patterns, and the options. Parsing only; nothing is touched here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

enum class Command {
    Shell,
    Help,
    Version,
    Add,
    Freshen,
    Update,
    Extract,
    ExtractPaths,
    Test,
    List,
    Delete,
    Comment
};

struct CliOptions {
    Command command = Command::Shell;
    std::string archive;             // as typed: a host path
    std::vector<std::string> files;  // host files (a, f, u) or entry patterns
    int method = 3;                  // -m s|f|l|n|m
    bool askPassword = false;        // -p
    std::string passwordFile;        // --password-file FILE
    std::string targetDir;           // -d DIR
    bool recurse = false;            // -r
    bool overwrite = false;          // -y
    bool deleteAfter = false;        // --delete-after
    std::int64_t volumeSize = 0;     // --volume-size N
    bool sfx = false;                // --sfx
    std::string commentFile;         // --comment FILE (a, f, u: the archive comment)
    std::string setComment;          // c --set FILE ("-" for standard input)
    bool raw = false;                // c --raw: the comment's stored bytes
    bool verbose = false;            // l -v: stored path, method, checksum, flags
    bool json = false;               // l --json
    bool quiet = false;              // -q: nothing but errors
    int threads = 0;                 // -j N (0: QUB_THREADS, else every core)
};

// Volumes must be larger than this.
constexpr std::int64_t kSmallestVolume = 20000;

// Parses argv[1..]. False with a one-line `error` (without the program
// name) for a usage error.
bool parseCommandLine(int argc, const char* const* argv, CliOptions& out, std::string& error);

// The text of `qub --help`.
const char* helpText();
// The text of `qub --version`.
std::string versionText();

}  // namespace cli
