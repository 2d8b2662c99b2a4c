// The command line's commands run in this process, where the DOS layer's
// own counters can be read and a command's batch size can be set: extracting
// many files into one directory reads the directory no more often than
// extracting a few, and the names of the files already there stay as they
// were; a command of many files runs in batches with the archive of
// successive commands.
#include "cli/front_end.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/engine/engine_sandbox.h"

namespace {

using enginetest::Sandbox;

using Names = std::vector<std::pair<std::string, std::string>>;

int run(const Sandbox& box, cli::CliOptions o) {
    if (::chdir(box.c("").c_str()) != 0) return -1;
    o.method = 0;
    o.overwrite = true;
    return cli::runCommand(o);
}

// Adds `count` files (every fifth under a long name) below SRC, then
// extracts them with paths into OUT, where long-named files already stand.
// Returns the directory reads of the extraction.
std::uint64_t extractionReads(int count, Names& before, Names& after, Names& fresh) {
    Sandbox box;
    for (int i = 0; i < count; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, i % 5 ? "src/f%04d.txt" : "src/Long name %04d.txt", i);
        box.write(box.c(name), std::string(static_cast<std::size_t>(100 + i), 'x'));
    }
    for (const char* n : {"My Report.txt", "My Report.txt.bak", "Long name 0000.txt", "b.txt"})
        box.write(box.c(std::string("out/src/") + n), "already here");
    cli::CliOptions add;
    add.command = cli::Command::Add;
    add.archive = "a.qub";
    add.files = {"src"};
    add.recurse = true;
    EXPECT_EQ(run(box, add), 0);
    // Past the moment in which a listing just read is read once more.
    ::usleep(100000);
    EXPECT_EQ(dos::dosNamesOf(box.c("out/src"), before), 0);

    cli::CliOptions x;
    x.command = cli::Command::ExtractPaths;
    x.archive = "a.qub";
    x.targetDir = "out";
    const std::uint64_t reads = dos::directoryReads();
    EXPECT_EQ(run(box, x), 0);
    const std::uint64_t used = dos::directoryReads() - reads;
    EXPECT_EQ(dos::dosNamesOf(box.c("out/src"), after), 0);
    dos::reinit();
    EXPECT_EQ(dos::dosNamesOf(box.c("out/src"), fresh), 0);
    EXPECT_EQ(box.read(box.c("out/src/f0001.txt")), std::string(101, 'x'));
    return used;
}

TEST(CliFrontEnd, ExtractingManyFilesReadsTheDirectoryNoMoreThanAFewAndKeepsItsNames) {
    Names before, after, fresh;
    const std::uint64_t few = extractionReads(10, before, after, fresh);
    const std::uint64_t many = extractionReads(300, before, after, fresh);
    // Each command reads the directories it meets once (twice where one
    // was made a moment before), whatever the number of files.
    EXPECT_LE(many, few + 2) << "10 files: " << few << " reads, 300 files: " << many;
    EXPECT_LT(many, 20u);
    for (const auto& old : before)
        EXPECT_NE(std::find(after.begin(), after.end(), old), after.end()) << old.first;
    EXPECT_EQ(after, fresh);
    EXPECT_EQ(after.size(), 300u + 3u);
}

// More files than one request holds: the engine's command runs once per
// batch, and the archive is byte for byte the one those successive
// commands give (a file of a later batch replaces the entry of the same
// name that an earlier batch stored).
TEST(CliFrontEnd, AddingMoreFilesThanARequestHoldsGivesTheArchiveOfSuccessiveCommands) {
    Sandbox box;
    const std::vector<std::string> files = {"d1/a.txt", "b.txt", "d2/a.txt", "c.txt",
                                            "d3/a.txt", "e.txt", "f.txt"};
    for (const std::string& f : files) {
        box.write(box.c(f), "contents of " + f + std::string(200, 'z'));
        box.touch(box.c(f), 1700000000);
    }
    for (const char* verb : {"add", "update"}) {
        const cli::Command command = verb[0] == 'a' ? cli::Command::Add : cli::Command::Update;
        cli::CliOptions o;
        o.command = cli::Command::Add;
        o.archive = "base.qub";
        o.files = {"b.txt", "f.txt"};
        ::unlink(box.c("base.qub").c_str());
        ASSERT_EQ(run(box, o), 0);
        const std::string base = box.read(box.c("base.qub"));
        box.write(box.c("whole.qub"), base);
        box.write(box.c("steps.qub"), base);

        o.command = command;
        o.archive = "whole.qub";
        o.files = files;
        if (::chdir(box.c("").c_str()) != 0) FAIL();
        o.method = 0;
        o.overwrite = true;
        ASSERT_EQ(cli::runCommand(o, 3), 0) << verb;
        o.archive = "steps.qub";
        for (std::size_t first = 0; first < files.size(); first += 3) {
            o.files.assign(
                files.begin() + static_cast<std::ptrdiff_t>(first),
                files.begin() + static_cast<std::ptrdiff_t>(std::min(files.size(), first + 3)));
            ASSERT_EQ(run(box, o), 0) << verb;
        }
        EXPECT_EQ(box.read(box.c("whole.qub")), box.read(box.c("steps.qub"))) << verb;
        EXPECT_NE(box.read(box.c("whole.qub")), base);
    }
}

}  // namespace
