// What a command shows while it runs, behind one interface.
//
// Every engine command reports through Progress: its title, one line per
// file, the ratio or checksum verdict, the counters and the percent bar, the
// Esc polls, the overwrite question, the critical-error and volume prompts
// and its message boxes. ProgressScreen draws all this on the full-screen
// progress screen; a line-output front end can implement the same calls, so
// no command needs a second implementation.
//
// The counters themselves live in EngineState; the display reads them.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

// The log note of a file that is the archive (or a work file) itself.
constexpr std::string_view kArchiveItselfText = "   Not stored: the archive itself";

enum class OverwriteAnswer { Yes, No, Break };

class Progress {
  public:
    virtual ~Progress() = default;

    // Draws the command's screen and its title (text, archive short name,
    // base column); `showMethod` is false for extraction and testing.
    virtual void begin(std::string_view title, int baseColumn, bool showMethod) = 0;
    // Ends the command's display: the cursor is hidden.
    virtual void end() = 0;

    // A new log line with `name` on it.
    virtual void beginFileLine(std::string_view name) = 0;
    // Compressing side: " Ratio: " at column 40 or 65, then counts the file.
    virtual void endFileLine(std::uint32_t uncompressed, std::uint32_t stored) = 0;
    // Decoding side: counts the file.
    virtual void fileDone() = 0;
    // Text appended to the current log line ("   CRC OK", "   Skiped").
    virtual void note(std::string_view text) = 0;
    // A comment: an end of line, its characters, an end of line.
    virtual void showComment(std::string_view text) = 0;

    // The counters of EngineState as they stand.
    virtual void showProcessedFiles() = 0;
    virtual void showProcessedBytes() = 0;
    // Adds `bytes` to the processed total, shows it, draws the bar and polls
    // for Esc: true when Esc was pressed.
    virtual bool percentBar(std::uint32_t bytes) = 0;
    // Shows the processed total and redraws the bar from the totals.
    virtual void redrawBar() = 0;
    // Shows the processed total and all 41 cells.
    virtual void completeBar() = 0;
    // True when a key was waiting and it was Esc (a waiting key is consumed).
    virtual bool escPressed() = 0;

    // "File NAME exist. Overwrite Y/N: " on the bottom line.
    virtual OverwriteAnswer askOverwrite(std::string_view shortName) = 0;
    // A critical error (DOS code 0-15 of the handler's table): true = Retry.
    virtual bool askRetry(int code) = 0;
    // Volume prompts: beginPrompt remembers the cursor, prompt beeps, shows
    // the text and waits (true for Enter, false for Esc), endPrompt returns
    // to the log window.
    virtual void beginPrompt() = 0;
    virtual bool prompt(std::string_view text) = 0;
    virtual void endPrompt() = 0;

    // Message boxes: the error box waits for a key, the notice box does not.
    virtual void errorBox(std::string_view text) = 0;
    virtual void noticeBox(std::string_view text) = 0;
    // The verdict of a reading command in a box that waits for a key, shown
    // as an error when `failed`. A line-output front end reports each file
    // on its line and in its exit code, and has no box to show.
    virtual void verdictBox(std::string_view text, bool failed) {
        (void)text;
        (void)failed;
    }
    // The bad-checksum tone: 400 Hz for 200 ms.
    virtual void badChecksumTone() = 0;
};

}  // namespace engine
