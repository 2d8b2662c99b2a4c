// The change-directory dialog and its directory tree.
#include "platform/ui/chdir_dialog.h"

#include <algorithm>

#include "platform/dos/dos.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"

namespace ui {

namespace {

// Builds the drive and directory tree, shows it in a list and lets the user move through it before
// changing directory. dirTree turns a path into display lines, each paired with its full path;
// DirListBox holds those lines, and ChDirDialog reloads the list and the input line together
// through setUpDialog. Browsing only alters what the dialog shows: the current directory of the
// process changes in valid, when the dialog is asked to close with kCmOK.
constexpr std::string_view kInvalidDirectory = "Invalid directory";

// Tree graphics in code page 437.
constexpr std::string_view kLastBranch = "\xC0\xC4\xC2";  // └─┬
constexpr std::string_view kMidLeaf = "\xC3\xC4\xC4";     // ├──
constexpr std::string_view kLastLeaf = "\xC0\xC4\xC4";    // └──

// The length test keeps a root intact: "C:\" has three characters and stays, while "C:\DOS\"
// becomes "C:\DOS". Paths are compared as strings later, so both sides need this one form.
std::string noSlash(std::string dir) {
    if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
    return dir;
}

// Only spaces are trimmed, not tabs. Text of nothing but spaces gives an empty string, which valid
// treats as no typed directory.
std::string trimBlanks(std::string_view s) {
    std::size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    std::size_t b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
}

std::vector<std::string> subdirectories(const std::string& dir) {
    std::vector<std::string> out;
    std::string pattern = dir;
    if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
    pattern += "*.*";
    dos::SearchRec rec;
    // Any result but kOk ends the loop, so a failed search gives an empty list just as a directory
    // without matches does.
    for (int rc = dos::findFirst(pattern, dos::kDirectory, rec); rc == dos::kOk;
         rc = dos::findNext(rec)) {
        // A DOS search for directories returns ordinary files too, so the attribute must be tested
        // again here.
        if (!(rec.attr & dos::kDirectory) || (rec.attr & (dos::kHidden | dos::kSystem))) continue;
        if (rec.name == "." || rec.name == "..") continue;
        if (rec.name.size() >= 4 && rec.name.substr(rec.name.size() - 4) == ".&&&") continue;
        out.push_back(rec.name);
    }
    // The order matters to dirTree, which draws the closing corner on the last name.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// Lists the root of each existing drive and unfolds only the drive that holds the directory. For
// "C:\DOS\BIN" the lines after "C:\" are DOS at indent 0, BIN at indent 2, then the subdirectories
// of BIN at indent 4.
std::vector<DirEntry> dirTree(const std::string& aDir) {
    std::vector<DirEntry> out;
    std::string dir = noSlash(aDir);
    // Anything but a full path ("C:\..."), such as the empty directory of
    // an unmapped drive, shows the root of the current drive.
    if (dir.size() < 3 || dir[1] != ':' || dir[2] != '\\')
        dir = std::string(1, dos::currentDrive()) + ":\\";
    char drive = static_cast<char>(dir[0]);
    for (char d = 'A'; d <= 'Z'; ++d) {
        if (!dos::driveExists(d)) continue;
        std::string root = std::string(1, d) + ":\\";
        out.push_back({root, root});
        if (d != drive) continue;
        // The path from the root down to the directory, one level deeper
        // each line, then its subdirectories.
        std::string path = root;
        std::size_t indent = 0;
        // Parsing starts after "C:\", so a root directory skips the loop and its subdirectories
        // stand at indent 0.
        std::size_t pos = 3;
        while (pos < dir.size()) {
            std::size_t next = dir.find('\\', pos);
            if (next == std::string::npos) next = dir.size();
            std::string part = dir.substr(pos, next - pos);
            path = noSlash(path);
            // The root still ends in a backslash after noSlash and deeper paths do not, so this
            // avoids a doubled one.
            if (path.back() != '\\') path += '\\';
            path += part;
            out.push_back({std::string(indent, ' ') + std::string(kLastBranch) + part, path});
            indent += 2;
            // After the last part this lands one past the end of the string, which stops the loop.
            pos = next + 1;
        }
        std::vector<std::string> subs = subdirectories(dir);
        for (std::size_t i = 0; i < subs.size(); ++i) {
            std::string sub = dir.size() > 3 ? dir + "\\" + subs[i] : dir + subs[i];
            std::string_view branch = i + 1 == subs.size() ? kLastLeaf : kMidLeaf;
            out.push_back({std::string(indent, ' ') + std::string(branch) + subs[i], sub});
        }
    }
    return out;
}

// ------------------------------------------------------------ DirListBox --

DirListBox::DirListBox(const Rect& bounds, ScrollBar* bar) : ListViewer(bounds, 1, nullptr, bar) {
    // Enter on a line shows that directory, as the Chdir button does.
    chooseOnEnter = true;
}

std::string DirListBox::getText(int item, int maxLen) const {
    if (item < 0 || static_cast<std::size_t>(item) >= entries.size()) return {};
    std::string s = entries[static_cast<std::size_t>(item)].text;
    // The size is compared as an int so that a negative maxLen counts as too short; the resize
    // then clamps it to 0.
    if (static_cast<int>(s.size()) > maxLen)
        s.resize(static_cast<std::size_t>(std::max(0, maxLen)));
    return s;
}

void DirListBox::newDirectory(const std::string& aDir) {
    dir = noSlash(aDir);
    entries = dirTree(dir);
    setRange(static_cast<int>(entries.size()));
    cur = 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].dir == dir) cur = static_cast<int>(i);
    topItem = 0;
    focusItem(cur);
    drawView();
}

// The pointer refers into entries and goes stale when newDirectory replaces them, so callers copy
// what they need first.
const DirEntry* DirListBox::focusedEntry() const {
    if (focused < 0 || static_cast<std::size_t>(focused) >= entries.size()) return nullptr;
    return &entries[static_cast<std::size_t>(focused)];
}

// ----------------------------------------------------------- ChDirDialog --

ChDirDialog::ChDirDialog(std::uint16_t aOptions, std::uint16_t historyId)
    : Dialog(Rect(16, 2, 64, 20), "Change Directory") {
    options |= kOfCentered;
    dirInput = make<InputLine>(Rect(3, 3, 30, 4), static_cast<int>(dos::kMaxPath));
    make<Label>(Rect(2, 2, 17, 3), "Directory ~n~ame", dirInput);
    history = make<History>(Rect(30, 3, 33, 4), dirInput, historyId);

    auto* bar = make<ScrollBar>(Rect(32, 6, 33, 16));
    dirList = make<DirListBox>(Rect(3, 6, 32, 16), bar);
    make<Label>(Rect(2, 5, 17, 6), "Directory ~t~ree", dirList);

    okButton = make<Button>(Rect(35, 6, 45, 8), "O~K~", kCmOK, kBfDefault);
    chDirButton = make<Button>(Rect(35, 9, 45, 11), "~C~hdir", kCmChDir, kBfNormal);
    make<Button>(Rect(35, 12, 45, 14), "~R~evert", kCmRevert, kBfNormal);
    make<Button>(Rect(35, 15, 45, 17), "Cancel", kCmCancel, kBfNormal);
    if (aOptions & kCdHelpButton) {
        // Help goes under Cancel, so the dialog grows by three lines.
        growTo(size.x, size.y + 3);
        make<Button>(Rect(35, 18, 45, 20), "Help", kCmHelp, kBfNormal);
    }
    dirInput->select();
    // Taken even when kCdNoLoadDir leaves the tree unfilled, because Revert returns to this
    // directory.
    startDir = dos::currentDir();
    if (!(aOptions & kCdNoLoadDir)) setUpDialog(startDir);
}

// The commands are enabled and the change broadcast before the modal loop starts, so the buttons
// can take it into account from the outset.
std::uint16_t ChDirDialog::execute() {
    enableCommands(dialogCommands());
    message(this, kEvBroadcast, kCmCommandSetChanged);
    return Dialog::execute();
}

void ChDirDialog::setUpDialog(const std::string& dir) {
    dirList->newDirectory(dir);
    dirInput->setText(noSlash(dir));
    dirInput->drawView();
}

void ChDirDialog::handleEvent(Event& ev) {
    Dialog::handleEvent(ev);
    if (ev.what == kEvCommand) {
        std::string target;
        if (ev.command == kCmRevert) {
            target = startDir;
        } else if (ev.command == kCmChDir) {
            const DirEntry* e = dirList->focusedEntry();
            if (!e) return;
            // A copy is needed: setUpDialog rebuilds the entries that e points into.
            target = e->dir;
        } else {
            return;
        }
        clearEvent(ev);
        setUpDialog(target);
        dirList->select();
    } else if (ev.what == kEvBroadcast && ev.command == kCmListItemSelected &&
               ev.infoPtr == dirList) {
        clearEvent(ev);
        // Choosing a line is turned into the same command as the Chdir button, so both take the
        // branch above.
        putEvent(Event::makeCommand(kCmChDir));
    }
}

// Typed text wins over the focused tree line, which counts only when the input is blank. For kCmOK
// the check itself performs the directory change, so a true result means it has already happened;
// other commands go to the base class.
bool ChDirDialog::valid(std::uint16_t command) {
    if (command != kCmOK) return Dialog::valid(command);
    std::string typed = trimBlanks(dirInput->text());
    std::string dir;
    if (typed.empty()) {
        const DirEntry* e = dirList->focusedEntry();
        if (!e) return false;
        dir = e->dir;
    } else {
        dir = noSlash(dos::fExpand(typed));
    }
    // The length is tested first, so changeDir is not called with a path that is too long. On
    // failure the dialog stays open with the input line selected for correction.
    if (dir.size() > dos::kMaxPath || dos::changeDir(dir) != dos::kOk) {
        modalError(this, kInvalidDirectory);
        dirInput->select();
        return false;
    }
    // Sent only after the change succeeded, so a rejected directory does not trigger recording.
    message(this, kEvBroadcast, kCmRecordHistory);
    return true;
}

}  // namespace ui
