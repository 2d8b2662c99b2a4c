// The "SEA" command: the archive appended behind the self-extractor stub.
//
// The shell has copied the stub to the ".EXE" name (qub hands it over
// instead). The file is made whole beside that name and takes it only when
// complete, so that no kill leaves a half-made self-extractor under it: the
// stub is written into a hidden sibling (dos::File::createSibling) with the
// copy's mode, the copy under the name goes, and the header (with the request's file count and byte
// total), the comment and one entry per item are appended in
// single-archive mode, so the archive part is an ordinary archive that
// starts at the stub's length. A break or a failure removes the sibling, so
// the whole file, stub included, is gone as if never made.
#include "engine/self_extract.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/archive_format.h"
#include "common/archive_lock.h"
#include "common/disk_error.h"
#include "common/request_file.h"
#include "engine/break_signals.h"
#include "engine/command_kit.h"
#include "engine/commands.h"
#include "engine/core/core.h"
#include "engine/new_archive.h"
#include "engine/progress.h"

namespace engine {

namespace {

// Writes the stub into a sibling of the ".EXE" name (s.output, left open at
// its end) with the host mode the finished file gets: the stub qub gave, or
// the shell's copy that the start-up opened (s.archive), which then goes.
// The DOS attributes of that copy go to `attr`, for the finished file.
void writeStubAside(EngineState& s, EngineHost& host, std::optional<std::uint8_t>& attr) {
    unsigned mode = s.stubMode;
    const bool shellCopy = !s.stubGiven;
    if (shellCopy) {
        std::uint8_t a = 0;
        if (dos::getAttr(s.archivePath, a) == 0) attr = a;
        struct stat st {};
        if (::stat(s.archive.hostPath().c_str(), &st) != 0) host.fatal(dos::errnoToDos(errno));
        mode = st.st_mode & 07777;
    }
    {
        EndSignalsHeld held;
        int rc = s.output.createSibling(s.archivePath);
        if (rc != 0) host.fatal(rc);
        s.output.writeBehind(core::threadsFromEnvironment() > 1);
        host.setWriting(&s.output, s.archivePath);
    }
    gatherArchiveWrites(s.output, core::threadsFromEnvironment());
    if (shellCopy) {
        int rc = s.archive.seek(0);
        if (rc != 0) host.fatal(rc);
        std::vector<std::uint8_t> buf(qub::kCopyBlockSize);
        for (;;) {
            const std::size_t got = readUpTo(host, s.archive, buf.data(), buf.size());
            if (got == 0) break;
            writeAll(host, s.output, buf.data(), got);
        }
    } else {
        writeAll(host, s.output, s.stub.data(), s.stub.size());
    }
    // The file must stay a program the host can run.
    if (::chmod(s.output.hostPath().c_str(), mode) != 0) host.fatal(dos::errnoToDos(errno));
    if (shellCopy) {
        s.archive.close();
        int rc = dos::erase(s.archivePath);
        if (rc != 0) host.fatal(rc);
    }
}

// The finished file takes the ".EXE" name, only where no file stands: one
// another run made meanwhile stays, and this one goes. False after the
// message.
bool placeSelfExtractor(EngineState& s, EngineHost& host, std::optional<std::uint8_t> attr) {
    const std::string sibling = s.output.hostPath();
    int rc = s.output.close();
    if (rc == 0) rc = dos::placeFile(sibling, s.archivePath, false, true);
    if (rc == dos::kFileExists) {
        host.eraseWriting();
        s.progress->errorBox(qub::archiveBusyText(s.archiveShortName));
        return false;
    }
    if (rc != 0) host.fatal(rc);
    host.setWriting(nullptr, {});
    if (attr) dos::setAttr(s.archivePath, *attr);
    return true;
}

}  // namespace

void selfExtractCommand(EngineState& s) {
    std::unique_ptr<core::CoreState> core = setUpCore(s);
    if (!core) return;
    EngineHost host(s);

    // A command refused before anything is appended leaves the stub copy as
    // the shell made it.
    s.progress->begin(" Creating self extracting archive ", 25, true);
    if (!headerCountFits(s, true)) return;
    openDeletionList(s, host);
    std::string comment;
    if (!readCommentFile(s, host, comment)) return;

    std::optional<std::uint8_t> attr;
    writeStubAside(s, host, attr);
    auto giveUp = [&] {
        host.eraseWriting();
        s.request.close();
    };

    host.setArchive(&s.output);
    s.outputPath = s.archivePath;
    const long long stubLength = host.archiveSeekEnd();
    if (stubLength < 0) host.fatal(static_cast<int>(-stubLength));

    const qub::ArchiveHeaderBytes headerBytes =
        qub::buildArchiveHeader(newArchiveHeader(s, comment.size()));
    writeAll(host, s.output, headerBytes.data(), headerBytes.size());
    writeAll(host, s.output, comment.data(), comment.size());
    core->archiveName = s.archivePath;
    core->volumeName = s.archivePath;
    core->multipleVolume = false;

    if (!storeRequestItems(s, *core, host)) return giveUp();
    host.flushArchive(s.output);

    s.progress->end();
    s.request.close();
    if (!placeSelfExtractor(s, host, attr)) {
        if (s.deletionList.isOpen()) s.deletionList.close();
        dos::erase(s.deletionListPath);
        return;
    }
    deleteStoredFiles(s);
    reportFilesNotStored(s);
}

}  // namespace engine
