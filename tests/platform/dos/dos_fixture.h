// A private drive table over fresh temporary directories for each test, so
// tests run in parallel and never touch the user's files.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/dos/dos.h"
#include "tests/common/temp_dir.h"

namespace dostest {

inline std::string makeTemp() {
    std::string d = qubtest::makeTempDir("qub-dos-test-");
    EXPECT_FALSE(d.empty());
    return d;
}

inline std::string lower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void removeAll(const std::string& dir) {
    std::string cmd = "chmod -R u+w '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
}

// True when the file system under `dir` keeps user extended attributes.
inline bool xattrsWork(const std::string& dir) {
    std::string p = dir + "/.xattr-probe";
    writeFile(p, "");
    bool ok = ::setxattr(p.c_str(), "user.DOSATTRIB", "0x20", 4, 0) == 0;
    ::unlink(p.c_str());
    return ok;
}

class DosTest : public ::testing::Test {
  protected:
    std::string root;  // holds conf and the drive directories
    std::string c;     // drive C:

    void SetUp() override {
        root = makeTemp();
        c = root + "/c";
        ::mkdir(c.c_str(), 0755);
        setenv("TZ", "UTC0", 1);
        tzset();
        unsetenv("QUB_DOSSESSION");
        unsetenv("QUB_DOSFAULTS");
        useTable("C: " + c + "\n");
        ASSERT_EQ(dos::changeDir("C:\\"), dos::kOk);
    }
    void TearDown() override {
        dos::setCriticalErrorHandler({});
        dos::endSession();
        unsetenv("QUB_DOSCONF");
        unsetenv("QUB_DOSFAULTS");
        if (::chdir("/") != 0) {
        }
        removeAll(root);
    }
    // Installs a drive table and starts the layer afresh.
    void useTable(const std::string& text) {
        writeFile(root + "/dos.conf", text);
        setenv("QUB_DOSCONF", (root + "/dos.conf").c_str(), 1);
        dos::reinit();
    }
    std::string mkdirIn(const std::string& rel) {
        std::string p = root + "/" + rel;
        ::mkdir(p.c_str(), 0755);
        return p;
    }
};

}  // namespace dostest
