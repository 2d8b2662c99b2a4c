// The command line's Progress: the engine's words as lines on standard
// output, with a percent bar redrawn on the last line when it is a terminal
// and nothing but the lines otherwise. Messages of the boxes go to standard
// error. Questions (overwrite, retry, next volume) are asked on the terminal
// and answered safely without one: no overwrite, cancel, no volume.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/progress.h"

namespace cli {

class LineProgress : public engine::Progress {
  public:
    // `progressLine`: standard error is a terminal and -q was not given, so
    // the progress line may be drawn there; `interactive`: questions can be
    // asked on the terminal.
    LineProgress(engine::EngineState& s, bool progressLine, bool interactive);

    void begin(std::string_view title, int baseColumn, bool showMethod) override;
    void end() override;
    void beginFileLine(std::string_view name) override;
    void endFileLine(std::uint32_t uncompressed, std::uint32_t stored) override;
    void fileDone() override;
    void note(std::string_view text) override;
    void showComment(std::string_view text) override;
    void showProcessedFiles() override {}
    void showProcessedBytes() override {}
    bool percentBar(std::uint32_t bytes) override;
    void redrawBar() override;
    void completeBar() override;
    bool escPressed() override;
    engine::OverwriteAnswer askOverwrite(std::string_view shortName) override;
    bool askRetry(int code) override;
    void beginPrompt() override {}
    bool prompt(std::string_view text) override;
    void endPrompt() override {}
    void errorBox(std::string_view text) override;
    void noticeBox(std::string_view text) override;
    void badChecksumTone() override {}

    // Entries (8.3 names) that carry the password flag while no password was
    // given: their bad checksum gets a line saying they need one.
    void setKeyedNames(std::vector<std::string> names) { keyedNames_ = std::move(names); }

    // Ends the line in progress, if any (also wipes the bar).
    void flushLine();

    // Files that failed (bad checksum, unreadable, unwritable) and the
    // messages of error boxes: either makes the exit code 1.
    unsigned failures() const { return failures_; }
    // A set written with --volume-size asked for a 1000th volume.
    bool volumeLimitReached() const { return volumeLimit_; }

  private:
    void drawBar(std::uint64_t processed);
    bool keyedLine() const;
    void clearBar();

    engine::EngineState& s_;
    bool progressLine_, interactive_;
    std::string line_;
    bool lineOpen_ = false;
    bool lineFailed_ = false;
    bool lineNeedsPassword_ = false;
    std::vector<std::string> keyedNames_;
    std::uint64_t done_ = 0;  // bytes of this command, past the 32-bit counter
    std::chrono::steady_clock::time_point start_, lastDraw_;
    bool drawnOnce_ = false;
    std::chrono::milliseconds delay_{1000};
    unsigned failures_ = 0;
    int volumes_ = 1;
    bool volumeLimit_ = false;
    std::string lastPrompt_;
};

// The progress line: percent of the bytes, bytes done of all, speed and the
// time left, as it shows on standard error.
std::string progressText(std::uint64_t done, std::uint64_t total, double seconds);

// -q: nothing but errors on the way (no file lines, notices or progress).
void setQuiet(bool quiet);
bool quiet();

// Code page 437 bytes as UTF-8 for the terminal and for scripts: printable
// ASCII as it is, line feeds and tabs kept, carriage returns dropped, every
// other byte through the code page's table, so no byte of a name or comment
// reaches a terminal as a control sequence.
std::string shown(std::string_view cp437);

// The message sink of the disk and error unit for the command line.
void printMessage(std::string_view text, bool error);

// Set by SIGINT: the engine's break (Esc) for a command run from a script.
void installBreakHandler();
bool breakRequested();

// Asks on the terminal: prints `question`, reads one line; empty without a
// terminal. `echo` false reads without echo (passwords).
bool askTerminal(const std::string& question, bool echo, std::string& answer);

}  // namespace cli
