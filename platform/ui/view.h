// Views and groups: the building blocks of every screen.
//
// A view owns a rectangle of cells inside its owner group, draws itself
// with draw() and reacts to events in handleEvent(). A group holds views in
// front-to-back order (the last inserted is on top), keeps one of them
// current (focused), routes events, and draws its views back to front.
// Views write only through the clipped writers below, into the screen's cell
// buffer; the application repaints the whole tree before it waits for input,
// so a view never has to know what lies over it.
//
// Ownership: a group owns its views (std::unique_ptr); remove() hands one
// back, destroy() deletes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ui/commands.h"
#include "platform/ui/event.h"
#include "platform/ui/geometry.h"
#include "platform/ui/palette.h"

namespace ui {

class Group;

// State flags (View::state).
constexpr std::uint16_t kSfVisible = 0x0001;
constexpr std::uint16_t kSfCursorVis = 0x0002;
constexpr std::uint16_t kSfCursorIns = 0x0004;  // block cursor
constexpr std::uint16_t kSfShadow = 0x0008;
constexpr std::uint16_t kSfActive = 0x0010;
constexpr std::uint16_t kSfSelected = 0x0020;
constexpr std::uint16_t kSfFocused = 0x0040;
constexpr std::uint16_t kSfDragging = 0x0080;
constexpr std::uint16_t kSfDisabled = 0x0100;
constexpr std::uint16_t kSfModal = 0x0200;
constexpr std::uint16_t kSfExposed = 0x0800;

// Option flags (View::options).
constexpr std::uint16_t kOfSelectable = 0x0001;
constexpr std::uint16_t kOfTopSelect = 0x0002;
constexpr std::uint16_t kOfFirstClick = 0x0004;
constexpr std::uint16_t kOfFramed = 0x0008;
constexpr std::uint16_t kOfPreProcess = 0x0010;
constexpr std::uint16_t kOfPostProcess = 0x0020;
constexpr std::uint16_t kOfBuffered = 0x0040;
constexpr std::uint16_t kOfTileable = 0x0080;
constexpr std::uint16_t kOfCenterX = 0x0100;
constexpr std::uint16_t kOfCenterY = 0x0200;
constexpr std::uint16_t kOfCentered = kOfCenterX | kOfCenterY;
constexpr std::uint16_t kOfValidate = 0x0400;

// Grow modes (View::growMode): which edges follow the owner's bottom-right
// corner when the owner changes size.
constexpr std::uint8_t kGfGrowLoX = 0x01;
constexpr std::uint8_t kGfGrowLoY = 0x02;
constexpr std::uint8_t kGfGrowHiX = 0x04;
constexpr std::uint8_t kGfGrowHiY = 0x08;
constexpr std::uint8_t kGfGrowAll = 0x0F;
// Relative growth keeps its classic value; the screen is always 80 x 25, so
// the desktop never changes size and nothing grows relative to it.
constexpr std::uint8_t kGfGrowRel = 0x10;

// Help contexts.
constexpr std::uint16_t kHcNoContext = 0;
constexpr std::uint16_t kHcDragging = 1;

// Data records: the values of a dialog's controls in control (insertion)
// order. Clusters give a 16-bit word, input lines their text, list boxes
// their focused index as a word.
using DataValue = std::variant<std::uint16_t, std::string>;
using DataRecord = std::vector<DataValue>;
// Wipes every text of a record (one may be a password) and empties it.
void wipeTexts(DataRecord& data);

class View {
  public:
    explicit View(const Rect& bounds);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    virtual void draw();
    virtual void handleEvent(Event& ev);
    // The view's help context; a group answers that of its focused view
    // when it has one other than kHcNoContext.
    virtual std::uint16_t getHelpCtx() const;
    // Asked before a modal view ends with `command` and before a window
    // closes; false keeps it open.
    virtual bool valid(std::uint16_t command);

    // Data records. getData appends this view's values; setData takes them
    // from `rec` starting at index `at` and returns the index after them. A
    // value of the wrong kind or a record that ends early is skipped.
    virtual void getData(DataRecord& rec) const;
    virtual std::size_t setData(const DataRecord& rec, std::size_t at);
    // How many values getData appends.
    virtual std::size_t dataCount() const { return 0; }

    virtual void setState(std::uint16_t flag, bool enable);
    bool getState(std::uint16_t flag) const { return (state & flag) == flag; }

    // Modal execution (groups run a loop; a plain view returns kCmCancel).
    virtual std::uint16_t execute();
    virtual void endModal(std::uint16_t command);

    virtual void changeBounds(const Rect& bounds);
    virtual void sizeLimits(Point& min, Point& max) const;
    // Called on the owner's resize.
    void calcBounds(Rect& bounds, Point delta) const;

    // Geometry: origin relative to the owner.
    Rect getBounds() const { return Rect(origin, origin + size); }
    Rect getExtent() const { return Rect(0, 0, size.x, size.y); }
    void locate(const Rect& bounds);
    void moveTo(int x, int y);
    void growTo(int x, int y);
    Point makeGlobal(Point local) const;
    Point makeLocal(Point global) const;
    bool mouseInView(Point global) const;
    bool containsMouse(const Event& ev) const { return mouseInView(ev.where); }
    // The view's rectangle in whole-screen coordinates, cut by its owners.
    Rect clipRect() const;

    // Focus and visibility.
    void select();
    void focus() { select(); }
    void show();
    void hide();
    bool isVisibleChain() const;
    bool focused() const { return getState(kSfFocused); }

    // Cursor, in view coordinates; shown where the focused view puts it
    // while its kSfCursorVis is set.
    void setCursor(int x, int y);
    void showCursor() { setState(kSfCursorVis, true); }
    void hideCursor() { setState(kSfCursorVis, false); }
    void normalCursor() { setState(kSfCursorIns, false); }
    void blockCursor() { setState(kSfCursorIns, true); }

    // Drawing, in view coordinates, clipped to the view and its owners.
    void writeChar(int x, int y, std::uint8_t ch, std::uint8_t attr, int count = 1);
    void writeStr(int x, int y, std::string_view cp437, std::uint8_t attr);
    // A "~X~" text: the marked characters in `hot`, the others in `normal`.
    void writeCStr(int x, int y, std::string_view tildeText, std::uint8_t normal, std::uint8_t hot);
    void setAttr(int x, int y, std::uint8_t attr, int count = 1);
    // Says that the view changed. The application repaints every view
    // before it waits for input, so nothing has to be drawn at once; views
    // call it where the classic frameworks redraw.
    void drawView();
    // The colour of a role in the palette of the enclosing window (or the
    // application's when there is none).
    std::uint8_t color(Role r) const;
    virtual bool ownsPalette() const { return false; }
    virtual WindowPalette paletteKind() const { return WindowPalette::Gray; }

    // Events.
    void clearEvent(Event& ev);
    // Queues an event for the event loop (commands posted this way reach the
    // focused chain like a key's command).
    void putEvent(const Event& ev);
    // Reads the next event from the application's loop (blocking).
    void getEvent(Event& ev);
    bool commandEnabled(std::uint16_t cmd) const { return ui::commandEnabled(cmd); }

    Group* owner = nullptr;
    Point origin;
    Point size;
    Point cursor;
    std::uint16_t state = kSfVisible;
    std::uint16_t options = 0;
    std::uint16_t eventMask = kEvMouseDown | kEvKeyDown | kEvCommand;
    std::uint8_t growMode = 0;
    std::uint16_t helpCtx = kHcNoContext;
};

// Sends `ev` built from the arguments straight to `receiver`'s handleEvent
// and returns the infoPtr of the event when a view cleared it (the view that
// answered), or nullptr.
void* message(View* receiver, std::uint16_t what, std::uint16_t command, void* infoPtr = nullptr,
              long infoLong = 0);

class Group : public View {
  public:
    explicit Group(const Rect& bounds);
    ~Group() override;

    void draw() override;
    void handleEvent(Event& ev) override;
    std::uint16_t getHelpCtx() const override;
    bool valid(std::uint16_t command) override;
    void getData(DataRecord& rec) const override;
    std::size_t setData(const DataRecord& rec, std::size_t at) override;
    std::size_t dataCount() const override;
    void setState(std::uint16_t flag, bool enable) override;
    std::uint16_t execute() override;
    void endModal(std::uint16_t command) override;
    void changeBounds(const Rect& bounds) override;

    // Inserts `v` on top of the others and returns it; a selectable visible
    // view becomes current unless the group already has a current view and
    // `select` is false.
    View* insert(std::unique_ptr<View> v);
    template <class T>
    T* insert(std::unique_ptr<T> v) {
        return static_cast<T*>(insert(std::unique_ptr<View>(std::move(v))));
    }
    // Inserts `v` just behind `before` (nullptr: on top).
    View* insertBefore(std::unique_ptr<View> v, View* before);
    template <class T, class... Args>
    T* make(Args&&... args) {
        return insert(std::make_unique<T>(std::forward<Args>(args)...));
    }
    // Takes `v` out of the group and hands it back (nullptr if not a member).
    std::unique_ptr<View> remove(View* v);
    // Removes and deletes `v`.
    void destroy(View* v);

    // Runs `v`, a view of this group, modally: makes it current, runs its
    // loop and returns its ending command; the enabled commands and the
    // previous current view are restored afterwards.
    std::uint16_t execView(View* v);
    // The same for a view the caller owns: inserts it, runs it and hands it
    // back in `v`.
    std::uint16_t execView(std::unique_ptr<View>& v);

    // The current (focused) view, or nullptr.
    View* current() const { return current_; }
    void setCurrent(View* v);
    // Selects the next (or previous) selectable view in Tab order (the
    // order of insertion), wrapping around.
    void selectNext(bool forwards);
    bool focusNext(bool forwards);
    View* firstThat(const std::function<bool(View*)>& pred) const;
    void forEach(const std::function<void(View*)>& fn) const;
    // Views in insertion order: [0] at the back, last on top.
    const std::vector<std::unique_ptr<View>>& children() const { return children_; }
    View* at(std::size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
    std::size_t indexOf(const View* v) const;
    // Puts `v` in front of the other views (the end of children()).
    void makeTop(View* v);

    enum class Phase { Focused, PreProcess, PostProcess };
    Phase phase = Phase::Focused;
    std::uint16_t endState = 0;
    bool modalRunning = false;

  private:
    void drawShadow(const View& v);
    void doHandle(View* v, Event& ev);

    std::vector<std::unique_ptr<View>> children_;
    View* current_ = nullptr;
};

}  // namespace ui
