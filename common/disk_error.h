// The disk, error and temporary-archive unit both overlays link: keyboard
// routines, the framed message boxes, the bottom-line prompt, the two fatal
// exits ("Disk Full" and the I/O error box), copying one archive entry into
// the temporary archive, copying the finished temporary archive over the
// target, and copying a whole file with its time and attributes.
//
// The fatal exits end the overlay with exit code 1 (the screen is restored
// through the screen layer's exit handlers). Everything else reports through
// return values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace qub {

constexpr std::size_t kCopyBlockSize = 32768;
// The run-time code for an operation on a file that is not open.
constexpr int kFileNotOpen = 103;

// ---- Keyboard ------------------------------------------------------------------

// The character of the next key. A key already waiting is thrown away first,
// so a key pressed before a prompt appeared never answers it. An extended key
// returns 0 after both its codes were read.
char readKey();
// True if a key was waiting and it was Esc; false when none was waiting. A
// waiting key is consumed either way (both codes of an extended key).
bool escPressed();

// ---- Cursor and boxes ------------------------------------------------------------

// Bit 5 of the cursor shape's start line set (hide) or cleared (show); the
// other bits stay as read.
void hideCursor();
void showCursor();

// The screen as a program leaves it: the cursor shown, the whole screen the
// window again, cleared in light grey on black.
void plainScreen();

// The box area in whole-screen coordinates: columns 10 to 70, rows 8 to 12,
// 59 inner columns, the text on row 10 from column 40 minus half its length.
constexpr int kBoxLeft = 10, kBoxRight = 70, kBoxTop = 8, kBoxBottom = 12, kBoxTextRow = 10;
constexpr int kBoxInnerWidth = kBoxRight - kBoxLeft - 1;  // 59

// Draws the double-line frame over the box area cleared to `background`, the
// frame in colour 15 and `text` in `textColour`. A text wider than the 59
// inner columns widens the box by the same amount on both sides (up to the
// screen's edges) so that the frame is never overwritten; a text wider than
// the widest box is shortened in the middle of its longest word (the path
// it names, screen::fitText). Leaves the text
// window set to the box and the colours as drawn; callers restore their own.
void drawBox(std::string_view text, int background, int textColour);
// A front end without the full screen (the command line) takes the boxes
// as plain messages: with a sink installed, errorBox and noticeBox hand their
// text to it instead of drawing and waiting, and the fatal exits end with
// exit code 1 without touching the screen. Null restores the boxes.
using BoxSink = void (*)(std::string_view text, bool error);
void setBoxSink(BoxSink sink);

// Hides the cursor, draws the box on grey with the text in red, then waits
// for a key (read key above); the cursor stays hidden.
void errorBox(std::string_view text);
// Draws the box on grey with the text in black and hides the cursor; no wait.
void noticeBox(std::string_view text);
// Engine: the whole screen as window, background 0, `attr` as text colour
// (above 15: the blinking colour of its low four bits), cursor hidden, the
// text at column 1 of row 25.
void bottomLineMessage(std::string_view text, int attr);

// ---- Fatal exits -------------------------------------------------------------------

// The fixed description of a DOS or run-time code (" File not found" for 2,
// with its leading blank); empty for a code without one.
std::string_view ioErrorDescription(int code);
// "IO Error" followed by the description of the low byte of `code`.
std::string ioErrorText(int code);

// The I/O error exit. Unless `cancelled` (the user already answered a
// critical-error prompt, so only the whole screen is set as window) it shows
// the error box with ioErrorText(code). Then: cursor shown, colour 7 on 0,
// screen cleared, exit code 1. Open files are left to the host; the
// temporary archive is kept.
[[noreturn]] void ioErrorExit(int code, bool cancelled = false);
// The error box with `text`, then the end every fatal exit shares (cursor
// shown, colour 7 on 0, screen cleared, exit code 1).
[[noreturn]] void fatalBox(std::string_view text);
// "Disk Full": the error box, the temporary archive closed and deleted (when
// `tempPath` is not empty), cursor shown, colour 7 on 0, screen cleared, exit
// code 1.
[[noreturn]] void diskFull(dos::File* temp, std::string_view tempPath);

// The overlay's files and flags the copy routines work on.
struct DiskUnit {
    dos::File* archive = nullptr;  // the archive being read
    dos::File* temp = nullptr;     // the temporary archive being written
    std::string tempPath;          // its DOS path (work directory + tmpaQUB.&&&)
    std::string archivePath;       // DOS path of the target archive
    std::string workDir;           // the run's work directory, ending in '\'
    bool cancelled = false;        // the critical-error cancelled flag
    bool syncBehind = false;       // more than one thread allowed (File::writeBehind)
};

// ---- Copy entry --------------------------------------------------------------------

enum class CopyEntryResult {
    Copied,
    // The archive ended inside the entry: nothing more was written after the
    // bytes that were there, and the caller reports the archive as damaged.
    Damaged,
};

// Appends `length` bytes of the archive from `offset` on to the end of the
// temporary archive, in blocks of up to 32768 bytes. An I/O error goes to
// the I/O error exit, a short write to "Disk Full".
CopyEntryResult copyEntry(DiskUnit& unit, std::uint64_t offset, std::uint64_t length);

// ---- Copy temporary archive ----------------------------------------------------------

constexpr std::string_view kCopyingTempText = "Coping temporary archive";
constexpr std::string_view kNotEnoughSpaceText = "Not enough space to copy temp archive ";

enum class CopyTempResult {
    Copied,          // the target holds the new archive; the temporary archive is gone
    NotEnoughSpace,  // message shown; target untouched
    Busy,            // a new archive: another run made one under the name meanwhile
                     // (archiveBusyText shown); that one is left as it is
};

// "Not enough space to copy temp archive to " + drive letter + ": - " +
// the archive's name + " not changed". It names no temporary archive: the
// run's work directory goes when the run ends, so a copy there is no
// promise the user could act on.
std::string notEnoughSpaceText(char archiveDrive, std::string_view archiveName);

// Replaces the target archive with the temporary archive (unit.tempPath,
// closed by the caller). The free space of the target's directory must be
// greater than the temporary archive's size. The new archive is first
// written to a sibling of the target (its name with the extension .&&&),
// given the target's mode and DOS attributes, flushed to the disk and then
// renamed over the target, so a failure part way leaves the old archive
// whole and the temporary archive in place. A read-only target is refused as
// DOS refuses it: the I/O error exit with "Access denied". An I/O error goes
// to the I/O error exit; a short write removes the sibling and shows
// "Disk Full" in the error box, keeps the temporary archive and ends the
// overlay with exit code 1.
CopyTempResult copyTempArchive(DiskUnit& unit);

// ---- Copy file (shell) -----------------------------------------------------------------

// Copies `source` to `dest` with the source's
// DOS time and attributes. Returns kAccessDenied without touching anything
// when both name the same file, kPathNotFound when a path is longer than 79
// characters. An I/O error goes to the I/O error exit, a
// short write to "Disk Full".
int copyFile(DiskUnit& unit, std::string_view source, std::string_view dest);

}  // namespace qub
