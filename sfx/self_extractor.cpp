// The archive walk of the self-extractor and the core's host on plain POSIX
// files: the archive is read from the program's own file, the output goes to
// the temporary file of the entry being restored.
#include "sfx/self_extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>

#include "common/archive_format.h"
#include "common/archive_reader.h"
#include "engine/core/checksum.h"
#include "engine/core/core.h"
#include "engine/core/decompressor.h"
#include "engine/safe_names.h"
#include "platform/dos/secret.h"
#include "platform/dos/sibling_files.h"

namespace sfx {

namespace {

// Host error numbers travel through the core as negative codes; only the
// text of the last one is ever shown.
constexpr int kHostError = 1;

class SfxHost : public core::CoreHost {
  public:
    SfxHost(int archiveFd, Console& console) : fd_(archiveFd), console_(console) {}

    void setOutput(int fd) { out_ = fd; }
    // Why the last entry failed, empty when it did not.
    const std::string& problem() const { return problem_; }
    void clearProblem() { problem_.clear(); }

    int openSource(const std::string&, core::SourceInfo&) override { return -kHostError; }
    long readSource(std::uint8_t*, long) override { return -kHostError; }
    int seekSourceBack(long) override { return -kHostError; }
    bool sourceAtEnd() override { return true; }
    long readSourceAt(std::int64_t, std::uint8_t*, long, bool) override { return -kHostError; }
    std::int64_t sourceSize() override { return -1; }
    void closeSource() override {}

    long long archiveSeekEnd() override { return seekTo(0, SEEK_END); }
    long long archivePosition() override { return seekTo(0, SEEK_CUR); }
    int archiveSeek(long long position) override {
        return seekTo(position, SEEK_SET) < 0 ? -kHostError : 0;
    }
    long archiveWrite(const std::uint8_t*, long) override { return -kHostError; }
    long archiveRead(std::uint8_t* buf, long count) override {
        long done = 0;
        while (done < count) {
            ssize_t got = ::read(fd_, buf + done, static_cast<std::size_t>(count - done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return fail(errno);
            if (got == 0) break;
            done += got;
        }
        return done;
    }
    void closeArchive() override {}
    // A self-extracting file is one archive; it has no further volumes.
    int createVolume(const std::string&) override { return -kHostError; }
    int openVolume(const std::string&) override { return -kHostError; }
    bool volumeExists(const std::string&) override { return false; }
    long long freeSpace() override { return -kHostError; }

    long writeOutput(const std::uint8_t* buf, long count) override {
        long done = 0;
        while (done < count) {
            ssize_t n = ::write(out_, buf + done, static_cast<std::size_t>(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(errno);
            if (n == 0) break;
            done += n;
        }
        return done;
    }

    void beginFileLine(const std::string&) override {}
    void endFileLine(std::uint32_t, std::uint32_t) override {}
    void fileDone() override {}
    // Between blocks: a signal ends the entry as Esc does in the engine.
    bool percentBar(std::uint32_t) override { return console_.interrupted(); }

    void beginPrompt() override {}
    bool prompt(const std::string&) override { return false; }
    void endPrompt() override {}

    void errorBox(const std::string& text) override { problem_ = text; }
    void ioError(int) override {
        if (problem_.empty()) problem_ = "read or write error";
    }
    void diskFull() override { problem_ = std::strerror(ENOSPC); }

  private:
    long long seekTo(long long position, int whence) {
        off_t at = ::lseek(fd_, static_cast<off_t>(position), whence);
        return at < 0 ? fail(errno) : static_cast<long long>(at);
    }
    long fail(int err) {
        problem_ = std::strerror(err);
        return -kHostError;
    }

    int fd_;
    int out_ = -1;
    Console& console_;
    std::string problem_;
};

// The program's own file as the archive reader sees it, read with pread so
// that the core's position on the same descriptor is left alone.
class FileSource : public qub::ByteSource {
  public:
    FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t size() override { return size_; }
    long long readAt(std::uint64_t offset, void* buf, std::size_t n) override {
        auto* p = static_cast<unsigned char*>(buf);
        std::size_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return -1;
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return static_cast<long long>(done);
    }

  private:
    int fd_;
    std::uint64_t size_;
};

// Reads exactly `n` bytes at `offset`; false when fewer are there.
bool readWhole(qub::ByteSource& src, std::uint64_t offset, void* buf, std::size_t n) {
    return src.readAt(offset, buf, n) == static_cast<long long>(n);
}

// Printable ASCII stays; a line end is a line end; every other byte is "?",
// so that nothing from the archive reaches the terminal as a control
// sequence.
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r') continue;
        out += (c == '\n' || (c >= 0x20 && c < 0x7F)) ? static_cast<char>(c) : '?';
    }
    return out;
}

// A name already mapped to what DOS takes, spelled in lower case as the DOS
// layer spells new names.
std::string lowerCase(std::string part) {
    for (char& c : part)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return part;
}

// The host time of a packed DOS date and time, read as local time.
std::time_t hostTime(std::uint32_t packed) {
    std::tm t{};
    const unsigned date = packed >> 16, time = packed & 0xFFFF;
    t.tm_year = static_cast<int>((date >> 9) + 80);
    t.tm_mon = static_cast<int>(((date >> 5) & 15)) - 1;
    t.tm_mday = static_cast<int>(date & 31);
    t.tm_hour = static_cast<int>(time >> 11);
    t.tm_min = static_cast<int>((time >> 5) & 63);
    t.tm_sec = static_cast<int>((time & 31) * 2);
    t.tm_isdst = -1;
    if (t.tm_mon < 0) t.tm_mon = 0;
    if (t.tm_mday == 0) t.tm_mday = 1;
    return std::mktime(&t);
}

// Creates the directories of `dir` ("a/b/") below the current directory.
// False (with the reason) when one of them is a symbolic link or cannot be
// made.
bool makeDirs(const std::string& dir, std::string& why) {
    std::string path;
    std::size_t pos = 0;
    while (pos < dir.size()) {
        std::size_t slash = dir.find('/', pos);
        if (slash == std::string::npos) slash = dir.size();
        path = dir.substr(0, slash);
        pos = slash + 1;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                why = engine::kThroughLinkText;
                return false;
            }
            if (!S_ISDIR(st.st_mode)) {
                why = engine::kFileInPathText;
                return false;
            }
            continue;
        }
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
            why = std::strerror(errno);
            return false;
        }
    }
    return true;
}

// A new hidden sibling file for the entry's data, locked while it is
// written (sibling_files.h): no user file has its name, and one a killed
// self-extractor or writer left in the directory is removed first, once a
// directory.
int createTemporary(const std::string& dir, std::set<std::string>& swept, std::string& tempPath) {
    if (swept.insert(dir).second) dos::sibling::sweep(dir);
    return dos::sibling::createLocked(dir, 0666, tempPath);
}

mode_t currentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

std::string hostFileName(const std::string& name, const std::string& ext) {
    const std::string base = lowerCase(engine::dosNameField(name));
    if (base.empty()) return {};
    const std::string e = lowerCase(engine::dosNameField(ext));
    return e.empty() ? base : base + "." + e;
}

std::string hostDirPath(const std::string& storedPath) {
    // "SUB\DEEP\" with every component made safe.
    const std::string safe = engine::safeStoredPath(storedPath);
    std::string out;
    std::size_t pos = 0;
    while (pos < safe.size()) {
        std::size_t end = safe.find('\\', pos);
        if (end == std::string::npos) end = safe.size();
        out += lowerCase(safe.substr(pos, end - pos)) + "/";
        pos = end + 1;
    }
    return out;
}

int extractArchive(int fd, std::int64_t offset, const Options& options, Console& console,
                   Summary& summary) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || offset < 0) return kExitNoArchive;
    const std::int64_t fileSize = st.st_size;
    FileSource source(fd, static_cast<std::uint64_t>(fileSize));

    // The archive as the reader sees it starts at `offset`; its entries keep
    // the offsets of the whole file.
    qub::OffsetSource archive(source, static_cast<std::uint64_t>(offset));
    qub::ArchiveHeader header;
    const qub::ArchiveProblem headerProblem = qub::checkArchiveHeader(archive, header);
    if (headerProblem == qub::ArchiveProblem::VersionTooHigh) {
        console.line("QUB " + qub::versionText(header.version) + " or higher is required.");
        return kExitNoArchive;
    }
    if (headerProblem != qub::ArchiveProblem::None) {
        console.line("No QUB archive is attached to this program.");
        return kExitNoArchive;
    }
    std::int64_t position = offset + static_cast<std::int64_t>(qub::kArchiveHeaderSize);
    if (header.commentLength > 0) {
        std::string comment(header.commentLength, '\0');
        if (!readWhole(source, static_cast<std::uint64_t>(position), comment.data(),
                       comment.size())) {
            console.line("The archive is damaged.");
            return kExitNoArchive;
        }
        console.line(printable(comment));
        position += header.commentLength;
    }

    auto core = std::make_unique<core::CoreState>();
    if (core::coreSetUp(*core, core::kMethodMama, false) != core::kSetUpReady) {
        console.line("Not enough memory.");
        return kExitNoArchive;
    }
    core->testMode = false;
    core->archiveName = core->volumeName = "ARCHIVE";
    SfxHost host(fd, console);
    bool replaceAll = options.replaceAll;
    bool passwordAsked = false;
    const mode_t mask = currentUmask();
    // The directories whose stale hidden files are gone already.
    std::set<std::string> swept;

    while (position < fileSize && !console.interrupted()) {
        qub::EntryHeader entry;
        if (qub::readEntryHeaderAt(source, static_cast<std::uint64_t>(position),
                                   qub::EntryFit::Whole, entry) != qub::ArchiveProblem::None) {
            console.line("The archive is damaged: extraction stops here.");
            ++summary.failed;
            break;
        }
        const std::int64_t entryStart = position;
        position += entry.entryLength;
        if (qub::isSkipped(entry)) continue;

        std::string stored(entry.pathLength, '\0');
        source.readAt(static_cast<std::uint64_t>(entryStart) + qub::kEntryHeaderSize, stored.data(),
                      stored.size());
        const std::string dir = hostDirPath(stored);
        const std::string file = hostFileName(qub::entryName(entry), qub::entryExtension(entry));
        // An entry without a name is named by its extension on its line.
        const std::string ext = lowerCase(engine::dosNameField(qub::entryExtension(entry)));
        const std::string dest = dir + (file.empty() && !ext.empty() ? "." + ext : file);
        auto refuse = [&](std::string_view why) {
            console.line(dest + "   " + std::string(engine::kNotExtractedText) + std::string(why));
            ++summary.failed;
        };

        if ((entry.flags & (qub::kFlagContinuesNext | qub::kFlagContinuesPrev)) != 0) {
            refuse("part of a multiple-volume set");
            continue;
        }
        if (file.empty()) {
            refuse(engine::kNoNameText);
            continue;
        }
        std::string why;
        if (!makeDirs(dir, why)) {
            refuse(why);
            continue;
        }
        struct stat existing;
        if (::lstat(dest.c_str(), &existing) == 0) {
            // A link is judged by what it points to, as the engine judges
            // it: a link to a file is replaced itself, never followed.
            struct stat target;
            const bool leads = ::stat(dest.c_str(), &target) == 0;
            if (leads && S_ISDIR(target.st_mode)) {
                refuse(engine::kDirectoryThereText);
                continue;
            }
            if (!leads || !S_ISREG(target.st_mode)) {
                refuse(engine::kSpecialFileThereText);
                continue;
            }
            if (target.st_dev == st.st_dev && target.st_ino == st.st_ino) {
                refuse(engine::kArchiveItselfReason);
                continue;
            }
            if (!replaceAll) {
                if (!console.interactive()) {
                    console.line(dest + "   Skipped: the file exists (-y replaces it)");
                    ++summary.skipped;
                    continue;
                }
                ReplaceAnswer answer = console.askReplace(dest);
                if (answer == ReplaceAnswer::Quit) break;
                if (answer == ReplaceAnswer::No) {
                    console.line(dest + "   Skipped");
                    ++summary.skipped;
                    continue;
                }
                if (answer == ReplaceAnswer::All) replaceAll = true;
            }
        }
        if ((entry.flags & qub::kFlagPassword) != 0 && !passwordAsked) {
            if (!console.interactive()) {
                refuse("it needs the password, and there is no terminal to ask for it");
                continue;
            }
            passwordAsked = true;
            std::string password;
            dos::WipedAtEnd passwordWiped(password);
            if (console.askPassword(password))
                core::setPassword(*core, std::string_view(password).substr(0, 12));
        }

        std::string tempPath;
        const int out = createTemporary(dir, swept, tempPath);
        if (out < 0) {
            refuse(std::strerror(errno));
            continue;
        }
        host.setOutput(out);
        host.clearProblem();
        core->header = entry;
        core->headerSize = static_cast<std::uint32_t>(qub::minimumEntryLength(entry));
        core->headerPosition = entryStart;
        core->userBreak = false;
        host.archiveSeek(entryStart + static_cast<std::int64_t>(qub::minimumEntryLength(entry)));
        const core::DecompressResult result = core::decompressEntry(*core, host);

        bool good = result != core::DecompressResult::Failed &&
                    result != core::DecompressResult::Break && core::verifyChecksum(*core);
        const std::time_t when = hostTime(entry.dateTime);
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        if (good && (::futimens(out, times) != 0 || ::fsync(out) != 0)) {
            host.errorBox(std::strerror(errno));
            good = false;
        }
        if (good && (entry.attr & 0x01) != 0) ::fchmod(out, 0444 & ~mask);
        // Renamed while still open, so its lock holds until it has its name.
        if (good && ::rename(tempPath.c_str(), dest.c_str()) != 0) {
            host.errorBox(std::strerror(errno));
            good = false;
        }
        if (::close(out) != 0 && good) {
            host.errorBox(std::strerror(errno));
            good = false;
        }
        if (good) {
            console.line(dest + kCrcOk);
            ++summary.extracted;
            continue;
        }
        ::unlink(tempPath.c_str());
        if (result == core::DecompressResult::Break) break;
        if (!host.problem().empty()) {
            refuse(host.problem());
        } else {
            console.line(dest + kBadCrc);
            ++summary.failed;
        }
    }
    if (console.interrupted()) return kExitSomeFailed;
    return summary.failed > 0 ? kExitSomeFailed : kExitOk;
}

}  // namespace sfx
