// The "SEA" command: the archive appended behind the self-extractor stub.
//
// The shell has copied the stub to the ".EXE" name; here the header (with
// the request's file count and byte total), the comment and one entry per
// item are appended at its end in single-archive mode, so the archive part
// is an ordinary archive that starts at the stub's length. A break deletes
// the whole file, stub included, so that no half-made self-extractor stays
// behind.
#include "engine/self_extract.h"

#include <memory>
#include <string>

#include "common/archive_format.h"
#include "common/request_file.h"
#include "engine/command_kit.h"
#include "engine/commands.h"
#include "engine/new_archive.h"
#include "engine/progress.h"

namespace engine {

void selfExtractCommand(EngineState& s) {
    std::unique_ptr<core::CoreState> core = setUpCore(s);
    if (!core) return;
    EngineHost host(s);

    s.progress->begin(" Creating self extracting archive ", 25, true);
    if (!headerCountFits(s, true)) return;
    openDeletionList(s, host);

    std::string comment;
    if (!readCommentFile(s, host, comment)) return;

    // The start-up opened the ".EXE" for reading and writing.
    host.setArchive(&s.archive);
    host.setWriting(&s.archive, s.archivePath);
    s.outputPath = s.archivePath;
    const long long stubLength = host.archiveSeekEnd();
    if (stubLength < 0) host.fatal(static_cast<int>(-stubLength));

    const qub::ArchiveHeaderBytes headerBytes =
        qub::buildArchiveHeader(newArchiveHeader(s, comment.size()));
    writeAll(host, s.archive, headerBytes.data(), headerBytes.size());
    writeAll(host, s.archive, comment.data(), comment.size());
    core->archiveName = s.archivePath;
    core->volumeName = s.archivePath;
    core->multipleVolume = false;

    if (!storeRequestItems(s, *core, host)) {
        s.archive.close();
        dos::erase(s.archivePath);
        host.setWriting(nullptr, {});
        s.request.close();
        return;
    }

    s.progress->end();
    s.request.close();
    s.archive.close();
    host.setWriting(nullptr, {});
    deleteStoredFiles(s);
    reportFilesNotStored(s);
}

}  // namespace engine
