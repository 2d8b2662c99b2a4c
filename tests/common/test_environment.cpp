// Linked into every test program: before any test runs, the system's
// temporary directory of the test and of every program it starts is the
// build's test-tmp folder (TMPDIR, and TMUX_TMPDIR for the sockets of the
// tmux servers the terminal tests start), and XDG_RUNTIME_DIR is unset so
// that the DOS layer's session files go there too. A test run thus leaves
// nothing outside its build directory, whether CTest runs it or a developer
// runs the program by hand.
#include <cstdlib>
#include <string>

#include "tests/common/temp_dir.h"

namespace {

[[maybe_unused]] const bool kTestEnvironment = [] {
    const std::string root = qubtest::testTempRoot();
    ::setenv("TMPDIR", root.c_str(), 1);
    ::setenv("TMUX_TMPDIR", root.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    return true;
}();

}  // namespace
