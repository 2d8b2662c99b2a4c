// The compressed stream, the five methods and the compress driver.
//
// An entry's data is one block record per input block: stored (flags 0),
// coded (1) or coded text (3, line ends folded). A coded block of methods 1
// to 4 opens with the code-length description of its three code sets and
// goes on with the tokens; method 0 codes every token at once with the fixed
// code set and has no description. A block whose coded form is not shorter
// than its raw length, or whose coder reached output byte 31997, is stored.
//
// compressEntry appends one complete entry for one source file: the header,
// the path, the block records (through putBlockRecord, which also spans the
// volumes of a set) and the final header with the sealed checksum.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/bit_writer.h"
#include "engine/core/core.h"

namespace core {

// Result of a coder that gave up.
constexpr int kCodeGaveUp = kBlockBufferSize;

// The three code sets of one block of methods 1 to 4, built from the
// frequency tables of s; the code-length code last.
struct BlockCodes {
    LitLenCodes litLen;
    DistCodes dist;
    CodeLenCodes codeLen;
    int distCount = 0;      // D
    int lengthCount = 0;    // L
    int literalCount = 0;   // N
    int distOffset = 0;     // Od
    int lengthOffset = 0;   // Ol
    int literalOffset = 0;  // On
    int codeLenLast = 0;    // K
    bool limited = false;   // plain construction did not fit the description
};

// Builds the codes from s.litLenFreq and s.distFreq, counting the values of
// the description into s.codeLenFreq.
void buildBlockCodes(CoreState& s, BlockCodes& codes);
void writeDescription(BitWriter& out, const BlockCodes& codes);

// What the probes of a method 0 block read of the head table it started
// with: each probe at cur that found there a position of the history half
// from kSetUpReadFloor on, as cur << 16 | position, in the order read.
// Method 0 alone stops inserting where it gives up, so the next block's
// table may hold older positions than the block was coded with; from
// these reads one can tell, without coding it again, whether the block
// comes out the same from that table (only the reads of positions it
// lacks can change a choice).
struct SetUpReads {
    std::vector<std::uint32_t> probes;
    bool complete = true;  // false: more than kSetUpReadsKept, the rest not noted
};
constexpr std::size_t kSetUpReadsKept = 8192;
// The history positions a block's head table starts with end at 31999;
// the coder gives up only past 31997 output bytes, about 28,000 bytes of
// input or more, so the table a give-up leaves holds every position up to
// about 28,000, and the reads of lower positions cannot differ.
constexpr int kSetUpReadFloor = 24000;

// Parses and codes the current block (s.window 32003 .. s.end) by s.method
// into s.block from byte 3. Returns the index of the byte holding the next
// free bit, or kCodeGaveUp. With `reads` given, method 0 notes them there.
int codeBlock(CoreState& s, SetUpReads* reads = nullptr);

// The coding pass of methods 1 to 4 alone, over the match list and the
// frequency tables already in s (codeBlock runs the parser first).
int codeParsedBlock(CoreState& s);

// Turns the coded (or given-up) block into its record in s.block: coded
// when the result is below the raw length, otherwise stored with the n raw
// source bytes. Returns the record length. A stored text block also puts
// its raw bytes into the window's current half, where the decoder has them.
int makeBlockRecord(CoreState& s, int result, long n);

// Stored path of a source name: its directory part (up to the last "\" or
// ":"), cut to 79, without a leading drive and colon, without leading "\"
// and "." characters, cut to 67. The name and extension fields are filled
// from the rest, at most 8 and 3 characters.
std::string storedPathOf(const std::string& sourceName);
void setHeaderName(qub::EntryHeader& h, const std::string& sourceName);

// The compress driver for one source file (full DOS name, at most 79
// characters). Archive, method, password key and volume state come from s;
// s.userBreak is set on Esc, s.failed when a fatal host exit returned.
void compressEntry(CoreState& s, CoreHost& host, const std::string& sourceName);

}  // namespace core
