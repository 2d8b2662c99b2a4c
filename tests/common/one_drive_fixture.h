// Drive tables of a test's own, and a test fixture over one drive: C: is a fresh temporary tree of
// the test's own (`t.path("c")`), named by a drive table of its own, with no session and no
// injected faults, and the DOS layer started afresh on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/dos/dos.h"
#include "tests/common/test_programs.h"

namespace qubtest {

// Writes `table` as the drive table at `confPath` and starts the DOS layer
// afresh on it, with no session and no injected faults.
inline void useDriveTable(const std::string& confPath, const std::string& table) {
    std::ofstream(confPath, std::ios::binary | std::ios::trunc) << table;
    ::setenv("QUB_DOSCONF", confPath.c_str(), 1);
    ::unsetenv("QUB_DOSSESSION");
    ::unsetenv("QUB_DOSFAULTS");
    dos::reinit();
}

class OneDriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        t.mkdirs("c");
        useDriveTable(t.path("dos.conf"), "C: " + t.path("c") + "\n");
    }
    void TearDown() override {
        ::unsetenv("QUB_DOSCONF");
        dos::reinit();
    }
    TempTree t;
};

}  // namespace qubtest
