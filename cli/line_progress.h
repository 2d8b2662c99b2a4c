// The command line's Progress: the engine's words as lines on standard
// output, with a percent bar redrawn on the last line when it is a terminal
// and nothing but the lines otherwise. Messages of the boxes go to standard
// error. Questions (overwrite, retry, next volume) are asked on the terminal
// and answered safely without one: no overwrite, cancel, no volume.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine_state.h"
#include "engine/progress.h"

namespace cli {

class LineProgress : public engine::Progress {
  public:
    // `terminal`: standard output is a terminal (the bar is drawn);
    // `interactive`: questions can be asked on the terminal.
    LineProgress(engine::EngineState& s, bool terminal, bool interactive)
        : s_(s), terminal_(terminal), interactive_(interactive) {}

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

    // Ends the line in progress, if any (also wipes the bar).
    void flushLine();

    // Files that failed (bad checksum, unreadable, unwritable) and the
    // messages of error boxes: either makes the exit code 1.
    unsigned failures() const { return failures_; }
    // A set written with --volume-size asked for a 1000th volume.
    bool volumeLimitReached() const { return volumeLimit_; }

  private:
    void drawBar(std::uint64_t processed);
    void clearBar();

    engine::EngineState& s_;
    bool terminal_, interactive_;
    std::string line_;
    bool lineOpen_ = false;
    bool barShown_ = false;
    int lastCells_ = -1;
    unsigned failures_ = 0;
    int volumes_ = 1;
    bool volumeLimit_ = false;
    std::string lastPrompt_;
};

// The message sink of the disk and error unit for the command line.
void printMessage(std::string_view text, bool error);

// Set by SIGINT: the engine's break (Esc) for a command run from a script.
void installBreakHandler();
bool breakRequested();

// Asks on the terminal: prints `question`, reads one line; empty without a
// terminal. `echo` false reads without echo (passwords).
bool askTerminal(const std::string& question, bool echo, std::string& answer);

}  // namespace cli
