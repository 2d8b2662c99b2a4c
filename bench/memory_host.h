// The compression core's host over memory, for the benchmarks: one source
// buffer, one archive buffer that compression fills (or that decoding reads
// from `readFrom`), and one output buffer that decoding fills. Nothing
// touches a disk, so what is timed is the core alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/core.h"

namespace bench {

using Bytes = std::vector<std::uint8_t>;

// The archive has a single position: archiveWrite, archiveRead and the seeks all share archivePos,
// while the source keeps its own sourcePos. The buffers behind source and a redirected readFrom
// belong to the caller and must outlive the calls; source has to be set before the core opens it.
class MemoryHost : public core::CoreHost {
  public:
    const Bytes* source = nullptr;
    std::size_t sourcePos = 0;
    Bytes archive;
    const Bytes* readFrom = &archive;  // what archiveRead reads
    std::size_t archivePos = 0;
    Bytes output;

    // The name is ignored and only the size is filled in. Rewinding here lets one host serve file
    // after file once source points at the next.
    int openSource(const std::string&, core::SourceInfo& info) override {
        info.size = static_cast<std::uint32_t>(source->size());
        sourcePos = 0;
        return 0;
    }
    // Returns fewer bytes than asked for near the end and 0 at the end: with 10 bytes left, a
    // count of 4096 yields 10.
    long readSource(std::uint8_t* buf, long count) override {
        const long n = std::min<long>(count, static_cast<long>(source->size() - sourcePos));
        std::memcpy(buf, source->data() + sourcePos, static_cast<std::size_t>(n));
        sourcePos += static_cast<std::size_t>(n);
        return n;
    }
    // The count may not exceed sourcePos, which is unsigned and would wrap round.
    int seekSourceBack(long count) override {
        sourcePos -= static_cast<std::size_t>(count);
        return 0;
    }
    bool sourceAtEnd() override { return sourcePos >= source->size(); }
    // Leaves sourcePos alone, so sequential reading goes on undisturbed. A position past the end
    // gives 0 bytes.
    long readSourceAt(std::int64_t pos, std::uint8_t* buf, long count, bool) override {
        const std::size_t at = std::min(static_cast<std::size_t>(pos), source->size());
        const std::size_t n = std::min(static_cast<std::size_t>(count), source->size() - at);
        std::memcpy(buf, source->data() + at, n);
        return static_cast<long>(n);
    }
    std::int64_t sourceSize() override { return static_cast<std::int64_t>(source->size()); }
    void closeSource() override {}
    long long archiveSeekEnd() override {
        return static_cast<long long>(archivePos = archive.size());
    }
    long long archivePosition() override { return static_cast<long long>(archivePos); }
    int archiveSeek(long long p) override {
        archivePos = static_cast<std::size_t>(p);
        return 0;
    }
    long archiveWrite(const std::uint8_t* buf, long count) override {
        const std::size_t n = static_cast<std::size_t>(count);
        // Grows only when the write runs past the end, so seeking back replaces bytes in place: in
        // a 100-byte archive, 20 bytes at 10 keep the size, 20 bytes at 90 make it 110.
        if (archivePos + n > archive.size()) archive.resize(archivePos + n);
        std::memcpy(archive.data() + archivePos, buf, n);
        archivePos += n;
        return count;
    }
    long archiveRead(std::uint8_t* buf, long count) override {
        const Bytes& in = *readFrom;
        // Signed, so a position beyond the end gives a negative remainder, which the max below
        // turns into 0.
        const long left = static_cast<long>(in.size()) - static_cast<long>(archivePos);
        const long n = std::max<long>(0, std::min<long>(count, left));
        std::memcpy(buf, in.data() + archivePos, static_cast<std::size_t>(n));
        archivePos += static_cast<std::size_t>(n);
        return n;
    }
    void closeArchive() override {}
    int createVolume(const std::string&) override { return -5; }
    int openVolume(const std::string&) override { return -2; }
    bool volumeExists(const std::string&) override { return false; }
    long long freeSpace() override { return 1LL << 40; }
    long writeOutput(const std::uint8_t* buf, long count) override {
        output.insert(output.end(), buf, buf + count);
        return count;
    }
    void beginFileLine(const std::string&) override {}
    void endFileLine(std::uint32_t, std::uint32_t) override {}
    void fileDone() override {}
    bool percentBar(std::uint32_t) override { return false; }
    void beginPrompt() override {}
    bool prompt(const std::string&) override { return false; }
    void endPrompt() override {}
    void errorBox(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    // Ends the process, so control does not return to the core after a failure.
    void ioError(int code) override {
        std::fprintf(stderr, "I/O error %d\n", code);
        std::exit(1);
    }
    void diskFull() override {
        std::fprintf(stderr, "Disk Full\n");
        std::exit(1);
    }
};

}  // namespace bench
