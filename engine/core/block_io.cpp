// Block records, refills and volume changes.
#include "engine/core/block_io.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/archive_reader.h"
#include "engine/core/checksum.h"

namespace core {

namespace {

constexpr long long kMinimumVolumeSpace = 20000;  // a new disk needs more than this
constexpr int kVolumeTail = 4;                    // fewer left: the part is finished
constexpr int kReadAttempts = 5;

std::int32_t clampSpace(long long bytes) {
    return static_cast<std::int32_t>(std::min<long long>(bytes, 2147483647));
}

// The directory and name of a path without its extension.
std::string withoutExtension(const std::string& path) {
    const std::size_t sep = path.find_last_of("\\:");
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) {
        return path.substr(0, dot);
    }
    return path;
}

// Finishes the current part on this volume: its entry length, the
// next-volume flag, and its header written again.
bool finishPart(CoreState& s, CoreHost& host) {
    s.header.entryLength = s.headerSize + s.compressedBytes;
    s.header.flags |= qub::kFlagContinuesNext;
    return rewriteEntryHeader(s, host);
}

// The next part begins on a new volume: flags exactly "continues a file
// begun on the previous volume".
bool beginNextPart(CoreState& s, CoreHost& host) {
    if (!nextOutputVolume(s, host, true)) return false;
    s.header.flags = qub::kFlagContinuesPrev;
    s.compressedBytes = 0;
    return true;
}

}  // namespace

std::string outputVolumePrompt(const std::string& volume) {
    return "Enter next volume " + volume + "      Enter to continue ";
}
std::string inputVolumePrompt(const std::string& volume) {
    return "Enter next volume " + volume + " and press Enter to continue!";
}
std::string damagedVolumeText(const std::string& volume) {
    return "Structure of " + volume + " is damaged";
}

std::string volumeFileName(const std::string& archiveName, int number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, ".%03d", number % 1000);
    return withoutExtension(archiveName) + digits;
}

int nextInputVolumeNumber(const std::string& volumeName) {
    const std::size_t sep = volumeName.find_last_of("\\:");
    const std::size_t dot = volumeName.find_last_of('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return 1;
    const std::string ext = volumeName.substr(dot + 1, 3);
    if (ext.size() != 3 ||
        !std::all_of(ext.begin(), ext.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 1;
    }
    const int n = std::stoi(ext);
    return n >= 999 ? 1 : n + 1;
}

namespace {

// What a write of `count` bytes came to: a failure goes to the I/O error
// report, fewer bytes to "Disk Full"; false (s.failed set) for either.
bool judgeWrite(CoreState& s, CoreHost& host, long written, long count) {
    if (written < 0) {
        host.ioError(static_cast<int>(-written));
        s.failed = true;
        return false;
    }
    if (written < count) {
        host.diskFull();
        s.failed = true;
        return false;
    }
    return true;
}

}  // namespace

bool writeArchive(CoreState& s, CoreHost& host, const std::uint8_t* bytes, long count) {
    if (count <= 0) return true;
    return judgeWrite(s, host, host.archiveWrite(bytes, count), count);
}

bool rewriteEntryHeader(CoreState& s, CoreHost& host) {
    const int rc = host.archiveSeek(s.headerPosition);
    if (rc < 0) {
        host.ioError(-rc);
        s.failed = true;
        return false;
    }
    const qub::EntryHeaderBytes bytes = qub::buildEntryHeader(s.header);
    return writeArchive(s, host, bytes.data(), qub::kEntryHeaderSize);
}

bool nextOutputVolume(CoreState& s, CoreHost& host, bool writeEntryHeader) {
    host.closeArchive();
    s.volumeNumber = static_cast<std::uint16_t>(s.volumeNumber >= 999 ? 1 : s.volumeNumber + 1);
    const std::string name = volumeFileName(s.archiveName, s.volumeNumber);

    long long free = 0;
    host.beginPrompt();
    for (;;) {
        if (!host.prompt(outputVolumePrompt(name))) {
            s.userBreak = true;
            return false;
        }
        free = host.freeSpace();
        if (free < 0) {
            host.ioError(static_cast<int>(-free));
            s.failed = true;
            return false;
        }
        if (free > kMinimumVolumeSpace) break;
    }
    host.endPrompt();
    s.remainingSpace = clampSpace(free);

    const int rc = host.createVolume(name);
    if (rc < 0) {
        host.ioError(-rc);
        s.failed = true;
        return false;
    }
    s.volumeName = name;
    // A continuation volume: the archive header without file count, total
    // and comment length.
    std::array<std::uint8_t, qub::kArchiveHeaderSize> head = s.archiveHeader;
    std::fill(head.begin() + 4, head.end(), 0);
    if (!writeArchive(s, host, head.data(), qub::kArchiveHeaderSize)) return false;
    s.remainingSpace -= static_cast<std::int32_t>(qub::kArchiveHeaderSize);
    s.headerPosition = qub::kArchiveHeaderSize;
    if (writeEntryHeader) {
        s.header.pathLength = 0;
        s.header.commentLength = 0;
        const qub::EntryHeaderBytes bytes = qub::buildEntryHeader(s.header);
        if (!writeArchive(s, host, bytes.data(), qub::kEntryHeaderSize)) return false;
        s.remainingSpace -= static_cast<std::int32_t>(qub::kEntryHeaderSize);
        s.headerSize = qub::kEntryHeaderSize;
    }
    return true;
}

bool startEntryOnNextVolume(CoreState& s, CoreHost& host) {
    if (!nextOutputVolume(s, host, false)) return false;
    s.compressedBytes = 0;
    s.volumeEndPending = false;
    return true;
}

void putBlockRecord(CoreState& s, CoreHost& host, int length) {
    if (!s.multipleVolume) {
        if (!writeArchive(s, host, s.block, length)) return;
        s.compressedBytes += static_cast<std::uint32_t>(length);
        s.remainingSpace -= length;
        return;
    }

    // The previous record left fewer than 4 bytes on the volume and another
    // record follows: that part ends here.
    if (s.volumeEndPending) {
        s.volumeEndPending = false;
        if (!finishPart(s, host) || !beginNextPart(s, host)) return;
    }

    const std::uint8_t* p = s.block;
    long left = length;
    // A record longer than the space left is cut; its rest goes on after the
    // next volume's continuation header, and on again should that disk be
    // smaller than the rest.
    while (left > s.remainingSpace) {
        const long first = std::max<long>(0, s.remainingSpace);
        if (!writeArchive(s, host, p, first)) return;
        s.compressedBytes += static_cast<std::uint32_t>(first);
        s.remainingSpace -= static_cast<std::int32_t>(first);
        p += first;
        left -= first;
        if (!finishPart(s, host) || !beginNextPart(s, host)) return;
    }
    if (!writeArchive(s, host, p, left)) return;
    s.compressedBytes += static_cast<std::uint32_t>(left);
    s.remainingSpace -= static_cast<std::int32_t>(left);
    if (s.remainingSpace < kVolumeTail) s.volumeEndPending = true;
}

long readArchiveRetrying(CoreState& s, CoreHost& host, std::uint8_t* bytes, long count) {
    if (count <= 0) return 0;
    const long long start = host.archivePosition();
    if (start < 0) {
        host.ioError(static_cast<int>(-start));
        s.failed = true;
        return -1;
    }
    long n = 0;
    for (int attempt = 1; attempt <= kReadAttempts; ++attempt) {
        n = host.archiveRead(bytes, count);
        if (n >= 0) return n;
        if (attempt < kReadAttempts) host.archiveSeek(start);
    }
    host.ioError(static_cast<int>(-n));
    s.failed = true;
    return -1;
}

bool openNextInputVolume(CoreState& s, CoreHost& host) {
    // What the volumes so far restored is written before the next is asked for.
    if (!flushRestoredOutput(s, host)) return false;
    host.closeArchive();
    const std::string name = volumeFileName(s.archiveName, nextInputVolumeNumber(s.volumeName));
    host.beginPrompt();
    for (;;) {
        if (!host.prompt(inputVolumePrompt(name))) {
            s.userBreak = true;
            return false;
        }
        if (host.volumeExists(name)) break;
    }
    host.endPrompt();

    const int rc = host.openVolume(name);
    if (rc < 0) {
        host.ioError(-rc);
        s.failed = true;
        return false;
    }
    s.volumeName = name;
    // The archive header of a continuation volume is not examined.
    std::uint8_t head[qub::kArchiveHeaderSize + qub::kEntryHeaderSize] = {};
    if (readArchiveRetrying(s, host, head, qub::kArchiveHeaderSize) < 0) return false;
    s.headerPosition = host.archivePosition();
    const long got =
        readArchiveRetrying(s, host, head + qub::kArchiveHeaderSize, qub::kEntryHeaderSize);
    if (got < 0) return false;
    const qub::EntryHeader before = s.header;
    qub::parseEntryHeader(head + qub::kArchiveHeaderSize, qub::kEntryHeaderSize, s.header);
    s.headerSize = qub::kEntryHeaderSize;
    s.continuation = (s.header.flags & qub::kFlagContinuesNext) != 0;
    qub::EntryHeader judged;
    // The next part of a file carries the previous-volume flag and the same
    // name and date; anything else (a damaged header, another set's
    // volume, a first volume) loses the file, which the reader names.
    if (qub::judgeEntryHeader(head + qub::kArchiveHeaderSize, static_cast<std::size_t>(got), 0, 0,
                              qub::EntryFit::HeaderOnly, judged) != qub::ArchiveProblem::None ||
        (s.header.flags & qub::kFlagContinuesPrev) == 0 || !qub::samePartsFile(before, s.header)) {
        s.volumeDamaged = true;
        s.continuation = false;
        return false;
    }
    return true;
}

namespace {

// Reads into the block buffer from `at` on, noting how far the bytes may
// now be other than zero.
long readIntoBlock(CoreState& s, CoreHost& host, int at, int count) {
    s.blockZeroFrom = std::max(s.blockZeroFrom, at + count);
    return readArchiveRetrying(s, host, s.block + at, count);
}

// Zeros from `have` on, where earlier bytes may stand (the bytes from
// s.blockZeroFrom on are zero already).
void zeroBlockFrom(CoreState& s, int have) {
    if (s.blockZeroFrom > have)
        std::memset(s.block + have, 0, static_cast<std::size_t>(s.blockZeroFrom - have));
    s.blockZeroFrom = have;
}

}  // namespace

void fillBlockBuffer(CoreState& s, CoreHost& host, int readAtMost) {
    // A compressing core writes its records here too.
    if (s.compressing) s.blockZeroFrom = kBlockBufferObtained;
    const int keep = std::clamp(kBlockBufferSize - s.consumed, 0, kBlockBufferSize);
    const int from = kBlockBufferSize - keep;
    std::memmove(s.block, s.block + from, static_cast<std::size_t>(keep));
    int have = keep;
    // A full buffer unless the caller bounds the read (never while the part
    // goes on in another volume, so volumes are changed where they always
    // were): the driver reads ahead past the entry.
    const int full = kBlockBufferSize - have;
    const int ask = s.continuation ? full : std::clamp(readAtMost, 0, full);
    long n = readIntoBlock(s, host, have, ask);
    if (n >= 0) have += static_cast<int>(n);
    s.blockShort = n == ask && ask < full;
    while (n >= 0 && have < kBlockBufferSize && s.continuation) {
        if (!openNextInputVolume(s, host)) break;
        n = readIntoBlock(s, host, have, kBlockBufferSize - have);
        if (n >= 0) have += static_cast<int>(n);
    }
    // Past what the archive gave there is nothing but zeros, so a decoder
    // that runs over the end sees the same bytes every time.
    zeroBlockFrom(s, have);
    s.blockValid = have;
    s.consumed = 0;
}

bool completeBlockBuffer(CoreState& s, CoreHost& host) {
    if (!s.blockShort) return false;
    s.blockShort = false;
    const long n = readIntoBlock(s, host, s.blockValid, kBlockBufferSize - s.blockValid);
    if (n > 0) s.blockValid += static_cast<int>(n);
    zeroBlockFrom(s, s.blockValid);
    return true;
}

long writeRestoredBlock(CoreState& s, CoreHost& host, int raw, bool text) {
    const std::uint8_t* out = s.window + kBlockStart;
    long produced = raw;
    // A text block without a carriage return unfolds to itself: its bytes
    // are written where they stand. (Unfolding it would copy them into the
    // history half, which the next slide replaces in any case.)
    if (text && std::memchr(out, 13, static_cast<std::size_t>(raw)) != nullptr) {
        // Unfolding writes behind the bytes it reads (the output of byte i
        // ends by 2i + 2, the input starts at 32003 + i), so it works in place.
        // Eight bytes at a time: with no carriage return they are copied;
        // with one, the bytes up to it, its line feed and the rest go in two
        // stores without a branch on where it was; with more, one by one.
        // The stores run up to 24 bytes past the output, so they are used
        // only while that stays below the current block, whose bytes are the
        // next block's history; what they leave in the history half past the
        // output is moved over by the next slide.
        std::uint8_t* w = s.window;
        const std::uint8_t* from = w + kBlockStart;
        long j = 0;
        int i = 0;
#if defined(__SSE2__)
        // Sixteen bytes at a time where SSE2 is there (every x86-64): one
        // compare finds the carriage returns. With none the bytes are
        // copied; with one, a second store from just after it puts the rest
        // one place on, and the line feed goes in between; with more, the
        // pieces between them one after the other. Each store writes 16
        // bytes, so the output may run 48 bytes past where it stands, and a
        // load may read 31 bytes past the input position: both are kept
        // inside the window and below the current block as above.
        const __m128i cr = _mm_set1_epi8(13);
        while (i + 32 <= raw && j + 48 <= kBlockStart) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w + j), v);
            if (marks == 0) {
                j += 16;
                i += 16;
                continue;
            }
            if ((marks & (marks - 1)) == 0) {
                const int k = std::countr_zero(marks) + 1;  // bytes up to the carriage return
                const __m128i after =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + k));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w + j + k + 1), after);
                w[j + k] = 10;
                j += 17;
                i += 16;
                continue;
            }
            int start = 0;
            while (marks != 0) {
                const int k = std::countr_zero(marks) + 1;
                const __m128i part =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + start));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w + j), part);
                j += k - start;
                w[j++] = 10;
                start = k;
                marks &= marks - 1;
            }
            if (start < 16) {
                const __m128i part =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + start));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w + j), part);
                j += 16 - start;
            }
            i += 16;
        }
#endif
        while (i + 8 < raw && j + 24 <= kBlockStart) {
            std::uint64_t v;
            std::memcpy(&v, from + i, 8);
            const std::uint64_t x = v ^ 0x0D0D0D0D0D0D0D0Dull;
            // Exact marks: bit 7 of every byte that is a carriage return.
            std::uint64_t marks = ~(((x & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | x |
                                    0x7F7F7F7F7F7F7F7Full);
            std::memcpy(w + j, &v, 8);
            if ((marks & (marks - 1)) == 0) {
                const long has = marks != 0;
                // Bytes up to and including the carriage return; 8 when there
                // is none (the extra bit stands where byte 7's mark would).
                const int k = (std::countr_zero(marks | (1ull << 63)) >> 3) + 1;
                const std::uint64_t tail = ((((v >> (8 * k - 8)) >> 8)) << 8) | 10;
                std::memcpy(w + j + k, &tail, 8);
                j += 8 + has;
                i += 8;
                continue;
            }
            int start = 0;
            while (marks != 0) {
                const int k = (std::countr_zero(marks) >> 3) + 1;
                const std::uint64_t part = v >> (8 * start);
                std::memcpy(w + j, &part, 8);
                j += k - start;
                w[j++] = 10;
                start = k;
                marks &= marks - 1;
            }
            if (start < 8) {
                const std::uint64_t part = (v >> (8 * start - 8)) >> 8;
                std::memcpy(w + j, &part, 8);
                j += 8 - start;
            }
            i += 8;
        }
        for (; i < raw; ++i) {
            const std::uint8_t b = from[i];
            w[j++] = b;
            if (b == 13) w[j++] = 10;
        }
        out = w;
        produced = j;
        // The stores reach at most a few words past the output.
        s.windowHistoryEnd =
            std::max(s.windowHistoryEnd, static_cast<int>(std::min<long>(kBlockStart, j + 64)));
    }
    if (!s.testMode && produced > 0 && !s.gatherOutput) {
        if (!judgeWrite(s, host, host.writeOutput(out, produced), produced)) return -1;
    } else if (!s.testMode && produced > 0) {
        if (!s.outputStage) s.outputStage = std::make_unique<std::uint8_t[]>(kOutputStageSize);
        // A block is at most 64000 bytes, so it fills at most one stage.
        const long room = kOutputStageSize - s.outputStaged;
        const long first = std::min(room, produced);
        std::memcpy(s.outputStage.get() + s.outputStaged, out, static_cast<std::size_t>(first));
        s.outputStaged += static_cast<int>(first);
        if (s.outputStaged == kOutputStageSize) {
            if (!flushRestoredOutput(s, host)) return -1;
            std::memcpy(s.outputStage.get(), out + first,
                        static_cast<std::size_t>(produced - first));
            s.outputStaged = static_cast<int>(produced - first);
        }
    }
    addToChecksum(s.checksum, out, static_cast<std::size_t>(produced));
    return produced;
}

bool flushRestoredOutput(CoreState& s, CoreHost& host) {
    const long count = s.outputStaged;
    s.outputStaged = 0;
    if (count == 0) return true;
    return judgeWrite(s, host, host.writeOutput(s.outputStage.get(), count), count);
}

}  // namespace core
