// The work-file protocol between the launcher, the shell and the engine: the
// overlay command line, the work-file names, and the request file with its
// eight fixed records (verb, archive, target directory, numbers, options,
// password, comment file, file mask) followed by one item per file or entry.
//
// One function builds and one parses each record. The shell writes a whole
// Request with writeRequestFile; the launcher reads the first record; the
// engine reads records 1 to 8 and walks the items, blanking those it has
// handled; the shell reads records 1 to 8 back at its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/record_file.h"

namespace qub {

// ---- Command line and work files -------------------------------------------

// The fourth argument both overlays insist on.
constexpr std::string_view kStartToken = "QBTK";
constexpr std::size_t kOverlayArgumentCount = 4;

// What an overlay started without the launcher's arguments writes to the
// terminal (no screen is set up for it), with an empty line before it.
constexpr std::string_view kIncorrectStartText = " Incorect start of program!";

// The box (shell) or message (qub) of a command that finds no item to work on.
constexpr std::string_view kNothingSelectedText = "There is not any Selected file";

struct OverlayArguments {
    std::string startDir;    // e.g. C:\WORK
    std::string workDir;     // the run's private work directory, ending in '\'
    std::string programDir;  // ending in '\'
};

// The four arguments as the launcher passes them (start token last).
std::vector<std::string> buildOverlayArguments(const OverlayArguments& a);
// True when exactly four arguments follow the program name and the fourth
// is the start token; the first three are cut to 79 characters.
bool parseOverlayArguments(int argc, const char* const* argv, OverlayArguments& out);

constexpr std::string_view kRequestFileName = "rqstfQUB.&&&";
constexpr std::string_view kTempArchiveName = "tmpaQUB.&&&";
constexpr std::string_view kDeletionListName = "delfQUB.&&&";
constexpr std::string_view kCommentFileName = "Comment.&&&";
constexpr std::string_view kWorkFileExtension = ".&&&";

// workDir (ending in '\') followed by the name.
std::string workFilePath(std::string_view workDir, std::string_view name);

// ---- Verbs -------------------------------------------------------------------

// What each verb of record 1 means, in one table: the items it reads from
// the request, how it uses the archive, whether the compression core
// compresses or decodes for it, and which engine command carries it out.
// The engine's start-up, its dispatch and its core set-up all ask here.

enum class ItemKind { None, DiskFiles, EntryOffsets };

// The engine command a verb runs; None for "reset" and "quit", which the
// launcher acts on.
enum class EngineCommand {
    None,
    Add,
    Freshen,
    Update,
    Extract,  // "extract" and "extractpath"; the stored paths decide which
    Test,
    MultiVolume,
    ExtractMultiVolume,
    SelfExtract,
};

// Reading verbs open the archive for reading only and never create it, so
// archives on write-protected media or with the read-only attribute can be
// read; writing verbs open it for reading and writing, or create it empty.
enum class ArchiveUse { None, Read, Write };

// What the compression core does for the verb.
enum class CoreWork { None, Compress, Decode };

// Whether extraction recreates the stored directory paths.
enum class StoredPaths { NotUsed, Ignored, Restored };

struct VerbInfo {
    std::string_view verb;
    ItemKind items;
    EngineCommand command;
    ArchiveUse archive;
    CoreWork core;
    StoredPaths paths;
    bool engine() const { return command != EngineCommand::None; }
};

std::span<const VerbInfo> verbTable();
const VerbInfo* findVerb(std::string_view verb);  // exact, case-sensitive

// The launcher's two tests on record 1: case-sensitive prefixes.
bool isResetRecord(std::string_view record1);
bool isQuitRecord(std::string_view record1);

// ---- Record 4: numbers -------------------------------------------------------

constexpr std::size_t kCountWidth = 5;
constexpr std::size_t kBytesWidth = 9;
constexpr std::size_t kNumberWidth = 5;  // every later column
constexpr std::size_t kNumbersRecordLength = 44;
constexpr std::uint64_t kMaxByteTotal = 999999999;  // nine digits
// A count or focus index of more than five digits travels whole in a tail
// of three ten-column fields after column 44: the count, the directory
// focus and the archive focus.
constexpr std::size_t kWideWidth = 10;
constexpr std::size_t kWideNumbersRecordLength = kNumbersRecordLength + 3 * kWideWidth;

struct NumbersRecord {
    std::uint32_t count = 0;
    std::uint64_t bytes = 0;  // written capped at kMaxByteTotal
    int fileTypeFlags = 0;    // bit 0: hidden and system files included
    int sortKey = 0;
    int sortOrder = 0;
    int dirFocus = 0;
    int archiveFocus = 0;
    int twoColumnFlags = 0;  // bit 0 directory window, bit 1 archive window
};

constexpr int kFileTypeHiddenSystem = 0x01;
constexpr int kTwoColumnDirectory = 0x01;
constexpr int kTwoColumnArchive = 0x02;

// Right-aligned, blank-padded columns; 44 characters. A value too wide for
// its column (only possible for the five-column fields) is cut to its low
// digits so that the later columns never shift; when the count or a focus
// index is cut so, the wide tail follows with all three whole (74
// characters).
std::string buildNumbersRecord(const NumbersRecord& n);
// A column that does not parse (or a record too short for it) gives 0. A
// whole wide tail gives the count and the focus indexes.
NumbersRecord parseNumbersRecord(std::string_view record);

// ---- Record 5: options -------------------------------------------------------

constexpr std::size_t kOptionsRecordLength = 7;
constexpr int kDefaultMethod = 3;  // "n", Normal

struct OptionsRecord {
    int method = kDefaultMethod;     // 0..4
    bool deleteAfter = false;        // " d"
    bool queryOverwrite = false;     // " q"
    bool archiveWindowOpen = false;  // " o"
};

// "s", "f", "l", "n", "m" for method codes 0 to 4.
char methodLetter(int method);
// -1 for any other letter.
int methodFromLetter(char letter);

std::string buildOptionsRecord(const OptionsRecord& o);
// An unknown method letter keeps method 3; only 'd' in column 3, 'q' in
// column 5 and 'o' in column 7 switch their options on.
OptionsRecord parseOptionsRecord(std::string_view record);

// ---- Items -------------------------------------------------------------------

constexpr std::size_t kOffsetItemWidth = 9;

// An entry offset right-aligned in 9 columns.
std::string buildOffsetItem(std::uint32_t offset);
// Leading blanks allowed; false for anything that is not a number.
bool parseOffsetItem(std::string_view item, std::uint32_t& offset);
// A disk file item without its optional leading backslash.
std::string_view diskItemName(std::string_view item);

// ---- The request -------------------------------------------------------------

// The most items one request holds: the numbers record counts them in 16
// bits.
constexpr std::size_t kMaxRequestItems = 65535;
constexpr std::size_t kHeaderRecords = 8;     // records 1 to 8
constexpr std::uint32_t kFirstItemIndex = 8;  // record 9, 0-based
constexpr std::size_t kMaxPasswordLength = 12;

struct Request {
    std::string verb;                // record 1
    std::string archive;             // record 2
    std::string targetDir;           // record 3
    NumbersRecord numbers;           // record 4
    OptionsRecord options;           // record 5
    std::string password;            // record 6
    std::string commentFile;         // record 7
    std::string fileMask = "*.*";    // record 8
    std::vector<std::string> items;  // records 9 onward
};

// The texts of all records in order: 8 header records and the items.
std::vector<std::string> buildRequestRecords(const Request& r);
// False when fewer than 8 records are given.
bool parseRequestRecords(const std::vector<std::string>& records, Request& out);
// Parses a whole request file image (a partial last record is ignored).
bool parseRequestBytes(const std::uint8_t* data, std::size_t size, Request& out);

// Creates the file anew (mode 0600) and writes every record. 0 or DOS code.
int writeRequestFile(const std::string& dosPath, const Request& r);
// Reads records 1 to 8 and, with `withItems`, every item. A file shorter
// than 8 records fails with kReadPastEnd. 0 or DOS code.
int readRequestFile(const std::string& dosPath, Request& out, bool withItems = true);
// The launcher's read: the first record only. 0 or DOS code.
int readFirstRecord(const std::string& dosPath, std::string& record1);
// Overwrites item `itemIndex` (0-based among the items) with an empty
// record, so that a second pass skips it.
int blankItem(RecordFile& file, std::uint32_t itemIndex);

// ---- Deletion list -----------------------------------------------------------

// Appends an item, exactly as it stood in the request file, to the list
// (created mode 0600 on the first call). 0 or DOS code.
int appendDeletionItem(RecordFile& list, const std::string& dosPath, std::string_view item);

}  // namespace qub
