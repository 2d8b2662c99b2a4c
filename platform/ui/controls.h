// The controls of dialogs and windows: static and parameter texts, input
// lines, labels, radio buttons, check boxes and buttons.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/ui/view.h"

namespace ui {

// A text drawn in the view's rectangle. Words wrap at the right edge; "\r"
// or "\n" breaks a line; a line that begins with "\x03" is centred. Blanks
// at the start of a line are kept (texts position themselves with them).
// One row of a static text as it wraps: where it starts in the text, how
// many characters it shows, and whether it is centred (after a 03h).
struct TextRow {
    std::size_t start = 0, length = 0;
    bool centered = false;
};
// The rows a static text of `width` columns shows of `text`, at most
// `maxRows`: words wrap at blanks, a word wider than the row is cut, "\r"
// and "\n" end a row.
std::vector<TextRow> wrapText(std::string_view text, int width, int maxRows);

class StaticText : public View {
  public:
    StaticText(const Rect& bounds, std::string text);
    void draw() override;
    virtual std::string getText() const { return text_; }
    void setText(std::string text);

  protected:
    std::string text_;
};

// One argument of a parameter text.
using ParamArg = std::variant<long long, std::string>;

// printf-style formatting of `fmt` with `args`, for the conversions %d, %i,
// %u, %s, %c, %x and %% with the flag "-", a width and a precision
// ("%-5d", "%-9d", "%5d", "%-70s", "%5s", "%-12s", "%-3s"). A conversion
// without a matching argument, or with one of the other kind, prints
// nothing; an unknown conversion is copied as it stands. The result is cut
// to 255 characters.
std::string formatParams(std::string_view fmt, const std::vector<ParamArg>& args);

// A static text whose text is a format with arguments, formatted each time
// it draws.
class ParamText : public StaticText {
  public:
    ParamText(const Rect& bounds, std::string format);
    std::string getText() const override;
    void setArgs(std::vector<ParamArg> args);
    template <class... A>
    void setParams(A... a) {
        setArgs(std::vector<ParamArg>{toArg(a)...});
    }
    const std::vector<ParamArg>& args() const { return args_; }

  private:
    template <class T>
    static ParamArg toArg(T v) {
        if constexpr (std::is_convertible_v<T, std::string>)
            return ParamArg(std::string(v));
        else
            return ParamArg(static_cast<long long>(v));
    }
    std::vector<ParamArg> args_;
};

// A one-line text field of at most maxLen characters. When it is selected
// all its text is selected, so typing replaces it; Left, Right, Home, End,
// Backspace, Del, Ins (insert/overwrite), Ctrl+Y (clear) and Shift with
// Left, Right, Home and End (select) edit it. With a mask character it shows
// that character once for every character of its text (passwords). Its data value is its text.
class InputLine : public View {
  public:
    InputLine(const Rect& bounds, int maxLen);
    // A password line wipes what was typed into it.
    ~InputLine() override;

    void draw() override;
    void handleEvent(Event& ev) override;
    void setState(std::uint16_t flag, bool enable) override;
    void getData(DataRecord& rec) const override;
    std::size_t setData(const DataRecord& rec, std::size_t at) override;
    std::size_t dataCount() const override { return 1; }

    void setText(std::string_view text);  // cut to maxLen, selects all when focused
    const std::string& text() const { return data_; }
    void selectAll(bool enable);
    void setPasswordMask(char mask) { mask_ = mask; }
    // Called for a character typed that code page 437 lacks (nothing is
    // typed then); without it the key is passed over.
    std::function<void()> onCharacterMissing;
    char passwordMask() const { return mask_; }
    int maxLen() const { return maxLen_; }

    int curPos = 0;
    int firstPos = 0;
    int selStart = 0;
    int selEnd = 0;

  private:
    bool canScroll(int delta) const;
    void deleteSelect();
    void adjustFirst();

    std::string data_;
    int maxLen_;
    char mask_ = 0;
    bool overwrite_ = false;
    int anchor_ = -1;
};

// A "~X~" text naming a control: Alt+X (or X alone when the focused control
// does not take letters) and a click select the linked control; the label
// is highlighted while its control is focused.
class Label : public StaticText {
  public:
    Label(const Rect& bounds, std::string text, View* link);
    void draw() override;
    void handleEvent(Event& ev) override;
    View* link() const { return link_; }

  private:
    View* link_;
    bool light_ = false;
};

// Radio buttons and check boxes: a column (or several, when there are more
// items than rows) of "~X~" items. Up and Down move, Space presses, a hot
// letter (Alt+letter, or the letter alone when the focused view does not
// take it) moves to and presses its item, a click presses the item.
class Cluster : public View {
  public:
    Cluster(const Rect& bounds, std::vector<std::string> items);

    void handleEvent(Event& ev) override;
    void setState(std::uint16_t flag, bool enable) override;
    void getData(DataRecord& rec) const override;
    std::size_t setData(const DataRecord& rec, std::size_t at) override;
    std::size_t dataCount() const override { return 1; }

    virtual bool mark(int item) const = 0;
    virtual void press(int item) = 0;
    virtual void movedTo(int item) { (void)item; }
    // After setData: radio buttons put the cursor on their choice.
    virtual void valueChanged() {}
    int itemCount() const { return static_cast<int>(items_.size()); }
    const std::vector<std::string>& items() const { return items_; }

    std::uint16_t value = 0;
    int sel = 0;

  protected:
    void drawBox(const char* icon, std::uint8_t marker);
    int column(int item) const;
    int row(int item) const;
    int findSel(Point local) const;

    std::vector<std::string> items_;
};

// The value is the index of the chosen item.
class RadioButtons : public Cluster {
  public:
    using Cluster::Cluster;
    void draw() override;
    bool mark(int item) const override { return item == value; }
    void press(int item) override { value = static_cast<std::uint16_t>(item); }
    void movedTo(int item) override { value = static_cast<std::uint16_t>(item); }
    void valueChanged() override {
        if (value < itemCount()) sel = value;
    }
};

// The value has bit i set for every checked item i.
class CheckBoxes : public Cluster {
  public:
    using Cluster::Cluster;
    void draw() override;
    // Only the first 16 items have a bit; later ones show and do nothing.
    bool mark(int item) const override { return item >= 0 && item < 16 && ((value >> item) & 1); }
    void press(int item) override {
        if (item >= 0 && item < 16) value ^= static_cast<std::uint16_t>(1u << item);
    }
};

// Button flags.
constexpr std::uint8_t kBfNormal = 0x00;
constexpr std::uint8_t kBfDefault = 0x01;
constexpr std::uint8_t kBfLeftJust = 0x02;
constexpr std::uint8_t kBfBroadcast = 0x04;
constexpr std::uint8_t kBfGrabFocus = 0x08;

// A "~X~" button with its shadow, giving `command` when pressed (Space or
// Enter while focused, its hot letter, a click, or Enter in the dialog when
// it is the default button). The command is posted, or broadcast to the
// owner with kBfBroadcast. A button of a disabled command is drawn
// disabled and cannot be pressed.
class Button : public View {
  public:
    Button(const Rect& bounds, std::string title, std::uint16_t command, std::uint8_t flags);

    void draw() override;
    void handleEvent(Event& ev) override;
    void setState(std::uint16_t flag, bool enable) override;
    virtual void press();
    void makeDefault(bool enable);

    std::string title;
    std::uint16_t command;
    std::uint8_t flags;
    bool amDefault;
};

}  // namespace ui
