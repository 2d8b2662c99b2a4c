// The engine's full-screen progress display: the frame, the title on the
// top frame line, the log window in which each file gets a line, the
// "Selected" and "Processed" boxes, the scale with its percent bar, the
// method text on row 24 and the one-line prompts on row 25.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/listing_line.h"
#include "engine/progress.h"

namespace engine {

struct EngineState;

// Log window: columns 2 to 79, rows 3 to 18, white on blue.
constexpr int kLogLeft = 2, kLogTop = 3, kLogRight = 79, kLogBottom = 18;
constexpr int kLogBackground = 1, kLogColour = 15;
// Percent bar: up to 41 cells from column 20 of row 21.
constexpr int kBarColumn = 20, kBarRow = 21, kBarCells = 41;
// A file name shorter than this puts its ratio at column 40, else 65.
constexpr std::size_t kRatioNameLimit = 38;
constexpr int kRatioNearColumn = 40, kRatioFarColumn = 65;

// The product banner on row 1.
extern const std::string_view kBanner;
// "Method: ..." for method codes 0 to 4.
std::string_view methodText(int method);
// The ratio as " Ratio: " shows it, the same text as the listings'.
using qub::ratioText;
// Cells of the percent bar: trunc(processed x 41 / selected), at most 41,
// none for a selected total of 0. 64-bit arithmetic.
int barCells(std::uint64_t processed, std::uint64_t selected);
// Start column of a title: base column minus half the short name's length.
int titleColumn(int baseColumn, std::string_view shortName);

class ProgressScreen : public Progress {
  public:
    explicit ProgressScreen(EngineState& state) : s_(state) {}

    void begin(std::string_view title, int baseColumn, bool showMethod) override;
    void end() override;
    void beginFileLine(std::string_view name) override;
    void endFileLine(std::uint32_t uncompressed, std::uint32_t stored) override;
    void fileDone() override;
    void note(std::string_view text) override;
    void showComment(std::string_view text) override;
    void showProcessedFiles() override;
    void showProcessedBytes() override;
    bool percentBar(std::uint32_t bytes) override;
    void redrawBar() override;
    void completeBar() override;
    bool escPressed() override;
    OverwriteAnswer askOverwrite(std::string_view shortName) override;
    bool askRetry(int code) override;
    void beginPrompt() override;
    bool prompt(std::string_view text) override;
    void endPrompt() override;
    void errorBox(std::string_view text) override;
    void noticeBox(std::string_view text) override;
    void verdictBox(std::string_view text, bool failed) override;
    void badChecksumTone() override;

    // Leaves the log window for the whole screen, remembering the cursor.
    void leaveLog();
    // Back to the log window, its colours and the remembered cursor.
    void returnToLog();

  private:
    void drawBarCells(int cells);
    void clearBottomLine(std::size_t blanks);

    EngineState& s_;
    std::size_t lineLength_ = 0;    // characters of the current log line's name
    std::size_t promptLength_ = 0;  // characters of the volume prompt on row 25
};

// The critical-error prompt text: the message of `code`, five blanks,
// "<R>etry or <C>ancel", padded with blanks to 78 characters.
std::string criticalErrorText(int code);

}  // namespace engine
