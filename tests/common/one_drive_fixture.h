// A test fixture over one drive: C: is a fresh temporary tree of the test's
// own (`t.path("c")`), named by a drive table of its own, with no session
// and no injected faults, and the DOS layer started afresh on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/dos/dos.h"
#include "tests/common/test_programs.h"

namespace qubtest {

class OneDriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        t.mkdirs("c");
        t.write("dos.conf", "C: " + t.path("c") + "\n");
        ::setenv("QUB_DOSCONF", t.path("dos.conf").c_str(), 1);
        ::unsetenv("QUB_DOSSESSION");
        ::unsetenv("QUB_DOSFAULTS");
        dos::reinit();
    }
    void TearDown() override {
        ::unsetenv("QUB_DOSCONF");
        dos::reinit();
    }
    TempTree t;
};

}  // namespace qubtest
