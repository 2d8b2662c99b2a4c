// A CoreHost in memory for the core's tests: a source file, archive volumes
// by name, an output file, scripted volume prompts, free space and faults,
// and a record of every progress call. Nothing touches the disk or a screen.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/core/core.h"

namespace core::testing {

using Bytes = std::vector<std::uint8_t>;

// Stands in for the disk, the screen and the keyboard, so that a test can run the core and then
// look at what it did. A test fills the public fields first (source bytes, volumes, limits,
// answers, faults); the overrides then read them and log their calls in other fields. Archive
// calls share one name and one position, so a volume has to be opened or created before bytes
// move. Source reads keep a position of their own, and output is only ever appended.
class MemoryHost : public CoreHost {
  public:
    // Source.
    Bytes source;
    // The size set here has no effect: openSource replaces it with the length of `source`.
    SourceInfo sourceInfo;
    long sourcePos = 0;
    bool sourceOpen = false;

    // Archive volumes; `current` is the open one.
    std::map<std::string, Bytes> files;
    std::string current;
    long long pos = 0;
    bool open = false;
    long long capacity = -1;            // bytes a volume may hold; -1 unlimited
    std::deque<long long> freeAnswers;  // freeSpace() answers in turn; then `freeDefault`
    long long freeDefault = 1457664;
    int failReads = 0;   // the next reads fail with `readError`
    int readError = 30;  // DOS "read fault"
    int reads = 0;

    // Output.
    Bytes output;
    // Total bytes `output` may hold over all calls, not per write; a negative value means no
    // limit.
    long long outputCapacity = -1;
    std::vector<long> outputWrites;  // the count of each writeOutput call
    bool outputGathers = true;       // outputMayGather's answer

    // Screen and keys.
    std::vector<std::string> prompts;
    std::deque<bool> answers;  // true Enter, false Esc; none left: Esc
    int promptsBegun = 0, promptsEnded = 0;
    std::vector<std::string> fileLines;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> endLines;
    int filesDone = 0;
    std::vector<std::uint32_t> bars;
    // The count includes the current call, so it is at least 1 and the default -1 never matches.
    int escAfterBars = -1;  // Esc is seen at this bar call (1-based)
    std::vector<std::string> errors;
    std::vector<int> ioErrors;
    int diskFulls = 0;

    // Opens an archive already in `files` for reading at `at`.
    void openForReading(const std::string& name, long long at) {
        current = name;
        pos = at;
        open = true;
    }

    // The "open " prefix tells this entry from the bare name beginFileLine adds to the same list,
    // so a test can check their order.
    int openSource(const std::string& name, SourceInfo& info) override {
        fileLines.push_back("open " + name);
        sourcePos = 0;
        sourceOpen = true;
        info = sourceInfo;
        info.size = static_cast<std::uint32_t>(source.size());
        return 0;
    }
    // Near the end the count is cut: with 10 source bytes and sourcePos 8, asking for 5 returns 2,
    // and the next call returns 0.
    long readSource(std::uint8_t* buf, long count) override {
        const long n = std::min<long>(count, static_cast<long>(source.size()) - sourcePos);
        std::copy(source.begin() + sourcePos, source.begin() + sourcePos + n, buf);
        sourcePos += n;
        return n;
    }
    // `count` must not exceed what has been read, or sourcePos would go negative and the next read
    // would start before the buffer.
    int seekSourceBack(long count) override {
        sourcePos -= count;
        return 0;
    }
    bool sourceAtEnd() override { return sourcePos >= static_cast<long>(source.size()); }
    // Leaves sourcePos alone, so it can be mixed with sequential reads. The parameter `pos` hides
    // the archive position of the same name.
    long readSourceAt(std::int64_t pos, std::uint8_t* buf, long count, bool) override {
        const std::size_t at = std::min(static_cast<std::size_t>(pos), source.size());
        const std::size_t n = std::min(static_cast<std::size_t>(count), source.size() - at);
        std::copy(source.begin() + static_cast<long>(at),
                  source.begin() + static_cast<long>(at + n), buf);
        return static_cast<long>(n);
    }
    std::int64_t sourceSize() override { return static_cast<std::int64_t>(source.size()); }
    void closeSource() override { sourceOpen = false; }

    long long archiveSeekEnd() override {
        pos = static_cast<long long>(files[current].size());
        return pos;
    }
    long long archivePosition() override { return pos; }
    int archiveSeek(long long position) override {
        pos = position;
        return 0;
    }
    // The limit counts from the position, not the file size, so a full volume still takes
    // overwrites of earlier bytes. With capacity 100 and pos 90, a write of 20 stores 10 and
    // returns 10.
    long archiveWrite(const std::uint8_t* buf, long count) override {
        Bytes& f = files[current];
        long n = count;
        if (capacity >= 0)
            n = static_cast<long>(
                std::max<long long>(0, std::min<long long>(count, capacity - pos)));
        // Grows only, so patching bytes in the middle keeps the tail.
        if (static_cast<long long>(f.size()) < pos + n) f.resize(pos + n);
        std::copy(buf, buf + n, f.begin() + pos);
        pos += n;
        return n;
    }
    // Failed attempts count in `reads` too. A failure returns the negated code, -30 by default,
    // while the end of the volume returns 0.
    long archiveRead(std::uint8_t* buf, long count) override {
        ++reads;
        if (failReads > 0) {
            --failReads;
            pos += 7;  // a failed read may leave the position anywhere
            return -readError;
        }
        const Bytes& f = files[current];
        const long n = static_cast<long>(std::max<long long>(
            0, std::min<long long>(count, static_cast<long long>(f.size()) - pos)));
        std::copy(f.begin() + pos, f.begin() + pos + n, buf);
        pos += n;
        return n;
    }
    // Only the flag drops; `current` and `pos` keep their values.
    void closeArchive() override { open = false; }
    // An existing volume of this name loses its contents.
    int createVolume(const std::string& name) override {
        files[name].clear();
        current = name;
        pos = 0;
        open = true;
        return 0;
    }
    int openVolume(const std::string& name) override {
        // Looks up with count() because operator[] would create the missing volume. On failure the
        // current volume and position stay as they were.
        if (files.count(name) == 0) return -2;
        openForReading(name, 0);
        return 0;
    }
    bool volumeExists(const std::string& name) override { return files.count(name) != 0; }
    long long freeSpace() override {
        if (freeAnswers.empty()) return freeDefault;
        const long long v = freeAnswers.front();
        freeAnswers.pop_front();
        return v;
    }

    bool outputMayGather() override { return outputGathers; }
    long writeOutput(const std::uint8_t* buf, long count) override {
        // Logs the size asked for, before the capacity cuts it, so the log can add up to more than
        // `output` holds.
        outputWrites.push_back(count);
        long n = count;
        if (outputCapacity >= 0)
            n = static_cast<long>(std::max<long long>(
                0, std::min<long long>(count,
                                       outputCapacity - static_cast<long long>(output.size()))));
        output.insert(output.end(), buf, buf + n);
        return n;
    }

    void beginFileLine(const std::string& name) override { fileLines.push_back(name); }
    void endFileLine(std::uint32_t uncompressed, std::uint32_t stored) override {
        endLines.emplace_back(uncompressed, stored);
    }
    void fileDone() override { ++filesDone; }
    bool percentBar(std::uint32_t bytes) override {
        bars.push_back(bytes);
        return static_cast<int>(bars.size()) == escAfterBars;
    }

    void beginPrompt() override { ++promptsBegun; }
    bool prompt(const std::string& text) override {
        prompts.push_back(text);
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void endPrompt() override { ++promptsEnded; }

    void errorBox(const std::string& text) override { errors.push_back(text); }
    void ioError(int dosCode) override { ioErrors.push_back(dosCode); }
    void diskFull() override { ++diskFulls; }
};

}  // namespace core::testing
