// The file dialog: a file name typed or chosen from the files of a
// directory, with a wildcard, a history list and the buttons the caller
// asks for.
//
// Layout: the input line with its label and history icon at the top, the
// file list in two columns (files matching the wildcard, then the
// subdirectories with a trailing backslash, ".." last to move up), the
// buttons on the right and an information pane at the bottom with the
// directory and wildcard and the name, size and date of the focused entry.
// Every name is a DOS name of the DOS layer (aliases for long host names).
//
// Ending: a button ends the dialog with its command once the typed name
// passes valid(): a wildcard or a directory changes the listed directory
// and keeps the dialog open; a file name needs an existing directory and a
// valid 8.3 name. fileName() then gives the full DOS path, a name typed
// without extension getting the wildcard's extension when the wildcard
// names one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/history.h"
#include "platform/ui/list_viewer.h"
#include "platform/ui/window.h"

namespace ui {

// Options of FileDialog: the buttons, top to bottom in this order.
constexpr std::uint16_t kFdOKButton = 0x0001;       // "O~K~", kCmOK
constexpr std::uint16_t kFdOpenButton = 0x0002;     // "~O~pen", kCmOpen
constexpr std::uint16_t kFdReplaceButton = 0x0004;  // "~R~eplace", kCmReplace
constexpr std::uint16_t kFdClearButton = 0x0008;    // "~C~lear", kCmClear
constexpr std::uint16_t kFdHelpButton = 0x0010;     // "Help", kCmHelp
// Do not read the directory at construction (the caller sets it later).
constexpr std::uint16_t kFdNoLoadDir = 0x0100;

// One entry of the file list.
struct FileEntry {
    std::string name;  // DOS name; ".." for the parent
    std::uint8_t attr = 0;
    std::uint32_t time = 0;
    std::int64_t size = 0;
    bool isDir() const { return (attr & 0x10) != 0; }
};

// Reads `dir` (a DOS directory with its trailing backslash): the normal
// files matching `wildcard`, sorted by name, then the subdirectories sorted
// by name, then ".." unless `dir` is a root. Hidden and system entries and
// the work files (extension ".&&&") are left out.
std::vector<FileEntry> readFileEntries(const std::string& dir, const std::string& wildcard);

class FileList : public ListViewer {
  public:
    FileList(const Rect& bounds, ScrollBar* bar);
    std::string getText(int item, int maxLen) const override;
    void focusItem(int item) override;
    void newList(std::vector<FileEntry> entries);
    const FileEntry* focusedEntry() const;

    std::vector<FileEntry> entries;
    std::function<void()> onFocus;
};

// The information pane: directory and wildcard, then the focused entry.
class FileInfoPane : public View {
  public:
    explicit FileInfoPane(const Rect& bounds);
    void draw() override;
    std::string path;
    const FileEntry* entry = nullptr;
};

class FileDialog : public Dialog {
  public:
    FileDialog(std::string_view wildcard, std::string title, std::string inputName,
               std::uint16_t options, std::uint16_t historyId);

    void handleEvent(Event& ev) override;
    bool valid(std::uint16_t command) override;
    std::uint16_t execute() override;

    // The full DOS path of the typed name (see above).
    std::string fileName() const;
    // Lists `dir` (relative names are taken from the current directory).
    void readDirectory(std::string_view dir);
    const std::string& directory() const { return directory_; }
    const std::string& wildcard() const { return wildcard_; }

    InputLine* fileNameInput = nullptr;
    FileList* fileList = nullptr;
    FileInfoPane* infoPane = nullptr;
    History* history = nullptr;

  private:
    void listFocused();
    void chooseEntry();
    std::string expandTyped(std::string typed) const;

    std::string directory_;  // with its trailing backslash
    std::string wildcard_;
    std::uint16_t defaultCommand_ = kCmOK;
};

// Enables the commands of the framework's dialogs (OK, Cancel, Yes, No and
// the file and directory dialogs' own) for as long as it lives, so that a
// dialog works while a program has disabled every command (the shell's
// close-only mode); the command set is restored afterwards.
class DialogCommandScope {
  public:
    DialogCommandScope();
    ~DialogCommandScope();
    DialogCommandScope(const DialogCommandScope&) = delete;
    DialogCommandScope& operator=(const DialogCommandScope&) = delete;

  private:
    CommandSet saved_;
};

// An error box with OK shown from a running modal view, which keeps the
// focus afterwards; it works while the program's commands are disabled.
void modalError(View* self, std::string_view text);

// The commands a standard dialog needs enabled.
CommandSet dialogCommands();

}  // namespace ui
