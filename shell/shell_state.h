// The shell's one state record and the fixed-width records it travels in.
//
// The shell keeps everything that survives from one visit to the next in a
// ShellState owned by main. Between engine runs it travels in records 2 to 8
// of the request file; the options the user saves go to the four records of
// the configuration file. This unit turns the state into those records and
// back, with no files or screens involved, so the column rules can be tested
// on their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"

namespace shell {

// Compression methods 0 to 4 and the letters that stand for them in the
// options records.
constexpr int kMethodCount = 5;
constexpr int kDefaultMethod = 3;
constexpr char kMethodLetters[kMethodCount + 1] = "sflnm";

// DOS search attributes for the file pass of the directory listing.
constexpr std::uint8_t kListNormal = dos::kSearchNormal;
constexpr std::uint8_t kListWithHidden = dos::kSearchWithHidden;

constexpr std::size_t kPathMax = 79;
constexpr std::size_t kPasswordMax = 12;
constexpr const char* kDefaultMask = "*.*";

// Bits of the column setting.
constexpr std::uint16_t kTwoColumnsDirectory = 0x0001;
constexpr std::uint16_t kTwoColumnsArchive = 0x0002;

struct ShellState {
    // From the command line.
    std::string startDir, workDir, programDir;
    // The DOS current directory of the current drive, read again after every
    // change; not saved.
    std::string currentDir;
    std::string targetDir;
    std::string archiveName;  // empty for none
    // Where the archive starts in that file: 0, or the length of the stub of
    // a self-extracting file (found again whenever the archive is opened).
    std::uint64_t archiveBase = 0;
    bool archiveOpen = false;
    int method = kDefaultMethod;
    bool deleteAfter = false;
    bool queryOverwrite = true;
    std::uint16_t hiddenSystem = 0;  // bit 0: list hidden and system files
    std::uint8_t listAttr = kListNormal;
    std::uint16_t sortKey = 0;    // 0 to 6
    std::uint16_t sortOrder = 0;  // 0 ascending, 1 descending
    std::uint16_t columns = 0;    // kTwoColumnsDirectory | kTwoColumnsArchive
    // Focused line indexes, whole: a list may hold more than 65535 lines.
    std::uint32_t dirFocus = 0;
    std::uint32_t arcFocus = 0;
    std::string password;  // at most 12 characters
    std::string commentFile;
    std::string fileMask = kDefaultMask;
    // Written to the request, never read back. The count is the true number
    // of selected files (it does not wrap past 65535).
    std::uint32_t selCount = 0;
    std::int32_t selBytes = 0;
    // The directory window's options word, taken when it is inserted.
    std::uint16_t savedDirOptions = 0;

    // Work files in the work directory.
    std::string requestFile, tempArchive, deleteList;
    // Set when the state came from a request file; record 1 is kept.
    bool restored = false;
    std::string lastRequest;
};

// True for the request verbs whose engine command stores the comment file
// as the archive comment: add, freshen, update, MVA and SEA.
bool storesCommentFile(std::string_view verb);

// Every item to its default, the three directories from the command line
// (each cut to 79 characters), the target directory the start directory,
// and the work file names bound.
void setDefaults(ShellState& st, std::string_view startDir, std::string_view workDir,
                 std::string_view programDir, std::string_view currentDir);

// The listing attribute that goes with a hidden/system setting.
std::uint8_t listAttrFor(std::uint16_t hiddenSystem);

char methodLetter(int method);
// The method for an options letter; any other letter gives the default.
int methodFromLetter(char letter);

// A decimal field of `width` characters starting at 1-based `pos`: leading
// blanks are allowed; an empty field, any other character, or a value
// outside 0 to 65535 reads as 0. Positions past the end of the text are
// empty.
std::uint16_t parseNumberField(std::string_view text, std::size_t pos, std::size_t width);

// Takes records 1 to 8 of a request file (records[0] is the verb). Items
// past record 8 are ignored; records that are missing keep their settings.
// The comment file is not taken back after a verb that stored it.
void restoreFromRequest(ShellState& st, const std::vector<std::string>& records);

// The seven records that follow the verb: archive name, target directory,
// numbers, options, password, comment file, file mask. The focus fields and
// the " o" flag come from the windows as they are at that moment.
struct WindowSnapshot {
    std::uint32_t dirFocus = 0;
    std::uint32_t arcFocus = 0;  // 0 when no archive window is open
    bool archiveWindowOpen = false;
};
std::vector<std::string> stateRecords(const ShellState& st, const WindowSnapshot& windows);

// Record 4 of the request: count in 5, bytes in 9 (kept within nine digits),
// then hidden/system, sort key, sort order, directory focus, archive focus
// and columns in 5 each.
std::string numbersRecord(const ShellState& st, std::uint32_t dirFocus, std::uint32_t arcFocus);
// Record 5 of the request: method letter, " d", " q", " o" or blanks.
std::string optionsRecord(const ShellState& st, bool archiveWindowOpen);

// The configuration file: four records (numbers, options, an empty password
// record, the file mask). The password is never written there.
std::vector<std::string> configRecords(const ShellState& st);
// Reads up to four configuration records; missing ones keep the defaults.
void applyConfig(ShellState& st, const std::vector<std::string>& records);

// The rules of the Password and Filemask dialogs for what the user typed.
std::string passwordFromInput(std::string_view text);
std::string maskFromInput(std::string_view text);

}  // namespace shell
