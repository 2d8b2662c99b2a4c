// The shell application: the framework's application with the shell's menu
// bar and status line, the directory window it always shows, the archive
// window while an archive is open, the command sets switched with them, the
// dispatch of the shell's commands, and ending with a request.
//
// The archive side, the comments, the printing and the manual plug in
// through the hooks below, so that each lives in its own unit.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "common/disk_error.h"
#include "common/record_file.h"
#include "platform/ui/application.h"
#include "shell/directory_window.h"
#include "shell/shell_state.h"

namespace shell {

// What the application needs of an archive window: its focused line for the
// request, and rebuilding its list after a new sort order.
class ArchiveWindowBase : public ui::Window {
  public:
    using ui::Window::Window;
    virtual std::uint32_t focusedIndex() const = 0;
    virtual void rebuildList() = 0;
};

class ShellApp : public ui::Application {
  public:
    explicit ShellApp(ShellState& st);
    ~ShellApp() override;

    // The building steps after the framework's initialisation: command
    // sets, defaults, restoring from the request file or reading QUB.cfg,
    // the directory window, and reopening the archive window. init() must
    // have run.
    void start();

    void handleEvent(ui::Event& ev) override;
    std::unique_ptr<ui::MenuBar> initMenuBar(const ui::Rect& r) override;
    std::unique_ptr<ui::StatusLine> initStatusLine(const ui::Rect& r) override;

    // ---- Ending with a request ------------------------------------------
    // Appends the seven state records to the open request file (the verb
    // record is already written). Takes the focus fields from the windows
    // first. A write error ends the shell through the I/O error exit.
    void WriteShellState(qub::RecordFile& request);
    // Creates the request file afresh and writes the verb and the state;
    // the file stays open for the caller's items. A failure ends the shell
    // through the I/O error exit.
    void beginRequest(std::string_view verb, qub::RecordFile& request);
    // Closes the request and posts the framework's quit command, so the
    // event loop ends and the shell exits with code 0.
    void finishRequest(qub::RecordFile& request);
    // beginRequest, then finishRequest: "quit" and "reset".
    void EndWithRequest(std::string_view verb);

    // ---- Command sets -----------------------------------------------------
    // Only command 139 (and the framework's dialog answers) while a viewer
    // or an editor is open.
    void enterCloseOnlyMode();
    // Everything again, then without the set that does not belong to the
    // current state.
    void leaveCloseOnlyMode();
    void useArchiveCommands();    // the archive window opened
    void useDirectoryCommands();  // the archive window closed
    // Delete in archive and the comment editor off while the archive window
    // shows the archive of a self-extracting file.
    void disableRewritingCommands();

    // ---- Hooks for the other shell units ------------------------------------
    using CommandHandler = std::function<void()>;
    // The one way a unit offers a command that it carries out: installs the
    // handler of one command of the application's table (add, extract, open
    // archive, change dir, comment from file, manual, the comment, print and
    // delete commands of the windows, ...). A command of the table without a
    // handler is consumed and does nothing.
    void setCommandHandler(std::uint16_t command, CommandHandler handler);
    // Handlers of the close command (139), asked in the order added after
    // the manual viewer; each returns true when it closed a window.
    void addCloseHandler(std::function<bool()> handler);
    // Opens the archive window on the archive file (already open, header
    // checked) at start-up; installed by the archive side. Without it the
    // archive is not shown and the file is closed.
    std::function<void(dos::File& archive)> reopenArchiveWindow;

    // Restores the archive at start-up when the state says it was open.
    void reopenArchive();

    // Puts an archive window over the directory window: the archive command
    // set on, the directory list emptied and the directory window made
    // unselectable. Returns the window as inserted.
    ArchiveWindowBase* showArchiveWindow(std::unique_ptr<ArchiveWindowBase> window);
    // Disposes of the archive window and gives the directory window back:
    // its saved options, the directory command set, a rescan.
    void closeArchiveWindow();

    ShellState& state;
    DirectoryWindow* directoryWindow = nullptr;
    ArchiveWindowBase* archiveWindow = nullptr;
    ui::Window* manualViewer = nullptr;
    // The archive and temporary archive files and the critical-error
    // cancelled flag the disk unit works with.
    qub::DiskUnit disk;

  private:
    void restoreFromRequestFile();
    bool dispatch(std::uint16_t command);
    void preferences();
    void sort();
    void saveSettings();
    void closeWindow();

    std::map<std::uint16_t, CommandHandler> handlers_;
    std::vector<std::function<bool()>> closeHandlers_;
};

}  // namespace shell
