// The shell application: start-up after the framework's initialisation,
// command dispatch, command sets and ending with a request.
#include "shell/shell_app.h"

#include <array>
#include <utility>

#include "common/archive_format.h"
#include "common/archive_start.h"
#include "common/request_file.h"
#include "platform/dos/dos.h"
#include "platform/ui/critical_error.h"
#include "platform/ui/message_box.h"
#include "shell/commands.h"
#include "shell/config_file.h"
#include "shell/dialog_parts.h"
#include "shell/menu_table.h"
#include "shell/options.h"

namespace shell {
namespace {

// The commands the application carries out itself or through the handler
// another unit offered (a command without a handler is consumed); any other
// command is left to the windows. The windows' own commands of other units
// (comments, printing, Delete in Archive) come here when the focused window
// lets them through.
constexpr std::array<std::uint16_t, 26> kApplicationCommands = {
    kCmAdd,
    kCmMultiVolume,
    kCmSelfExtract,
    kCmFreshen,
    kCmUpdate,
    kCmChangeDir,
    kCmExtract,
    kCmExtractPath,
    kCmExtractMultiVolume,
    kCmTest,
    kCmOpenArchive,
    kCmCloseArchive,
    kCmPassword,
    kCmCommentFromFile,
    kCmQuit,
    kCmPreferences,
    kCmSort,
    kCmSaveSettings,
    kCmManual,
    kCmClose,
    kCmViewComment,
    kCmEditComment,
    kCmPrintComment,
    kCmPrintDirectory,
    kCmPrintArchive,
    kCmDeleteInArchive,
};

// The archive window's commands that rewrite the archive.
constexpr std::array<std::uint16_t, 2> kRewritingCommands = {kCmDeleteInArchive, kCmEditComment};

template <std::size_t N>
ui::CommandSet setOf(const std::array<std::uint16_t, N>& cmds) {
    ui::CommandSet s;
    for (std::uint16_t c : cmds) s.enableCmd(c);
    return s;
}

// The framework's answers of message boxes and dialogs stay enabled in
// close-only mode, so that a box shown while a viewer opens can be answered.
ui::CommandSet dialogAnswers() {
    return ui::CommandSet::of(ui::kCmOK, ui::kCmCancel, ui::kCmYes, ui::kCmNo);
}

}  // namespace

ShellApp::ShellApp(ShellState& st) : state(st) {}

ShellApp::~ShellApp() {
    // The archive window goes first, then the directory window, then the
    // framework cleans up the rest.
    if (archiveWindow && desktop) desktop->destroy(archiveWindow);
    archiveWindow = nullptr;
    if (directoryWindow && desktop) desktop->destroy(directoryWindow);
    directoryWindow = nullptr;
    ui::removeCriticalErrorHandler();
}

std::unique_ptr<ui::MenuBar> ShellApp::initMenuBar(const ui::Rect& r) {
    std::vector<ui::MenuItem> bar;
    for (const MenuDef& m : shellMenus()) {
        std::vector<ui::MenuItem> items;
        for (const MenuItemDef& it : m.items)
            items.push_back(ui::menuItem(it.text, it.command, it.key, it.helpCtx, it.keyText));
        bar.push_back(ui::subMenu(m.title, m.helpCtx, std::move(items)));
    }
    return std::make_unique<ui::MenuBar>(ui::Rect(r.a.x, r.a.y, r.b.x, r.a.y + 1), std::move(bar));
}

std::unique_ptr<ui::StatusLine> ShellApp::initStatusLine(const ui::Rect& r) {
    // The command of the menu item each help context belongs to: its hint
    // is dim while the item is.
    std::map<std::uint16_t, std::uint16_t> commandOfContext;
    for (const MenuDef& m : shellMenus())
        for (const MenuItemDef& it : m.items)
            if (it.command != 0) commandOfContext[it.helpCtx] = it.command;
    std::vector<ui::StatusDef> defs;
    for (const StatusDef& d : shellStatusDefs()) {
        ui::StatusDef def;
        def.min = def.max = d.helpCtx;
        auto described = commandOfContext.find(d.helpCtx);
        for (const StatusEntryDef& e : d.entries) {
            ui::StatusItem item{e.text, e.key, e.command};
            if (e.key == 0 && e.command == 0 && described != commandOfContext.end())
                item.hintFor = described->second;
            def.items.push_back(std::move(item));
        }
        defs.push_back(std::move(def));
    }
    return std::make_unique<ui::StatusLine>(ui::Rect(r.a.x, r.b.y - 1, r.b.x, r.b.y),
                                            std::move(defs));
}

void ShellApp::start() {
    disk.tempPath = state.tempArchive;
    disk.workDir = state.workDir;
    ui::installCriticalErrorHandler(&disk.cancelled);

    useDirectoryCommands();

    dos::SearchRec found;
    if (dos::findFirst(state.requestFile, dos::kArchive, found) == dos::kOk)
        restoreFromRequestFile();
    else
        readConfig(state);

    auto window = std::make_unique<DirectoryWindow>(state);
    window->flags = 0;  // not moved, resized, zoomed or closed
    directoryWindow = desktop->insert(std::move(window));
    directoryWindow->attach(*this);
    state.savedDirOptions = directoryWindow->options;

    archiveWindow = nullptr;
    manualViewer = nullptr;
    reopenArchive();
}

void ShellApp::restoreFromRequestFile() {
    qub::RecordFile file;
    int rc = file.open(state.requestFile, qub::RecordFile::Mode::Read);
    if (rc != 0) qub::ioErrorExit(rc, disk.cancelled);
    // Records 1 to 8; a shorter file leaves the later settings at their
    // defaults, and the items after record 8 are not the shell's business.
    std::vector<std::string> records;
    while (records.size() < qub::kHeaderRecords && !file.eof()) {
        std::string text;
        rc = file.read(text);
        if (rc != 0) qub::ioErrorExit(rc, disk.cancelled);
        records.push_back(std::move(text));
    }
    file.close();
    restoreFromRequest(state, records);
    // The password's record is one of them.
    for (std::string& record : records) dos::wipe(record);
}

void ShellApp::reopenArchive() {
    if (!state.restored || !state.archiveOpen || state.archiveName.empty()) return;
    // An archive on a floppy drive (A: or B:) is not reopened; its name
    // stays in the state.
    char drive = ui::upperCase(state.archiveName[0]);
    if (drive <= 'B') return;

    // The archive may have gone or become unreadable since the request was
    // written. Ending the shell here would make the launcher start it again
    // on the same request, for ever; so the error is shown and the shell
    // goes on with the directory window.
    dos::File file;
    int rc = file.open(state.archiveName, dos::OpenMode::Read);
    // A self-extracting file opened before is found again behind its stub.
    qub::LocatedHeader located;
    if (rc == dos::kOk) {
        located = qub::locateArchiveHeader(file);
        rc = located.error;
    }
    if (rc != dos::kOk) {
        file.close();
        qub::errorBox(qub::ioErrorText(rc));
        return;
    }
    const qub::ArchiveHeader& header = located.header;
    if (!located.found) {
        file.close();
        information(messageName(state.archiveName) + " is not QUB archive");
        return;
    }
    state.archiveBase = located.base;
    if (located.problem == qub::ArchiveProblem::VersionTooHigh) {
        file.close();
        information(qub::shellVersionText(header.version));
        state.archiveName.clear();
        return;
    }
    if (reopenArchiveWindow)
        reopenArchiveWindow(file);
    else
        file.close();
}

ArchiveWindowBase* ShellApp::showArchiveWindow(std::unique_ptr<ArchiveWindowBase> window) {
    useArchiveCommands();
    if (directoryWindow) {
        directoryWindow->emptyList();
        directoryWindow->options = 0;
    }
    window->flags = 0;
    archiveWindow = desktop->insert(std::move(window));
    archiveWindow->select();
    archiveWindow->drawView();
    return archiveWindow;
}

void ShellApp::closeArchiveWindow() {
    if (!archiveWindow) return;
    if (directoryWindow) directoryWindow->options = state.savedDirOptions;
    useDirectoryCommands();
    desktop->destroy(archiveWindow);
    archiveWindow = nullptr;
    if (directoryWindow) {
        directoryWindow->select();
        directoryWindow->rescanInPlace();
        directoryWindow->drawView();
    }
}

void ShellApp::handleEvent(ui::Event& ev) {
    ui::Application::handleEvent(ev);
    if (ev.what != ui::kEvCommand) return;
    std::uint16_t command = ev.command;
    for (std::uint16_t c : kApplicationCommands) {
        if (c == command) {
            clearEvent(ev);
            dispatch(command);
            return;
        }
    }
}

bool ShellApp::dispatch(std::uint16_t command) {
    switch (command) {
        case kCmQuit:
            EndWithRequest("quit");
            return true;
        case kCmPassword:
            runPasswordDialog(state);
            return true;
        case kCmPreferences:
            preferences();
            return true;
        case kCmSort:
            sort();
            return true;
        case kCmSaveSettings:
            saveSettings();
            return true;
        case kCmClose:
            closeWindow();
            return true;
        default:
            break;
    }
    auto it = handlers_.find(command);
    if (it != handlers_.end() && it->second) it->second();
    return true;
}

void ShellApp::preferences() {
    if (runPreferencesDialog(state) == PreferencesResult::ColumnsChanged)
        // The windows are built for their column counts; the launcher starts
        // the shell again at once and it rebuilds them from the request.
        EndWithRequest("reset");
}

void ShellApp::sort() {
    if (!runSortDialog(state)) return;
    if (archiveWindow) {
        archiveWindow->rebuildList();
        archiveWindow->drawView();
    } else if (directoryWindow) {
        directoryWindow->rescanInPlace();
        directoryWindow->drawView();
    }
    drawView();
}

void ShellApp::saveSettings() {
    int rc = writeConfigRecords(configLocation(state.programDir), configRecords(state));
    if (rc != 0) qub::ioErrorExit(rc, disk.cancelled);
}

void ShellApp::closeWindow() {
    if (manualViewer) {
        desktop->destroy(manualViewer);
        manualViewer = nullptr;
        leaveCloseOnlyMode();
        return;
    }
    for (auto& h : closeHandlers_)
        if (h && h()) return;
}

void ShellApp::WriteShellState(qub::RecordFile& request) {
    WindowSnapshot w;
    w.dirFocus = directoryWindow ? directoryWindow->focusedIndex() : 0;
    w.archiveWindowOpen = archiveWindow != nullptr;
    w.arcFocus = archiveWindow ? archiveWindow->focusedIndex() : 0;
    state.dirFocus = w.dirFocus;
    state.arcFocus = w.arcFocus;
    std::vector<std::string> records = stateRecords(state, w);
    for (std::string& record : records) {
        int rc = request.write(record);
        // The password's record is one of them.
        dos::wipe(record);
        if (rc != 0) qub::ioErrorExit(rc, disk.cancelled);
    }
}

void ShellApp::beginRequest(std::string_view verb, qub::RecordFile& request) {
    int rc = request.open(state.requestFile, qub::RecordFile::Mode::Create);
    if (rc != 0) qub::ioErrorExit(rc, disk.cancelled);
    rc = request.write(verb);
    if (rc != 0) qub::ioErrorExit(rc, disk.cancelled);
    WriteShellState(request);
}

void ShellApp::finishRequest(qub::RecordFile& request) {
    int rc = request.close();
    if (rc != 0) qub::ioErrorExit(rc, disk.cancelled);
    ui::postCommand(ui::kCmQuit);
}

void ShellApp::EndWithRequest(std::string_view verb) {
    qub::RecordFile request;
    beginRequest(verb, request);
    finishRequest(request);
}

void ShellApp::enterCloseOnlyMode() {
    ui::disableCommands(ui::CommandSet::range(0, kLastSwitchableCommand));
    ui::enableCommands(dialogAnswers());
    ui::enableCommand(kCmClose);
}

void ShellApp::leaveCloseOnlyMode() {
    ui::enableCommands(ui::CommandSet::all());
    if (archiveWindow) {
        ui::disableCommands(setOf(kDirectoryCommandSet));
        disableRewritingCommands();
    } else {
        ui::disableCommands(setOf(kArchiveCommandSet));
    }
}

void ShellApp::useArchiveCommands() {
    ui::disableCommands(setOf(kDirectoryCommandSet));
    ui::enableCommands(setOf(kArchiveCommandSet));
    disableRewritingCommands();
}

void ShellApp::useDirectoryCommands() {
    ui::disableCommands(setOf(kArchiveCommandSet));
    ui::enableCommands(setOf(kDirectoryCommandSet));
    // Editing comments is a command of both windows (delete in archive goes
    // with the archive command set).
    ui::enableCommand(kCmEditComment);
}

void ShellApp::disableRewritingCommands() {
    // The archive of a self-extracting file is read only: deleting entries
    // or writing a comment would rebuild it without its stub.
    if (state.archiveBase != 0) ui::disableCommands(setOf(kRewritingCommands));
}

void ShellApp::setCommandHandler(std::uint16_t command, CommandHandler handler) {
    handlers_[command] = std::move(handler);
}

void ShellApp::addCloseHandler(std::function<bool()> handler) {
    closeHandlers_.push_back(std::move(handler));
}

}  // namespace shell
