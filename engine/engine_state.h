// The engine's one state record: what the start-up reads from the command
// line and the request file, what the commands count while they run, and the
// few flags the critical-error handler shares with the error path.
//
// The program's main owns one EngineState and passes it by reference to the
// start-up, the progress display and the command that runs. A front end that
// drives the commands without the full-screen shell fills the same record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/archive_lock.h"
#include "common/record_file.h"
#include "platform/dos/dos.h"

namespace engine {

class Progress;

constexpr int kDefaultMethod = 3;

struct EngineState {
    // Command line, arguments 1 to 3.
    std::string startDir, workDir, programDir;

    // Request records 1 to 7 (record 8, the file mask, is read and not used).
    std::string verb;
    std::string archivePath;
    std::string targetDir;
    std::uint32_t selectedFiles = 0;  // the true count, more than 65535 too
    std::uint32_t selectedBytes = 0;
    int fileTypeFlags = 0;
    std::uint8_t searchAttr = dos::kSearchNormal;  // kSearchWithHidden with hidden and system files
    int method = kDefaultMethod;
    bool deleteAfter = false;
    bool queryOverwrite = true;
    std::string password;  // at most 12 characters; never shown or logged
    std::array<std::uint8_t, 4> passwordKey{};
    std::string commentFile;

    // Derived from the archive path.
    int archiveDrive = 0;  // 1 for A:
    std::string archiveShortName;
    bool archiveExisted = false;

    // Where the archive starts in its file: 0, or the stub's length when a
    // reading command opens a self-extracting file. Entry offsets stay file
    // positions either way.
    std::uint64_t archiveBase = 0;
    // Above 0: a multiple-volume set is written into one directory without
    // disk prompts, each volume at most this many bytes.
    std::int64_t volumeSize = 0;
    // Set by qub: the self-extractor stub a "SEA" archive is written behind,
    // and the host mode of the finished file. Without it the stub is the
    // copy the shell made under the archive's name.
    bool stubGiven = false;
    std::string stub;
    unsigned stubMode = 0;

    // Set by the dispatcher.
    bool pathsIgnored = false;
    bool testMode = false;
    // Set by qub: the set that "extractmva" names is tested, not extracted.
    bool testSet = false;

    // Work files, each the work directory and its name.
    std::string requestPath, tempArchivePath, deletionListPath;
    // Device and inode of the archive and the work files, taken when the
    // first file is stored (by then each exists, and none is made anew
    // while the command stores files), so that a source file is told from
    // them without resolving four paths for every file.
    std::vector<dos::FileId> workFileIds;
    bool workFileIdsTaken = false;

    // Files of the run: the archive as named in the request, the file a
    // compressing command writes (the temporary archive or, for a new archive
    // on a hard disk, the archive itself), the request file and the deletion
    // list.
    dos::File archive;
    // Held by a writing command from before it reads the archive until the
    // run ends, after the new archive took its place.
    qub::ArchiveLock archiveLock;
    dos::File output;
    std::string outputPath;
    // The output is a new archive written beside its name (see
    // dos::File::createSibling), put in place when complete.
    bool outputIsSibling = false;
    qub::RecordFile request;
    qub::RecordFile deletionList;

    // Counters of the progress display. The file count is held whole; the
    // byte total is the original's 32-bit number; the percent bar computes
    // in 64 bits.
    std::uint32_t processedFiles = 0;
    std::uint32_t processedBytes = 0;

    // Files the command had to leave out (unreadable, too large, the archive
    // itself); reported in one box at the end.
    unsigned filesNotStored = 0;

    bool userBreak = false;
    bool criticalCancelled = false;
    // Cursor inside the log window, kept by whoever leaves it.
    int savedCol = 1, savedRow = 1;

    Progress* progress = nullptr;
};

}  // namespace engine
