// uidemo: the UI framework on its own, for trying it by hand in a terminal
// or headless (QUB_SCREEN=headless with QUB_KEYS).
//
// File menu: a window with a list (F3), a dialog with every control (F4),
// a message box (F5); Alt+X ends. The dialog's values are kept between
// runs of the dialog and shown in a message box when it ends with Ok.
// Views menu: the change-directory dialog (F6), a file chosen in the file
// dialog shown in the text viewer (F7) or opened in the editor (F8); Esc
// closes the viewer or editor, F2 saves in the editor. The files are those
// of the drive table (QUB_DOSCONF).
#include <cstdio>
#include <memory>
#include <string>

#include "platform/screen/keys.h"
#include "platform/screen/screen.h"
#include "platform/ui/application.h"
#include "platform/ui/chdir_dialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/critical_error.h"
#include "platform/ui/editor.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/file_viewer.h"
#include "platform/ui/list_viewer.h"
#include "platform/ui/message_box.h"

namespace {

// DemoApp::handleEvent switches on these codes, and the menu and status line send them, so each
// value must differ from the others here.
constexpr std::uint16_t kCmListWindow = 100;
constexpr std::uint16_t kCmDialog = 101;
constexpr std::uint16_t kCmMessage = 102;
constexpr std::uint16_t kCmToggleMessage = 103;
constexpr std::uint16_t kCmChangeDir = 104;
constexpr std::uint16_t kCmViewFile = 105;
constexpr std::uint16_t kCmEditFile = 106;

// A view puts one of these in its helpCtx, and initStatusLine has a definition for each with
// matching bounds. A new context needs both halves, or it falls into the general 0 to 0xFFFF
// range.
constexpr std::uint16_t kHcList = 200;
constexpr std::uint16_t kHcViewer = 201;
constexpr std::uint16_t kHcEditor = 202;
// The directory dialog and the file dialog are both given this one history number.
constexpr std::uint16_t kFileHistory = 5;

// A window with a two-column list of numbered lines and a line under it
// that follows the focus; Space or a double click marks a line.
class ListWindow : public ui::Window {
  public:
    // The order matters: the scroll bar must exist before the list that takes it, and both list_
    // and status_ must be set before update() reads them.
    explicit ListWindow(int number) : ui::Window(ui::Rect(2, 1, 62, 20), "List", number) {
        helpCtx = kHcList;
        ui::ScrollBar* bar = standardScrollBar(ui::kSbVertical | ui::kSbHandleKeyboard);
        // The comparison skips the first two characters, the mark and a blank. Marking rewrites
        // character 0 in place, so a key that included it would leave the collection out of order.
        // Each line must hold at least two characters, as substr(2) throws on a shorter one.
        auto lines =
            std::make_unique<ui::StringCollection>([](const std::string& a, const std::string& b) {
                return a.substr(2).compare(b.substr(2));
            });
        for (int i = 1; i <= 60; ++i) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "  Line %02d of the list", i);
            lines->insert(buf);
        }
        list_ = make<ui::ListBox>(ui::Rect(1, 1, 59, 16), 2, bar);
        list_->newList(std::move(lines));
        status_ = make<ui::ParamText>(ui::Rect(1, 17, 59, 18), " Focused: %-5d Marked: %d");
        update();
    }
    // The base class goes first, so the views inside the window see the event before the mark is
    // handled. The infoPtr test matters because several list windows can be open and a broadcast
    // may come from another one's list.
    void handleEvent(ui::Event& ev) override {
        ui::Window::handleEvent(ev);
        if (ev.what == ui::kEvBroadcast && ev.command == ui::kCmListItemSelected &&
            ev.infoPtr == list_) {
            // A reference, not a copy: the toggle below must change the string held by the list
            // itself.
            std::string& line = list_->list()->at(static_cast<std::size_t>(ev.infoLong));
            line[0] = line[0] == ' ' ? '\x04' : ' ';
            // This tests the character after the toggle, so a blank now means the mark was just
            // removed. A first selection takes marked_ from 0 to 1, a second on the same line back
            // to 0.
            marked_ += line[0] == ' ' ? -1 : 1;
            clearEvent(ev);
        }
    }
    // The parameters are refreshed before the base class draws, so the status text is painted with
    // the current focus and count.
    void draw() override {
        update();
        ui::Window::draw();
    }

  private:
    // focused counts from 0 and the lines from 1, so focus 0 is shown as 1. The arguments follow
    // the order of the two %d in the format.
    void update() { status_->setParams(list_->focused + 1, marked_); }
    ui::ListBox* list_;
    ui::ParamText* status_;
    int marked_ = 0;
};

class DemoApp : public ui::Application {
  public:
    // The key code and the key's text are separate arguments, so a changed shortcut must be
    // changed in both. The toggle command has key code 0 and no key text.
    std::unique_ptr<ui::MenuBar> initMenuBar(const ui::Rect& r) override {
        using ui::menuItem;
        return std::make_unique<ui::MenuBar>(
            r, std::vector<ui::MenuItem>{
                   ui::subMenu("~F~ile", 0,
                               {menuItem("~L~ist window", kCmListWindow, keys::kF3, 0, "F3"),
                                menuItem("~D~ialog...", kCmDialog, keys::kF4, 0, "F4"),
                                menuItem("~M~essage box", kCmMessage, keys::kF5, 0, "F5"),
                                menuItem("E~x~it", ui::kCmQuit, keys::kAltX, 0, "Alt+X")}),
                   ui::subMenu("~V~iews", 0,
                               {menuItem("~C~hange dir...", kCmChangeDir, keys::kF6, 0, "F6"),
                                menuItem("~V~iew file...", kCmViewFile, keys::kF7, 0, "F7"),
                                menuItem("~E~dit file...", kCmEditFile, keys::kF8, 0, "F8")}),
                   ui::subMenu("~O~ptions", 0,
                               {menuItem("~T~oggle message command", kCmToggleMessage, 0, 0)}),
               });
    }
    std::unique_ptr<ui::StatusLine> initStatusLine(const ui::Rect& r) override {
        // The last range, 0 to 0xFFFF, also contains 200 to 202, so the narrow definitions stand
        // ahead of it. An entry with key 0 and command 0, such as the Space hint, is plain text.
        std::vector<ui::StatusDef> defs{
            {kHcList,
             kHcList,
             {{"~Alt+X~ Exit", keys::kAltX, ui::kCmQuit},
              {"~F10~ Menu", keys::kF10, ui::kCmMenu},
              {"~Esc~ Close", keys::kEsc, ui::kCmClose},
              {"Space marks a line", 0, 0}}},
            {kHcViewer, kHcViewer, {{"~Esc~ Close", keys::kEsc, ui::kCmClose}}},
            {kHcEditor,
             kHcEditor,
             {{"~Esc~ Close", keys::kEsc, ui::kCmClose}, {"~F2~ Save", keys::kF2, ui::kCmSave}}},
            {0,
             0xFFFF,
             {{"~Alt+X~ Exit", keys::kAltX, ui::kCmQuit},
              {"~F10~ Menu", keys::kF10, ui::kCmMenu},
              {"~F3~ List", keys::kF3, kCmListWindow},
              {"~F4~ Dialog", keys::kF4, kCmDialog},
              {"~F5~ Message", keys::kF5, kCmMessage}}},
        };
        return std::make_unique<ui::StatusLine>(r, defs);
    }

    // The base class gets the event first; what is still a command afterwards is matched here.
    // Handled cases break to clearEvent at the end, while an unknown command returns early and
    // stays uncleared.
    void handleEvent(ui::Event& ev) override {
        ui::Application::handleEvent(ev);
        if (ev.what != ui::kEvCommand) return;
        switch (ev.command) {
            case kCmListWindow:
                // The remainder keeps the window number to one digit: the ninth window gets 9, the
                // tenth 0, the eleventh 1. Closing a window does not lower the count.
                insertWindow(std::make_unique<ListWindow>(++windows_ % 10));
                break;
            case kCmDialog:
                runDialog();
                break;
            case kCmMessage:
                ui::messageBox("      Delete Selected file(s)",
                               ui::kMfConfirmation | ui::kMfYesButton | ui::kMfNoButton);
                break;
            case kCmChangeDir:
                executeDialog(std::make_unique<ui::ChDirDialog>(ui::kCdNormal, kFileHistory),
                              nullptr);
                break;
            case kCmViewFile:
            case kCmEditFile:
                openFile(ev.command == kCmEditFile);
                break;
            case kCmToggleMessage:
                // The menu item and the status line entry send the same command, so one switch
                // covers both.
                if (ui::commandEnabled(kCmMessage))
                    ui::disableCommand(kCmMessage);
                else
                    ui::enableCommand(kCmMessage);
                break;
            default:
                return;
        }
        clearEvent(ev);
    }

  private:
    // A name from the file dialog, shown in the viewer or opened in the
    // editor over the whole desktop.
    void openFile(bool edit) {
        auto d = std::make_unique<ui::FileDialog>("*.*", edit ? "Edit File" : "View File", "~N~ame",
                                                  ui::kFdOpenButton, kFileHistory);
        ui::FileDialog* dialog = desktop->insert(std::move(d));
        std::uint16_t result = desktop->execView(dialog);
        // The name is copied out before destroy(), after which the dialog pointer must not be
        // used.
        std::string name = dialog->fileName();
        desktop->destroy(dialog);
        if (result == ui::kCmCancel || name.empty()) return;
        ui::Rect r = desktop->getExtent();
        ui::Window* w = edit ? insertWindow(std::make_unique<ui::EditWindow>(r, name))
                             : insertWindow(std::make_unique<ui::FileWindow>(r, name));
        // insertWindow's result is tested for null before use. The help context selects the status
        // line that offers Esc, and for the editor also F2.
        if (w) w->helpCtx = edit ? kHcEditor : kHcViewer;
    }

    // Builds the dialog anew on each call; what lasts between calls is in data_, runs_ and last_.
    // The controls that carry a value are created in the order of data_: name, password, method,
    // flags, list. Adding or moving one means changing data_ and the indexes used for the message
    // below.
    void runDialog() {
        using ui::Rect;
        auto d = std::make_unique<ui::Dialog>(Rect(4, 1, 76, 21), "Every control");
        d->make<ui::StaticText>(Rect(2, 1, 70, 2),
                                "A static text; the line below is a parameter text.");
        auto* p = d->make<ui::ParamText>(Rect(2, 2, 70, 3), "Ran %d time(s), last answer: %-12s|");
        // Set before the dialog runs, so it shows the state left by the previous run: the first
        // time, 0 runs and "none".
        p->setParams(runs_, last_);
        auto* name = d->make<ui::InputLine>(Rect(3, 5, 33, 6), 60);
        // A label takes a pointer to its control, so the control is made first although the label
        // stands a row above it.
        d->make<ui::Label>(Rect(2, 4, 20, 5), "~N~ame", name);
        auto* pass = d->make<ui::InputLine>(Rect(38, 5, 52, 6), 12);
        pass->setPasswordMask('*');
        d->make<ui::Label>(Rect(37, 4, 50, 5), "~P~assword", pass);
        auto* method = d->make<ui::RadioButtons>(
            Rect(3, 8, 30, 13),
            std::vector<std::string>{"*NO* Compression", "Stupid Compression", "Little Compression",
                                     "Normal Compression", "Mama Meia Compression"});
        d->make<ui::Label>(Rect(2, 7, 22, 8), "Compression Method", method);
        auto* flags = d->make<ui::CheckBoxes>(
            Rect(33, 8, 62, 10),
            std::vector<std::string>{"~D~elete after archiving", "~Q~uery on overwrite"});
        d->make<ui::Label>(Rect(32, 7, 52, 8), "File processing", flags);
        ui::ScrollBar* bar = d->make<ui::ScrollBar>(Rect(61, 12, 62, 17));
        auto items = std::make_unique<ui::StringCollection>();
        for (const char* s :
             {"A:\\", "B:\\", "C:\\", "C:\\WORK", "C:\\WORK\\SRC", "D:\\", "D:\\TMP"})
            items->insert(s);
        auto* list = d->make<ui::ListBox>(Rect(33, 12, 61, 17), 1, bar);
        list->newList(std::move(items));
        d->make<ui::Label>(Rect(32, 11, 52, 12), "~T~arget", list);
        d->make<ui::Button>(Rect(15, 17, 25, 19), "~O~k", ui::kCmOK, ui::kBfDefault);
        d->make<ui::Button>(Rect(30, 17, 40, 19), "Cancel", ui::kCmCancel, ui::kBfNormal);

        // Ownership of the dialog moves away here, so the control pointers above must not be used
        // after this line; the answers are read from data_.
        std::uint16_t result = executeDialog(std::move(d), &data_);
        ++runs_;
        // Any result other than Ok is recorded as "Cancel". Such runs are counted too, but end
        // before the message.
        last_ = result == ui::kCmOK ? "Ok" : "Cancel";
        if (result != ui::kCmOK) return;
        // Name, password, method, flags, list focus.
        std::string text =
            "Name: " + std::get<std::string>(data_.at(0)) + "\r" +
            "Password: " + std::to_string(std::get<std::string>(data_.at(1)).size()) +
            " characters\r" + "Method " + std::to_string(std::get<std::uint16_t>(data_.at(2))) +
            ", flags " + std::to_string(std::get<std::uint16_t>(data_.at(3))) + ", target " +
            std::to_string(std::get<std::uint16_t>(data_.at(4)));
        ui::messageBoxRect(ui::Rect(10, 8, 70, 18), text, ui::kMfInformation | ui::kMfOKButton);
    }

    // Starting values for the first run, one slot per value-carrying control, with the types
    // runDialog reads back: two strings, then three 16-bit numbers.
    ui::DataRecord data_{std::string("C:\\WORK"), std::string(), std::uint16_t(3), std::uint16_t(2),
                         std::uint16_t(0)};
    int windows_ = 0;
    int runs_ = 0;
    std::string last_ = "none";
};

}  // namespace

int main() {
    // The screen is set up before the application exists and shut down after it is gone; the inner
    // block makes the application's destructor run before screen::shutdown().
    screen::init(false);
    bool cancelled = false;
    {
        DemoApp app;
        app.init();
        ui::setEditorDialog(ui::standardEditorDialog);
        // The handler receives the address of cancelled, so that variable is declared outside the
        // block and the handler is removed before either goes away.
        ui::installCriticalErrorHandler(&cancelled);
        app.run();
        ui::removeCriticalErrorHandler();
    }
    screen::shutdown();
    return 0;
}
