// The Select menu on the directory side: the rules by which each command
// sets or clears the marks of the listing lines, the wildcard patterns, the
// date comparisons, and the four dialogs that ask for a pattern or dates.
//
// The mark rules work on the lines alone (no screen), so they are tested on
// their own; the archive window uses the same patterns, dialogs and date
// keys on its own lines.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/window.h"
#include "shell/dir_listing.h"

namespace shell {

// A pattern of 8 name and 3 extension characters, '?' matching any one.
struct WildPattern {
    std::string name;  // 8 characters
    std::string ext;   // 3 characters
};
// Upper-cases the text, drops any directory part and the point, and fills
// each part: empty gives blanks, a '*' and everything after it become '?'.
WildPattern makeWildPattern(std::string_view text);
// Columns 3-10 and 12-14 of the line against the pattern.
bool matchesPattern(const WildPattern& pattern, std::string_view line);
// The 8 name and 3 extension characters of any listing (shorter fields
// count as padded with blanks) against the pattern.
bool matchesPattern(const WildPattern& pattern, std::string_view name8, std::string_view ext3);

// ---- Mark rules ----------------------------------------------------------------
void toggleLine(LineCollection& lines, int index);
// Every line that is not a directory line; directory lines keep their marks.
void markAllFiles(LineCollection& lines);
void markEverything(LineCollection& lines);
void unmarkAll(LineCollection& lines);
void markMatching(LineCollection& lines, const WildPattern& pattern);
// File lines whose date key lies between the keys, both included.
void markDated(LineCollection& lines, std::string_view fromKey, std::string_view toKey);
void markDatedBefore(LineCollection& lines, std::string_view key);
void markDatedAfter(LineCollection& lines, std::string_view key);
void markDatedOn(LineCollection& lines, std::string_view key);
// The focused line and every line below it.
void markToBottom(LineCollection& lines, int focused);
// Every line above the focused one.
void markToTop(LineCollection& lines, int focused);

// ---- Dialogs -------------------------------------------------------------------
// The untouched text of a date field.
constexpr std::string_view kEmptyDate = "  /  /  ";

std::unique_ptr<ui::Dialog> makeWildcardDialog();
std::unique_ptr<ui::Dialog> makeFromToDialog();
std::unique_ptr<ui::Dialog> makeBeforeDialog();
std::unique_ptr<ui::Dialog> makeAfterDialog();

// Run on the running application; false on cancel.
bool runWildcardDialog(std::string& pattern);
bool runFromToDialog(std::string& from, std::string& to);
bool runBeforeDialog(std::string& date);
bool runAfterDialog(std::string& date);

}  // namespace shell
