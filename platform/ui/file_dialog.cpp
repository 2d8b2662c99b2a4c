// The file dialog, its file list and information pane.
#include "platform/ui/file_dialog.h"

#include <algorithm>
#include <cstdio>

#include "platform/dos/dos.h"
#include "platform/ui/application.h"
#include "platform/ui/chdir_dialog.h"
#include "platform/ui/message_box.h"

namespace ui {

namespace {

// Lets the user pick a file by typing or from a list, with the two kept in step. readDirectory
// fills the list from directory_ and wildcard_, the list's onFocus callback refreshes the
// information pane and, while the list has the focus, the input line. valid() then decides whether
// the typed text changes the listing or is accepted as a file, and fileName() expands the same
// text for the caller. The pane holds a pointer into the list's entries, so it must be set again
// whenever the list is replaced.
constexpr std::string_view kInvalidDir = "Invalid drive or directory";
constexpr std::string_view kInvalidName = "Invalid file name.";

bool hasWild(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

bool isWorkFile(std::string_view name) {
    return name.size() >= 4 && name.substr(name.size() - 4) == ".&&&";
}

// The directory part of a DOS path with its trailing backslash.
std::string withSlash(std::string dir) {
    // "C:\DOS" becomes "C:\DOS\", a root such as "C:\" stays as it is, and an empty string becomes
    // "\".
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return dir;
}

std::string trimBlanks(std::string_view s) {
    std::size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    std::size_t b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
}

}  // namespace

void modalError(View* self, std::string_view text) {
    DialogCommandScope scope;
    messageBox(text, kMfError | kMfOKButton);
    // The box took the focus of the desktop; the dialog that is still
    // running gets it back.
    if (self && self->owner && self->owner->current() != self) self->owner->setCurrent(self);
}

// Used by both DialogCommandScope and FileDialog::execute. A new button with a command of its own
// needs that command here, or it stays disabled when the program has switched its commands off.
CommandSet dialogCommands() {
    return CommandSet::of(kCmOK, kCmCancel, kCmYes, kCmNo, kCmOpen, kCmReplace, kCmClear, kCmChDir,
                          kCmRevert, kCmHelp);
}

// The set is saved in the initializer, before anything is enabled. The destructor puts back the
// whole set, so other command changes made during the scope are undone too.
DialogCommandScope::DialogCommandScope() : saved_(getCommands()) {
    enableCommands(dialogCommands());
}

DialogCommandScope::~DialogCommandScope() {
    setCommands(saved_);
}

// Two searches are needed: the wildcard applies to files, while subdirectories are listed whatever
// it is, so "*.TXT" still leaves a way to move around.
std::vector<FileEntry> readFileEntries(const std::string& dir, const std::string& wildcard) {
    std::vector<FileEntry> files, dirs;
    bool parent = false;
    dos::SearchRec rec;
    for (int rc = dos::findFirst(dir + wildcard, 0, rec); rc == dos::kOk; rc = dos::findNext(rec)) {
        if (rec.attr & (dos::kDirectory | dos::kHidden | dos::kSystem | dos::kVolumeId)) continue;
        if (isWorkFile(rec.name)) continue;
        files.push_back({rec.name, rec.attr, rec.time, rec.size});
    }
    for (int rc = dos::findFirst(dir + "*.*", dos::kDirectory, rec); rc == dos::kOk;
         rc = dos::findNext(rec)) {
        if (!(rec.attr & dos::kDirectory) || (rec.attr & (dos::kHidden | dos::kSystem))) continue;
        if (rec.name == ".") continue;
        // Held back so that it can go after the sorted directories. The length test at the end
        // adds it for longer paths as well: "C:\" has three characters and gets none from that
        // test, "C:\DOS\" does.
        if (rec.name == "..") {
            parent = true;
            continue;
        }
        if (isWorkFile(rec.name)) continue;
        dirs.push_back({rec.name, rec.attr, rec.time, 0});
    }
    auto byName = [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; };
    std::sort(files.begin(), files.end(), byName);
    std::sort(dirs.begin(), dirs.end(), byName);
    files.insert(files.end(), dirs.begin(), dirs.end());
    // Not every host directory reports "..": a subdirectory always has one.
    if (parent || dir.size() > 3) files.push_back({"..", dos::kDirectory, 0, 0});
    return files;
}

// -------------------------------------------------------------- FileList --

FileList::FileList(const Rect& bounds, ScrollBar* bar) : ListViewer(bounds, 2, nullptr, bar) {}

// The backslash is added before the cut, so a directory name that fills the width can lose it. A
// negative maxLen counts as 0.
std::string FileList::getText(int item, int maxLen) const {
    if (item < 0 || static_cast<std::size_t>(item) >= entries.size()) return {};
    const FileEntry& e = entries[static_cast<std::size_t>(item)];
    std::string s = e.name;
    if (e.isDir()) s += '\\';
    if (static_cast<int>(s.size()) > maxLen)
        s.resize(static_cast<std::size_t>(std::max(0, maxLen)));
    return s;
}

// Runs the callback after the base class has moved the focus, so that focusedEntry() already gives
// the new entry.
void FileList::focusItem(int item) {
    ListViewer::focusItem(item);
    if (onFocus) onFocus();
}

// Assigning entries invalidates pointers handed out by focusedEntry(). focusItem(0) then fires
// onFocus, which gives the owner the new first entry. With an empty list the focused index is past
// the end and focusedEntry() returns null.
void FileList::newList(std::vector<FileEntry> list) {
    entries = std::move(list);
    setRange(static_cast<int>(entries.size()));
    topItem = 0;
    focusItem(0);
    drawView();
}

// The pointer refers into entries and holds until the next newList.
const FileEntry* FileList::focusedEntry() const {
    if (focused < 0 || static_cast<std::size_t>(focused) >= entries.size()) return nullptr;
    return &entries[static_cast<std::size_t>(focused)];
}

// ---------------------------------------------------------- FileInfoPane --

FileInfoPane::FileInfoPane(const Rect& bounds) : View(bounds) {}

void FileInfoPane::draw() {
    std::uint8_t attr = color(Role::InfoPane);
    for (int y = 0; y < size.y; ++y) writeChar(0, y, ' ', attr, size.x);
    writeStr(1, 0, path, attr);
    if (!entry || size.y < 2) return;
    char line[96];
    std::string sizeText = entry->isDir() ? "Directory" : std::to_string(entry->size);
    // readFileEntries makes the ".." entry with a time of 0, so no date is shown for it.
    if (entry->name == "..") {
        std::snprintf(line, sizeof line, "%-12s %9s", entry->name.c_str(), sizeText.c_str());
    } else {
        dos::DateTime t = dos::unpackTime(entry->time);
        std::snprintf(line, sizeof line, "%-12s %9s  %02d/%02d/%04d  %02d:%02d",
                      entry->name.c_str(), sizeText.c_str(), t.day, t.month, t.year, t.hour,
                      t.minute);
    }
    writeStr(1, 1, line, attr);
}

// ------------------------------------------------------------ FileDialog --

FileDialog::FileDialog(std::string_view aWildcard, std::string aTitle, std::string inputName,
                       std::uint16_t aOptions, std::uint16_t historyId)
    : Dialog(Rect(15, 1, 64, 20), std::move(aTitle)) {
    options |= kOfCentered;

    fileNameInput = make<InputLine>(Rect(3, 3, 31, 4), static_cast<int>(dos::kMaxPath));
    make<Label>(Rect(2, 2, 3 + cstrLen(inputName), 3), std::move(inputName), fileNameInput);
    history = make<History>(Rect(31, 3, 34, 4), fileNameInput, historyId);

    auto* bar = make<ScrollBar>(Rect(3, 14, 34, 15));
    fileList = make<FileList>(Rect(3, 6, 34, 14), bar);
    make<Label>(Rect(2, 5, 8, 6), "~F~iles", fileList);
    // Set before the directory is first read, so the first listing already reaches the dialog.
    // infoPane does not exist yet at this point, which is why listFocused tests it.
    fileList->onFocus = [this] { listFocused(); };

    struct ButtonDef {
        std::uint16_t option;
        const char* title;
        std::uint16_t command;
    };
    const ButtonDef defs[] = {{kFdOKButton, "O~K~", kCmOK},
                              {kFdOpenButton, "~O~pen", kCmOpen},
                              {kFdReplaceButton, "~R~eplace", kCmReplace},
                              {kFdClearButton, "~C~lear", kCmClear},
                              {kFdHelpButton, "Help", kCmHelp}};
    // Buttons are stacked three rows apart without gaps for those not asked for. OK and Help alone
    // give rows 3, 6 and then 9 for Cancel.
    Rect r(35, 3, 46, 5);
    bool first = true;
    for (const ButtonDef& d : defs) {
        if (!(aOptions & d.option)) continue;
        make<Button>(r, d.title, d.command, first ? kBfDefault : kBfNormal);
        // The first button shown also supplies the command that choosing a file in the list ends
        // with.
        if (first) defaultCommand_ = d.command;
        first = false;
        r.move(0, 3);
    }
    make<Button>(r, "Cancel", kCmCancel, first ? kBfDefault : kBfNormal);

    infoPane = make<FileInfoPane>(Rect(1, 16, 48, 18));
    fileNameInput->select();

    // A wildcard with a directory in it lists that directory.
    dos::PathParts parts = dos::splitPath(aWildcard);
    // "C:\DOCS\*.TXT" gives the wildcard "*.TXT" and the directory "C:\DOCS\". The wildcard has to
    // be set before readDirectory, which lists with it.
    wildcard_ = parts.name + parts.ext;
    if (wildcard_.empty()) wildcard_ = "*.*";
    fileNameInput->setText(wildcard_);
    std::string dir = parts.dir.empty() ? dos::currentDir() : std::string(parts.dir);
    if (aOptions & kFdNoLoadDir)
        directory_ = withSlash(dos::fExpand(dir));
    else
        readDirectory(dir);
}

std::uint16_t FileDialog::execute() {
    // The dialog's buttons work even while the program has disabled its
    // commands; the modal run restores the set afterwards.
    enableCommands(dialogCommands());
    message(this, kEvBroadcast, kCmCommandSetChanged);
    return Dialog::execute();
}

// Also the way to load a dialog made with kFdNoLoadDir. An empty dir means the current directory.
void FileDialog::readDirectory(std::string_view dir) {
    directory_ = withSlash(dos::fExpand(dir.empty() ? std::string_view(".") : dir));
    infoPane->path = directory_ + wildcard_;
    fileList->newList(readFileEntries(directory_, wildcard_));
    // Points the pane at the new entries before the redraw below; the old ones are gone.
    infoPane->entry = fileList->focusedEntry();
    drawView();
}

// Runs on each focus move in the list and when the list itself receives the focus, so entering the
// list copies its entry to the input line even if the entry has not changed.
void FileDialog::listFocused() {
    const FileEntry* e = fileList->focusedEntry();
    if (infoPane) {
        infoPane->entry = e;
        infoPane->drawView();
    }
    // While the list has the focus the input line follows it, so the
    // default button acts on the focused entry.
    if (e && fileList->getState(kSfFocused)) {
        // A directory is shown as "SUB\*.TXT". Accepting that text takes the wildcard branch of
        // valid(), which lists SUB and keeps the dialog open.
        if (e->isDir())
            fileNameInput->setText(e->name + "\\" + wildcard_);
        else
            fileNameInput->setText(e->name);
        fileNameInput->drawView();
    }
}

void FileDialog::chooseEntry() {
    const FileEntry* e = fileList->focusedEntry();
    if (!e) return;
    if (e->isDir()) {
        // The path is built first because readDirectory replaces the entries and leaves e
        // dangling. For ".." in "C:\DOCS\" it is "C:\DOCS\..\", which fExpand reduces to "C:\".
        std::string dir = directory_ + e->name + "\\";
        readDirectory(dir);
        fileNameInput->setText(wildcard_);
        return;
    }
    fileNameInput->setText(e->name);
    endModal(defaultCommand_);
}

// The base class goes first; what it leaves is handled here. The infoPtr tests keep broadcasts
// from other lists from acting on this one.
void FileDialog::handleEvent(Event& ev) {
    Dialog::handleEvent(ev);
    if (ev.what == kEvCommand) {
        switch (ev.command) {
            case kCmOpen:
            case kCmReplace:
            case kCmClear:
                if (getState(kSfModal)) {
                    endModal(ev.command);
                    clearEvent(ev);
                }
                break;
            default:
                break;
        }
    } else if (ev.what == kEvBroadcast) {
        if (ev.command == kCmListItemSelected && ev.infoPtr == fileList) {
            clearEvent(ev);
            chooseEntry();
        } else if (ev.command == kCmReceivedFocus && ev.infoPtr == fileList) {
            listFocused();
        }
    }
}

// A drive letter or leading backslash makes the name absolute. Anything else is taken from the
// listed directory, not the current one: with "C:\DOCS\" listed, "..\A.TXT" becomes "C:\A.TXT".
std::string FileDialog::expandTyped(std::string typed) const {
    for (char& c : typed)
        if (c == '/') c = '\\';
    bool absolute = (typed.size() >= 2 && typed[1] == ':') || (!typed.empty() && typed[0] == '\\');
    std::string path = absolute ? typed : directory_ + typed;
    return dos::fExpand(path);
}

std::string FileDialog::fileName() const {
    std::string typed = trimBlanks(fileNameInput->text());
    if (typed.empty()) return {};
    std::string path = expandTyped(typed);
    if (!path.empty() && path.back() == '.') {
        // "NAME." asks for no extension.
        path.pop_back();
        return path;
    }
    dos::PathParts p = dos::splitPath(path);
    // With the wildcard "*.TXT", "NOTES" becomes "NOTES.TXT"; with "*.*" it stays "NOTES", because
    // that extension is itself a wildcard. The name of an existing directory is left alone.
    if (p.ext.empty() && !p.name.empty() && !dos::dirExists(path)) {
        dos::PathParts w = dos::splitPath(wildcard_);
        if (w.ext.size() > 1 && !hasWild(w.ext)) path += w.ext;
    }
    return path;
}

// Returning false keeps the dialog open, which serves both for errors and for text that merely
// changes the listing. The order matters: wildcards and directories are dealt with before the text
// is judged as a file name.
bool FileDialog::valid(std::uint16_t command) {
    if (command == kCmValid || command == kCmCancel) return Dialog::valid(command);
    if (!Dialog::valid(command)) return false;
    std::string typed = trimBlanks(fileNameInput->text());
    if (typed.empty()) {
        fileNameInput->select();
        return false;
    }
    std::string path = expandTyped(typed);
    if (hasWild(typed)) {
        // A wildcard: list its directory with it.
        dos::PathParts p = dos::splitPath(path);
        std::string dir = p.dir.empty() ? directory_ : p.dir;
        if (!dos::dirExists(dir)) {
            modalError(this, kInvalidDir);
            fileNameInput->select();
            return false;
        }
        // Changed only after the directory is known to exist, so a mistyped path leaves the old
        // listing and wildcard in force.
        wildcard_ = p.name + p.ext;
        readDirectory(dir);
        fileNameInput->setText(wildcard_);
        fileNameInput->select();
        return false;
    }
    if (dos::dirExists(path)) {
        readDirectory(path);
        // Needed after readDirectory: if the list has the focus, listFocused has just put the
        // first entry's name in the input line.
        fileNameInput->setText(wildcard_);
        fileNameInput->select();
        return false;
    }
    // Checks the name as the caller will get it, with the wildcard's extension added, rather than
    // the bare typed path.
    std::string full = fileName();
    dos::PathParts p = dos::splitPath(full);
    if (full.size() > dos::kMaxPath || !dos::validName(p.name + p.ext)) {
        modalError(this, kInvalidName);
        fileNameInput->select();
        return false;
    }
    if (!dos::dirExists(p.dir)) {
        modalError(this, kInvalidDir);
        fileNameInput->select();
        return false;
    }
    // Comes after every check, so rejected names and wildcards are not recorded from here.
    message(this, kEvBroadcast, kCmRecordHistory);
    return true;
}

}  // namespace ui
