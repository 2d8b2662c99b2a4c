// Parsing of the `qub` command line.
#include "cli/cli_options.h"

#include <string_view>

namespace cli {

namespace {

// One row of the command table: the exact word typed as the first argument and the command it
// selects.
struct CommandName {
    std::string_view name;
    Command command;
};

// Only commands that work on an archive stand here; Shell, Help and Version are settled in
// parseCommandLine before the table is searched. A new letter also needs a case in runCommand's
// switch and a line in helpText.
constexpr CommandName kCommands[] = {
    {"a", Command::Add},          {"f", Command::Freshen}, {"u", Command::Update},
    {"x", Command::ExtractPaths}, {"e", Command::Extract}, {"t", Command::Test},
    {"l", Command::List},         {"d", Command::Delete},  {"c", Command::Comment},
};

// True for the commands whose FILES are host paths to be stored. Delete and Comment change an
// archive too, but they take entry patterns and so count as false; the checks on FILES, --comment,
// -r and --delete-after rely on that split.
bool writes(Command c) {
    return c == Command::Add || c == Command::Freshen || c == Command::Update;
}

// Accepts decimal digits alone, so a sign, a blank or a suffix such as "20k" fails. `out` is
// written only on success. Zero passes here; the callers set their own lower limits.
bool parseSize(std::string_view text, std::int64_t& out) {
    // Twelve digits give at most 999999999999, which keeps the sum below far inside 64 bits, so
    // the loop needs no overflow test. Leading zeros count towards the twelve.
    if (text.empty() || text.size() > 12) return false;
    std::int64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    out = v;
    return true;
}

}  // namespace

// Works in three steps: the first argument picks the command, a loop sorts the rest into options
// and positional words, and then the finished set is checked for combinations that do not fit. The
// checks come last because options may stand in any order. On false, `error` is set and `out` may
// be partly filled, so it must not be used.
bool parseCommandLine(int argc, const char* const* argv, CliOptions& out, std::string& error) {
    out = CliOptions{};
    if (argc <= 1) {
        out.command = Command::Shell;
        return true;
    }
    std::string_view first = argv[1];
    // Help and version are recognised only as the first argument, and whatever follows them is
    // ignored. Further on, "--help" is an unknown option.
    if (first == "--help" || first == "-h" || first == "help") {
        out.command = Command::Help;
        return true;
    }
    if (first == "--version" || first == "-V") {
        out.command = Command::Version;
        return true;
    }
    bool known = false;
    for (const CommandName& c : kCommands) {
        if (c.name == first) {
            out.command = c.command;
            known = true;
        }
    }
    if (!known) {
        error = "unknown command '" + std::string(first) + "' (try qub --help)";
        return false;
    }

    bool endOfOptions = false;
    std::vector<std::string> positional;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Fetches the argument after the current option and moves `i` onto it, so the loop does
        // not see it again. The value is taken as it stands, even with a leading dash: "-d -r"
        // names a directory "-r", and "--set -" passes "-" on.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                error = "option " + std::string(arg) + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        // A lone "-" and an empty argument are positional words, not options. The emptiness test
        // has to come before arg[0] is looked at.
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.emplace_back(arg);
            continue;
        }
        std::string v;
        if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "-m") {
            if (!value(v)) return false;
            // The position of a letter is the method number: s is 0, f 1, l 2, n 3 and m 4.
            // Reordering the string would change what is requested; n must stay at 3, the default
            // in CliOptions.
            static constexpr std::string_view kLetters = "sflnm";
            if (v.size() != 1 || kLetters.find(v[0]) == std::string_view::npos) {
                error = "-m takes one of s, f, l, n, m";
                return false;
            }
            out.method = static_cast<int>(kLetters.find(v[0]));
        } else if (arg == "-j") {
            std::int64_t n = 0;
            if (!value(v)) return false;
            // Zero is refused because 0 in `threads` means that -j was not given. The upper limit
            // also keeps the cast to int exact.
            if (!parseSize(v, n) || n < 1 || n > 64) {
                error = "-j takes a number of threads from 1 to 64";
                return false;
            }
            out.threads = static_cast<int>(n);
        } else if (arg == "-p") {
            out.askPassword = true;
        } else if (arg == "--password-file") {
            if (!value(out.passwordFile)) return false;
        } else if (arg == "-d") {
            if (!value(out.targetDir)) return false;
        } else if (arg == "-r") {
            out.recurse = true;
        } else if (arg == "-y") {
            out.overwrite = true;
        } else if (arg == "--delete-after") {
            out.deleteAfter = true;
        } else if (arg == "--volume-size") {
            if (!value(v)) return false;
            if (!parseSize(v, out.volumeSize)) {
                error = "--volume-size takes a number of bytes";
                return false;
            }
            // The limit itself is refused: 20000 fails and 20001 passes. This also turns away 0,
            // so a volumeSize above 0 later means that the option was given. The message and
            // helpText spell the number out and must follow a change of kSmallestVolume.
            if (out.volumeSize <= kSmallestVolume) {
                error = "--volume-size must be more than 20000 bytes";
                return false;
            }
        } else if (arg == "--sfx") {
            out.sfx = true;
        } else if (arg == "--comment") {
            if (!value(out.commentFile)) return false;
        } else if (arg == "--set") {
            if (!value(out.setComment)) return false;
        } else if (arg == "--raw") {
            out.raw = true;
        } else if (arg == "-v") {
            out.verbose = true;
        } else if (arg == "--json") {
            out.json = true;
        } else if (arg == "-q") {
            // This needs a branch of its own: the one for unknown options repeats the argument in
            // its message, which would print the password.
            out.quiet = true;
        } else if (arg.starts_with("--password=")) {
            // A password on the command line would show in the process list.
            error = "no password on the command line: use -p or --password-file FILE";
            return false;
        } else {
            // Options are compared whole, so joined forms such as "-ry" or "-mn" end here too.
            error = "unknown option " + std::string(arg) + " (try qub --help)";
            return false;
        }
    }
    if (positional.empty()) {
        error = "missing archive name";
        return false;
    }
    // The first positional word is the archive, wherever options stand around it: "a -r X.QUB
    // docs" gives archive X.QUB and files {docs}. The check above guarantees that begin() + 1 is
    // valid.
    out.archive = positional.front();
    out.files.assign(positional.begin() + 1, positional.end());

    // From here on an option counts as given when its field differs from its default. Options
    // without a check below, such as -m, -j, -y and -q, are accepted with every archive command.
    const Command c = out.command;
    if (out.askPassword && !out.passwordFile.empty()) {
        error = "-p and --password-file exclude each other";
        return false;
    }
    if (writes(c) && out.files.empty()) {
        error = "no files given";
        return false;
    }
    if (c == Command::Delete && out.files.empty()) {
        error = "no entries given to delete";
        return false;
    }
    if (!out.targetDir.empty() && c != Command::Extract && c != Command::ExtractPaths) {
        error = "-d is for x and e";
        return false;
    }
    if ((out.volumeSize > 0 || out.sfx) && c != Command::Add) {
        error = "--volume-size and --sfx are for a";
        return false;
    }
    // Only Add gets this far with either option, since the check before has refused the other
    // commands.
    if (out.volumeSize > 0 && out.sfx) {
        error = "--volume-size and --sfx exclude each other";
        return false;
    }
    if (!out.commentFile.empty() && !writes(c)) {
        error = "--comment is for a, f and u";
        return false;
    }
    if (!out.setComment.empty() && c != Command::Comment) {
        error = "--set is for c";
        return false;
    }
    if (out.raw && c != Command::Comment) {
        error = "--raw is for c";
        return false;
    }
    if ((out.verbose || out.json) && c != Command::List) {
        error = "-v and --json are for l";
        return false;
    }
    if (out.verbose && out.json) {
        error = "-v and --json exclude each other";
        return false;
    }
    // No entry means the archive comment, one means that entry's file comment.
    if (c == Command::Comment && out.files.size() > 1) {
        error = "c takes at most one entry";
        return false;
    }
    if ((out.recurse || out.deleteAfter) && !writes(c)) {
        error = "-r and --delete-after are for a, f and u";
        return false;
    }
    return true;
}

// The text is a raw string literal: its line breaks and indentation are printed as they stand, and
// a closing parenthesis followed directly by a double quote would end it early. It has static
// storage, so the caller frees nothing.
const char* helpText() {
    return R"(Usage: qub                                  start the full-screen QUB
       qub COMMAND ARCHIVE [FILES...] [OPTIONS]

Commands:
  a   add files to the archive (created when it does not exist)
  f   freshen: replace entries whose files on disk are newer
  u   update: freshen, and add the files not yet stored
  x   extract with the stored paths
  e   extract without paths, every file into the target directory
  t   test the checksums of the entries
  l   list the entries with the archive window's columns and totals;
      -v adds each entry's stored path, method, checksum and flags,
      --json gives the listing as JSON for scripts
  d   delete the entries named by FILES (patterns such as *.TXT)
  c   show the archive comment, or with an entry the file comment;
      as UTF-8 (--raw: the stored code page 437 bytes); --set FILE stores
      FILE ("-": standard input), UTF-8 text, as that comment in code
      page 437 with CR LF line ends (--raw: its bytes as they are)

FILES are host paths for a, f and u (docs/My Report.txt), stored under
their 8.3 names; for x, e, t, l, d and c they are entry patterns (NAME.EXT
or DIR\NAME.EXT with * and ?); without them x, e and t take every entry.

Options:
  -m s|f|l|n|m          method: *NO* Compression, Stupid, Little, Normal
                        (the default), Mama Meia
  -j N                  compress, test and extract with N threads (default:
                        QUB_THREADS, else every core); the archive and the
                        files are the same on any number
  -p                    ask for the password on the terminal, without echo
                        (twice when it makes or extends an archive)
  --password-file FILE  read the password from the first line of FILE
                        (UTF-8 text of at most 12 code page 437 characters)
  -d DIR                target directory for x and e (default: here),
                        created with its parents when missing
  -r                    recurse into directories given to a, f and u
  -y                    overwrite existing files without asking
  --delete-after        delete the files once they are stored
  --comment FILE        store FILE as the archive comment (a, f, u)
  --volume-size N       a: write a multiple-volume set into one directory,
                        SET.QUB, SET.001, ... each at most N bytes (N > 20000,
                        at most 999 volumes)
  --sfx                 a: write a self-extracting file (QUBSFX.OVL + archive)
  -q                    quiet: nothing but errors (no file lines, no progress)
  --help                this text
  --version, -V         the version of qub

l, t, x and e also read self-extracting files.
Exit codes: 0 success, 1 a file failed its checksum or could not be read or
written (or the archive could not be used), 2 usage error.
)";
}

// Starting with a std::string makes each + join text. The line end is included, as it is in
// helpText.
std::string versionText() {
    return std::string("qub (QUB) ") + QUB_VERSION + "\n";
}

}  // namespace cli
