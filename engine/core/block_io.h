// Block records between the core's buffers and the archive, and the volumes
// of a multiple-volume set on both sides.
//
// Compressing: putBlockRecord writes the record built in the block buffer,
// splitting it where a volume fills and going on after a continuation header
// on the next volume. Decompressing: fillBlockBuffer moves the unconsumed
// tail of the block buffer to its front and refills the rest from the
// archive, crossing into the following volumes while the current part says
// the data goes on; writeRestoredBlock unfolds a text block and writes it.
//
// Three places where the volume rules as first written lose data are mended
// here: a new volume's archive header and entry header are taken from the
// remaining space; a part that leaves fewer than 4 bytes is finished only
// when another record of the entry follows (so an entry that ends there keeps
// its checksum on that volume); and a refill keeps opening volumes until the
// buffer is full or the current part is the last.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/core.h"

namespace core {

// Texts of the volume prompts and of a damaged continuation header.
std::string outputVolumePrompt(
    const std::string& volume);  // "Enter next volume ...      Enter to continue "
std::string inputVolumePrompt(const std::string& volume);  // "... and press Enter to continue!"
std::string damagedVolumeText(const std::string& volume);  // "Structure of ... is damaged"

// The archive's directory and name with the extension ".nnn" (001-999).
std::string volumeFileName(const std::string& archiveName, int number);
// The number after the current volume: its extension plus one, or 1 when the
// extension is not a three-digit number (the first volume). 999 is followed
// by 1, as on the writing side.
int nextInputVolumeNumber(const std::string& volumeName);

// Writes bytes to the archive; fewer written is "Disk Full". False when the
// write failed (s.failed is then set).
bool writeArchive(CoreState& s, CoreHost& host, const std::uint8_t* bytes, long count);
// Rewrites the entry header at its position in the current volume.
bool rewriteEntryHeader(CoreState& s, CoreHost& host);

// Writes the block record s.block[0 .. length) (single archive or set).
// Sets s.userBreak on Esc at a volume prompt.
void putBlockRecord(CoreState& s, CoreHost& host, int length);

// Closes the current volume, asks for the next disk until it has more than
// 20000 bytes free, creates the next volume with a continuation archive
// header and, when asked, the entry header (path and comment length 0).
// False on Esc (s.userBreak) or a failure (s.failed).
bool nextOutputVolume(CoreState& s, CoreHost& host, bool writeEntryHeader);

// Compress driver, when an entry's header does not fit on the current volume:
// the entry starts whole on the next one, right after its archive header.
bool startEntryOnNextVolume(CoreState& s, CoreHost& host);

// Reads with up to 5 attempts, seeking back before each retry; the last
// failure goes to the I/O error report. Bytes read, or -1 after a failure.
long readArchiveRetrying(CoreState& s, CoreHost& host, std::uint8_t* bytes, long count);

// Refills the block buffer from s.consumed on; afterwards s.consumed is 0 and
// s.blockValid the bytes that came from the archive (the rest is zero).
// `readAtMost` bounds the bytes read from the archive (not while the part
// goes on in another volume); when the bound cut the read short,
// s.blockShort is set.
void fillBlockBuffer(CoreState& s, CoreHost& host, int readAtMost = kBlockBufferSize);
// After a bounded refill that stopped short: reads what the full refill
// would have read, so the buffer and s.blockValid are what it would have
// left. False (nothing read) when the buffer is whole already.
bool completeBlockBuffer(CoreState& s, CoreHost& host);

// Moves to the next input volume and reads its continuation header into
// s.header. False on Esc (s.userBreak), a header that is damaged or no part
// of the file (s.volumeDamaged) or a failure (s.failed).
bool openNextInputVolume(CoreState& s, CoreHost& host);

// Restored bytes go to the host in writes of this many bytes (a multiple of
// any page size) and a last, shorter one per entry: a write that starts or
// ends inside a page of the file costs the host's cache far more than one
// that covers whole pages.
constexpr int kOutputStageSize = 65536;

// Takes the restored block (window 32003 .. 32003 + raw - 1), unfolding a
// text block into window position 0 onward, for the output unless in test
// mode, and adds the produced bytes to the checksum. The output is written
// at once, or, when the entry gathers (CoreState::gatherOutput), whenever a
// stage's worth is there; flushRestoredOutput writes the rest.
// Returns the produced count (-1 after a failed write).
long writeRestoredBlock(CoreState& s, CoreHost& host, int raw, bool text);
// Writes the restored bytes not written yet (the end of an entry's data).
// False after a failed write (reported as writeRestoredBlock does).
bool flushRestoredOutput(CoreState& s, CoreHost& host);

}  // namespace core
