// Raw and folding reads of the source, and the window slide.
#include "engine/core/source_read.h"

#include <cstring>

#include "engine/core/checksum.h"
#include "engine/core/match_finder.h"

namespace core {

namespace {

// Reads up to count bytes, going on after short reads until the source is
// exhausted: the block is always as full as the file allows.
long readFully(CoreHost& host, std::uint8_t* buf, long count) {
    long got = 0;
    while (got < count) {
        long r = host.readSource(buf + got, count - got);
        if (r < 0) return r;
        if (r == 0) break;
        got += r;
    }
    return got;
}

}  // namespace

void slideWindow(CoreState& s) {
    std::memmove(s.window, s.window + kBlockStart, kWindowSize - kBlockStart);
}

long readSourceBlock(CoreState& s, CoreHost& host) {
    long n = readFully(host, s.window + kBlockStart, kMaxRaw);
    if (n < 0) return n;
    s.end = kBlockStart + static_cast<int>(n);
    s.textFlag = false;
    s.twoByteSpan = 0;
    addToChecksum(s.checksum, s.window + kBlockStart, static_cast<std::size_t>(n));
    return n;
}

int foldLineEnds(std::uint8_t* window, const std::uint8_t* raw, int n) {
    int out = kBlockStart;
    int i = 0;
    while (i < n) {
        const void* cr = std::memchr(raw + i, 13, static_cast<std::size_t>(n - i));
        int stop = cr == nullptr ? n : static_cast<int>(static_cast<const std::uint8_t*>(cr) - raw);
        std::memcpy(window + out, raw + i, static_cast<std::size_t>(stop - i));
        out += stop - i;
        if (stop == n) break;
        // A carriage return: copied, then its line feed skipped. Anything
        // else after it, or nothing, makes the block non-text.
        window[out++] = 13;
        if (stop + 1 >= n || raw[stop + 1] != 10) return -1;
        i = stop + 2;
    }
    return out;
}

long readSourceBlockFolding(CoreState& s, CoreHost& host) {
    std::uint8_t* raw = s.readBuffer.data();
    long n = readFully(host, raw, kReadBufferSize);
    if (n < 0) return n;
    const int count = static_cast<int>(n);
    int end = foldLineEnds(s.window, raw, count);
    if (end < 0) {
        std::memcpy(s.window + kBlockStart, raw, static_cast<std::size_t>(count));
        s.end = kBlockStart + count;
        s.textFlag = false;
    } else {
        s.end = end;
        s.textFlag = true;
    }
    addToChecksum(s.checksum, raw, static_cast<std::size_t>(n));
    std::uint8_t any = 0;
    for (int i = 0; i < count; ++i) any |= raw[i];
    s.twoByteSpan = any >= 128 ? kTwoByteSpan : 0;
    return n;
}

}  // namespace core
