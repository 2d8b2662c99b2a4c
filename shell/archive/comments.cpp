// Comments: copy-out into the scratch file, the comment windows, writing
// back on close, and the comment file of the next request.
#include "shell/archive/comments.h"

#include <array>
#include <memory>
#include <optional>

#include "common/archive_edit.h"
#include "common/archive_file.h"
#include "common/archive_format.h"
#include "common/archive_reader.h"
#include "common/archive_start.h"
#include "common/disk_error.h"
#include "common/request_file.h"
#include "platform/dos/dos.h"
#include "platform/ui/editor.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/file_viewer.h"
#include "platform/ui/message_box.h"
#include "shell/archive/archive_commands.h"
#include "shell/archive/archive_listing.h"
#include "shell/archive/archive_window.h"
#include "shell/commands.h"
#include "shell/dialog_parts.h"
#include "shell/dir_listing.h"
#include "shell/menu_table.h"

namespace shell {
namespace {

constexpr std::uint16_t kCommentFileHistory = 1;

// NAME.EXT of a listing line, NAME alone without an extension.
std::string lineEntryName(const ArcLine& line) {
    ListingFields f;
    if (!parseListingLine(line.text, f)) return std::string();
    return f.ext.empty() ? f.name : f.name + "." + f.ext;
}

}  // namespace

std::string commentTitle(const CommentSource& src) {
    if (src.fileComment) return "Comment of " + src.entryName;
    return "Comment of " + shortName(src.archivePath);
}

void CommentSide::install(ShellApp& app) {
    app_ = &app;
    // While the archive window is open it is the focused window, and the
    // commands are about its entries; else about the directory's archive.
    app.setCommandHandler(kCmViewComment, [this] { view(app_->archiveWindow != nullptr); });
    app.setCommandHandler(kCmEditComment, [this] { edit(app_->archiveWindow != nullptr); });
    app.setCommandHandler(kCmCommentFromFile, [this] { commentFromFile(); });
    app.addCloseHandler([this] { return closeCommentWindow(); });
}

std::string CommentSide::scratchPath() const {
    return qub::workFilePath(app_->state.workDir, qub::kCommentFileName);
}

void CommentSide::removeScratch() {
    dos::erase(scratchPath());
}

void CommentSide::writeScratch(const std::string& comment) {
    const bool cancelled = app_->disk.cancelled;
    dos::File scratch;
    const std::string scratchName = scratchPath();
    int rc = scratch.create(scratchName, true);
    if (rc != dos::kOk) qub::ioErrorExit(rc, cancelled);
    if (!comment.empty()) {
        std::size_t written = 0;
        rc = scratch.write(comment.data(), comment.size(), written);
        if (rc != dos::kOk) qub::ioErrorExit(rc, cancelled);
        if (written < comment.size()) qub::diskFull(&scratch, scratchName);
    }
    rc = scratch.close();
    if (rc != dos::kOk) qub::ioErrorExit(rc, cancelled);
}

// ---- Copy-out ----------------------------------------------------------------------

bool CommentSide::copyOutArchiveComment(CommentSource& out) {
    ShellState& st = app_->state;
    const bool cancelled = app_->disk.cancelled;
    const std::optional<std::string> name = focusedArchiveFile(*app_);
    if (!name) return false;
    const std::string path = dos::fExpand(*name);
    dos::File archive;
    int rc = archive.open(path, dos::OpenMode::Read);
    if (rc != dos::kOk) qub::ioErrorExit(rc, cancelled);
    // A self-extracting file carries its archive behind the stub, where the
    // archive window reads it too.
    const std::int64_t start = qub::archiveStartOf(archive);
    const std::uint64_t base = start > 0 ? static_cast<std::uint64_t>(start) : 0;
    qub::FileSource file(archive);
    qub::OffsetSource src(file, base);
    qub::ArchiveHeader header;
    qub::ArchiveProblem p = qub::checkArchiveHeader(src, header);
    if (p == qub::ArchiveProblem::IoError) qub::ioErrorExit(src.ioError(), cancelled);
    if (p == qub::ArchiveProblem::VersionTooHigh) {
        archive.close();
        information(qub::shellVersionText(header.version));
        st.archiveName.clear();
        return false;
    }
    if (p != qub::ArchiveProblem::None) {
        archive.close();
        information(qub::shellNotArchiveText(messageName(path)));
        st.archiveName.clear();
        return false;
    }
    st.archiveName = path;

    std::string comment(header.commentLength, '\0');
    long long got =
        comment.empty() ? 0 : src.readAt(qub::kArchiveHeaderSize, comment.data(), comment.size());
    if (got < 0) qub::ioErrorExit(src.ioError(), cancelled);
    archive.close();
    if (static_cast<std::size_t>(got) < comment.size()) {
        // The archive ends inside its own comment: that is damage, not a
        // full disk, so it is reported as such and the shell goes on.
        information(qub::shellDamagedText(messageName(path)));
        return false;
    }

    writeScratch(comment);
    out = CommentSource();
    out.archivePath = path;
    out.readOnly = base != 0;
    return true;
}

bool CommentSide::copyOutFileComment(ArchiveWindow& w, CommentSource& out) {
    ShellState& st = app_->state;
    const bool cancelled = app_->disk.cancelled;
    ArcCollection& lines = w.lines();
    const std::uint32_t focused = w.focusedIndex();
    if (lines.empty() || focused >= lines.size()) return false;
    qub::noticeBox(kScaningText);
    const std::string wanted = lineEntryName(lines[focused]);

    dos::File archive;
    int rc = archive.open(st.archiveName, dos::OpenMode::Read);
    if (rc != dos::kOk) qub::ioErrorExit(rc, cancelled);
    // The archive starts behind the stub of a self-extracting file.
    qub::FileSource file(archive);
    qub::OffsetSource src(file, st.archiveBase);
    qub::ArchiveHeader header;
    qub::ArchiveProblem p = qub::checkArchiveHeader(src, header);
    if (p == qub::ArchiveProblem::IoError) qub::ioErrorExit(src.ioError(), cancelled);
    if (p != qub::ArchiveProblem::None) {
        archive.close();
        information(qub::shellDamagedText(messageName(st.archiveName)));
        return false;
    }
    // The first entry of that name and extension wins, whatever its path.
    CommentSource found;
    found.fileComment = true;
    found.archivePath = st.archiveName;
    found.entryName = wanted;
    std::string comment;
    qub::WalkResult walk = qub::walkEntries(src, header, [&](const qub::ArchiveEntry& e) {
        if (qub::entryFullName(e.header) != wanted) return true;
        found.entryFound = true;
        found.entryOffset = static_cast<std::uint32_t>(st.archiveBase + e.offset);
        comment = e.comment;
        return false;
    });
    archive.close();
    if (walk.problem == qub::ArchiveProblem::IoError) qub::ioErrorExit(walk.ioError, cancelled);
    if (walk.problem != qub::ArchiveProblem::None && !found.entryFound) {
        information(qub::shellDamagedText(messageName(st.archiveName)));
        return false;
    }

    writeScratch(comment);
    out = found;
    return true;
}

// ---- Windows -----------------------------------------------------------------------

void CommentSide::view(bool inArchiveWindow) {
    openWindow(false, inArchiveWindow);
}

void CommentSide::edit(bool inArchiveWindow) {
    if (inArchiveWindow) {
        auto* w = static_cast<ArchiveWindow*>(app_->archiveWindow);
        if (!w || w->lines().empty() || w->readOnly()) return;
        // A continuation part has no comment of its own to edit.
        const std::uint32_t focused = w->focusedIndex();
        if (focused < w->lines().size() && w->lines()[focused].continuation) return;
    }
    openWindow(true, inArchiveWindow);
}

void CommentSide::openWindow(bool editor, bool inArchiveWindow) {
    if (window_) return;
    CommentSource src;
    if (inArchiveWindow) {
        auto* w = static_cast<ArchiveWindow*>(app_->archiveWindow);
        if (!w || !copyOutFileComment(*w, src)) {
            app_->drawView();
            return;
        }
    } else if (!copyOutArchiveComment(src)) {
        return;
    }
    // The comment of a self-extracting file is shown, never edited, as in
    // the archive window.
    if (src.readOnly) editor = false;
    source_ = src;
    ui::Application* uiApp = ui::application();
    app_->enterCloseOnlyMode();
    const std::string path = scratchPath();
    std::unique_ptr<ui::Window> w;
    if (editor)
        w = std::make_unique<ui::EditWindow>(uiApp->desktop->getExtent(), path, ui::kWnNoNumber);
    else
        w = std::make_unique<ui::FileWindow>(uiApp->desktop->getExtent(), path);
    // Titled with what is shown, not with the scratch file it is shown from.
    w->title = commentTitle(src);
    ui::Window* inserted = uiApp->insertWindow(std::move(w));
    if (!inserted) {
        removeScratch();
        app_->leaveCloseOnlyMode();
        app_->drawView();
        return;
    }
    // Neither moved, resized, closed nor zoomed through the frame.
    inserted->flags = 0;
    inserted->helpCtx = editor ? kHcEditor : kHcViewer;
    window_ = inserted;
    editing_ = editor;
    if (!inArchiveWindow && app_->directoryWindow) {
        (editor ? app_->directoryWindow->commentEditor : app_->directoryWindow->commentViewer) =
            inserted;
    }
}

bool CommentSide::closeCommentWindow() {
    if (!window_) return false;
    ui::Application* uiApp = ui::application();
    // Unsaved changes are dropped: what F2 saved last is what is written.
    uiApp->desktop->destroy(window_);
    window_ = nullptr;
    if (DirectoryWindow* dw = app_->directoryWindow) {
        dw->commentViewer = nullptr;
        dw->commentEditor = nullptr;
    }
    if (editing_) writeBack();
    editing_ = false;
    removeScratch();
    app_->leaveCloseOnlyMode();
    app_->drawView();
    return true;
}

// ---- Writing back ------------------------------------------------------------------

std::string CommentSide::readScratch() {
    const bool cancelled = app_->disk.cancelled;
    dos::File scratch;
    int rc = scratch.open(scratchPath(), dos::OpenMode::Read);
    if (rc != dos::kOk) qub::ioErrorExit(rc, cancelled);
    std::string text(qub::kMaxEditedComment, '\0');
    std::size_t got = 0;
    rc = scratch.read(text.data(), text.size(), got);
    if (rc != dos::kOk) qub::ioErrorExit(rc, cancelled);
    scratch.close();
    text.resize(got);
    return text;
}

void CommentSide::writeBack() {
    const std::string comment = readScratch();
    // An empty scratch file leaves the archive as it was.
    if (comment.empty()) return;
    if (source_.fileComment && !source_.entryFound) return;
    qub::noticeBox(kWritingCommentText);
    qub::ArchiveEdit edit;
    edit.archivePath = source_.archivePath;
    edit.workDir = app_->state.workDir;
    edit.cancelled = app_->disk.cancelled;

    if (!source_.fileComment) {
        qub::EditResult r = qub::setArchiveComment(edit, comment);
        if (r == qub::EditResult::Damaged)
            information(qub::shellDamagedText(messageName(source_.archivePath)));
        if (DirectoryWindow* dw = app_->directoryWindow) {
            dw->rescanInPlace();
            dw->drawView();
        }
        return;
    }

    auto* w = static_cast<ArchiveWindow*>(app_->archiveWindow);
    dos::File* archive = app_->disk.archive;
    // The window's file goes while the archive is replaced and is opened
    // again on the new archive.
    if (archive && archive->isOpen()) archive->close();
    qub::EditResult r = qub::setFileComment(edit, source_.entryOffset, comment);
    if (r == qub::EditResult::Damaged || r == qub::EditResult::NotFound)
        information(qub::shellDamagedText(messageName(source_.archivePath)));
    if (archive) {
        int rc = archive->open(source_.archivePath, dos::OpenMode::Read);
        if (rc != dos::kOk) qub::ioErrorExit(rc, app_->disk.cancelled);
    }
    if (w) {
        // The list again, with the line that was focused before.
        w->rebuildList();
        w->drawView();
    }
}

// ---- From file ---------------------------------------------------------------------

void CommentSide::commentFromFile() {
    ShellState& st = app_->state;
    st.commentFile.clear();
    ui::Application* uiApp = ui::application();
    if (!uiApp) return;
    auto d = std::make_unique<ui::FileDialog>("*.*", "Comment File Name", "~N~ame",
                                              ui::kFdOKButton | ui::kFdReplaceButton,
                                              kCommentFileHistory);
    ui::FileDialog* dialog = d.get();
    std::unique_ptr<ui::View> view = std::move(d);
    if (uiApp->desktop->execView(view) != ui::kCmCancel) st.commentFile = dialog->fileName();
}

}  // namespace shell
