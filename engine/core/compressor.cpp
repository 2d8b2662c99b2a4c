// Block coding for the five methods and the compress driver.
#include "engine/core/compressor.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/core/block_io.h"
#include "engine/core/block_pool.h"
#include "engine/core/checksum.h"
#include "engine/core/code_lengths.h"
#include "engine/core/huffman_codes.h"
#include "engine/core/match_finder.h"
#include "engine/core/source_read.h"
#include "engine/core/tables.h"

namespace core {

namespace {

// Description field widths.
constexpr int kCodeLenCountBits = 4;   // K
constexpr int kCodeLenLengthBits = 4;  // each code-length-code length
constexpr int kDistCountBits = 6;      // D
constexpr int kLengthCountBits = 6;    // L
constexpr int kLiteralCountBits = 9;   // N
constexpr int kOffsetBits = 4;         // Od, Ol, On
constexpr int kMaxCodeLenLength = 15;  // fits the 4-bit field

// One described list: count = one past the highest used symbol, offset =
// the smallest used length minus 1.
void describeList(const std::uint8_t* lengths, int size, int& count, int& offset) {
    count = 0;
    int lo = 256;
    for (int k = 0; k < size; ++k) {
        if (lengths[k] == 0) continue;
        count = k + 1;
        lo = std::min<int>(lo, lengths[k]);
    }
    offset = count > 0 ? lo - 1 : 0;
}

void countValues(CoreState& s, const std::uint8_t* lengths, int count, int offset) {
    for (int k = 0; k < count; ++k) ++s.codeLenFreq[lengths[k] == 0 ? 0 : lengths[k] - offset];
}

void writeValues(BitWriter& out, const CodeLenCodes& cl, const std::uint8_t* lengths, int count,
                 int offset) {
    for (int k = 0; k < count; ++k) {
        const int v = lengths[k] == 0 ? 0 : lengths[k] - offset;
        out.writeBits(cl.code[v], cl.length[v]);
    }
}

// A slot's code and extra field as every coder writes them: the code and
// its length, then the index minus the slot's base in the slot's extra
// bits. Length slot 31 is the one exception, carrying the whole index in
// 15 bits: its word counts from base 0. SlotWords is the one place that
// knows it; the plain and the fast writers both emit through emitSlot.
struct SlotWord {
    std::uint32_t code;
    std::uint8_t codeLength;
    std::uint8_t extraBits;
    std::uint16_t base;

    int bits() const { return codeLength + extraBits; }
};

struct SlotWords {
    SlotWord length[kSlots];
    SlotWord distance[kSlots];

    SlotWords(const LitLenCodes& litLen, const DistCodes& dist) {
        for (int k = 0; k < kSlots; ++k) {
            const bool whole = k == kLongLengthSlot;
            length[k] = {
                litLen.code[256 + k], litLen.length[256 + k],
                static_cast<std::uint8_t>(whole ? kLongSlotBits : kLengthSlots[k].extraBits),
                static_cast<std::uint16_t>(whole ? 0 : kLengthSlots[k].base)};
            distance[k] = {dist.code[k], dist.length[k], kDistanceSlots[k].extraBits,
                           kDistanceSlots[k].base};
        }
    }
};

// Writer is BitWriter or WordBitWriter: both take at most 32 bits a call.
template <class Writer>
inline void emitSlot(Writer& out, const SlotWord& w, int index) {
    out.writeBits(w.code, w.codeLength);
    out.writeBits(static_cast<std::uint32_t>(index - w.base), w.extraBits);
}

template <class Writer>
inline void emitLiteral(Writer& out, const LitLenCodes& c, std::uint8_t byte) {
    out.writeBits(c.code[byte], c.length[byte]);
}

void clearBlockBuffer(CoreState& s) {
    std::memset(s.block, 0, kBlockBufferObtained);
}

// Methods 1 to 4: the match list and frequencies are ready. The plain form
// of the coding pass, which codingPassFast must match bit for bit.
int codingPass(CoreState& s) {
    clearBlockBuffer(s);
    BitWriter out(s.block, kBlockBufferObtained, 3);
    BlockCodes codes;
    buildBlockCodes(s, codes);
    writeDescription(out, codes);
    const SlotWords words(codes.litLen, codes.dist);

    const std::uint8_t* w = s.window;
    // Every method finds the same slots: one lookup for all.
    const SlotTables& slots = slotTables();
    int cur = kBlockStart;
    const int end = s.end;
    int next = 0;  // the list ends with the marker 65535, never a position
    while (cur < end) {
        if (out.byteIndex() >= kGiveUpIndex) return kCodeGaveUp;
        if (cur == s.matchPosition[next]) {
            const int li = s.matchLength[next];
            const int di = s.matchDistance[next];
            emitSlot(out, words.length[slots.length[li]], li);
            emitSlot(out, words.distance[slots.distance[di]], di);
            cur += li + 2;
            ++next;
        } else {
            emitLiteral(out, codes.litLen, w[cur]);
            ++cur;
        }
    }
    out.flush();
    return out.byteIndex();
}

// The bits of the block's tokens, from the frequencies the parse counted:
// one per literal and per match, exactly the tokens the pass writes.
std::uint64_t tokenBits(const CoreState& s, const LitLenCodes& litLen, const SlotWords& words) {
    std::uint64_t bits = 0;
    for (int b = 0; b < 256; ++b) bits += std::uint64_t{s.litLenFreq[b]} * litLen.length[b];
    for (int k = 0; k < kSlots; ++k) {
        bits +=
            std::uint64_t{s.litLenFreq[256 + k]} * static_cast<unsigned>(words.length[k].bits());
        bits += std::uint64_t{s.distFreq[k]} * static_cast<unsigned>(words.distance[k].bits());
    }
    return bits;
}

// The bits of the block's last token: its last match when that ends the
// block, else the literal of its last byte.
int lastTokenBits(const CoreState& s, const LitLenCodes& litLen, const SlotWords& words) {
    const SlotTables& slots = slotTables();
    const int last = s.matchCount - 1;
    if (last >= 0 && s.matchPosition[last] + s.matchLength[last] + 2 == s.end) {
        return words.length[slots.length[s.matchLength[last]]].bits() +
               words.distance[slots.distance[s.matchDistance[last]]].bits();
    }
    return litLen.length[s.window[s.end - 1]];
}

// The tokens of codingPassFast, a group at a time: a literal's code, or a
// match's length code and extra bits and its distance code and extra bits,
// stored as one word or two. kPairs: two literals to a word (both codes fit
// one); kOneWord: a match's four fields fit one word. Only a block coded
// shorter than its raw bytes is written, so every word lies within the
// buffer.
static_assert(kMaxRaw + 8 <= kBlockBufferObtained);

template <bool kPairs, bool kOneWord>
void writeTokens(const CoreState& s, const LitLenCodes& litLen, const SlotWords& words,
                 WordBitWriter& out) {
    const std::uint8_t* const w = s.window;
    const std::uint32_t* const code = litLen.code.data();
    const std::uint8_t* const length = litLen.length.data();
    const SlotTables& slots = slotTables();
    int cur = kBlockStart;
    const int end = s.end;
    int next = 0;  // the list ends with the marker 65535, never a position
    for (;;) {
        const int literalsTo = std::min<int>(end, s.matchPosition[next]);
        if constexpr (kPairs) {
            for (; cur + 1 < literalsTo; cur += 2) {
                out.writeBits(code[w[cur]], length[w[cur]]);
                out.writeBits(code[w[cur + 1]], length[w[cur + 1]]);
                out.putWithin();
            }
        }
        for (; cur < literalsTo; ++cur) {
            out.writeBits(code[w[cur]], length[w[cur]]);
            out.putWithin();
        }
        if (cur >= end) break;
        const int li = s.matchLength[next];
        const int di = s.matchDistance[next];
        emitSlot(out, words.length[slots.length[li]], li);
        if constexpr (!kOneWord) out.putWithin();
        emitSlot(out, words.distance[slots.distance[di]], di);
        out.putWithin();
        cur += li + 2;
        ++next;
    }
}

// codingPass's bits without its test at every token. The frequencies give
// the block's length in bits before a token is written, and with it
// whether and where the plain pass gives up: at the first token that
// starts at output byte kGiveUpIndex or later, so exactly when the tokens
// before the last one reach it. A block that gives up or comes out no
// shorter than its raw bytes is stored, so only its result is needed;
// any other is written whole, with nothing to test on the way. The
// description goes first through BitWriter, whose partial byte the word
// writer takes on. The buffer needs no clearing, as every byte up to the
// result is stored whole.
int codingPassFast(CoreState& s) {
    BitWriter head(s.block, kBlockBufferObtained, 3);
    BlockCodes codes;
    buildBlockCodes(s, codes);
    writeDescription(head, codes);
    head.flush();
    const LitLenCodes& litLen = codes.litLen;
    const SlotWords words(litLen, codes.dist);

    const std::uint64_t bits = 8 * std::uint64_t(head.byteIndex()) +
                               static_cast<unsigned>(head.pendingCount()) +
                               tokenBits(s, litLen, words);
    if (bits / 8 >= kGiveUpIndex && (bits - lastTokenBits(s, litLen, words)) / 8 >= kGiveUpIndex)
        return kCodeGaveUp;
    const int result = static_cast<int>(bits / 8);
    if (result >= s.end - kBlockStart) return result;  // stored

    // Whole words: a literal's code at most 28 bits for two to a word; a
    // match's fields at most 56 bits for one (the word keeps up to 7 bits
    // of the last partial byte). Unused symbols have length 0.
    int literalMax = 0;
    for (int b = 0; b < 256; ++b) literalMax = std::max<int>(literalMax, litLen.length[b]);
    int lengthMax = 0;
    int distanceMax = 0;
    for (int k = 0; k < kSlots; ++k) {
        if (words.length[k].codeLength != 0)
            lengthMax = std::max(lengthMax, words.length[k].bits());
        if (words.distance[k].codeLength != 0)
            distanceMax = std::max(distanceMax, words.distance[k].bits());
    }
    const bool pairs = literalMax <= 28;
    const bool oneWord = lengthMax + distanceMax <= 56;
    WordBitWriter out(s.block, kBlockBufferObtained, head);
    if (pairs && oneWord)
        writeTokens<true, true>(s, litLen, words, out);
    else if (pairs)
        writeTokens<true, false>(s, litLen, words, out);
    else if (oneWord)
        writeTokens<false, true>(s, litLen, words, out);
    else
        writeTokens<false, false>(s, litLen, words, out);
    out.put();
    return out.byteIndex();
}

// Method 0: probe, insert and code in one pass with the fixed codes, slots
// from the slot tables. On giving up the loop stops where it is: nothing
// more of the block is inserted and the head table goes on as it stands.
// With kNoteReads the probes' reads of the starting table are noted. The
// plain form, which codeFixedFast must match bit for bit.
template <bool kNoteReads>
int codeFixedPlain(CoreState& s, SetUpReads* reads) {
    clearBlockBuffer(s);
    BitWriter out(s.block, kBlockBufferObtained, 3);
    const SlotWords words(s.fixedLitLen, s.fixedDist);
    const std::uint8_t* w = s.window;
    int cur = s.cur;
    const int end = s.end;
    if constexpr (kNoteReads) {
        reads->probes.clear();
        reads->complete = true;
    }
    while (cur < end) {
        if (out.byteIndex() >= kGiveUpIndex) {
            s.cur = cur;  // where the parse stopped
            return kCodeGaveUp;
        }
        if constexpr (kNoteReads) {
            // Positions the block inserts start at 32000, past every one
            // the table started with.
            const unsigned c = s.head[hashAt(w, cur)];
            if (c >= kSetUpReadFloor && c < kBlockStart - 3) {
                if (reads->probes.size() < kSetUpReadsKept)
                    reads->probes.push_back(static_cast<std::uint32_t>(cur) << 16 | c);
                else
                    reads->complete = false;
            }
        }
        const Match m = singleProbe(s, cur);
        if (m.length >= 3) {
            const int li = m.length - 2;
            const int di = m.distance - 1;
            emitSlot(out, words.length[s.linkLow[li]], li);
            emitSlot(out, words.distance[s.linkHigh[di]], di);
            insertProbed(s, cur - 3, cur + m.length - 4);
            cur += m.length;
        } else {
            // The next probe's head entry, asked for ahead of its use.
            __builtin_prefetch(s.head + hashAt(w, cur + 1));
            emitLiteral(out, s.fixedLitLen, w[cur]);
            insertProbed(s, cur - 3, cur - 3);
            ++cur;
        }
    }
    s.cur = cur;
    out.flush();
    return out.byteIndex();
}

// Method 0 as codeFixedPlain codes it, the same probes, insertions, give-up
// point and bits, with the work of each byte cut down: the probe works on
// one word of cur's bytes and the insertion is LaggingInsertion's; a
// match's codes go out as one group, a literal's (code and length from one
// entry) as another: at most 43 bits with the fixed codes, so a group never
// overflows the word. A group starts below the give-up index and ends at
// most 6 bytes on, so its word lies within the buffer.
static_assert(kGiveUpIndex + 6 + 8 <= kBlockBufferObtained);

template <bool kNoteReads>
int codeFixedFast(CoreState& s, SetUpReads* reads) {
    WordBitWriter out(s.block, kBlockBufferObtained, 3);
    const SlotWords words(s.fixedLitLen, s.fixedDist);
    std::uint32_t literal[256];  // code | length << 16
    for (int b = 0; b < 256; ++b)
        literal[b] = s.fixedLitLen.code[b] | s.fixedLitLen.length[b] << 16;
    const std::uint8_t* const w = s.window;
    std::uint16_t* const head = s.head;
    const std::uint8_t* const lengthSlot = s.linkLow;
    const std::uint8_t* const distanceSlot = s.linkHigh;
    int cur = s.cur;
    const int end = s.end;
    if constexpr (kNoteReads) {
        reads->probes.clear();
        reads->complete = true;
    }
    LaggingInsertion insertion;
    insertion.startAt(w, cur);
    while (cur < end) {
        if (out.byteIndex() >= kGiveUpIndex) {
            s.cur = cur;  // where the parse stopped
            return kCodeGaveUp;
        }
        const std::uint32_t around = load32(w + cur - 1);
        const unsigned h = hashOfWord(around >> 8);
        const unsigned c = head[h];
        if constexpr (kNoteReads) {
            if (c >= kSetUpReadFloor && c < kBlockStart - 3) {
                if (reads->probes.size() < kSetUpReadsKept)
                    reads->probes.push_back(static_cast<std::uint32_t>(cur) << 16 | c);
                else
                    reads->complete = false;
            }
        }
        const Match m = probeWith(w, c, cur, end - cur, around);
        if (m.length >= 3) {
            const int li = m.length - 2;
            const int di = m.distance - 1;
            emitSlot(out, words.length[lengthSlot[li]], li);
            emitSlot(out, words.distance[distanceSlot[di]], di);
            out.putWithin();
            insertion.afterMatch(head, w, cur, m);
            cur += m.length;
        } else {
            const std::uint32_t lit = literal[w[cur]];
            out.writeBits(lit & 0xFFFFu, static_cast<int>(lit >> 16));
            out.putWithin();
            insertion.afterLiteral(head, cur, h);
            ++cur;
        }
    }
    s.cur = cur;
    out.put();  // the last partial byte, or a zero one for a block of nothing
    return out.byteIndex();
}

void put16(std::uint8_t* p, unsigned v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

bool writeHeader(CoreState& s, CoreHost& host) {
    const qub::EntryHeaderBytes bytes = qub::buildEntryHeader(s.header);
    return writeArchive(s, host, bytes.data(), qub::kEntryHeaderSize);
}

bool isSeparator(char c) {
    return c == '\\' || c == ':';
}

// The block loop on the calling thread alone: read, code, write, one block
// after the other. The oracle of the block pool, which must leave the same
// records and make the same host calls in the same order.
bool codeBlocksInTurn(CoreState& s, CoreHost& host) {
    const bool folding = s.method == kMethodMama || s.method == kMethodMeia;
    // The history half is, byte for byte, the last block this loop coded:
    // the fast chained search may then carry that block's sorting.
    bool slidOnly = false;
    while (!host.sourceAtEnd()) {
        if (!s.firstBlock) slideWindow(s);
        const long n = folding ? readSourceBlockFolding(s, host) : readSourceBlock(s, host);
        if (n < 0) {
            host.ioError(static_cast<int>(-n));
            s.failed = true;
            return false;
        }
        if (n == 0) break;  // the source ended early (it shrank meanwhile)
        s.window[kHistoryLast] = 0;
        s.carryHistory = slidOnly;
        prepareHeadTable(s);
        const int result = codeBlock(s);
        if (s.userBreak) return false;

        const int length = makeBlockRecord(s, result, n);
        // A stored text block puts its unfolded bytes into the window.
        slidOnly = !(folding && s.textFlag && s.block[0] == 0);
        putBlockRecord(s, host, length);
        if (s.userBreak || s.failed) return false;

        s.bytesDone += static_cast<std::uint32_t>(n);
        if (host.percentBar(static_cast<std::uint32_t>(n))) {
            s.userBreak = true;
            return false;
        }
        s.firstBlock = false;
    }
    return true;
}

}  // namespace

void buildBlockCodes(CoreState& s, BlockCodes& c) {
    const auto codeLengths = s.simpleSearch ? computeCodeLengthsListed : computeCodeLengths;
    // Literal/length code first, then distances, then the code-length code.
    codeLengths(s.litLenFreq.data(), kLitLenSymbols, InsertOrder::Upward, c.litLen.length.data());
    codeLengths(s.distFreq.data(), kDistSymbols, InsertOrder::Downward, c.dist.length.data());
    // The description carries, per list, lengths offset + 1 .. offset + 15
    // only. Plain lengths are kept whenever they fit; otherwise the code is
    // rebuilt within 15 bits, which always fits.
    if (!lengthsFitDescription(c.litLen.length.data(), 0, 256) ||
        !lengthsFitDescription(c.litLen.length.data(), 256, 32)) {
        limitCodeLengths(s.litLenFreq.data(), kLitLenSymbols, kLimitedMaxLength,
                         c.litLen.length.data());
        c.limited = true;
    }
    if (!lengthsFitDescription(c.dist.length.data(), 0, kDistSymbols)) {
        limitCodeLengths(s.distFreq.data(), kDistSymbols, kLimitedMaxLength, c.dist.length.data());
        c.limited = true;
    }
    assignCodes(c.litLen);
    assignCodes(c.dist);

    describeList(c.dist.length.data(), kDistSymbols, c.distCount, c.distOffset);
    describeList(c.litLen.length.data() + 256, 32, c.lengthCount, c.lengthOffset);
    describeList(c.litLen.length.data(), 256, c.literalCount, c.literalOffset);

    s.codeLenFreq.fill(0);
    countValues(s, c.dist.length.data(), c.distCount, c.distOffset);
    countValues(s, c.litLen.length.data() + 256, c.lengthCount, c.lengthOffset);
    countValues(s, c.litLen.length.data(), c.literalCount, c.literalOffset);
    codeLengths(s.codeLenFreq.data(), kCodeLenSymbols, InsertOrder::Downward,
                c.codeLen.length.data());
    // Sixteen symbols never need more than 15 bits; kept as a guard.
    if (*std::max_element(c.codeLen.length.begin(), c.codeLen.length.end()) > kMaxCodeLenLength) {
        limitCodeLengths(s.codeLenFreq.data(), kCodeLenSymbols, kMaxCodeLenLength,
                         c.codeLen.length.data());
        c.limited = true;
    }
    assignCodes(c.codeLen);
    c.codeLenLast = 0;
    for (int v = 0; v < kCodeLenSymbols; ++v)
        if (c.codeLen.length[v] != 0) c.codeLenLast = v;
}

void writeDescription(BitWriter& out, const BlockCodes& c) {
    out.writeBits(static_cast<std::uint32_t>(c.codeLenLast), kCodeLenCountBits);
    for (int v = 0; v <= c.codeLenLast; ++v) out.writeBits(c.codeLen.length[v], kCodeLenLengthBits);

    out.writeBits(static_cast<std::uint32_t>(c.distCount), kDistCountBits);
    if (c.distCount > 0) {
        out.writeBits(static_cast<std::uint32_t>(c.distOffset), kOffsetBits);
        writeValues(out, c.codeLen, c.dist.length.data(), c.distCount, c.distOffset);
    }
    out.writeBits(static_cast<std::uint32_t>(c.lengthCount), kLengthCountBits);
    if (c.lengthCount > 0) {
        out.writeBits(static_cast<std::uint32_t>(c.lengthOffset), kOffsetBits);
        writeValues(out, c.codeLen, c.litLen.length.data() + 256, c.lengthCount, c.lengthOffset);
    }
    out.writeBits(static_cast<std::uint32_t>(c.literalCount), kLiteralCountBits);
    if (c.literalCount > 0) {
        out.writeBits(static_cast<std::uint32_t>(c.literalOffset), kOffsetBits);
        writeValues(out, c.codeLen, c.litLen.length.data(), c.literalCount, c.literalOffset);
    }
}

int codeBlock(CoreState& s, SetUpReads* reads) {
    s.cur = kBlockStart;
    int result = 0;
    switch (s.method) {
        case kMethodNone:
            if (s.simpleSearch)
                result = reads != nullptr ? codeFixedPlain<true>(s, reads)
                                          : codeFixedPlain<false>(s, nullptr);
            else
                result = reads != nullptr ? codeFixedFast<true>(s, reads)
                                          : codeFixedFast<false>(s, nullptr);
            break;
        case kMethodStupid:
        case kMethodLittle:
            parseTwoPass(s);
            result = codeParsedBlock(s);
            break;
        case kMethodMama:
            parseGreedy(s);
            result = codeParsedBlock(s);
            break;
        default:
            parseLazy(s);
            result = codeParsedBlock(s);
    }
    // Whatever the next block is, it carries nothing unless told again.
    s.carryHistory = false;
    return result;
}

int codeParsedBlock(CoreState& s) {
    return s.simpleSearch ? codingPass(s) : codingPassFast(s);
}

int makeBlockRecord(CoreState& s, int result, long n) {
    const int raw = s.end - kBlockStart;
    if (result < raw) {
        s.block[0] = static_cast<std::uint8_t>(kBlockCoded | (s.textFlag ? kBlockText : 0));
        put16(s.block + 1, static_cast<unsigned>(raw));
        return result + 1;
    }
    // Stored: the n source bytes as read. The raw read left them in the
    // window; the folding read keeps them in the read buffer.
    const bool folded = s.method == kMethodMama || s.method == kMethodMeia;
    const std::uint8_t* source = folded ? s.readBuffer.data() : s.window + kBlockStart;
    s.block[0] = 0;
    put16(s.block + 1, static_cast<unsigned>(n));
    std::memcpy(s.block + 3, source, static_cast<std::size_t>(n));
    if (folded && s.textFlag) {
        // The decoder's window receives the stored (unfolded) bytes. Ours
        // must hold the same history for the next block, or that block
        // could copy bytes the decoder does not have.
        std::memcpy(s.window + kBlockStart, source, static_cast<std::size_t>(n));
    }
    return static_cast<int>(n) + 3;
}

std::string storedPathOf(const std::string& sourceName) {
    std::size_t cut = 0;
    for (std::size_t i = 0; i < sourceName.size(); ++i)
        if (isSeparator(sourceName[i])) cut = i + 1;
    std::string dir = sourceName.substr(0, std::min<std::size_t>(cut, 79));
    if (dir.size() >= 2 && dir[1] == ':') dir.erase(0, 2);
    std::size_t lead = 0;
    while (lead < dir.size() && (dir[lead] == '\\' || dir[lead] == '.')) ++lead;
    dir.erase(0, lead);
    if (dir.size() > qub::kMaxStoredPath) dir.resize(qub::kMaxStoredPath);
    return dir;
}

void setHeaderName(qub::EntryHeader& h, const std::string& sourceName) {
    std::size_t cut = 0;
    for (std::size_t i = 0; i < sourceName.size(); ++i)
        if (isSeparator(sourceName[i])) cut = i + 1;
    qub::setEntryName(h, std::string_view(sourceName).substr(cut));
}

void compressEntry(CoreState& s, CoreHost& host, const std::string& sourceName) {
    s.userBreak = false;
    s.failed = false;
    // Without the buffers of a compressing set-up there is nothing to work
    // in: the entry fails before anything is written.
    const bool needsLinks = s.method != kMethodLittle;
    if (s.window == nullptr || s.block == nullptr || s.head == nullptr ||
        (needsLinks && (s.linkLow == nullptr || s.linkHigh == nullptr))) {
        s.failed = true;
        return;
    }
    const long long position = host.archiveSeekEnd();
    if (position < 0) {
        host.ioError(static_cast<int>(-position));
        s.failed = true;
        return;
    }
    s.headerPosition = position;

    s.header = qub::EntryHeader{};
    setHeaderName(s.header, sourceName);
    const std::string path = storedPathOf(sourceName);
    s.header.pathLength = static_cast<std::uint8_t>(path.size());
    s.header.commentLength = 0;
    s.headerSize = qub::kEntryHeaderSize + static_cast<std::uint32_t>(path.size());
    s.compressedBytes = 0;

    if (s.multipleVolume && static_cast<std::int64_t>(s.headerSize) >= s.remainingSpace) {
        // The header does not fit: the entry starts whole on the next volume.
        startEntryOnNextVolume(s, host);
        if (s.userBreak || s.failed) return;
    }

    if (!writeHeader(s, host)) return;
    s.remainingSpace -= static_cast<std::int32_t>(qub::kEntryHeaderSize);
    if (!path.empty()) {
        if (!writeArchive(s, host, reinterpret_cast<const std::uint8_t*>(path.data()),
                          static_cast<long>(path.size())))
            return;
        s.remainingSpace -= static_cast<std::int32_t>(path.size());
    }

    SourceInfo info;
    const int opened = host.openSource(sourceName, info);
    if (opened < 0) {
        host.ioError(-opened);
        s.failed = true;
        return;
    }
    s.header.attr = info.attr;
    s.header.size = info.size;
    s.header.dateTime = info.dateTime;
    s.header.flags = s.method == kMethodNone ? qub::kFlagFixedTables : 0;
    s.bytesDone = 0;
    s.compressedBytes = 0;
    resetChecksum(s.checksum);
    s.firstBlock = true;

    host.beginFileLine(sourceName);

    // Entries fed to the pool were read and coded ahead; otherwise the
    // workers code the blocks of this entry alone, which gains nothing for
    // an entry of one block.
    const bool fed = s.pool && s.pool->feeding();
    const bool parallel = !fed && s.threads > 1 &&
                          info.size > static_cast<std::uint32_t>(kMaxRaw) && startBlockPool(s);
    // Only the loop in turn codes in this state's window; the pool's
    // workers and its own coder set up theirs block by block.
    if (!fed && !parallel) std::memset(s.window, 0, kWindowObtained);
    const bool going = fed        ? s.pool->writeEntryBlocks(s, host)
                       : parallel ? s.pool->codeEntryBlocks(s, host)
                                  : codeBlocksInTurn(s, host);
    if (!going) return;

    // The header tells what was read: a file that changed size meanwhile
    // is stored consistently.
    s.header.size = s.bytesDone;
    s.header.entryLength = s.headerSize + s.compressedBytes;
    sealChecksum(s);
    if (const int r = host.archiveSeek(s.headerPosition); r != 0) {
        host.ioError(-r);
        s.failed = true;
        return;
    }
    if (!writeHeader(s, host)) return;
    host.closeSource();
    host.endFileLine(s.header.size, s.compressedBytes);
}

}  // namespace core
