// A UI application on a private drive table: drive C: and D: over fresh
// temporary directories, scripted input, and the screens the application
// showed each time it waited for input.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/ui/application.h"
#include "platform/ui/history.h"
#include "tests/common/temp_dir.h"
#include "tests/platform/ui/ui_test_support.h"

namespace uitest {

inline void writeHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

inline std::string readHostFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class FileViewsTest : public ::testing::Test {
  protected:
    std::string root, c, d;

    void SetUp() override {
        root = qubtest::makeTempDir("qub-ui2-test-");
        ASSERT_FALSE(root.empty());
        c = root + "/c";
        d = root + "/d";
        ::mkdir(c.c_str(), 0755);
        ::mkdir(d.c_str(), 0755);
        setenv("TZ", "UTC0", 1);
        tzset();
        unsetenv("QUB_DOSSESSION");
        unsetenv("QUB_DOSFAULTS");
        writeHostFile(root + "/dos.conf", "C: " + c + "\nD: " + d + "\n");
        setenv("QUB_DOSCONF", (root + "/dos.conf").c_str(), 1);
        dos::reinit();
        ASSERT_EQ(dos::changeDir("C:\\"), dos::kOk);
        resetCommands();
        ui::clearHistory();
        app = std::make_unique<ui::Application>();
        app->init();
        app->setInputSource([this]() -> std::optional<screen::InputEvent> {
            screens.push_back(screen::dumpText());
            if (script.queue.empty()) return std::nullopt;
            screen::InputEvent e = script.queue.front();
            script.queue.pop_front();
            return e;
        });
    }
    void TearDown() override {
        app.reset();
        resetCommands();
        unsetenv("QUB_DOSCONF");
        dos::reinit();
        std::string cmd = "rm -rf '" + root + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }

    void mkdirC(const std::string& rel) { ::mkdir((c + "/" + rel).c_str(), 0755); }
    void fileC(const std::string& rel, const std::string& bytes = "x") {
        writeHostFile(c + "/" + rel, bytes);
    }

    // Runs a view modally on the desktop and keeps it (the caller reads it
    // and destroys it). Every key of the script must be used up by then.
    std::uint16_t run(ui::View* v) {
        std::uint16_t r = app->desktop->execView(v);
        EXPECT_TRUE(script.queue.empty()) << script.queue.size() << " keys left";
        script.queue.clear();
        return r;
    }

    // True when some screen shown while waiting for input held `text`
    // (UTF-8).
    bool shown(const std::string& text) const {
        for (const std::string& s : screens)
            if (s.find(text) != std::string::npos) return true;
        return false;
    }

    Script script;
    std::vector<std::string> screens;
    std::unique_ptr<ui::Application> app;
};

}  // namespace uitest
