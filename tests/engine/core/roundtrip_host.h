// An in-memory CoreHost for the encoder's tests: one source file, one
// archive (a byte vector with a position), the restored output, and a log
// of the progress calls. Single archives only; sets are the block I/O
// tests' business.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/core.h"

namespace core::enctest {

using Bytes = std::vector<std::uint8_t>;

// Feeds the coder from byte vectors and records what it does, so a test can compress with one
// host, hand the archive bytes to another and restore them without a disk. A test fills the source
// or archive, sets the knobs, runs the code, then inspects the archive, the output and the
// counters. Source and archive keep separate positions; openSource rewinds the source, but nothing
// here clears the archive, output or logs, so they build up across entries.
inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Seeded bytes from a linear congruential generator; `range` below 256 gives
// a small alphabet, which compresses.
inline Bytes pseudoRandomBytes(std::size_t n, std::uint32_t seed, int range = 256) {
    Bytes out(n);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        // The upper half of the state is used because the low bits of such a generator repeat
        // after short periods. `range` must not be 0; with 5 the bytes are 0 to 4.
        b = static_cast<std::uint8_t>((seed >> 16) % range);
    }
    return out;
}

class MemoryHost : public CoreHost {
  public:
    // Source.
    Bytes source;
    SourceInfo info{};
    std::size_t sourcePos = 0;
    int openError = 0;            // a DOS code returned by openSource when set
    long long reportedSize = -1;  // the size openSource reports (-1: the real one)
    long readChunk = 0;           // at most this many bytes per readSource call (0: any)

    int openSource(const std::string&, SourceInfo& out) override {
        // A set error returns before anything changes: `out` is left as it was, and the open is
        // not counted.
        if (openError != 0) return -openError;
        out = info;
        // Replaces whatever size `info` carried. A set reportedSize can differ from the bytes
        // readSource really delivers.
        out.size = static_cast<std::uint32_t>(
            reportedSize >= 0 ? reportedSize : static_cast<long long>(source.size()));
        sourcePos = 0;
        ++opens;
        return 0;
    }
    long readSource(std::uint8_t* buf, long count) override {
        long n = std::min<long>(count, static_cast<long>(source.size() - sourcePos));
        // Forces short reads: with readChunk 1000, a request for 32000 bytes yields 1000, so the
        // caller has to ask again for the rest.
        if (readChunk > 0) n = std::min(n, readChunk);
        std::memcpy(buf, source.data() + sourcePos, static_cast<std::size_t>(n));
        sourcePos += static_cast<std::size_t>(n);
        return n;
    }
    int seekSourceBack(long count) override {
        // Going back further than was read is refused, and the position stays put.
        if (count < 0 || static_cast<std::size_t>(count) > sourcePos) return -25;
        sourcePos -= static_cast<std::size_t>(count);
        return 0;
    }
    bool sourceAtEnd() override { return sourcePos >= source.size(); }
    long readSourceAt(std::int64_t pos, std::uint8_t* buf, long count, bool) override {
        // Both clamps prevent running past the end: with 10 source bytes, position 8 and count 5
        // give 2 bytes, and a position beyond the end gives 0. The sequential sourcePos is not
        // moved.
        const std::size_t at = std::min(static_cast<std::size_t>(pos), source.size());
        const std::size_t n = std::min(static_cast<std::size_t>(count), source.size() - at);
        std::memcpy(buf, source.data() + at, n);
        return static_cast<long>(n);
    }
    std::int64_t sourceSize() override { return static_cast<std::int64_t>(source.size()); }
    void closeSource() override { ++closes; }

    // Archive.
    Bytes archive;
    std::size_t archivePos = 0;
    long long archiveSeekEnd() override {
        archivePos = archive.size();
        return static_cast<long long>(archivePos);
    }
    long long archivePosition() override { return static_cast<long long>(archivePos); }
    int archiveSeek(long long position) override {
        if (position < 0) return -25;
        // A position past the end is accepted; a later write fills the gap with zeros.
        archivePos = static_cast<std::size_t>(position);
        return 0;
    }
    long long writeLimit = -1;  // the archive's disk holds this many bytes (-1: any)
    long archiveWrite(const std::uint8_t* buf, long count) override {
        // Room is measured from the position, not the archive's size, so bytes already written can
        // still be overwritten on a full disk. With limit 100 and position 90, a write of 30
        // stores 10 and returns 10; the outer max keeps the count from going negative beyond the
        // limit.
        if (writeLimit >= 0)
            count = static_cast<long>(std::max<long long>(
                0, std::min<long long>(count, writeLimit - static_cast<long long>(archivePos))));
        // Only grows the vector, so rewriting earlier bytes in place keeps everything after them.
        if (archivePos + static_cast<std::size_t>(count) > archive.size())
            archive.resize(archivePos + static_cast<std::size_t>(count));
        std::memcpy(archive.data() + archivePos, buf, static_cast<std::size_t>(count));
        archivePos += static_cast<std::size_t>(count);
        return count;
    }
    long archiveRead(std::uint8_t* buf, long count) override {
        // Needed before the subtraction below, which would wrap if archiveSeek had gone past the
        // end.
        if (archivePos >= archive.size()) return 0;
        long n = std::min<long>(count, static_cast<long>(archive.size() - archivePos));
        std::memcpy(buf, archive.data() + archivePos, static_cast<std::size_t>(n));
        archivePos += static_cast<std::size_t>(n);
        return n;
    }
    void closeArchive() override {}
    int createVolume(const std::string&) override { return -5; }
    int openVolume(const std::string&) override { return -2; }
    bool volumeExists(const std::string&) override { return false; }
    long long freeSpace() override { return 1 << 30; }

    // Output.
    Bytes output;
    long writeOutput(const std::uint8_t* buf, long count) override {
        output.insert(output.end(), buf, buf + count);
        return count;
    }

    // Progress.
    std::vector<std::string> lines;
    std::vector<std::uint32_t> bars;
    std::uint32_t endUncompressed = 0, endStored = 0;
    int endLines = 0, filesDone = 0, opens = 0, closes = 0;
    int escAfterBars = -1;  // percentBar answers Esc on this call (0 = first)
    void beginFileLine(const std::string& name) override { lines.push_back(name); }
    void endFileLine(std::uint32_t u, std::uint32_t st) override {
        endUncompressed = u;
        endStored = st;
        ++endLines;
    }
    void fileDone() override { ++filesDone; }
    bool percentBar(std::uint32_t bytes) override {
        bars.push_back(bytes);
        // The call is logged first, so size minus 1 is its index from 0. Only that one call
        // answers true; later ones answer false again.
        return escAfterBars >= 0 && static_cast<int>(bars.size()) - 1 == escAfterBars;
    }

    void beginPrompt() override {}
    bool prompt(const std::string&) override { return false; }
    void endPrompt() override {}
    std::vector<std::string> errors;
    void errorBox(const std::string& text) override { errors.push_back(text); }
    int ioErrors = 0, diskFulls = 0;
    void ioError(int) override { ++ioErrors; }
    void diskFull() override { ++diskFulls; }
};

}  // namespace core::enctest
