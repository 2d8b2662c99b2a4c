// List viewers: a focused item over a range of items in one or more
// columns, linked to scroll bars.
//
// Items run down the first column, then down the next one: with 18 rows
// and two columns a page holds 36 items. Each column is size.x / numCols + 1
// cells wide including its divider, and an item's text starts one cell
// right of the column's left edge. Keys: Up, Down, PgUp, PgDn, Home (top of
// the page), End (bottom of the page), Ctrl+PgUp (first), Ctrl+PgDn (last),
// and with several columns Left and Right (one column back or on). Space, a
// double click and (when chooseOnEnter is set) Enter announce the focused
// item as chosen: kCmListItemSelected is broadcast to the owner with the
// viewer as infoPtr and the item as infoLong.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/collection.h"
#include "platform/ui/scroll_bar.h"
#include "platform/ui/view.h"

namespace ui {

class ListViewer : public View {
  public:
    ListViewer(const Rect& bounds, int numCols, ScrollBar* hScrollBar, ScrollBar* vScrollBar);

    void draw() override;
    void handleEvent(Event& ev) override;
    void setState(std::uint16_t flag, bool enable) override;
    void changeBounds(const Rect& bounds) override;

    // The text of an item, at most maxLen characters.
    virtual std::string getText(int item, int maxLen) const = 0;
    virtual bool isSelected(int item) const { return item == focused; }
    // Announces `item` as chosen (see above).
    virtual void selectItem(int item);
    // Moves the focus to `item` (clamped to the range) and scrolls it into view.
    virtual void focusItem(int item);
    void focusItemNum(int item);
    void setRange(int range);
    void setTopItem(int item);

    int numCols;
    int topItem = 0;
    int focused = 0;
    int range = 0;
    bool chooseOnEnter = false;
    // Drawn on the first line of an empty list (nothing by default).
    std::string emptyText;
    ScrollBar* hScrollBar;
    ScrollBar* vScrollBar;
};

// A list viewer over a collection of texts that it owns; lines are drawn
// unchanged (cut to the column). Its data value is the focused index.
class ListBox : public ListViewer {
  public:
    ListBox(const Rect& bounds, int numCols, ScrollBar* vScrollBar);

    std::string getText(int item, int maxLen) const override;
    void getData(DataRecord& rec) const override;
    std::size_t setData(const DataRecord& rec, std::size_t at) override;
    std::size_t dataCount() const override { return 1; }

    // Takes the collection (nullptr empties the list); focuses item 0.
    void newList(std::unique_ptr<StringCollection> list);
    StringCollection* list() const { return list_.get(); }
    // Hands the collection back and leaves the list empty.
    std::unique_ptr<StringCollection> takeList();
    // After the caller changed the collection in place.
    void listChanged();

  private:
    std::unique_ptr<StringCollection> list_;
};

}  // namespace ui
