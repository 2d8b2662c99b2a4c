// The self-extractor's work: every entry of the archive that starts at a
// given offset of an open file is restored below the current directory with
// its stored path, the way the engine's extraction does it.
//
// Stored paths and names are outside input: they are mapped to names DOS
// takes as the engine maps them (engine/safe_names.h: every refused byte as
// "_", "." and ".." components and a drive or root dropped), spelled in lower
// case, and nothing is written through a symbolic link. An entry that cannot
// be restored (no name, a directory or a dangling link in the way, this
// program's own file as its destination) is named on its line with the
// reason and the next one is restored. Each file is decoded into a sibling
// temporary file ("NAME.&&&") that replaces the destination only after its
// checksum proved right, so a bad entry never destroys a good file.
//
// The questions (replace a file, the password) and the output lines go
// through Console, which the program implements on the terminal and the
// tests in memory.
#pragma once

#include <cstdint>
#include <string>

namespace sfx {

enum class ReplaceAnswer { Yes, No, All, Quit };

class Console {
  public:
    virtual ~Console() = default;
    // True when there is a terminal to ask on.
    virtual bool interactive() const = 0;
    // Asked before an existing file is replaced (interactive only).
    virtual ReplaceAnswer askReplace(const std::string& name) = 0;
    // Asks for the password without echo (interactive only); false when
    // none was given.
    virtual bool askPassword(std::string& password) = 0;
    // One line of output (without its line end).
    virtual void line(const std::string& text) = 0;
    // True once the user asked the program to stop (a signal).
    virtual bool interrupted() = 0;
};

struct Options {
    bool replaceAll = false;  // -y: replace existing files without asking
};

struct Summary {
    int extracted = 0;
    int failed = 0;   // bad checksum, no password, unwritable, damaged
    int skipped = 0;  // existing files kept
};

// Exit codes of the program.
constexpr int kExitOk = 0;
constexpr int kExitSomeFailed = 1;  // at least one file was not restored
constexpr int kExitNoArchive = 2;   // nothing usable at the offset, or bad use

// The texts a user sees.
constexpr const char* kCrcOk = "   CRC OK";
constexpr const char* kBadCrc = "   Bad CRC! File not extracted.";

// Host name of an entry's name and extension: every byte DOS refuses as "_",
// lower case, no point when the extension is empty; never "." or "..", and
// empty only for an entry without a name (which is not restored).
std::string hostFileName(const std::string& name, const std::string& ext);
// Host directory path ("sub/deep/", or empty) of a stored path.
std::string hostDirPath(const std::string& storedPath);

// Extracts the archive at `offset` of `fd`. Returns one of the exit codes.
int extractArchive(int fd, std::int64_t offset, const Options& options, Console& console,
                   Summary& summary);

}  // namespace sfx
