// The application: menu bar on row 0, desktop on rows 1 to 23, status line
// on row 24, and the event loop.
//
// Use: derive, override initMenuBar and initStatusLine (and handleEvent for
// the program's commands), call init() once, then run(). run() ends when a
// kCmQuit command reaches the application; posting it (postCommand) is how
// a program ends itself.
//
// The loop takes posted events first, then input from the screen (keys as
// BIOS codes, mouse events). Before it waits for input it repaints every
// view into the cell buffer, places the cursor, brings the status line up
// to the current help context, calls the idle hook and flushes the screen.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "platform/screen/screen.h"
#include "platform/ui/menu.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace ui {

class Background : public View {
  public:
    Background(const Rect& bounds, std::uint8_t pattern);
    void draw() override;
    std::uint8_t pattern;
};

class Desktop : public Group {
  public:
    explicit Desktop(const Rect& bounds);
    void handleEvent(Event& ev) override;
    Background* background = nullptr;
};

class Application : public Group {
  public:
    Application();
    ~Application() override;

    // Builds desktop, menu bar and status line through the builders below.
    void init();
    // Runs the event loop until kCmQuit; returns kCmQuit.
    std::uint16_t run();

    void handleEvent(Event& ev) override;
    std::uint16_t getHelpCtx() const override;

    virtual std::unique_ptr<MenuBar> initMenuBar(const Rect& r);
    virtual std::unique_ptr<StatusLine> initStatusLine(const Rect& r);
    virtual std::unique_ptr<Desktop> initDesktop(const Rect& r);
    // Called before every wait for input.
    virtual void idle();

    // Queues an event; posted events are read before input.
    void putEvent(const Event& ev);
    // The next event (blocking): posted ones first, then input.
    void getEvent(Event& ev);

    // Runs a dialog modally on the desktop: fills it from `data` (if given),
    // runs it and, unless it ended with kCmCancel, reads `data` back (the
    // texts it held are wiped first). The
    // dialog is destroyed afterwards. Returns the ending command.
    std::uint16_t executeDialog(std::unique_ptr<Dialog> d, DataRecord* data);
    // Inserts `w` into the desktop when it is valid, else destroys it and
    // returns nullptr.
    Window* insertWindow(std::unique_ptr<Window> w);

    // Repaints the whole screen into the cell buffer and places the cursor.
    void redraw();
    // The help context the status line follows: that of the highlighted
    // menu item while a menu is open, else that of the focused view.
    std::uint16_t currentHelpCtx() const;

    // An idle hook besides idle() (e.g. for a clock); empty by default.
    std::function<void()> idleHook;

    Desktop* desktop = nullptr;
    MenuBar* menuBar = nullptr;
    StatusLine* statusLine = nullptr;

    // Input: by default the screen's (screen::waitInput). Tests hand in a
    // source of their own; when it has no more input, every modal loop ends
    // with kCmCancel and run() with kCmQuit, so a test never hangs.
    using InputSource = std::function<std::optional<screen::InputEvent>()>;
    void setInputSource(InputSource source) {
        source_ = std::move(source);
        inputEnded_ = false;
    }
    bool inputEnded() const { return inputEnded_; }

    // The menu view that is open (for the status line's help context).
    MenuView* openMenu = nullptr;

    // Reads the next input event straight from the input source, without
    // posted events, status-line keys or repainting (for prompts that must
    // not let anything else run). False when the input has ended.
    bool readEvent(Event& ev) { return readInput(ev); }

  private:
    bool readInput(Event& ev);
    void translateInput(const screen::InputEvent& in, Event& ev);

    std::deque<Event> pending_;
    InputSource source_;
    bool inputEnded_ = false;
    bool initDone_ = false;
};

// The running application (the last one constructed), or nullptr.
Application* application();
// Posts a command to the running application's queue.
void postCommand(std::uint16_t cmd, void* info = nullptr);

}  // namespace ui
