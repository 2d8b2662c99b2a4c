// The file editor: a text view with cursor keys, selection, the clipboard,
// undo, find and replace, and the file editor that loads and saves a file
// through the DOS layer.
//
// Text. A document is a list of lines, each with its own line end as read
// ("\r\n", "\n", "\r", or none for the last line), so a saved file keeps
// every line end it had; a new line gets the file's first line end, or
// CR LF in a file that has none. A file that is valid UTF-8 with characters
// beyond ASCII is edited as UTF-8: each character shows through code page
// 437, the cursor and Delete and Backspace move over whole characters, a
// typed code page 437 character is stored as its UTF-8 form, and every
// character not touched is saved as the bytes read. Any other file is code
// page 437, one byte a character. Tabs show to the next eighth column.
//
// Keys. Arrows, Home and End (line), PgUp, PgDn, Ctrl+Home and Ctrl+End
// (start and end of the text), Ctrl+PgUp and Ctrl+PgDn (the same),
// Ctrl+Left and Ctrl+Right (words); with Shift they extend the selection.
// Ins toggles insert and overwrite, Enter breaks the line and indents the
// new line as the old one (auto-indent), Delete, Backspace, Ctrl+Y deletes
// the line, Tab inserts a tab. Shift+Del cuts, Ctrl+Ins copies, Shift+Ins
// pastes, Ctrl+Del clears the selection; Ctrl+U and Alt+Backspace undo;
// Ctrl+Q F finds, Ctrl+Q A replaces, Ctrl+L searches again. A click puts
// the cursor, dragging with the button held selects, the wheel scrolls. The same work
// comes as the commands kCmCut, kCmCopy, kCmPaste, kCmClear, kCmUndo,
// kCmFind, kCmReplaceText, kCmSearchAgain and (file editor) kCmSave, which
// the editor enables while it has the focus.
//
// Dialogs. The editor asks through the editor dialog hook (find and
// replace texts, save prompts, errors). Until a program sets it, the hook
// answers kCmCancel to everything; standardEditorDialog is the framework's
// set of standard dialogs, which the shell installs at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/window.h"

namespace ui {

// ------------------------------------------------------- editor dialogs --

enum class EditorDialog {
    OutOfMemory,
    ReadError,
    WriteError,
    CreateError,
    SaveModify,
    SaveUntitled,
    SaveAs,
    Find,
    SearchFailed,
    Replace,
    ReplacePrompt,
};

// Find and replace options.
constexpr std::uint16_t kEfCaseSensitive = 0x0001;
constexpr std::uint16_t kEfWholeWordsOnly = 0x0002;
constexpr std::uint16_t kEfPromptOnReplace = 0x0004;
constexpr std::uint16_t kEfReplaceAll = 0x0008;
constexpr std::uint16_t kEfDoReplace = 0x0010;

// What the find and replace dialogs edit; kept for the whole program, so
// "search again" repeats the last search in any editor.
struct FindReplace {
    std::string find;     // code page 437, as typed
    std::string replace;  // code page 437, as typed
    std::uint16_t options = kEfPromptOnReplace;
};
FindReplace& editorFindState();

struct EditorDialogInfo {
    std::string fileName;         // the file concerned (SaveAs: the new name)
    FindReplace* find = nullptr;  // Find, Replace
    Point where;                  // ReplacePrompt: the cursor on the screen
};

using EditorDialogHook = std::function<std::uint16_t(EditorDialog, EditorDialogInfo&)>;
void setEditorDialog(EditorDialogHook hook);
// Asks through the hook that is set.
std::uint16_t editorDialog(EditorDialog kind, EditorDialogInfo& info);
// The standard dialogs: message boxes for the errors and prompts, the Find
// and Replace dialogs, a file dialog for SaveAs.
std::uint16_t standardEditorDialog(EditorDialog kind, EditorDialogInfo& info);

// Empties the clipboard all editors share (a test or fuzz run that starts
// each case afresh).
void clearClipboard();

// ----------------------------------------------------------------- text --

struct TextLine {
    std::string text;  // bytes, without the line end
    std::string eol;   // the line end as read
};
using TextChunk = std::vector<TextLine>;  // pieces; the last one's eol is unused

struct TextPos {
    int line = 0;
    std::size_t byte = 0;  // always on a character boundary
    friend bool operator==(const TextPos&, const TextPos&) = default;
    friend auto operator<=>(const TextPos&, const TextPos&) = default;
};

// The status of an editor: line and column of the cursor and the modified
// mark, on the bottom frame of its window.
class Indicator : public View {
  public:
    explicit Indicator(const Rect& bounds);
    void draw() override;
    void setValue(Point location, bool modified);
    Point location;  // 0-based column and line
    bool modified = false;
};

class Editor : public View {
  public:
    Editor(const Rect& bounds, ScrollBar* hScrollBar, ScrollBar* vScrollBar, Indicator* indicator);

    void draw() override;
    void handleEvent(Event& ev) override;
    void setState(std::uint16_t flag, bool enable) override;
    void changeBounds(const Rect& bounds) override;

    // The text. setText takes the bytes of a file (and judges its
    // encoding and line ends); text() gives the bytes to save.
    void setText(std::string_view bytes);
    std::string text() const;
    int lineCount() const { return static_cast<int>(lines_.size()); }
    const TextLine& line(int i) const { return lines_.at(static_cast<std::size_t>(i)); }
    bool utf8() const { return utf8_; }
    const std::string& newLineEnd() const { return newLineEnd_; }

    // Cursor and selection.
    TextPos cursorPos() const { return cur_; }
    // Moves the cursor; with `select`, the selection runs from the anchor.
    void setCursorPos(TextPos p, bool select = false);
    bool hasSelection() const { return anchor_ != cur_; }
    std::string selectedText() const;  // the document's bytes
    // 0-based line and screen column of the cursor.
    Point cursorLocation() const;

    // Editing, as the keys do it. Text is in the document's encoding.
    void insertText(std::string_view bytes);  // replaces the selection
    void typeChar(std::uint8_t cp437);
    void newLine();
    void deleteChar(bool backwards);
    void deleteLine();
    bool undo();
    void cut();
    void copy();
    void paste();
    void clearSelection();
    // Finds find (kEfDoReplace: and replaces) from the cursor on; false
    // when nothing was found.
    bool doSearchReplace();
    void find();
    void replace();
    void searchAgain();

    bool modified = false;
    bool insertMode = true;
    bool autoIndent = true;
    Point delta;  // first column and line shown
    ScrollBar* hScrollBar;
    ScrollBar* vScrollBar;
    Indicator* indicator;

  protected:
    // The commands the editor enables while focused.
    virtual CommandSet editorCommands() const;

  private:
    struct UndoRecord {
        TextPos at;
        TextChunk removed, inserted;
        TextPos cursorBefore, anchorBefore;
        bool typing = false;
    };

    TextChunk extract(TextPos a, TextPos b) const;
    TextPos insertChunk(TextPos a, const TextChunk& c);
    void removeRange(TextPos a, TextPos b);
    // The one way the text changes: replaces [a, b) with c, records it for
    // undo (joining runs of typing) and leaves the cursor after it.
    void replaceRange(TextPos a, TextPos b, const TextChunk& c, bool typing = false);
    TextChunk chunkOf(std::string_view bytes) const;

    std::size_t nextChar(int line, std::size_t byte) const;
    std::size_t prevChar(int line, std::size_t byte) const;
    int columnOf(int line, std::size_t byte) const;
    std::size_t byteAtColumn(int line, int column) const;
    bool isWordChar(int line, std::size_t byte) const;
    TextPos wordLeft(TextPos p) const;
    TextPos wordRight(TextPos p) const;
    TextPos endPos() const;
    std::string toDocument(std::string_view cp437) const;
    bool matchAt(int line, std::size_t byte, const std::string& pat, std::uint16_t opts) const;
    bool findNext(const std::string& pat, std::uint16_t opts, TextPos& from, TextPos& to) const;
    void trackCursor();
    void update();

    std::vector<TextLine> lines_;
    std::vector<UndoRecord> undo_;
    TextPos cur_, anchor_;
    int wantColumn_ = -1;  // column kept while moving up and down
    bool utf8_ = false;
    std::string newLineEnd_ = "\r\n";
    bool ctrlQ_ = false;
    bool dragging_ = false;
};

// The maximum size of a file the editor loads.
constexpr std::int64_t kEditorMaxBytes = 64ll * 1024 * 1024;

class FileEditor : public Editor {
  public:
    // An empty name is an untitled text. A file that does not exist is an
    // empty text that saving creates.
    FileEditor(const Rect& bounds, ScrollBar* hScrollBar, ScrollBar* vScrollBar,
               Indicator* indicator, std::string_view fileName);

    void handleEvent(Event& ev) override;
    bool valid(std::uint16_t command) override;

    bool loadFile();
    // Writes the text to the file; on any failure says so through the
    // dialog hook and leaves the file and the text as they were.
    bool saveFile();
    // saveFile, or saveAs for an untitled text.
    bool save();
    bool saveAs();

    std::string fileName;  // full DOS path; empty while untitled
    bool isValid = true;

  protected:
    CommandSet editorCommands() const override;
};

class EditWindow : public Window {
  public:
    EditWindow(const Rect& bounds, std::string_view fileName, int number = kWnNoNumber);
    // The file's name, or "Untitled"; a title set in `title` is shown
    // instead, whatever file is edited.
    const std::string& getTitle() const override;

    FileEditor* editor = nullptr;

  private:
    std::string shownTitle_;
};

}  // namespace ui
