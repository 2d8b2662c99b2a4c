// Fuzz target: the self-extractor's archive walk over any bytes, in a
// scratch directory of its own that is emptied after every input. Whatever
// the bytes, nothing may crash, hang or be written outside the directory.
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "sfx/self_extractor.h"
#include "tests/common/temp_dir.h"

namespace {

std::string gDir, gRun, gInput;

class QuietConsole : public sfx::Console {
  public:
    bool interactive() const override { return false; }
    sfx::ReplaceAnswer askReplace(const std::string&) override { return sfx::ReplaceAnswer::No; }
    bool askPassword(std::string&) override { return false; }
    void line(const std::string&) override {}
    bool interrupted() override { return false; }
};

int removeEntry(const char* path, const struct stat*, int, struct FTW* ftw) {
    if (ftw->level > 0) ::remove(path);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gDir = qubtest::makeTempDir("qub-fuzz-sfx-");
    if (gDir.empty()) std::abort();
    gInput = gDir + "/input";
    gRun = gDir + "/run";
    if (::mkdir(gRun.c_str(), 0700) != 0 || ::chdir(gRun.c_str()) != 0) std::abort();
    // The scratch directory goes with the run when it ends normally (the
    // time or run limit); one a finding stops stays for a look.
    std::atexit([] { qubtest::removeTree(gDir); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int fd = ::open(gInput.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 0;
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    QuietConsole console;
    sfx::Summary summary;
    sfx::Options options;
    options.replaceAll = true;
    sfx::extractArchive(fd, 0, options, console, summary);
    ::close(fd);
    ::nftw(gRun.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
