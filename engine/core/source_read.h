// Reading the source file into the window, block by block.
//
// The raw read (methods 0 to 2) puts up to 32000 source bytes at window
// position 32003. The folding read (methods 3 and 4) drops the line feed of
// every CR LF pair; a carriage return that is not followed by a line feed
// within the bytes read (the last byte read included) makes the whole block
// a non-text block, copied unchanged. Both update the checksum over the raw
// bytes, with the lane index starting at 0 for every block.
#pragma once

#include <cstdint>

#include "engine/core/core.h"

namespace core {

// Moves the current half (32003..64005) down to 0..32002. The current half
// keeps its bytes: reads past `end` see what the earlier block left there.
void slideWindow(CoreState& s);

// Each returns the number n of source bytes read (0 at the end of the
// source), or a negative DOS error code from the host. They set s.end,
// s.textFlag and s.twoByteSpan; the folding read leaves the n raw bytes in
// s.readBuffer.
long readSourceBlock(CoreState& s, CoreHost& host);
long readSourceBlockFolding(CoreState& s, CoreHost& host);

// Folds n bytes of raw into the window at 32003: the returned end position,
// or -1 for a non-text block (nothing usable was written). The part of the
// folding read that does not touch the host.
int foldLineEnds(std::uint8_t* window, const std::uint8_t* raw, int n);

// Reads up to count bytes, going on after short reads until the source is
// exhausted: the count read, or a negative DOS error code.
long readSourceFully(CoreHost& host, std::uint8_t* buf, long count);

// What a read leaves in the current half besides its bytes.
struct PlacedBlock {
    int end = kBlockStart;
    bool textFlag = false;
    int twoByteSpan = 0;
};

// Puts n raw source bytes into the current half (`current` is window
// position 32003) as the read of the method does: copied by the raw read,
// folded or copied by the folding read. Bytes of `current` past the block's
// end are left as they are. Touches neither the host nor the checksum.
PlacedBlock placeBlock(std::uint8_t* current, const std::uint8_t* raw, int n, bool folding);

}  // namespace core
