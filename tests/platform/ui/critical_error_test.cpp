// The critical-error handler: the prompt on the status line, Retry and
// Cancel by key and by click, the cancelled flag, and the handler
// installed as the DOS layer's hook on a write-protected drive.
#include "platform/ui/critical_error.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "platform/dos/dos.h"
#include "platform/screen/keys.h"
#include "tests/common/one_drive_fixture.h"
#include "tests/platform/ui/ui_test_support.h"

namespace {

using uitest::Script;

class CriticalErrors : public ::testing::Test {
  protected:
    void SetUp() override {
        uitest::resetCommands();
        app = std::make_unique<ui::Application>();
        app->init();
        // Record the status line whenever the prompt waits.
        auto inner = script.source();
        app->setInputSource([this, inner]() {
            lines.push_back(uitest::dumpCells(24, 0, 80));
            return inner();
        });
    }
    Script script;
    std::unique_ptr<ui::Application> app;
    std::vector<std::string> lines;
};

TEST(CriticalErrorText, NamesTheErrorAndTheDrive) {
    EXPECT_EQ(ui::criticalErrorText(dos::kCritWriteProtected, 'A'),
              "Disk is write-protected in drive A");
    EXPECT_EQ(ui::criticalErrorText(dos::kCritNotReady, 'B'), "Disk is not ready in drive B");
    EXPECT_EQ(ui::criticalErrorText(dos::kCritWriteFault, 'C'), "Write fault in drive C");
    EXPECT_EQ(ui::criticalErrorText(dos::kCritReadFault, 'D'), "Read fault in drive D");
    EXPECT_EQ(ui::criticalErrorText(dos::kCritGeneralFailure, '?'), "Critical disk error");
}

TEST_F(CriticalErrors, PromptAnswersByKeyAndClick) {
    struct Case {
        std::vector<screen::InputEvent> events;
        bool retry;
    };
    // " Disk is not ready in drive A   Enter Retry   Esc Cancel": the
    // choices start at columns 32 and 46.
    const Case cases[] = {
        {{uitest::key(keys::kEnter)}, true},
        {{uitest::key(keys::kEsc)}, false},
        {{uitest::key(keys::kF1), uitest::key(uitest::ch('r')), uitest::key(keys::kEnter)}, true},
        {{uitest::click(34, 24)}, true},
        {{uitest::click(48, 24)}, false},
        {{uitest::click(5, 24), uitest::key(keys::kEsc)}, false},
        {{}, false},  // no input: Cancel
    };
    for (const Case& c : cases) {
        for (const auto& e : c.events) script.add(e);
        bool cancelled = false;
        EXPECT_EQ(ui::criticalErrorPrompt(dos::kCritNotReady, 'A', &cancelled), c.retry);
        EXPECT_EQ(cancelled, !c.retry);
        EXPECT_TRUE(script.queue.empty());
    }
    ASSERT_FALSE(lines.empty());
    std::string expected = " Disk is not ready in drive A   Enter Retry   Esc Cancel";
    expected.resize(80, ' ');
    EXPECT_EQ(lines.front(), expected);
    // The status line shows its entries again afterwards.
    app->redraw();
    EXPECT_EQ(uitest::dumpCells(24, 0, 12), " Alt+X Exit ");
}

TEST_F(CriticalErrors, InstalledAsTheDosHookOnAWriteProtectedDrive) {
    qubtest::TempDir temp("qub_ui_crit_");
    ASSERT_FALSE(temp.path().empty());
    const std::string& dir = temp.path();
    std::string conf = dir + "/dos.conf";
    qubtest::useDriveTable(conf, "C: " + dir + "\nE: " + dir + " readonly\n");

    bool cancelled = false;
    ui::installCriticalErrorHandler(&cancelled);
    // Retry once (still protected), then Cancel: the create fails with
    // "write-protected" and the flag is set.
    script.keys({keys::kEnter, keys::kEsc});
    dos::File f;
    EXPECT_EQ(f.create("E:\\NEW.TXT"), dos::kWriteProtected);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(script.queue.empty());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 36), " Disk is write-protected in drive E ");
    EXPECT_EQ(access((dir + "/new.txt").c_str(), F_OK), -1);

    ui::removeCriticalErrorHandler();
}

}  // namespace
