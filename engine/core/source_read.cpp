// Raw and folding reads of the source, and the window slide.
#include "engine/core/source_read.h"

#include <cstring>

#include "engine/core/checksum.h"
#include "engine/core/match_finder.h"

namespace core {

// The block is always as full as the file allows.
long readSourceFully(CoreHost& host, std::uint8_t* buf, long count) {
    long got = 0;
    while (got < count) {
        long r = host.readSource(buf + got, count - got);
        if (r < 0) return r;
        if (r == 0) break;
        got += r;
    }
    return got;
}

void slideWindow(CoreState& s) {
    std::memmove(s.window, s.window + kBlockStart, kWindowSize - kBlockStart);
}

long readSourceBlock(CoreState& s, CoreHost& host) {
    long n = readSourceFully(host, s.window + kBlockStart, kMaxRaw);
    if (n < 0) return n;
    s.end = kBlockStart + static_cast<int>(n);
    s.textFlag = false;
    s.twoByteSpan = 0;
    addToChecksum(s.checksum, s.window + kBlockStart, static_cast<std::size_t>(n));
    return n;
}

namespace {

// Folds n raw bytes into dest: the count written, or -1 for a non-text
// block (dest then holds a partial copy that the caller overwrites).
int foldInto(std::uint8_t* dest, const std::uint8_t* raw, int n) {
    int out = 0;
    int i = 0;
    while (i < n) {
        const void* cr = std::memchr(raw + i, 13, static_cast<std::size_t>(n - i));
        int stop = cr == nullptr ? n : static_cast<int>(static_cast<const std::uint8_t*>(cr) - raw);
        std::memcpy(dest + out, raw + i, static_cast<std::size_t>(stop - i));
        out += stop - i;
        if (stop == n) break;
        // A carriage return: copied, then its line feed skipped. Anything
        // else after it, or nothing, makes the block non-text.
        dest[out++] = 13;
        if (stop + 1 >= n || raw[stop + 1] != 10) return -1;
        i = stop + 2;
    }
    return out;
}

}  // namespace

int foldLineEnds(std::uint8_t* window, const std::uint8_t* raw, int n) {
    const int folded = foldInto(window + kBlockStart, raw, n);
    return folded < 0 ? -1 : kBlockStart + folded;
}

PlacedBlock placeBlock(std::uint8_t* current, const std::uint8_t* raw, int n, bool folding) {
    PlacedBlock b;
    if (!folding) {
        std::memcpy(current, raw, static_cast<std::size_t>(n));
        b.end = kBlockStart + n;
        return b;
    }
    const int folded = foldInto(current, raw, n);
    if (folded < 0) {
        std::memcpy(current, raw, static_cast<std::size_t>(n));
        b.end = kBlockStart + n;
    } else {
        b.end = kBlockStart + folded;
        b.textFlag = true;
    }
    std::uint8_t any = 0;
    for (int i = 0; i < n; ++i) any |= raw[i];
    b.twoByteSpan = any >= 128 ? kTwoByteSpan : 0;
    return b;
}

long readSourceBlockFolding(CoreState& s, CoreHost& host) {
    std::uint8_t* raw = s.readBuffer.data();
    long n = readSourceFully(host, raw, kReadBufferSize);
    if (n < 0) return n;
    const PlacedBlock b = placeBlock(s.window + kBlockStart, raw, static_cast<int>(n), true);
    s.end = b.end;
    s.textFlag = b.textFlag;
    s.twoByteSpan = b.twoByteSpan;
    addToChecksum(s.checksum, raw, static_cast<std::size_t>(n));
    return n;
}

}  // namespace core
