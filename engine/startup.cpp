// Start-up and dispatch of the engine overlay.
#include "engine/startup.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/archive_format.h"
#include "common/archive_lock.h"
#include "common/archive_start.h"
#include "common/disk_error.h"
#include "common/request_file.h"
#include "engine/break_signals.h"
#include "engine/commands.h"
#include "engine/core/checksum.h"
#include "engine/multi_volume.h"
#include "engine/progress_screen.h"
#include "engine/self_extract.h"
#include "platform/screen/crt.h"
#include "platform/screen/screen.h"

namespace engine {

namespace {

// The verb's command; null for a verb the engine does not run.
using Command = void (*)(EngineState&);
// A new EngineCommand needs a case here: dispatch calls the result without testing it and relies
// on engineVerb to let through only verbs that have a command.
Command commandOf(qub::EngineCommand command) {
    switch (command) {
        case qub::EngineCommand::Add:
            return addCommand;
        case qub::EngineCommand::Freshen:
            return freshenCommand;
        case qub::EngineCommand::Update:
            return updateCommand;
        case qub::EngineCommand::Extract:
            return extractCommand;
        case qub::EngineCommand::Test:
            return testCommand;
        case qub::EngineCommand::MultiVolume:
            return multiVolumeCommand;
        case qub::EngineCommand::ExtractMultiVolume:
            return extractMultiVolumeCommand;
        case qub::EngineCommand::SelfExtract:
            return selfExtractCommand;
        case qub::EngineCommand::None:
            break;
    }
    return nullptr;
}

// The verb of the request when the engine runs it, else null.
const qub::VerbInfo* engineVerb(const EngineState& s) {
    const qub::VerbInfo* v = qub::findVerb(s.verb);
    return v != nullptr && v->engine() ? v : nullptr;
}

// The box comes first, while the display is still up, then the plain screen. It must not return,
// because the switch in runEngine has no break after calling it. std::exit does not unwind
// runEngine's locals.
[[noreturn]] void notArchiveExit(EngineState& s) {
    s.progress->errorBox(qub::engineNotArchiveText(s.archiveShortName));
    qub::plainScreen();
    std::exit(1);
}

}  // namespace

// Reads all header records before it sets any field from them, so a failed read returns its error
// with the verb, paths and options unchanged. On success the request stays open behind its header,
// ready for the command to read on.
int readRequest(EngineState& s) {
    int rc = s.request.open(s.requestPath, qub::RecordFile::Mode::ReadWrite);
    if (rc != 0) return rc;
    std::string records[qub::kHeaderRecords];
    // Declared after the array, so it is destroyed before it and still finds the record's string,
    // on the early returns as well.
    dos::WipedAtEnd passwordRecord(records[5]);
    for (std::string& r : records) {
        rc = s.request.read(r);
        if (rc != 0) return rc;
    }
    s.verb = records[0];
    s.archivePath = records[1];
    s.targetDir = records[2];
    qub::NumbersRecord numbers = qub::parseNumbersRecord(records[3]);
    s.selectedFiles = numbers.count;
    s.selectedBytes = static_cast<std::uint32_t>(numbers.bytes);
    s.fileTypeFlags = numbers.fileTypeFlags;
    s.searchAttr = (s.fileTypeFlags & qub::kFileTypeHiddenSystem) != 0 ? dos::kSearchWithHidden
                                                                       : dos::kSearchNormal;
    qub::OptionsRecord options = qub::parseOptionsRecord(records[4]);
    s.method = options.method;
    s.deleteAfter = options.deleteAfter;
    s.queryOverwrite = options.queryOverwrite;
    // Cut to the maximum length before the key is derived, so characters beyond it have no effect
    // on the key.
    s.password = records[5].substr(0, qub::kMaxPasswordLength);
    if (!s.password.empty()) dos::keepFromDumps();
    s.passwordKey = core::derivePasswordKey(s.password);
    // The highest index used, so kHeaderRecords must be at least 7.
    s.commentFile = records[6];
    return 0;
}

// Runs twice: runEngine needs the request's path before anything is read, and runRequest repeats
// it once the archive path is known, to get the drive and the short name.
void deriveNames(EngineState& s) {
    s.requestPath = qub::workFilePath(s.workDir, qub::kRequestFileName);
    s.tempArchivePath = qub::workFilePath(s.workDir, qub::kTempArchiveName);
    s.deletionListPath = qub::workFilePath(s.workDir, qub::kDeletionListName);
    dos::PathParts parts = dos::splitPath(s.archivePath);
    // An empty path gives '@', which is 0x40 and so becomes drive 0; "c:" is folded to 'C' and
    // becomes 3.
    char drive = s.archivePath.empty() ? '@' : s.archivePath[0];
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
    s.archiveDrive = drive - 0x40;
    s.archiveShortName = parts.name + parts.ext;
    // A name with an empty extension loses its point: "DATA." is shown as "DATA".
    if (!s.archiveShortName.empty() && s.archiveShortName.back() == '.')
        s.archiveShortName.pop_back();
}

// Finds out whether the verb reads, rebuilds or writes in place, and opens or creates the archive
// to suit. `error` holds a DOS code only with Failed; Busy and NotArchive come back with 0. Opened
// can also mean that no file is open, when a rebuilding command finds none under the name.
ArchiveProbe openArchiveForCommand(EngineState& s, int& error) {
    error = 0;
    const qub::VerbInfo* v = qub::findVerb(s.verb);
    const bool reading = v != nullptr && v->archive == qub::ArchiveUse::Read;
    // Add, freshen and update write a new archive beside its name, and so
    // do a multiple-volume set each of its volumes and a self-extracting
    // file whose stub qub gave.
    const bool rebuilding =
        v != nullptr &&
        (v->command == qub::EngineCommand::Add || v->command == qub::EngineCommand::Freshen ||
         v->command == qub::EngineCommand::Update ||
         v->command == qub::EngineCommand::MultiVolume ||
         (v->command == qub::EngineCommand::SelfExtract && s.stubGiven));
    // Taken before the file is looked for, so that what is found is judged under the lock. Reading
    // commands take no lock, and only Busy stops the others.
    if (!reading && s.archiveLock.acquire(s.archivePath) == qub::LockResult::Busy)
        return ArchiveProbe::Busy;
    dos::SearchRec rec;
    if (dos::findFirst(s.archivePath, dos::kArchive, rec) != 0) {
        s.archiveExisted = false;
        // A reading command has nothing to read, and a rebuilding one writes
        // its new archive beside the name: neither leaves an empty archive
        // in its place.
        if (reading)
            error = dos::kFileNotFound;
        else if (!rebuilding)
            error = s.archive.create(s.archivePath);
        return error == 0 ? ArchiveProbe::Opened : ArchiveProbe::Failed;
    }
    error = s.archive.open(s.archivePath, reading ? dos::OpenMode::Read : dos::OpenMode::ReadWrite);
    if (error != 0) return ArchiveProbe::Failed;
    // Too short to hold even an archive header. The size is the one findFirst reported.
    if (rec.size < static_cast<std::int64_t>(qub::kArchiveHeaderSize))
        return ArchiveProbe::NotArchive;
    s.archiveExisted = true;
    // A self-extracting file is read from the archive behind its stub; the
    // entries' offsets in the request are those of the whole file.
    if (reading && s.archiveBase == 0) {
        std::uint8_t magic[2] = {};
        std::size_t got = 0;
        // Two bytes with the archive tag mean an ordinary archive, which starts at 0. Only a file
        // that begins otherwise is searched for an archive further in.
        if (s.archive.read(magic, sizeof magic, got) == 0 && got == sizeof magic &&
            !qub::startsWithArchiveTag(magic, got)) {
            const std::int64_t start = qub::archiveStartOf(s.archive);
            // Without a start found the base stays 0 and the probe still reports Opened, so this
            // step does not reject the file.
            if (start > 0) s.archiveBase = static_cast<std::uint64_t>(start);
        }
        // The look at the tag moved the position; the command gets the file at its beginning.
        error = s.archive.seek(0);
        if (error != 0) return ArchiveProbe::Failed;
    }
    return ArchiveProbe::Opened;
}

bool dispatch(EngineState& s) {
    const qub::VerbInfo* v = engineVerb(s);
    if (v == nullptr) return false;
    // A verb that does not use stored paths leaves the flag as it was.
    if (v->paths != qub::StoredPaths::NotUsed)
        s.pathsIgnored = v->paths == qub::StoredPaths::Ignored;
    // Must be set before the command runs, since the command is called with this state.
    if (v->command == qub::EngineCommand::Test) s.testMode = true;
    commandOf(v->command)(s);
    return true;
}

RunResult runRequest(EngineState& s) {
    s.criticalCancelled = false;
    // Installed before the request is read, so a disk error there can already be retried. It holds
    // `s` by reference and calls its progress, so both must be in place while it can be called.
    dos::setCriticalErrorHandler([&s](int code, char) {
        return s.progress->askRetry(code) ? dos::CriticalAction::Retry
                                          : dos::CriticalAction::Cancel;
    });

    RunResult r;
    r.error = readRequest(s);
    if (r.error != 0) {
        r.stop = RunStop::Request;
        return r;
    }
    deriveNames(s);

    // For a verb the engine does not run, no archive is locked, opened or created; dispatch then
    // does nothing and the run ends with RunStop::None.
    if (engineVerb(s) != nullptr) {
        switch (openArchiveForCommand(s, r.error)) {
            case ArchiveProbe::Opened:
                break;
            case ArchiveProbe::NotArchive:
                r.stop = RunStop::NotArchive;
                return r;
            case ArchiveProbe::Busy:
                r.stop = RunStop::Busy;
                s.request.close();
                return r;
            case ArchiveProbe::Failed:
                r.stop = RunStop::Archive;
                return r;
        }
    }

    dispatch(s);
    // The command has returned by now, so its files can be closed and the password and its key,
    // which it may have needed to the end, cleared.
    s.archive.close();
    s.output.close();
    s.request.close();
    dos::wipe(s.password);
    s.passwordKey.fill(0);
    return r;
}

int runEngine(int argc, const char* const* argv) {
    qub::OverlayArguments args;
    // Checked before the screen is set up, so the message goes out as plain text.
    if (!qub::parseOverlayArguments(argc, argv, args)) {
        std::printf("\n%s\n", qub::kIncorrectStartText.data());
        return 1;
    }

    screen::init(false);
    // Comes before endWithParent, so that the SIGHUP asked for there finds the break handling in
    // place.
    installBreakSignals();
    // Started by the launcher: when it dies, SIGHUP ends this run as a break.
    dos::endWithParent(SIGHUP);
    EngineState s;
    // Holds a reference to `s` while `s` points back to it; being declared second, it is destroyed
    // first. The pointer has to be set before runRequest, whose error handler uses it.
    ProgressScreen progress(s);
    s.progress = &progress;
    s.startDir = args.startDir;
    s.workDir = args.workDir;
    s.programDir = args.programDir;
    // Needed here for requestPath alone; the names taken from the archive path are set again after
    // the request is read.
    deriveNames(s);

    const RunResult r = runRequest(s);
    switch (r.stop) {
        case RunStop::None:
            break;
        case RunStop::NotArchive:
            notArchiveExit(s);
        case RunStop::Busy:
            // A refusal like the others: the box, then back to the shell with
            // nothing changed.
            s.progress->errorBox(qub::archiveBusyText(s.archiveShortName));
            break;
        case RunStop::Request:
        case RunStop::Archive:
            qub::ioErrorExit(r.error, s.criticalCancelled);
    }
    return 0;
}

}  // namespace engine
