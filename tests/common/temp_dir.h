// Temporary directories of the tests. Every one is made under the build's
// test-tmp folder (QUB_TEST_TMP, which the test run also gives the programs
// as TMPDIR), so a test run leaves nothing in the system's temporary
// directory, and what a killed test leaves behind stays in the build tree.
#pragma once

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace qubtest {

// The folder the temporary directories go under: QUB_TEST_TMP when the
// build defines it, else TMPDIR, else /tmp. Made when missing.
inline std::string testTempRoot() {
#ifdef QUB_TEST_TMP
    std::string root = QUB_TEST_TMP;
#else
    const char* t = std::getenv("TMPDIR");
    std::string root = t && t[0] == '/' ? t : "/tmp";
#endif
    ::mkdir(root.c_str(), 0755);
    return root;
}

// A fresh directory <root>/<prefix>XXXXXX of mode 0700; empty when it cannot
// be made.
inline std::string makeTempDir(std::string_view prefix) {
    std::string tmpl = testTempRoot() + "/" + std::string(prefix) + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) return std::string();
    return buf.data();
}

// Removes a directory and everything in it, also below folders a test made
// read-only; symbolic links are removed, not followed.
inline void removeTree(const std::string& dir) {
    if (dir.empty()) return;
    ::nftw(
        dir.c_str(),
        [](const char* path, const struct stat* st, int type, struct FTW*) {
            if (type == FTW_D || type == FTW_DNR) ::chmod(path, (st->st_mode & 07777) | S_IRWXU);
            return 0;
        },
        16, FTW_PHYS);
    ::nftw(
        dir.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// A temporary directory that lives as long as the object.
class TempDir {
  public:
    explicit TempDir(std::string_view prefix = "qubtest.") : path_(makeTempDir(prefix)) {}
    ~TempDir() { removeTree(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Empty when the directory could not be made.
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace qubtest
