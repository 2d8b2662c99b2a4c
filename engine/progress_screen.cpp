// The full-screen progress display of the engine, drawn through the DOS-style
// text-window routines so that rows, columns and colours are those of the
// original screen.
#include "engine/progress_screen.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/disk_error.h"
#include "engine/engine_state.h"
#include "platform/screen/crt.h"
#include "platform/screen/screen.h"

namespace engine {

// Paints the command display on the 80 by 25 text screen. begin draws the frame, the count boxes,
// the scale and the title, and ends with the log window current, so it has to run before the other
// drawing calls. Between calls the log window and its colours are the resting state. The counter
// and bar methods step out through leaveLog, write at whole-screen positions and come back through
// returnToLog, with the cursor kept in EngineState meanwhile. Prompts use row 25 and save the
// cursor the same way.
const std::string_view kBanner = "QUB 2.3\xE1 File Compression Archiver Utility";

namespace {

// Shared by begin and the later counter and bar updates, so that new digits and cells match the
// painted background.
constexpr int kStatusBackground = 3;
constexpr int kBarColour = 14;
constexpr std::uint8_t kPromptAttr = 0x8C;  // blinking light red on black
// Enough for the fixed prompts: the overwrite question with a 12-character name takes 5 + 12 + 23
// = 40 columns, and the longest critical-error text takes 52 before its padding.
constexpr int kBottomLineBlanks = 64;

// `n` must not be negative, as the cast would turn it into a huge length.
std::string repeat(char c, int n) {
    return std::string(static_cast<std::size_t>(n), c);
}

// Positions count from 1 inside the current window, so callers that mean screen columns set the
// window to 1, 1, 80, 25 first.
void writeAt(int col, int row, std::string_view text) {
    crt::gotoXY(col, row);
    crt::write(text);
}

// One of the two count boxes on rows 19 to 22: the frame from column `left`
// to `right`, the title on its top line at `titleColumn`, and the lines
// "Files: " and "Bytes: " with their counts.
void countBox(int left, int right, int titleColumn, std::string_view title,
              const std::string& files, const std::string& bytes) {
    // The corners take two cells and the line fills the rest: columns 2 to 18 need 15 line
    // characters.
    writeAt(left, 19, "\xDA" + repeat('\xC4', right - left - 1) + "\xBF");
    writeAt(left, 22, "\xC0" + repeat('\xC4', right - left - 1) + "\xD9");
    for (int row = 20; row <= 21; ++row) {
        writeAt(left, row, "\xBA");
        writeAt(right, row, "\xBA");
    }
    // Written after the frame, because it replaces part of the top line.
    writeAt(titleColumn, 19, title);
    writeAt(left + 1, 20, "Files: ");
    writeAt(left + 1, 21, "Bytes: ");
    // "Files: " fills left + 1 to left + 7, so the count starts on its trailing blank. For the box
    // at column 62 that is column 69, where showProcessedFiles and showProcessedBytes write later.
    writeAt(left + 7, 20, files);
    writeAt(left + 7, 21, bytes);
}

}  // namespace

std::string_view methodText(int method) {
    switch (method) {
        case 0:
            return "Method: *NO* Compression";
        case 1:
            return "Method: Stupid Compression";
        case 2:
            return "Method: Little Compression";
        case 4:
            return "Method: Mama Meia Compression";
        // Code 3 comes here, and so does any code outside 0 to 4.
        default:
            return "Method: Mama Compression";
    }
}

int barCells(std::uint64_t processed, std::uint64_t selected) {
    if (selected == 0) return 0;
    // Multiplying first keeps the fraction that dividing first would lose: 500 of 1000 gives 20500
    // / 1000, which is 20 cells.
    std::uint64_t cells = processed * kBarCells / selected;
    // A processed total above the selected one must not run the bar past the end of its scale.
    return cells > static_cast<std::uint64_t>(kBarCells) ? kBarCells : static_cast<int>(cells);
}

int titleColumn(int baseColumn, std::string_view shortName) {
    // Half the name is rounded down: with base 25, an 8-character name starts the title at column
    // 21 and a 7-character one at 22.
    return baseColumn - static_cast<int>(shortName.size()) / 2;
}

std::string criticalErrorText(int code) {
    std::string_view message;
    switch (code) {
        case 0:
            message = "Disk is write protected";
            break;
        case 1:
            message = "Unknown unit ID";
            break;
        case 2:
            message = "Disk drive not ready";
            break;
        case 3:
            message = "Unknown command";
            break;
        case 4:
            message = "Disk data error";
            break;
        case 5:
            message = "Bad request structure length";
            break;
        case 6:
            message = "Disk seek error";
            break;
        case 7:
            message = "Unknown disk media type";
            break;
        case 8:
            message = "Disk sector not found";
            break;
        case 9:
            message = "Printer out of paper";
            break;
        case 10:
            message = "Write fault error";
            break;
        case 11:
            message = "Read fault error";
            break;
        case 12:
            message = "General failure";
            break;
        case 15:
            message = "Invalid disk change";
            break;
        // Codes 13 and 14 and everything above 15 get this general text.
        default:
            message = "Input/Output Error";
            break;
    }
    std::string text(message);
    text += "     <R>etry or <C>ancel";
    // Code 2 gives 20 characters plus the 24 of the choices, so 34 blanks are added.
    if (text.size() < 78) text.append(78 - text.size(), ' ');
    return text;
}

void ProgressScreen::begin(std::string_view title, int baseColumn, bool showMethod) {
    crt::window(1, 1, 80, 25);
    crt::textBackground(0);
    crt::clrScr();

    // Stops at row 24, so row 25 keeps the black of the first clear for the prompts.
    crt::window(1, 1, 80, 24);
    crt::textBackground(7);
    crt::clrScr();
    crt::textColor(0);
    writeAt(1, 1, " " + std::string(kBanner));

    // The blue covers rows 2 to 23 only, which leaves row 1 and row 24 in grey for the banner and
    // the key and method line.
    crt::window(1, 2, 80, 23);
    crt::textBackground(1);
    crt::textColor(15);
    crt::clrScr();

    crt::window(1, 1, 80, 25);
    writeAt(1, 2, "\xC9" + repeat('\xCD', 78) + "\xBB");
    writeAt(1, 23, "\xC8" + repeat('\xCD', 78) + "\xBC");
    for (int row = 3; row <= 22; ++row) {
        writeAt(1, row, "\xBA");
        writeAt(80, row, "\xBA");
    }

    // Clears just inside the frame: columns 1 and 80 and row 23 keep their lines.
    crt::window(2, 19, 79, 22);
    crt::textBackground(kStatusBackground);
    crt::textColor(0);
    crt::clrScr();
    crt::window(1, 1, 80, 25);

    countBox(2, 18, 5, " Selected ", std::to_string(s_.selectedFiles),
             std::to_string(s_.selectedBytes));
    countBox(62, 79, 65, " Processed ", std::to_string(s_.processedFiles),
             std::to_string(s_.processedBytes));

    writeAt(kBarColumn, 20, "0%       25%       50%       75%     100%");
    std::string empty;
    // Four groups of ten cells and a closing mark make the 41 cells of the bar, with marks at
    // columns 20, 30, 40, 50 and 60 under the labels.
    for (int i = 0; i < 4; ++i) empty += "\xFE" + repeat('\xF9', 9);
    empty += "\xFE";
    writeAt(kBarColumn, kBarRow, empty);

    crt::textBackground(7);
    crt::textColor(0);
    writeAt(1, 24, " Esc Break       ");
    if (showMethod) {
        std::string_view method = methodText(s_.method);
        // The text ends at column 79 whatever its length: 24 characters start at column 56.
        writeAt(80 - static_cast<int>(method.size()), 24, method);
    }

    crt::textColor(15);
    crt::textBackground(1);
    std::string line(title);
    line += s_.archiveShortName;
    line += ' ';
    // Has to follow the frame, since it overwrites part of the top frame line.
    writeAt(titleColumn(baseColumn, s_.archiveShortName), 2, line);

    crt::window(kLogLeft, kLogTop, kLogRight, kLogBottom);
    crt::textBackground(kLogBackground);
    crt::textColor(kLogColour);
    crt::gotoXY(1, 1);
    // Gives returnToLog a valid position from the start, also when askRetry keeps the saved one.
    s_.savedCol = crt::whereX();
    s_.savedRow = crt::whereY();
}

void ProgressScreen::end() {
    qub::hideCursor();
}

// Call it only with the log window current. The cursor is read before the window changes because
// its position is relative to the window; a second call without returnToLog between would save a
// whole-screen position as a log one.
void ProgressScreen::leaveLog() {
    s_.savedCol = crt::whereX();
    s_.savedRow = crt::whereY();
    crt::window(1, 1, 80, 25);
}

void ProgressScreen::returnToLog() {
    crt::window(kLogLeft, kLogTop, kLogRight, kLogBottom);
    crt::textBackground(kLogBackground);
    crt::textColor(kLogColour);
    // Comes after the window is set, as the saved position counts from the log window's corner.
    crt::gotoXY(s_.savedCol, s_.savedRow);
}

// The line end goes before the name, so the line stays open for note and endFileLine to add to.
void ProgressScreen::beginFileLine(std::string_view name) {
    crt::writeLn();
    crt::write(name);
    lineLength_ = name.size();
}

void ProgressScreen::endFileLine(std::uint32_t uncompressed, std::uint32_t stored) {
    // A name of 37 characters still gets column 40; one of 38 moves the ratio to column 65. Only
    // the name counts, not text added by note.
    int col = lineLength_ < kRatioNameLimit ? kRatioNearColumn : kRatioFarColumn;
    crt::gotoXY(col, crt::whereY());
    crt::write(" Ratio: " + ratioText(uncompressed, stored));
    ++s_.processedFiles;
    showProcessedFiles();
}

void ProgressScreen::fileDone() {
    ++s_.processedFiles;
    showProcessedFiles();
}

void ProgressScreen::note(std::string_view text) {
    crt::write(text);
}

void ProgressScreen::showComment(std::string_view text) {
    crt::writeLn();
    crt::write(text);
    crt::writeLn();
}

void ProgressScreen::showProcessedFiles() {
    leaveLog();
    crt::textBackground(kStatusBackground);
    crt::textColor(15);
    // No blanks follow the number, so this relies on a count that does not lose digits.
    writeAt(69, 20, std::to_string(s_.processedFiles));
    returnToLog();
}

void ProgressScreen::showProcessedBytes() {
    leaveLog();
    crt::textBackground(kStatusBackground);
    crt::textColor(15);
    writeAt(69, 21, std::to_string(s_.processedBytes));
    returnToLog();
}

void ProgressScreen::drawBarCells(int cells) {
    leaveLog();
    crt::textBackground(kStatusBackground);
    crt::textColor(kBarColour);
    // Only filled cells are painted and none are cleared: the rest keep the marks drawn by begin,
    // so the bar can grow but not shrink. 20 cells cover columns 20 to 39.
    if (cells > 0) writeAt(kBarColumn, kBarRow, repeat('\xDB', cells));
    returnToLog();
}

// The bytes are counted and shown before Esc is polled, so they stay in the total when it returns
// true. Stopping is left to the caller.
bool ProgressScreen::percentBar(std::uint32_t bytes) {
    s_.processedBytes += bytes;
    redrawBar();
    return escPressed();
}

void ProgressScreen::redrawBar() {
    showProcessedBytes();
    drawBarCells(barCells(s_.processedBytes, s_.selectedBytes));
}

void ProgressScreen::completeBar() {
    showProcessedBytes();
    // Does not go through barCells, which would give an empty bar for a selected total of 0.
    drawBarCells(kBarCells);
}

bool ProgressScreen::escPressed() {
    return qub::escPressed();
}

// Leaves the whole screen as window and black on black as colours, so callers follow it with
// returnToLog.
void ProgressScreen::clearBottomLine(std::size_t blanks) {
    crt::window(1, 1, 80, 25);
    crt::textBackground(0);
    crt::textColor(0);
    crt::gotoXY(1, 25);
    crt::write(repeat(' ', static_cast<int>(blanks)));
}

OverwriteAnswer ProgressScreen::askOverwrite(std::string_view shortName) {
    s_.savedCol = crt::whereX();
    s_.savedRow = crt::whereY();
    std::string text = "File ";
    text += shortName;
    text += " exist. Overwrite Y/N: ";
    qub::bottomLineMessage(text, kPromptAttr);
    char key;
    for (;;) {
        key = qub::readKey();
        if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
        // Enter is accepted too and counts as Yes in the return below; other keys are ignored.
        if (key == 'Y' || key == 'N' || key == '\r' || key == 27) break;
    }
    if (key == 27) return OverwriteAnswer::Break;
    clearBottomLine(kBottomLineBlanks);
    returnToLog();
    qub::showCursor();
    return key == 'N' ? OverwriteAnswer::No : OverwriteAnswer::Yes;
}

bool ProgressScreen::askRetry(int code) {
    std::string text = criticalErrorText(code);
    // The prompt may come while a command is in its status area; a cursor on
    // row 22 or below of the present window keeps the position saved before.
    if (crt::whereY() < 22) {
        s_.savedCol = crt::whereX();
        s_.savedRow = crt::whereY();
    }
    crt::sound(400);
    crt::delay(100);
    crt::noSound();
    qub::bottomLineMessage(text, kPromptAttr);
    // Drops a key typed before the prompt appeared, so that it cannot answer it. An extended key
    // arrives as 0 and a scan code, hence the second read.
    if (crt::keyPressed()) {
        if (crt::readKey() == 0) crt::readKey();
    }
    char key;
    for (;;) {
        key = crt::readKey();
        // An extended key counts as its first code 0; its scan code is read
        // with it, so that a scan code cannot pass for a letter.
        if (key == 0) {
            crt::readKey();
            continue;
        }
        if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
        if (key == 'C' || key == 'R') break;
    }
    clearBottomLine(kBottomLineBlanks);
    returnToLog();
    qub::showCursor();
    if (key == 'R') return true;
    // Remembered beyond this call: runEngine hands it to ioErrorExit when the request or archive
    // could not be opened.
    s_.criticalCancelled = true;
    return false;
}

void ProgressScreen::beginPrompt() {
    s_.savedCol = crt::whereX();
    s_.savedRow = crt::whereY();
}

// Does not save the cursor itself, so it may be repeated between one beginPrompt and one
// endPrompt.
bool ProgressScreen::prompt(std::string_view text) {
    crt::sound(400);
    crt::delay(100);
    crt::noSound();
    qub::bottomLineMessage(text, kPromptAttr);
    // Kept for endPrompt, which must blank the whole text; the limit of 79 keeps the blanks within
    // the row.
    promptLength_ = std::min<std::size_t>(text.size(), 79);
    for (;;) {
        char key = qub::readKey();
        if (key == '\r') return true;
        if (key == 27) return false;
    }
}

void ProgressScreen::endPrompt() {
    // A volume prompt naming a long path runs past the 64 blanks: its end
    // is cleared too, so no "continue!" stays on the row.
    clearBottomLine(std::max<std::size_t>(kBottomLineBlanks, promptLength_));
    promptLength_ = 0;
    returnToLog();
    qub::showCursor();
}

void ProgressScreen::errorBox(std::string_view text) {
    qub::errorBox(text);
}

void ProgressScreen::verdictBox(std::string_view text, bool failed) {
    // The box covers part of the log only while it waits: the cells under
    // it are given back afterwards, so the log ends as the command left it.
    leaveLog();
    // The whole screen is copied, all 2000 cells, so the box's size and place need not be known
    // here.
    std::vector<screen::Cell> under;
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) under.push_back(screen::cell(col, row));
    if (failed) {
        qub::errorBox(text);
    } else {
        // A good verdict in the notice box's colours, waiting as the error
        // box does.
        qub::hideCursor();
        qub::drawBox(text, 7, 0);
        qub::readKey();
    }
    // The cells go back in the same row and column order in which they were saved.
    std::size_t i = 0;
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) screen::cell(col, row) = under[i++];
    returnToLog();
    screen::flush();
}

void ProgressScreen::noticeBox(std::string_view text) {
    qub::noticeBox(text);
}

// The pitch of the prompts' beep, held twice as long.
void ProgressScreen::badChecksumTone() {
    crt::sound(400);
    crt::delay(200);
    crt::noSound();
}

}  // namespace engine
