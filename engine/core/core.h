// The compression core's state and its one window on the outside world.
//
// The core works on a fixed set of buffers obtained once per engine run by
// coreSetUp: the 64006-byte window (history half 0..32002, current block
// 32003..64005), the 32003-byte block buffer holding one block record, and for
// compressing commands the two previous-link arrays and the hash head table.
// Positions inside the window are plain 16-bit numbers; 64006 is "none".
//
// The core knows blocks, windows and codes, nothing of screens, requests or
// files. Everything it needs from outside (the source file, the archive and
// its volumes, the output file, the progress display, the Esc test and the
// volume prompts) goes through CoreHost, which the engine implements on the
// DOS layer and the screen and the tests implement in memory.
//
// The entry header the core reads and writes is the archive format's own
// (qub::EntryHeader of common/archive_format.h, pure bytes like the core).
//
// Host I/O calls report nothing themselves: they return a count, or a
// negative DOS error code. The core decides what a failure means and calls
// the host's fatal exits (ioError, diskFull); those end the engine run and
// need not return, but when they do (tests) the core stops the entry with
// CoreState::failed set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/archive_format.h"

namespace core {

// ---- Sizes and window positions -------------------------------------------

constexpr int kWindowSize = 64006;       // bytes of the window in use
constexpr int kWindowObtained = 64016;   // bytes obtained (room for wide reads)
constexpr int kBlockStart = 32003;       // first position of the current block
constexpr int kHistoryLast = 32002;      // byte before the block, forced to 0
constexpr int kMaxRaw = 32000;           // bytes of one input block at most
constexpr int kBlockBufferSize = 32003;  // a block record is never longer
constexpr int kBlockBufferObtained = 32016;
constexpr int kLinkArraySize = 64006;  // one entry per window position
constexpr int kLinkArrayObtained = 64032;
constexpr int kHashSize = 32768;              // head table entries (15-bit hash)
constexpr int kHashObtained = 2 * kHashSize;  // bytes obtained for the head table
constexpr int kReserveSize = 64;              // held for the run, never used
constexpr int kReadBufferSize = 32000;        // raw bytes of one folded read
constexpr std::uint16_t kNoPosition = 64006;  // head or link value meaning "none"
constexpr int kGiveUpIndex = 31997;           // coders give up at this output byte
constexpr int kMatchListSize = 6000;
constexpr int kMaxMatches = 5999;           // matches entered per block at most
constexpr std::uint16_t kMatchEnd = 65535;  // end marker of the position list

// Block flags (byte 0 of a block record).
constexpr std::uint8_t kBlockCoded = 0x01;
constexpr std::uint8_t kBlockText = 0x02;

// coreSetUp results.
constexpr int kSetUpReady = 10000;
constexpr int kSetUpNoMemory = 10001;
constexpr int kSetUpMisaligned = 10002;

// Method codes; letters "s", "f", "l", "n", "m" in the request.
constexpr int kMethodNone = 0;    // fixed codes, single probe, one pass
constexpr int kMethodStupid = 1;  // single probe, slots from the slot tables
constexpr int kMethodLittle = 2;  // single probe, slots by comparison
constexpr int kMethodMama = 3;    // folding read, greedy, chain limit 50
constexpr int kMethodMeia = 4;    // folding read, lazy, chain limit 3000

// ---- Code sets --------------------------------------------------------------

constexpr int kLitLenSymbols = 288;  // bytes 0-255, then 256 + length slot
constexpr int kDistSymbols = 32;
constexpr int kCodeLenSymbols = 16;
// Transmitted lengths are offset + value, each at most 15.
constexpr int kMaxCodeLength = 30;

// Code length and canonical code value per symbol; the value is stored
// bit-reversed over its length, so bit 0 is sent first. Length 0: absent.
template <int N>
struct CodeSet {
    std::array<std::uint8_t, N> length{};
    std::array<std::uint32_t, N> code{};
};
using LitLenCodes = CodeSet<kLitLenSymbols>;
using DistCodes = CodeSet<kDistSymbols>;
using CodeLenCodes = CodeSet<kCodeLenSymbols>;

// ---- Buffers ------------------------------------------------------------

// Where coreSetUp obtains its buffers. The default takes them from the heap,
// aligned; tests inject one that fails or hands out a misaligned block.
class CoreAllocator {
  public:
    virtual ~CoreAllocator() = default;
    // nullptr when the memory is not there.
    virtual void* obtain(std::size_t bytes) = 0;
    virtual void release(void* block) = 0;
};
CoreAllocator& defaultAllocator();
// Every buffer must begin on this boundary (the original's "offset 0 of its
// own segment").
constexpr std::size_t kBufferAlignment = 16;

// ---- The host --------------------------------------------------------------

struct SourceInfo {
    std::uint32_t size = 0;
    std::uint32_t dateTime = 0;
    std::uint8_t attr = 0;
};

class CoreHost {
  public:
    virtual ~CoreHost() = default;

    // Source file (compressing). Counts, or a negative DOS error code.
    virtual int openSource(const std::string& name, SourceInfo& info) = 0;
    virtual long readSource(std::uint8_t* buf, long count) = 0;
    virtual int seekSourceBack(long count) = 0;  // move back over bytes just read
    virtual bool sourceAtEnd() = 0;
    virtual void closeSource() = 0;
    // The source read by position, for the block pool's workers: up to
    // count bytes from pos, fewer only at its end. With `quiet` the call
    // may come from any thread, leaves the position of readSource as it
    // is, and a failure asks the user nothing (the pool meets it again at
    // its turn); without it, it is the calling thread's read at the
    // block's turn, which reads on from pos and fails as readSource does.
    virtual long readSourceAt(std::int64_t pos, std::uint8_t* buf, long count, bool quiet) = 0;
    // The source's size as it stands now; negative when it cannot be had,
    // and the source then counts as ended, as for sourceAtEnd.
    virtual std::int64_t sourceSize() = 0;

    // Archive (or the current volume of a set).
    virtual long long archiveSeekEnd() = 0;  // new position
    virtual long long archivePosition() = 0;
    virtual int archiveSeek(long long position) = 0;                     // 0 or -code
    virtual long archiveWrite(const std::uint8_t* buf, long count) = 0;  // bytes written or -code
    // Fewer bytes than asked only at the end of the file: the core takes a
    // short read as the end of the current volume.
    virtual long archiveRead(std::uint8_t* buf, long count) = 0;  // bytes read or -code
    virtual void closeArchive() = 0;
    // Volumes of a set, named by the core ("A:\SET.001").
    virtual int createVolume(const std::string& name) = 0;   // opened for writing
    virtual int openVolume(const std::string& name) = 0;     // opened read-only
    virtual bool volumeExists(const std::string& name) = 0;  // plain or archive attribute
    virtual long long freeSpace() = 0;  // of the archive's drive; negative: DOS error

    // Output file (extracting; never called in test mode). Bytes written or -code.
    virtual long writeOutput(const std::uint8_t* buf, long count) = 0;
    // Whether an entry's restored bytes may wait for writes of
    // kOutputStageSize bytes: false where the output's drive must meet each
    // block's write at that block, as a full disk, a size limit, write
    // protection or an injected fault would (asked once per entry of more
    // than a stage).
    virtual bool outputMayGather() { return true; }

    // Progress screen. beginFileLine before an entry's first block;
    // endFileLine after a compressed entry (counts the file); fileDone after
    // a decompressed entry (counts the file). percentBar after every block
    // with that block's input bytes; true when Esc was pressed.
    virtual void beginFileLine(const std::string& name) = 0;
    virtual void endFileLine(std::uint32_t uncompressed, std::uint32_t stored) = 0;
    virtual void fileDone() = 0;
    virtual bool percentBar(std::uint32_t bytes) = 0;

    // Volume prompts on the message line (row 25, attribute 8Ch). beginPrompt
    // remembers the cursor; prompt sounds 400 Hz for 100 ms, shows the text
    // and waits for Enter (true) or Esc (false), ignoring other keys, and is
    // called again while the disk is not right; endPrompt clears the line (64
    // blanks, attribute 0), returns to the log window, shows the cursor and
    // puts it back. After Esc the core sets the user-break flag and returns
    // without endPrompt.
    virtual void beginPrompt() = 0;
    virtual bool prompt(const std::string& text) = 0;
    virtual void endPrompt() = 0;

    // Error box (the command then ends normally).
    virtual void errorBox(const std::string& text) = 0;
    // Fatal exits: the I/O error report and "Disk Full" (the file being
    // written is closed and erased). The engine never comes back from these.
    virtual void ioError(int dosCode) = 0;
    virtual void diskFull() = 0;
};

// Decoding trees of the decompressor (huffman_decode.h).
struct DecoderTables;
// The fast chained search's sorted candidates (match_finder.h).
struct CandidateLists;
// Method 3's chains of the fast search (match_finder.h).
struct LinkedChains;
// Worker threads coding the blocks of one entry side by side (block_pool.h).
class BlockPool;

// ---- The core state -----------------------------------------------------------

struct CoreState {
    CoreState();
    CoreState(const CoreState&) = delete;
    CoreState& operator=(const CoreState&) = delete;
    ~CoreState();

    // Buffers, owned; null until coreSetUp.
    std::uint8_t* window = nullptr;    // kWindowObtained bytes
    std::uint8_t* block = nullptr;     // kBlockBufferObtained bytes
    std::uint8_t* linkLow = nullptr;   // methods 3, 4: prev links; 0, 1: length-slot table
    std::uint8_t* linkHigh = nullptr;  // methods 3, 4: prev links; 0, 1: distance-slot table
    std::uint16_t* head = nullptr;     // kHashSize entries
    std::uint8_t* reserve = nullptr;
    std::array<std::uint8_t, kReadBufferSize> readBuffer{};
    CoreAllocator* allocator = nullptr;

    // Command settings.
    int method = kMethodMama;
    bool compressing = false;
    bool testMode = false;  // decompress without writing
    bool multipleVolume = false;
    std::array<std::uint8_t, 4> key{};  // password key
    bool hasPassword = false;
    std::string archiveName;                  // DOS path of the archive (first volume)
    std::string volumeName;                   // DOS path of the current volume
    qub::ArchiveHeaderBytes archiveHeader{};  // copied onto new volumes

    // Decoding: the trees, and whether to walk them bit by bit (the simple
    // decoder, kept as the oracle of the table-driven one).
    std::unique_ptr<DecoderTables> decoder;
    bool simpleDecoder = false;
    // Restored bytes waiting for the next output write (kOutputStageSize
    // bytes, obtained with the first entry that writes), when the entry's
    // output gathers (gatherOutput); otherwise each block is written as it
    // is restored.
    std::unique_ptr<std::uint8_t[]> outputStage;
    int outputStaged = 0;
    bool gatherOutput = false;

    // Threads coding the blocks of an entry: 1 codes them one after the
    // other on the calling thread; more give the same bytes sooner. The pool
    // is started by the first entry that uses it and ends with coreRelease.
    int threads = 1;
    std::unique_ptr<BlockPool> pool;

    // Fixed code set (method 0 writing, fixed-code entries reading).
    LitLenCodes fixedLitLen;
    DistCodes fixedDist;

    // Entry in progress.
    qub::EntryHeader header;                           // the shared header area
    long long headerPosition = 0;                      // of the header in the current volume
    std::uint32_t headerSize = qub::kEntryHeaderSize;  // 35 + path + comment
    std::uint32_t compressedBytes = 0;                 // written in the current volume
    std::uint32_t bytesDone = 0;                       // read (compressing) or produced
    std::array<std::uint8_t, 4> checksum{};            // lanes 0-3
    bool continuation = false;  // current input part goes on in the next volume

    // Block in progress.
    int cur = kBlockStart;
    int end = kBlockStart;
    bool textFlag = false;
    int twoByteSpan = 0;
    int consumed = kBlockBufferSize;  // first unconsumed byte of the block buffer
    int blockValid = 0;               // bytes of the block buffer read from the archive
    // The last refill was bounded and stopped short of what a full one
    // reads: the bytes a full refill would have added are still unread in
    // the archive (completeBlockBuffer reads them).
    bool blockShort = false;
    // Decoding keeps track of where its buffers may hold other bytes than
    // zero, so that an entry clears and slides only what it used: the block
    // buffer is zero from blockZeroFrom on, the window's history half from
    // windowHistoryEnd and its current block from windowBlockEnd.
    int blockZeroFrom = kBlockBufferObtained;
    int windowHistoryEnd = kBlockStart;
    int windowBlockEnd = kWindowObtained;

    // Match finder and coder working state (compressing).
    // Method 4: the candidate lists of the fast search; methods 3 and 4:
    // whether to use the plain search instead (the oracle of the fast one).
    std::unique_ptr<CandidateLists> candidates;
    // Method 3: the chains of the fast search.
    std::unique_ptr<LinkedChains> chains;
    bool simpleSearch = false;
    // Set by the block loop before a block whose history half is, byte for
    // byte, the current half of the block this state coded last: the fast
    // chained search then carries that block's chains (method 3) or sorting
    // (method 4) instead of redoing them. Each block's coding clears it.
    bool carryHistory = false;
    bool firstBlock = true;           // next block is the entry's first
    int insertionMark = kBlockStart;  // next position the chained search inserts
    int matchCount = 0;
    std::array<std::uint16_t, kMatchListSize> matchDistance{};  // distance - 1
    std::array<std::uint16_t, kMatchListSize> matchLength{};    // length - 2
    std::array<std::uint16_t, kMatchListSize> matchPosition{};
    std::array<std::uint32_t, 290> litLenFreq{};
    std::array<std::uint32_t, kDistSymbols> distFreq{};
    std::array<std::uint32_t, kCodeLenSymbols> codeLenFreq{};

    // Output side of a set; persists across entries.
    std::int32_t remainingSpace = 0;
    std::uint16_t volumeNumber = 0;
    bool volumeEndPending = false;  // part must be finished before the next record

    // Outcome flags.
    bool userBreak = false;  // Esc, or a damaged continuation header
    bool failed = false;     // a fatal exit returned (tests only)
    bool damaged = false;    // the decoder met data no writer produces
    // A further volume's first entry is damaged or is no part of the file
    // being restored (another set's volume, or the wrong one): the file is
    // lost, and the reader goes on with the volume after it.
    bool volumeDamaged = false;
};

int coreSetUp(CoreState& s, int method, bool compressing, CoreAllocator* allocator = nullptr);
// Gives the buffers back; coreSetUp may then be called again.
void coreRelease(CoreState& s);

// Threads for the programs: QUB_THREADS when it holds a number from 1 up
// (at most kMaxThreads), otherwise every online core.
constexpr int kMaxThreads = 64;
int threadsFromEnvironment();

}  // namespace core
