// The qub command line parser: what is accepted and the usage errors.
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table. errorPart is searched for only when ok is false, so accepted rows leave it
// empty.
struct Case {
    std::vector<const char*> args;  // after "qub"
    bool ok;
    std::string errorPart;  // a part of the message for a usage error
};

TEST(CliOptions, AcceptsTheCommandsAndRefusesBadUse) {
    // Rows come in near pairs that pin a limit: --volume-size 20001 is accepted and 20000 refused,
    // so the bound itself is too small. A new option needs a row for its own command and one for a
    // command that must refuse it.
    const Case cases[] = {
        {{}, true, ""},
        {{"--help"}, true, ""},
        {{"--version"}, true, ""},
        {{"-V"}, true, ""},
        {{"l", "x.qub", "-v"}, true, ""},
        {{"l", "x.qub", "--json"}, true, ""},
        {{"c", "x.qub", "--raw"}, true, ""},
        {{"x", "x.qub", "-q"}, true, ""},
        {{"l", "x.qub", "-v", "--json"}, false, "exclude"},
        {{"t", "x.qub", "--json"}, false, "are for l"},
        {{"c", "x.qub", "--raw", "--set", "f"}, true, ""},
        {{"l", "x.qub", "--raw"}, false, "--raw is for"},
        {{"a", "x.qub", "f.txt", "-m", "m", "-r", "--delete-after"}, true, ""},
        {{"x", "x.qub", "-d", "out", "-y"}, true, ""},
        {{"a", "s.qub", "f", "--volume-size", "20001"}, true, ""},
        {{"c", "x.qub", "A.TXT", "--set", "-"}, true, ""},
        {{"q", "x.qub"}, false, "unknown command"},
        {{"a"}, false, "missing archive"},
        {{"a", "x.qub"}, false, "no files"},
        {{"d", "x.qub"}, false, "no entries"},
        {{"a", "x.qub", "f", "-m", "z"}, false, "-m takes"},
        {{"a", "x.qub", "f", "-m"}, false, "needs a value"},
        {{"a", "s.qub", "f", "--volume-size", "20000"}, false, "more than 20000"},
        {{"a", "s.qub", "f", "--volume-size", "12k"}, false, "number of bytes"},
        {{"x", "s.qub", "--volume-size", "30000"}, false, "are for a"},
        {{"a", "s.qub", "f", "--sfx", "--volume-size", "30000"}, false, "exclude"},
        {{"a", "x.qub", "f", "-d", "out"}, false, "-d is for"},
        {{"t", "x.qub", "--password=secret"}, false, "no password on the command line"},
        {{"t", "x.qub", "-p", "--password-file", "pw"}, false, "exclude"},
        {{"l", "x.qub", "-r"}, false, "-r and --delete-after"},
        {{"c", "x.qub", "A", "B"}, false, "at most one"},
        {{"a", "x.qub", "f", "--bogus"}, false, "unknown option"},
    };
    for (const Case& c : cases) {
        // The program name goes in by hand because the rows start after it. No null pointer ends
        // the list, so the parser has to go by the count it is given.
        std::vector<const char*> argv{"qub"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Fresh options and a fresh message for each row, so nothing set by an earlier row can
        // make a later one pass.
        cli::CliOptions o;
        std::string error;
        bool ok = cli::parseCommandLine(static_cast<int>(argv.size()), argv.data(), o, error);
        // The first row has no arguments, and args[0] would read past the end of its empty vector.
        std::string shown = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(ok, c.ok) << shown << " " << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        }
    }
}

TEST(CliOptions, ReadsValuesAndKeepsFilesInOrder) {
    const char* argv[] = {"qub", "a", "b.qub", "one", "-m", "s", "--", "-two", "--comment", "c"};
    cli::CliOptions o;
    std::string error;
    // The count is written by hand and must match the ten strings of argv. Method letter s is
    // index 0 of the letters "sflnm", hence method 0 below.
    ASSERT_TRUE(cli::parseCommandLine(10, argv, o, error)) << error;
    EXPECT_EQ(o.command, cli::Command::Add);
    EXPECT_EQ(o.archive, "b.qub");
    EXPECT_EQ(o.method, 0);
    // After "--" everything is a file, even what looks like an option.
    EXPECT_EQ(o.files, (std::vector<std::string>{"one", "-two", "--comment", "c"}));
}

}  // namespace
