// The decompress driver and the block decoders.
//
// decompressEntry restores one entry from its block records: it refills the
// block buffer from the archive (crossing volumes), slides the window, copies
// a stored block or decodes a coded one into window positions 32003 .. end-1,
// and writes the restored bytes (unfolded for a text block).
//
// Damaged data is never trusted: a symbol the trees do not hold, a length or
// distance outside its range, a raw length above 32000, a match reaching
// before the window or past the block's end, a bit stream or record running
// past the data read, or a block that restores nothing: the entry stops
// there, s.damaged is set, and verifyChecksum then reports the entry bad.
// Every loop is bounded by the block's end, so no input can hang it.
//
// Two decoders read the token stream: the table-driven one (a 64-bit bit
// buffer and lookup tables) and the simple one that walks the trees bit by
// bit. They give the same bytes and the same verdict on every input; the
// simple one is the oracle the tests and the fuzz target hold the fast one
// to (CoreState::simpleDecoder selects it).
#pragma once

#include "engine/core/core.h"

namespace core {

enum class DecompressResult {
    Done,     // all bytes produced; judge the checksum
    Break,    // Esc, or a damaged continuation header: the user-break flag is set
    Damaged,  // the data cannot be what a writer produced; the checksum will fail
    Failed,   // a fatal exit came back (tests only)
};

// The caller has put the entry's header into s.header, positioned the archive
// after the header, path and comment, set s.volumeName and s.archiveName
// (sets), s.testMode, and opened the output unless testing.
DecompressResult decompressEntry(CoreState& s, CoreHost& host);

// Decodes the coded block record at the start of the block buffer into window
// positions 32003 .. 32003 + raw - 1, with the fixed trees or with the code
// lengths the record describes. On success `bitPosition` is the position of
// the next unread bit, counted from bit 0 of block buffer byte 0.
bool decodeBlock(CoreState& s, bool fixed, int raw, long long& bitPosition);

// Prepares the fixed decoding trees (entries with the fixed-code flag).
void loadFixedDecodingTrees(CoreState& s);

}  // namespace core
