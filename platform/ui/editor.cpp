// The editor, the file editor, its window and the editor dialogs.
#include "platform/ui/editor.h"

#include <algorithm>

#include "platform/dos/dos.h"
#include "platform/screen/keys.h"
#include "platform/ui/application.h"
#include "platform/ui/text_encoding.h"

namespace ui {

namespace {

// Holds a text as a list of lines, each with its own line-end bytes, and lets keys, commands and
// the mouse edit it. User edits go through replaceRange, which records undo, swaps the range and
// moves the cursor; undo reverses the newest record. Positions are byte offsets within a line and
// become columns only for the screen. After a change, update() scrolls the cursor into view and
// refreshes bars, indicator and text. The file editor adds loading, saving and the question about
// unsaved changes. Dialog hook, clipboard and find settings are shared by all editors.
constexpr int kTabSize = 8;
// Beyond this many records the oldest is dropped; a joined run of typing counts as one.
constexpr std::size_t kUndoMax = 1000;
constexpr std::uint8_t kModifiedMark = 0x0F;  // the sun: the text has changes
constexpr std::uint8_t kFrameLine = 0xCD;

// The hook is built on the first call, so it can be set while other static objects are still being
// constructed.
EditorDialogHook& hook() {
    static EditorDialogHook h;
    return h;
}

// The framework's clipboard: the last text cut or copied in any editor,
// with the encoding of the editor it came from.
struct Clipboard {
    TextChunk chunk;
    bool utf8 = false;
    // Two empty entries are a copied line break, so only a single empty entry counts as nothing.
    bool empty() const { return chunk.empty() || (chunk.size() == 1 && chunk[0].text.empty()); }
};
Clipboard& clipboard() {
    static Clipboard c;
    return c;
}

// Folds only a to z. Bytes from 80h up come back unchanged, so accented letters compare exactly
// even in a search that ignores case.
std::uint8_t upper(std::uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c;
}

}  // namespace

FindReplace& editorFindState() {
    static FindReplace f;
    return f;
}

void setEditorDialog(EditorDialogHook h) {
    hook() = std::move(h);
}

void clearClipboard() {
    clipboard() = Clipboard{};
}

// Without a hook each question is answered with Cancel: find, replace and save-as do nothing, and
// a modified text refuses to close.
std::uint16_t editorDialog(EditorDialog kind, EditorDialogInfo& info) {
    if (!hook()) return kCmCancel;
    return hook()(kind, info);
}

// ------------------------------------------------------------- Indicator --

Indicator::Indicator(const Rect& bounds) : View(bounds) {
    growMode = kGfGrowLoY | kGfGrowHiY;
}

void Indicator::draw() {
    std::uint8_t attr = color(Role::FrameActive);
    writeChar(0, 0, kFrameLine, attr, size.x);
    if (modified) writeChar(0, 0, kModifiedMark, attr);
    std::string s =
        " " + std::to_string(location.y + 1) + ":" + std::to_string(location.x + 1) + " ";
    // Puts the colon in column 8 whatever the line number: " 12:5 " has it at index 3, so the text
    // starts at 5. Very long numbers start at column 1, which keeps the modified mark in column 0
    // visible.
    int x = std::max(1, 8 - static_cast<int>(s.find(':')));
    writeStr(x, 0, s, attr);
}

void Indicator::setValue(Point aLocation, bool aModified) {
    // update() calls this after each cursor move, so an unchanged value must not cost a redraw.
    if (location == aLocation && modified == aModified) return;
    location = aLocation;
    modified = aModified;
    drawView();
}

// ---------------------------------------------------------------- Editor --

Editor::Editor(const Rect& bounds, ScrollBar* aH, ScrollBar* aV, Indicator* aIndicator)
    : View(bounds), hScrollBar(aH), vScrollBar(aV), indicator(aIndicator) {
    options |= kOfSelectable;
    eventMask |= kEvBroadcast | kEvMouseWheel | kEvMouseMove | kEvMouseUp;
    growMode = kGfGrowHiX | kGfGrowHiY;
    // There is at least one line from here on, even for an empty text. The other methods index
    // lines_ by the cursor's line without checking.
    lines_.push_back({});
    showCursor();
    update();
}

CommandSet Editor::editorCommands() const {
    return CommandSet::of(kCmCut, kCmCopy, kCmPaste, kCmUndo, kCmClear, kCmFind, kCmReplaceText,
                          kCmSearchAgain);
}

void Editor::setState(std::uint16_t flag, bool enable) {
    View::setState(flag, enable);
    // editorCommands() is virtual, so the save commands of a file editor are switched with the
    // focus as well.
    if (flag & kSfFocused) {
        if (enable)
            enableCommands(editorCommands());
        else
            disableCommands(editorCommands());
    }
}

void Editor::changeBounds(const Rect& bounds) {
    View::changeBounds(bounds);
    trackCursor();
}

void Editor::setText(std::string_view bytes) {
    lines_.clear();
    undo_.clear();
    // The encoding is decided once, from the whole text, and later fixes how far a character step
    // goes and how typed or pasted text is converted.
    utf8_ = isUtf8Text(bytes);
    newLineEnd_.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c != '\r' && c != '\n') continue;
        // CR LF is one line end; a lone CR or LF is one too. Each line keeps the bytes it had, so
        // text() gives a file with mixed line ends back unchanged.
        std::size_t eolLen = (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
        TextLine l{std::string(bytes.substr(start, i - start)),
                   std::string(bytes.substr(i, eolLen))};
        if (newLineEnd_.empty()) newLineEnd_ = l.eol;
        lines_.push_back(std::move(l));
        i += eolLen - 1;
        start = i + 1;
    }
    // The rest after the last break always becomes a line, even when empty: "a\n" gives "a" with
    // its "\n" and then an empty line without a line end.
    lines_.push_back({std::string(bytes.substr(start)), ""});
    // New lines take the first line end found in the text, or CR LF when it has none.
    if (newLineEnd_.empty()) newLineEnd_ = "\r\n";
    cur_ = anchor_ = {};
    delta = {};
    wantColumn_ = -1;
    modified = false;
    update();
}

std::string Editor::text() const {
    std::string out;
    for (const TextLine& l : lines_) {
        out += l.text;
        out += l.eol;
    }
    return out;
}

// --- characters and columns

std::size_t Editor::nextChar(int ln, std::size_t byte) const {
    const std::string& s = lines_[static_cast<std::size_t>(ln)].text;
    // At or past the end the result stays at the line's size, so loops that step by character stop
    // there.
    if (byte >= s.size()) return s.size();
    return byte + (utf8_ ? utf8CharLen(s, byte) : 1);
}

// Steps back over up to three continuation bytes to a lead byte. If the character found there does
// not end exactly at `byte`, the bytes are malformed and the step is a single byte, so the cursor
// can still pass through them.
std::size_t Editor::prevChar(int ln, std::size_t byte) const {
    if (byte == 0) return 0;
    if (!utf8_) return byte - 1;
    const std::string& s = lines_[static_cast<std::size_t>(ln)].text;
    std::size_t p = byte - 1;
    while (p > 0 && byte - p < 4 && (static_cast<std::uint8_t>(s[p]) & 0xC0) == 0x80) --p;
    return utf8CharLen(s, p) == byte - p ? p : byte - 1;
}

// Counts cells from the line start, because a tab's width depends on where it begins: from column
// 3 it leads to 8, from column 8 to 16.
int Editor::columnOf(int ln, std::size_t byte) const {
    const std::string& s = lines_[static_cast<std::size_t>(ln)].text;
    int col = 0;
    for (std::size_t p = 0; p < byte && p < s.size(); p = nextChar(ln, p))
        col = s[p] == '\t' ? (col / kTabSize + 1) * kTabSize : col + 1;
    return col;
}

// The inverse of columnOf, rounded down to a character start. In "ab\tc" column 5 lies inside the
// tab, which spans 2 to 7, so the result is byte 2. Columns past the text give the line's end.
std::size_t Editor::byteAtColumn(int ln, int column) const {
    const std::string& s = lines_[static_cast<std::size_t>(ln)].text;
    int col = 0;
    std::size_t p = 0;
    while (p < s.size()) {
        int next = s[p] == '\t' ? (col / kTabSize + 1) * kTabSize : col + 1;
        if (next > column) break;
        col = next;
        p = nextChar(ln, p);
    }
    return p;
}

// Each byte from 80h up counts as part of a word, so words with accented letters stay whole in
// both encodings. The end of the line is not a word character.
bool Editor::isWordChar(int ln, std::size_t byte) const {
    const std::string& s = lines_[static_cast<std::size_t>(ln)].text;
    if (byte >= s.size()) return false;
    std::uint8_t c = static_cast<std::uint8_t>(s[byte]);
    return (c >= '0' && c <= '9') || (upper(c) >= 'A' && upper(c) <= 'Z') || c == '_' || c >= 0x80;
}

// Skips back over separators, then to the start of the word: in "foo  bar" from byte 8 to 5, and
// from 5 to 0. From a line start it goes to the end of the line above.
TextPos Editor::wordLeft(TextPos p) const {
    if (p.byte == 0) {
        if (p.line == 0) return p;
        --p.line;
        p.byte = lines_[static_cast<std::size_t>(p.line)].text.size();
        return p;
    }
    std::size_t b = prevChar(p.line, p.byte);
    while (b > 0 && !isWordChar(p.line, b)) b = prevChar(p.line, b);
    while (b > 0 && isWordChar(p.line, prevChar(p.line, b))) b = prevChar(p.line, b);
    return {p.line, b};
}

// Passes the rest of the word and then the separators, so in "foo  bar" it goes from 0 to 5. It
// stops at the line's end first; only the next call enters the following line.
TextPos Editor::wordRight(TextPos p) const {
    const std::string& s = lines_[static_cast<std::size_t>(p.line)].text;
    if (p.byte >= s.size()) {
        if (p.line + 1 >= lineCount()) return p;
        return {p.line + 1, 0};
    }
    std::size_t b = p.byte;
    while (b < s.size() && isWordChar(p.line, b)) b = nextChar(p.line, b);
    while (b < s.size() && !isWordChar(p.line, b)) b = nextChar(p.line, b);
    return {p.line, b};
}

TextPos Editor::endPos() const {
    int last = lineCount() - 1;
    return {last, lines_[static_cast<std::size_t>(last)].text.size()};
}

Point Editor::cursorLocation() const {
    return {columnOf(cur_.line, cur_.byte), cur_.line};
}

// --- the text primitives

TextChunk Editor::extract(TextPos a, TextPos b) const {
    // Expects a not to come after b. The chunk gets one entry for each line touched, and its last
    // entry has no line end, so a chunk of one entry holds no line break.
    TextChunk c;
    const TextLine& first = lines_[static_cast<std::size_t>(a.line)];
    if (a.line == b.line) {
        c.push_back({first.text.substr(a.byte, b.byte - a.byte), ""});
        return c;
    }
    c.push_back({first.text.substr(a.byte), first.eol});
    for (int i = a.line + 1; i < b.line; ++i) c.push_back(lines_[static_cast<std::size_t>(i)]);
    c.push_back({lines_[static_cast<std::size_t>(b.line)].text.substr(0, b.byte), ""});
    return c;
}

TextPos Editor::insertChunk(TextPos a, const TextChunk& c) {
    if (c.empty()) return a;
    TextLine& l = lines_[static_cast<std::size_t>(a.line)];
    // The tail and its line end are copied before the line is cut, because they have to follow the
    // last inserted entry, which may be on another line.
    std::string suffix = l.text.substr(a.byte);
    std::string suffixEol = l.eol;
    l.text.resize(a.byte);
    if (c.size() == 1) {
        l.text += c[0].text;
        l.text += suffix;
        return {a.line, a.byte + c[0].text.size()};
    }
    l.text += c[0].text;
    l.eol = c[0].eol;
    // Inserting {"x", CR LF}, {"y", ""} at byte 2 of "abcd" gives "abx" and "ycd". The returned
    // position is byte 1 of the second line, right behind the inserted text.
    std::vector<TextLine> added(c.begin() + 1, c.end());
    added.back().text += suffix;
    added.back().eol = suffixEol;
    // Growing the vector can move its elements, so the reference `l` must not be used after this.
    lines_.insert(lines_.begin() + a.line + 1, added.begin(), added.end());
    return {a.line + static_cast<int>(c.size()) - 1, c.back().text.size()};
}

void Editor::removeRange(TextPos a, TextPos b) {
    if (a == b) return;
    TextLine& first = lines_[static_cast<std::size_t>(a.line)];
    if (a.line == b.line) {
        first.text.erase(a.byte, b.byte - a.byte);
        return;
    }
    const TextLine& last = lines_[static_cast<std::size_t>(b.line)];
    // Joins what is left of both ends. With a at the end of "ab" and b at the start of the next
    // line "cd", only the break goes and "abcd" remains.
    first.text = first.text.substr(0, a.byte) + last.text.substr(b.byte);
    // The first line's own break was inside the range, so the joined line ends as the last one
    // did.
    first.eol = last.eol;
    lines_.erase(lines_.begin() + a.line + 1, lines_.begin() + b.line + 1);
}

void Editor::replaceRange(TextPos a, TextPos b, const TextChunk& c, bool typing) {
    if (b < a) std::swap(a, b);
    // Taken before anything changes: the undo record needs the old text, and after removeRange it
    // is gone.
    TextChunk removed = extract(a, b);
    bool nothing = (removed.size() == 1 && removed[0].text.empty()) &&
                   (c.empty() || (c.size() == 1 && c[0].text.empty()));
    // Replacing nothing with nothing leaves no undo record and does not mark the text as modified,
    // for example when an empty last line is deleted.
    if (nothing) return;
    // A run of typing is undone at once: a typed character right after the
    // previous one joins its record.
    UndoRecord* last = undo_.empty() ? nullptr : &undo_.back();
    // Typing "a" at byte 4 records at = 4. A "b" typed at byte 5 equals 4 + 1, so the record
    // becomes "ab". After a cursor move the position usually no longer fits and a new record
    // starts. Characters overwritten on the way are gathered in `removed`, so that undo can bring
    // them back.
    if (typing && last && last->typing && last->inserted.size() == 1 && c.size() == 1 &&
        removed.size() == 1 &&
        a == TextPos{last->at.line, last->at.byte + last->inserted[0].text.size()}) {
        last->inserted[0].text += c[0].text;
        last->removed[0].text += removed[0].text;
    } else {
        // Cursor and anchor are stored as they were before the change, so undo also restores the
        // selection.
        undo_.push_back({a, removed, c, cur_, anchor_, typing});
        if (undo_.size() > kUndoMax) undo_.erase(undo_.begin());
    }
    removeRange(a, b);
    TextPos end = insertChunk(a, c);
    cur_ = anchor_ = end;
    wantColumn_ = -1;
    modified = true;
    update();
}

// Reverses the newest record and discards it. The change made here is not recorded, so an undo
// cannot itself be undone.
bool Editor::undo() {
    if (undo_.empty()) return false;
    UndoRecord r = std::move(undo_.back());
    undo_.pop_back();
    TextPos end = r.at;
    if (!r.inserted.empty()) {
        if (r.inserted.size() == 1)
            end.byte += r.inserted[0].text.size();
        else
            end = {r.at.line + static_cast<int>(r.inserted.size()) - 1,
                   r.inserted.back().text.size()};
    }
    // The stored positions hold only because records are undone newest first, so the text is again
    // as this record left it.
    removeRange(r.at, end);
    insertChunk(r.at, r.removed);
    cur_ = r.cursorBefore;
    anchor_ = r.anchorBefore;
    wantColumn_ = -1;
    modified = true;
    update();
    return true;
}

TextChunk Editor::chunkOf(std::string_view bytes) const {
    // Line breaks in inserted text take the document's own line end.
    TextChunk c;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        c.push_back({std::string(bytes.substr(start, i - start)), newLineEnd_});
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // The last piece is added even when empty, so the chunk has at least one entry and its last
    // one carries no line end.
    c.push_back({std::string(bytes.substr(start)), ""});
    return c;
}

// Typed characters and the find and replace strings arrive in code page 437. In a UTF-8 text one
// of them may become several bytes, so later offsets must use the length of the converted string.
std::string Editor::toDocument(std::string_view cp437) const {
    if (!utf8_) return std::string(cp437);
    std::string out;
    for (char ch : cp437) out += cp437CharToUtf8(static_cast<std::uint8_t>(ch));
    return out;
}

// --- editing

void Editor::setCursorPos(TextPos p, bool select) {
    p.line = std::clamp(p.line, 0, lineCount() - 1);
    // Limits the offset to the line but does not move it to a character start. Callers pass
    // offsets that already lie on one, such as those from nextChar, prevChar or byteAtColumn.
    p.byte = std::min(p.byte, lines_[static_cast<std::size_t>(p.line)].text.size());
    cur_ = p;
    // Leaving the anchor in place is what extends a selection; moving it along drops the
    // selection.
    if (!select) anchor_ = p;
    wantColumn_ = -1;
    update();
}

std::string Editor::selectedText() const {
    if (!hasSelection()) return {};
    TextChunk c = extract(std::min(cur_, anchor_), std::max(cur_, anchor_));
    std::string out;
    for (const TextLine& l : c) out += l.text + l.eol;
    return out;
}

void Editor::insertText(std::string_view bytes) {
    // The bytes are taken to be in the document's encoding already; only their line breaks are
    // adapted.
    replaceRange(std::min(cur_, anchor_), std::max(cur_, anchor_), chunkOf(bytes));
}

void Editor::typeChar(std::uint8_t ch) {
    std::string bytes = toDocument(std::string(1, static_cast<char>(ch)));
    // Replacing a selection is not passed on as typing, so it has an undo record of its own and
    // the next character starts another one.
    if (hasSelection()) {
        replaceRange(std::min(cur_, anchor_), std::max(cur_, anchor_), {{bytes, ""}});
        return;
    }
    TextPos end = cur_;
    // At the end of a line nextChar does not advance, so overwriting appends there and leaves the
    // line break alone.
    if (!insertMode) end.byte = nextChar(cur_.line, cur_.byte);  // overwrite one character
    replaceRange(cur_, end, {{bytes, ""}}, true);
}

void Editor::newLine() {
    std::string indent;
    if (autoIndent) {
        const std::string& s = lines_[static_cast<std::size_t>(cur_.line)].text;
        std::size_t n = 0;
        // The indent is taken only up to the cursor: with the cursor behind 2 of 4 leading blanks,
        // the new line is given 2 and the other 2 follow as the moved tail.
        std::size_t upTo = std::min(s.size(), std::min(cur_, anchor_).byte);
        while (n < upTo && (s[n] == ' ' || s[n] == '\t')) ++n;
        indent = s.substr(0, n);
    }
    replaceRange(std::min(cur_, anchor_), std::max(cur_, anchor_),
                 {{"", newLineEnd_}, {indent, ""}});
}

void Editor::deleteChar(bool backwards) {
    if (hasSelection()) {
        clearSelection();
        return;
    }
    // The range a to b is what gets removed. At a line's edge it spans the line break, which joins
    // the two lines; at the very start or end of the text there is nothing to remove.
    TextPos a = cur_, b = cur_;
    if (backwards) {
        if (a.byte > 0)
            a.byte = prevChar(a.line, a.byte);
        else if (a.line > 0)
            a = {a.line - 1, lines_[static_cast<std::size_t>(a.line - 1)].text.size()};
        else
            return;
    } else {
        if (b.byte < lines_[static_cast<std::size_t>(b.line)].text.size())
            b.byte = nextChar(b.line, b.byte);
        else if (b.line + 1 < lineCount())
            b = {b.line + 1, 0};
        else
            return;
    }
    replaceRange(a, b, {{"", ""}});
}

void Editor::deleteLine() {
    TextPos a{cur_.line, 0};
    // The range reaches to the start of the next line, so the line break goes too. The last line
    // has none after it: its text is cleared and an empty line stays.
    TextPos b = cur_.line + 1 < lineCount()
                    ? TextPos{cur_.line + 1, 0}
                    : TextPos{cur_.line, lines_[static_cast<std::size_t>(cur_.line)].text.size()};
    replaceRange(a, b, {{"", ""}});
}

void Editor::copy() {
    if (!hasSelection()) return;
    clipboard().chunk = extract(std::min(cur_, anchor_), std::max(cur_, anchor_));
    // The encoding travels with the text, so that an editor with the other encoding can convert it
    // when pasting.
    clipboard().utf8 = utf8_;
}

void Editor::cut() {
    if (!hasSelection()) return;
    copy();
    clearSelection();
}

void Editor::clearSelection() {
    if (!hasSelection()) return;
    replaceRange(std::min(cur_, anchor_), std::max(cur_, anchor_), {{"", ""}});
}

void Editor::paste() {
    if (clipboard().empty()) return;
    // Works on a copy, so the clipboard keeps its own encoding and line ends for the next paste.
    TextChunk c = clipboard().chunk;
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (clipboard().utf8 && !utf8_) c[i].text = utf8ToCp437(c[i].text);
        if (!clipboard().utf8 && utf8_) c[i].text = toDocument(c[i].text);
        // Inner breaks take this document's line end. The last entry has none, because the text
        // behind the cursor goes on there.
        if (i + 1 < c.size()) c[i].eol = newLineEnd_;
    }
    replaceRange(std::min(cur_, anchor_), std::max(cur_, anchor_), c);
}

// --- find and replace

bool Editor::matchAt(int ln, std::size_t byte, const std::string& pat, std::uint16_t opts) const {
    const std::string& s = lines_[static_cast<std::size_t>(ln)].text;
    // A match lies within one line; line breaks are not part of what is searched.
    if (byte + pat.size() > s.size()) return false;
    for (std::size_t i = 0; i < pat.size(); ++i) {
        std::uint8_t a = static_cast<std::uint8_t>(s[byte + i]);
        std::uint8_t b = static_cast<std::uint8_t>(pat[i]);
        if (opts & kEfCaseSensitive ? a != b : upper(a) != upper(b)) return false;
    }
    if (opts & kEfWholeWordsOnly) {
        // Both neighbours must not be word characters: "cat" in "concat" fails because of the "n"
        // before it. Line start and line end count as boundaries.
        if (byte > 0 && isWordChar(ln, prevChar(ln, byte))) return false;
        if (isWordChar(ln, byte + pat.size())) return false;
    }
    return true;
}

bool Editor::findNext(const std::string& pat, std::uint16_t opts, TextPos& from,
                      TextPos& to) const {
    if (pat.empty()) return false;
    for (int ln = from.line; ln < lineCount(); ++ln) {
        const std::string& s = lines_[static_cast<std::size_t>(ln)].text;
        // Steps by whole characters, so a match cannot begin in the middle of a UTF-8 character.
        // The start offset applies to the first line only, and on failure `from` and `to` stay as
        // they were.
        for (std::size_t b = ln == from.line ? from.byte : 0; b + pat.size() <= s.size();
             b = nextChar(ln, b)) {
            if (matchAt(ln, b, pat, opts)) {
                from = {ln, b};
                to = {ln, b + pat.size()};
                return true;
            }
        }
    }
    return false;
}

bool Editor::doSearchReplace() {
    FindReplace& f = editorFindState();
    std::string pat = toDocument(f.find);
    std::string with = toDocument(f.replace);
    bool any = false;
    for (;;) {
        // Starts behind the selection. The last match is left selected, so searching again goes on
        // to the next one instead of finding the same one.
        TextPos from = std::max(cur_, anchor_), to;
        if (!findNext(pat, f.options, from, to)) {
            // "Not found" is reported only when this run had no match at all; running out after
            // some replacements is the normal end.
            if (!any) {
                EditorDialogInfo info;
                editorDialog(EditorDialog::SearchFailed, info);
            }
            return any;
        }
        any = true;
        // The match becomes the selection, which shows it to the user and is the starting point
        // for the next search.
        anchor_ = from;
        cur_ = to;
        trackCursor();
        if (!(f.options & kEfDoReplace)) {
            update();
            return true;
        }
        // Without prompting each match is replaced as if the user had said yes.
        std::uint16_t answer = kCmYes;
        if (f.options & kEfPromptOnReplace) {
            update();
            EditorDialogInfo info;
            Point c = cursorLocation();
            // The cursor's column and line, less the scroll offset, are its place in the view.
            // trackCursor() above has already scrolled the match in, so the hook gets a point on
            // the screen.
            info.where = makeGlobal({c.x - delta.x, c.y - delta.y});
            answer = editorDialog(EditorDialog::ReplacePrompt, info);
            if (answer == kCmCancel) return true;
        }
        // replaceRange leaves the cursor behind the new text, so the replacement is not searched
        // again and changing "a" to "aa" comes to an end. Each replacement is an undo step of its
        // own.
        if (answer == kCmYes) replaceRange(from, to, {{with, ""}});
        if (!(f.options & kEfReplaceAll)) return true;
        // Go on after the replaced (or skipped) text.
        anchor_ = cur_;
    }
}

void Editor::find() {
    EditorDialogInfo info;
    // The dialog edits a copy, so Cancel leaves the shared settings as they were.
    FindReplace f = editorFindState();
    info.find = &f;
    if (editorDialog(EditorDialog::Find, info) == kCmCancel) return;
    // The flag is stored with the settings, so a later "search again" repeats a plain find after
    // this and a replacement after replace().
    f.options &= static_cast<std::uint16_t>(~kEfDoReplace);
    editorFindState() = f;
    doSearchReplace();
}

void Editor::replace() {
    EditorDialogInfo info;
    FindReplace f = editorFindState();
    info.find = &f;
    if (editorDialog(EditorDialog::Replace, info) == kCmCancel) return;
    f.options |= kEfDoReplace;
    editorFindState() = f;
    // Replace all starts at the top of the text.
    if (f.options & kEfReplaceAll) cur_ = anchor_ = {};
    doSearchReplace();
}

void Editor::searchAgain() {
    doSearchReplace();
}

// --- view

void Editor::trackCursor() {
    Point c = cursorLocation();
    if (c.y < delta.y) delta.y = c.y;
    if (c.y >= delta.y + size.y) delta.y = c.y - size.y + 1;
    if (c.x < delta.x) delta.x = c.x;
    if (c.x >= delta.x + size.x) delta.x = c.x - size.x + 1;
    delta.x = std::max(0, delta.x);
    delta.y = std::max(0, delta.y);
}

void Editor::update() {
    // Must come first, because the screen cursor and the bars below are derived from the scroll
    // offset it corrects.
    trackCursor();
    Point c = cursorLocation();
    setCursor(c.x - delta.x, c.y - delta.y);
    setState(kSfCursorIns, !insertMode);
    if (vScrollBar)
        vScrollBar->setParams(delta.y, 0, std::max(0, lineCount() - size.y),
                              std::max(1, size.y - 1), 1);
    // The range covers at least columns 0 to 255, or up to the cursor if that is further right.
    // With 78 columns the last offset is 255 - 78 + 1 = 178, which puts column 255 at the right
    // edge.
    if (hScrollBar)
        hScrollBar->setParams(delta.x, 0, std::max(delta.x, std::max(255, c.x) - size.x + 1),
                              std::max(1, size.x / 2), 1);
    if (indicator) indicator->setValue(c, modified);
    drawView();
}

void Editor::draw() {
    std::uint8_t normal = color(Role::EditorNormal);
    std::uint8_t selected = color(Role::EditorSelected);
    TextPos s0 = std::min(cur_, anchor_), s1 = std::max(cur_, anchor_);
    std::vector<std::uint8_t> chars, attrs;
    for (int y = 0; y < size.y; ++y) {
        int ln = delta.y + y;
        // The row is blanked first, so cells behind the text and rows below the last line need no
        // further drawing.
        writeChar(0, y, ' ', normal, size.x);
        if (ln >= lineCount()) continue;
        const std::string& s = lines_[static_cast<std::size_t>(ln)].text;
        chars.clear();
        attrs.clear();
        std::size_t p = 0;
        // The cells are built from the line's first character even when scrolled right, since tabs
        // and multi-byte characters make a column depend on what comes before it. Building stops
        // at the right edge, which bounds the work on long lines.
        while (p < s.size() && static_cast<int>(chars.size()) < delta.x + size.x) {
            std::size_t n = nextChar(ln, p);
            // The selection includes its start and excludes its end, so with cursor and anchor
            // equal no cell is highlighted.
            bool sel = TextPos{ln, p} >= s0 && TextPos{ln, p} < s1;
            std::uint8_t a = sel ? selected : normal;
            if (s[p] == '\t') {
                std::size_t to = (chars.size() / kTabSize + 1) * kTabSize;
                while (chars.size() < to) chars.push_back(' '), attrs.push_back(a);
            } else {
                chars.push_back(utf8_ ? utf8CharToCp437(std::string_view(s).substr(p, n - p))
                                      : static_cast<std::uint8_t>(s[p]));
                attrs.push_back(a);
            }
            p = n;
        }
        // A selection that runs past the line end shows on one cell more.
        if (ln >= s0.line && ln < s1.line) chars.push_back(' '), attrs.push_back(selected);
        for (int x = 0; x < size.x; ++x) {
            std::size_t i = static_cast<std::size_t>(delta.x + x);
            if (i >= chars.size()) break;
            writeChar(x, y, chars[i], attrs[i]);
        }
    }
}

void Editor::handleEvent(Event& ev) {
    View::handleEvent(ev);
    if (ev.what == kEvKeyDown) {
        // Ctrl+Q is a prefix: the next key is F or A, with or without Ctrl (codes 6 and 1). Any
        // other key ends the prefix and is swallowed, so it is not typed into the text.
        if (ctrlQ_) {
            ctrlQ_ = false;
            std::uint8_t c = upper(ev.charCode());
            if (c == 'F' || c == 6)
                find();
            else if (c == 'A' || c == 1)
                replace();
            clearEvent(ev);
            return;
        }
        bool sel = ev.shiftDown();
        // One row less than the view, so a line of the old page stays visible.
        int page = std::max(1, size.y - 1);
        auto moveTo = [&](TextPos p) { setCursorPos(p, sel); };
        auto vertical = [&](int lines) {
            // The column where a run of vertical moves began. Going from column 20 over a line of
            // 5 characters shows the cursor at 5, and the next long line puts it back at 20.
            if (wantColumn_ < 0) wantColumn_ = cursorLocation().x;
            int ln = std::clamp(cur_.line + lines, 0, lineCount() - 1);
            int keep = wantColumn_;
            // Paging scrolls the view by as many lines as the cursor moves, so the cursor keeps
            // its row where the text allows. This has to precede setCursorPos, which would
            // otherwise scroll only as far as the cursor needs.
            if (std::abs(lines) > 1)
                delta.y = std::clamp(delta.y + lines, 0, std::max(0, lineCount() - 1));
            setCursorPos({ln, byteAtColumn(ln, keep)}, sel);
            // setCursorPos forgets the wanted column, so it is put back after the move.
            wantColumn_ = keep;
        };
        switch (ev.keyCode) {
            case keys::kLeft:
                if (cur_.byte > 0)
                    moveTo({cur_.line, prevChar(cur_.line, cur_.byte)});
                else if (cur_.line > 0)
                    moveTo({cur_.line - 1,
                            lines_[static_cast<std::size_t>(cur_.line - 1)].text.size()});
                break;
            case keys::kRight:
                if (cur_.byte < lines_[static_cast<std::size_t>(cur_.line)].text.size())
                    moveTo({cur_.line, nextChar(cur_.line, cur_.byte)});
                else if (cur_.line + 1 < lineCount())
                    moveTo({cur_.line + 1, 0});
                break;
            case keys::kUp:
                vertical(-1);
                break;
            case keys::kDown:
                vertical(1);
                break;
            case keys::kPgUp:
                vertical(-page);
                break;
            case keys::kPgDn:
                vertical(page);
                break;
            case keys::kHome:
                moveTo({cur_.line, 0});
                break;
            case keys::kEnd:
                moveTo({cur_.line, lines_[static_cast<std::size_t>(cur_.line)].text.size()});
                break;
            case keys::kCtrlHome:
            case keys::kCtrlPgUp:
                moveTo({0, 0});
                break;
            case keys::kCtrlEnd:
            case keys::kCtrlPgDn:
                moveTo(endPos());
                break;
            case keys::kCtrlLeft:
                moveTo(wordLeft(cur_));
                break;
            case keys::kCtrlRight:
                moveTo(wordRight(cur_));
                break;
            case keys::kIns:
                insertMode = !insertMode;
                update();
                break;
            case keys::kEnter:
                newLine();
                break;
            case keys::kBackspace:
                deleteChar(true);
                break;
            case keys::kDel:
                deleteChar(false);
                break;
            case keys::kTab:
                typeChar('\t');
                break;
            case keys::kShiftDel:
                cut();
                break;
            case keys::kCtrlIns:
                copy();
                break;
            case keys::kShiftIns:
                paste();
                break;
            case keys::kCtrlDel:
                clearSelection();
                break;
            case keys::kAltBackspace:
                undo();
                break;
            default: {
                std::uint16_t k = ev.keyCode;
                // Control codes that match nothing here leave through the return without clearing
                // the event, so it stays available to other handlers.
                if (k == keys::ctrl('Y'))
                    deleteLine();
                else if (k == keys::ctrl('U'))
                    undo();
                else if (k == keys::ctrl('L'))
                    searchAgain();
                else if (k == keys::ctrl('Q'))
                    ctrlQ_ = true;
                else if (ev.charCode() >= 0x20 && ev.charCode() != 0x7F)
                    typeChar(ev.charCode());
                else
                    return;
            }
        }
        clearEvent(ev);
    } else if (ev.what == kEvCommand) {
        switch (ev.command) {
            case kCmCut:
                cut();
                break;
            case kCmCopy:
                copy();
                break;
            case kCmPaste:
                paste();
                break;
            case kCmUndo:
                undo();
                break;
            case kCmClear:
                clearSelection();
                break;
            case kCmFind:
                find();
                break;
            case kCmReplaceText:
                replace();
                break;
            case kCmSearchAgain:
                searchAgain();
                break;
            default:
                return;
        }
        clearEvent(ev);
    } else if (ev.what & (kEvMouseDown | kEvMouseMove | kEvMouseUp)) {
        // A click puts the cursor there; moving with the button held
        // selects from where the click was.
        if (ev.what == kEvMouseDown) dragging_ = true;
        // Moves and releases count only after a press that this view received, so a drag begun
        // elsewhere does not change the selection.
        if (!dragging_) return;
        Point p = makeLocal(ev.where);
        // p.y may lie outside the view during a drag. Dragging one row above the top gives line
        // delta.y - 1, and update() then scrolls there.
        int ln = std::clamp(delta.y + p.y, 0, lineCount() - 1);
        bool extend = ev.what != kEvMouseDown || ev.shiftDown();
        setCursorPos({ln, byteAtColumn(ln, std::max(0, delta.x + p.x))}, extend);
        if (ev.what == kEvMouseUp) dragging_ = false;
        clearEvent(ev);
    } else if (ev.what == kEvMouseWheel) {
        delta.y = std::clamp(delta.y + 3 * ev.wheel, 0, std::max(0, lineCount() - 1));
        int ln = std::clamp(cur_.line, delta.y,
                            std::max(delta.y, std::min(lineCount() - 1, delta.y + size.y - 1)));
        setCursorPos({ln, byteAtColumn(ln, cursorLocation().x)}, false);
        clearEvent(ev);
    } else if (ev.what == kEvBroadcast && ev.command == kCmScrollBarChanged) {
        // A scroll bar moves the view and leaves the cursor where it is in the text; the next
        // cursor move or edit scrolls back to it. When the bar already equals the offset, as after
        // update() has set it, there is nothing to do.
        if (ev.infoPtr && ev.infoPtr == vScrollBar && vScrollBar->value != delta.y) {
            delta.y = vScrollBar->value;
            drawView();
        } else if (ev.infoPtr && ev.infoPtr == hScrollBar && hScrollBar->value != delta.x) {
            delta.x = hScrollBar->value;
            drawView();
        }
    }
}

// ------------------------------------------------------------ FileEditor --

FileEditor::FileEditor(const Rect& bounds, ScrollBar* h, ScrollBar* v, Indicator* ind,
                       std::string_view aName)
    : Editor(bounds, h, v, ind) {
    if (!aName.empty()) {
        fileName = dos::fExpand(aName);
        // A failed load does not stop the construction. It is remembered in isValid, which valid()
        // returns for kCmValid.
        isValid = loadFile();
    }
}

CommandSet FileEditor::editorCommands() const {
    CommandSet s = Editor::editorCommands();
    s.enableCmd(kCmSave);
    s.enableCmd(kCmSaveAs);
    return s;
}

bool FileEditor::loadFile() {
    dos::File f;
    int rc = f.open(fileName, dos::OpenMode::Read);
    if (rc == dos::kFileNotFound) {
        // A new file: an empty text, created when it is saved.
        setText("");
        return true;
    }
    EditorDialogInfo info;
    info.fileName = fileName;
    if (rc != dos::kOk) {
        editorDialog(EditorDialog::ReadError, info);
        return false;
    }
    std::int64_t size = f.size();
    // The text must fit in memory, as the layer reports it (tests inject a
    // small figure).
    if (size > kEditorMaxBytes || size > dos::largestFreeBlock()) {
        f.close();
        editorDialog(EditorDialog::OutOfMemory, info);
        return false;
    }
    // A negative size is treated as zero, so no huge buffer is requested and the text is simply
    // empty.
    std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), '\0');
    std::size_t got = 0;
    if (!bytes.empty() && f.read(bytes.data(), bytes.size(), got) != dos::kOk) {
        f.close();
        editorDialog(EditorDialog::ReadError, info);
        return false;
    }
    // Cut to what was really read, so that no zero bytes are left at the end of the text.
    bytes.resize(got);
    f.close();
    setText(bytes);
    return true;
}

bool FileEditor::saveFile() {
    EditorDialogInfo info;
    info.fileName = fileName;
    std::string bytes = text();
    dos::File f;
    bool exists = dos::fileExists(fileName);
    int rc = exists ? f.open(fileName, dos::OpenMode::ReadWrite) : f.create(fileName);
    if (rc != dos::kOk) {
        editorDialog(EditorDialog::CreateError, info);
        return false;
    }
    // The file is rewritten in place, so it keeps its host name, mode and
    // links; a text that grows is written only when the disk has room for
    // the growth, so a full disk never leaves a file half old, half new.
    std::int64_t old = f.size();
    if (static_cast<std::int64_t>(bytes.size()) > old) {
        dos::PathParts p = dos::splitPath(fileName);
        // Only the growth has to fit, since the old contents are overwritten: from 1000 to 1500
        // bytes needs 500 free.
        std::int64_t need = static_cast<std::int64_t>(bytes.size()) - old;
        if (dos::diskFree(p.dir) < need) {
            f.close();
            editorDialog(EditorDialog::WriteError, info);
            return false;
        }
    }
    std::size_t written = 0;
    // The file is cut only after the full write, when the position is at the end of the new text;
    // this drops the old tail when the text became shorter. The first step that fails skips the
    // rest.
    bool ok = f.seek(0) == dos::kOk && f.write(bytes.data(), bytes.size(), written) == dos::kOk &&
              written == bytes.size() && f.truncate() == dos::kOk;
    // close() stands before `ok`, so the file is closed after a failed write too, and an error on
    // closing counts as a failed save.
    ok = f.close() == dos::kOk && ok;
    if (!ok) {
        editorDialog(EditorDialog::WriteError, info);
        return false;
    }
    modified = false;
    if (indicator) indicator->setValue(cursorLocation(), false);
    return true;
}

bool FileEditor::saveAs() {
    EditorDialogInfo info;
    info.fileName = fileName;
    if (editorDialog(EditorDialog::SaveAs, info) == kCmCancel || info.fileName.empty())
        return false;
    std::string old = fileName;
    // saveFile() works on fileName, so the new name is set first and the old one is put back if
    // writing fails.
    fileName = dos::fExpand(info.fileName);
    if (!saveFile()) {
        fileName = old;
        return false;
    }
    // The window's title shows the file name, which has just changed.
    if (auto* w = dynamic_cast<Window*>(owner)) w->drawView();
    return true;
}

bool FileEditor::save() {
    return fileName.empty() ? saveAs() : saveFile();
}

void FileEditor::handleEvent(Event& ev) {
    // The save commands are taken here, because the base editor leaves commands it does not know
    // uncleared.
    if (ev.what == kEvCommand && (ev.command == kCmSave || ev.command == kCmSaveAs)) {
        if (ev.command == kCmSave)
            save();
        else
            saveAs();
        clearEvent(ev);
        return;
    }
    Editor::handleEvent(ev);
}

bool FileEditor::valid(std::uint16_t command) {
    if (command == kCmValid) return isValid;
    if (!modified || command == kCmCancel) return true;
    // Only closing and quitting ask about changes; other commands pass even when the text is
    // modified.
    if (command != kCmClose && command != kCmQuit) return true;
    EditorDialogInfo info;
    info.fileName = fileName;
    std::uint16_t answer = editorDialog(
        fileName.empty() ? EditorDialog::SaveUntitled : EditorDialog::SaveModify, info);
    // If the save fails or its name dialog is cancelled, the result is false and the window stays
    // open with its text.
    if (answer == kCmYes) return save();
    if (answer == kCmNo) {
        // The changes are given up, so a second valid() call on the way out does not ask again.
        modified = false;
        return true;
    }
    return false;
}

// ------------------------------------------------------------ EditWindow --

EditWindow::EditWindow(const Rect& bounds, std::string_view fileName, int aNumber)
    : Window(bounds, "", aNumber) {
    options |= kOfTileable;
    // The status and the horizontal bar share the bottom frame.
    auto* h = make<ScrollBar>(Rect(18, size.y - 1, size.x - 2, size.y));
    h->growMode = kGfGrowLoY | kGfGrowHiX | kGfGrowHiY;
    ScrollBar* v = standardScrollBar(kSbVertical);
    // The indicator takes columns 2 to 15 and the bar begins at 18, so two cells of frame stay
    // between them.
    auto* ind = make<Indicator>(Rect(2, size.y - 1, 16, size.y));
    Rect r = getExtent();
    r.grow(-1, -1);
    // Made last, because the editor's constructor already reports to the bars and the indicator.
    // The rectangle is one cell smaller on each side to leave the frame free.
    editor = make<FileEditor>(r, h, v, ind, fileName);
}

const std::string& EditWindow::getTitle() const {
    auto& self = const_cast<EditWindow&>(*this);
    if (!title.empty()) return title;  // a title the owner gave stays
    // Looked up at each call, so a name given by save-as shows at the next redraw. It is stored in
    // a member because the method returns a reference that must outlive the call.
    self.shownTitle_ = editor && !editor->fileName.empty() ? editor->fileName : "Untitled";
    return shownTitle_;
}

}  // namespace ui
