// Decompress driver, code-length description and token decoding.
#include "engine/core/decompressor.h"

#include <cstring>
#include <type_traits>

#include "engine/core/block_io.h"
#include "engine/core/checksum.h"
#include "engine/core/huffman_codes.h"
#include "engine/core/huffman_decode.h"
#include "engine/core/tables.h"

namespace core {

namespace {

// The simple decoder: trees walked one bit at a time.
struct SimpleIo {
    static constexpr bool kNeedsTrees = true;
    BitReader r;
    SimpleIo(const std::uint8_t* bytes, int limit) : r{bytes, limit, 3} {}
    void ensure() {}
    std::uint32_t bits(int n) { return r.readBits(n); }
    template <class Tree>
    int symbol(const Tree& t) {
        return decodeSymbol(t, r);
    }
    long long position() const { return r.bitPosition(); }
};

// The fast decoder: a 64-bit bit buffer and lookup tables. ensure() tops the
// buffer up to 56 bits, enough for one code of at most 30 bits and its extra
// bits of at most 15.
struct FastIo {
    static constexpr bool kNeedsTrees = false;
    FastBitReader r;
    FastIo(const std::uint8_t* bytes, int limit) : r(bytes, limit, 3) {}
    void ensure() { r.refill(); }
    std::uint32_t bits(int n) { return n == 0 ? 0 : r.take(n); }
    int symbol(const CodeLenTree& t) { return decodeCodeLength(t, r); }
    long long position() const { return r.bitPosition(); }
};

// Reads one list of the code-length description: count values for symbols
// first .. first + count - 1, each 0 (absent) or offset + value.
template <class Io>
bool readLengthList(Io& io, const CodeLenTree& cl, int count, std::uint8_t* lengths) {
    if (count == 0) return true;
    io.ensure();
    const int offset = static_cast<int>(io.bits(4));
    for (int i = 0; i < count; ++i) {
        io.ensure();
        const int v = io.symbol(cl);
        if (v >= kCodeLenSymbols) return false;
        lengths[i] = static_cast<std::uint8_t>(v == 0 ? 0 : offset + v);
    }
    return true;
}

// The decoding tree of a code set for the simple decoder, the table for the
// table-driven one.
template <class Io, int S, int N, int B>
void buildFor(CodeSet<S>& set, DecodingTree<N, B>& t, Alphabet alphabet) {
    if constexpr (Io::kNeedsTrees) {
        assignCodes(set);
        buildDecodingTree(set.length.data(), set.code.data(), S, t, alphabet, true);
    } else {
        buildDecodingTable(set, t, alphabet);
    }
}

template <class Io>
bool readDescription(Io& io, DecoderTables& t, LitLenCodes& litLen, DistCodes& dist) {
    CodeLenCodes cl;
    io.ensure();
    const int k = static_cast<int>(io.bits(4));
    for (int v = 0; v <= k; ++v) {
        io.ensure();
        cl.length[v] = static_cast<std::uint8_t>(io.bits(4));
    }
    buildFor<Io>(cl, t.codeLen, Alphabet::CodeLen);

    io.ensure();
    const int d = static_cast<int>(io.bits(6));
    if (d > kDistSymbols || !readLengthList(io, t.codeLen, d, dist.length.data())) return false;
    io.ensure();
    const int l = static_cast<int>(io.bits(6));
    if (l > kSlots || !readLengthList(io, t.codeLen, l, litLen.length.data() + 256)) return false;
    io.ensure();
    const int n = static_cast<int>(io.bits(9));
    if (n > 256 || !readLengthList(io, t.codeLen, n, litLen.length.data())) return false;

    if (d > 0) {
        buildFor<Io>(dist, t.dist, Alphabet::Dist);
    } else {
        clearDecodingTree(t.dist, Alphabet::Dist);  // a block without distances never asks for one
    }
    buildFor<Io>(litLen, t.litLen, Alphabet::LitLen);
    return true;
}

// Decodes tokens into window positions 32003 .. end - 1.
template <class Io>
bool decodeTokens(Io& io, const LitLenTree& lit, const DistTree& dt, std::uint8_t* w, int end,
                  long long limitBits) {
    int cur = kBlockStart;
    while (cur < end) {
        if (io.position() > limitBits) return false;  // ran past the data read
        io.ensure();
        const int sym = io.symbol(lit);
        if (sym < 256) {
            w[cur++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        if (sym >= kLitLenSymbols) return false;  // unset tree entry
        const int ls = sym - 256;
        const int lengthIndex =
            ls == kLongLengthSlot
                ? static_cast<int>(io.bits(kLongSlotBits))
                : kLengthSlots[ls].base + static_cast<int>(io.bits(kLengthSlots[ls].extraBits));
        io.ensure();
        const int ds = io.symbol(dt);
        if (ds >= kDistSymbols) return false;
        const int distanceIndex =
            kDistanceSlots[ds].base + static_cast<int>(io.bits(kDistanceSlots[ds].extraBits));
        const int length = lengthIndex + 2;
        const int distance = distanceIndex + 1;
        if (length > end - cur || distance > cur) return false;
        std::uint8_t* dst = w + cur;
        const std::uint8_t* src = dst - distance;
        if (distance >= length) {
            std::memcpy(dst, src, static_cast<std::size_t>(length));
        } else if (distance == 1) {
            std::memset(dst, *src, static_cast<std::size_t>(length));
        } else {
            // Overlap repeats the pattern: strictly one byte after the other.
            for (int i = 0; i < length; ++i) dst[i] = src[i];
        }
        cur += length;
    }
    return io.position() <= limitBits;
}

// Drops an entry's code bits and extra bits together and gives the extra
// value; the buffer must hold them all.
inline int takeWithCode(FastBitReader& r, std::uint32_t e) {
    const int code = entryBits(e);
    const int extra = entryExtra(e);
    const std::uint64_t before = r.buf;
    r.drop(code + extra);
    return static_cast<int>((before >> code) & ((1u << extra) - 1));
}

// The same token loop for the table-driven decoder. It has no bounds test
// per token: past the data read the bit buffer holds zeros and every token
// still restores at least one byte, so the loop ends at `end` in any case,
// and the position test at the end gives the same verdict as the oracle's
// test per token (positions only grow). After one refill the buffer holds
// at least 56 bits, so a short literal code leaves room for a second one.
bool decodeTokensFast(FastIo& io, const LitLenTree& lit, const DistTree& dt, std::uint8_t* w,
                      int end, long long limitBits) {
    constexpr int kLitBits = LitLenTree::kTableBits;
    constexpr int kDistBits = DistTree::kTableBits;
    // The bit reader lives in locals for the loop: the byte stores into the
    // window may alias anything, and would otherwise make the compiler reload
    // the reader after every one of them.
    FastBitReader r = io.r;
    int cur = kBlockStart;
    bool ok = true;
    // Every path through the loop ends by looking up the entry of the next
    // token after a refill: after a match before its copy, so that the table
    // load overlaps the copy.
    r.refill();
    std::uint32_t e = lit.table[r.peek(kLitBits)];
    while (cur < end) {
        if ((e & kTableLiteral) != 0) {
            // Literals straight from the table take at most 11 bits each, so
            // the 56 bits of one refill hold five of them.
            int taken = 0;
            do {
                r.drop(entryBits(e));
                w[cur++] = static_cast<std::uint8_t>(entryValue(e));
                if (++taken == 5 || cur >= end) break;
                e = lit.table[r.peek(kLitBits)];
            } while ((e & kTableLiteral) != 0);
            // A refill adds bits above those the entry was looked up with,
            // so an entry still holds and the buffer is full again.
            r.refill();
            if (taken == 5 || cur >= end) {
                e = lit.table[r.peek(kLitBits)];
                continue;
            }
        }
        if ((e & (kTableGoesOn | kTableInvalid)) != 0) {
            if ((e & kTableInvalid) != 0) {
                ok = false;  // unset tree entry
                break;
            }
            r.drop(kLitBits);
            const int sym = walkFrom(lit, static_cast<std::uint16_t>(entryValue(e)), r);
            if (sym >= kLitLenSymbols) {
                ok = false;
                break;
            }
            if (sym < 256) {
                w[cur++] = static_cast<std::uint8_t>(sym);
                r.refill();
                e = lit.table[r.peek(kLitBits)];
                continue;
            }
            // The walk took up to 30 bits: the buffer is made full again for
            // the extra bits and the distance code.
            r.refill();
            e = symbolEntry(sym, 0, Alphabet::LitLen);
        }
        // The code bits (none left after a walk) and the extra bits go in one
        // shift, the extra value from the bits as they were: the next lookup
        // then waits for one shift instead of two.
        const int length = entryValue(e) + takeWithCode(r, e) + 2;

        // A length code straight from a full buffer took at most 11 + 15
        // bits of its 56, which leaves the 25 a distance code from the table
        // and its extra bits need (a walk has refilled).
        e = dt.table[r.peek(kDistBits)];
        if ((e & (kTableGoesOn | kTableInvalid)) != 0) {
            if ((e & kTableInvalid) != 0) {
                ok = false;
                break;
            }
            r.drop(kDistBits);
            r.refill();
            const int sym = walkFrom(dt, static_cast<std::uint16_t>(entryValue(e)), r);
            if (sym >= kDistSymbols) {
                ok = false;
                break;
            }
            e = symbolEntry(sym, 0, Alphabet::Dist);
        }
        const int distance = entryValue(e) + takeWithCode(r, e) + 1;

        if (length > end - cur || distance > cur) {
            ok = false;
            break;
        }
        r.refill();
        e = lit.table[r.peek(kLitBits)];
        std::uint8_t* dst = w + cur;
        const std::uint8_t* src = dst - distance;
        if (end - cur >= length + 16) {
            // Whole words at a time: each load reads only bytes already
            // final, and the overshoot (at most 15 bytes) lands on positions
            // of this block that later tokens write anyway.
            std::uint8_t* const stop = dst + length;
            if (distance >= 16) {
                do {
                    std::uint8_t v[16];
                    std::memcpy(v, src, 16);
                    std::memcpy(dst, v, 16);
                    src += 16;
                    dst += 16;
                } while (dst < stop);
            } else if (distance >= 8) {
                do {
                    std::uint64_t v;
                    std::memcpy(&v, src, 8);
                    std::memcpy(dst, &v, 8);
                    src += 8;
                    dst += 8;
                } while (dst < stop);
            } else if (distance == 1) {
                const std::uint64_t v = 0x0101010101010101ull * *src;
                do {
                    std::memcpy(dst, &v, 8);
                    dst += 8;
                } while (dst < stop);
            } else {
                // A pattern shorter than a word: each store puts `distance`
                // final bytes (and some that the next store replaces).
                do {
                    std::uint64_t v;
                    std::memcpy(&v, src, 8);
                    std::memcpy(dst, &v, 8);
                    src += distance;
                    dst += distance;
                } while (dst < stop);
            }
        } else if (distance >= length) {
            std::memcpy(dst, src, static_cast<std::size_t>(length));
        } else if (distance == 1) {
            std::memset(dst, *src, static_cast<std::size_t>(length));
        } else {
            for (int i = 0; i < length; ++i) dst[i] = src[i];
        }
        cur += length;
    }
    io.r = r;
    return ok && io.position() <= limitBits;
}

template <class Io>
bool runTokens(Io& io, const LitLenTree& lit, const DistTree& dt, std::uint8_t* w, int end,
               long long limitBits) {
    if constexpr (std::is_same_v<Io, FastIo>) {
        return decodeTokensFast(io, lit, dt, w, end, limitBits);
    } else {
        return decodeTokens(io, lit, dt, w, end, limitBits);
    }
}

template <class Io>
bool decodeWith(CoreState& s, bool fixed, int raw, long long& bitPosition) {
    DecoderTables& t = *s.decoder;
    Io io(s.block, s.blockValid);
    const long long limitBits = static_cast<long long>(s.blockValid) * 8;
    bool ok;
    if (fixed) {
        ok = runTokens(io, t.fixedLitLen, t.fixedDist, s.window, kBlockStart + raw, limitBits);
    } else {
        LitLenCodes litLen;
        DistCodes dist;
        ok = readDescription(io, t, litLen, dist) &&
             runTokens(io, t.litLen, t.dist, s.window, kBlockStart + raw, limitBits);
    }
    bitPosition = io.position();
    return ok;
}

void ensureTables(CoreState& s) {
    if (!s.decoder) s.decoder = std::make_unique<DecoderTables>();
}

// An entry starts on a window of zeros. Only what the last entry may have
// written is cleared (a compressing core uses the whole window).
void clearWindow(CoreState& s) {
    if (s.compressing) {
        s.windowHistoryEnd = kBlockStart;
        s.windowBlockEnd = kWindowObtained;
    }
    std::memset(s.window, 0, static_cast<std::size_t>(s.windowHistoryEnd));
    std::memset(s.window + kBlockStart, 0,
                static_cast<std::size_t>(s.windowBlockEnd - kBlockStart));
    s.windowHistoryEnd = 0;
    s.windowBlockEnd = kBlockStart;
}

// The current block becomes the history: positions 32003 .. 64005 move to
// 0 .. 32002, and position 32002 is zero. What lies past the bytes written
// since the window was cleared is zero on both sides, so only those move.
void slideWindow(CoreState& s) {
    const int moved = std::min(s.windowBlockEnd - kBlockStart, kBlockStart);
    std::memmove(s.window, s.window + kBlockStart, static_cast<std::size_t>(moved));
    if (s.windowHistoryEnd > moved)
        std::memset(s.window + moved, 0, static_cast<std::size_t>(s.windowHistoryEnd - moved));
    s.windowHistoryEnd = moved;
    s.window[kHistoryLast] = 0;
}

// A bounded first refill reads this many bytes past the end the entry
// header gives for the records; a block decoded from a short buffer stands
// when it ended at least kLookAheadBits before the bytes read (the lookups
// look a table's bits ahead of what they consume, never a word).
constexpr int kReadMargin = 16;
constexpr long long kLookAheadBits = 64;

}  // namespace

void loadFixedDecodingTrees(CoreState& s) {
    ensureTables(s);
    // The same trees for every fixed-code entry: built once.
    if (s.decoder->fixedBuilt) return;
    s.decoder->fixedBuilt = true;
    LitLenCodes litLen;
    DistCodes dist;
    loadFixedCodes(litLen, dist);
    buildDecodingTree(litLen.length.data(), litLen.code.data(), kLitLenSymbols,
                      s.decoder->fixedLitLen, Alphabet::LitLen);
    buildDecodingTree(dist.length.data(), dist.code.data(), kDistSymbols, s.decoder->fixedDist,
                      Alphabet::Dist);
}

bool decodeBlock(CoreState& s, bool fixed, int raw, long long& bitPosition) {
    ensureTables(s);
    return s.simpleDecoder ? decodeWith<SimpleIo>(s, fixed, raw, bitPosition)
                           : decodeWith<FastIo>(s, fixed, raw, bitPosition);
}

DecompressResult decompressEntry(CoreState& s, CoreHost& host) {
    if (s.window == nullptr || s.block == nullptr) {
        s.failed = true;  // coreSetUp did not succeed
        return DecompressResult::Failed;
    }
    const bool fixed = (s.header.flags & qub::kFlagFixedTables) != 0;
    if (fixed) loadFixedDecodingTrees(s);
    clearWindow(s);
    s.consumed = kBlockBufferSize;
    resetChecksum(s.checksum);
    s.continuation = (s.header.flags & qub::kFlagContinuesNext) != 0;
    s.bytesDone = 0;
    s.userBreak = s.failed = s.damaged = s.volumeDamaged = false;
    s.blockShort = false;
    s.outputStaged = 0;
    // An entry of less than a stage is written block by block as before,
    // sparing the question; a larger one gathers where its output's drive
    // allows it.
    s.gatherOutput = !s.testMode && s.header.size >= static_cast<std::uint32_t>(kOutputStageSize) &&
                     host.outputMayGather();

    // The bytes restored before the damage are written, as every block's
    // bytes are before the next is read.
    auto damaged = [&] {
        s.damaged = true;
        if (!flushRestoredOutput(s, host)) return DecompressResult::Failed;
        host.fileDone();
        return DecompressResult::Damaged;
    };

    // The first refill reads the records as far as the entry header says
    // they go (and a little more), not a whole buffer: for a small entry
    // most of a full refill would be the entries after it. Whenever a
    // block might come out otherwise from a full buffer (it looks at bytes
    // near or past those read, or fails), the buffer is completed and the
    // block decoded again; the next refill completes it first. So every
    // block is decoded from the bytes a full refill gives, damaged data
    // included, and reading crosses volumes where it always did.
    long long firstRead = kBlockBufferSize;
    if (s.header.entryLength > s.headerSize)
        firstRead = std::min<long long>(kBlockBufferSize,
                                        s.header.entryLength - s.headerSize + kReadMargin);

    // The size of the entry's first header holds for the whole entry; the
    // headers of later volumes replace s.header as they are read.
    const std::int32_t size = static_cast<std::int32_t>(s.header.size);
    while (static_cast<std::int32_t>(s.bytesDone) < size) {
        if (completeBlockBuffer(s, host) && s.failed) return DecompressResult::Failed;
        fillBlockBuffer(s, host, static_cast<int>(firstRead));
        firstRead = kBlockBufferSize;
        if (s.failed) return DecompressResult::Failed;
        if (s.userBreak) return DecompressResult::Break;
        if (s.volumeDamaged) return damaged();
        // The entry's data ends inside a record header.
        while (s.blockValid < 3) {
            if (!completeBlockBuffer(s, host)) return damaged();
            if (s.failed) return DecompressResult::Failed;
        }

        const std::uint8_t flags = s.block[0];
        const int raw = s.block[1] | (s.block[2] << 8);
        slideWindow(s);
        const bool text = (flags & kBlockText) != 0;
        // A block that restores nothing would never bring the entry to its size.
        if (raw > kMaxRaw || raw == 0) return damaged();

        s.windowBlockEnd = std::max(s.windowBlockEnd, kBlockStart + raw);
        if (flags == 0) {
            while (3 + raw > s.blockValid) {
                if (!completeBlockBuffer(s, host)) return damaged();
                if (s.failed) return DecompressResult::Failed;
            }
            std::memcpy(s.window + kBlockStart, s.block + 3, static_cast<std::size_t>(raw));
            s.consumed = raw + 3;
        } else {
            s.end = kBlockStart + raw;
            long long bit = 0;
            bool ok = decodeBlock(s, fixed, raw, bit);
            while (s.blockShort &&
                   (!ok || bit + kLookAheadBits > static_cast<long long>(s.blockValid) * 8)) {
                completeBlockBuffer(s, host);
                if (s.failed) return DecompressResult::Failed;
                ok = decodeBlock(s, fixed, raw, bit);
            }
            if (!ok) return damaged();
            // The byte holding the next bit is always counted, as the writer does.
            s.consumed = static_cast<int>(bit / 8) + 1;
            if (s.consumed > s.blockValid) return damaged();
        }

        const long produced = writeRestoredBlock(s, host, raw, flags != 0 && text);
        if (produced < 0) return DecompressResult::Failed;
        s.bytesDone += static_cast<std::uint32_t>(produced);
        if (host.percentBar(static_cast<std::uint32_t>(produced))) {
            s.userBreak = true;
            return flushRestoredOutput(s, host) ? DecompressResult::Break
                                                : DecompressResult::Failed;
        }
    }
    if (!flushRestoredOutput(s, host)) return DecompressResult::Failed;

    // A writer that starts a new volume as soon as the data fills the old one
    // may end an entry's data on one volume and put an empty last part, which
    // carries the checksum, on the next: follow it, so the checksum is the
    // last part's.
    while (s.continuation) {
        if (!openNextInputVolume(s, host)) {
            if (s.failed) return DecompressResult::Failed;
            return s.volumeDamaged ? damaged() : DecompressResult::Break;
        }
        s.consumed = kBlockBufferSize;
        s.blockValid = 0;
    }

    host.fileDone();
    return DecompressResult::Done;
}

}  // namespace core
