// The application's command sets, driven by keys in-process: which keys
// reach their commands in the directory state, the archive state and
// close-only mode.
#include "shell/shell_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/dos/dos.h"
#include "platform/screen/keys.h"
#include "platform/ui/commands.h"
#include "shell/commands.h"
#include "shell/menu_table.h"
#include "tests/common/one_drive_fixture.h"
#include "tests/common/temp_dir.h"

namespace shell {
namespace {

class Sandbox {
  public:
    Sandbox() {
        root = qubtest::makeTempDir("qubshapp");
        std::filesystem::create_directories(root + "/work");
        setenv("QUB_SCREEN", "headless", 1);
        qubtest::useDriveTable(root + "/dos.conf", "C: \"" + root + "\"\n");
    }
    ~Sandbox() { qubtest::removeTree(root); }
    std::string root;
};

screen::InputEvent key(std::uint16_t code) {
    screen::InputEvent ev;
    ev.type = screen::InputEvent::Type::Key;
    ev.key = code;
    return ev;
}

TEST(ShellCommandSets, KeysReachOnlyTheCommandsOfTheCurrentState) {
    Sandbox box;
    ShellState st;
    setDefaults(st, "C:\\", "C:\\WORK\\", "C:\\", "C:\\");
    ShellApp app(st);
    app.init();
    app.useDirectoryCommands();

    int adds = 0, closesArchive = 0, closed = 0;
    ui::Window* viewer = nullptr;
    app.setCommandHandler(kCmAdd, [&] {
        ++adds;
        if (adds == 1) app.useArchiveCommands();  // as opening an archive does
    });
    app.setCommandHandler(kCmCloseArchive, [&] {
        ++closesArchive;
        app.useDirectoryCommands();
    });
    app.setCommandHandler(kCmChangeDir, [&] {
        // Stands in for a viewer: close-only mode with the viewer's context.
        app.enterCloseOnlyMode();
        auto w = std::make_unique<ui::Window>(ui::Rect(0, 0, 80, 23), "viewer", 0);
        w->helpCtx = kHcViewer;
        viewer = app.desktop->insert(std::move(w));
    });
    app.addCloseHandler([&] {
        if (!viewer) return false;
        ++closed;
        app.desktop->destroy(viewer);
        viewer = nullptr;
        app.leaveCloseOnlyMode();
        return true;
    });

    std::deque<std::uint16_t> script = {
        keys::kF2,        // add: counted, switches to the archive state
        keys::kF2,        // add is a directory command: nothing
        keys::kShiftIns,  // close archive: counted, back to the directory state
        keys::kShiftIns,  // close archive is an archive command: nothing
        keys::kF2,        // counted
        keys::kF5,        // the viewer opens: close-only mode
        keys::kF2,        // nothing
        keys::kAltX,      // nothing: quit is not available either
        keys::kEsc,       // closes the viewer
        keys::kF2,        // counted again
    };
    app.setInputSource([&]() -> std::optional<screen::InputEvent> {
        if (script.empty()) return std::nullopt;
        std::uint16_t k = script.front();
        script.pop_front();
        return key(k);
    });
    app.run();

    EXPECT_EQ(adds, 3);
    EXPECT_EQ(closesArchive, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(std::filesystem::exists(box.root + "/work/rqstfqub.&&&"));
    // Leaving close-only mode in the directory state keeps the archive set
    // off and the rest on.
    EXPECT_FALSE(ui::commandEnabled(kCmCloseArchive));
    EXPECT_TRUE(ui::commandEnabled(kCmQuit));
    EXPECT_TRUE(ui::commandEnabled(kCmFileMask));
}

// A window that records the commands that reach it.
class RecordingWindow : public ui::Window {
  public:
    RecordingWindow(std::uint16_t ctx, std::vector<std::uint16_t>& seen)
        : ui::Window(ui::Rect(0, 0, 80, 23), "rec", 0), seen_(seen) {
        helpCtx = ctx;
        options |= ui::kOfSelectable;
    }
    void handleEvent(ui::Event& ev) override {
        if (ev.what == ui::kEvCommand) seen_.push_back(ev.command);
        ui::Window::handleEvent(ev);
    }

  private:
    std::vector<std::uint16_t>& seen_;
};

TEST(ShellCommandSets, F2IsAddInTheWindowsAndSaveInTheEditor) {
    struct Case {
        std::uint16_t ctx;
        std::uint16_t key;
        std::uint16_t expected;  // 0: no command at all
    } cases[] = {
        {kHcWindows, keys::kF2, kCmAdd},   {kHcEditor, keys::kF2, kCmFrameworkSave},
        {kHcEditor, keys::kEsc, kCmClose}, {kHcViewer, keys::kEsc, kCmClose},
        {kHcViewer, keys::kAltX, 0},  // the viewer's status line has no Alt+X
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "context " << c.ctx << " key " << c.key);
        Sandbox box;
        ShellState st;
        setDefaults(st, "C:\\", "C:\\WORK\\", "C:\\", "C:\\");
        ShellApp app(st);
        app.init();
        app.useDirectoryCommands();
        std::vector<std::uint16_t> seen;
        app.desktop->insert(std::make_unique<RecordingWindow>(c.ctx, seen));
        bool sent = false;
        app.setInputSource([&]() -> std::optional<screen::InputEvent> {
            if (sent) return std::nullopt;
            sent = true;
            return key(c.key);
        });
        app.run();
        std::vector<std::uint16_t> expected;
        if (c.expected) expected.push_back(c.expected);
        EXPECT_EQ(seen, expected);
        EXPECT_FALSE(std::filesystem::exists(box.root + "/work/rqstfqub.&&&"));
    }
}

class FakeArchiveWindow : public ArchiveWindowBase {
  public:
    FakeArchiveWindow() : ArchiveWindowBase(ui::Rect(1, 0, 80, 22), "Archive contents", 0) {
        options |= ui::kOfSelectable;
    }
    std::uint32_t focusedIndex() const override { return 7; }
    void rebuildList() override {}
};

// Close-only mode leaves Esc to Close alone (and the answers of a box that
// may show meanwhile); leaving it gives back every command but the set that
// does not belong to the state the shell is in.
TEST(ShellCommandSets, CloseOnlyModeAndLeavingItInEitherState) {
    // The commands of neither set, enabled in both states.
    const std::uint16_t kInBothStates[] = {107, 108, 109, 113, 114, 116, 117, 118, 119,
                                           120, 121, 122, 125, 129, 136, 138, 139, 141,
                                           142, 143, 144, 145, 146, 147, 148, 151, 153};
    for (bool archiveOpen : {false, true}) {
        SCOPED_TRACE(archiveOpen ? "archive window open" : "directory window only");
        Sandbox box;
        ShellState st;
        setDefaults(st, "C:\\", "C:\\WORK\\", "C:\\", "C:\\");
        ShellApp app(st);
        app.init();
        app.start();
        if (archiveOpen) app.showArchiveWindow(std::make_unique<FakeArchiveWindow>());

        app.enterCloseOnlyMode();
        for (unsigned c = 0; c <= 255; ++c) {
            bool answer = c == ui::kCmOK || c == ui::kCmCancel || c == ui::kCmYes || c == ui::kCmNo;
            EXPECT_EQ(ui::commandEnabled(static_cast<std::uint16_t>(c)), c == kCmClose || answer)
                << "command " << c;
        }

        app.leaveCloseOnlyMode();
        for (std::uint16_t c : kDirectoryCommandSet)
            EXPECT_EQ(ui::commandEnabled(c), !archiveOpen) << "command " << c;
        for (std::uint16_t c : kArchiveCommandSet)
            EXPECT_EQ(ui::commandEnabled(c), archiveOpen) << "command " << c;
        for (std::uint16_t c : kInBothStates) EXPECT_TRUE(ui::commandEnabled(c)) << "command " << c;
        EXPECT_TRUE(ui::commandEnabled(kCmFrameworkMenu));
        EXPECT_TRUE(ui::commandEnabled(kCmFrameworkSave));
        if (archiveOpen) app.closeArchiveWindow();
    }
}

// The archive of a self-extracting file is never rewritten: Delete in
// Archive and the comment editor are off while its window is open, their
// hints on the status line are dim as their menu items are, and both come
// back with the next archive (or none).
TEST(ShellCommandSets, ASelfExtractingArchiveOffersNoRewritingCommands) {
    Sandbox box;
    ShellState st;
    setDefaults(st, "C:\\", "C:\\WORK\\", "C:\\", "C:\\");
    ShellApp app(st);
    app.init();
    ASSERT_NE(app.statusLine, nullptr);
    // Whether the hint of a help context is drawn dim: it names a command,
    // and that command is disabled.
    auto hintDim = [&](std::uint16_t ctx) {
        app.statusLine->update(ctx);
        const ui::StatusDef* def = app.statusLine->currentDef();
        if (def == nullptr || def->items.empty()) return false;
        const ui::StatusItem& hint = def->items.front();
        return hint.hintFor != 0 && !ui::commandEnabled(hint.hintFor);
    };

    st.archiveBase = 4096;  // the archive starts behind a stub
    app.useArchiveCommands();
    EXPECT_FALSE(ui::commandEnabled(kCmDeleteInArchive));
    EXPECT_FALSE(ui::commandEnabled(kCmEditComment));
    EXPECT_TRUE(ui::commandEnabled(kCmExtract));
    EXPECT_TRUE(ui::commandEnabled(kCmTest));
    EXPECT_TRUE(ui::commandEnabled(kCmViewComment));
    EXPECT_TRUE(hintDim(109));   // "Delete Selected files from the archive"
    EXPECT_TRUE(hintDim(112));   // "Edit comment of focused archive/file in archive"
    EXPECT_FALSE(hintDim(110));  // "Extract Selected Files ..."
    EXPECT_FALSE(hintDim(111));  // "View comment of ..."

    st.archiveBase = 0;  // the window closed
    app.useDirectoryCommands();
    EXPECT_TRUE(ui::commandEnabled(kCmEditComment));
    EXPECT_FALSE(hintDim(112));
    EXPECT_TRUE(hintDim(109));  // an archive command, off in the directory
    app.useArchiveCommands();   // an ordinary archive
    EXPECT_TRUE(ui::commandEnabled(kCmDeleteInArchive));
    EXPECT_FALSE(hintDim(109));
}

TEST(ShellArchiveWindow, QuitWithAnArchiveWindowWritesItsFocusAndTheOpenFlag) {
    Sandbox box;
    ShellState st;
    setDefaults(st, "C:\\", "C:\\WORK\\", "C:\\", "C:\\");
    ShellApp app(st);
    app.init();
    app.start();
    ASSERT_NE(app.directoryWindow, nullptr);
    app.showArchiveWindow(std::make_unique<FakeArchiveWindow>());
    EXPECT_TRUE(ui::commandEnabled(kCmCloseArchive));
    EXPECT_FALSE(ui::commandEnabled(kCmAdd));
    EXPECT_EQ(app.directoryWindow->options & ui::kOfSelectable, 0);

    bool sent = false;
    app.setInputSource([&]() -> std::optional<screen::InputEvent> {
        if (sent) return std::nullopt;
        sent = true;
        return key(keys::kAltX);
    });
    app.run();

    std::ifstream in(box.root + "/work/rqstfqub.&&&", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 8u * 80u);
    auto record = [&](int n) {
        const char* r = bytes.data() + 80 * (n - 1);
        return std::string(r + 1, static_cast<unsigned char>(r[0]));
    };
    EXPECT_EQ(record(1), "quit");
    EXPECT_EQ(record(4), "    0        0    0    0    0    0    7    0");
    EXPECT_EQ(record(5), "n   q o");

    app.closeArchiveWindow();
    EXPECT_EQ(app.archiveWindow, nullptr);
    EXPECT_FALSE(ui::commandEnabled(kCmCloseArchive));
    EXPECT_TRUE(ui::commandEnabled(kCmAdd));
    EXPECT_EQ(app.directoryWindow->options, st.savedDirOptions);
}

}  // namespace
}  // namespace shell
