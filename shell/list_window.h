// The skeleton the shell's two list windows share, the directory window and
// the archive window: a path row and a column header over a list of listing
// lines, one or more totals rows under it, the scroll bar on the right
// frame; the marks of the lines (Space, Enter or a double click toggles the
// focused line, the Select menu's commands work on the whole list); and the
// focused line as the shell state keeps it.
//
// Each window says where its rows go, what they read and how its kind of
// line is marked (`MarkRules`); the skeleton knows no directory and no
// archive.
#pragma once

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/list_viewer.h"
#include "platform/ui/window.h"
#include "shell/select_menu.h"

namespace shell {

// The selected bytes as the shell state keeps them: a signed 32-bit total,
// which a larger sum leaves at its largest value instead of wrapping
// (directory and archive window alike).
inline std::int32_t selectedBytesField(std::uint64_t bytes) {
    return bytes > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(bytes);
}

// Shown when a listing stops early because memory runs short (directory and
// archive window alike).
constexpr std::string_view kLowMemoryText = "There is not enough memory for entire list";

// One line of text in a colour of the window's palette, cut to its width.
class WindowText : public ui::View {
  public:
    WindowText(const ui::Rect& bounds, ui::Role role);
    void draw() override;
    std::string text;

  private:
    ui::Role role_;
};

// What the skeleton asks of its list, whatever kind of line it holds.
class MarkableList : public ui::ListViewer {
  public:
    MarkableList(const ui::Rect& bounds, int numCols, ui::ScrollBar* vScrollBar)
        : ui::ListViewer(bounds, numCols, nullptr, vScrollBar) {}
    // The focused line, 0 for an empty list.
    virtual std::uint32_t focusedIndex() const = 0;
    // Toggles the mark of the focused line.
    virtual void toggleFocused() = 0;
    // Whether the command is one of the Select menu's for these lines.
    virtual bool offersSelectCommand(std::uint16_t command) const = 0;
    // Carries out one command of the Select menu; false when nothing changed.
    virtual bool selectCommand(std::uint16_t command) = 0;
};

// A list that owns its listing lines (anything with a `text`), shows each
// line's text unchanged and marks them by the rules of their kind.
template <class Lines>
class TextLineList : public MarkableList {
  public:
    TextLineList(const ui::Rect& bounds, int numCols, ui::ScrollBar* vScrollBar,
                 const MarkRules<Lines>& rules, Lines initial = Lines())
        : MarkableList(bounds, numCols, vScrollBar), lines(std::move(initial)), rules_(rules) {}

    std::string getText(int item, int maxLen) const override {
        if (item < 0 || static_cast<std::size_t>(item) >= lines.size() || maxLen <= 0)
            return std::string();
        return lines[static_cast<std::size_t>(item)].text.substr(0,
                                                                 static_cast<std::size_t>(maxLen));
    }
    std::uint32_t focusedIndex() const override {
        if (lines.empty()) return 0;
        return static_cast<std::uint32_t>(focused);
    }
    void toggleFocused() override { rules_.toggle(lines, focused); }
    bool offersSelectCommand(std::uint16_t command) const override {
        return isSelectMenuCommand(command, rules_);
    }
    bool selectCommand(std::uint16_t command) override {
        return selectMenuCommand(command, rules_, lines, *this);
    }
    // Focuses the saved line of the shell state, the first when the list
    // has become shorter (the saved index then becomes 0).
    void focusSaved(std::uint32_t& saved) {
        if (saved >= lines.size()) saved = 0;
        focusItemNum(saved);
    }
    // Takes the lines and shows them from the first.
    void newLines(Lines l) {
        lines = std::move(l);
        focused = 0;
        topItem = 0;
        setRange(static_cast<int>(lines.size()));
    }

    Lines lines;

  private:
    const MarkRules<Lines>& rules_;
};

// The rows of a list window: where they go, in window coordinates, and the
// formats of their texts.
struct ListWindowLayout {
    ui::Rect path, header, list, selection;
    // Rows under the selection totals (the archive's own totals).
    std::vector<ui::Rect> moreTotals;
    std::string_view pathFormat;  // the path is its one parameter
    // The column header over one and over two list columns.
    std::string_view headerOne, headerTwo;
    // The number of selected files and their bytes are its two parameters.
    std::string_view selectionFormat;
};

// The rows of one list window and the handling of its marks; the window
// owns one and builds it in its constructor.
class ListWindowRows {
  public:
    // Inserts into `window` its scroll bar, the path and header rows (in the
    // frame's icon colour), the list in one or two columns and the totals
    // rows (in the scroll bar's colour), in that order, and selects the list.
    template <class List>
    List* build(ui::Window& window, const ListWindowLayout& layout, bool twoColumns) {
        layout_ = &layout;
        ui::ScrollBar* bar = window.standardScrollBar(ui::kSbVertical | ui::kSbHandleKeyboard);
        path_ = window.insert(std::make_unique<WindowText>(layout.path, ui::Role::FrameIcon));
        header_ = window.insert(std::make_unique<WindowText>(layout.header, ui::Role::FrameIcon));
        header_->text = std::string(twoColumns ? layout.headerTwo : layout.headerOne);
        List* list = window.insert(std::make_unique<List>(layout.list, twoColumns ? 2 : 1, bar));
        selection_ = window.insert(
            std::make_unique<WindowText>(layout.selection, ui::Role::ScrollBarControls));
        for (const ui::Rect& r : layout.moreTotals)
            moreTotals_.push_back(
                window.insert(std::make_unique<WindowText>(r, ui::Role::ScrollBarControls)));
        list->select();
        window_ = &window;
        list_ = list;
        return list;
    }

    // The texts of the rows, drawn with the window: the path, the selection
    // totals as the shell state keeps them, and the texts of the rows under
    // them in the order of the layout.
    void setTexts(const std::string& path, std::uint32_t selCount, std::int32_t selBytes,
                  std::initializer_list<std::string> moreTotals = {});

    // The events of the marks: the list's announcement of a chosen line
    // toggles it, and the Select menu's commands its rules offer work on the
    // list. Such an event is consumed, and changes nothing unless
    // `marksEnabled`. True when the marks changed: the window then recounts
    // its totals and redraws.
    bool markEvent(ui::Event& ev, bool marksEnabled);

    std::uint32_t focusedIndex() const { return list_->focusedIndex(); }

  private:
    const ListWindowLayout* layout_ = nullptr;
    ui::Window* window_ = nullptr;
    WindowText* path_ = nullptr;
    WindowText* header_ = nullptr;
    WindowText* selection_ = nullptr;
    std::vector<WindowText*> moreTotals_;
    MarkableList* list_ = nullptr;
};

}  // namespace shell
