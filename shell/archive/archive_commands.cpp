// Opening and closing the archive window, and the archive commands that end
// the shell with a request for the engine.
#include "shell/archive/archive_commands.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <climits>
#include <memory>
#include <utility>

#include "common/archive_format.h"
#include "common/archive_start.h"
#include "common/disk_error.h"
#include "common/record_file.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "shell/archive/archive_window.h"
#include "shell/commands.h"
#include "shell/dialog_parts.h"
#include "shell/dir_listing.h"
#include "shell/options.h"

namespace shell {
namespace {

// Passed to the name dialog for plain and self-extracting archives alike, so both share one input
// history.
constexpr std::uint16_t kArchiveNameHistory = 1;
// Where the multiple-volume refusal is shown, in desktop coordinates.
const ui::Rect kMultiVolumeBox(10, 8, 70, 18);

}  // namespace

// Exactly one blank stands for an empty answer, which askTarget turns into the current directory.
// Other input passes unchanged, two blanks included.
std::string targetFromInput(std::string_view text) {
    if (text == " ") return std::string();
    return std::string(text);
}

// Judges the focused line by its archive attribute alone; the contents are tested later, in
// openArchiveFile. The name comes back as listed, so the caller expands it. A refusal clears
// archiveName, but a missing window or an empty listing returns without touching it or showing a
// message.
std::optional<std::string> focusedArchiveFile(ShellApp& app) {
    DirectoryWindow* dw = app.directoryWindow;
    if (!dw || dw->lineCount() == 0) return std::nullopt;
    const std::string line = dw->lineAt(dw->focusedIndex());
    std::string name = entryName(line);
    bool archiveAttr = false;
    // A directory line leaves archiveAttr false and so gets the same refusal as a file without the
    // attribute.
    if (!isDirectoryLine(line)) {
        // The attribute column moves with the width of the size field. The bounds test matters
        // because substr throws when its start lies past the end; a line that short counts as
        // having no attribute.
        const std::size_t at = kAttrCol + sizeShift(line);
        if (at < line.size())
            archiveAttr = line.substr(at, kAttrWidth).find('A') != std::string::npos;
    }
    if (!archiveAttr) {
        information(qub::shellNotArchiveText(qub::nameField12(name)));
        app.state.archiveName.clear();
        return std::nullopt;
    }
    return name;
}

// Must run before the other methods, since they reach the shell through app_. The handlers capture
// this object and app.disk keeps a pointer to its archive member, so it has to stay at the same
// address for as long as the shell can use them.
void ArchiveSide::install(ShellApp& app) {
    app_ = &app;
    app.disk.archive = &archive;
    app.setCommandHandler(kCmOpenArchive, [this] { openFocused(); });
    app.setCommandHandler(kCmCloseArchive, [this] { close(); });
    app.setCommandHandler(kCmAdd, [this] { archiveCommand(Archiving::Add); });
    app.setCommandHandler(kCmFreshen, [this] { archiveCommand(Archiving::Freshen); });
    app.setCommandHandler(kCmUpdate, [this] { archiveCommand(Archiving::Update); });
    app.setCommandHandler(kCmMultiVolume, [this] { archiveCommand(Archiving::MultiVolume); });
    app.setCommandHandler(kCmSelfExtract, [this] { archiveCommand(Archiving::SelfExtract); });
    app.setCommandHandler(kCmExtract, [this] { readingCommand(Reading::Extract); });
    app.setCommandHandler(kCmExtractPath, [this] { readingCommand(Reading::ExtractPath); });
    app.setCommandHandler(kCmTest, [this] { readingCommand(Reading::Test); });
    app.setCommandHandler(kCmExtractMultiVolume, [this] { extractMultiVolume(); });
    // Takes over a file that is already open and skips openArchiveFile. Neither archiveBase nor
    // archiveName is set on this route, so the state must already hold the values that belong to
    // the file.
    app.reopenArchiveWindow = [this](dos::File& file) {
        archive = std::move(file);
        showWindow();
    };
}

// Null before install as well as when no window is shown. The cast is unchecked:
// app_->archiveWindow must hold nothing but an ArchiveWindow.
ArchiveWindow* ArchiveSide::window() const {
    return app_ ? static_cast<ArchiveWindow*>(app_->archiveWindow) : nullptr;
}

// ---- Opening and closing --------------------------------------------------------

void ArchiveSide::openFocused() {
    ShellState& st = app_->state;
    DirectoryWindow* dw = app_->directoryWindow;
    // A second archive window is never opened over the first, because both would use the one
    // archive member.
    if (!dw || window() || dw->lineCount() == 0) return;
    const std::string line = dw->lineAt(dw->focusedIndex());
    const std::string name = entryName(line);
    // Only directories are turned away here. Unlike focusedArchiveFile, this route ignores the
    // archive attribute, so a file without it can still be viewed.
    if (isDirectoryLine(line)) {
        information(qub::shellNotArchiveText(qub::nameField12(name)));
        return;
    }
    const std::string path = dos::fExpand(name);
    qub::ArchiveHeader header;
    if (!openArchiveFile(path, header)) return;
    // Stored only once the file has proved to be an archive. The focus is reset here and not in
    // showWindow, so that a reopened window keeps its arcFocus.
    st.archiveName = path;
    st.arcFocus = 0;
    showWindow();
}

// Expects archive to be open already. The shell takes ownership of the window, and the entries are
// read only after it has been shown.
void ArchiveSide::showWindow() {
    auto w = std::make_unique<ArchiveWindow>(app_->state, archive, app_->disk.cancelled);
    auto* win = static_cast<ArchiveWindow*>(app_->showArchiveWindow(std::move(w)));
    if (!win->readArchive()) {
        // An entry runs past the end of the file. Ending the shell here would
        // make the launcher start it again on a request that reopens the
        // same archive, for ever; so the window goes and the shell stays.
        qub::errorBox(kPastEndText);
        close();
        return;
    }
    passwordEntries = win->passwordEntries();
}

// Works whether or not the file is still open, which lets showWindow use it to back out of a
// failed read. archiveName keeps its value.
void ArchiveSide::close() {
    if (archive.isOpen()) archive.close();
    app_->state.archiveBase = 0;
    app_->closeArchiveWindow();
    passwordEntries = false;
    app_->drawView();
}

// ---- Shared steps ------------------------------------------------------------------

std::optional<std::string> ArchiveSide::askArchiveName(bool selfExtracting) {
    ShellState& st = app_->state;
    if (st.selCount == 0) {
        information(kNothingSelectedText);
        return std::nullopt;
    }
    // Any answer but Yes, closing the box included, gives up the whole command before a name is
    // asked for.
    if (st.deleteAfter && ui::messageBox(kDeleteAfterText, ui::kMfConfirmation | ui::kMfYesButton |
                                                               ui::kMfNoButton) != ui::kCmYes)
        return std::nullopt;
    ui::Application* uiApp = ui::application();
    if (!uiApp) return std::nullopt;
    auto d = std::make_unique<ui::FileDialog>(
        selfExtracting ? "*.EXE" : "*.QUB",
        selfExtracting ? "Self Extracting QUB Name" : "Archive Name", "~N~ame",
        ui::kFdOKButton | ui::kFdReplaceButton, kArchiveNameHistory);
    // Ownership moves to the base-class pointer that execView takes, so this typed pointer is kept
    // to read the file name after the dialog has run.
    ui::FileDialog* dialog = d.get();
    std::unique_ptr<ui::View> view = std::move(d);
    if (uiApp->desktop->execView(view) == ui::kCmCancel) return std::nullopt;
    std::string path = dialog->fileName();
    if (path.empty()) return std::nullopt;
    // Only a missing extension is filled in: BACKUP becomes BACKUP.QUB, or BACKUP.EXE for a
    // self-extracting file, while BACKUP.DAT stays as typed.
    if (dos::splitPath(path).ext.empty()) path += selfExtracting ? ".EXE" : ".QUB";
    return path;
}

// Repeats the dialog until it yields a directory that can be entered or the user cancels.
// targetDir changes only on success, so a cancelled dialog leaves the earlier target in place.
bool ArchiveSide::askTarget() {
    ShellState& st = app_->state;
    std::string text = st.targetDir;
    for (;;) {
        if (!runTargetDialog(text)) return false;
        const std::string typed = targetFromInput(text);
        if (typed.empty()) {
            st.targetDir = dos::currentDir();
            return true;
        }
        const std::string full = dos::fExpand(typed);
        const std::string here = dos::currentDir();
        // The directory is tested by changing into it and straight back. The way back matters as
        // much as the test: relative names are expanded against the current directory, so a failed
        // return is treated as a disk error and not as a wrong answer.
        if (dos::changeDir(full) != dos::kOk) {
            error(kTargetNotFoundText);
            continue;
        }
        int rc = dos::changeDir(here);
        if (rc != dos::kOk) qub::ioErrorExit(rc, app_->disk.cancelled);
        st.targetDir = full.substr(0, kPathMax);
        return true;
    }
}

// Asks only when the archive has password entries and no password is held yet, so one given
// earlier is used again. readingCommand refreshes passwordEntries just before it calls this.
void ArchiveSide::passwordStep() {
    ShellState& st = app_->state;
    // The answer, Cancel included, does not stop the command.
    if (st.password.empty() && passwordEntries) runPasswordDialog(st);
}

// On true the archive is left open, the header is filled in and archiveBase is set; closing the
// file is then up to the caller. On false the file is closed and the user has been told why.
// Setting archiveName after success is also left to the caller.
bool ArchiveSide::openArchiveFile(const std::string& path, qub::ArchiveHeader& header) {
    int rc = archive.open(path, dos::OpenMode::Read);
    if (rc != dos::kOk) qub::ioErrorExit(rc, app_->disk.cancelled);
    // An archive, or the archive behind the stub of a self-extracting file.
    const qub::LocatedHeader located = qub::locateArchiveHeader(archive);
    // A read error and a file without an archive are kept apart: the first goes to ioErrorExit,
    // the second is an ordinary refusal that leaves the shell running.
    if (located.error != dos::kOk) qub::ioErrorExit(located.error, app_->disk.cancelled);
    if (!located.found) {
        archive.close();
        information(qub::shellNotArchiveText(messageName(path)));
        return false;
    }
    header = located.header;
    // Zero for a plain archive, and the start of the archive within the file when a stub comes
    // first. scanArchiveItems needs it to find the entries, and extractMultiVolume to recognise a
    // self-extracting file.
    app_->state.archiveBase = located.base;
    if (located.problem == qub::ArchiveProblem::VersionTooHigh) {
        archive.close();
        information(qub::shellVersionText(header.version));
        app_->state.archiveName.clear();
        return false;
    }
    return true;
}

// Chains the attribute test, the path expansion and the header check. On success the archive stays
// open and archiveName holds the full path, so each early return in a caller has to close the
// file.
bool ArchiveSide::openFocusedArchive(qub::ArchiveHeader& header) {
    const std::optional<std::string> name = focusedArchiveFile(*app_);
    if (!name) return false;
    const std::string path = dos::fExpand(*name);
    if (!openArchiveFile(path, header)) {
        app_->state.archiveName.clear();
        return false;
    }
    app_->state.archiveName = path;
    return true;
}

bool ArchiveSide::copySelfExtractor(const std::string& path) {
    ShellState& st = app_->state;
    // No separator is added, so programDir must already end with one.
    const std::string sfx = st.programDir + std::string(kSfxProgramName);
    dos::SearchRec rec;
    // Looked up first so that a missing self-extractor gets its own message and not a general copy
    // error.
    if (dos::findFirst(sfx, 0, rec) != dos::kOk) {
        error(kSfxMissingText);
        return false;
    }
    int rc = qub::copyFile(app_->disk, sfx, path);
    if (rc != dos::kOk) {
        // The chosen name is the self-extractor itself.
        error(qub::ioErrorText(rc));
        return false;
    }
    // The copy must stay a program the host can run: it gets the
    // self-extractor's mode bits, which the DOS attributes do not carry.
    std::string fromHost, toHost;
    struct stat sb {};
    // If a path cannot be mapped or the source's mode cannot be read, the copy keeps the mode it
    // has; only a failing chmod counts as an error.
    if (dos::toHost(sfx, fromHost) == dos::kOk && dos::toHost(path, toHost) == dos::kOk &&
        ::stat(fromHost.c_str(), &sb) == 0) {
        // The mask drops the file type and keeps the mode bits: 0100755 becomes 0755.
        if (::chmod(toHost.c_str(), sb.st_mode & 07777) != 0)
            qub::ioErrorExit(dos::errnoToDos(errno), app_->disk.cancelled);
    }
    return true;
}

// ---- Archiving commands ---------------------------------------------------------------

void ArchiveSide::archiveCommand(Archiving kind) {
    if (window()) return;  // directory commands only
    ShellState& st = app_->state;
    const bool selfExtracting = kind == Archiving::SelfExtract;
    // A set's or a self-extracting file's header counts its files in 16
    // bits: a larger selection cannot be sent whole, and is refused before
    // anything is asked or written.
    if ((selfExtracting || kind == Archiving::MultiVolume) &&
        st.selCount > qub::kMaxHeaderFileCount) {
        error(qub::tooManyFilesText(selfExtracting));
        return;
    }
    std::optional<std::string> name = askArchiveName(selfExtracting);
    if (!name) return;
    const std::string path = *name;
    // askArchiveName never returns an empty path, so the first character exists. It is taken as
    // the drive letter for the multiple-volume test below.
    const char drive = ui::upperCase(path[0]);

    auto notArchive = [&] {
        archive.close();
        information(qub::shellNotArchiveText(messageName(path)));
    };
    auto openOrExit = [&](dos::OpenMode mode) {
        int rc = archive.open(path, mode);
        if (rc != dos::kOk) qub::ioErrorExit(rc, app_->disk.cancelled);
    };
    // Rewinds after reading, so the file is left at its start. A file shorter than two bytes gives
    // false, and the callers then skip the tag test on the partly filled array.
    auto firstTwo = [&](std::array<std::uint8_t, 2>& b) {
        std::size_t got = 0;
        int rc = archive.read(b.data(), b.size(), got);
        if (rc == dos::kOk) rc = archive.seek(0);
        if (rc != dos::kOk) qub::ioErrorExit(rc, app_->disk.cancelled);
        return got == b.size();
    };

    dos::SearchRec rec;
    std::array<std::uint8_t, 2> magic{};
    if (selfExtracting) {
        if (!copySelfExtractor(path)) return;
    } else if (kind == Archiving::Freshen) {
        // An empty file is treated like a missing one, since it has nothing to freshen.
        if (dos::findFirst(path, 0, rec) != dos::kOk || rec.size == 0) {
            information(kArchiveMustExistText);
            return;
        }
        openOrExit(dos::OpenMode::Read);
        // A file of 1 to 11 bytes is judged by its first bytes alone.
        if (!firstTwo(magic) || !qub::startsWithArchiveTag(magic.data(), magic.size()))
            return notArchive();
        archive.close();
    } else {
        // For Add and Update a missing file is fine. One that exists must be at least a header
        // long and begin with the archive tag, so that a foreign file is not taken for an archive.
        const bool exists = dos::findFirst(path, 0, rec) == dos::kOk;
        if (exists) {
            // Opened for writing although it is only read here, so a file that cannot be written
            // stops the command before any request is made.
            openOrExit(dos::OpenMode::ReadWrite);
            if (archive.size() < static_cast<std::int64_t>(qub::kArchiveHeaderSize))
                return notArchive();
            if (kind != Archiving::MultiVolume &&
                (!firstTwo(magic) || !qub::startsWithArchiveTag(magic.data(), magic.size())))
                return notArchive();
        }
        // A set must start as a new file on drive A or B: A:\SET.QUB passes when absent,
        // C:\SET.QUB never does. An existing file shorter than a header has already been refused
        // above with the other message.
        if (kind == Archiving::MultiVolume && (exists || (drive != 'A' && drive != 'B'))) {
            if (archive.isOpen()) archive.close();
            ui::messageBoxRect(kMultiVolumeBox, kMultiVolumeText, ui::kMfError | ui::kMfOKButton);
            return;
        }
        // The file was opened only for the checks and must not stay open once the request goes
        // out.
        if (archive.isOpen()) archive.close();
    }

    const char* verb = "add";
    switch (kind) {
        case Archiving::Add:
            verb = "add";
            break;
        case Archiving::Freshen:
            verb = "freshen";
            break;
        case Archiving::Update:
            verb = "update";
            break;
        case Archiving::MultiVolume:
            verb = "MVA";
            break;
        case Archiving::SelfExtract:
            verb = "SEA";
            break;
    }
    // Set before beginRequest, which is handed only the verb and the request file.
    st.archiveName = path;
    qub::RecordFile request;
    app_->beginRequest(verb, request);
    // The item writer closes the request file.
    app_->directoryWindow->writeSelectedItems(request);
    // Posted last, so the request is complete before the shell begins to quit.
    ui::postCommand(ui::kCmQuit);
}

// ---- Extract and test ------------------------------------------------------------------

void ArchiveSide::readingCommand(Reading kind) {
    ShellState& st = app_->state;
    const char* verb = kind == Reading::Extract       ? "extract"
                       : kind == Reading::ExtractPath ? "extractpath"
                                                      : "test";
    const bool extracting = kind != Reading::Test;
    auto writeItems = [&](qub::RecordFile& request, const std::vector<std::string>& items) {
        for (const std::string& item : items) {
            int rc = request.write(item);
            if (rc != 0) qub::ioErrorExit(rc, app_->disk.cancelled);
        }
    };

    // With an archive window open, the marked entries are the items and the selection counts
    // already stand. Without one, the code below takes the whole of the focused file and has to
    // work the counts out itself.
    if (ArchiveWindow* w = window()) {
        if (w->damaged()) return;
        if (st.selCount == 0) {
            information(kNothingSelectedText);
            return;
        }
        // Testing writes no files, so it needs no target directory.
        if (extracting && !askTarget()) return;
        // The flag of the listing as it stands: deleting entries lists the
        // archive again and may take the last password entry away.
        passwordEntries = w->passwordEntries();
        passwordStep();
        std::vector<std::string> items;
        for (const ArcLine& l : w->lines()) {
            std::uint64_t offset = 0;
            // Lines that are not marked or carry no entry offset are left out. Each item names its
            // entry by offset, not by name.
            if (isArcMarked(l) && lineOffset(l, offset)) items.push_back(offsetItem(offset));
        }
        qub::RecordFile request;
        app_->beginRequest(verb, request);
        writeItems(request, items);
        archive.close();
        app_->finishRequest(request);
        return;
    }

    qub::ArchiveHeader header;
    if (!openFocusedArchive(header)) return;
    if (extracting && !askTarget()) {
        archive.close();
        return;
    }
    qub::noticeBox(kScaningText);
    passwordEntries = false;
    // The counts so far belong to the files selected in the directory, not to this archive. They
    // are cleared before the scan, so they do not linger if it finds damage.
    st.selCount = 0;
    st.selBytes = 0;
    ItemScan scan = scanArchiveItems(archive, st.archiveBase);
    if (scan.ioError != 0) qub::ioErrorExit(scan.ioError, app_->disk.cancelled);
    // Damage anywhere refuses the whole command; the entries found before it are not sent.
    if (scan.damaged) {
        archive.close();
        information(qub::shellDamagedText(messageName(st.archiveName)));
        app_->drawView();
        return;
    }
    // The count and bytes are those of the entries handed to the engine, so
    // that its progress reaches the whole.
    st.selCount = static_cast<std::uint32_t>(std::min<std::size_t>(scan.items.size(), UINT32_MAX));
    st.selBytes = selectedBytesField(scan.bytes);
    passwordEntries = scan.passwordEntries;
    passwordStep();
    // The items are collected before the request file is written, so the
    // request is written once and whole, with the final count and bytes.
    qub::RecordFile request;
    app_->beginRequest(verb, request);
    writeItems(request, scan.items);
    archive.close();
    app_->finishRequest(request);
}

void ArchiveSide::extractMultiVolume() {
    if (window()) return;  // directory command only
    ShellState& st = app_->state;
    qub::ArchiveHeader header;
    if (!openFocusedArchive(header)) return;
    // A self-extracting file is one whole archive, not the first of a set.
    if (header.fileCount == 0 || st.archiveBase != 0) {
        archive.close();
        information(qub::kNotFirstVolumeText);
        return;
    }
    // Taken from the header and not from a scan, and no item list is written: the request carries
    // the verb alone, for the set as a whole.
    st.selCount = header.fileCount;
    st.selBytes = selectedBytesField(header.totalBytes);
    if (!askTarget()) {
        archive.close();
        return;
    }
    passwordStep();
    qub::RecordFile request;
    app_->beginRequest("extractmva", request);
    archive.close();
    app_->finishRequest(request);
}

}  // namespace shell
