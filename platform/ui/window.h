// Windows and dialogs.
//
// A window is a group with a frame (title, number, close and zoom icons,
// resize corner), a palette (blue, cyan, grey) and window flags that say
// what the user may do with it through the frame and the keyboard. A
// dialog is a grey window that ends modally with a command: kCmOK, kCmCancel,
// kCmYes or kCmNo from its buttons, kCmCancel from Esc, and Enter presses
// its default button.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/scroll_bar.h"
#include "platform/ui/view.h"

namespace ui {

// Window flags (Window::flags).
constexpr std::uint8_t kWfMove = 0x01;
constexpr std::uint8_t kWfGrow = 0x02;
constexpr std::uint8_t kWfClose = 0x04;
constexpr std::uint8_t kWfZoom = 0x08;

// Window numbers.
constexpr int kWnNoNumber = 0;

// Options of standardScrollBar.
constexpr std::uint16_t kSbHorizontal = 0x0000;
constexpr std::uint16_t kSbVertical = 0x0001;
constexpr std::uint16_t kSbHandleKeyboard = 0x0002;

class Window;

class Frame : public View {
  public:
    explicit Frame(const Rect& bounds);
    void draw() override;
    void handleEvent(Event& ev) override;
};

class Window : public Group {
  public:
    Window(const Rect& bounds, std::string title, int number);

    void handleEvent(Event& ev) override;
    void setState(std::uint16_t flag, bool enable) override;
    void sizeLimits(Point& min, Point& max) const override;
    bool ownsPalette() const override { return true; }
    WindowPalette paletteKind() const override { return palette; }

    // Asks valid(kCmClose) and destroys the window when it agrees.
    virtual void close();
    virtual void zoom();
    virtual const std::string& getTitle() const { return title; }

    // A scroll bar on the right frame (vertical) or the bottom frame
    // (horizontal), inserted into the window.
    ScrollBar* standardScrollBar(std::uint16_t opts);

    Frame* frame = nullptr;
    std::string title;
    int number = kWnNoNumber;
    std::uint8_t flags = kWfMove | kWfGrow | kWfClose | kWfZoom;
    WindowPalette palette = WindowPalette::Blue;
    Rect zoomRect;
};

class Dialog : public Window {
  public:
    Dialog(const Rect& bounds, std::string title);

    void handleEvent(Event& ev) override;
    bool valid(std::uint16_t command) override;
};

}  // namespace ui
