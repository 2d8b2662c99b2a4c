// The archive side of the shell application: opening and closing the
// archive window, and the nine commands that turn a selection into a
// request for the engine (add, freshen, update, multiple-volume,
// self-extracting, extract, extract with path, extract multiple-volume and
// test). Each command checks what it can, asks for what is missing, writes
// the request file and ends the shell so that the launcher runs the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/archive_format.h"
#include "common/request_file.h"
#include "platform/dos/dos.h"
#include "shell/shell_app.h"

namespace shell {

class ArchiveWindow;

// Texts of the commands' boxes.
using qub::kNothingSelectedText;
constexpr std::string_view kDeleteAfterText = "  Delete file(s) after archiving";
constexpr std::string_view kArchiveMustExistText = "      Archive must exist";
constexpr std::string_view kMultiVolumeText =
    "                Multiple volume QUB \r        can be created only on flopydisk drives \r"
    "                and archive must not exist\r";
constexpr std::string_view kSfxMissingText = "File QUBSFX.OVL not found in QUB Directory";

// The self-extractor the self-extracting command copies from the program
// directory.
constexpr std::string_view kSfxProgramName = "QUBSFX.OVL";

// The archive name as the boxes show it: name and extension right-aligned
// in 12.
// A typed target directory: a single blank counts as empty.
std::string targetFromInput(std::string_view text);

// The name on the directory window's focused line when that line is a file
// whose attribute column shows the archive attribute, the one kind of line
// the commands on the focused archive take. Otherwise the "is not QUB
// archive" box, the archive name forgotten, and nothing; nothing without a
// box when the window is empty.
std::optional<std::string> focusedArchiveFile(ShellApp& app);

class ArchiveSide {
  public:
    ArchiveSide() = default;
    ArchiveSide(const ArchiveSide&) = delete;
    ArchiveSide& operator=(const ArchiveSide&) = delete;

    // Installs the command handlers and the start-up reopening hook. The
    // side must outlive the application's event loop.
    void install(ShellApp& app);

    // Ins: opens the focused directory line as an archive.
    void openFocused();
    // Shift+Ins.
    void close();

    // The commands.
    enum class Archiving { Add, Freshen, Update, MultiVolume, SelfExtract };
    void archiveCommand(Archiving kind);
    enum class Reading { Extract, ExtractPath, Test };
    void readingCommand(Reading kind);
    void extractMultiVolume();

    // The archive file shared with the archive window.
    dos::File archive;
    // Set when a listed or scanned entry carries the password flag.
    bool passwordEntries = false;

  private:
    ArchiveWindow* window() const;
    // Creates the window on the open archive and reads it; the window is
    // taken away again when an entry runs past the end of the file.
    void showWindow();
    // The archive-name step; nothing when the user stopped.
    std::optional<std::string> askArchiveName(bool selfExtracting);
    // The target directory step; false on cancel.
    bool askTarget();
    void passwordStep();
    // Opens the archive file and reads its header into `header`; false after
    // the box that says it is no archive or too new (a too new one also
    // makes the shell forget the archive name).
    bool openArchiveFile(const std::string& path, qub::ArchiveHeader& header);
    // Opens the focused directory line as an archive for the reading
    // commands: the "A" attribute rule and the header checks. The header is
    // returned in `header`; false (with the message shown) when refused.
    bool openFocusedArchive(qub::ArchiveHeader& header);
    bool copySelfExtractor(const std::string& path);

    ShellApp* app_ = nullptr;
};

}  // namespace shell
