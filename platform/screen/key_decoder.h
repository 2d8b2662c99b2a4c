// Turns the bytes a terminal sends into BIOS key codes and mouse events.
//
// Knows the sequences of xterm, VTE, konsole, tmux and screen (function keys
// plain and with Shift, Ctrl and Alt in the xterm form, cursor and editing
// keys in their normal and application forms, the keypad in application
// mode), the Linux console's own forms, SGR (1006) mouse reports, UTF-8
// characters (as their code page 437 bytes), Alt as an Esc prefix, and Esc
// followed by 1-9 or 0 as F1-F10. Where the Linux console and xterm send the
// same bytes for different keys (ESC O P to ESC O S: the console's keypad,
// xterm's F1-F4; ESC [ 23~ and 24~: the console's Shift+F1 and Shift+F2,
// xterm's F11 and F12) the terminal kind decides.
//
// A sequence that stops half way is held for a short pause: an Esc that
// nothing follows within it is the Esc key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen/screen.h"

namespace screen {

enum class TermKind { Xterm, LinuxConsole };

// The kind of terminal a TERM value names: "linux" (and its variants) is
// the Linux console, everything else speaks the xterm forms.
TermKind termKindFor(std::string_view term);

class KeyDecoder {
  public:
    static constexpr int kEscPauseMs = 350;
    static constexpr int kDoubleClickMs = 500;

    explicit KeyDecoder(TermKind kind = TermKind::Xterm, int escPauseMs = kEscPauseMs)
        : kind_(kind), escPauseMs_(escPauseMs) {}

    // Bytes read from the terminal at time nowMs (any monotonic clock).
    void feed(std::string_view bytes, long long nowMs);
    // The next event. An incomplete sequence at the front is resolved once
    // the pause has passed since its bytes came; before that, false.
    bool next(InputEvent& ev, long long nowMs);
    // Milliseconds until a held sequence resolves, -1 when none is held.
    long long waitMs(long long nowMs) const;
    bool empty() const { return buf_.empty(); }

  private:
    enum class Step { Event, Skip, Incomplete };
    Step parse(InputEvent& ev, std::size_t& used);
    Step parseCsi(std::size_t j, InputEvent& ev, std::size_t& used);
    Step parseSs3(std::size_t j, InputEvent& ev, std::size_t& used);
    Step mouse(int b, int x, int y, bool release, InputEvent& ev);
    void resolveHeld(InputEvent& ev, bool& produced);

    TermKind kind_;
    int escPauseMs_;
    std::string buf_;
    long long heldSince_ = 0;  // when the bytes at the front arrived
    long long now_ = 0;
    // Double-click detection: the last press.
    int lastButton_ = -1, lastCol_ = -1, lastRow_ = -1;
    long long lastPressMs_ = 0;
    int x10Button_ = 0;
};

}  // namespace screen
