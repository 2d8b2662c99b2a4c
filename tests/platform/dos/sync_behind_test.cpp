// Syncing a sibling behind its writer: the file comes out whole whatever
// the helper does, a small file starts no helper, the helper ends with the
// file's close, and an error the helper meets fails the closing sync.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/internal.h"
#include "tests/platform/dos/dos_fixture.h"

namespace {

using dostest::readFile;
using dostest::writeFile;

class DosSyncBehind : public dostest::DosTest {};

// The threads of this process.
int threadCount() {
    DIR* d = ::opendir("/proc/self/task");
    if (d == nullptr) return -1;
    int n = 0;
    while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
}

// Calls of the failing syncs below, so a test can wait for the helper.
std::atomic<int> syncCalls{0};

int failWith(int err) {
    ++syncCalls;
    errno = err;
    return -1;
}
int syncFailsEio(int) {
    return failWith(EIO);
}
int syncFailsEnospc(int) {
    return failWith(ENOSPC);
}
int syncCannot(int) {
    return failWith(EINVAL);
}

TEST_F(DosSyncBehind, TheArchiveIsWholeAndTheHelperEndsWithTheClose) {
    struct Case {
        std::size_t bytes;
        bool syncBehind;
        int helpers;  // threads while the file is open, over those before
    };
    // Under the step no thread starts; past it one does; without the flag
    // (one thread allowed) never.
    const Case cases[] = {{100, true, 0}, {9u << 20, true, 1}, {9u << 20, false, 0}};
    for (const Case& k : cases) {
        std::string data(k.bytes, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
        const int before = threadCount();
        dos::File f;
        ASSERT_EQ(f.createSibling("C:\\X.QUB"), dos::kOk);
        f.writeBehind(k.syncBehind);
        for (std::size_t at = 0; at < data.size(); at += 65536) {
            const std::size_t n = std::min<std::size_t>(65536, data.size() - at);
            std::size_t written = 0;
            ASSERT_EQ(f.write(data.data() + at, n, written), dos::kOk);
            ASSERT_EQ(written, n);
        }
        EXPECT_EQ(threadCount(), before + k.helpers) << k.bytes;
        const std::string host = f.hostPath();
        ASSERT_EQ(f.close(), dos::kOk);
        EXPECT_EQ(threadCount(), before) << k.bytes;
        ASSERT_EQ(dos::placeFile(host, "C:\\X.QUB", true, true), dos::kOk);
        EXPECT_TRUE(readFile(c + "/x.qub") == data) << k.bytes;
    }
}

// A helper that is moved with its File, or whose File is dropped unclosed,
// still ends with it.
TEST_F(DosSyncBehind, TheHelperEndsWithAMovedOrDroppedFile) {
    const std::string data(5u << 20, 'q');
    const int before = threadCount();
    {
        dos::File f;
        ASSERT_EQ(f.createSibling("C:\\X.QUB"), dos::kOk);
        f.writeBehind(true);
        std::size_t written = 0;
        ASSERT_EQ(f.write(data.data(), data.size(), written), dos::kOk);
        dos::File g(std::move(f));
        EXPECT_EQ(threadCount(), before + 1);
        ASSERT_EQ(g.write(data.data(), 10, written), dos::kOk);
        dos::eraseHost(g.hostPath());
    }
    EXPECT_EQ(threadCount(), before);
}

// The helper's own failure is kept for the closing sync; a file system that
// cannot sync at all keeps nothing back by it.
TEST_F(DosSyncBehind, TheHelperKeepsTheErrorItMeets) {
    struct Case {
        int (*sync)(int);
        int kept;
    };
    const Case cases[] = {{syncFailsEio, EIO}, {syncFailsEnospc, ENOSPC}, {syncCannot, 0}};
    const std::string path = c + "/data";
    writeFile(path, "some bytes");
    for (const Case& k : cases) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto helper = dos::detail::SyncBehind::start(path, fd, k.sync);
        ASSERT_NE(helper, nullptr);
        syncCalls = 0;
        helper->ask();
        while (syncCalls == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Asked again after it stopped: nothing happens.
        helper->ask();
        EXPECT_EQ(helper->finish(), k.kept);
        EXPECT_EQ(helper->finish(), k.kept);
        ::close(fd);
    }
    // Only the file being written is synced: a name now holding another
    // file gets no helper.
    const std::string other = c + "/other";
    writeFile(other, "another file");
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(dos::detail::SyncBehind::start(other, fd), nullptr);
    ::close(fd);
}

// An error kept from behind fails the sync before the rename: the name
// keeps what it held and the sibling stays to be removed; removing it
// forgets the error.
TEST_F(DosSyncBehind, AKeptErrorFailsTheClosingSync) {
    writeFile(c + "/x.qub", "the old archive");
    dos::File f;
    ASSERT_EQ(f.createSibling("C:\\X.QUB"), dos::kOk);
    std::size_t written = 0;
    ASSERT_EQ(f.write("new", 3, written), dos::kOk);
    const std::string host = f.hostPath();
    ASSERT_EQ(f.close(), dos::kOk);
    dos::detail::keepSyncError(host, EIO);
    EXPECT_EQ(dos::placeFile(host, "C:\\X.QUB", true, true), dos::errnoToDos(EIO));
    EXPECT_EQ(readFile(c + "/x.qub"), "the old archive");
    EXPECT_EQ(readFile(host), "new");
    ASSERT_EQ(dos::eraseHost(host), dos::kOk);

    // An error is kept for one sibling only, until it is placed or removed.
    const std::string plain = c + "/plain";
    writeFile(plain, "a plain file");
    dos::detail::keepSyncError(plain, EIO);
    dos::detail::releaseSibling(plain);
    EXPECT_EQ(dos::detail::syncSibling(plain), 0);
    dos::detail::keepSyncError(plain, ENOSPC);
    EXPECT_EQ(dos::detail::syncSibling(plain), ENOSPC);
    EXPECT_EQ(dos::detail::syncSibling(plain), 0);
}

}  // namespace
