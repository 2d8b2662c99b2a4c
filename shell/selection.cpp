// The Select menu's mark rules, wildcard patterns and dialogs.
#include "shell/selection.h"

#include <utility>

#include "platform/dos/dos.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "shell/dialog_parts.h"

namespace shell {
namespace {

// Marks listing lines for the Select menu and asks for the patterns and dates it needs. A run
// function returns the typed text, the caller turns it into a WildPattern or a date key, and a
// mark function applies that to the lines. The mark is kept in the line's text through setMark.
// Apart from toggling and unmarking, the functions add marks and leave existing ones alone, so
// successive selections add up.
constexpr int kPatternInputMax = 10;
constexpr int kDateInputMax = 8;

// One part of a pattern: blanks when empty, else '?' from the first '*' on,
// then blanks up to the width.
std::string patternPart(std::string_view text, std::size_t width) {
    if (text.empty()) return std::string(width, ' ');
    // Cut to the width first, so a star found below lies inside it and width - star cannot wrap
    // round.
    std::string out(text.substr(0, width));
    std::size_t star = out.find('*');
    if (star != std::string::npos) out.replace(star, std::string::npos, width - star, '?');
    out.resize(width, ' ');
    return out;
}

bool partMatches(std::string_view pattern, std::string_view text) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = i < text.size() ? text[i] : ' ';
        if (pattern[i] != '?' && pattern[i] != c) return false;
    }
    return true;
}

std::string_view column(std::string_view line, std::size_t col, std::size_t width) {
    // substr throws when the start lies beyond the end, so a short line yields an empty column,
    // which then matches as blanks.
    if (col >= line.size()) return {};
    return line.substr(col, width);
}

// Skips directory lines. The predicates compare keys as strings, so they depend on dateKey giving
// texts that sort in date order.
template <class Pred>
void markFilesWhere(LineCollection& lines, Pred pred) {
    for (DirLine& l : lines)
        if (!isDirectoryLine(l.text) && pred(dateKey(dateText(l.text)))) setMark(l.text, true);
}

// The common frame of the four dialogs: bounds, the two buttons.
std::unique_ptr<ui::Dialog> selectDialog(const char* title) {
    return std::make_unique<ui::Dialog>(ui::Rect(20, 8, 60, 16), title);
}

void addButtons(ui::Dialog& d) {
    addOkCancel(d, ui::Rect(5, 5, 15, 7), ui::Rect(20, 5, 30, 7));
}

ui::InputLine* addField(ui::Dialog& d, const ui::Rect& input, int maxLen, const ui::Rect& label,
                        const char* text) {
    auto* line = add<ui::InputLine>(d, input, maxLen);
    add<ui::Label>(d, label, text, line);
    return line;
}

std::unique_ptr<ui::Dialog> oneDateDialog(const char* title, const ui::Rect& label,
                                          const char* text) {
    auto d = selectDialog(title);
    auto* first = addField(*d, ui::Rect(3, 3, 13, 4), kDateInputMax, label, text);
    addButtons(*d);
    first->select();
    return d;
}

}  // namespace

// "*.txt" gives eight '?' for the name and "TXT" for the extension. Without a dot the extension is
// all blanks, so "readme" fits a file that has no extension.
WildPattern makeWildPattern(std::string_view text) {
    std::string upper;
    // Raises a to z alone; other bytes pass unchanged, whatever the locale.
    for (char c : text) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    dos::PathParts parts = dos::splitPath(upper);
    // The split extension still has its dot, which has no place in the column. The empty case is
    // tested first because substr(1) would throw on it.
    std::string ext = parts.ext.empty() ? std::string() : parts.ext.substr(1);
    return {patternPart(parts.name, kNameWidth), patternPart(ext, kExtWidth)};
}

bool matchesPattern(const WildPattern& pattern, std::string_view line) {
    return matchesPattern(pattern, column(line, kNameCol, kNameWidth),
                          column(line, kExtCol, kExtWidth));
}

bool matchesPattern(const WildPattern& pattern, std::string_view name8, std::string_view ext3) {
    return partMatches(pattern.name, name8) && partMatches(pattern.ext, ext3);
}

void toggleLine(LineCollection& lines, int index) {
    // Ignores an index outside the list, such as -1 or the size itself.
    if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) return;
    std::string& text = lines[static_cast<std::size_t>(index)].text;
    setMark(text, !isMarked(text));
}

void markAllFiles(LineCollection& lines) {
    for (DirLine& l : lines)
        if (!isDirectoryLine(l.text)) setMark(l.text, true);
}

void markEverything(LineCollection& lines) {
    for (DirLine& l : lines) setMark(l.text, true);
}

void unmarkAll(LineCollection& lines) {
    for (DirLine& l : lines) setMark(l.text, false);
}

void markMatching(LineCollection& lines, const WildPattern& pattern) {
    // Directory lines are not skipped here: one whose name and extension fit is marked as well.
    for (DirLine& l : lines)
        if (matchesPattern(pattern, l.text)) setMark(l.text, true);
}

void markDated(LineCollection& lines, std::string_view fromKey, std::string_view toKey) {
    // Both ends count, so equal keys select a single day; a first key later than the second
    // selects nothing.
    markFilesWhere(lines, [&](const std::string& k) { return k >= fromKey && k <= toKey; });
}

void markDatedBefore(LineCollection& lines, std::string_view key) {
    // The given date itself is included, as it is in markDatedAfter.
    markFilesWhere(lines, [&](const std::string& k) { return k <= key; });
}

void markDatedAfter(LineCollection& lines, std::string_view key) {
    markFilesWhere(lines, [&](const std::string& k) { return k >= key; });
}

void markDatedOn(LineCollection& lines, std::string_view key) {
    markFilesWhere(lines, [&](const std::string& k) { return k == key; });
}

void markToBottom(LineCollection& lines, int focused) {
    for (std::size_t i = focused < 0 ? 0 : static_cast<std::size_t>(focused); i < lines.size(); ++i)
        setMark(lines[i].text, true);
}

void markToTop(LineCollection& lines, int focused) {
    // Stops short of the focused line: focus on 2 marks 0 and 1. The index is cast to signed
    // because a focus of -1 would otherwise compare as a huge number.
    for (std::size_t i = 0; i < lines.size() && static_cast<long>(i) < focused; ++i)
        setMark(lines[i].text, true);
}

std::unique_ptr<ui::Dialog> makeWildcardDialog() {
    auto d = selectDialog("Select per willcards");
    auto* input =
        addField(*d, ui::Rect(3, 3, 25, 4), kPatternInputMax, ui::Rect(2, 2, 13, 3), "~W~illcards");
    addButtons(*d);
    input->select();
    return d;
}

// From is added before To, which makes them fields 0 and 1 in runFromToDialog.
std::unique_ptr<ui::Dialog> makeFromToDialog() {
    auto d = selectDialog("Select from ... to ...");
    auto* first = addField(*d, ui::Rect(3, 3, 13, 4), kDateInputMax, ui::Rect(2, 2, 17, 3),
                           "~F~rom dd/mm/yy");
    addField(*d, ui::Rect(23, 3, 33, 4), kDateInputMax, ui::Rect(22, 2, 35, 3), "~T~o dd/mm/yy");
    addButtons(*d);
    first->select();
    return d;
}

std::unique_ptr<ui::Dialog> makeBeforeDialog() {
    return oneDateDialog("Select before ...", ui::Rect(2, 2, 18, 3), "~B~efore dd/mm/yy");
}

std::unique_ptr<ui::Dialog> makeAfterDialog() {
    return oneDateDialog("Select after ...", ui::Rect(2, 2, 17, 3), "~A~fter dd/mm/yy");
}

bool runWildcardDialog(std::string& pattern) {
    ui::DataRecord data{std::string()};
    if (!runDialog(makeWildcardDialog(), data)) return false;
    pattern = fieldText(data, 0);
    return true;
}

bool runFromToDialog(std::string& from, std::string& to) {
    // Both fields start from the empty date; `from` and `to` are written after acceptance, so a
    // cancel leaves them alone.
    ui::DataRecord data{std::string(kEmptyDate), std::string(kEmptyDate)};
    if (!runDialog(makeFromToDialog(), data)) return false;
    from = fieldText(data, 0);
    to = fieldText(data, 1);
    return true;
}

bool runBeforeDialog(std::string& date) {
    ui::DataRecord data{std::string(kEmptyDate)};
    if (!runDialog(makeBeforeDialog(), data)) return false;
    date = fieldText(data, 0);
    return true;
}

bool runAfterDialog(std::string& date) {
    ui::DataRecord data{std::string(kEmptyDate)};
    if (!runDialog(makeAfterDialog(), data)) return false;
    date = fieldText(data, 0);
    return true;
}

}  // namespace shell
