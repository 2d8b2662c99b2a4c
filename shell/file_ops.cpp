// The file operations of the directory window.
#include "shell/file_ops.h"

#include <memory>
#include <utility>

#include "common/archive_format.h"
#include "common/disk_error.h"
#include "common/request_file.h"
#include "platform/dos/dos.h"
#include "platform/ui/application.h"
#include "platform/ui/chdir_dialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/editor.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/file_viewer.h"
#include "platform/ui/message_box.h"
#include "shell/dialog_parts.h"
#include "shell/directory_window.h"
#include "shell/menu_table.h"
#include "shell/options.h"
#include "shell/shell_app.h"

namespace shell {
namespace {

constexpr std::uint16_t kFileHistory = 5;

constexpr std::string_view kNotDirectorySuffix = " is not a Directory";
constexpr std::string_view kRootText = "  You are in the root Directory";
constexpr std::string_view kCopyingText = "Coping ";
constexpr std::string_view kDeletingText = "Deleting ";
constexpr std::string_view kTooBigText = "       File is too big";

// Texts of the two additions to the File menu.
constexpr const char* kMakeDirTitle = "Make directory";
constexpr const char* kMakeDirLabel = "~D~irectory name";
constexpr const char* kRenameTitle = "Rename/move";
constexpr const char* kRenameLabel = "~N~ew name or directory";
constexpr int kNameInputMax = 60;

bool blankText(std::string_view s) {
    return s.empty() || s == " ";
}

std::string trimmed(std::string_view s) {
    std::size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return std::string();
    std::size_t b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
}

// The current directory read again, the list rescanned with `focus`, and
// the window redrawn.
void relist(DirectoryWindow& w, std::uint32_t focus) {
    ShellState& st = w.shellState();
    st.dirFocus = focus;
    st.currentDir = dos::currentDir();
    w.rescan();
    w.drawView();
}

std::string sourcePath(const ShellState& st, const std::string& name) {
    return withBackslash(st.currentDir) + name;
}

// The DOS error text of a code, for the messages of the additions.
std::string reason(int rc) {
    std::string_view d = qub::ioErrorDescription(rc);
    return d.empty() ? std::string(" DOS error ") + std::to_string(rc) : std::string(d);
}

// A one-field dialog of the shape of "Where to put files".
std::unique_ptr<ui::Dialog> nameDialog(const char* title, const char* label, int labelWidth) {
    auto d = std::make_unique<ui::Dialog>(ui::Rect(20, 8, 60, 16), title);
    auto* input = d->insert(std::make_unique<ui::InputLine>(ui::Rect(3, 3, 33, 4), kNameInputMax));
    d->insert(std::make_unique<ui::Label>(ui::Rect(2, 2, 2 + labelWidth, 3), label, input));
    addOkCancel(*d, ui::Rect(5, 5, 15, 7), ui::Rect(20, 5, 30, 7));
    input->select();
    return d;
}

bool runNameDialog(std::unique_ptr<ui::Dialog> d, std::string& text) {
    ui::DataRecord data{text.substr(0, kNameInputMax)};
    if (!runDialog(std::move(d), data)) return false;
    if (const auto* s = std::get_if<std::string>(&data.at(0))) text = *s;
    return true;
}

}  // namespace

std::string withBackslash(std::string_view dir) {
    std::string s(dir);
    if (s.empty() || s.back() != '\\') s += '\\';
    return s;
}

std::string lastComponent(std::string_view path) {
    std::size_t p = path.rfind('\\');
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::uint32_t focusAfterUp(const std::string& parent, std::string_view leftName) {
    std::uint32_t count = 0;
    dos::SearchRec rec;
    for (int rc = dos::findFirst(withBackslash(parent) + "*.*", dos::kDirectory, rec);
         rc == dos::kOk; rc = dos::findNext(rec)) {
        if (rec.name == leftName) break;
        if (rec.attr == dos::kDirectory && !rec.name.empty() && rec.name[0] != '.') ++count;
    }
    return count;
}

void changeDirectory(DirectoryWindow& w) {
    ui::Application* app = ui::application();
    if (!app) return;
    if (app->executeDialog(std::make_unique<ui::ChDirDialog>(ui::kCdNormal, kFileHistory),
                           nullptr) == ui::kCmCancel)
        return;
    // Ok on the directory already listed moves nothing.
    if (dos::currentDir() == w.shellState().currentDir) {
        w.rescanInPlace();
        return;
    }
    relist(w, 0);
}

void downDirectory(DirectoryWindow& w) {
    if (w.lineCount() == 0) return;
    std::string line = w.lineAt(w.focusedIndex());
    std::string name = entryName(line);
    if (!isDirectoryLine(line)) {
        information(" " + qub::nameField12(name) + std::string(kNotDirectorySuffix));
        return;
    }
    dos::changeDir(name);  // a failure shows in the list
    relist(w, 0);
}

void upDirectory(DirectoryWindow& w) {
    ShellState& st = w.shellState();
    if (st.currentDir.size() <= 3) {
        information(kRootText);
        return;
    }
    std::string left = lastComponent(st.currentDir);
    dos::changeDir("..");
    relist(w, focusAfterUp(dos::currentDir(), left));
}

void copySelected(DirectoryWindow& w) {
    ShellState& st = w.shellState();
    if (st.selCount == 0) {
        information(qub::kNothingSelectedText);
        return;
    }
    std::string target;
    std::string text = st.targetDir;
    for (;;) {
        if (!runTargetDialog(text)) return;
        if (blankText(text)) {
            target = st.currentDir;
            break;
        }
        target = dos::fExpand(text);
        // Tested without changing into it, so no drive's current
        // directory moves because of the test.
        if (dos::dirExists(target)) break;
        error(kTargetNotFoundText);
    }
    st.targetDir = target;
    const std::string dest = withBackslash(target);

    qub::DiskUnit scratch;
    qub::DiskUnit& unit = w.app() ? w.app()->disk : scratch;
    std::string onItself;
    int onItselfCount = 0;
    for (const DirLine& l : w.lines()) {
        if (!isMarked(l.text)) continue;
        if (qub::escPressed()) break;
        // A marked directory is no file to copy; it is passed over as
        // delete passes it over.
        if (isDirectoryLine(l.text)) continue;
        std::string name = entryName(l.text);
        std::string source = sourcePath(st, name);
        qub::noticeBox(std::string(kCopyingText) + name);
        // The same file under any path (the same device and inode) would be
        // truncated by its own copy: it is left as it is.
        if (dos::sameFile(source, dest + name)) {
            if (onItselfCount++ == 0) onItself = name;
            continue;
        }
        // The copy routine cuts a longer path to 79 characters, which would
        // name some other file: such a target is refused before it starts.
        if (source.size() > dos::kMaxPath || dest.size() + name.size() > dos::kMaxPath) {
            error(qub::ioErrorText(dos::kPathNotFound) + "\n" + dest + name);
            break;
        }
        qub::copyFile(unit, source, dest + name);
    }
    if (onItselfCount > 0) {
        std::string msg = " " + onItself + " not copied onto itself";
        if (onItselfCount > 1) msg += "\nnor " + std::to_string(onItselfCount - 1) + " more";
        information(msg);
    }
    w.drawView();
}

void deleteSelected(DirectoryWindow& w) {
    ShellState& st = w.shellState();
    if (st.selCount == 0) {
        information(qub::kNothingSelectedText);
        return;
    }
    if (ui::messageBox(kDeleteSelectedText,
                       ui::kMfConfirmation | ui::kMfYesButton | ui::kMfNoButton) != ui::kCmYes)
        return;
    for (const DirLine& l : w.lines()) {
        if (!isMarked(l.text)) continue;
        if (qub::escPressed()) break;
        // Marked directories stay; their attributes are not touched either.
        if (isDirectoryLine(l.text)) continue;
        std::string name = entryName(l.text);
        qub::noticeBox(std::string(kDeletingText) + name);
        std::string path = sourcePath(st, name);
        dos::setAttr(path, dos::kArchive);
        dos::erase(path);
    }
    relist(w, w.focusedIndex());
}

void viewFocused(DirectoryWindow& w) {
    if (w.lineCount() == 0) return;
    ShellApp* app = w.app();
    ui::Application* uiApp = ui::application();
    if (!uiApp) return;
    if (app) app->enterCloseOnlyMode();
    std::string name = entryName(w.lineAt(w.focusedIndex()));
    // The viewer says "Cannot open file ..." itself when it is not valid;
    // the application then disposes of it.
    ui::Window* viewer =
        uiApp->insertWindow(std::make_unique<ui::FileWindow>(uiApp->desktop->getExtent(), name));
    if (viewer) {
        viewer->flags = 0;
        viewer->helpCtx = kHcViewer;
        w.fileViewer = viewer;
        return;
    }
    if (app) app->leaveCloseOnlyMode();
    error(kTooBigText);
}

void editFile(DirectoryWindow& w) {
    ShellApp* app = w.app();
    ui::Application* uiApp = ui::application();
    if (!uiApp) return;
    if (app) app->enterCloseOnlyMode();
    std::string name;
    {
        // The file dialog's own buttons work in close-only mode.
        ui::DialogCommandScope scope;
        auto d = std::make_unique<ui::FileDialog>("*.*", "Edit File", "~N~ame", ui::kFdOpenButton,
                                                  kFileHistory);
        ui::FileDialog* dialog = d.get();
        std::unique_ptr<ui::View> view = std::move(d);
        if (uiApp->desktop->execView(view) != ui::kCmCancel) name = dialog->fileName();
    }
    if (name.empty()) {
        if (app) app->leaveCloseOnlyMode();
        return;
    }
    // Only a name that is no file at all is created. A search with the
    // archive attribute alone would miss a hidden or system file and the
    // creation would then empty it.
    if (!dos::fileExists(name) && !dos::dirExists(name)) {
        dos::File f;
        int rc = f.create(name);
        if (rc == dos::kOk) rc = f.close();
        if (rc != dos::kOk) qub::ioErrorExit(rc, app ? app->disk.cancelled : false);
    }
    ui::Window* editor = uiApp->insertWindow(
        std::make_unique<ui::EditWindow>(uiApp->desktop->getExtent(), name, ui::kWnNoNumber));
    if (editor) {
        editor->flags = 0;
        editor->helpCtx = kHcEditor;
        w.fileEditor = editor;
        return;
    }
    if (app) app->leaveCloseOnlyMode();
}

bool closeFileWindow(DirectoryWindow& w) {
    ShellApp* app = w.app();
    ui::Application* uiApp = ui::application();
    if (w.fileViewer) {
        if (uiApp) uiApp->desktop->destroy(w.fileViewer);
        w.fileViewer = nullptr;
        if (app) app->leaveCloseOnlyMode();
        return true;
    }
    if (w.fileEditor) {
        // Unsaved changes are dropped without a question: F2 saves.
        if (uiApp) uiApp->desktop->destroy(w.fileEditor);
        w.fileEditor = nullptr;
        relist(w, w.focusedIndex());
        if (app) app->leaveCloseOnlyMode();
        return true;
    }
    return false;
}

void makeDirectory(DirectoryWindow& w) {
    std::string text;
    if (!runNameDialog(nameDialog(kMakeDirTitle, kMakeDirLabel, 17), text)) return;
    text = trimmed(text);
    if (text.empty()) return;
    int rc = dos::makeDir(text);
    if (rc != dos::kOk) {
        error("Cannot make directory " + text + ":" + reason(rc));
        return;
    }
    // The new directory is focused when it is in the listed directory.
    std::string made = dos::fExpand(text);
    std::uint32_t focus = w.focusedIndex();
    relist(w, focus);
    if (dos::splitPath(made).dir == withBackslash(w.shellState().currentDir)) {
        std::string name = lastComponent(made);
        for (int i = 0; i < w.lineCount(); ++i)
            if (isDirectoryLine(w.lineAt(i)) && entryName(w.lineAt(i)) == name) {
                w.focusLine(i);
                break;
            }
    }
}

void renameOrMove(DirectoryWindow& w) {
    if (w.lineCount() == 0) return;
    ShellState& st = w.shellState();
    std::string name = entryName(w.lineAt(w.focusedIndex()));
    std::string text = name;
    if (!runNameDialog(nameDialog(kRenameTitle, kRenameLabel, 24), text)) return;
    text = trimmed(text);
    if (text.empty()) return;
    std::string source = sourcePath(st, name);
    std::string dest = dos::fExpand(text);
    // Into an existing directory the entry moves under its own name.
    if (dos::dirExists(dest) && !dos::sameFile(source, dest)) dest = withBackslash(dest) + name;
    if (dos::fExpand(source) == dest) return;
    int rc = dos::renameFile(source, dest);
    if (rc != dos::kOk) {
        error("Cannot rename " + name + ":" + reason(rc));
        return;
    }
    relist(w, w.focusedIndex());
}

}  // namespace shell
