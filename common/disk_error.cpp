// Keyboard routines, message boxes, fatal exits and the copy routines shared
// by the engine and the shell.
#include "common/disk_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/archive_lock.h"
#include "platform/screen/crt.h"
#include "platform/screen/fit_text.h"
#include "platform/screen/screen.h"

namespace qub {

namespace {

constexpr std::uint16_t kCursorHiddenBit = 0x2000;  // bit 5 of the start-line byte
constexpr std::string_view kDiskFullText = "Disk Full";

struct Description {
    int code;
    std::string_view text;
};

constexpr Description kDescriptions[] = {
    {2, " File not found"},
    {3, " Path not found"},
    {4, " Too many open files"},
    {5, " Access denied"},
    {6, " Invalid handle"},
    {7, " Memory ctrl block destroyed"},
    {8, " Insufficient memory"},
    {9, " Invalid memory block adress"},
    {10, " Invalid environment"},
    {11, " Invalid format"},
    {12, " Invalid access code"},
    {13, " Invalid data"},
    {15, " Invalid drive specified"},
    {18, " No more matching files"},
    {19, " Attempted write on write-protected disk"},
    {21, " Disk drive not ready"},
    {23, " Disk data error (CRC error)"},
    {25, " Disk seek error"},
    {26, " Unknown disk media type"},
    {27, " Disk sector not found"},
    {34, " Invalid disk change"},
    {80, " File already exist"},
    {103, " File not open"},
    {154, " CRC Error in data"},
};

// One buffer for every copy of the run, as the original kept one.
std::vector<std::uint8_t>& copyBuffer() {
    static std::vector<std::uint8_t> buffer(kCopyBlockSize);
    return buffer;
}

BoxSink gBoxSink = nullptr;

// The end every fatal exit shares: the screen left plain, exit code 1.
[[noreturn]] void endOverlay() {
    if (gBoxSink != nullptr) std::exit(1);
    plainScreen();
    std::exit(1);
}

void putFrameRow(int left, int right, int row, std::uint8_t l, std::uint8_t fill, std::uint8_t r,
                 std::uint8_t attr) {
    std::string line(static_cast<std::size_t>(right - left + 1), static_cast<char>(fill));
    line.front() = static_cast<char>(l);
    line.back() = static_cast<char>(r);
    screen::putText(left - 1, row - 1, line, attr);
}

}  // namespace

// ---- Keyboard ------------------------------------------------------------------

char readKey() {
    if (crt::keyPressed()) {
        if (crt::readKey() == 0) crt::readKey();
    }
    char c = crt::readKey();
    if (c == 0) {
        crt::readKey();
        return 0;
    }
    return c;
}

bool escPressed() {
    if (!crt::keyPressed()) return false;
    char c = crt::readKey();
    if (c == 0) {
        crt::readKey();
        return false;
    }
    return c == 27;
}

// ---- Cursor and boxes ------------------------------------------------------------

void plainScreen() {
    showCursor();
    crt::window(1, 1, 80, 25);
    crt::textColor(7);
    crt::textBackground(0);
    crt::clrScr();
    screen::flush();
}

void hideCursor() {
    crt::setCursorShape(crt::cursorShape() | kCursorHiddenBit);
}
void showCursor() {
    crt::setCursorShape(static_cast<std::uint16_t>(crt::cursorShape() & ~kCursorHiddenBit));
}

void drawBox(std::string_view text, int background, int textColour) {
    // The widest box stops one column short of both screen edges so that it
    // stays symmetric; a text wider still is shortened in the middle of its
    // longest word (the path it names) to fit.
    constexpr int kWidest = kBoxInnerWidth + 2 * (kBoxLeft - 1);  // 77
    const std::string fitted = screen::fitText(text, kWidest);
    text = fitted;
    const int len = static_cast<int>(text.size());
    const int start = 40 - len / 2;
    // Widen until the text, from `start` for `len` columns, is inside the frame.
    int grow = 0;
    while (kBoxLeft - grow >= start || kBoxRight + grow <= start + len - 1) ++grow;
    const int left = kBoxLeft - grow, right = kBoxRight + grow;

    crt::window(left, kBoxTop, right, kBoxBottom);
    crt::textBackground(background);
    crt::textColor(15);
    crt::clrScr();
    const auto frameAttr = static_cast<std::uint8_t>(((background & 7) << 4) | 15);
    putFrameRow(left, right, kBoxTop, 0xC9, 0xCD, 0xBB, frameAttr);
    putFrameRow(left, right, kBoxBottom, 0xC8, 0xCD, 0xBC, frameAttr);
    for (int row = kBoxTop + 1; row < kBoxBottom; ++row) {
        screen::putText(left - 1, row - 1, "\xBA", frameAttr);
        screen::putText(right - 1, row - 1, "\xBA", frameAttr);
    }
    crt::textColor(textColour);
    crt::gotoXY(start - left + 1, kBoxTextRow - kBoxTop + 1);
    screen::putText(start - 1, kBoxTextRow - 1, text, crt::textAttr());
    screen::flush();
}

void setBoxSink(BoxSink sink) {
    gBoxSink = sink;
}

void errorBox(std::string_view text) {
    if (gBoxSink != nullptr) {
        gBoxSink(text, true);
        return;
    }
    hideCursor();
    drawBox(text, 7, 4);
    readKey();
}

void noticeBox(std::string_view text) {
    if (gBoxSink != nullptr) {
        gBoxSink(text, false);
        return;
    }
    drawBox(text, 7, 0);
    hideCursor();
    screen::flush();
}

void bottomLineMessage(std::string_view text, int attr) {
    crt::window(1, 1, 80, 25);
    crt::textBackground(0);
    crt::textColor(attr);
    hideCursor();
    crt::gotoXY(1, 25);
    // Writing the last cell of row 25 would scroll the whole screen.
    crt::write(text.substr(0, std::min<std::size_t>(text.size(), 79)));
    screen::flush();
}

// ---- Fatal exits -------------------------------------------------------------------

std::string_view ioErrorDescription(int code) {
    for (const Description& d : kDescriptions)
        if (d.code == code) return d.text;
    return {};
}

std::string ioErrorText(int code) {
    return "IO Error" + std::string(ioErrorDescription(code & 0xFF));
}

void ioErrorExit(int code, bool cancelled) {
    // Without the screen there is no prompt left on it to tell what failed,
    // so the message goes out also after a cancelled critical error.
    if (cancelled && gBoxSink == nullptr)
        crt::window(1, 1, 80, 25);
    else
        errorBox(ioErrorText(code));
    endOverlay();
}

void fatalBox(std::string_view text) {
    errorBox(text);
    endOverlay();
}

void diskFull(dos::File* temp, std::string_view tempPath) {
    errorBox(kDiskFullText);
    if (temp != nullptr && temp->isOpen()) temp->close();
    if (!tempPath.empty()) dos::erase(tempPath);
    endOverlay();
}

// ---- Copy entry --------------------------------------------------------------------

CopyEntryResult copyEntry(DiskUnit& unit, std::uint64_t offset, std::uint64_t length) {
    if (unit.archive == nullptr || unit.temp == nullptr) ioErrorExit(kFileNotOpen, unit.cancelled);
    dos::File& archive = *unit.archive;
    dos::File& temp = *unit.temp;
    std::int64_t tempEnd = temp.size();
    if (tempEnd < 0) ioErrorExit(dos::kInvalidHandle, unit.cancelled);
    int err = temp.seek(tempEnd);
    if (err == 0) err = archive.seek(static_cast<std::int64_t>(offset));
    if (err != 0) ioErrorExit(err, unit.cancelled);
    // An entry that the archive does not hold whole is never copied in part.
    std::int64_t archiveSize = archive.size();
    if (archiveSize < 0) ioErrorExit(dos::kInvalidHandle, unit.cancelled);
    if (offset + length > static_cast<std::uint64_t>(archiveSize)) return CopyEntryResult::Damaged;

    std::vector<std::uint8_t>& buf = copyBuffer();
    std::uint64_t copied = 0;
    while (copied < length) {
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlockSize, length - copied));
        std::size_t got = 0;
        err = archive.read(buf.data(), want, got);
        if (err != 0) ioErrorExit(err, unit.cancelled);
        if (got == 0) {
            // The archive shrank under us: take back what this entry wrote.
            if (temp.seek(tempEnd) == 0) temp.truncate();
            return CopyEntryResult::Damaged;
        }
        std::size_t written = 0;
        err = temp.write(buf.data(), got, written);
        if (err != 0) ioErrorExit(err, unit.cancelled);
        if (written < got) diskFull(unit.temp, unit.tempPath);
        copied += got;
    }
    return CopyEntryResult::Copied;
}

// ---- Copy temporary archive ----------------------------------------------------------

std::string notEnoughSpaceText(char archiveDrive, std::string_view archiveName) {
    std::string s(kNotEnoughSpaceText);
    s += "to ";
    s += archiveDrive;
    s += ": - ";
    s += archiveName;
    s += " not changed";
    return s;
}

namespace {

// Flushes a host file (or directory) to the disk.
int syncHostPath(const std::string& hostPath, bool directory) {
    int fd = ::open(hostPath.c_str(), (directory ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return dos::errnoToDos(errno);
    int rc = ::fsync(fd);
    int e = errno;
    ::close(fd);
    // Some file systems cannot sync a directory; that loses nothing.
    if (rc != 0 && !(directory && (e == EINVAL || e == EROFS))) return dos::errnoToDos(e);
    return 0;
}

[[noreturn]] void failReplace(DiskUnit& unit, dos::File& src, dos::File& sib, int err) {
    if (sib.isOpen()) sib.close();
    dos::eraseHost(sib.hostPath());
    if (src.isOpen()) src.close();
    ioErrorExit(err, unit.cancelled);
}

std::string shortNameOf(std::string_view dosPath) {
    dos::PathParts p = dos::splitPath(dosPath);
    return p.name + p.ext;
}

}  // namespace

CopyTempResult copyTempArchive(DiskUnit& unit) {
    dos::File src;
    int err = src.open(unit.tempPath, dos::OpenMode::Read);
    if (err != 0) ioErrorExit(err, unit.cancelled);
    noticeBox(kCopyingTempText);

    const std::string target = dos::fExpand(unit.archivePath);
    const char drive = target.empty() ? '?' : target[0];
    const std::int64_t tempSize = src.size();
    const std::int64_t free = dos::diskFree(dos::splitPath(target).dir);
    if (unit.archive != nullptr && unit.archive->isOpen()) unit.archive->close();
    // Equal is not enough, as the original judged it.
    if (tempSize >= free) {
        src.close();
        errorBox(notEnoughSpaceText(drive, shortNameOf(target)));
        return CopyTempResult::NotEnoughSpace;
    }

    std::uint8_t attr = 0;
    const bool targetExists = dos::getAttr(target, attr) == 0;
    if (targetExists && (attr & dos::kReadOnly)) {
        src.close();
        ioErrorExit(dos::kAccessDenied, unit.cancelled);
    }

    dos::File sib;
    err = sib.createSibling(target);
    if (err != 0) {
        src.close();
        ioErrorExit(err, unit.cancelled);
    }
    sib.writeBehind(unit.syncBehind);
    std::vector<std::uint8_t>& buf = copyBuffer();
    for (;;) {
        std::size_t got = 0;
        err = src.read(buf.data(), buf.size(), got);
        if (err != 0) failReplace(unit, src, sib, err);
        if (got == 0) break;
        std::size_t written = 0;
        err = sib.write(buf.data(), got, written);
        if (err != 0) failReplace(unit, src, sib, err);
        if (written < got) {
            // The old archive is still whole and the temporary archive is the
            // new one: drop only the partial sibling.
            sib.close();
            dos::eraseHost(sib.hostPath());
            src.close();
            errorBox(kDiskFullText);
            endOverlay();
        }
    }
    src.close();
    const std::string sibHost = sib.hostPath();
    err = sib.close();
    if (err != 0) failReplace(unit, src, sib, err);

    std::string targetHost;
    if (targetExists) {
        err = dos::toHost(target, targetHost);
        struct stat st {};
        if (err == 0 && ::stat(targetHost.c_str(), &st) != 0) err = dos::errnoToDos(errno);
        if (err == 0 && ::chmod(sibHost.c_str(), st.st_mode & 07777) != 0)
            err = dos::errnoToDos(errno);
    }
    // A new archive goes only where no file stands: one another run made
    // meanwhile is not replaced.
    if (err == 0) err = dos::placeFile(sibHost, target, targetExists, true);
    if (err == dos::kFileExists && !targetExists) {
        dos::eraseHost(sibHost);
        errorBox(archiveBusyText(shortNameOf(target)));
        return CopyTempResult::Busy;
    }
    if (err != 0) failReplace(unit, src, sib, err);
    if (targetExists) dos::setAttr(target, attr);
    if (dos::toHost(target, targetHost) == 0) {
        std::string hostDir = targetHost.substr(0, targetHost.find_last_of('/') + 1);
        syncHostPath(hostDir.empty() ? std::string("/") : hostDir, true);
    }

    dos::erase(unit.tempPath);
    return CopyTempResult::Copied;
}

// ---- Copy file (shell) -----------------------------------------------------------------

int copyFile(DiskUnit& unit, std::string_view source, std::string_view dest) {
    // A path past the DOS limit is refused, never cut to a shorter path that
    // names another file.
    if (source.size() > dos::kMaxPath || dest.size() > dos::kMaxPath) return dos::kPathNotFound;
    if (dos::sameFile(source, dest)) return dos::kAccessDenied;

    std::uint8_t attr = 0;
    int err = dos::getAttr(source, attr);
    if (err != 0) ioErrorExit(err, unit.cancelled);
    dos::File in;
    err = in.open(source, dos::OpenMode::Read);
    std::uint32_t time = 0;
    if (err == 0) err = in.getTime(time);
    if (err != 0) ioErrorExit(err, unit.cancelled);
    dos::File out;
    err = out.create(dest);
    if (err != 0) ioErrorExit(err, unit.cancelled);
    std::vector<std::uint8_t>& buf = copyBuffer();
    for (;;) {
        std::size_t got = 0;
        err = in.read(buf.data(), buf.size(), got);
        if (err != 0) ioErrorExit(err, unit.cancelled);
        if (got == 0) break;
        std::size_t written = 0;
        err = out.write(buf.data(), got, written);
        if (err != 0) ioErrorExit(err, unit.cancelled);
        if (written < got) diskFull(unit.temp, unit.tempPath);
    }
    err = in.close();
    if (err == 0) err = out.setTime(time);
    if (err == 0) err = out.close();
    if (err == 0) err = dos::setAttr(dest, attr);
    if (err != 0) ioErrorExit(err, unit.cancelled);
    return 0;
}

}  // namespace qub
