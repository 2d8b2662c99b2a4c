// Comment file, header and self-check of the commands that
// write a new archive around the request's items.
#include "engine/new_archive.h"

#include "common/request_file.h"
#include "engine/progress.h"

namespace engine {

// Gathers and checks what goes at the front of a new archive, and keeps the archive from storing
// itself. The comment is read before the header is built, because the header carries its length.
// Expected failures show an error box and return false, while failed opens and reads go to
// host.fatal.
bool readCommentFile(EngineState& s, EngineHost& host, std::string& comment) {
    comment.clear();
    if (s.commentFile.empty()) return true;
    dos::SearchRec rec;
    if (dos::findFirst(s.commentFile, dos::kArchive, rec) != 0) {
        s.progress->errorBox("File " + s.commentFile + " not found");
        return false;
    }
    dos::File file;
    int rc = file.open(s.commentFile, dos::OpenMode::Read);
    if (rc != 0) host.fatal(rc);
    // Sized to the limit first, then cut to the bytes read, so a longer file is truncated without
    // a message.
    comment.assign(qub::kMaxArchiveComment, '\0');
    std::size_t got = 0;
    rc = file.read(comment.data(), comment.size(), got);
    if (rc != 0) host.fatal(rc);
    comment.resize(got);
    file.close();
    return true;
}

bool headerCountFits(EngineState& s, bool selfExtracting) {
    if (s.selectedFiles <= qub::kMaxHeaderFileCount) return true;
    s.progress->errorBox(qub::tooManyFilesText(selfExtracting));
    return false;
}

qub::ArchiveHeader newArchiveHeader(const EngineState& s, std::size_t commentLength) {
    qub::ArchiveHeader h;
    // Relies on headerCountFits having passed: the cast would turn 65536 into 0.
    h.fileCount = static_cast<std::uint16_t>(s.selectedFiles);
    h.totalBytes = s.selectedBytes;
    h.commentLength = static_cast<std::uint16_t>(commentLength);
    return h;
}

bool skipIfSameFile(EngineState& s, const std::string& item, const std::string& dosPath) {
    dos::FileId a, b;
    // An item without a valid identity counts as different and is left to the caller.
    if (dos::fileId(qub::diskItemName(item), a) != 0 || !a.valid) return false;
    if (dos::fileId(dosPath, b) != 0 || !b.valid || !(a == b)) return false;
    s.progress->beginFileLine(item);
    s.progress->note(kArchiveItselfText);
    ++s.filesNotStored;
    return true;
}

}  // namespace engine
